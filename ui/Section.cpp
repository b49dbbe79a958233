// Sections: the tree, paths, hit testing, tooltips, focus, commands and the services that go
// through the window.
#include "ui/Section.h"

#include <algorithm>

#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"
#include "ui/CommandUI.h"
#include "ui/WindowSection.h"

namespace {

// Each new section takes the pre-incremented value, so the first section gets 1 and FindByUniqueId
// can tell sections apart by this number for as long as the counter has not wrapped.
uint32_t g_uLastUniqueId = 0;
// While null, CreateTooltip returns null and OnTimer shows no tooltip at all.
TooltipFactory g_tooltipFactory = nullptr;

// SplitInlineTooltips cuts these tags out of a section's text: the enabled pair marks the tooltip
// shown while enabled, the disabled pair the one shown while disabled. The tags are matched by
// exact, case-sensitive text.
const char* const kEnabledOpen = "<ETip>";
const char* const kEnabledClose = "</ETip>";
const char* const kDisabledOpen = "<DTip>";
const char* const kDisabledClose = "</DTip>";

// Cuts the marked part out of the text; false when the opening tag is not there. The closing
// tag is looked for only after the opening one; without it the part runs to the end.
bool CutMarked(std::string& strText, const std::string& strOpen, const std::string& strClose, std::string& strPart)
{
    // Only the first opening tag is cut. For example, "Save<ETip>Write file</ETip> now" leaves
    // "Save now" and gives the part "Write file". "Save<ETip>Write" has no closing tag, so it
    // leaves "Save" and gives "Write".
    const size_t nOpen = strText.find(strOpen);
    if (nOpen == std::string::npos)
        return false;
    const size_t nStart = nOpen + strOpen.size();
    const size_t nClose = strText.find(strClose, nStart);
    if (nClose == std::string::npos) {
        strPart = strText.substr(nStart);
        strText.erase(nOpen);
    } else {
        strPart = strText.substr(nStart, nClose - nStart);
        strText.erase(nOpen, nClose + strClose.size() - nOpen);
    }
    return true;
}

// Compares against the six ASCII whitespace characters directly, so no byte above 127 is ever
// taken as blank, whatever the locale.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The first (bForward) or last focusable section below pSection, never pExclude or anything
// inside it.
CSection* FirstFocusableBelow(const CSection* pSection, bool bForward, const CSection* pExclude);

// A section counts when it is not the excluded one, is visible and enabled, and is either a tab
// stop itself or holds a focusable descendant. A hidden or disabled section hides its whole
// subtree.
bool IsFocusableExcept(const CSection* pSection, bool bForward, const CSection* pExclude)
{
    if (pSection == pExclude || !pSection->IsVisible() || !pSection->IsEnabled())
        return false;
    return pSection->IsTabStop() || FirstFocusableBelow(pSection, bForward, pExclude);
}

// Depth-first and in tree order: a tab-stop child is returned without looking inside it. Hidden,
// disabled or excluded children are skipped together with everything below them.
CSection* FirstFocusableBelow(const CSection* pSection, bool bForward, const CSection* pExclude)
{
    const std::vector<CSection*>& children = pSection->GetChildren();
    const size_t n = children.size();
    for (size_t i = 0; i < n; ++i) {
        // Backward walks the children from the last: with n = 3, i = 0, 1, 2 visits indexes 2, 1,
        // 0.
        CSection* pChild = children[bForward ? i : n - 1 - i];
        if (pChild == pExclude || !pChild->IsVisible() || !pChild->IsEnabled())
            continue;
        if (pChild->IsTabStop())
            return pChild;
        if (CSection* pFound = FirstFocusableBelow(pChild, bForward, pExclude))
            return pFound;
    }
    return nullptr;
}

// The section that focusing pSection gives: itself when a tab stop, else its first focusable
// descendant.
CSection* FocusTarget(CSection* pSection, bool bForward, const CSection* pExclude)
{
    // Can return null when pSection is no tab stop and holds nothing focusable.
    return pSection->IsTabStop() ? pSection : FirstFocusableBelow(pSection, bForward, pExclude);
}

}  // namespace

