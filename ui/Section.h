// Sections: the windowless rectangles that a window's content is made of. Each section paints
// itself through a drawing context, takes mouse, focus, timer and command events from its
// window, carries tooltips and looks its looks up in the scheme by its place in the tree. Only
// the window section (CWindowSection) owns a real window; every other section reaches the
// system through it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "drawing/DrawDC.h"
#include "platform/MessageQueue.h"
#include "platform/Surface.h"
#include "ui/IdTable.h"
#include "ui/SchemeManager.h"

class CCommandUI;
class CSection;
class CWindowSection;

// The cursor kinds a section may show (the script's constants "knArrow" to "knSlideDown").
enum : int {
    kCursorArrow = 1,
    kCursorHand = 2,
    kCursorHandStop = 3,
    kCursorWait = 4,
    kCursorHorizontalDrag = 5,
    kCursorVerticalDrag = 6,
    kCursorSlideLeft = 7,
    kCursorSlideRight = 8,
    kCursorSlideUp = 9,
    kCursorSlideDown = 10,
};

// Commands the framework itself knows.
enum : uint32_t {
    kCommandHelp = 1,
    kCommandNextControl = 2,
    kCommandPreviousControl = 3,
    kCommandActivateItem = 10,
    kCommandSchemeInfo = 81,
    kCommandSchemeInfoRecursive = 82,
};

// The kinds of mouse activity a window reports to the section under the mouse.
enum : int { kMouseActivityButton = 0, kMouseActivityWheel = 2 };

class CSection : public CSchemeClient {
public:
    // Command handlers: called with the section whose table holds them, with or without the
    // user data given when they were added.
    using CommandFunction = void (*)(CSection* pSection, void* pUserData);
    using SimpleCommandFunction = void (*)(CSection* pSection);

    // Appends the section to the parent's children (none for a window section) and takes the
    // next unique id of the process.
    CSection(CSection* pParent, std::string strName);
    CSection(const CSection&) = delete;
    CSection& operator=(const CSection&) = delete;

    // Tells the destruction listener, closes a tooltip it owns, leaves its parent and forgets
    // every reference the window and the process hold to it: its timers, the capture, the
    // focus, the hovered and pressed section.
    ~CSection() override;

    // ---- Virtual operations, in their fixed order ----
    // Stores the rectangle (client coordinates of the window); subclasses lay out here.
    virtual void SetRect(const plat::Rect& rect);
    // Paints every visible child that meets the context's clip rectangle, first to last.
    virtual void Paint(CDrawDC& dc);
    // Records the point and the message's time as the last mouse position.
    virtual void OnMouseMove(const plat::Point& pt);
    // Passes to the deepest visible child at the point; without one, the section is pressed.
    virtual void OnLButtonDown(const plat::Point& pt);
    virtual void OnRButtonDown(const plat::Point& pt);  // to the deepest child at the point
    virtual void OnLButtonUp(const plat::Point& pt);  // clears the pressed flag
    virtual void OnRButtonUp(const plat::Point& pt);  // to the deepest child at the point
    virtual void OnLButtonDblClk(const plat::Point& pt);
    virtual void OnPressCancelled();  // clears the pressed flag
    virtual void OnCaptureLost();
    // The deepest child at the point applies its cursor; false when there is none.
    virtual bool OnSetCursor(const plat::Point& pt);
    // The window is going: closes a tooltip this section owns; then every child's OnDestroy.
    virtual void OnDestroy();
    virtual void OnMouseEnter();  // starts the hover timer when there is a tooltip
    virtual void OnMouseLeave();  // stops the hover timer
    virtual void OnMouseWheel(int nDelta);  // to the parent
    // The hover timer shows the tooltip; other sections' timers come here too.
    virtual void OnTimer(uintptr_t uTimerId);
    // Sets the system cursor of the section's cursor kind; other kinds set none.
    virtual void ApplyCursor();
    // To the parent; false at the root.
    virtual bool OnChildNotify(CSection* pChild, int nCode);
    virtual bool IsFocused() const;
    // When visible, asks the window to repaint the rectangle (client coordinates).
    virtual void Invalidate(const plat::Rect& rect);
    // When visible, asks the window to repaint the section now.
    virtual void Update();
    virtual void OnShowChanged(bool bVisible);  // passed to every child
    // OnEnableChanged, then the flag, then every child's Enable.
    virtual void Enable(bool bEnabled);
    virtual void OnEnableChanged(bool bEnabled);
    virtual void SetTransparent(bool bTransparent);
    virtual bool ContainsPoint(const plat::Point& pt) const;  // left <= x < right, top <= y < bottom
    virtual void OnReserved();
    // The texts for the enabled and the disabled state; "<ETip>" and "<DTip>" are not looked at.
    virtual void SetTooltips(const std::string& strEnabled, const std::string& strDisabled);
    virtual void SetTooltip(const std::string& strText);  // the enabled-state text
    virtual void SetTooltipText(const std::string& strText);  // the same
    // Makes the tooltip window for the text at the screen point through the registered factory;
    // none without one.
    virtual CWindowSection* CreateTooltip(const std::string& strText, const plat::Point& ptScreen);
    // The enabled-state text when enabled, else the disabled-state text.
    virtual std::string GetTooltipText() const;
    virtual plat::Size GetSize() const;
    // A button press or double click (kind 0) or a wheel turn (kind 2) over the section:
    // closes the tooltip.
    virtual void OnMouseActivity(int nKind);
    virtual bool FocusDefault();
    virtual bool HandlesFocusLoss() const;
    // When the flag changes: stores it and repaints the section.
    virtual void SetFocusState(bool bFocused);
    // DispatchCommand; otherwise the parent's HandleCommand; false at the root.
    virtual bool HandleCommand(uint32_t uCommand);
    // Runs the command table's entry (closing the tooltip first); false when there is none.
    virtual bool DispatchCommand(uint32_t uCommand);
    virtual int GetPreferredWidth(CDrawDC& dc);
    virtual int GetPreferredHeight(CDrawDC& dc);
    virtual plat::HWND GetHWND() const;  // the window's handle (0 when none)
    virtual CWindowSection* GetWindow() const;  // the window section at the root, or none
    virtual CDrawDC* GetMeasureDC();  // the window's measuring context
    virtual int ShowMessageBox(const std::string& strText, uint32_t uType);
    virtual bool IsWindowActive() const;
    // A menu item's state asked of the section; false when it has no say.
    virtual bool UpdateCommandUI(CCommandUI& commandUI);
    // UpdateCommandUI, else the parent's RouteCommandUI.
    virtual bool RouteCommandUI(CCommandUI& commandUI);
    // Its own non-zero help context, else the parent's; false when nobody has one.
    virtual bool GetHelpContext(uint32_t& uContext) const;
    // Asks the window to capture the mouse for this section.
    virtual void SetCapture();
    // Asks the window to let the capture go (OnCaptureLost first when bNotify).
    virtual void ReleaseCapture(bool bNotify);
    // A section that this one watches (SetDestructionListener) is being destroyed.
    virtual void OnWatchedSectionDestroyed(CSection* pSection);
    // The text the section shows, as plain UTF-8, for the window dumps; empty when none.
    virtual std::string GetPlainText() const;

