// Window sections: their windows, the shared window procedure, timers, capture, focus, painting,
// layering and fading, the tray icon, placement, and the list of open windows.
#include "ui/WindowSection.h"

#include <algorithm>

#include "platform/Input.h"
#include "platform/Instance.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Tray.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "ui/CommandUI.h"
#include "ui/WindowDump.h"

namespace {

// WindowProc stores the section pointer under this name at WM_NCCREATE and removes it at
// WM_NCDESTROY. GetMainWindowSection and the dump writer read it back.
const char* const kSectionProperty = "section-ptr";
// Create picks one of these by window type. Only the tooltip class adds a drop shadow.
const char* const kMainClass = "QuilvoLite";
const char* const kTooltipClass = "QuilvoLiteTooltip";
const char* const kPopupClass = "QuilvoLitePopup";
// One tray icon per window, so every tray call uses the same id.
constexpr uint32_t kTrayIconId = 1;
// While the pointer is over a non-tooltip window, OnTimer checks at this interval whether it has
// left.
constexpr uint32_t kMouseLeaveInterval = 20;  // milliseconds
constexpr uint32_t kFadeInterval = 1;
// The fade starts at alpha 0 and adds this each tick, so 17 ticks reach 255.
constexpr int kFadeStep = 15;
// CloseAllWindows looks at every window this many times before it destroys what is left.
constexpr int kCloseAllPasses = 8;
// Bounds the messages pumped after a pass in which some window refused to close, so a stream of
// posted messages cannot stall shut-down.
constexpr int kDispatchPerPass = 1000;

plat::HWND g_hMainWindow = 0;
// Asked when the main window gets a close message; an answer of true keeps it open.
CWindowSection::CloseQuery g_closeQuery;

// Windows add themselves in the constructor and leave in the destructor or in CloseAllWindows. The
// function-local static exists from the first use on.
std::vector<CWindowSection*>& OpenWindows()
{
    static std::vector<CWindowSection*> windows;
    return windows;
}

bool IsOpen(const CWindowSection* pWindow)
{
    const auto& windows = OpenWindows();
    return std::find(windows.begin(), windows.end(), pWindow) != windows.end();
}

void Forget(CWindowSection* pWindow)
{
    // Removes every entry of the pointer, so a window listed twice leaves entirely.
    std::erase(OpenWindows(), pWindow);
}

// At most that many bytes of the text, cut where a character starts.
std::string Cut(const std::string& strText, size_t nMaxBytes)
{
    // Example: "aé" is three bytes with é as two. With a limit of 2, byte 2 is a continuation byte
    // (top bits 10), so the cut moves back to 1 and gives "a".
    if (strText.size() <= nMaxBytes)
        return strText;
    size_t nLength = nMaxBytes;
    while (nLength > 0 && (static_cast<unsigned char>(strText[nLength]) & 0xC0) == 0x80)
        --nLength;
    return strText.substr(0, nLength);
}

plat::Point PointOf(plat::LPARAM lParam)
{
    return {plat::GetXParam(lParam), plat::GetYParam(lParam)};
}

// Frame 0 of the icon drawn into a square of the tray's size, as premultiplied pixels; an
// image without frames gives a transparent square.
std::vector<uint32_t> TrayIconPixels(const CImagePtr& pIcon, int nSide)
{
    // Zero pixels are transparent, and this is what comes back when the icon has no frames.
    std::vector<uint32_t> pixels(static_cast<size_t>(nSide) * nSide, 0);
    if (pIcon && pIcon->GetFrameCount() > 0 && nSide > 0) {
        plat::Surface surface;
        surface.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        surface.width = surface.height = nSide;
        surface.stride = nSide * 4;
        pIcon->DrawFrame(0, surface, {0, 0, nSide, nSide}, false, 0);
    }
    return pixels;
}

void DispatchPending(int nLimit)
{
    plat::MSG msg;
    // Removes and dispatches at most nLimit messages, stopping early when the queue is empty.
    for (int i = 0; i < nLimit && plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE); ++i) {
        if (msg.message == plat::WM_QUIT) {
            // WM_QUIT is posted again and the pumping stops, so the application's main loop still
            // receives it.
            plat::PostQuitMessage(int(msg.wParam));  // for the loop that waits for it
            return;
        }
        plat::DispatchMessage(msg);
    }
}

}  // namespace

// ---- Construction ----

CWindowSection::CWindowSection(int nWindowType, std::string strName)
    : CSection(nullptr, std::move(strName)), m_nWindowType(nWindowType)
{
    // Every window is its own root and is listed as open from construction on, before it has a
    // handle.
    SetRootWindow(this);
    OpenWindows().push_back(this);
    // Tooltips get no keyboard or diagnostic commands.
    if (m_nWindowType != WT_TOOLTIP)
        AddBuiltInCommands();
}

CWindowSection::~CWindowSection()
{
    // Leaving the list first means CloseAllWindows and the disabled-by pass below no longer see
    // this window. Close then runs the destroy messages while the object is only a window section,
    // so this class's handlers answer them.
    Forget(this);
    Close();
    CInterfaceState& state = GetInterfaceState();
    if (state.pTooltipWindow == this)
        state.pTooltipWindow = nullptr;
    // Windows that this one disabled would otherwise keep a pointer to a deleted object.
    // HandleCommand reads that pointer.
    for (CWindowSection* pWindow : OpenWindows())
        if (pWindow->m_pDisabledBy == this)
            pWindow->m_pDisabledBy = nullptr;
    m_timers.Clear();
    m_uFadeTimer = m_uMouseLeaveTimer = 0;
    if (m_pMeasureDC)
        KRDC_DestroyDC(std::exchange(m_pMeasureDC, nullptr));
    SetRootWindow(nullptr);
}

void CWindowSection::AddBuiltInCommands()
{
    AddCommand(kCommandNextControl, [](CSection* pSection) {
        // Moves focus from the focused section of this window, or from the window when none of its
        // sections has focus.
        static_cast<CWindowSection*>(pSection)->FocusedSectionOrWindow()->FocusNext();
    });
    AddCommand(kCommandPreviousControl, [](CSection* pSection) {
        static_cast<CWindowSection*>(pSection)->FocusedSectionOrWindow()->FocusPrevious();
    });
    AddCommand(kCommandSchemeInfo, [](CSection* pSection) {
        // A diagnostic tooltip for the section under the cursor: its id path and class path.
        auto* pWindow = static_cast<CWindowSection*>(pSection);
        plat::Point pt = plat::GetCursorPos();
        plat::Point client = pt;
        plat::ScreenToClient(pWindow->GetHWND(), client);
        CSection* pUnder = pWindow->HitTest(client, true);
        if (!pUnder)
            pUnder = pWindow;
        // The old tooltip goes first. The new one is then recorded in the shared state, so mouse
        // moves over another section close it as they close any tooltip.
        CSection::CloseTooltip(true);
        const std::string strText = "<br>ID: " + pUnder->GetIdPath() + "<br>Name: " + pUnder->GetClassPath();
        if (CWindowSection* pTooltip = pUnder->CreateTooltip(strText, pt)) {
            CInterfaceState& state = GetInterfaceState();
            state.pTooltipWindow = pTooltip;
            state.pTooltipOwner = pUnder;
            // OnMouseMove closes the tooltip only for messages from this time on.
            state.uTooltipShownTick = GetCurrentMessageTime();
        }
    });
    AddCommand(kCommandHelp, [](CSection* pSection) { static_cast<CWindowSection*>(pSection)->ShowHelp(); });
    AddCommand(kCommandSchemeInfoRecursive, [](CSection* pSection) {
        // Walks every section of the window; the walk itself has nothing to report.
        std::vector<CSection*> pending{pSection};
        while (!pending.empty()) {
            CSection* pNext = pending.back();
            pending.pop_back();
            pending.insert(pending.end(), pNext->GetChildren().begin(), pNext->GetChildren().end());
        }
    });
}