// A single shared record of the hovered, pressed and focused sections, the tooltip and the last
// mouse position. It is built on first use.
CInterfaceState& GetInterfaceState()
{
    static CInterfaceState state;
    return state;
}

void SetTooltipFactory(TooltipFactory factory)
{
    g_tooltipFactory = factory;
}

TooltipFactory GetTooltipFactory()
{
    return g_tooltipFactory;
}

bool IsControlKeyDown()
{
    return plat::IsKeyDown(plat::VK_CONTROL);
}

uint32_t GetCurrentMessageTime()
{
    return plat::GetMessageTime();
}

// The section is appended to its parent's children, so creation order is the order of painting,
// hit testing and focus traversal.
CSection::CSection(CSection* pParent, std::string strName)
    : m_strName(std::move(strName)), m_pParent(pParent), m_uUniqueId(++g_uLastUniqueId)
{
    if (m_pParent)
        m_pParent->m_children.push_back(this);
}

// The listener is told first, while the section is still whole, and the shared pointers are
// cleared last, so nothing left in the interface state points at freed memory.
CSection::~CSection()
{
    if (m_pDestructionListener)
        m_pDestructionListener->OnWatchedSectionDestroyed(this);
    CInterfaceState& state = GetInterfaceState();
    // Forced, so a held Control key cannot keep a tooltip whose owner is going away.
    if (state.pTooltipOwner == this)
        CloseTooltip(true);
    // A window section has forgotten its own references already (its members are gone by now).
    if (CWindowSection* pWindow = RootWindow(); pWindow && pWindow != this)
        pWindow->ForgetSection(*this);
    if (m_pParent) {
        // Searched from the end: sections with many children (HTML boxes) drop them last first.
        std::vector<CSection*>& siblings = m_pParent->m_children;
        // The reverse iterator's next().base() is the forward iterator to this same element, so
        // exactly one entry is erased.
        if (const auto it = std::find(siblings.rbegin(), siblings.rend(), this); it != siblings.rend())
            siblings.erase(std::next(it).base());
    }
    // Children are not deleted. RootWindow from a child now stops at the child itself.
    for (CSection* pChild : m_children)
        pChild->m_pParent = nullptr;  // children that outlive their parent stand alone
    if (state.pHovered == this)
        state.pHovered = nullptr;
    if (state.pPressed == this)
        state.pPressed = nullptr;
    if (state.pFocused == this)
        state.pFocused = nullptr;
    if (state.pTooltipOwner == this)
        state.pTooltipOwner = nullptr;
}

// Climbs to the topmost ancestor and returns that one's window link, which may be null. GetWindow
// instead asks each parent in turn.
CWindowSection* CSection::RootWindow() const
{
    const CSection* pSection = this;
    while (pSection->m_pParent)
        pSection = pSection->m_pParent;
    return pSection->m_pRootWindow;
}

// ---- Virtual operations ----

void CSection::SetRect(const plat::Rect& rect)
{
    m_rect = rect;
}

// Only visible children that overlap the clip are painted. Later children paint over earlier ones,
// and the size is read again on each pass.
void CSection::Paint(CDrawDC& dc)
{
    const plat::Rect clip = dc.GetBounds();
    for (size_t i = 0; i < m_children.size(); ++i) {
        CSection* pChild = m_children[i];
        if (pChild->m_bVisible && !plat::IntersectRect(pChild->m_rect, clip).IsEmpty())
            pChild->Paint(dc);
    }
}

// A move to the same point is ignored, so the recorded time is that of the last real movement.
void CSection::OnMouseMove(const plat::Point& pt)
{
    CInterfaceState& state = GetInterfaceState();
    if (pt == state.ptLastMouse)
        return;
    state.ptLastMouse = pt;
    state.uLastMouseTime = GetCurrentMessageTime();
}

