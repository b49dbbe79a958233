/*
 * Turns markup into child box sections and keeps them placed. SetHTML builds the document from the
 * scheme's zoom, colours and base font and drops any earlier layout; SetRect or LayoutDocument
 * then lays it out into an HTMLLayout and makes one CHTMLBoxSection per laid-out box, by index.
 * PlaceBoxes moves those children to the layout's positions shifted by the origin and scroll
 * offset. Link hover is one flag per document link, shared by every box of that link. The
 * describing and anchor methods read only the last layout, so they answer nothing before the first
 * one.
 */
#include "ui/HTMLSection.h"

#include <algorithm>

#include "platform/Fonts.h"
#include "ui/HTMLBoxSection.h"
#include "ui/HTMLDocument.h"
#include "ui/HTMLLayout.h"
#include "ui/HTMLText.h"
#include "ui/MeasureContext.h"

const char* HTMLBoxKindName(HTMLBoxKind kind)
{
    switch (kind) {
    case HTMLBoxKind::kText:
        return "text";
    case HTMLBoxKind::kImage:
        return "image";
    case HTMLBoxKind::kRule:
        return "rule";
    case HTMLBoxKind::kFrame:
        return "frame";
    }
    // A value outside the four kinds falls back to "text".
    return "text";
}

CHTMLSection::CHTMLSection(CSection* pParent, std::string strName, std::string strClassName)
    : CContentSection(pParent, std::move(strName))
{
    SetClassName(strClassName);
}

CHTMLSection::~CHTMLSection()
{
    DeleteBoxes();
}

void CHTMLSection::SetZoomOverride(int nZoom)
{
    // Any negative value means "use the scheme"; larger values are capped at kHTMLMaxZoom.
    m_nZoomOverride = nZoom < 0 ? -1 : std::min(nZoom, kHTMLMaxZoom);
}

void CHTMLSection::SetHTML(std::string_view markup)
{
    // The boxes are made with indices into the layout, so they are deleted before the layout is.
    DeleteBoxes();
    m_pLayout.reset();
    // The override is clamped as well as the scheme metric, so the zoom always ends up between 0
    // and kHTMLMaxZoom.
    m_nZoom = std::clamp(m_nZoomOverride >= 0 ? m_nZoomOverride : GetSchemeMetric("zoom-level"), 0, kHTMLMaxZoom);
    m_uBackground = GetSchemeColour("background");
    m_uText = GetSchemeColour("text");
    m_uLink = GetSchemeColour("text-link");
    m_uHover = GetSchemeColour("text-hover");

    const SchemeFont base = GetSchemeFont("html.html-base");
    HTMLBuildSettings settings;
    settings.pScheme = this;
    settings.baseFont.uColour = m_uText;
    settings.baseFont.strFace = CutUtf8(base.szFaceName, kHTMLMaxFaceName);
    // The point size is clamped to the allowed range and then stored negated.
    settings.baseFont.nSize = -std::clamp<int>(base.nSize, kHTMLMinPoints, kHTMLMaxPoints);
    // Only weights of 800 or more count as bold, so 700 gives a normal base font.
    settings.baseFont.bBold = base.nWeight >= 800;
    settings.baseFont.bUnderline = base.bUnderline != 0;
    settings.uLinkColour = m_uLink;
    settings.uHoverColour = m_uHover;
    settings.loadImage = [](const std::string& strName) { return LoadMarkupImage(strName); };
    settings.isFaceProvided = [](const std::string& strFace) { return plat::IsFaceProvided(strFace); };
    m_pDocument = BuildHTMLDocument(markup, settings);
    // One flag per link of the new document, all off, so hover state from an earlier document
    // never carries over.
    m_linkHover.assign(m_pDocument->links.size(), false);
    // Until the next SetRect the section has no content size, scroll offset or boxes.
    SetContentSize({});
    CContentSection::SetScrollOffset({});
    Invalidate(m_rect);
}

void CHTMLSection::SetInsets(int nLeft, int nTop, int nRight, int nBottom)
{
    m_insets = {std::clamp(nLeft, 0, kHTMLMaxPixels), std::clamp(nTop, 0, kHTMLMaxPixels),
                std::clamp(nRight, 0, kHTMLMaxPixels), std::clamp(nBottom, 0, kHTMLMaxPixels)};
}