const std::vector<CWindowSection*>& GetOpenWindows()
{
    return OpenWindows();
}

// ---- Main window ----

void CWindowSection::SetMainWindowHandle(plat::HWND hwnd)
{
    g_hMainWindow = hwnd;
}

CWindowSection* CWindowSection::GetMainWindowSection()
{
    // Answers null when no handle was set or when the handle's window is gone, so a stale handle
    // is never read.
    if (!g_hMainWindow || !plat::IsWindow(g_hMainWindow))
        return nullptr;
    return reinterpret_cast<CWindowSection*>(plat::GetProp(g_hMainWindow, kSectionProperty));
}

void CWindowSection::SetMainWindowCloseQuery(CloseQuery query)
{
    g_closeQuery = std::move(query);
}

// ---- Creation and destruction ----

bool CWindowSection::RegisterWindowClasses()
{
    // CS_DBLCLKS lets the windows receive the double-click messages that HandleDoubleClick
    // answers.
    const uint32_t uStyle = plat::CS_HREDRAW | plat::CS_VREDRAW | plat::CS_DBLCLKS;
    const plat::WNDCLASS classes[] = {
        {kMainClass, uStyle, WindowProc},
        {kTooltipClass, uStyle | plat::CS_DROPSHADOW, WindowProc},
        {kPopupClass, uStyle, WindowProc},
    };
    // A class that is already registered is skipped, so repeated calls are cheap. Any registration
    // failure fails Create.
    for (const plat::WNDCLASS& windowClass : classes)
        if (!plat::IsClassRegistered(windowClass.className) && !plat::RegisterClass(windowClass))
            return false;
    return true;
}

bool CWindowSection::Create(const plat::Rect& rect, plat::HWND hwndParent)
{
    // A second Create on the same object fails. The handle itself is set by WindowProc during
    // WM_NCCREATE, before CreateWindowEx returns.
    if (m_hWnd || !RegisterWindowClasses())
        return false;
    RegisterWindowDumpWriter();
    uint32_t uStyle = 0, uExStyle = 0;
    GetWindowStyles(uStyle, uExStyle);
    // Keeps a SetLayered made before the window existed.
    if (m_bPerPixelAlpha)
        uExStyle |= plat::WS_EX_LAYERED;  // SetLayered before the window existed
    const char* pszClass = m_nWindowType == WT_MAIN      ? kMainClass
                           : m_nWindowType == WT_TOOLTIP ? kTooltipClass
                                                         : kPopupClass;
    const std::string strTitle = m_nWindowType == WT_MAIN ? m_strCaption : std::string();
    // On failure this is reset, so a failed Create leaves no parent behind.
    m_hWndParent = hwndParent;
    // The section pointer travels as the creation parameter, and WindowProc picks it up at
    // WM_NCCREATE.
    const plat::HWND hwnd =
        plat::CreateWindowEx(uExStyle, pszClass, strTitle, uStyle, rect.left, rect.top, rect.Width(), rect.Height(),
                             hwndParent, reinterpret_cast<plat::LPARAM>(this));
    if (!hwnd) {
        m_hWndParent = 0;
        return false;
    }
    plat::SetWindowTypeAndName(hwnd, m_nWindowType, GetName());
    if (m_bPerPixelAlpha)
        plat::SetLayeredWindowAttributes(hwnd, uint8_t(m_nAlpha), plat::LWA_ALPHA);
    // The main window already got its title from CreateWindowEx.
    if (!m_strCaption.empty() && m_nWindowType != WT_MAIN)
        plat::SetWindowText(hwnd, m_strCaption);
    const plat::Rect client = GetClientRect();
    // Brings the section's rectangle to the real client size. Subclasses such as the tooltip lay
    // out their content here.
    if (client != m_rect)
        SetRect(client);
    return true;
}

void CWindowSection::OnCreate() {}

void CWindowSection::OnFinalDestroy()
{
    // This has to come before the handle is cleared, because StopTimerFor does nothing without a
    // handle.
    if (m_uMouseLeaveTimer)
        StopTimerFor(std::exchange(m_uMouseLeaveTimer, 0));
    plat::UnregisterHotKeys(m_hWnd);
    // The system's timers went with the window; so do the table's entries and the capture.
    m_timers.Clear();
    m_uFadeTimer = 0;
    m_pCapture = nullptr;
    // With no handle, the window calls that follow become no-ops, and a later Create is allowed
    // again.
    m_hWnd = 0;
}

void CWindowSection::Close()
{
    // Destroying the window runs WM_DESTROY and WM_NCDESTROY through the window procedure before
    // this returns.
    if (m_hWnd)
        plat::DestroyWindow(m_hWnd);
}

bool CWindowSection::CanClose()
{
    return true;
}

// ---- Window attributes ----

plat::Rect CWindowSection::GetWindowRect() const
{
    plat::Rect rect;
    if (m_hWnd)
        plat::GetWindowRect(m_hWnd, rect);
    return rect;
}

plat::Rect CWindowSection::GetClientRect() const
{
    plat::Rect rect;
    if (m_hWnd)
        plat::GetClientRect(m_hWnd, rect);
    return rect;
}

bool CWindowSection::IsWindowVisible() const
{
    return m_hWnd && plat::IsWindowVisible(m_hWnd);
}

void CWindowSection::SetClientSize(int nWidth, int nHeight)
{
    if (m_hWnd)
        plat::SetWindowPos(m_hWnd, 0, 0, 0, nWidth, nHeight,
                           plat::SWP_NOMOVE | plat::SWP_NOACTIVATE | plat::SWP_NOZORDER);
}

// Records which window disabled this one. While that record is set, HandleCommand does not forward
// commands to this window when it is the main window.
void CWindowSection::EnableFor(bool bEnable, CWindowSection* pOwner)
{
    if (bEnable) {
        m_pDisabledBy = nullptr;
        Enable(true);
    } else {
        m_pDisabledBy = pOwner;
        Enable(false);
    }
}

void CWindowSection::Enable(bool bEnabled)
{
    if (m_hWnd)
        plat::EnableWindow(m_hWnd, bEnabled);
    CSection::Enable(bEnabled);
}