// HitTest already returns the deepest visible section under the point. Forwarding to it repeats
// the walk there, finds no child, and so marks that deepest section as pressed.
void CSection::OnLButtonDown(const plat::Point& pt)
{
    if (CSection* pChild = HitTest(pt, false))
        pChild->OnLButtonDown(pt);
    else
        m_bPressed = true;
}

void CSection::OnRButtonDown(const plat::Point& pt)
{
    if (CSection* pChild = HitTest(pt, false))
        pChild->OnRButtonDown(pt);
}

// Not forwarded: only the section that receives the release clears its pressed flag.
void CSection::OnLButtonUp(const plat::Point&)
{
    m_bPressed = false;
}

void CSection::OnRButtonUp(const plat::Point& pt)
{
    if (CSection* pChild = HitTest(pt, false))
        pChild->OnRButtonUp(pt);
}

void CSection::OnLButtonDblClk(const plat::Point&) {}

void CSection::OnPressCancelled()
{
    m_bPressed = false;
}

void CSection::OnCaptureLost() {}

// False when no child is under the point, which leaves the cursor to the caller.
bool CSection::OnSetCursor(const plat::Point& pt)
{
    CSection* pChild = HitTest(pt, false);
    if (!pChild)
        return false;
    pChild->ApplyCursor();
    return true;
}

// Runs down the whole subtree, parent before children.
void CSection::OnDestroy()
{
    if (GetInterfaceState().pTooltipOwner == this)
        CloseTooltip(true);
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->OnDestroy();
}

// The mouse is marked inside even without tooltip text. With text, any open tooltip is closed and
// the hover delay is started anew.
void CSection::OnMouseEnter()
{
    m_bMouseInside = true;
    if (GetTooltipText().empty())
        return;
    CloseTooltip();
    StopHoverTimer();
    m_uHoverTimer = StartTimer(m_uHoverDelay);
}

void CSection::OnMouseLeave()
{
    StopHoverTimer();
    m_bMouseInside = false;
}

void CSection::OnMouseWheel(int nDelta)
{
    if (m_pParent)
        m_pParent->OnMouseWheel(nDelta);
}

// Timer id 0 stands for no timer, so it never matches.
void CSection::OnTimer(uintptr_t uTimerId)
{
    if (uTimerId == 0 || uTimerId != m_uHoverTimer)
        return;
    CInterfaceState& state = GetInterfaceState();
    // The hover timer is left running here, so these conditions are checked again on later ticks
    // until they clear.
    if (state.pPressed || !m_bMouseInside || state.pTooltipWindow)
        return;  // asked again at the next tick
    // Stopped once the conditions pass, so the hover timer shows at most one tooltip per entry.
    StopHoverTimer();
    const std::string strText = GetTooltipText();
    if (IsControlKeyDown() || strText.empty() || !(IsWindowActive() || m_bShowTooltipWhenInactive))
        return;
    if (CWindowSection* pTooltip = CreateTooltip(strText, plat::GetCursorPos())) {
        state.pTooltipWindow = pTooltip;
        state.pTooltipOwner = this;
        state.uTooltipShownTick = GetCurrentMessageTime();
    }
}

// Cursor kinds outside the table's range leave the current cursor unchanged.
void CSection::ApplyCursor()
{
    // Kinds without a shape of their own take the nearest one the system has.
    static const uint32_t kShapes[] = {plat::IDC_ARROW,  plat::IDC_HAND,   plat::IDC_NO,     plat::IDC_WAIT,
                                       plat::IDC_SIZEWE, plat::IDC_SIZENS, plat::IDC_SIZEWE, plat::IDC_SIZEWE,
                                       plat::IDC_SIZENS, plat::IDC_SIZENS};
    if (m_nCursor >= kCursorArrow && m_nCursor <= kCursorSlideDown)
        plat::SetCursor(kShapes[m_nCursor - kCursorArrow]);
}