    // ---- Names and paths ----
    const std::string& GetName() const { return m_strName; }
    const std::string& GetClassName() const { return m_strClassName; }
    void SetName(const std::string& strName);  // clears both cached paths
    void SetClassName(const std::string& strClassName);  // clears the cached class path
    // The names (class names, or the name where a class name is empty) of the named ancestors
    // and the section, joined with "."; computed on first use.
    std::string GetIdPath() override;
    std::string GetClassPath() override;

    // ---- Tree ----
    CSection* GetParent() const { return m_pParent; }
    const std::vector<CSection*>& GetChildren() const { return m_children; }
    // The deepest visible section at the point (client coordinates) among the descendants;
    // this section itself when none matches, bIncludeSelf is set and it contains the point.
    CSection* HitTest(const plat::Point& pt, bool bIncludeSelf);
    // Depth first, this section first; none when the id is not in the subtree.
    CSection* FindByUniqueId(uint32_t uUniqueId);
    uint32_t GetUniqueId() const { return m_uUniqueId; }

    // ---- State ----
    const plat::Rect& GetRect() const { return m_rect; }
    bool IsVisible() const { return m_bVisible; }
    void SetVisible(bool bVisible);  // OnShowChanged when the flag changes
    bool IsEnabled() const { return m_bEnabled; }
    bool IsTransparent() const { return m_bTransparent; }
    bool IsMouseInside() const { return m_bMouseInside; }
    bool IsPressed() const { return m_bPressed; }
    int GetCursorKind() const { return m_nCursor; }
    void SetCursorKind(int nCursor) { m_nCursor = nCursor; }
    uint32_t GetHoverDelay() const { return m_uHoverDelay; }
    void SetHoverDelay(uint32_t uMilliseconds) { m_uHoverDelay = uMilliseconds; }
    bool GetShowTooltipWhenInactive() const { return m_bShowTooltipWhenInactive; }
    void SetShowTooltipWhenInactive(bool bShow) { m_bShowTooltipWhenInactive = bShow; }
    bool IsTabStop() const { return m_bTabStop; }
    void SetTabStop(bool bTabStop) { m_bTabStop = bTabStop; }
    uint32_t GetHelpContextValue() const { return m_uHelpContext; }
    void SetHelpContext(uint32_t uContext) { m_uHelpContext = uContext; }
    CSection* GetDestructionListener() const { return m_pDestructionListener; }
    void SetDestructionListener(CSection* pListener) { m_pDestructionListener = pListener; }
    uintptr_t GetHoverTimerId() const { return m_uHoverTimer; }

    // A text with inline tooltips, split: what lies between "<ETip>" and "</ETip>" is the
    // enabled tooltip, between "<DTip>" and "</DTip>" the disabled one (tags matched exactly);
    // both marked parts leave the visible text, whose trailing white space then goes. An
    // opening tag without its closing tag marks the rest of the text.
    struct InlineTooltips {
        std::string strVisible, strEnabled, strDisabled;
        bool bEnabledFound = false, bDisabledFound = false;
    };
    static InlineTooltips SplitInlineTooltips(const std::string& strText);
    // Splits the text and stores the tooltips that were found; answers the visible text.
    std::string TakeInlineTooltips(const std::string& strText);

