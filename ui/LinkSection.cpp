/*
 * Turns a section into a clickable target: presses become OnClick calls that pass m_nCommand to
 * the parent's OnChildNotify, and the cursor and hover repaint follow the clickable and enabled
 * state. With auto-repeat on, a press starts a timer, and each OnTimer tick clicks while the
 * pointer stays inside, with the interval shortening as the ticks add up. The Place methods size
 * the section through the virtual GetLayoutSize, then call SetRect.
 */
#include "ui/LinkSection.h"

#include <algorithm>

CLinkSection::CLinkSection(CSection* pParent, std::string strName) : CSection(pParent, std::move(strName)) {}

CLinkSection::~CLinkSection()
{
    // Stops any running repeat timer before the section goes.
    StopRepeat();
}

void CLinkSection::UpdateCursor()
{
    // Arrow when not clickable, hand when clickable and enabled, and the stop-hand when clickable
    // but disabled.
    SetCursorKind(!m_bClickable ? kCursorArrow : IsEnabled() ? kCursorHand : kCursorHandStop);
}

void CLinkSection::SetClickable(bool bClickable)
{
    m_bClickable = bClickable;
    UpdateCursor();
}

void CLinkSection::SetCommand(int nCommand)
{
    m_nCommand = nCommand;
    // A command only reaches the parent through OnClick, so setting one also makes the section a
    // tab stop and clickable.
    SetTabStop(true);
    SetClickable(true);
}

void CLinkSection::StopRepeat()
{
    // A timer id of 0 means no timer, so a second call does nothing.
    if (m_uRepeatTimer != 0) {
        StopTimer(m_uRepeatTimer);
        m_uRepeatTimer = 0;
    }
}

void CLinkSection::OnLButtonDown(const plat::Point& pt)
{
    CSection::OnLButtonDown(pt);
    if (!m_bClickable || !IsEnabled())
        return;
    // Focus moves on press only for tab stops that do not already have it.
    if (IsTabStop() && !IsFocused())
        SetFocus(this);
    if (m_bAutoRepeat) {
        // Any earlier timer is stopped first, so only one repeat timer runs; the first tick comes
        // after the current m_uRepeatInterval.
        StopRepeat();
        m_uRepeatTimer = StartTimer(m_uRepeatInterval);
    }
}

void CLinkSection::OnLButtonUp(const plat::Point& pt)
{
    CSection::OnLButtonUp(pt);
    // The timer stops on every release, but the click needs the release point inside the section,
    // so dragging off and releasing gives no click.
    StopRepeat();
    if (m_bClickable && ContainsPoint(pt))
        OnClick();
}

void CLinkSection::OnLButtonDblClk(const plat::Point& pt)
{
    // No repeat timer is started for the second press of a double click.
    OnLButtonUp(pt);
}

void CLinkSection::OnPressCancelled()
{
    CSection::OnPressCancelled();
    StopRepeat();
    // Resetting the interval and the count makes the next press repeat from the slow start.
    m_uRepeatInterval = kInitialRepeatInterval;
    m_nRepeatCount = 0;
}

void CLinkSection::OnMouseEnter()
{
    CSection::OnMouseEnter();
    if (m_bClickable)
        Invalidate(m_rect);
}

void CLinkSection::OnMouseLeave()
{
    CSection::OnMouseLeave();
    if (m_bClickable)
        Invalidate(m_rect);
}

void CLinkSection::OnTimer(uintptr_t uTimerId)
{
    // Timers other than the repeat timer, and the id 0 that marks none, go to the base class.
    if (uTimerId == 0 || uTimerId != m_uRepeatTimer) {
        CSection::OnTimer(uTimerId);
        return;
    }
    // Trace from a count of 0: tick 0 sets 500 and halves it to 250, ticks 1 to 9 run at 250, tick
    // 10 makes 125, tick 20 makes 62, and so on down to the floor of 10.
    const int nTick = m_nRepeatCount++;
    if (nTick == 0)
        m_uRepeatInterval = kInitialRepeatInterval;
    if (nTick % kRepeatTicksPerStep == 0) {
        m_uRepeatInterval = std::max(m_uRepeatInterval / 2, kMinimumRepeatInterval);
        // The timer is restarted so that it runs at the new interval.
        StopTimer(m_uRepeatTimer);
        m_uRepeatTimer = StartTimer(m_uRepeatInterval);
    }
    // Ticks keep coming while the pointer is outside, but they click only while it is inside.
    if (IsMouseInside())
        OnClick();
}

void CLinkSection::OnEnableChanged(bool bEnabled)
{
    CSection::OnEnableChanged(bEnabled);
    // The same choice as UpdateCursor, taken from bEnabled rather than IsEnabled.
    SetCursorKind(!m_bClickable ? kCursorArrow : bEnabled ? kCursorHand : kCursorHandStop);
    if (!bEnabled)
        OnPressCancelled();
    Invalidate(m_rect);
}

void CLinkSection::OnClick()
{
    // A hidden, disabled or parentless section sends nothing, and this includes repeat ticks.
    if (IsVisible() && IsEnabled() && GetParent())
        GetParent()->OnChildNotify(this, m_nCommand);
}

plat::Size CLinkSection::GetLayoutSize(int nWidth)
{
    // Default measure: the width on offer (0 for -1) and the current height.
    return {std::max(nWidth, 0), m_rect.Height()};
}

void CLinkSection::PlaceCentredHorizontally(int nLeft, int nRight, int nTop)
{
    const plat::Size size = GetLayoutSize(nRight - nLeft);
    // Example: nLeft 0, nRight 100 and a measured width of 40 give x 30.
    const int x = nLeft + (nRight - nLeft - size.cx) / 2;
    SetRect({x, nTop, x + size.cx, nTop + size.cy});
}

void CLinkSection::PlaceCentredVertically(int nTop, int nBottom, int nLeft)
{
    const plat::Size size = GetLayoutSize(-1);
    // Example: nTop 0, nBottom 50 and a measured height of 20 give y 15.
    const int y = nTop + (nBottom - nTop - size.cy) / 2;
    SetRect({nLeft, y, nLeft + size.cx, y + size.cy});
}

void CLinkSection::PlaceRightAligned(int nRight, int nTop)
{
    const plat::Size size = GetLayoutSize(-1);
    SetRect({nRight - size.cx, nTop, nRight, nTop + size.cy});
}

void CLinkSection::PlaceAt(int nLeft, int nTop, int nWidth)
{
    const plat::Size size = GetLayoutSize(nWidth);
    // The width is the one given, not size.cx; only the height comes from the measure.
    const plat::Rect target{nLeft, nTop, nLeft + std::max(nWidth, 0), nTop + size.cy};
    SetRect(target);
    // When the SetRect call leaves m_rect different from the target, the base SetRect is called to
    // force it.
    if (m_rect != target)
        CSection::SetRect(target);  // the width asked for, whatever the content measures
}

void CLinkSection::PlaceBottomRight(int nRight, int nBottom)
{
    const plat::Size size = GetLayoutSize(-1);
    SetRect({nRight - size.cx, nBottom - size.cy, nRight, nBottom});
}

void CLinkSection::PlaceLeft(int nLeft, int nTop, int nMaxWidth)
{
    const plat::Size size = GetLayoutSize(nMaxWidth);
    // Example: a measured width of 120 with nMaxWidth 80 gives 80; a measured width of 60 gives
    // 60.
    PlaceAt(nLeft, nTop, std::min(size.cx, std::max(nMaxWidth, 0)));
}