void CHTMLSection::SetRect(const plat::Rect& rect)
{
    CSection::SetRect(rect);
    // With no document, SetRect only moves the section.
    if (!m_pDocument)
        return;
    CMeasureContext dc(*this);
    const plat::Rect inner = CElement::Deflate(rect, m_insets);
    // LayoutDocument takes the top before the left.
    LayoutDocument(*dc, inner.top, inner.left, inner.right);
}

plat::Size CHTMLSection::LayoutDocument(CDrawDC& dc, int nTop, int nLeft, int nRight)
{
    DeleteBoxes();
    m_pLayout.reset();
    if (!m_pDocument)
        return {};
    // Client coordinates are turned into content coordinates by subtracting the origin: with
    // m_rect.left 100 and nLeft 105 the layout starts at x 5.
    m_origin = {m_rect.left, m_rect.top};
    // The natural-width marker is passed on unshifted, so the layout still sees it as natural.
    const int nContentRight = nRight >= kNaturalRight ? kNaturalRight : nRight - m_origin.x;
    m_pLayout = std::make_unique<HTMLLayout>(
        LayoutHTMLDocument(*m_pDocument, dc, m_nZoom, nLeft - m_origin.x, nTop - m_origin.y, nContentRight));
    // The content size is set before the boxes are placed, because placing reads the scroll
    // offset.
    SetContentSize(m_pLayout->size);
    CreateBoxes();
    PlaceBoxes();
    return m_pLayout->size;
}

void CHTMLSection::DeleteBoxes()
{
    // Last first, so that each leaves the end of the children.
    while (!m_boxes.empty()) {
        delete m_boxes.back();
        m_boxes.pop_back();
    }
}

void CHTMLSection::CreateBoxes()
{
    m_boxes.reserve(m_pLayout->boxes.size());
    for (size_t i = 0; i < m_pLayout->boxes.size(); ++i)
        m_boxes.push_back(new CHTMLBoxSection(*this, i));
}

void CHTMLSection::PlaceBoxes()
{
    if (!m_pLayout)
        return;
    // With origin x 100, scroll x 20 and a box left of 5, the box stands at client x 85.
    const int dx = m_origin.x - GetScrollOffset().x;
    const int dy = m_origin.y - GetScrollOffset().y;
    for (CHTMLBoxSection* pBox : m_boxes) {
        const plat::Rect& rect = pBox->GetBox().rect;
        // The qualified call uses the base SetRect directly and does not dispatch to an override
        // in the box class.
        pBox->CSection::SetRect({rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy});
    }
}

void CHTMLSection::SetScrollOffset(const plat::Point& pt)
{
    // After the offset changes, every child is moved again and the whole section is repainted.
    CContentSection::SetScrollOffset(pt);
    PlaceBoxes();
    Invalidate(m_rect);
}

void CHTMLSection::Paint(CDrawDC& dc)
{
    // A transparent section paints no background; the document's own colours take precedence over
    // the element.
    if (!IsTransparent()) {
        if (m_pDocument && m_pDocument->colours.AnySet())
            PaintHTMLBackground(dc, m_rect, m_pDocument->colours);
        else
            m_element.PaintElement(m_rect, dc);
    }
    // An empty rectangle skips the clip and the children.
    if (m_rect.IsEmpty())
        return;
    dc.PushClipRect(m_rect);
    CSection::Paint(dc);
    dc.PopClip();
}

std::string CHTMLSection::GetPlainText() const
{
    std::string strText;
    if (!m_pLayout)
        return strText;
    int nLine = -1;
    bool bFirst = true;
    for (const HTMLLayoutBox& box : m_pLayout->boxes) {
        if (box.kind != HTMLBoxKind::kText)
            continue;
        // A change of line trims trailing spaces and then adds one newline, so "Item " followed by
        // a new line gives "Item\n".
        if (!bFirst && box.nLine != nLine) {
            while (!strText.empty() && strText.back() == ' ')
                strText.pop_back();
            strText += '\n';
        }
        bFirst = false;
        nLine = box.nLine;
        strText += box.strText;
        // A marker such as "1." is kept apart from its item's text by one space.
        if (box.bMarker)
            strText += ' ';
    }
    while (!strText.empty() && strText.back() == ' ')
        strText.pop_back();
    return strText;
}

plat::Rect CHTMLSection::GetBoxRect(size_t nBox) const
{
    return nBox < m_boxes.size() ? m_boxes[nBox]->GetRect() : plat::Rect{};
}

