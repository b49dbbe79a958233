// Popups: styles, fading out, options and close links, and the settings they read.
#include "ui/PopupWindow.h"

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "ui/LinkTargets.h"
#include "ui/PopupServices.h"

namespace {

// Set through SetPopupServices and shared by every popup; it stays null until then, and each use
// below checks it first.
IPopupServices* g_pServices = nullptr;

// Options sheet pages that the "ViewLog" and "EditProxyDetails" link targets open.
constexpr int kLogPage = 4;
constexpr int kConnectionPage = 3;

}  // namespace

void SetPopupServices(IPopupServices* pServices)
{
    g_pServices = pServices;
}

IPopupServices* GetPopupServices()
{
    return g_pServices;
}

namespace {

const CSettingsStore* PopupSettings()
{
    // Null without services, so the setting getters below return their defaults.
    return g_pServices ? g_pServices->GetSettings() : nullptr;
}

}  // namespace

bool GetPopupSettingBool(const char* pszName, bool bDefault)
{
    // Starts at the default and is also passed as the store's default, so a missing store and a
    // missing setting both give bDefault.
    bool bValue = bDefault;
    if (const CSettingsStore* pSettings = PopupSettings())
        pSettings->GetBool(pszName, bValue, bDefault);
    return bValue;
}

uint32_t GetPopupSettingUInt(const char* pszName, uint32_t uDefault)
{
    uint32_t uValue = uDefault;
    if (const CSettingsStore* pSettings = PopupSettings())
        pSettings->GetUInt(pszName, uValue, uDefault);
    return uValue;
}

plat::Rect GetTrayWorkArea()
{
    plat::Rect taskbar;
    // The work area of the display holding the taskbar's top-left corner; without a taskbar, the
    // one at the point (0, 0).
    if (plat::GetTaskbarRect(taskbar))
        return plat::GetWorkAreaAt({taskbar.left, taskbar.top});
    return plat::GetWorkAreaAt({0, 0});
}

CPopupWindow::CPopupWindow(std::string strName, const std::string& strClassName)
    : CTransientWindow(WT_DIALOG, std::move(strName))
{
    if (!strClassName.empty())
        SetClassName(strClassName);
}

void CPopupWindow::GetWindowStyles(uint32_t& uStyle, uint32_t& uExStyle) const
{
    CWindowSection::GetWindowStyles(uStyle, uExStyle);
    // The base styles with caption and sizing border cleared; topmost is added only as an extended
    // style.
    uStyle &= ~(plat::WS_CAPTION | plat::WS_THICKFRAME);
    if (m_bTopmost)
        uExStyle |= plat::WS_EX_TOPMOST;
}

bool CPopupWindow::CreateAndFadeIn(const plat::Size& size, plat::HWND hwndParent, bool bTopmost, uint32_t uDisplayTime)
{
    // Stored before Create, since GetWindowStyles reads it.
    m_bTopmost = bTopmost;
    if (!Create({0, 0, size.cx, size.cy}, hwndParent))
        return false;
    plat::SetProp(GetHWND(), plat::kTrayPopupProperty, 1);
    plat::SetWindowText(GetHWND(), GetTitleLines());
    SetLayered(true);
    SetAlpha(true, 0);  // never seen opaque before the fade starts
    FadeIn(true);
    // A display time of 0 starts no timer, so the popup stays until closed some other way; larger
    // times are capped, e.g. 48 hours becomes kMaxDisplayTime, 86,400,000 ms.
    if (uDisplayTime != 0)
        m_uDisplayTimer = StartTimer(std::min(uDisplayTime, kMaxDisplayTime));
    return true;
}

int CPopupWindow::HTMLHeight(CHTMLSection& section, int nLeft, int nTop, int nWidth, int nLayoutHeight)
{
    section.SetRect({nLeft, nTop, nLeft + nWidth, nTop + nLayoutHeight});
    const int nContent = section.GetContentSize().cy;
    // Insets count only when there is content: content 30 with insets 4 and 6 gives 40; empty
    // content gives 0.
    return nContent > 0 ? nContent + section.GetInsets().top + section.GetInsets().bottom : 0;
}

