/*
 * Measures and places UTF-8 text in one font from the glyph cache's advances. Fit walks characters
 * until the rounded running width would pass the limit, then backs up to the last blank or
 * kBreakAfter. Clip and Ellipsis cut a single line. Wrap drives Fit line by line, trimming,
 * aligning and placing each line, and hands over to Ellipsis when the height limit leaves no room
 * for another line. Widths are summed unrounded and rounded only when compared or reported.
 */
#include "drawing/TextLayout.h"

#include "drawing/Utf8.h"

#include <algorithm>
#include <cmath>

namespace {

// Added once per break even when several line breaks follow, since SkipBlanks then skips them all.
constexpr int kLineBreakExtra = 3;  // pixels added below a line ended by a line break
constexpr uint32_t kBreakAfter = 0xFF;  // besides the blank, a line may break after this

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

size_t SkipBlanks(std::string_view text, size_t pos)
{
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    return pos;
}

std::string_view TrimRight(std::string_view text)
{
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

double CTextLayout::Advance(uint32_t cp) const
{
    // With no cache everything measures 0, as does a glyph the cache cannot make.
    if (!m_glyphs || cp < 0x20)
        return 0;  // control characters take no room
    const agg::glyph_cache* glyph = m_glyphs->glyph(cp);
    return glyph ? glyph->advance_x : 0;
}

double CTextLayout::Width(std::string_view text) const
{
    double width = 0;
    for (size_t i = 0; i < text.size();)
        width += Advance(DecodeUtf8(text, i));
    return width;
}

bool CTextLayout::Fit(int width, std::string_view text, size_t& pos, plat::Size& out, bool skipLeading) const
{
    size_t i = std::min(pos, text.size());
    double taken = 0;
    if (skipLeading)  // an empty line takes its first word whatever its width
        while (i < text.size() && !IsBlank(text[i]))
            taken += Advance(DecodeUtf8(text, i));
    size_t breakAt = std::string_view::npos;
    double breakWidth = 0;
    bool reachedEnd = false;
    for (;;) {
        // A line end is left unconsumed at pos for the caller.
        if (i >= text.size() || IsLineEnd(text[i])) {
            reachedEnd = true;
            break;
        }
        size_t next = i;
        const uint32_t cp = DecodeUtf8(text, next);
        const double advance = Advance(cp);
        // Rounded before comparing: taken 49.6 plus 0.4 rounds to 50 and still fits a width of 50.
        if (std::lround(taken + advance) > width)
            break;
        taken += advance;
        i = next;
        // The break character counts in breakWidth, so a kept blank ends the line.
        if (cp == ' ' || cp == kBreakAfter) {
            breakAt = i;
            breakWidth = taken;
        }
    }
    // Back up only when cut mid-line; with no break the line ends mid-word at the last character
    // that fitted.
    if (!reachedEnd && breakAt != std::string_view::npos) {
        i = breakAt;
        taken = breakWidth;
    }
    pos = i;
    out = {static_cast<int>(std::lround(taken)), m_lineHeight};
    return reachedEnd;
}

bool CTextLayout::Clip(int left, int top, int right, std::string_view text, int* outWidth) const
{
    double taken = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i;
        const double advance = Advance(DecodeUtf8(text, next));
        if (std::lround(taken + advance) > int64_t{right} - left)
            break;
        taken += advance;
        i = next;
    }
    Place(left, top, text.substr(0, i));
    if (outWidth)
        *outWidth = static_cast<int>(std::lround(taken));
    return i < text.size();
}

bool CTextLayout::Ellipsis(int left, int top, int right, std::string_view text, int* outWidth) const
{
    if (outWidth)
        *outWidth = 0;
    if (text.empty())
        return false;
    const int width = static_cast<int>(std::lround(Width(text)));
    if (width <= int64_t{right} - left) {
        Place(left, top, text);
        if (outWidth)
            *outWidth = width;
        return true;
    }
    const int ellipsisWidth = static_cast<int>(std::lround(Width(m_ellipsis)));
    // Not even the ellipsis fits: nothing is placed and outWidth stays 0.
    if (int64_t{right} - ellipsisWidth <= left)
        return false;
    int clippedWidth = 0;
    // With right - left 100 and an ellipsis 12 wide, the prefix gets 88 pixels and the ellipsis
    // follows it.
    Clip(left, top, right - ellipsisWidth, text, &clippedWidth);
    Place(left + clippedWidth, top, m_ellipsis);
    if (outWidth)
        *outWidth = clippedWidth + ellipsisWidth;
    return true;
}

int CTextLayout::Wrap(int left, int top, std::string_view text, int width, int alignment, int maxHeight,
                      int& widest) const
{
    int y = top;
    size_t pos = SkipBlanks(text, 0);
    while (pos < text.size()) {
        const size_t start = pos;
        plat::Size fitted;
        const bool restFits = Fit(width, text, pos, fitted, false);
        if (!restFits) {
            // Guarantees progress when width is narrower than one character.
            if (pos == start)
                DecodeUtf8(text, pos);  // not one character fits: place one all the same
            // Top 0, line height 16, maxHeight 40: at y 16, 16 + 32 > 40, so that line is the last
            // and takes all remaining text with the ellipsis.
            if (maxHeight >= 0 && int64_t{top} + maxHeight < int64_t{y} + 2 * m_lineHeight) {
                // The next line would not fit: end this one with the ellipsis.
                int used = 0;
                Ellipsis(left, y, left + width, text.substr(start), &used);
                widest = std::max(widest, used);
                y += m_lineHeight;
                break;
            }
        }
        // Trailing blanks count toward neither width nor alignment.
        const std::string_view line = TrimRight(text.substr(start, pos - start));
        const int lineWidth = static_cast<int>(std::lround(Width(line)));
        widest = std::max(widest, lineWidth);
        const int64_t room = int64_t{width} - lineWidth;
        // Any alignment other than 1 or 2 is left; room is negative for a forced character wider
        // than width.
        const int64_t x = alignment == 1 ? left + room / 2 : alignment == 2 ? left + room : left;
        Place(static_cast<int>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)), y, line);
        y += m_lineHeight;
        if (pos < text.size() && IsLineEnd(text[pos]))
            y += kLineBreakExtra;
        pos = SkipBlanks(text, pos);
    }
    return y - top;
}
