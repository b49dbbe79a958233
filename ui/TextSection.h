// Text sections: a label, or with a command a text link, painted over its element in the
// scheme's text fonts and colours, on one line or wrapped within its width.
#pragma once
#include <string>

#include "ui/Element.h"
#include "ui/LinkSection.h"

class CTextSection : public CLinkSection {
public:
    // A plain label.
    CTextSection(CSection* pParent, const std::string& strText);
    // A link: a clickable tab stop telling the parent nCommand when clicked.
    CTextSection(CSection* pParent, int nCommand, const std::string& strText, const std::string& strTooltip);

    // Keeps the left and top; the size is the text's (its width + 4, its height + 2), grown by
    // the element's frame. Wrapped text keeps the width given and takes the height it needs,
    // or, with a fixed height, the height given too.
    void SetRect(const plat::Rect& rect) override;
    // The element, the text inside its content rectangle, and the focus rectangle.
    void Paint(CDrawDC& dc) override;
    // The text's size plus the element's padding and border.
    int GetPreferredWidth(CDrawDC& dc) override;
    int GetPreferredHeight(CDrawDC& dc) override;
    std::string GetPlainText() const override { return m_strText; }

    // "<ETip>" and "<DTip>" parts of the text become the tooltips. A section already laid out
    // takes the new text's size.
    void SetText(const std::string& strText);
    // The text as it stands, for texts from outside such as programme titles: "<ETip>" and
    // "<DTip>" are shown, never taken as tooltips, and the tooltips stay as they were.
    void SetRawText(const std::string& strText);
    const std::string& GetText() const { return m_strText; }
    void SetWrap(bool bWrap) { m_bWrap = bWrap; }
    bool IsWrap() const { return m_bWrap; }
    // Wrapped text is cut at the section's height instead of making the section taller.
    void SetFixedHeight(bool bFixedHeight) { m_bFixedHeight = bFixedHeight; }
    bool IsFixedHeight() const { return m_bFixedHeight; }
    // The alignment of wrapped lines: 0 left, 1 centre, 2 right.
    void SetTextFormat(int nFormat) { m_nFormat = nFormat; }
    int GetTextFormat() const { return m_nFormat; }
    const CElement& GetElement() const { return m_element; }

    // The scheme keys the section draws with now.
    const char* GetFontKey() const;
    const char* GetColourKey() const;

protected:
    plat::Size GetLayoutSize(int nWidth) override;

private:
    // Shows the visible text; a section already laid out takes its size.
    void ReplaceText(std::string strVisible);
    // The text's size in the font of its normal state, within nWidth when wrapped (-1: no
    // limit).
    plat::Size MeasureText(CDrawDC& dc, int nWidth);
    // The size SetRect gives, for the width on offer when wrapped.
    plat::Size LayoutSize(CDrawDC& dc, int nWidth);

    std::string m_strText;
    bool m_bWrap = false;
    bool m_bFixedHeight = false;
    int m_nFormat = 0;
    CElement m_element{*this};
};