// Bubbles up to the first ancestor that handles the notification; false when no ancestor does.
bool CSection::OnChildNotify(CSection* pChild, int nCode)
{
    return m_pParent && m_pParent->OnChildNotify(pChild, nCode);
}

bool CSection::IsFocused() const
{
    return m_bFocused;
}

// Checks only this section's own visibility flag, not that of its ancestors.
void CSection::Invalidate(const plat::Rect& rect)
{
    if (!m_bVisible)
        return;
    if (CWindowSection* pWindow = GetWindow())
        pWindow->Invalidate(rect);
}

// Marks the whole rectangle dirty and then asks the window to repaint at once.
void CSection::Update()
{
    if (!m_bVisible)
        return;
    if (CWindowSection* pWindow = GetWindow()) {
        pWindow->Invalidate(m_rect);
        pWindow->Update();
    }
}

void CSection::OnShowChanged(bool bVisible)
{
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->OnShowChanged(bVisible);
}

// The hook runs before the flag changes, so an override still sees the old state in m_bEnabled.
// The new state is then forced onto every descendant.
void CSection::Enable(bool bEnabled)
{
    OnEnableChanged(bEnabled);
    m_bEnabled = bEnabled;
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->Enable(bEnabled);
}

void CSection::OnEnableChanged(bool) {}

void CSection::SetTransparent(bool bTransparent)
{
    m_bTransparent = bTransparent;
}

// Right and bottom edges are excluded: a rect of 0,0,10,10 contains (9,9) but not (10,10).
bool CSection::ContainsPoint(const plat::Point& pt) const
{
    return pt.x >= m_rect.left && pt.x < m_rect.right && pt.y >= m_rect.top && pt.y < m_rect.bottom;
}

void CSection::OnReserved() {}

void CSection::SetTooltips(const std::string& strEnabled, const std::string& strDisabled)
{
    m_strTooltip = strEnabled;
    m_strDisabledTooltip = strDisabled;
}

void CSection::SetTooltip(const std::string& strText)
{
    m_strTooltip = strText;
}

void CSection::SetTooltipText(const std::string& strText)
{
    m_strTooltip = strText;
}

CWindowSection* CSection::CreateTooltip(const std::string& strText, const plat::Point& ptScreen)
{
    return g_tooltipFactory ? g_tooltipFactory(*this, strText, ptScreen) : nullptr;
}

// A disabled section shows only its disabled tooltip, which can be empty.
std::string CSection::GetTooltipText() const
{
    return m_bEnabled ? m_strTooltip : m_strDisabledTooltip;
}

plat::Size CSection::GetSize() const
{
    return {m_rect.Width(), m_rect.Height()};
}

void CSection::OnMouseActivity(int)
{
    CloseTooltip();
}

bool CSection::FocusDefault()
{
    return false;
}

bool CSection::HandlesFocusLoss() const
{
    return true;
}

// Repaints only on a real change, so repeated calls with the same value are free.
void CSection::SetFocusState(bool bFocused)
{
    if (m_bFocused == bFocused)
        return;
    m_bFocused = bFocused;
    Invalidate(m_rect);
}

// This section's own table is tried first, then each ancestor's; false when no section on the way
// handles the command.
bool CSection::HandleCommand(uint32_t uCommand)
{
    if (DispatchCommand(uCommand))
        return true;
    return m_pParent && m_pParent->HandleCommand(uCommand);
}

// Commands unknown to this section return false here without touching the tooltip.
bool CSection::DispatchCommand(uint32_t uCommand)
{
    const CommandEntry* pEntry = m_commands.Find(uCommand);
    if (!pEntry)
        return false;
    // The entry is copied before the call, so a handler that edits or clears the table cannot pull
    // the entry out from under the call.
    const CommandEntry entry = *pEntry;  // the handler may change the table
    CloseTooltip();
    if (entry.pSimple)
        entry.pSimple(this);
    else if (entry.pFunction)
        entry.pFunction(this, entry.pUserData);
    return true;
}