void CWindowSection::Show(int nShowCommand)
{
    if (!m_hWnd)
        return;
    // Each of these commands is shown with SWP_NOACTIVATE, so even SW_SHOWNORMAL never takes
    // activation. Other commands go to ShowWindow unchanged.
    if (nShowCommand == plat::SW_SHOWNORMAL || nShowCommand == plat::SW_SHOW || nShowCommand == plat::SW_SHOWNA)
        plat::SetWindowPos(m_hWnd, 0, 0, 0, 0, 0,
                           plat::SWP_SHOWWINDOW | plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOZORDER |
                               plat::SWP_NOACTIVATE);
    else
        plat::ShowWindow(m_hWnd, nShowCommand);
}

std::string CWindowSection::GetCaption()
{
    // Refreshes the cached caption from the window, so a caption changed from outside is picked
    // up.
    if (m_hWnd)
        m_strCaption = plat::GetWindowText(m_hWnd);
    return m_strCaption;
}

void CWindowSection::SetCaption(const std::string& strCaption)
{
    m_strCaption = strCaption;
    if (m_hWnd)
        plat::SetWindowText(m_hWnd, strCaption);
}

void CWindowSection::OnMinimized() {}
void CWindowSection::OnMaximized() {}
void CWindowSection::OnRestored() {}

void CWindowSection::BringToForeground()
{
    if (m_hWnd)
        plat::SetForegroundWindow(m_hWnd);
}

void CWindowSection::OnMove(const plat::Point&) {}

plat::LRESULT CWindowSection::OnQueryEndSession()
{
    return 1;
}

plat::LRESULT CWindowSection::OnPowerChange(uint32_t)
{
    return 1;
}

void CWindowSection::ShowHelp()
{
    uint32_t uContext = 0;
    // The window's own help context comes first. Only when it has none is the focused section of
    // this window asked.
    if (!GetHelpContext(uContext)) {
        if (CSection* pFocused = GetFocus(); pFocused && pFocused->GetWindow() == this)
            pFocused->GetHelpContext(uContext);
    }
}

int CWindowSection::MessageBoxWithCaption(const std::string& strText, uint32_t uType)
{
    // Uses the live window text when there is a handle, and the stored caption otherwise.
    return plat::MessageBox(m_hWnd, strText, m_hWnd ? plat::GetWindowText(m_hWnd) : m_strCaption, uType);
}

int CWindowSection::OnNCHitTest(const plat::Point&)
{
    // -1 asks the window procedure for default hit-testing.
    return -1;
}

void CWindowSection::OnTaskBarRestart() {}
void CWindowSection::OnTrayLeftDoubleClick() {}
void CWindowSection::OnTrayMouseMove() {}
void CWindowSection::OnTrayRightClick() {}
void CWindowSection::OnTrayLeftClick() {}
void CWindowSection::OnTrayBalloonClick() {}
void CWindowSection::OnTrayBalloonTimeout() {}
void CWindowSection::OnHotKey(int) {}
void CWindowSection::OnCommand(uint32_t) {}

// Chooses the styles by window type. An unknown type gets no styles at all.
void CWindowSection::GetWindowStyles(uint32_t& uStyle, uint32_t& uExStyle) const
{
    switch (m_nWindowType) {
    case WT_MAIN:
        uStyle = plat::WS_OVERLAPPEDWINDOW | plat::WS_CLIPCHILDREN;  // 0x02CF0000
        uExStyle = plat::WS_EX_APPWINDOW;
        break;
    case WT_TOOLTIP:
        uStyle = plat::WS_POPUP;
        uExStyle = plat::WS_EX_TOPMOST;
        break;
    case WT_DIALOG:
        uStyle = plat::WS_POPUP | plat::WS_CLIPCHILDREN | plat::WS_CAPTION | plat::WS_SYSMENU;  // 0x82C80000
        uExStyle = 0;
        break;
    case WT_TOPMOST:
        uStyle = plat::WS_POPUP;
        uExStyle = plat::WS_EX_TOPMOST | plat::WS_EX_TOOLWINDOW;
        break;
    case WT_SIZABLE:
        uStyle = plat::WS_POPUP | plat::WS_CLIPCHILDREN | plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_THICKFRAME;
        uExStyle = 0;
        break;
    default:
        uStyle = uExStyle = 0;
        break;
    }
}

bool CWindowSection::OnKeyDown(uint32_t)
{
    return false;
}

bool CWindowSection::OnChar(uint32_t)
{
    return false;
}

void CWindowSection::OnContextMenu(CSection*, const plat::Point&) {}

plat::LRESULT CWindowSection::OnUnhandledMessage(uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam)
{
    return plat::DefWindowProc(m_hWnd, uMessage, wParam, lParam);
}

void CWindowSection::OnInitMenuPopup(plat::HMENU hMenu)
{
    const int nCount = plat::GetMenuItemCount(hMenu);
    for (int nPosition = 0; nPosition < nCount; ++nPosition) {
        const uint32_t uCommand = plat::GetMenuItemID(hMenu, nPosition);
        // Ids 0 and kMenuItemNotFound are skipped. Each remaining item is routed starting from the
        // focused section, so the innermost handler decides first.
        if (uCommand == 0 || uCommand == plat::kMenuItemNotFound)
            continue;  // separators and submenus carry no command
        CCommandUI commandUI(hMenu, nPosition, uCommand);
        FocusedSectionOrWindow()->RouteCommandUI(commandUI);
    }
}

bool CWindowSection::RouteCommandUI(CCommandUI& commandUI)
{
    // Falls back to the main window when nothing in this window updated the item.
    if (CSection::RouteCommandUI(commandUI))
        return true;
    CWindowSection* pMain = GetMainWindowSection();
    return pMain && pMain != this && pMain->UpdateCommandUI(commandUI);
}

bool CWindowSection::HandleCommand(uint32_t uCommand)
{
    if (CSection::HandleCommand(uCommand))
        return true;
    CWindowSection* pMain = GetMainWindowSection();
    // A main window disabled by another window (see EnableFor) does not run commands forwarded to
    // it.
    if (!pMain || pMain == this || pMain->m_pDisabledBy)
        return false;
    return pMain->HandleCommand(uCommand);
}

CDrawDC* CWindowSection::GetMeasureDC()
{
    // Made on first use and destroyed in the destructor.
    if (!m_pMeasureDC)
        m_pMeasureDC = KRDC_CreateDC(nullptr, nullptr, false);
    return m_pMeasureDC;
}

bool CWindowSection::IsWindowActive() const
{
    return m_hWnd && plat::GetActiveWindow() == m_hWnd;
}

bool CWindowSection::IsFocused() const
{
    return m_hWnd && plat::GetFocus() == m_hWnd;
}

CSection* CWindowSection::FocusedSectionOrWindow()
{
    CSection* pFocused = GetFocus();
    return pFocused && pFocused->GetWindow() == this ? pFocused : this;
}

void CWindowSection::SetFocusState(bool bFocused)
{
    CSection::SetFocusState(bFocused);
    if (bFocused)
        RestoreSavedFocus();
}

