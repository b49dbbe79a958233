// A window section: the one section of a tree that owns a real top-level window. It makes the
// window by type, runs the window procedure that every window section shares (turning window
// messages into section events), owns the window's timers and mouse capture, paints the tree
// into the window's backing buffer through the drawing library, and offers layering and
// fade-in, the notification-area icon and balloon, placement next to the taskbar and centring.
// Every window section stands in the list of open windows, which CloseAllWindows empties at
// shut-down.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "images/Image.h"
#include "platform/Menu.h"
#include "platform/MessageQueue.h"
#include "platform/Surface.h"
#include "ui/IdTable.h"
#include "ui/Section.h"

class CWindowSection : public CSection {
public:
    enum WindowType { WT_MAIN = 1, WT_TOOLTIP = 2, WT_DIALOG = 3, WT_TOPMOST = 4, WT_SIZABLE = 5 };

    // Joins the list of open windows and (all types but tooltips) adds the built-in commands;
    // the window itself is made by Create.
    CWindowSection(int nWindowType, std::string strName);
    // Leaves the list; destroys the window when it still exists; stops the fade and mouse-leave
    // timers and forgets every timer.
    ~CWindowSection() override;

    // ---- Section operations with a window behind them ----
    // The capture section gets the point; otherwise the deepest section at it becomes the
    // hovered one (tooltip windows ignore the mouse).
    void OnMouseMove(const plat::Point& pt) override;
    // The mouse-leave and fade timers; then the section's own (the hover timer).
    void OnTimer(uintptr_t uTimerId) override;
    // The system's keyboard focus is on the window.
    bool IsFocused() const override;
    // Marks the rectangle for the next paint, which draws once per turn of the queue.
    void Invalidate(const plat::Rect& rect) override;
    // Invalidates the whole section and paints now (not while a paint is running).
    void Update() override;
    // Enables or disables the window too.
    void Enable(bool bEnabled) override;
    // Getting the focus back restores the section saved when it was lost.
    void SetFocusState(bool bFocused) override;
    // The window's and its sections' tables, then the main window section's (unless this is
    // the main window or a popup disabled it).
    bool HandleCommand(uint32_t uCommand) override;
    plat::HWND GetHWND() const override { return m_hWnd; }
    CWindowSection* GetWindow() const override { return const_cast<CWindowSection*>(this); }
    // A measuring context, made on first request.
    CDrawDC* GetMeasureDC() override;
    bool IsWindowActive() const override;
    // UpdateCommandUI, then the main window section's.
    bool RouteCommandUI(CCommandUI& commandUI) override;
    void SetCapture() override;  // for the window section itself
    void ReleaseCapture(bool bNotify) override;

    // ---- Window operations, in their fixed order ----
    // Registers "QuilvoLite", "QuilvoLiteTooltip" and "QuilvoLitePopup" once.
    virtual bool RegisterWindowClasses();
    // Makes the window at that screen rectangle, owned by the parent window (0 for none), with
    // this section bound to it through the window property "section-ptr"; the section's
    // rectangle becomes the client area. False when the window exists already or cannot be made.
    virtual bool Create(const plat::Rect& rect, plat::HWND hwndParent);
    virtual void OnCreate();
    // The window is gone: the mouse-leave timer, the window's hot keys and timers and the handle
    // go. Tooltips and popups delete themselves here.
    virtual void OnFinalDestroy();
    // Resizes without moving, activating or changing the z-order.
    virtual void SetClientSize(int nWidth, int nHeight);
    // Enabling clears the disabling window; disabling records it.
    virtual void EnableFor(bool bEnable, CWindowSection* pOwner);
    // SW_SHOWNORMAL, SW_SHOW and SW_SHOWNA show the window with place, size, z-order and
    // activation unchanged; other commands go to the system's show call.
    virtual void Show(int nShowCommand);
    virtual std::string GetCaption();  // the window text when there is a window
    virtual void SetCaption(const std::string& strCaption);
    virtual void OnMinimized();
    virtual void OnMaximized();
    virtual void OnRestored();
    virtual void BringToForeground();
    virtual void Close();  // destroys the window; the section stays
    virtual bool CanClose();
    virtual void OnMove(const plat::Point& pt);
    // 1 lets the user's logon end, 0 refuses.
    virtual plat::LRESULT OnQueryEndSession();
    // 1 grants the power request.
    virtual plat::LRESULT OnPowerChange(uint32_t uEvent);
    // Asks the window, then the focused section, for a help context.
    virtual void ShowHelp();
    // A message box owned by the window and titled with its text.
    virtual int MessageBoxWithCaption(const std::string& strText, uint32_t uType);
    // The non-client hit code for a client point; -1 for the default.
    virtual int OnNCHitTest(const plat::Point& pt);
    // A key pressed (WM_KEYDOWN, a VK_* code) and a character typed (WM_CHAR, a code point)
    // while the window has the keyboard; true when the window used it, which ends its handling.
    // The defaults use nothing.
    virtual bool OnKeyDown(uint32_t uKey);
    virtual bool OnChar(uint32_t uCodePoint);
    // A right click released on the section it was pressed on (after that section's
    // OnRButtonUp): the window's chance to offer a menu for it. The default does nothing.
    virtual void OnContextMenu(CSection* pSection, const plat::Point& pt);
    // The taskbar was made again: icons must be added again.
    virtual void OnTaskBarRestart();
    virtual void OnTrayLeftDoubleClick();
    virtual void OnTrayMouseMove();
    virtual void OnTrayRightClick();
    virtual void OnTrayLeftClick();
    virtual void OnTrayBalloonClick();
    virtual void OnTrayBalloonTimeout();
    virtual void OnHotKey(int nHotKeyId);
    // A menu or accelerator command.
    virtual void OnCommand(uint32_t uCommand);
    // The style and extended style of the window type.
    virtual void GetWindowStyles(uint32_t& uStyle, uint32_t& uExStyle) const;
    // Every other message; the default is the system's default window procedure.
    virtual plat::LRESULT OnUnhandledMessage(uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam);
    // Offers each item of the opening menu to the focused section (or the window) and then to
    // the main window section, which may enable, check or rename it.
    virtual void OnInitMenuPopup(plat::HMENU hMenu);

