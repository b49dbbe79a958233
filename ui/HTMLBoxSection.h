// The boxes an HTML section is laid out into: each a child section that paints one text run,
// picture, rule or table frame. A box of a link is a tab stop with the hand cursor and the
// link's title as tooltip, hovers together with the other boxes of its link and follows the
// link when clicked or activated; every other box lets the mouse through to the section.
#pragma once
#include <cstddef>
#include <string>

#include "ui/HTMLDocument.h"
#include "ui/LinkSection.h"

class CHTMLSection;
struct HTMLLayoutBox;

class CHTMLBoxSection : public CLinkSection {
public:
    // The box of the owner's layout at that index; the owner places it.
    CHTMLBoxSection(CHTMLSection& owner, size_t nBox);

    // Only boxes of a link take the mouse.
    bool ContainsPoint(const plat::Point& pt) const override;
    void Paint(CDrawDC& dc) override;
    // Every box of the link shows (stops showing) the hover colour.
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    // Follows the link.
    void OnClick() override;
    // A text box's text.
    std::string GetPlainText() const override;

    size_t GetBoxIndex() const { return m_nBox; }
    const HTMLLayoutBox& GetBox() const;

private:
    void PaintText(CDrawDC& dc, const HTMLLayoutBox& box);
    void PaintImage(CDrawDC& dc, const HTMLLayoutBox& box);
    void PaintRule(CDrawDC& dc, const HTMLLayoutBox& box);
    void PaintFrame(CDrawDC& dc, const HTMLLayoutBox& box);

    CHTMLSection& m_owner;
    size_t m_nBox = 0;
};

// Paints a background: a vertical gradient from the top colour to the bottom one when either is
// set, else a horizontal one from the left colour to the right one, else the background colour;
// a side colour that is not set is the background colour. Nothing when no colour is set.
void PaintHTMLBackground(CDrawDC& dc, const plat::Rect& rect, const HTMLSideColours& colours);
