// The clickable section that links, buttons and pictures stand on: the hand cursor, a click
// when the button goes up over it (told to the parent with the section's command), focus on
// press, and auto-repeat while the button is held. It also places a section of a measured size
// next to others.
#pragma once
#include <cstdint>
#include <string>

#include "ui/Section.h"

class CLinkSection : public CSection {
public:
    static constexpr uint32_t kInitialRepeatInterval = 500;  // milliseconds
    static constexpr uint32_t kMinimumRepeatInterval = 10;
    static constexpr int kRepeatTicksPerStep = 10;  // the interval halves every tenth tick

    CLinkSection(CSection* pParent, std::string strName);
    ~CLinkSection() override;

    // Takes the focus (a tab stop), starts auto-repeat.
    void OnLButtonDown(const plat::Point& pt) override;
    // A click when clickable and still over the section.
    void OnLButtonUp(const plat::Point& pt) override;
    // The second release of a double click: another click.
    void OnLButtonDblClk(const plat::Point& pt) override;
    // Stops auto-repeat and starts its schedule again.
    void OnPressCancelled() override;
    void OnMouseEnter() override;  // repaints when clickable
    void OnMouseLeave() override;  // repaints when clickable
    void OnTimer(uintptr_t uTimerId) override;
    // The cursor follows; disabling cancels a press.
    void OnEnableChanged(bool bEnabled) override;

    // Tells the parent (OnChildNotify with the command) when visible and enabled.
    virtual void OnClick();

    bool IsClickable() const { return m_bClickable; }
    void SetClickable(bool bClickable);
    int GetCommand() const { return m_nCommand; }
    // Also makes the section a clickable tab stop.
    void SetCommand(int nCommand);
    bool IsAutoRepeat() const { return m_bAutoRepeat; }
    void SetAutoRepeat(bool bAutoRepeat) { m_bAutoRepeat = bAutoRepeat; }
    // The interval the repeat timer runs at now, and the ticks it has had since the press.
    uint32_t GetRepeatInterval() const { return m_uRepeatInterval; }
    int GetRepeatCount() const { return m_nRepeatCount; }

    // Placement: the section takes its measured size (GetLayoutSize) and is placed
    // centred between two x positions with its top at nTop;
    void PlaceCentredHorizontally(int nLeft, int nRight, int nTop);
    // centred between two y positions with its left at nLeft;
    void PlaceCentredVertically(int nTop, int nBottom, int nLeft);
    // with its right edge at nRight;
    void PlaceRightAligned(int nRight, int nTop);
    // at a position, with the width given;
    void PlaceAt(int nLeft, int nTop, int nWidth);
    // with its bottom-right corner at the point;
    void PlaceBottomRight(int nRight, int nBottom);
    // at a position, no wider than nMaxWidth.
    void PlaceLeft(int nLeft, int nTop, int nMaxWidth);

protected:
    // The size the section takes when placed; nWidth is the width on offer (sections whose
    // height follows their width use it), or -1 for none.
    virtual plat::Size GetLayoutSize(int nWidth);
    // Whether the section is drawn as under the pointer or focused, for hover looks.
    bool IsHot() const { return IsEnabled() && (IsMouseInside() || IsFocused()); }

private:
    void UpdateCursor();
    void StopRepeat();

    bool m_bClickable = false;
    int m_nCommand = 0;
    bool m_bAutoRepeat = false;
    uintptr_t m_uRepeatTimer = 0;
    int m_nRepeatCount = 0;
    uint32_t m_uRepeatInterval = kInitialRepeatInterval;
};