bool CPopupWindow::IsPointerOver() const
{
    // False before the window exists; true only when the window under the cursor is the popup's
    // own handle.
    return GetHWND() && plat::WindowFromPoint(plat::GetCursorPos()) == GetHWND();
}

void CPopupWindow::StartFadeOut()
{
    // Each call restarts at full alpha, but a running fade-out timer is kept rather than started
    // twice.
    m_nFadeOutAlpha = 255;
    if (!m_uFadeOutTimer)
        m_uFadeOutTimer = StartTimer(kFadeOutInterval);
}

void CPopupWindow::OnTimer(uintptr_t uTimerId)
{
    // The non-zero check keeps an id of 0 from matching a timer member that is idle at 0.
    if (uTimerId != 0 && uTimerId == m_uDisplayTimer) {
        // Cleared by exchange as it is stopped, so IsDisplayTimerRunning reports false from here
        // on.
        StopTimer(std::exchange(m_uDisplayTimer, 0));
        StartFadeOut();
        return;
    }
    if (uTimerId != 0 && uTimerId == m_uFadeOutTimer) {
        if (PausesUnderPointer() && IsPointerOver()) {
            // Held while the pointer rests on it (opaque again once, not repainted every tick).
            if (m_nFadeOutAlpha != 255) {
                m_nFadeOutAlpha = 255;
                SetAlpha(true, m_nFadeOutAlpha);
            }
            return;
        }
        // From 255 by 12 every 20 ms: after 21 ticks alpha is 3 and the 22nd clamps it to 0, about
        // 440 ms in all.
        m_nFadeOutAlpha = std::max(m_nFadeOutAlpha - kFadeOutStep, 0);
        SetAlpha(true, m_nFadeOutAlpha);
        if (m_nFadeOutAlpha == 0) {
            // Stopped before the close is requested, so no further tick steps an alpha already at
            // 0.
            StopTimer(std::exchange(m_uFadeOutTimer, 0));
            RequestClose();
        }
        return;
    }
    CTransientWindow::OnTimer(uTimerId);
}

void CPopupWindow::Paint(CDrawDC& dc)
{
    m_element.PaintElement(m_rect, dc);
    CTransientWindow::Paint(dc);
}

int CPopupWindow::OptionsPageOf(const std::string& strTarget)
{
    if (strTarget == "ViewLog")
        return kLogPage;
    if (strTarget == "EditProxyDetails")
        return kConnectionPage;
    int nPage = 0;
    // The prefix is checked before ClassifyLinkTarget, and only an Options result gives its page.
    if (strTarget.starts_with("options:") && ClassifyLinkTarget(strTarget, &nPage) == LinkTargetKind::Options)
        return nPage;
    return -1;
}

void CPopupWindow::OpenOptionsSheet(int nPage)
{
    if (!g_pServices)
        return;
    // An open sheet is only raised; the page asked for is not applied to it.
    if (g_pServices->IsOptionsSheetOpen()) {
        g_pServices->BringOptionsSheetToFront();
        return;
    }
    // Settings are saved only when ShowOptionsSheet returns true; a failed save is only logged.
    if (!g_pServices->ShowOptionsSheet(GetHWND(), nPage))
        return;
    if (CSettingsStore* pSettings = g_pServices->GetSettings(); pSettings && !pSettings->Save())
        LogWarning("The settings could not be saved after the options sheet");
}

bool CPopupWindow::OnHTMLLink(CHTMLSection&, const std::string& strTarget)
{
    if (strTarget == "close") {
        RequestClose();
        return true;
    }
    const int nPage = OptionsPageOf(strTarget);
    // Returning false leaves the target to the section, options links included when there are no
    // services.
    if (nPage < 0 || !g_pServices)
        return false;  // the section's own handling
    OpenOptionsSheet(nPage);
    return true;
}
