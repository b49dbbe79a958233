// Transient windows: closing by posting, and deletion once the window's last message returned.
#include "ui/TransientWindow.h"

#include "platform/Window.h"
#include "platform/WindowMessages.h"

namespace {

const char* const kTransientProperty = "transient-ptr";
size_t g_nLive = 0;

}  // namespace

CTransientWindow::CTransientWindow(int nWindowType, std::string strName)
    : CWindowSection(nWindowType, std::move(strName))
{
    ++g_nLive;
}

CTransientWindow::~CTransientWindow()
{
    --g_nLive;
    if (const plat::HWND hwnd = GetHWND()) {
        // The window section destroys the window next; this object is no longer there to count.
        plat::RemoveProp(hwnd, kTransientProperty);
        plat::SetWindowProc(hwnd, &CWindowSection::WindowProc);
    }
}

size_t CTransientWindow::GetLiveCount()
{
    return g_nLive;
}

bool CTransientWindow::Create(const plat::Rect& rect, plat::HWND hwndParent)
{
    if (!CWindowSection::Create(rect, hwndParent))
        return false;
    plat::SetProp(GetHWND(), kTransientProperty, reinterpret_cast<uintptr_t>(this));
    plat::SetWindowProc(GetHWND(), &TransientWindowProc);
    return true;
}

plat::LRESULT CTransientWindow::TransientWindowProc(plat::HWND hwnd, uint32_t uMessage, plat::WPARAM wParam,
                                                    plat::LPARAM lParam)
{
    auto* pWindow = reinterpret_cast<CTransientWindow*>(plat::GetProp(hwnd, kTransientProperty));
    if (!pWindow)
        return CWindowSection::WindowProc(hwnd, uMessage, wParam, lParam);
    ++pWindow->m_nDispatchDepth;
    const plat::LRESULT result = CWindowSection::WindowProc(hwnd, uMessage, wParam, lParam);
    if (--pWindow->m_nDispatchDepth == 0) {
        if (pWindow->m_bDeletePending)
            delete pWindow;  // nothing of the window runs any more
        else if (pWindow->m_bClosing && pWindow->m_bCloseDeferred && pWindow->GetHWND()) {
            // The close message came while a handler of the window waited in a loop of its own.
            pWindow->m_bCloseDeferred = false;
            plat::PostMessage(hwnd, kCloseMessage, 0, 0);
        }
    }
    return result;
}

void CTransientWindow::RequestClose()
{
    if (m_bClosing)
        return;
    m_bClosing = true;
    OnClosing();
    if (CSection* pOwner = GetInterfaceState().pTooltipOwner; pOwner && pOwner->GetWindow() == this)
        CloseTooltip(true);  // a tooltip of a window that is going
    const plat::HWND hwnd = GetHWND();
    if (!hwnd) {
        if (m_nDispatchDepth == 0)
            delete this;  // never shown: nothing of it can be running
        return;
    }
    plat::ShowWindow(hwnd, plat::SW_HIDE);
    plat::PostMessage(hwnd, kCloseMessage, 0, 0);
}

void CTransientWindow::OnFinalDestroy()
{
    CWindowSection::OnFinalDestroy();
    if (!m_bClosing) {
        // Destroyed from outside (shut-down, the owner window going): let go of references too.
        m_bClosing = true;
        OnClosing();
    }
    m_bDeletePending = true;
}

plat::LRESULT CTransientWindow::OnUnhandledMessage(uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam)
{
    if (uMessage != kCloseMessage)
        return CWindowSection::OnUnhandledMessage(uMessage, wParam, lParam);
    if (m_nDispatchDepth > 1) {
        // A handler of this window is still on the stack (a nested loop took the message):
        // the window goes once that handler has returned.
        m_bCloseDeferred = true;
        return 0;
    }
    Close();  // deleted by the window procedure's wrapper once this message returns
    return 0;
}
