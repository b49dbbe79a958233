/*
 * Gives each box of an HTML section's layout a child section that looks up its box by index in the
 * owner's layout on every use. Each box paints according to its kind: a text run, an image ringed
 * by a border, a rule, or a table frame with 3-D rings. Only boxes that carry a link take the
 * mouse. Those boxes pass hover changes to the owner, so every box of the same link changes
 * together, and they follow the link when clicked, or when the activate command arrives while they
 * have focus.
 */
#include "ui/HTMLBoxSection.h"

#include <algorithm>

#include "ui/Element.h"
#include "ui/HTMLEscape.h"
#include "ui/HTMLLayout.h"
#include "ui/HTMLSection.h"

namespace {

// Command handlers receive the base section pointer; this handler is registered only by
// CHTMLBoxSection's constructor, which is what makes the cast hold.
void ActivateIfFocused(CSection* pSection)
{
    auto* pBox = static_cast<CHTMLBoxSection*>(pSection);
    if (pBox->IsFocused() && pBox->IsClickable())
        pBox->OnClick();
}

plat::Rect Deflated(const plat::Rect& rect, int n)
{
    return CElement::Deflate(rect, {n, n, n, n});
}

}  // namespace

void PaintHTMLBackground(CDrawDC& dc, const plat::Rect& rect, const HTMLSideColours& colours)
{
    if (rect.IsEmpty() || !colours.AnySet())
        return;
    // Top and bottom take precedence over left and right; for example with only top set to red
    // over a white background, the fill runs from red at the top to white at the bottom.
    const auto side = [&](const HTMLColour& colour) { return colour.bSet ? colour.uValue : colours.background.uValue; };
    if (colours.top.bSet || colours.bottom.bSet)
        dc.GradientFillVertical(rect, side(colours.top), side(colours.bottom));
    else if (colours.left.bSet || colours.right.bSet)
        dc.GradientFillHorizontal(rect, side(colours.left), side(colours.right));
    else
        dc.FillRect(rect, colours.background.uValue);
}

CHTMLBoxSection::CHTMLBoxSection(CHTMLSection& owner, size_t nBox)
    : CLinkSection(&owner, HTMLBoxKindName(owner.m_pLayout->boxes[nBox].kind)), m_owner(owner), m_nBox(nBox)
{
    const HTMLLayoutBox& box = GetBox();
    if (box.nLink < 0)
        return;
    const HTMLLinkTarget& link = owner.m_pDocument->links[static_cast<size_t>(box.nLink)];
    SetCommand(0);  // a clickable tab stop; clicks follow the link instead of telling the parent
    SetTooltip(EscapeHTML(link.strTitle.empty() ? link.strTarget : link.strTitle));
    // Only link boxes reach this registration, because boxes without a link return above.
    AddCommand(kCommandActivateItem, ActivateIfFocused);
}

const HTMLLayoutBox& CHTMLBoxSection::GetBox() const
{
    return m_owner.m_pLayout->boxes[m_nBox];
}

bool CHTMLBoxSection::ContainsPoint(const plat::Point& pt) const
{
    // A box without a link reports no hit even inside its rectangle, so the mouse reaches the
    // section underneath.
    return GetBox().nLink >= 0 && CSection::ContainsPoint(pt);
}

void CHTMLBoxSection::OnMouseEnter()
{
    CLinkSection::OnMouseEnter();
    if (GetBox().nLink >= 0)
        m_owner.SetLinkHover(GetBox().nLink, true);
}

void CHTMLBoxSection::OnMouseLeave()
{
    CLinkSection::OnMouseLeave();
    if (GetBox().nLink >= 0)
        m_owner.SetLinkHover(GetBox().nLink, false);
}

void CHTMLBoxSection::OnClick()
{
    if (!IsVisible() || !IsEnabled() || GetBox().nLink < 0)
        return;
    // The owner's handler may replace the document, and with it this box.
    const std::string strTarget = m_owner.m_pDocument->links[static_cast<size_t>(GetBox().nLink)].strTarget;
    m_owner.FollowLink(strTarget);
}

std::string CHTMLBoxSection::GetPlainText() const
{
    const HTMLLayoutBox& box = GetBox();
    return box.kind == HTMLBoxKind::kText ? box.strText : std::string();
}

void CHTMLBoxSection::Paint(CDrawDC& dc)
{
    const HTMLLayoutBox& box = GetBox();
    switch (box.kind) {
    case HTMLBoxKind::kText:
        PaintText(dc, box);
        break;
    case HTMLBoxKind::kImage:
        PaintImage(dc, box);
        break;
    case HTMLBoxKind::kRule:
        PaintRule(dc, box);
        break;
    case HTMLBoxKind::kFrame:
        PaintFrame(dc, box);
        break;
    }
    if (IsFocused())
        dc.DrawFocusRect(m_rect);
}

void CHTMLBoxSection::PaintText(CDrawDC& dc, const HTMLLayoutBox& box)
{
    if (box.background.bSet)
        dc.FillRect(m_rect, box.background.uValue);
    dc.SelectFontByName(box.strFace.c_str(), box.nPoints, box.bBold, box.bItalic, box.bUnderline);
    dc.DrawText(m_rect.left, m_rect.top, box.strText, m_owner.BoxColour(box));
}

void CHTMLBoxSection::PaintImage(CDrawDC& dc, const HTMLLayoutBox& box)
{
    const uint32_t uBorderColour = m_owner.BoxColour(box);
    // Draws nBorder nested 1-pixel frames inward from the box edge, then stretches the image into
    // what is left; a border of 0 draws no frame.
    for (int i = 0; i < box.nBorder; ++i)
        dc.FrameRect(Deflated(m_rect, i), uBorderColour);
    if (box.pImage)
        DrawImageInto(dc, box.pImage, 0, Deflated(m_rect, box.nBorder));
}

void CHTMLBoxSection::PaintRule(CDrawDC& dc, const HTMLLayoutBox& box)
{
    if (box.bNoShade) {
        dc.FillRect(m_rect, box.uColour);
        return;
    }
    // Sunken: the dark colour above and left.
    dc.Draw3DRect(m_rect, GetSchemeColour("lowlight"), GetSchemeColour("highlight"));
}

void CHTMLBoxSection::PaintFrame(CDrawDC& dc, const HTMLLayoutBox& box)
{
    PaintHTMLBackground(dc, m_rect, box.colours);
    // Each ring is one pixel further in. bInset swaps which colour goes on the top-left, and the
    // loop stops once the rings have used up the rectangle.
    for (int i = 0; i < box.nBorder; ++i) {
        const plat::Rect ring = Deflated(m_rect, i);
        if (ring.IsEmpty())
            break;
        dc.Draw3DRect(ring, box.bInset ? box.uDark : box.uLight, box.bInset ? box.uLight : box.uDark);
    }
}
