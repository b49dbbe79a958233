// The programme list and its items: their sections, sizes, layout and scrolling.
#include "ui/ProgrammeListSection.h"

#include <algorithm>

#include "ui/HTMLEscape.h"
#include "ui/MeasureContext.h"
#include "ui/PopupServices.h"
#include "ui/TransientWindow.h"
#include "ui/WindowSection.h"

namespace {

// Paints the section with painting held to its own rectangle and the one given (a clip
// replaces the one before it, so the caller's limit is part of it).
void PaintClipped(CSection& section, CDrawDC& dc, const plat::Rect& limit)
{
    // Hidden sections and those wholly outside the limit are skipped without touching the clip.
    if (!section.IsVisible())
        return;
    const plat::Rect clip = plat::IntersectRect(section.GetRect(), limit);
    if (clip.IsEmpty())
        return;
    // Pushed and popped around the paint, so the caller's clip is back in place for the next
    // sibling.
    dc.PushClipRect(clip);
    // Items get the clip passed on, so their own parts are clipped to it as well as to their own
    // rectangles.
    if (auto* pItem = dynamic_cast<CProgrammeItemSection*>(&section))
        pItem->PaintWithin(dc, clip);
    else
        section.Paint(dc);
    dc.PopClip();
}

plat::Size PreferredSize(CSection& section, CDrawDC& dc)
{
    // Width and height are asked for separately; for an item, the width asks for the height again.
    return {section.GetPreferredWidth(dc), section.GetPreferredHeight(dc)};
}

// The size a text section takes when placed (its text with the room around it), which is how
// it stands in the item.
plat::Size PlacedSize(CTextSection& text)
{
    const plat::Rect& rect = text.GetRect();
    // The text is given a zero-size rectangle at its own top-left corner and the rectangle it
    // settles on is read back; the text stays laid out that way.
    text.SetRect({rect.left, rect.top, rect.left, rect.top});
    return {text.GetRect().Width(), text.GetRect().Height()};
}

}  // namespace

// ---- The info picture ----

CProgrammeInfoSection::CProgrammeInfoSection(CSection* pParent, CProgrammePtr pProgramme)
    : CAnimationSection(pParent, 0), m_pProgramme(std::move(pProgramme))
{
    SetName("info-image");
    // Lets the tip show while the popup's window is not active.
    SetShowTooltipWhenInactive(true);
    // Stands for the theme's tip, which is asked for only when it is about to show.
    SetTooltip("info");
}

CWindowSection* CProgrammeInfoSection::CreateTooltip(const std::string&, const plat::Point& ptScreen)
{
    IPopupServices* pServices = GetPopupServices();
    // No tooltip without services or a programme.
    if (!pServices || !m_pProgramme)
        return nullptr;
    std::string strHTML;
    // The tip is asked for each time a tooltip is about to show, not kept.
    pServices->GetProgrammeTip(m_pProgramme, strHTML);
    // The script may have closed the popup (by showing another one); the popup is still here
    // until this message returns, but shows nothing more.
    auto* pWindow = dynamic_cast<CTransientWindow*>(GetWindow());
    if (strHTML.empty() || (pWindow && pWindow->IsClosing()))
        return nullptr;
    // The theme's HTML stands in for the "info" text set in the constructor.
    return CAnimationSection::CreateTooltip(strHTML, ptScreen);
}

// ---- Items ----