int CSection::GetPreferredWidth(CDrawDC&)
{
    return 0;
}

int CSection::GetPreferredHeight(CDrawDC&)
{
    return 0;
}

// Each section passes the question to its parent; a root with no override answers 0.
plat::HWND CSection::GetHWND() const
{
    return m_pParent ? m_pParent->GetHWND() : 0;
}

CWindowSection* CSection::GetWindow() const
{
    return m_pParent ? m_pParent->GetWindow() : nullptr;
}

CDrawDC* CSection::GetMeasureDC()
{
    CWindowSection* pWindow = GetWindow();
    return pWindow ? pWindow->GetMeasureDC() : nullptr;
}

// With no window up the tree, the platform box is shown with no owner and an empty caption.
int CSection::ShowMessageBox(const std::string& strText, uint32_t uType)
{
    if (CWindowSection* pWindow = GetWindow())
        return pWindow->MessageBoxWithCaption(strText, uType);
    return plat::MessageBox(0, strText, "", uType);
}

bool CSection::IsWindowActive() const
{
    return m_pParent && m_pParent->IsWindowActive();
}

bool CSection::UpdateCommandUI(CCommandUI&)
{
    return false;
}

// The first section on the way up that updates the command UI ends the routing.
bool CSection::RouteCommandUI(CCommandUI& commandUI)
{
    if (UpdateCommandUI(commandUI))
        return true;
    return m_pParent && m_pParent->RouteCommandUI(commandUI);
}

// 0 means unset: the nearest ancestor with a context answers.
bool CSection::GetHelpContext(uint32_t& uContext) const
{
    if (m_uHelpContext) {
        uContext = m_uHelpContext;
        return true;
    }
    return m_pParent && m_pParent->GetHelpContext(uContext);
}

void CSection::SetCapture()
{
    if (CWindowSection* pWindow = GetWindow())
        pWindow->CaptureFor(*this);
}

void CSection::ReleaseCapture(bool bNotify)
{
    if (CWindowSection* pWindow = GetWindow())
        pWindow->ReleaseCapture(bNotify);
}

void CSection::OnWatchedSectionDestroyed(CSection*) {}

std::string CSection::GetPlainText() const
{
    return {};
}

// ---- Names and paths ----

void CSection::SetName(const std::string& strName)
{
    // Both cached paths include the name, so both are cleared; descendants keep the paths they
    // have cached.
    m_strName = strName;
    InvalidatePaths();
}

// Only the class path uses class names, so the cached id path stays valid.
void CSection::SetClassName(const std::string& strClassName)
{
    m_strClassName = strClassName;
    m_bClassPathCached = false;
    m_strClassPath.clear();
}

void CSection::InvalidatePaths()
{
    m_bIdPathCached = m_bClassPathCached = false;
    m_strIdPath.clear();
    m_strClassPath.clear();
}

// Sections whose name is empty are skipped. A child named "banner" with no class, under "popup" of
// class "popup-message", gets class path "popup-message.banner" and id path "popup.banner".
std::string CSection::BuildPath(bool bClass) const
{
    std::vector<const std::string*> names;
    for (const CSection* pSection = this; pSection; pSection = pSection->m_pParent) {
        const std::string& strName =
            bClass && !pSection->m_strClassName.empty() ? pSection->m_strClassName : pSection->m_strName;
        if (!strName.empty())
            names.push_back(&strName);
    }
    std::string strPath;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!strPath.empty())
            strPath += '.';
        strPath += **it;
    }
    return strPath;
}

// Built once and kept until SetName, SetClassName or InvalidatePaths clears the cache.
std::string CSection::GetIdPath()
{
    if (!m_bIdPathCached) {
        m_strIdPath = BuildPath(false);
        m_bIdPathCached = true;
    }
    return m_strIdPath;
}