void CWindowSection::RestoreSavedFocus()
{
    // -1 means no saved focus.
    if (m_nSavedFocus < 0)
        return;
    const uint32_t uSaved = static_cast<uint32_t>(m_nSavedFocus);
    // The saved id is cleared before refocusing, so a focus change reached from SetFocus does not
    // restore it again.
    m_nSavedFocus = -1;
    SetFocus(nullptr);
    CSection* pSection = FindByUniqueId(uSaved);
    // Fallback when the saved section is gone: the first focusable section in tab order.
    if (!pSection)
        pSection = FindNextFocusable(true, false);  // it went without telling: the first in tab order
    if (pSection)
        SetFocus(pSection);
}

// ---- Timers and capture ----

uintptr_t CWindowSection::StartTimerFor(CSection& section, uint32_t uMilliseconds)
{
    // 0 means no timer. Ids count up from 1 and are never reused, and the counter advances even
    // when SetTimer fails.
    if (!m_hWnd)
        return 0;
    const uintptr_t uTimerId = ++m_uLastTimerId;
    if (!plat::SetTimer(m_hWnd, uTimerId, uMilliseconds))
        return 0;
    // The table maps the id to its section, and WM_TIMER is delivered through it.
    m_timers.Set(uTimerId, &section);
    return uTimerId;
}

void CWindowSection::StopTimerFor(uintptr_t uTimerId)
{
    if (!m_hWnd)
        return;
    // The entry is removed first, so a WM_TIMER already queued for this id finds no section and is
    // dropped.
    m_timers.Remove(uTimerId);
    plat::KillTimer(m_hWnd, uTimerId);
}

CSection* CWindowSection::GetTimerSection(uintptr_t uTimerId) const
{
    CSection* const* ppSection = m_timers.Find(uTimerId);
    return ppSection ? *ppSection : nullptr;
}

void CWindowSection::ForgetSection(CSection& section)
{
    // Frees everything the window holds for a section that goes away: its timers, the capture, and
    // a saved focus, which moves to the next focusable section or to none.
    for (uintptr_t uTimerId : m_timers.RemoveIf([&](CSection* pSection) { return pSection == &section; }))
        if (m_hWnd)
            plat::KillTimer(m_hWnd, uTimerId);
    if (m_pCapture == &section) {
        m_pCapture = nullptr;
        if (m_hWnd && plat::GetCapture() == m_hWnd)
            plat::ReleaseCapture();
    }
    if (m_nSavedFocus == section.GetUniqueId()) {
        CSection* pNext = section.FindNextFocusable(true, true);
        m_nSavedFocus = pNext ? pNext->GetUniqueId() : -1;
    }
}

void CWindowSection::CaptureFor(CSection& section)
{
    // Hover is dropped without OnMouseLeave. The captured section receives every move until the
    // capture is released.
    GetInterfaceState().pHovered = nullptr;  // forgotten, without OnMouseLeave
    // The previous holder is told that it lost the capture. Capturing again for the same section
    // tells no one.
    if (m_pCapture && m_pCapture != &section)
        m_pCapture->OnCaptureLost();
    m_pCapture = &section;
    if (m_hWnd && plat::GetCapture() != m_hWnd)
        plat::SetCapture(m_hWnd);
}

void CWindowSection::SetCapture()
{
    CaptureFor(*this);
}

void CWindowSection::ReleaseCapture(bool bNotify)
{
    CSection* pCapture = m_pCapture;
    if (!pCapture)
        return;
    m_pCapture = nullptr;  // first: the capture-changed message then finds nothing to release
    if (bNotify)
        pCapture->OnCaptureLost();
    if (m_hWnd && plat::GetCapture() == m_hWnd)
        plat::ReleaseCapture();
    if (m_hWnd) {
        // Hover follows the pointer from where it is now.
        plat::Point pt = plat::GetCursorPos();
        plat::ScreenToClient(m_hWnd, pt);
        // A synthetic move at the current pointer position, so hover is set again right after the
        // capture ends.
        OnMouseMove(pt);
    }
}

// ---- Mouse ----

void CWindowSection::CancelPress()
{
    CInterfaceState& state = GetInterfaceState();
    // The exchange clears the pressed section before its handler runs, so a nested CancelPress
    // finds none.
    if (CSection* pPressed = std::exchange(state.pPressed, nullptr))
        pPressed->OnPressCancelled();
}

void CWindowSection::LeaveHover()
{
    CInterfaceState& state = GetInterfaceState();
    if (CSection* pHovered = std::exchange(state.pHovered, nullptr))
        pHovered->OnMouseLeave();
}

void CWindowSection::OnMouseMove(const plat::Point& pt)
{
    // With a capture, every move goes to the capturing section and hover is not tracked.
    if (m_pCapture) {
        if (m_pCapture == this)
            CSection::OnMouseMove(pt);
        else
            m_pCapture->OnMouseMove(pt);
        return;
    }
    if (m_nWindowType == WT_TOOLTIP)
        return;
    // Started on the first move, and stopped by OnTimer once the pointer has left the window.
    if (!m_uMouseLeaveTimer)
        m_uMouseLeaveTimer = StartTimerFor(*this, kMouseLeaveInterval);
    CSection* pSection = HitTest(pt, true);
    if (!pSection)
        pSection = this;
    CInterfaceState& state = GetInterfaceState();
    // Movement from the time the tooltip appeared on (a virtual clock gives many messages one time).
    if (state.pTooltipWindow && state.uTooltipShownTick <= GetCurrentMessageTime() && state.pTooltipOwner != pSection)
        CloseTooltip();
    // On a hover change, the old section gets OnMouseLeave before the new one gets OnMouseEnter.
    if (pSection != state.pHovered) {
        LeaveHover();
        state.pHovered = pSection;
        pSection->OnMouseEnter();
    }
    CSection::OnMouseMove(pt);  // the window records the position
    // The enter handler may have changed the hover, so the move goes only to a section that is
    // still hovered.
    if (pSection != this && state.pHovered == pSection)
        pSection->OnMouseMove(pt);
}

void CWindowSection::HandleButtonDown(const plat::Point& pt, bool bLeft)
{
    CancelPress();
    if (m_pCapture) {
        if (m_pCapture->IsEnabled()) {
            if (m_pCapture == this)
                CSection::OnLButtonDown(pt);
            else
                m_pCapture->OnLButtonDown(pt);  // for either button
        }
        // The window reports the button activity even when the captured section is disabled.
        OnMouseActivity(kMouseActivityButton);
        return;
    }
    CSection* pSection = HitTest(pt, true);
    if (!pSection)
        return;
    pSection->OnMouseActivity(kMouseActivityButton);
    // A disabled section still sees the activity but gets no press.
    if (!pSection->IsEnabled())
        return;
    // Recorded before the handler runs. HandleButtonUp delivers the release only to this section.
    GetInterfaceState().pPressed = pSection;
    if (bLeft)
        OnLButtonDown(pt);
    else
        OnRButtonDown(pt);
}