std::string CProgrammeItemSection::OneLine(const std::string& strText)
{
    std::string strLine = strText;
    // Each CR and LF byte becomes one space, so "a\r\nb" becomes "a  b" with two spaces.
    for (char& c : strLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    return strLine;
}

CProgrammeItemSection::CProgrammeItemSection(CSection* pParent, const PopupProgrammeItem& item, size_t nPosition)
    : CSection(pParent, nPosition % 2 == 0 ? "item" : "item-odd"), m_pProgramme(item.pProgramme)
{
    const std::string strName = m_pProgramme ? m_pProgramme->GetTitle() : std::string();
    // Escaped once for both tooltip texts; SetRawText gets the title unescaped.
    const std::string strEscaped = EscapeHTML(strName);

    m_pLogo = std::make_unique<CAnimationSection>(this, 0);
    m_pLogo->SetName("channel-logo");
    m_pLogo->SetImage(item.pChannelLogo);
    if (!item.strChannelName.empty())
        m_pLogo->SetTooltip(EscapeHTML(item.strChannelName));

    m_pTime = std::make_unique<CTextSection>(this, "");
    m_pTime->SetName("time");
    // Without a programme the time, name and description stay empty.
    m_pTime->SetRawText(m_pProgramme ? m_pProgramme->GetTimeSummary() : std::string());

    m_pName =
        std::make_unique<CTextSection>(this, kNameNotification, "",
                                       "<b>Get more information about " + strEscaped +
                                           "</b><br>Get more information about " + strEscaped + " on Quilvo Library.");
    m_pName->SetName("name");
    m_pName->SetRawText(strName);

    m_pInfo = std::make_unique<CProgrammeInfoSection>(this, m_pProgramme);
    m_pInfo->SetImage(m_pInfo->GetSchemeImage("info-image"));

    m_pRecommend = std::make_unique<CAnimationSection>(this, kRecommendNotification);
    m_pRecommend->SetName("recommend");
    m_pRecommend->SetImage(m_pRecommend->GetSchemeImage("recommend"));
    m_pRecommend->SetTooltip("<b>Recommend " + strEscaped + " to a friend</b><br>Recommend " + strEscaped +
                             " to a friend by sending them an email.");

    m_pMarker = std::make_unique<CAnimationSection>(this, 0);
    m_pMarker->SetName("marker-icon");
    m_pMarker->SetImage(item.pMarkerIcon);
    // Set as given: the caller hands over HTML already escaped.
    if (!item.strMarkerTip.empty())
        m_pMarker->SetTooltip(item.strMarkerTip);
    // Hidden without an icon, which also leaves it out of the width and out of the pictures'
    // placement.
    m_pMarker->SetVisible(item.pMarkerIcon != nullptr);

    m_pDescription = std::make_unique<CTextSection>(this, "");
    m_pDescription->SetName("description");
    m_pDescription->SetRawText(m_pProgramme ? OneLine(m_pProgramme->GetDetails().GetDescription()) : std::string());
}

int CProgrammeItemSection::GetPreferredHeight(CDrawDC&)
{
    const ElementInsets frame = m_element.GetFrameInsets();
    // Time and name share the first line, so only the taller counts: time 16, name 18, description
    // 14 and frame 3 + 3 give 38.
    return std::max(PlacedSize(*m_pTime).cy, PlacedSize(*m_pName).cy) + PlacedSize(*m_pDescription).cy + frame.top +
           frame.bottom;
}

int CProgrammeItemSection::GetPreferredWidth(CDrawDC& dc)
{
    const ElementInsets frame = m_element.GetFrameInsets();
    // The logo keeps the 77:37 shape against the content height: content 37 high gives a logo 77
    // wide.
    const int nLogo = (GetPreferredHeight(dc) - frame.top - frame.bottom) * kLogoWidth / kLogoHeight;
    const int nMarker = m_pMarker->IsVisible() ? m_pMarker->GetPreferredWidth(dc) + kGap : 0;
    return nLogo + PlacedSize(*m_pTime).cx + PlacedSize(*m_pName).cx + m_pRecommend->GetPreferredWidth(dc) + nMarker +
           frame.left + frame.right + kExtraWidth;
}

void CProgrammeItemSection::SetRect(const plat::Rect& rect)
{
    // The item's own rectangle is set first; the parts go inside the element's content rectangle.
    CSection::SetRect(rect);
    const plat::Rect content = m_element.ContentRect(rect);
    CMeasureContext dc(*this);

    // The same shape rule as GetPreferredWidth, applied to the height actually given.
    const int nLogoWidth = content.Height() * kLogoWidth / kLogoHeight;
    m_pLogo->SetRect({content.left, content.top, content.left + nLogoWidth, content.bottom});

    // The pictures at the right, centred on the item's height.
    const auto placePicture = [&](CSection& picture, int nRight) {
        const plat::Size size = PreferredSize(picture, *dc);
        const int nTop = content.top + (content.Height() - size.cy) / 2;
        picture.SetRect({nRight - size.cx, nTop, nRight, nTop + size.cy});
        // The left edge is returned so the next picture is placed to its left.
        return nRight - size.cx;
    };
    // Placed from the right: with content right 300, a 20-wide recommend picture takes 275 to 295
    // and a 16-wide info picture 254 to 270; the marker goes kGap left of that.
    const int nRecommendLeft = placePicture(*m_pRecommend, content.right - kGap);
    int nInfoLeft = placePicture(*m_pInfo, nRecommendLeft - kGap);
    if (m_pMarker->IsVisible())
        nInfoLeft = placePicture(*m_pMarker, nInfoLeft - kGap);

    // Time and name on the first line, the description under them, each taking its text's
    // size but ending before the pictures.
    const int nTextLeft = content.left + nLogoWidth + kGap;
    // Never left of the text's start, so with no room the texts get zero width rather than a
    // negative one.
    const int nTextRight = std::max(nInfoLeft - kGap, nTextLeft);
    const auto placeText = [nTextRight](CTextSection& text, int nLeft, int nTop) {
        // A text that would start past the right limit starts at it.
        nLeft = std::min(nLeft, nTextRight);
        text.SetRect({nLeft, nTop, nLeft, nTop});
        plat::Rect placed = text.GetRect();
        if (placed.right > nTextRight) {
            placed.right = nTextRight;
            // Only the base rectangle changes, so the text keeps the layout of its own width and
            // the paint clip cuts it.
            text.CSection::SetRect(placed);  // cut, not laid out again
        }
        return placed;
    };
    const plat::Rect time = placeText(*m_pTime, nTextLeft, content.top);
    // The name starts kGap after the time's right edge; the description goes below the lower of
    // the two.
    const plat::Rect name = placeText(*m_pName, time.right + kGap, content.top);
    placeText(*m_pDescription, nTextLeft, std::max(time.bottom, name.bottom));
}

void CProgrammeItemSection::MoveBy(int nDeltaY)
{
    const auto moved = [nDeltaY](const plat::Rect& rect) {
        return plat::Rect{rect.left, rect.top + nDeltaY, rect.right, rect.bottom + nDeltaY};
    };
    // Only the base SetRect, on the item and each direct child: sizes stay, so nothing is laid out
    // again.
    CSection::SetRect(moved(m_rect));
    for (CSection* pChild : GetChildren())
        pChild->CSection::SetRect(moved(pChild->GetRect()));  // same size: nothing to lay out
}

void CProgrammeItemSection::Paint(CDrawDC& dc)
{
    PaintWithin(dc, m_rect);
}

void CProgrammeItemSection::PaintWithin(CDrawDC& dc, const plat::Rect& rcVisible)
{
    // The element over the whole item, then each part within both its own room and the visible
    // rectangle.
    m_element.PaintElement(m_rect, dc);
    // Long names and descriptions end at the edge of their room instead of under the pictures.
    const plat::Rect limit = plat::IntersectRect(m_rect, rcVisible);
    for (CSection* pChild : GetChildren())
        PaintClipped(*pChild, dc, limit);
}

// ---- The list ----

CProgrammeListSection::CProgrammeListSection(CSection* pParent) : CContentSection(pParent, "programme-list") {}

void CProgrammeListSection::AddItem(const PopupProgrammeItem& item)
{
    // The current count is the position, so items alternate "item" and "item-odd" in the order
    // added.
    m_items.push_back(std::make_unique<CProgrammeItemSection>(this, item, m_items.size()));
}

int CProgrammeListSection::Spacing() const
{
    // A negative or missing metric gives no spacing.
    return std::max(GetSchemeMetric("vertical.spacing"), 0);
}

int CProgrammeListSection::GetPreferredWidth(CDrawDC& dc)
{
    int nWidth = 0;
    for (const auto& pItem : m_items)
        nWidth = std::max(nWidth, pItem->GetPreferredWidth(dc));
    const ElementInsets frame = m_element.GetFrameInsets();
    return nWidth + frame.left + frame.right;
}

int CProgrammeListSection::GetPreferredHeight(CDrawDC& dc)
{
    int nHeight = 0;
    for (const auto& pItem : m_items)
        nHeight += Spacing() + pItem->GetPreferredHeight(dc);
    const ElementInsets frame = m_element.GetFrameInsets();
    return nHeight + frame.top + frame.bottom;
}

void CProgrammeListSection::SetRect(const plat::Rect& rect)
{
    CSection::SetRect(rect);
    const plat::Rect content = m_element.ContentRect(rect);
    CMeasureContext dc(*this);
    const int nSpacing = Spacing();
    // Items start above the content top by the scroll offset, so scrolled-off ones lie above it.
    int y = content.top - GetScrollOffset().y;
    int nTotal = 0;
    m_nScrollStep = 0;
    for (const auto& pItem : m_items) {
        const int nHeight = pItem->GetPreferredHeight(*dc);
        // Only the first item sets the wheel step, e.g. 40 + 4 = 44.
        if (m_nScrollStep == 0)
            m_nScrollStep = nHeight + nSpacing;
        y += nSpacing;
        pItem->SetRect({content.left, y, content.right, y + nHeight});
        y += nHeight;
        nTotal += nSpacing + nHeight;
    }
    SetContentSize({content.Width(), nTotal});
    // When the list is now shorter than the offset, the offset drops to the new maximum, which
    // moves the items just placed.
    if (GetScrollOffset().y > GetMaxScroll())
        SetScrollOffset({0, GetMaxScroll()});  // a taller list shows its end
}

int CProgrammeListSection::GetMaxScroll() const
{
    const plat::Rect content = m_element.ContentRect(m_rect);
    // Content 88 high in a room 50 high gives 38; never negative.
    return std::max(GetContentSize().cy - content.Height(), 0);
}

void CProgrammeListSection::SetScrollOffset(const plat::Point& pt)
{
    // Clamped to 0 through GetMaxScroll; x is always 0.
    const int nOffset = std::clamp(pt.y, 0, GetMaxScroll());
    // Old offset minus new: scrolling from 0 to 44 gives -44, moving every item up by 44.
    const int nDelta = GetScrollOffset().y - nOffset;
    // Nothing moves or repaints when the offset is unchanged.
    if (nDelta == 0)
        return;
    CContentSection::SetScrollOffset({0, nOffset});
    for (const auto& pItem : m_items)
        pItem->MoveBy(nDelta);
    Invalidate(m_rect);
}

void CProgrammeListSection::OnMouseWheel(int nDelta)
{
    // Before any layout the step is 0, so one pixel per notch is used.
    const int nStep = m_nScrollStep > 0 ? m_nScrollStep : 1;
    // A notch of +120 with a step of 44 lowers the offset by 44, towards the top; -240 raises it
    // by 88; +60 gives 22 by integer division.
    SetScrollOffset({0, GetScrollOffset().y - nDelta * nStep / 120});
}

void CProgrammeListSection::Paint(CDrawDC& dc)
{
    m_element.PaintElement(m_rect, dc);
    // Items are clipped to the content rectangle, so scrolled-off parts do not paint over the
    // frame.
    const plat::Rect content = m_element.ContentRect(m_rect);
    for (const auto& pItem : m_items)
        PaintClipped(*pItem, dc, content);
}
