/*
 * Lays out and paints a text label or link. The constructors take any inline tooltips out of the
 * text and register the activate-item command. SetRect sizes the section from the text it measures
 * through a measuring context. Paint draws the element, then the text in the scheme font and
 * colour that the section's state selects, then the focus rectangle. Measuring uses only the
 * normal-state font ("text-link" or "text"), so the hover font chosen at paint time never changes
 * the layout.
 */
#include "ui/TextSection.h"

#include <algorithm>
#include <climits>

#include "ui/MeasureContext.h"

namespace {

// Room around the text inside the content rectangle: one pixel left and top, where the text
// is drawn, three right and one bottom.
constexpr int kTextPadX = 4, kTextPadY = 2, kTextOffset = 1;
// Width offered to text that wraps only at its own line breaks.
constexpr int kUnlimitedWidth = INT_MAX / 4;

// The activate-item handler acts only when the section is focused and clickable. The cast holds
// because this handler is added only by CTextSection's constructors, to their own command table.
void ActivateIfFocused(CSection* pSection)
{
    auto* pText = static_cast<CTextSection*>(pSection);
    if (pText->IsFocused() && pText->IsClickable())
        pText->OnClick();
}

}  // namespace

CTextSection::CTextSection(CSection* pParent, const std::string& strText) : CLinkSection(pParent, "text")
{
    m_strText = TakeInlineTooltips(strText);
    AddCommand(kCommandActivateItem, ActivateIfFocused);
}

CTextSection::CTextSection(CSection* pParent, int nCommand, const std::string& strText, const std::string& strTooltip)
    : CLinkSection(pParent, "text")
{
    SetCommand(nCommand);
    // The explicit tooltip is set before the text is split, so an "<ETip>" part in the text
    // replaces it.
    if (!strTooltip.empty())
        SetTooltip(strTooltip);
    m_strText = TakeInlineTooltips(strText);
    AddCommand(kCommandActivateItem, ActivateIfFocused);
}

const char* CTextSection::GetFontKey() const
{
    if (!IsClickable())
        return "text";
    return IsHot() ? "text-link-hover" : "text-link";
}

const char* CTextSection::GetColourKey() const
{
    if (!IsEnabled())
        return "text-disabled";
    if (!IsClickable())
        return "text";
    return IsMouseInside() || IsFocused() ? "text-hover" : "text-link";
}

void CTextSection::SetText(const std::string& strText)
{
    ReplaceText(TakeInlineTooltips(strText));
}

void CTextSection::SetRawText(const std::string& strText)
{
    ReplaceText(strText);
}

// Invalidating before SetRect repaints the area the old text covered, and invalidating after
// repaints the new size. For example, when the width shrinks from 80 to 40, only the first call
// covers the right-hand 40 pixels. An empty rectangle is not laid out.
void CTextSection::ReplaceText(std::string strVisible)
{
    m_strText = std::move(strVisible);
    if (!m_rect.IsEmpty()) {
        Invalidate(m_rect);
        SetRect(m_rect);
    }
    Invalidate(m_rect);
}

plat::Size CTextSection::MeasureText(CDrawDC& dc, int nWidth)
{
    dc.SelectFont(GetSchemeFont(IsClickable() ? "text-link" : "text"));
    if (m_bWrap)
        return dc.MeasureTextWrapped(nWidth < 0 ? kUnlimitedWidth : std::max(nWidth, 1), m_strText);
    return dc.MeasureText(m_strText);
}

plat::Size CTextSection::LayoutSize(CDrawDC& dc, int nWidth)
{
    const ElementInsets frame = m_element.GetFrameInsets();
    const int nFrameX = frame.left + frame.right, nFrameY = frame.top + frame.bottom;
    // The text gets the width minus the frame and the padding. For a width of 100 with a frame of
    // 2 on each side, that is 100 - 4 - 4 = 92. The section keeps the full 100.
    if (m_bWrap && nWidth >= 0) {
        const plat::Size text = MeasureText(dc, std::max(nWidth - nFrameX - kTextPadX, 0));
        return {nWidth, text.cy + kTextPadY + nFrameY};
    }
    const plat::Size text = MeasureText(dc, -1);
    return {text.cx + kTextPadX + nFrameX, text.cy + kTextPadY + nFrameY};
}

plat::Size CTextSection::GetLayoutSize(int nWidth)
{
    CMeasureContext dc(*this);
    return LayoutSize(*dc, nWidth);
}

void CTextSection::SetRect(const plat::Rect& rect)
{
    CMeasureContext dc(*this);
    // Unwrapped text ignores the given width, so only the left and top of the rectangle survive.
    const plat::Size size = LayoutSize(*dc, m_bWrap ? std::max(rect.Width(), 0) : -1);
    const int nHeight = m_bWrap && m_bFixedHeight ? std::max(rect.Height(), 0) : size.cy;
    CLinkSection::SetRect({rect.left, rect.top, rect.left + size.cx, rect.top + nHeight});
}

int CTextSection::GetPreferredWidth(CDrawDC& dc)
{
    const ElementInsets frame = m_element.GetFrameInsets();
    return MeasureText(dc, -1).cx + frame.left + frame.right;
}

int CTextSection::GetPreferredHeight(CDrawDC& dc)
{
    const ElementInsets frame = m_element.GetFrameInsets();
    return MeasureText(dc, -1).cy + frame.top + frame.bottom;
}

void CTextSection::Paint(CDrawDC& dc)
{
    m_element.PaintElement(m_rect, dc);
    const plat::Rect content = m_element.ContentRect(m_rect);
    if (!content.IsEmpty() && !m_strText.empty()) {
        dc.SelectFont(GetSchemeFont(GetFontKey()));
        const uint32_t colour = GetSchemeColour(GetColourKey());
        const int x = content.left + kTextOffset, y = content.top + kTextOffset;
        if (m_bWrap) {
            // Wrapped lines get the content width less the padding. With a fixed height they stop
            // at the content's bottom edge.
            dc.DrawTextWrapped(x, y, m_strText, colour, std::max(content.Width() - kTextPadX, 1), m_nFormat,
                               m_bFixedHeight ? std::max(content.bottom - y, 0) : -1);
        } else {
            int nWidth = 0;
            dc.DrawTextClipped(x, y, content.right, m_strText, colour, &nWidth);
        }
    }
    if (IsFocused())
        dc.DrawFocusRect(m_rect);
    CLinkSection::Paint(dc);
}