void CWindowSection::HandleButtonUp(const plat::Point& pt, bool bLeft)
{
    CInterfaceState& state = GetInterfaceState();
    if (CSection* pPressed = state.pPressed) {
        CSection* pTarget = m_pCapture;
        // Without a capture, a release counts only over the pressed section. Pressing A and
        // releasing over B delivers nothing.
        if (!pTarget && HitTest(pt, true) == pPressed)
            pTarget = pPressed;
        if (pTarget) {
            if (bLeft) {
                pTarget->OnLButtonUp(pt);
            } else {
                pTarget->OnRButtonUp(pt);
                // After a right release, the window is asked for a context menu at the same point.
                OnContextMenu(pTarget, pt);
            }
        }
    }
    CancelPress();
}

void CWindowSection::HandleDoubleClick(const plat::Point& pt)
{
    CancelPress();
    // Any double click closes the tooltip, whoever owns it.
    CloseTooltip();
    CSection* pSection = HitTest(pt, true);
    if (!pSection)
        return;
    pSection->OnMouseActivity(kMouseActivityButton);
    if (pSection->IsEnabled())
        pSection->OnLButtonDblClk(pt);
}

void CWindowSection::HandleWheel(plat::WPARAM wParam, plat::LPARAM lParam)
{
    LeaveHover();
    ReleaseCapture(true);
    CancelPress();
    // Wheel messages carry screen coordinates, so the point is converted to client coordinates
    // first.
    plat::Point pt = PointOf(lParam);
    plat::ScreenToClient(m_hWnd, pt);
    CSection* pSection = HitTest(pt, true);
    if (!pSection) {
        CloseTooltip();
        return;
    }
    pSection->OnMouseActivity(kMouseActivityWheel);
    // The signed high word is the wheel delta. For example 0xFF88 gives -120.
    pSection->OnMouseWheel(static_cast<int16_t>((wParam >> 16) & 0xFFFF));
}

// ---- Timers ----

void CWindowSection::OnTimer(uintptr_t uTimerId)
{
    if (uTimerId != 0 && uTimerId == m_uMouseLeaveTimer) {
        // The timer keeps running while the pointer is still over this window.
        if (plat::WindowFromPoint(plat::GetCursorPos()) != m_hWnd) {
            CInterfaceState& state = GetInterfaceState();
            // Hover owned by another window's section is left alone.
            if (state.pHovered && state.pHovered->GetWindow() == this)
                LeaveHover();
            StopTimerFor(std::exchange(m_uMouseLeaveTimer, 0));
        }
        return;
    }
    if (uTimerId != 0 && uTimerId == m_uFadeTimer) {
        // Example: alpha goes 0, 15, 30 … 255. When 255 is reached, the timer stops.
        m_nFadeAlpha = std::min(m_nFadeAlpha + kFadeStep, 255);
        SetAlpha(true, m_nFadeAlpha);
        if (m_nFadeAlpha >= 255)
            StopTimerFor(std::exchange(m_uFadeTimer, 0));
        return;
    }
    CSection::OnTimer(uTimerId);
}

// ---- Painting ----

void CWindowSection::Invalidate(const plat::Rect& rect)
{
    // Hidden or window-less sections invalidate nothing.
    if (IsVisible() && m_hWnd)
        plat::InvalidateRect(m_hWnd, &rect, true);
}

void CWindowSection::Update()
{
    if (!IsVisible() || !m_hWnd)
        return;
    Invalidate(m_rect);
    if (!m_bPainting)
        plat::UpdateWindow(m_hWnd);  // a paint running now draws it at the next turn instead
}

void CWindowSection::PaintInto(plat::Surface& surface, const plat::Rect& rcPaint)
{
    CDrawDC* pDC = KRDC_CreateDC(&rcPaint, &surface, false);
    if (!pDC)
        return;
    // Update reads this flag to avoid an UpdateWindow from inside a paint.
    m_bPainting = true;
    Paint(*pDC);
    m_bPainting = false;
    KRDC_DestroyDC(pDC);
}

void CWindowSection::HandlePaint()
{
    plat::PAINTSTRUCT paint;
    if (!plat::BeginPaint(m_hWnd, paint))
        return;
    // An empty paint rectangle or an invalid surface skips drawing but still ends the paint.
    if (!paint.rcPaint.IsEmpty() && paint.surface.IsValid())
        PaintInto(paint.surface, paint.rcPaint);
    plat::EndPaint(m_hWnd, paint);
}

// ---- Layering ----

void CWindowSection::SetLayered(bool bLayered)
{
    // Stored even without a handle, so that Create applies it.
    m_bPerPixelAlpha = bLayered;
    if (!m_hWnd)
        return;
    const uint32_t uExStyle = plat::GetWindowExStyle(m_hWnd);
    plat::SetWindowExStyle(m_hWnd, bLayered ? uExStyle | plat::WS_EX_LAYERED : uExStyle & ~plat::WS_EX_LAYERED);
    if (bLayered)
        plat::SetLayeredWindowAttributes(m_hWnd, uint8_t(m_nAlpha), plat::LWA_ALPHA);
    plat::InvalidateRect(m_hWnd, nullptr, true);
}

void CWindowSection::SetAlpha(bool bEnable, int nAlpha)
{
    // Example: 300 becomes 255 and -5 becomes 0.
    nAlpha = std::clamp(nAlpha, 0, 255);
    // For a window made layered through SetLayered, bEnable is ignored: only the constant alpha
    // changes and the layered style stays.
    if (m_bPerPixelAlpha) {
        // The constant alpha is kept apart from the backing buffer and applied when the window
        // is composed, so the content stays as painted: a fade's steps cost no repaint.
        m_nAlpha = nAlpha;
        if (m_hWnd)
            plat::SetLayeredWindowAttributes(m_hWnd, uint8_t(m_nAlpha), plat::LWA_ALPHA);
        return;
    }
    if (!m_hWnd)
        return;
    const uint32_t uExStyle = plat::GetWindowExStyle(m_hWnd);
    if (bEnable) {
        m_nAlpha = nAlpha;
        plat::SetWindowExStyle(m_hWnd, uExStyle | plat::WS_EX_LAYERED);
        plat::SetLayeredWindowAttributes(m_hWnd, uint8_t(nAlpha), plat::LWA_ALPHA);
    } else {
        // Turning the alpha off restores full opacity and repaints the window without the layered
        // style.
        m_nAlpha = 255;
        plat::SetWindowExStyle(m_hWnd, uExStyle & ~plat::WS_EX_LAYERED);
        plat::InvalidateRect(m_hWnd, nullptr, true);
    }
}

void CWindowSection::FadeIn(bool bShow)
{
    if (!m_hWnd)
        return;
    // The window is placed at the tray corner and shown or hidden in the same call.
    PlaceNearTray(m_hWnd, bShow, true);
    SetAlpha(true, 0);
    Show(plat::SW_SHOWNORMAL);
    m_nFadeAlpha = 0;
    // An earlier fade's timer is replaced, so a repeated FadeIn starts again from 0.
    if (m_uFadeTimer)
        StopTimerFor(m_uFadeTimer);
    m_uFadeTimer = StartTimerFor(*this, kFadeInterval);
}