    // ---- Timers, through the window ----
    // The new timer's id, or 0 when the section has no window.
    uintptr_t StartTimer(uint32_t uMilliseconds);
    // Nothing when the window is gone.
    void StopTimer(uintptr_t uTimerId);

    // ---- Focus ----
    // The process's focused section becomes this one (its first focusable descendant when it
    // is not a tab stop itself); none clears the focus.
    static void SetFocus(CSection* pSection);
    static CSection* GetFocus();
    // Visible, enabled and a tab stop or the holder of a focusable descendant.
    bool IsFocusable(bool bForward) const;
    // The next (previous) focusable section in tab order, wrapping round at the window; false
    // after one full cycle found none.
    bool FocusNext();
    bool FocusPrevious();
    // The section FocusNext or FocusPrevious would focus, without focusing it; none when there
    // is none besides this section's own subtree when bSkipSelf.
    CSection* FindNextFocusable(bool bForward, bool bSkipSelf) const;

    // ---- Commands ----
    void AddCommand(uint32_t uCommand, CommandFunction pFunction, void* pUserData);
    void AddCommand(uint32_t uCommand, SimpleCommandFunction pFunction);
    void ClearCommands();
    bool HasCommand(uint32_t uCommand) const { return m_commands.Find(uCommand) != nullptr; }

    // ---- Tooltips, process-wide ----
    // Closes the process's tooltip; while Control is held the tooltip stays unless bForce.
    static void CloseTooltip(bool bForce = false);

    // ---- Script binding (a window section's script object and context; opaque here) ----
    void SetScriptBinding(void* pObject, void* pContext)
    {
        m_pScriptObject = pObject;
        m_pScriptContext = pContext;
    }
    void* GetScriptObject() const { return m_pScriptObject; }
    void* GetScriptContext() const { return m_pScriptContext; }

protected:
    // The window section at the root, found without virtual calls (safe while destroying).
    CWindowSection* RootWindow() const;
    void SetPressedFlag(bool bPressed) { m_bPressed = bPressed; }
    // A window section registers itself as the root it is.
    void SetRootWindow(CWindowSection* pWindow) { m_pRootWindow = pWindow; }

    plat::Rect m_rect;

private:
    friend class CWindowSection;

    struct CommandEntry {
        CommandFunction pFunction = nullptr;
        SimpleCommandFunction pSimple = nullptr;
        void* pUserData = nullptr;
    };

    void InvalidatePaths();
    std::string BuildPath(bool bClass) const;
    void StopHoverTimer();

    int m_nCursor = kCursorArrow;
    CIdTable<CommandEntry> m_commands;
    std::vector<CSection*> m_children;
    std::string m_strName;
    std::string m_strClassName;
    std::string m_strIdPath;  // cache, empty until asked
    std::string m_strClassPath;  // cache, empty until asked
    bool m_bIdPathCached = false;
    bool m_bClassPathCached = false;
    CSection* m_pParent = nullptr;
    CWindowSection* m_pRootWindow = nullptr;  // set on a window section only
    uintptr_t m_uHoverTimer = 0;
    bool m_bMouseInside = false;
    bool m_bPressed = false;
    bool m_bVisible = true;
    bool m_bEnabled = true;
    bool m_bTransparent = false;
    uint32_t m_uHoverDelay = 400;
    std::string m_strTooltip;
    std::string m_strDisabledTooltip;
    bool m_bShowTooltipWhenInactive = false;
    bool m_bTabStop = false;
    bool m_bFocused = false;
    CSection* m_pDestructionListener = nullptr;
    uint32_t m_uUniqueId = 0;
    uint32_t m_uHelpContext = 0;
    void* m_pScriptObject = nullptr;
    void* m_pScriptContext = nullptr;
};

// The state that the sections of the interface thread share.
struct CInterfaceState {
    plat::Point ptLastMouse{-1, -1};  // client coordinates of the window that saw it
    uint32_t uLastMouseTime = 0;
    CSection* pHovered = nullptr;  // the section that last got OnMouseEnter
    CSection* pPressed = nullptr;  // the section a button went down on
    CWindowSection* pTooltipWindow = nullptr;
    CSection* pTooltipOwner = nullptr;
    CSection* pFocused = nullptr;
    uint32_t uTooltipShownTick = 0;  // the time of the message that showed it
};
CInterfaceState& GetInterfaceState();

// Makes the tooltip window for a section (the popups register one); the window it answers
// deletes itself once its window is destroyed. Without a factory no tooltip is shown.
using TooltipFactory = CWindowSection* (*)(CSection& owner, const std::string& strText, const plat::Point& ptScreen);
void SetTooltipFactory(TooltipFactory factory);
TooltipFactory GetTooltipFactory();

// The keyboard and message state that tooltips go by: whether Control is held now, and the
// time of the message being handled.
bool IsControlKeyDown();
uint32_t GetCurrentMessageTime();