    // ---- Window only ----
    int GetWindowType() const { return m_nWindowType; }
    plat::HWND GetParentWindow() const { return m_hWndParent; }
    // The window's place on the screen, and its client area (left and top 0); empty without a window.
    plat::Rect GetWindowRect() const;
    plat::Rect GetClientRect() const;
    bool IsWindowVisible() const;
    bool IsMinimized() const { return m_bMinimized; }
    // The cursor kind applied while the mouse is over the window (the script's constants).
    int GetCursor() const { return GetCursorKind(); }
    void SetCursor(int nCursor) { SetCursorKind(nCursor); }
    CWindowSection* GetDisabledBy() const { return m_pDisabledBy; }
    CSection* GetCaptureSection() const { return m_pCapture; }
    // The unique id of the section that had the focus when the window lost it, or -1.
    int64_t GetSavedFocus() const { return m_nSavedFocus; }

    // Layering. SetLayered turns painting with the buffer's own alpha on or off; SetAlpha sets a
    // constant alpha over the window (in per-pixel mode on top of the buffer's alpha), and
    // disabling it makes a normal window opaque again.
    void SetLayered(bool bLayered);
    void SetAlpha(bool bEnable, int nAlpha);
    bool IsPerPixelAlpha() const { return m_bPerPixelAlpha; }
    int GetAlpha() const { return m_nAlpha; }
    // Places the window next to the tray, shows it at alpha 0 and raises the alpha by 15 every
    // millisecond tick until it is 255.
    void FadeIn(bool bShow);

    // The notification-area icon (id 1, callback message 0x8001): its frame 0 scaled to the size
    // the tray shows; adding needs the window; the tip is cut to 127 bytes.
    void SetTrayIcon(CImagePtr pIcon, const std::string& strTip);
    void RemoveTrayIcon();
    // A balloon on the icon, when there is one and neither title nor text is empty; the title is
    // cut to 63 bytes, the text to 255 (always on a character boundary).
    void SetTrayBalloon(const std::string& strTitle, const std::string& strText, uint32_t uTimeout, uint32_t uFlags);
    // What was asked of the tray, as kept for the desktop backend and the tests.
    struct TrayState {
        CImagePtr pIcon;
        std::string strTip;
        std::string strBalloonTitle, strBalloonText;
        uint32_t uBalloonTimeout = 0, uBalloonFlags = 0;
    };
    bool IsTrayIconPresent() const { return m_bTrayIconPresent; }
    const TrayState& GetTrayState() const { return m_tray; }

    // The window's own icons, large and small.
    void SetWindowIcon(CImagePtr pIcon, bool bLarge) { (bLarge ? m_pLargeIcon : m_pSmallIcon) = std::move(pIcon); }
    const CImagePtr& GetWindowIcon(bool bLarge) const { return bLarge ? m_pLargeIcon : m_pSmallIcon; }