// ---- Tray icon and balloon ----

bool CWindowSection::UpdateTrayIcon(bool bAdd, const CImagePtr& pIcon, const std::string& strTip)
{
    plat::NOTIFYICONDATA data;
    data.hwnd = m_hWnd;
    data.id = kTrayIconId;
    // The callback message is only set when adding. Modifying keeps the one already registered.
    data.flags = plat::NIF_ICON | plat::NIF_TIP | (bAdd ? uint32_t(plat::NIF_MESSAGE) : 0u);
    data.callbackMessage = plat::WM_TRAYCALLBACK;
    // Keeps the icon square between 1 pixel and the platform's maximum side.
    const int nSide = std::clamp(plat::GetTrayIconSize(), 1, plat::kTrayIconMaxSide);
    data.iconPixels = TrayIconPixels(pIcon, nSide);
    data.iconSize = {nSide, nSide};
    data.tip = strTip;
    return plat::Shell_NotifyIcon(bAdd ? plat::NIM_ADD : plat::NIM_MODIFY, data);
}

void CWindowSection::SetTrayIcon(CImagePtr pIcon, const std::string& strTip)
{
    if (!m_hWnd)
        return;  // the icon's messages need the window
    // Cut at a character boundary, so the limit never splits a multi-byte character.
    const std::string strCut = Cut(strTip, plat::kTrayTipMax);
    bool bDone = false;
    if (m_bTrayIconPresent)
        bDone = UpdateTrayIcon(false, pIcon, strCut);
    if (!bDone)
        bDone = UpdateTrayIcon(true, pIcon, strCut);  // first time, or the tray forgot it
    if (!bDone)
        return;
    // The stored icon and tip change only after the shell accepted them.
    m_bTrayIconPresent = true;
    m_tray.pIcon = std::move(pIcon);
    m_tray.strTip = strCut;
}

void CWindowSection::RemoveTrayIcon()
{
    if (m_bTrayIconPresent && m_hWnd) {
        plat::NOTIFYICONDATA data;
        data.hwnd = m_hWnd;
        data.id = kTrayIconId;
        plat::Shell_NotifyIcon(plat::NIM_DELETE, data);
    }
    m_tray = {};
    m_bTrayIconPresent = false;
}

void CWindowSection::SetTrayBalloon(const std::string& strTitle, const std::string& strText, uint32_t uTimeout,
                                    uint32_t uFlags)
{
    // A balloon needs an icon in the tray, a handle, and both a title and a text.
    if (!m_bTrayIconPresent || !m_hWnd || strTitle.empty() || strText.empty())
        return;
    plat::NOTIFYICONDATA data;
    data.hwnd = m_hWnd;
    data.id = kTrayIconId;
    data.flags = plat::NIF_INFO;
    data.balloonTitle = Cut(strTitle, plat::kBalloonTitleMax);
    data.balloonText = Cut(strText, plat::kBalloonTextMax);
    data.balloonTimeout = uTimeout;
    data.balloonFlags = uFlags;
    if (!plat::Shell_NotifyIcon(plat::NIM_MODIFY, data))
        return;
    // The cut strings are stored, as they were sent.
    m_tray.strBalloonTitle = data.balloonTitle;
    m_tray.strBalloonText = data.balloonText;
    m_tray.uBalloonTimeout = uTimeout;
    m_tray.uBalloonFlags = uFlags;
}

// ---- Placement ----

void CWindowSection::CentreOn(plat::HWND hwndOther)
{
    if (!m_hWnd)
        return;
    const plat::Rect own = GetWindowRect();
    const int nWidth = own.Width(), nHeight = own.Height();
    plat::Rect reference;
    // Example: a window 200x100 centred on {0,0,800,600} goes to (300,250). With no other window,
    // or a minimised one, the work area around this window's top-left is the reference.
    if (!hwndOther || plat::IsIconic(hwndOther) || !plat::GetWindowRect(hwndOther, reference))
        reference = plat::GetWorkAreaAt({own.left, own.top});
    int x = reference.left + (reference.Width() - nWidth) / 2;
    int y = reference.top + (reference.Height() - nHeight) / 2;
    const plat::Rect work = plat::GetWorkAreaAt({x, y});
    // The centred position is then pushed inside the work area at that point, left and top winning
    // when the window is wider or taller.
    if (x < work.left)
        x = work.left;
    else if (x + nWidth > work.right)
        x = work.right - nWidth;
    if (y < work.top)
        y = work.top;
    else if (y + nHeight > work.bottom)
        y = work.bottom - nHeight;
    plat::SetWindowPos(m_hWnd, 0, x, y, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
}

void CWindowSection::SetMinTrackSize(int nWidth, int nHeight)
{
    m_szMinTrack = {nWidth, nHeight};
    m_bMinTrackSet = true;
}

bool CWindowSection::GetMinTrackSize(plat::Size& size) const
{
    if (m_bMinTrackSet)
        size = m_szMinTrack;
    return m_bMinTrackSet;
}

plat::Rect CWindowSection::GetNormalPlacement(bool& bMaximized) const
{
    plat::Rect rect;
    bMaximized = false;
    if (m_hWnd) {
        plat::GetNormalRect(m_hWnd, rect);
        bMaximized = plat::IsZoomed(m_hWnd);
    }
    return rect;
}

plat::Size CWindowSection::ClientToWindowSize(plat::Size size) const
{
    return size;
}

void PlaceNearTray(plat::HWND hwnd, bool bShow, bool bClampHeight)
{
    const uint32_t uShow = bShow ? plat::SWP_SHOWWINDOW : plat::SWP_HIDEWINDOW;
    plat::Rect taskbar;
    // Without a taskbar, the window is only shown or hidden where it stands.
    if (!plat::GetTaskbarRect(taskbar)) {
        plat::SetWindowPos(hwnd, 0, 0, 0, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE | uShow);
        return;
    }
    const plat::Rect work = plat::GetWorkAreaAt({taskbar.left, taskbar.top});
    plat::Rect own;
    plat::GetWindowRect(hwnd, own);
    const int nWidth = own.Width();
    int nHeight = own.Height();
    // Height is clamped to the work area only on request. The width is never changed.
    if (bClampHeight && nHeight > work.Height())
        nHeight = work.Height();
    // Example: taskbar {0,0,40,800} and work area {40,0,1280,800}. The taskbar is taller than wide
    // and ends left of the work area's right edge, so x is 40 and y is 800 minus the height.
    int x = work.right - nWidth, y = work.bottom - nHeight;  // bottom or right
    if (taskbar.Width() < taskbar.Height()) {
        if (taskbar.right < work.right)
            x = work.left;  // left
    } else if (taskbar.bottom < work.bottom) {
        y = work.top;  // top
    }
    plat::SetWindowPos(hwnd, 0, x, y, nWidth, nHeight, plat::SWP_NOZORDER | plat::SWP_NOACTIVATE | uShow);
}

// ---- Closing every window ----

void CloseAllWindows()
{
    // Each pass works on a copy, because closing a window changes the list while the pass runs
    // through it.
    for (int nPass = 0; nPass < kCloseAllPasses && !OpenWindows().empty(); ++nPass) {
        bool bRefused = false;
        const std::vector<CWindowSection*> windows = OpenWindows();
        for (CWindowSection* pWindow : windows) {
            if (!IsOpen(pWindow))
                continue;  // closing an earlier one took it along
            // A refusing window is asked again on a later pass, after pending messages have been
            // dispatched.
            if (!pWindow->CanClose()) {
                bRefused = true;
                continue;
            }
            if (pWindow->GetHWND())
                pWindow->Close();  // a tooltip or popup deletes itself here
            // A window that is still listed but has no handle was never created or is already
            // destroyed. It leaves the list without being closed.
            if (IsOpen(pWindow) && !pWindow->GetHWND())
                Forget(pWindow);
        }
        if (bRefused)
            DispatchPending(kDispatchPerPass);
    }
    // What still refuses (or belongs to another thread) is destroyed without asking.
    const std::vector<CWindowSection*> left = OpenWindows();
    for (CWindowSection* pWindow : left) {
        if (!IsOpen(pWindow))
            continue;
        if (const plat::HWND hwnd = pWindow->GetHWND())
            plat::DestroyWindow(hwnd);
        // Forgotten even when its destruction did not remove it, so the list is empty at the end.
        if (IsOpen(pWindow))
            Forget(pWindow);
    }
}

// ---- The window procedure ----

plat::LRESULT CWindowSection::WindowProc(plat::HWND hwnd, uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam)
{
    auto* pSection = reinterpret_cast<CWindowSection*>(plat::GetProp(hwnd, kSectionProperty));
    // The first WM_NCCREATE stores the section passed to CreateWindowEx and sets its handle.
    // Answering 0 when there is none stops the creation.
    if (uMessage == plat::WM_NCCREATE && !pSection) {
        pSection = reinterpret_cast<CWindowSection*>(lParam);
        if (!pSection)
            return 0;
        plat::SetProp(hwnd, kSectionProperty, reinterpret_cast<uintptr_t>(pSection));
        pSection->m_hWnd = hwnd;
        return 1;
    }
    // Messages before WM_NCCREATE or after WM_NCDESTROY have no section and get default handling.
    if (!pSection)
        return plat::DefWindowProc(hwnd, uMessage, wParam, lParam);
    return pSection->HandleMessage(uMessage, wParam, lParam);
}

void CWindowSection::HandleSize(plat::WPARAM wParam, plat::LPARAM lParam)
{
    // The low word is the width and the high word the height. For example 0x00C80190 gives
    // 400x200.
    const plat::Rect client{0, 0, int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF)};
    switch (wParam) {
    case plat::SIZE_RESTORED:
        // A restore lays out again only when the size changed. A maximise always lays out.
        if (client != m_rect)
            SetRect(client);
        OnRestored();
        m_bMinimized = false;
        break;
    case plat::SIZE_MINIMIZED:
        m_bMinimized = true;
        OnMinimized();
        break;
    case plat::SIZE_MAXIMIZED:
        SetRect(client);
        OnMaximized();
        m_bMinimized = false;
        break;
    default:
        break;
    }
}

