// The programme list of the programme list popup: one item per programme (channel logo, time,
// name link, marker icon, info and recommend pictures, description), stacked with the scheme's
// spacing and scrolled by the wheel when the popup is shorter than the list. Programme and channel texts
// come from the listings servers: they are shown as plain text and put into tooltip HTML only
// escaped.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "images/Image.h"
#include "listings/Programme.h"
#include "ui/AnimationSection.h"
#include "ui/ContentSection.h"
#include "ui/Element.h"
#include "ui/TextSection.h"

// One programme as the script side hands it over.
struct PopupProgrammeItem {
    CProgrammePtr pProgramme;  // required; held for the item's life
    std::string strChannelName;  // plain text: the logo's tooltip
    CImagePtr pChannelLogo;  // none: the logo box stays empty
    CImagePtr pMarkerIcon;  // the icon of the programme's first marker with one; none: no picture
    std::string strMarkerTip;  // HTML (escaped by the caller): the marker picture's tooltip
};

// The "info-image" picture: its tooltip is the HTML the theme gives for the programme, asked
// for when the tooltip is about to show, even while the window is not active.
class CProgrammeInfoSection : public CAnimationSection {
public:
    CProgrammeInfoSection(CSection* pParent, CProgrammePtr pProgramme);
    // Asks the popup services for the programme's tip; no tooltip when it is empty or the
    // popup was closed meanwhile.
    CWindowSection* CreateTooltip(const std::string& strText, const plat::Point& ptScreen) override;

private:
    CProgrammePtr m_pProgramme;
};

class CProgrammeItemSection : public CSection {
public:
    static constexpr int kNameNotification = 19671123;
    static constexpr int kRecommendNotification = 19671124;
    static constexpr int kLogoWidth = 77;  // the logo box is this wide for every kLogoHeight of height
    static constexpr int kLogoHeight = 37;
    static constexpr int kGap = 5;
    static constexpr int kExtraWidth = 110;

    // "item" at even positions from 0, "item-odd" at the others.
    CProgrammeItemSection(CSection* pParent, const PopupProgrammeItem& item, size_t nPosition);

    void SetRect(const plat::Rect& rect) override;
    // Moves the item and its parts up or down without laying them out again (scrolling).
    void MoveBy(int nDeltaY);
    void Paint(CDrawDC& dc) override;
    // Paints only what lies inside the rectangle (the part of a scrolled list that shows): a
    // clip the drawing context is given replaces the one before, so the item's parts are each
    // clipped to the rectangle as well as to their own room.
    void PaintWithin(CDrawDC& dc, const plat::Rect& rcVisible);
    // The taller of time and name, plus the description, plus the vertical frame.
    int GetPreferredHeight(CDrawDC& dc) override;
    // Logo + time + name + marker and recommend pictures + horizontal frame + kExtraWidth.
    int GetPreferredWidth(CDrawDC& dc) override;

    const CProgrammePtr& GetProgramme() const { return m_pProgramme; }
    CAnimationSection& GetLogo() { return *m_pLogo; }
    CTextSection& GetTime() { return *m_pTime; }
    CTextSection& GetNameLink() { return *m_pName; }
    CProgrammeInfoSection& GetInfo() { return *m_pInfo; }
    CAnimationSection& GetRecommend() { return *m_pRecommend; }
    CAnimationSection& GetMarker() { return *m_pMarker; }  // hidden without a marker icon
    CTextSection& GetDescription() { return *m_pDescription; }
    const CElement& GetElement() const { return m_element; }

    // The description on one line: line breaks (CR, LF) become spaces.
    static std::string OneLine(const std::string& strText);

private:
    CProgrammePtr m_pProgramme;
    std::unique_ptr<CAnimationSection> m_pLogo;
    std::unique_ptr<CTextSection> m_pTime;
    std::unique_ptr<CTextSection> m_pName;
    std::unique_ptr<CProgrammeInfoSection> m_pInfo;
    std::unique_ptr<CAnimationSection> m_pRecommend;
    std::unique_ptr<CAnimationSection> m_pMarker;
    std::unique_ptr<CTextSection> m_pDescription;
    CElement m_element{*this};
};

class CProgrammeListSection : public CContentSection {
public:
    explicit CProgrammeListSection(CSection* pParent);

    void AddItem(const PopupProgrammeItem& item);
    const std::vector<std::unique_ptr<CProgrammeItemSection>>& GetItems() const { return m_items; }

    // Stacks the items inside the element's content rectangle with "vertical.spacing" before
    // each, at the scroll offset, and records the content size.
    void SetRect(const plat::Rect& rect) override;
    void Paint(CDrawDC& dc) override;
    // Scrolls by one item (and its spacing) for each notch of 120, held within the content.
    void OnMouseWheel(int nDelta) override;
    void SetScrollOffset(const plat::Point& pt) override;
    // The widest item, and the items' heights and spacings, grown by the element's frame.
    int GetPreferredWidth(CDrawDC& dc) override;
    int GetPreferredHeight(CDrawDC& dc) override;
    // How far the list can scroll (0 when it all shows).
    int GetMaxScroll() const;
    const CElement& GetElement() const { return m_element; }

private:
    int Spacing() const;

    std::vector<std::unique_ptr<CProgrammeItemSection>> m_items;
    int m_nScrollStep = 0;  // one item's height and spacing
    CElement m_element{*this};
};