    // Moves the window to the middle of the other window (of the work area when that one is
    // minimized or gone), kept inside the work area.
    void CentreOn(plat::HWND hwndOther);
    void SetMinTrackSize(int nWidth, int nHeight);
    bool GetMinTrackSize(plat::Size& size) const;
    // The rectangle the window has when restored, in screen pixels, and whether it is maximized.
    plat::Rect GetNormalPlacement(bool& bMaximized) const;
    // The window size for a client size: windows have no frame of their own.
    plat::Size ClientToWindowSize(plat::Size size) const;

    // The timer and capture services that sections reach through their window.
    uintptr_t StartTimerFor(CSection& section, uint32_t uMilliseconds);
    void StopTimerFor(uintptr_t uTimerId);
    void CaptureFor(CSection& section);
    // How many timer-table entries the window holds (all sections together).
    size_t GetTimerCount() const { return m_timers.Size(); }
    CSection* GetTimerSection(uintptr_t uTimerId) const;

    // The window procedure that every window section's window shares.
    static plat::LRESULT WindowProc(plat::HWND hwnd, uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam);

    // The application's main window (app.setMainWindowHandle): commands no window answers go to
    // its section.
    static void SetMainWindowHandle(plat::HWND hwnd);
    static CWindowSection* GetMainWindowSection();
    // Asked when the main window is to close; answering true keeps it open.
    using CloseQuery = std::function<bool(CWindowSection& window)>;
    static void SetMainWindowCloseQuery(CloseQuery query);

private:
    friend class CSection;

    plat::LRESULT HandleMessage(uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam);
    void HandleTrayCallback(plat::LPARAM lParam);
    void HandleSize(plat::WPARAM wParam, plat::LPARAM lParam);
    void HandleSetFocus(plat::HWND hwndPrevious);
    void HandleKillFocus(plat::HWND hwndNew);
    void HandlePaint();
    void HandleButtonDown(const plat::Point& pt, bool bLeft);
    void HandleButtonUp(const plat::Point& pt, bool bLeft);
    void HandleDoubleClick(const plat::Point& pt);
    void HandleWheel(plat::WPARAM wParam, plat::LPARAM lParam);
    void HandleClose();
    void PaintInto(plat::Surface& surface, const plat::Rect& rcPaint);
    void RestoreSavedFocus();
    void LeaveHover();
    static void CancelPress();
    // A section of this window is being destroyed: its timers, the capture and a saved focus on
    // it go (the saved focus moves on to the next focusable section).
    void ForgetSection(CSection& section);
    // The focused section when it belongs to this window, else the window.
    CSection* FocusedSectionOrWindow();
    void AddBuiltInCommands();
    bool UpdateTrayIcon(bool bAdd, const CImagePtr& pIcon, const std::string& strTip);

    const int m_nWindowType;
    CDrawDC* m_pMeasureDC = nullptr;
    plat::HWND m_hWnd = 0;
    plat::HWND m_hWndParent = 0;
    int64_t m_nSavedFocus = -1;
    uintptr_t m_uMouseLeaveTimer = 0;
    bool m_bMinimized = false;
    plat::Size m_szMinTrack;
    bool m_bMinTrackSet = false;
    CWindowSection* m_pDisabledBy = nullptr;
    CSection* m_pCapture = nullptr;
    uintptr_t m_uLastTimerId = 0;
    bool m_bTrayIconPresent = false;
    std::string m_strCaption;
    bool m_bPerPixelAlpha = false;
    int m_nAlpha = 255;
    uintptr_t m_uFadeTimer = 0;
    int m_nFadeAlpha = 0;
    CIdTable<CSection*> m_timers;
    bool m_bPainting = false;
    TrayState m_tray;
    CImagePtr m_pLargeIcon, m_pSmallIcon;
};

// The open window sections, oldest first.
const std::vector<CWindowSection*>& GetOpenWindows();
// Closes every open window at shut-down: windows that can close are closed and leave the list;
// while one cannot, pending messages are dispatched and it is asked again, a bounded number of
// times; whatever is left then is destroyed.
void CloseAllWindows();
// Places the window at the corner of the work area next to the taskbar (with bClampHeight no
// taller than the work area), shown or hidden as asked, without activating it; at (0, 0) when
// there is no taskbar.
void PlaceNearTray(plat::HWND hwnd, bool bShow, bool bClampHeight);