bool CHTMLSection::FindAnchor(const std::string& strName, plat::Point& pt) const
{
    if (!m_pLayout)
        return false;
    // Anchor names are stored lower-case, so the name is lowered before the lookup.
    const auto it = m_pLayout->anchors.find(LowerAscii(strName));
    if (it == m_pLayout->anchors.end())
        return false;
    pt = it->second;
    return true;
}

bool CHTMLSection::ScrollToAnchor(const std::string& strName)
{
    plat::Point pt;
    if (!FindAnchor(strName, pt))
        return false;
    // Content coordinates include the insets, so an anchor at (5, 40) with insets of 5 scrolls to
    // (0, 35) and lands just inside the inset.
    SetScrollOffset({pt.x - m_insets.left, pt.y - m_insets.top});
    if (CSection* pParent = GetParent())
        pParent->OnChildNotify(this, 1);
    return true;
}

void CHTMLSection::FollowLink(const std::string& strTarget)
{
    if (m_pLinkHandler && m_pLinkHandler->OnHTMLLink(*this, strTarget))
        return;  // the handler may have replaced the document or closed the window
    // A "#name" target that the handler declined only scrolls; an empty target goes to the default
    // handling.
    if (!strTarget.empty() && strTarget.front() == '#') {
        ScrollToAnchor(strTarget.substr(1));
        return;
    }
    FollowDefaultLink(strTarget);
}

void CHTMLSection::SetLinkHover(int nLink, bool bHover)
{
    // An index out of range or an unchanged state does nothing, so repeated enter events cause no
    // repaint.
    if (nLink < 0 || static_cast<size_t>(nLink) >= m_linkHover.size() ||
        m_linkHover[static_cast<size_t>(nLink)] == bHover)
        return;
    m_linkHover[static_cast<size_t>(nLink)] = bHover;
    // Every box of the link is repainted, including its boxes on other lines.
    for (CHTMLBoxSection* pBox : m_boxes)
        if (pBox->GetBox().nLink == nLink)
            pBox->Invalidate(pBox->GetRect());
}

bool CHTMLSection::IsLinkHovered(int nLink) const
{
    return nLink >= 0 && static_cast<size_t>(nLink) < m_linkHover.size() && m_linkHover[static_cast<size_t>(nLink)];
}

uint32_t CHTMLSection::BoxColour(const HTMLLayoutBox& box) const
{
    // Link boxes take the colour from the document's link entry rather than their own; a link
    // index out of range falls through to the box's colours.
    if (box.nLink >= 0 && m_pDocument && static_cast<size_t>(box.nLink) < m_pDocument->links.size()) {
        const HTMLLinkTarget& link = m_pDocument->links[static_cast<size_t>(box.nLink)];
        return IsLinkHovered(box.nLink) ? link.uHoverColour : link.uLinkColour;
    }
    if (box.kind == HTMLBoxKind::kFrame)
        return box.colours.background.uValue;
    return box.uColour;
}

std::vector<HTMLBoxInfo> CHTMLSection::DescribeBoxes() const
{
    std::vector<HTMLBoxInfo> boxes;
    if (!m_pLayout)
        return boxes;
    boxes.reserve(m_pLayout->boxes.size());
    for (const HTMLLayoutBox& box : m_pLayout->boxes) {
        HTMLBoxInfo& info = boxes.emplace_back();
        info.kind = box.kind;
        info.rect = box.rect;
        info.strFace = box.strFace;
        info.nPoints = box.nPoints;
        info.bBold = box.bBold;
        info.bItalic = box.bItalic;
        info.bUnderline = box.bUnderline;
        // The colour depends on the current hover state, so the same box can report either the
        // link colour or the hover colour.
        info.uColour = BoxColour(box);
        info.strText = box.strText;
        info.nLink = box.nLink;
    }
    return boxes;
}

std::vector<HTMLLinkInfo> CHTMLSection::DescribeLinks() const
{
    std::vector<HTMLLinkInfo> links;
    if (!m_pDocument)
        return links;
    // Every document link is listed, even one with no laid-out boxes.
    for (const HTMLLinkTarget& link : m_pDocument->links)
        links.push_back({link.strTarget, link.strTitle, {}});
    if (m_pLayout)
        for (size_t i = 0; i < m_pLayout->boxes.size(); ++i)
            if (const int nLink = m_pLayout->boxes[i].nLink; nLink >= 0 && static_cast<size_t>(nLink) < links.size())
                links[static_cast<size_t>(nLink)].boxes.push_back(i);
    return links;
}