std::string CSection::GetClassPath()
{
    if (!m_bClassPathCached) {
        m_strClassPath = BuildPath(true);
        m_bClassPathCached = true;
    }
    return m_strClassPath;
}

// ---- Tree ----

CSection* CSection::HitTest(const plat::Point& pt, bool bIncludeSelf)
{
    // The first child in list order that contains the point wins, even though later children paint
    // over it.
    for (CSection* pChild : m_children) {
        if (pChild->m_bVisible && pChild->ContainsPoint(pt))
            return pChild->HitTest(pt, true);
    }
    return bIncludeSelf && ContainsPoint(pt) ? this : nullptr;
}

// Depth-first, so this section is checked before any of its descendants.
CSection* CSection::FindByUniqueId(uint32_t uUniqueId)
{
    if (m_uUniqueId == uUniqueId)
        return this;
    for (CSection* pChild : m_children)
        if (CSection* pFound = pChild->FindByUniqueId(uUniqueId))
            return pFound;
    return nullptr;
}

// OnShowChanged runs only on a real change.
void CSection::SetVisible(bool bVisible)
{
    if (m_bVisible == bVisible)
        return;
    m_bVisible = bVisible;
    OnShowChanged(bVisible);
}

// ---- Inline tooltips ----

CSection::InlineTooltips CSection::SplitInlineTooltips(const std::string& strText)
{
    // The enabled part is cut before the disabled one, and trailing blanks are trimmed only when a
    // tag was found. For example, "Open <ETip>Opens</ETip><DTip>Locked</DTip>" becomes "Open
    // <DTip>Locked</DTip>", then "Open ", then "Open".
    InlineTooltips result;
    result.strVisible = strText;
    result.bEnabledFound = CutMarked(result.strVisible, kEnabledOpen, kEnabledClose, result.strEnabled);
    result.bDisabledFound = CutMarked(result.strVisible, kDisabledOpen, kDisabledClose, result.strDisabled);
    if (result.bEnabledFound || result.bDisabledFound) {
        size_t n = result.strVisible.size();
        while (n > 0 && IsBlank(result.strVisible[n - 1]))
            --n;
        result.strVisible.resize(n);
    }
    return result;
}

// A tooltip whose tag is absent keeps its earlier text.
std::string CSection::TakeInlineTooltips(const std::string& strText)
{
    InlineTooltips tips = SplitInlineTooltips(strText);
    if (tips.bEnabledFound)
        m_strTooltip = std::move(tips.strEnabled);
    if (tips.bDisabledFound)
        m_strDisabledTooltip = std::move(tips.strDisabled);
    return std::move(tips.strVisible);
}

// ---- Timers ----

uintptr_t CSection::StartTimer(uint32_t uMilliseconds)
{
    CWindowSection* pWindow = RootWindow();
    return pWindow ? pWindow->StartTimerFor(*this, uMilliseconds) : 0;
}

void CSection::StopTimer(uintptr_t uTimerId)
{
    if (CWindowSection* pWindow = RootWindow())
        pWindow->StopTimerFor(uTimerId);
}

// The member is zeroed before stopping, so nothing still holds the stopped id.
void CSection::StopHoverTimer()
{
    if (m_uHoverTimer)
        StopTimer(std::exchange(m_uHoverTimer, 0));
}

// ---- Focus ----

void CSection::SetFocus(CSection* pSection)
{
    // A section that is no tab stop hands focus to its first focusable descendant. When it has
    // none, it keeps the focus itself; null clears the focus.
    if (pSection && !pSection->m_bTabStop) {
        if (CSection* pInside = FirstFocusableBelow(pSection, true, nullptr))
            pSection = pInside;
    }
    CInterfaceState& state = GetInterfaceState();
    CSection* pPrevious = state.pFocused;
    // The old section loses focus before the shared pointer moves to the new one.
    if (pPrevious && pPrevious != pSection)
        pPrevious->SetFocusState(false);
    state.pFocused = pSection;
    if (pSection)
        pSection->SetFocusState(true);
}

