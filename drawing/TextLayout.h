// Text layout for the drawing contexts: character advances and text widths in the current font,
// fitting text into a width, breaking it into aligned lines, and cutting it short with the
// ellipsis. Nothing is drawn here: every piece of text that the layout puts somewhere goes to
// the context's placing function with its top-left corner. The caller holds the library lock.
#pragma once
#include "drawing/DrawLibrary.h"
#include "platform/Surface.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

class CTextLayout {
public:
    // Draws a piece of laid-out text with its top-left corner at (left, top).
    using PlaceText = std::function<void(int left, int top, std::string_view text)>;

    // glyphs is the current font's glyph cache, or none when no font is current (then every
    // width is 0); lineHeight is that font's line height; ellipsis ends text that is cut short.
    // Without place the text is only measured.
    CTextLayout(GlyphCache* glyphs, int lineHeight, std::string_view ellipsis = {}, PlaceText place = {})
        : m_glyphs(glyphs), m_lineHeight(lineHeight), m_ellipsis(ellipsis), m_place(std::move(place))
    {}

    // The advance of one character (control characters take no room), and of a whole text,
    // both unrounded.
    double Advance(uint32_t cp) const;
    double Width(std::string_view text) const;
    // How much of text from pos fits into width pixels on one line (CDrawDC::FitText).
    bool Fit(int width, std::string_view text, size_t& pos, plat::Size& out, bool skipLeading) const;
    // Places the leading characters that fit between left and right; outWidth receives their
    // width. True when characters were left over (CDrawDC::DrawTextClipped).
    bool Clip(int left, int top, int right, std::string_view text, int* outWidth) const;
    // Places the text, or when it is too wide a prefix followed by the ellipsis. False for an
    // empty text or when not even the ellipsis fits (CDrawDC::DrawTextEllipsisW).
    bool Ellipsis(int left, int top, int right, std::string_view text, int* outWidth) const;
    // Breaks the text into lines of at most width pixels and places each with its alignment
    // (0 left, 1 centre, 2 right); with a maximum height (else -1) the last line that fits ends
    // in the ellipsis when more text follows. widest grows to the widest line. Answers the
    // height used (CDrawDC::DrawTextWrapped, MeasureTextWrapped).
    int Wrap(int left, int top, std::string_view text, int width, int alignment, int maxHeight, int& widest) const;

private:
    void Place(int left, int top, std::string_view text) const
    {
        if (m_place)
            m_place(left, top, text);
    }

    GlyphCache* m_glyphs = nullptr;
    int m_lineHeight = 0;
    std::string_view m_ellipsis;
    PlaceText m_place;
};