void CWindowSection::HandleSetFocus(plat::HWND)
{
    // With nothing saved, the default section takes the focus. Otherwise the section that had it
    // before gets it back.
    if (m_nSavedFocus < 0) {
        FocusDefault();
        SetFocusState(true);
    } else {
        RestoreSavedFocus();
        SetFocusState(true);
    }
}

void CWindowSection::HandleKillFocus(plat::HWND hwndNew)
{
    CloseTooltip();
    const plat::HWND hwnd = m_hWnd;
    // Windows have no child windows here: any other window takes the focus away.
    if (hwndNew != hwnd) {
        // The focused section's id is kept for HandleSetFocus, and the section loses its focus
        // state.
        if (CSection* pFocused = GetFocus(); pFocused && pFocused->GetWindow() == this) {
            m_nSavedFocus = pFocused->GetUniqueId();
            pFocused->SetFocusState(false);
        }
    }
    // A handler may have destroyed the window.
    if (!plat::IsWindow(hwnd) || !HandlesFocusLoss())
        return;
    Update();
    // When the focus moves to a window of this thread, the press and the capture are kept. They
    // are cancelled only when the focus goes nowhere or to another thread.
    if (hwndNew && plat::GetWindowThreadId(hwndNew) == plat::GetCurrentThreadId())
        return;
    CancelPress();
    ReleaseCapture(true);
}

void CWindowSection::HandleClose()
{
    if (!CanClose())
        return;
    // The close query is asked only for the main window. An answer of true keeps the window open.
    if (m_nWindowType == WT_MAIN && g_closeQuery && g_closeQuery(*this))
        return;
    Close();
}

void CWindowSection::HandleTrayCallback(plat::LPARAM lParam)
{
    // lParam holds the mouse or balloon notification from the tray.
    switch (uint32_t(lParam)) {
    case plat::WM_MOUSEMOVE:
        OnTrayMouseMove();
        break;
    case plat::WM_LBUTTONDOWN:
        OnTrayLeftClick();
        break;
    case plat::WM_LBUTTONDBLCLK:
        OnTrayLeftDoubleClick();
        break;
    case plat::WM_RBUTTONDOWN:
        OnTrayRightClick();
        break;
    case plat::NIN_BALLOONTIMEOUT:
        OnTrayBalloonTimeout();
        break;
    case plat::NIN_BALLOONUSERCLICK:
        OnTrayBalloonClick();
        break;
    default:
        break;
    }
}

