/*
 * Draws a link made of an icon in a fixed-width column and a line of text beside it, with the icon
 * image and text colour chosen from the enabled, hover and focus state. SetRect measures the
 * normal image and the text once and caches the icon's position and size and the text's top, and
 * Paint draws from those cached values. A SetRect must therefore come before the first Paint, or
 * everything draws at the default position and size. The preferred-size methods measure afresh
 * with a context made for the section.
 */
#include "ui/IconLinkSection.h"

#include <algorithm>

#include "ui/Element.h"
#include "ui/MeasureContext.h"

namespace {

// Room the preferred width keeps besides the icon column and the text.
constexpr int kExtraWidth = 8;

CImagePtr ImageNamed(const std::string& strName)
{
    // An empty name gives null without calling GetImage, so an unset hover or disabled image
    // simply falls through.
    return strName.empty() ? nullptr : GetImage(strName);
}

}  // namespace

CIconLinkSection::CIconLinkSection(CSection* pParent, const std::string& strImage, const std::string& strHoverImage,
                                   int nCommand, const std::string& strText, const std::string& strTooltip)
    : CLinkSection(pParent, "icon-link"), m_strImage(strImage), m_strHoverImage(strHoverImage)
{
    if (nCommand != 0)
        SetCommand(nCommand);
    if (!strTooltip.empty())
        SetTooltip(strTooltip);
    m_strText = TakeInlineTooltips(strText);
}

void CIconLinkSection::SetText(const std::string& strText)
{
    m_strText = TakeInlineTooltips(strText);
    // Only repaints; the icon and text positions stay as the last SetRect left them.
    Invalidate(m_rect);
}

void CIconLinkSection::SetMinIconWidth(int nWidth)
{
    m_nMinIconWidth = std::max(nWidth, 0);
}

const char* CIconLinkSection::GetColourKey() const
{
    if (!IsEnabled())
        return "text-disabled";
    // Focus colours the text like hover, while GetFontKey follows IsHot alone.
    return IsMouseInside() || IsFocused() ? "text-hover" : "text";
}

CImagePtr CIconLinkSection::GetCurrentImage() const
{
    if (!IsEnabled()) {
        // A state image that is missing or not drawable falls back to the normal image below.
        if (CImagePtr pDisabled = ImageNamed(m_strDisabledImage); IsDrawableImage(pDisabled))
            return pDisabled;
    } else if (IsMouseInside()) {
        if (CImagePtr pHover = ImageNamed(m_strHoverImage); IsDrawableImage(pHover))
            return pHover;
    }
    return ImageNamed(m_strImage);
}

plat::Size CIconLinkSection::MeasureIcon() const
{
    const CImagePtr pImage = ImageNamed(m_strImage);
    // Always the normal image, so hovering or disabling never changes the layout.
    return IsDrawableImage(pImage) ? pImage->GetSize() : plat::Size{};
}

plat::Size CIconLinkSection::MeasureText(CDrawDC& dc)
{
    dc.SelectFont(GetSchemeFont("text"));
    return dc.MeasureText(m_strText);
}

int CIconLinkSection::IconColumnWidth(const plat::Size& icon) const
{
    return std::max(icon.cx, m_nMinIconWidth);
}

int CIconLinkSection::GetPreferredWidth(CDrawDC& dc)
{
    return IconColumnWidth(MeasureIcon()) + MeasureText(dc).cx + kExtraWidth;
}

int CIconLinkSection::GetPreferredHeight(CDrawDC& dc)
{
    return std::max(MeasureText(dc).cy, MeasureIcon().cy);
}

plat::Size CIconLinkSection::GetLayoutSize(int)
{
    // The width offered is not used; the size is always the preferred one.
    CMeasureContext dc(*this);
    return {GetPreferredWidth(*dc), GetPreferredHeight(*dc)};
}

void CIconLinkSection::SetRect(const plat::Rect& rect)
{
    CLinkSection::SetRect(rect);
    CMeasureContext dc(*this);
    m_sizeIcon = MeasureIcon();
    const plat::Size text = MeasureText(*dc);
    // The icon is centred in its column and in the rectangle's height: with left 100, a column of
    // 32, a 16-pixel icon and a height of 40, it sits at x 108 and top plus 12.
    m_ptIcon = {rect.left + (IconColumnWidth(m_sizeIcon) - m_sizeIcon.cx) / 2,
                rect.top + (rect.Height() - m_sizeIcon.cy) / 2};
    // Centres the text on the icon: for a 16-pixel icon and 12-pixel text, the text top is 2 below
    // the icon. With no icon both sizes are 0, which centres the text in the rectangle instead.
    m_nTextTop = m_ptIcon.y + (m_sizeIcon.cy - text.cy) / 2;
}

void CIconLinkSection::Paint(CDrawDC& dc)
{
    DrawImageInto(dc, GetCurrentImage(), 0,
                  {m_ptIcon.x, m_ptIcon.y, m_ptIcon.x + m_sizeIcon.cx, m_ptIcon.y + m_sizeIcon.cy});
    if (!m_strText.empty()) {
        dc.SelectFont(GetSchemeFont(GetFontKey()));
        // The text starts after the whole icon column and the gap, and is clipped at the
        // rectangle's right edge.
        const int x = m_rect.left + IconColumnWidth(m_sizeIcon) + kTextGap;
        int nWidth = 0;
        dc.DrawTextClipped(x, m_nTextTop, m_rect.right, m_strText, GetSchemeColour(GetColourKey()), &nWidth);
    }
    if (IsFocused())
        dc.DrawFocusRect(m_rect);
    // The base class paints last, over the icon and the text.
    CLinkSection::Paint(dc);
}