CSection* CSection::GetFocus()
{
    return GetInterfaceState().pFocused;
}

bool CSection::IsFocusable(bool bForward) const
{
    return IsFocusableExcept(this, bForward, nullptr);
}

// With bSkipSelf, this section and its whole subtree are left out of the search.
CSection* CSection::FindNextFocusable(bool bForward, bool bSkipSelf) const
{
    const CSection* pExclude = bSkipSelf ? this : nullptr;
    const CSection* pCurrent = this;
    // The siblings after (before) the section, then after (before) each ancestor in turn.
    while (pCurrent->m_pParent) {
        const std::vector<CSection*>& siblings = pCurrent->m_pParent->m_children;
        const auto it = std::find(siblings.begin(), siblings.end(), pCurrent);
        const size_t nIndex = static_cast<size_t>(it - siblings.begin());
        if (bForward) {
            for (size_t i = nIndex + 1; i < siblings.size(); ++i)
                if (IsFocusableExcept(siblings[i], true, pExclude))
                    return FocusTarget(siblings[i], true, pExclude);
        } else {
            // Counts down from nIndex - 1 to 0; the test-then-decrement stops before i would wrap
            // below zero.
            for (size_t i = nIndex; i-- > 0;)
                if (IsFocusableExcept(siblings[i], false, pExclude))
                    return FocusTarget(siblings[i], false, pExclude);
        }
        pCurrent = pCurrent->m_pParent;
    }
    // At the root the search wraps round once, over all of its children; after that full cycle
    // nothing is left to look at.
    const std::vector<CSection*>& top = pCurrent->m_children;
    // The wrap starts again from the root's first (or last) child, so without bSkipSelf it can
    // land back on this section.
    const size_t n = top.size();
    for (size_t i = 0; i < n; ++i) {
        CSection* pChild = top[bForward ? i : n - 1 - i];
        if (IsFocusableExcept(pChild, bForward, pExclude))
            return FocusTarget(pChild, bForward, pExclude);
    }
    return nullptr;
}

// The current section is not excluded, so when it is the only focusable one it is focused again
// and true is returned.
bool CSection::FocusNext()
{
    CSection* pNext = FindNextFocusable(true, false);
    if (!pNext)
        return false;
    SetFocus(pNext);
    return true;
}

bool CSection::FocusPrevious()
{
    CSection* pPrevious = FindNextFocusable(false, false);
    if (!pPrevious)
        return false;
    SetFocus(pPrevious);
    return true;
}

// ---- Commands ----

void CSection::AddCommand(uint32_t uCommand, CommandFunction pFunction, void* pUserData)
{
    // Only one function pointer is set per entry. DispatchCommand tries the simple one first.
    m_commands.Set(uCommand, CommandEntry{pFunction, nullptr, pUserData});
}

void CSection::AddCommand(uint32_t uCommand, SimpleCommandFunction pFunction)
{
    m_commands.Set(uCommand, CommandEntry{nullptr, pFunction, nullptr});
}

void CSection::ClearCommands()
{
    m_commands.Clear();
}

// ---- Tooltips ----

void CSection::CloseTooltip(bool bForce)
{
    // Without a tooltip window, only a stale owner is cleared.
    CInterfaceState& state = GetInterfaceState();
    if (!state.pTooltipWindow) {
        state.pTooltipOwner = nullptr;
        return;
    }
    if (!bForce && IsControlKeyDown())
        return;  // Control keeps the tooltip open; letting it go closes it
    // The shared pointer is cleared before Close, so any call made while closing sees no tooltip.
    CWindowSection* pTooltip = std::exchange(state.pTooltipWindow, nullptr);
    state.pTooltipOwner = nullptr;
    pTooltip->Close();  // the tooltip window deletes itself with its window
}