plat::LRESULT CWindowSection::HandleMessage(uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam)
{
    // Registered once, on the first message any window receives.
    static const uint32_t uTaskbarCreated = plat::RegisterWindowMessage(plat::kTaskbarCreatedName);
    const plat::HWND hwnd = m_hWnd;
    switch (uMessage) {
    case plat::WM_CREATE:
        OnCreate();
        return 0;
    case plat::WM_DESTROY:
        RemoveTrayIcon();
        OnDestroy();
        return 0;
    case plat::WM_NCDESTROY:
        OnFinalDestroy();  // may delete this
        // The handle was copied on entry, because OnFinalDestroy clears m_hWnd and the object may
        // already be deleted.
        plat::RemoveProp(hwnd, kSectionProperty);
        return 0;
    case plat::WM_MOVE:
        OnMove(PointOf(lParam));
        return 0;
    case plat::WM_SIZE:
        HandleSize(wParam, lParam);
        return plat::DefWindowProc(hwnd, uMessage, wParam, lParam);
    case plat::WM_SETFOCUS:
        HandleSetFocus(plat::HWND(wParam));
        return 0;
    case plat::WM_KILLFOCUS:
        HandleKillFocus(plat::HWND(wParam));
        return 0;
    case plat::WM_PAINT:
        HandlePaint();
        return 0;
    case plat::WM_PRINTCLIENT:
        // wParam: the surface to draw the whole section into.
        if (auto* pSurface = reinterpret_cast<plat::Surface*>(wParam); pSurface && pSurface->IsValid())
            PaintInto(*pSurface, m_rect);
        return 0;
    case plat::WM_ERASEBKGND:
        // Answering 1 skips erasing. Painting covers the whole area.
        return 1;
    case plat::WM_CLOSE:
        HandleClose();
        return 0;
    case plat::WM_QUERYENDSESSION:
        return OnQueryEndSession();
    // A character nobody handled falls through and cancels the press, the capture and the tooltip.
    case plat::WM_CHAR:
        if (OnChar(uint32_t(wParam)))
            return 0;
        [[fallthrough]];
    case plat::WM_CANCELMODE:
    case plat::WM_MBUTTONDOWN:
        CancelPress();
        ReleaseCapture(true);
        CloseTooltip();
        return 0;
    case plat::WM_SETCURSOR:
        // Only the client area asks the section for a cursor. Borders keep the default.
        if (int16_t(lParam & 0xFFFF) == plat::HTCLIENT) {
            plat::Point pt = plat::GetCursorPos();
            plat::ScreenToClient(hwnd, pt);
            if (OnSetCursor(pt))
                return 0;
        }
        return plat::DefWindowProc(hwnd, uMessage, wParam, lParam);
    case plat::WM_MOUSEACTIVATE:
        // Clicks on tooltips and topmost windows do not activate them.
        if (m_nWindowType == WT_TOOLTIP || m_nWindowType == WT_TOPMOST)
            return plat::MA_NOACTIVATE;
        return plat::DefWindowProc(hwnd, uMessage, wParam, lParam);
    case plat::WM_NCHITTEST: {
        plat::Point pt = PointOf(lParam);
        plat::ScreenToClient(hwnd, pt);
        const int nCode = OnNCHitTest(pt);
        return nCode == -1 ? plat::DefWindowProc(hwnd, uMessage, wParam, lParam) : nCode;
    }
    case plat::WM_KEYDOWN:
        if (OnKeyDown(uint32_t(wParam)))
            return 0;
        // Escape closes dialog-like windows that agree to close. It is answered as handled for
        // every window type.
        if (wParam == plat::VK_ESCAPE) {
            if ((m_nWindowType == WT_DIALOG || m_nWindowType == WT_TOPMOST || m_nWindowType == WT_SIZABLE) &&
                CanClose())
                Close();
            return 1;
        }
        return plat::DefWindowProc(hwnd, uMessage, wParam, lParam);
    case plat::WM_KEYUP:
        if (wParam == plat::VK_CONTROL)
            CloseTooltip();
        return plat::DefWindowProc(hwnd, uMessage, wParam, lParam);
    case plat::WM_SYSKEYDOWN:
        CancelPress();
        CloseTooltip();
        return plat::DefWindowProc(hwnd, uMessage, wParam, lParam);
    case plat::WM_COMMAND:
        // Only commands without a control handle reach OnCommand.
        if (lParam == 0)
            OnCommand(uint32_t(wParam & 0xFFFF));
        return 0;
    case plat::WM_TIMER:
        // Ids not in the timer table, including stopped ones, are dropped.
        if (CSection* pSection = GetTimerSection(wParam))
            pSection->OnTimer(wParam);
        return 0;
    case plat::WM_INITMENUPOPUP:
        OnInitMenuPopup(plat::HMENU(wParam));
        return 0;
    case plat::WM_MENUCHAR:
        return 0x00010000;  // close the menu
    case plat::WM_MOUSEMOVE: {
        // Default processing runs first, then the section's hover and tooltip handling.
        const plat::LRESULT result = plat::DefWindowProc(hwnd, uMessage, wParam, lParam);
        OnMouseMove(PointOf(lParam));
        return result;
    }
    case plat::WM_LBUTTONDOWN:
    case plat::WM_RBUTTONDOWN:
        HandleButtonDown(PointOf(lParam), uMessage == plat::WM_LBUTTONDOWN);
        return 0;
    case plat::WM_LBUTTONUP:
    case plat::WM_RBUTTONUP:
        HandleButtonUp(PointOf(lParam), uMessage == plat::WM_LBUTTONUP);
        return 0;
    case plat::WM_LBUTTONDBLCLK:
        HandleDoubleClick(PointOf(lParam));
        return 0;
    case plat::WM_MOUSEWHEEL:
        HandleWheel(wParam, lParam);
        return 0;
    case plat::WM_CAPTURECHANGED:
        // Losing the capture to another window releases the section capture and notifies its
        // holder.
        if (plat::HWND(lParam) != hwnd)
            ReleaseCapture(true);
        return 0;
    case plat::WM_POWERBROADCAST:
        return OnPowerChange(uint32_t(wParam));
    case plat::WM_HOTKEY:
        OnHotKey(int(wParam));
        return 0;
    case plat::WM_TRAYCALLBACK:
        HandleTrayCallback(lParam);
        return 0;
    default:
        // Clearing the flag makes the next SetTrayIcon add the icon instead of modifying it.
        if (uMessage == uTaskbarCreated) {
            // The new taskbar has no icons: they must be added again.
            m_bTrayIconPresent = false;
            OnTaskBarRestart();
            return 0;
        }
        return OnUnhandledMessage(uMessage, wParam, lParam);
    }
}

// ---- Command-UI of menu items ----

void CCommandUI::Enable(bool bEnabled)
{
    // The item is addressed by its position in the menu, not by its command id.
    plat::EnableMenuItem(m_hMenu, uint32_t(m_nPosition),
                         plat::MF_BYPOSITION | (bEnabled ? plat::MF_ENABLED : plat::MF_GRAYED));
}

void CCommandUI::SetText(const std::string& strText)
{
    const uint32_t uState = plat::GetMenuState(m_hMenu, uint32_t(m_nPosition), plat::MF_BYPOSITION);
    if (uState == plat::kMenuItemNotFound)
        return;
    // Replaces the item with one carrying the new text. Grayed, disabled, checked and radio states
    // are kept, and default status is set again afterwards.
    const uint32_t uKeep = uState & (plat::MF_GRAYED | plat::MF_DISABLED | plat::MF_CHECKED | plat::MFT_RADIOCHECK);
    plat::RemoveMenu(m_hMenu, uint32_t(m_nPosition), plat::MF_BYPOSITION);
    plat::InsertMenu(m_hMenu, uint32_t(m_nPosition), plat::MF_BYPOSITION | plat::MF_STRING | uKeep, m_uCommand,
                     strText);
    if (uState & plat::MF_DEFAULT)
        plat::SetMenuDefaultItem(m_hMenu, uint32_t(m_nPosition), true);
}

void CCommandUI::SetCheck(bool bChecked)
{
    // Addressed by position, like Enable.
    plat::CheckMenuItem(m_hMenu, uint32_t(m_nPosition),
                        plat::MF_BYPOSITION | (bChecked ? plat::MF_CHECKED : plat::MF_UNCHECKED));
}
