/*
 * Turns an HTMLDocument into positioned boxes and anchor points for one drawing context, zoom
 * level and width. CLayoutEngine walks the block tree recursively: LayoutFlow hands each block to
 * the paragraph, table, list or quote routine, and these call LayoutFlow again for cells, items
 * and quotes. Inline items fill lines between StartLine and FinishLine, with floating images
 * narrowing the edges of the lines beside them. Tables are measured before they are laid out:
 * MeasureFlow runs the same layout without emitting boxes and caches the result, and ColumnWidths
 * uses these measurements to share out the width. The engine shares one CDrawDC whose selected
 * font changes with every measurement, so each routine selects its own font before it reads any
 * metrics.
 */
#include "ui/HTMLLayout.h"

#include <algorithm>
#include <unordered_map>

#include "ui/HTMLText.h"

namespace {

// Layout stops going down past this, so no sum of heights can overflow.
constexpr int kMaxCoordinate = 1 << 28;
// Measuring a cell's widest content.
constexpr int kUnboundedWidth = CHTMLSection::kNaturalRight;
// Unordered list bullets always use this face at HTML size 2, whatever the item's own font.
constexpr const char* kBulletFace = "Symbol";
constexpr const char* kBullet = "\xE2\x80\xA2";  // U+2022
// Stands in for an empty face name, both when a font is selected and in the face recorded on a
// box.
constexpr const char* kFallbackFace = "Arial";

// Narrows a 64-bit sum to int within ±kMaxCoordinate, so later additions cannot overflow; for
// example 300000000 becomes 268435456.
int Clamp64(int64_t nValue)
{
    return static_cast<int>(std::clamp<int64_t>(nValue, -kMaxCoordinate, kMaxCoordinate));
}

// Steps past the byte at pos and any UTF-8 continuation bytes (10xxxxxx) after it, so a forced
// character is never cut inside a sequence: with "é" (C3 A9) at 0 it returns 2. Callers pass a pos
// inside the text.
size_t NextCodePoint(std::string_view text, size_t pos)
{
    ++pos;
    while (pos < text.size() && (static_cast<uint8_t>(text[pos]) & 0xC0) == 0x80)
        ++pos;
    return pos;
}

// Where a flow's layout reached: its right-most extent and its bottom.
struct Extent {
    int nRight = 0;
    int nBottom = 0;
};

// One engine serves one layout call. It holds the line counter shared by every flow and a
// measurement cache keyed by flow addresses, so the document must stay unchanged while the engine
// exists.
class CLayoutEngine {
public:
    // The base line height is measured in the document's face at HTML size 1 at this zoom. It is
    // kept at 1 or more and sets list margins and the half line used for paragraph spacing. A DPI
    // of zero or less falls back to the screen DPI.
    CLayoutEngine(const HTMLDocument& document, CDrawDC& dc, int nZoom, HTMLLayout& out)
        : m_document(document), m_dc(dc), m_nZoom(std::clamp(nZoom, 0, kHTMLMaxZoom)), m_out(out)
    {
        SelectFont(document.baseFont.strFace, HTMLSizeToPoints(1, m_nZoom), false, false, false);
        m_nLineHeight = std::max(m_dc.GetLineHeight(), 1);
        m_nHalfLine = m_nLineHeight / 2;
        m_nDpi = m_dc.GetDpiX() > 0 ? m_dc.GetDpiX() : plat::kScreenDpi;
    }

    // A right edge at or past kNaturalRight asks for natural width: lines are not aligned, and
    // percentage widths count against one pixel. The right edge is kept at least one pixel past
    // the left.
    Extent Layout(int nLeft, int nTop, int nRight)
    {
        const bool bNatural = nRight >= CHTMLSection::kNaturalRight;
        return LayoutFlow(m_document.flow, nLeft, nTop, std::max(nRight, nLeft + 1), bNatural, true);
    }

private:
    // A floating image keeps its width on its side of every line that starts above nBottom.
    struct Float {
        int nWidth;
        int nBottom;
        bool bLeft;
    };

    // The state of one flow being laid out.
    struct FlowState {
        // Flow bounds; nLeft and nRight hold before floats are taken off, and nRight is at least
        // nLeft + 1.
        int nLeft = 0, nRight = 0;
        bool bNatural = false;
        // False while measuring: boxes are then not stored and text is not copied, but the
        // geometry and the extent are worked out just the same.
        bool bEmit = false;
        int y = 0;
        int nAlign = 0;
        // The after-spacing of the last paragraph, in half lines, added to the next paragraph's
        // before-spacing. Lists, quotes and tables set it back to 0.
        int nPreviousAfter = 0;
        // Starts at (left, top), so an empty flow has zero size.
        Extent extent;
        std::vector<Float> floats;
        // The line being filled.
        bool bLineStarted = false;
        int nLineLeft = 0, nLineRight = 0;
        int x = 0;
        std::vector<HTMLLayoutBox> line;
        // Set by forced line breaks, so an empty line still takes the height of its font.
        int nStrutAscent = 0, nStrutDescent = 0;  // the least a line's height may be
    };

    // ---- Fonts ----

    void SelectFont(const std::string& strFace, int nPoints, bool bBold, bool bItalic, bool bUnderline)
    {
        // An empty face selects the fallback face.
        const char* pszFace = strFace.empty() ? kFallbackFace : strFace.c_str();
        m_dc.SelectFontByName(pszFace, nPoints, bBold, bItalic, bUnderline);
    }

    // ---- Lines ----

    int LeftEdge(const FlowState& fs, int y) const
    {
        // The left edge at y is the flow's left plus the widths of all left floats that still
        // reach below y. For example, a left of 10 with floats 100 and 50 wide gives 160. The sum
        // is taken in 64 bits and then clamped.
        int64_t nEdge = fs.nLeft;
        for (const Float& f : fs.floats)
            if (f.bLeft && f.nBottom > y)
                nEdge += f.nWidth;
        return Clamp64(nEdge);
    }
    // Mirrors LeftEdge: the flow's right minus the widths of the right floats that still reach
    // below y.
    int RightEdge(const FlowState& fs, int y) const
    {
        int64_t nEdge = fs.nRight;
        for (const Float& f : fs.floats)
            if (!f.bLeft && f.nBottom > y)
                nEdge -= f.nWidth;
        return Clamp64(nEdge);
    }

    // Opens the line once, dropping floats whose bottom is at or above y and taking the line's
    // edges at y. When a line is already open it does nothing, so callers may call it freely.
    void StartLine(FlowState& fs)
    {
        if (fs.bLineStarted)
            return;
        std::erase_if(fs.floats, [&](const Float& f) { return f.nBottom <= fs.y; });
        // Floats that leave no room push the line down below the first of them to end.
        while (!fs.floats.empty() && RightEdge(fs, fs.y) - LeftEdge(fs, fs.y) <= 0) {
            // For example, floats ending at 40 and 70 that leave no room at y 0 move y to 40 and
            // drop the first one. The loop stops once the remaining floats leave a positive width.
            int nNext = kMaxCoordinate;
            for (const Float& f : fs.floats)
                nNext = std::min(nNext, f.nBottom);
            fs.y = std::max(fs.y, nNext);
            std::erase_if(fs.floats, [&](const Float& f) { return f.nBottom <= fs.y; });
        }
        fs.bLineStarted = true;
        fs.nLineLeft = LeftEdge(fs, fs.y);
        fs.nLineRight = RightEdge(fs, fs.y);
        fs.x = fs.nLineLeft;
    }

    bool LineEmpty(const FlowState& fs) const { return fs.line.empty(); }

    // Layout ends where coordinates would grow too large, and once the boxes reach their limit.
    bool Done(const FlowState& fs) const
    {
        // The box limit only ends emitting layouts; a measuring pass stops only when coordinates
        // grow too large.
        return fs.y >= kMaxCoordinate || (fs.bEmit && m_out.boxes.size() >= kHTMLMaxBoxes);
    }

    // Closes the open line. Its height is the largest ascent plus the largest descent of its boxes
    // and strut. Boxes share a baseline, are shifted for alignment, are numbered and are moved to
    // the output. y then moves below the line.
    void FinishLine(FlowState& fs)
    {
        if (!fs.bLineStarted)
            return;
        fs.bLineStarted = false;
        // A line that was opened but holds no box and no strut adds no height.
        if (fs.line.empty() && fs.nStrutAscent + fs.nStrutDescent == 0)
            return;
        int nAscent = fs.nStrutAscent, nDescent = fs.nStrutDescent;
        for (const HTMLLayoutBox& box : fs.line) {
            nAscent = std::max(nAscent, box.nAscent);
            nDescent = std::max(nDescent, box.rect.Height() - box.nAscent);
        }
        const int nFree = std::max(fs.nLineRight - fs.x, 0);
        // 1 centres and 2 aligns right; for example, 100 free pixels with alignment 1 shift every
        // box by 50. Natural layout never shifts, because its width has no real end.
        const int nShift = fs.bNatural ? 0 : fs.nAlign == 1 ? nFree / 2 : fs.nAlign == 2 ? nFree : 0;
        // The extent takes the line's end before the alignment shift.
        fs.extent.nRight = std::max(fs.extent.nRight, fs.x);
        // Every finished line takes a number, measured lines too, so numbers only rise and may
        // skip values.
        const int nLine = m_nLines++;
        for (HTMLLayoutBox& box : fs.line) {
            // Puts baselines level: the top is the line top plus the line ascent minus the box
            // ascent. A line ascent of 14 and a box ascent of 10 put the box 4 pixels down.
            const int nTop = fs.y + nAscent - box.nAscent;
            box.rect = {box.rect.left + nShift, nTop, box.rect.right + nShift, nTop + box.rect.Height()};
            box.nLine = nLine;
            // Boxes past kHTMLMaxBoxes are dropped.
            if (fs.bEmit && m_out.boxes.size() < kHTMLMaxBoxes)
                m_out.boxes.push_back(std::move(box));
        }
        fs.line.clear();
        fs.nStrutAscent = fs.nStrutDescent = 0;
        fs.y = Clamp64(int64_t{fs.y} + nAscent + nDescent);
        fs.extent.nBottom = std::max(fs.extent.nBottom, fs.y);
    }

    // A box placed outside the lines (floats, rules, markers, frames).
    void Place(FlowState& fs, HTMLLayoutBox box)
    {
        // The extent grows even while measuring, so placed boxes count towards measured sizes.
        fs.extent.nRight = std::max(fs.extent.nRight, box.rect.right);
        fs.extent.nBottom = std::max(fs.extent.nBottom, box.rect.bottom);
        if (fs.bEmit && m_out.boxes.size() < kHTMLMaxBoxes)
            m_out.boxes.push_back(std::move(box));
    }

    // Records a named position at the pen, or at the left edge at y when no line is open, keyed by
    // the ASCII-lowercased name. It records nothing while measuring.
    void AddAnchor(FlowState& fs, const std::string& strName)
    {
        if (!fs.bEmit)
            return;
        const int x = fs.bLineStarted ? fs.x : LeftEdge(fs, fs.y);
        m_out.anchors.emplace(LowerAscii(strName), plat::Point{x, fs.y});
    }

    // ---- Flows ----

    Extent LayoutFlow(const HTMLFlow& flow, int nLeft, int nTop, int nRight, bool bNatural, bool bEmit)
    {
        // Blocks are laid out top to bottom from nTop, and each one ends any open line first. The
        // right edge is kept one pixel past the left, as in Layout.
        FlowState fs;
        fs.nLeft = nLeft;
        fs.nRight = std::max(nRight, nLeft + 1);
        fs.bNatural = bNatural;
        fs.bEmit = bEmit;
        fs.y = nTop;
        fs.extent = {nLeft, nTop};
        for (const HTMLBlock& block : flow.blocks) {
            if (Done(fs))
                break;
            switch (block.kind) {
            case HTMLBlock::kParagraph:
                LayoutParagraph(fs, block);
                break;
            case HTMLBlock::kTable:
                LayoutTable(fs, *block.pTable);
                break;
            case HTMLBlock::kList:
                LayoutList(fs, *block.pList);
                break;
            case HTMLBlock::kQuote:
                LayoutQuote(fs, *block.pQuote);
                break;
            }
        }
        FinishLine(fs);
        // Floats may hang below the last line, and the flow's bottom reaches past them.
        for (const Float& f : fs.floats)
            fs.extent.nBottom = std::max(fs.extent.nBottom, f.nBottom);
        fs.extent.nBottom = std::max(fs.extent.nBottom, fs.y);
        return fs.extent;
    }

    // The size of a flow laid out within a width, without boxes; each flow and width once.
    plat::Size MeasureFlow(const HTMLFlow& flow, int nWidth, bool bNatural)
    {
        // Keyed by the flow's address, its width and the natural flag. ColumnWidths and measuring
        // passes over tables then do not lay out the same cell more than once. A measurement still
        // advances m_nLines and changes the font selected in the DC.
        const MeasureKey key{&flow, nWidth, bNatural};
        if (const auto it = m_measures.find(key); it != m_measures.end())
            return it->second;
        const Extent extent = LayoutFlow(flow, 0, 0, nWidth, bNatural, false);
        const plat::Size size{extent.nRight, extent.nBottom};
        m_measures.emplace(key, size);
        return size;
    }

    // Spacings add rather than collapse: an after of 1 followed by a before of 2, with a half line
    // of 8, gives 24 pixels.
    void ParagraphBreak(FlowState& fs, int nBefore, int nAfter)
    {
        FinishLine(fs);
        fs.y = Clamp64(int64_t{fs.y} + int64_t{fs.nPreviousAfter + nBefore} * m_nHalfLine);
        fs.nPreviousAfter = nAfter;
    }

    void LayoutParagraph(FlowState& fs, const HTMLBlock& block)
    {
        // The break comes before the new alignment is set, so the line it finishes keeps the
        // alignment of the paragraph it belongs to.
        ParagraphBreak(fs, block.nSpaceBefore, block.nSpaceAfter);
        fs.nAlign = block.nAlign;
        for (const HTMLInline& item : block.items) {
            if (Done(fs))
                break;
            switch (item.kind) {
            case HTMLInline::kText:
                LayoutText(fs, item);
                break;
            case HTMLInline::kImage:
                LayoutImage(fs, item);
                break;
            case HTMLInline::kRule:
                LayoutRule(fs, item);
                break;
            case HTMLInline::kAnchor:
                AddAnchor(fs, item.strName);
                break;
            }
        }
    }

    // ---- Inline items ----

    void LayoutText(FlowState& fs, const HTMLInline& item)
    {
        // The font is selected once for the whole run, so every piece below uses its metrics.
        // Linked text is always underlined.
        const HTMLFontState& font = item.font;
        const int nPoints = HTMLSizeToPoints(font.nSize, m_nZoom);
        const bool bUnderline = font.bUnderline || item.nLink >= 0;
        SelectFont(font.strFace, nPoints, font.bBold, font.bItalic, bUnderline);
        const int nLineHeight = m_dc.GetLineHeight();
        const int nAscent = m_dc.GetAscent();
        const std::string_view text = item.strText;
        size_t pos = 0;
        while (pos < text.size() && !Done(fs)) {
            if (text[pos] == '\n') {
                // A forced break sets a strut from this font and then ends the line, so even an
                // empty line gets the font's height.
                StartLine(fs);
                fs.nStrutAscent = std::max(fs.nStrutAscent, nAscent);
                fs.nStrutDescent = std::max(fs.nStrutDescent, nLineHeight - nAscent);
                FinishLine(fs);
                ++pos;
                continue;
            }
            StartLine(fs);
            const bool bEmpty = LineEmpty(fs);
            // Leading blanks are skipped. If only blanks are left before a break or the end,
            // continue goes back to the loop, which either handles the break or ends.
            if (bEmpty) {  // no blanks at the start of a line
                while (pos < text.size() && text[pos] == ' ')
                    ++pos;
                if (pos >= text.size() || text[pos] == '\n')
                    continue;
            }
            size_t next = pos;
            plat::Size fitted;
            // FitText is given the width still free on the line. The results are read as how far
            // next got past pos, the size of that piece, and whether the whole rest fitted.
            const bool bAll = m_dc.FitText(std::max(fs.nLineRight - fs.x, 0), text, next, fitted, bEmpty);
            // Nothing fitted. A line that already holds boxes is finished and the text is tried
            // again on a fresh line. An empty line takes one code point all the same, so the loop
            // always moves forward.
            if (next <= pos) {
                if (!bEmpty) {  // nothing fits beside what the line holds
                    FinishLine(fs);
                    continue;
                }
                // Not even one character fits an empty line: it takes one all the same.
                next = NextCodePoint(text, pos);
                fitted = {m_dc.GetTextWidth(text.substr(pos, next - pos)), nLineHeight};
            } else if (!bAll && !bEmpty && text[next - 1] != ' ') {
                FinishLine(fs);  // a word cut short goes to the next line whole
                continue;
            }
            // Each fitted piece becomes one box starting at the pen, one font line high and with
            // the font's ascent, so FinishLine can align it with the others.
            HTMLLayoutBox box;
            box.kind = HTMLBoxKind::kText;
            box.rect = {fs.x, fs.y, Clamp64(int64_t{fs.x} + fitted.cx), fs.y + nLineHeight};
            box.nAscent = nAscent;
            box.nLink = item.nLink;
            // Copying text and face matters only for drawing; measuring keeps only the geometry.
            if (fs.bEmit) {  // measuring needs only the geometry
                box.strText = std::string(text.substr(pos, next - pos));
                box.strFace = font.strFace.empty() ? kFallbackFace : font.strFace;
            }
            box.nPoints = nPoints;
            box.bBold = font.bBold;
            box.bItalic = font.bItalic;
            box.bUnderline = bUnderline;
            box.uColour = font.uColour;
            box.background = font.background;
            fs.x = box.rect.right;
            fs.line.push_back(std::move(box));
            pos = next;
            // After a partial fit the line is full, so it is finished here. When a break follows,
            // the break handling finishes the line instead.
            if (!bAll && pos < text.size() && text[pos] != '\n')
                FinishLine(fs);
        }
    }

    // Width is the set length or the picture's own, and a set width may be a percentage of the
    // line. Height ignores percentages and falls back to the picture's own. Both are clamped
    // before and after scaling, and then the border is added on each side: a width of 100 with
    // border 2 takes 104.
    void LayoutImage(FlowState& fs, const HTMLInline& item)
    {
        StartLine(fs);
        const plat::Size natural = item.pImage ? item.pImage->GetSize() : plat::Size{};
        // In natural layout percentages count against one pixel, so 50% resolves to 0.
        const int nAvailable = fs.bNatural ? 1 : fs.nLineRight - fs.nLineLeft;
        int nWidth = item.width.bSet ? item.width.Resolve(nAvailable) : natural.cx;
        int nHeight = item.height.bSet && !item.height.bPercent ? item.height.nValue : natural.cy;
        nWidth = std::clamp(m_dc.ScaleX(std::clamp(nWidth, 0, kHTMLMaxPixels)), 0, kHTMLMaxPixels);
        nHeight = std::clamp(m_dc.ScaleY(std::clamp(nHeight, 0, kHTMLMaxPixels)), 0, kHTMLMaxPixels);
        const int nBorder = std::clamp(item.nBorder, 0, kHTMLMaxPixels);
        nWidth += 2 * nBorder;
        nHeight += 2 * nBorder;

        HTMLLayoutBox box;
        box.kind = HTMLBoxKind::kImage;
        box.nLink = item.nLink;
        box.pImage = item.pImage;
        box.strText = item.strSource;
        box.nBorder = nBorder;
        box.uColour = item.font.uColour;
        // Alignments 0 and 2 float. The others sit in the line.
        const bool bFloat = item.nAlign == 0 || item.nAlign == 2;
        // An image that does not fit beside what the line already holds starts a new line. Alone
        // on a line, it is placed even when it is wider.
        if (!LineEmpty(fs) && int64_t{fs.x} + nWidth > fs.nLineRight) {
            FinishLine(fs);
            StartLine(fs);
        }
        if (bFloat) {
            // Natural layout has no real right edge to float against.
            const bool bLeft = item.nAlign == 0 || fs.bNatural;  // measuring: all floats count from the left
            int nLeft = 0;
            if (bLeft) {
                nLeft = fs.nLineLeft;
                // A left float takes the start of the line. For example, a float 40 wide moves a
                // box at 10–50 to 50–90, and the pen moves with it.
                for (HTMLLayoutBox& lineBox : fs.line) {  // what the line holds moves past it
                    lineBox.rect.left += nWidth;
                    lineBox.rect.right += nWidth;
                }
                fs.nLineLeft += nWidth;
                fs.x += nWidth;
            } else {
                nLeft = fs.nLineRight - nWidth;
                fs.nLineRight -= nWidth;
            }
            box.rect = {nLeft, fs.y, nLeft + nWidth, fs.y + nHeight};
            // The recorded float narrows the following lines until y passes its bottom.
            fs.floats.push_back({nWidth, box.rect.bottom, bLeft});
            fs.extent.nRight = std::max(fs.extent.nRight, fs.x);
            Place(fs, std::move(box));
            return;
        }
        box.rect = {fs.x, fs.y, fs.x + nWidth, fs.y + nHeight};
        // Vertical alignment is set through the ascent. Alignments 1 and 4 put half the height
        // above the baseline. Alignment 3 takes the tallest ascent on the line so far: a 30-pixel
        // image on a line of ascent 12 hangs 18 below. The others sit on the baseline.
        switch (item.nAlign) {
        case 1:
        case 4:
            box.nAscent = nHeight / 2;
            break;  // centre, middle
        case 3: {  // top: its top at the line's
            int nLineAscent = 0;
            for (const HTMLLayoutBox& lineBox : fs.line)
                nLineAscent = std::max(nLineAscent, lineBox.nAscent);
            box.nAscent = nLineAscent > 0 ? std::min(nLineAscent, nHeight) : nHeight;
            break;
        }
        default:
            box.nAscent = nHeight;
            break;  // bottom
        }
        fs.x = box.rect.right;
        fs.line.push_back(std::move(box));
    }

    // A rule takes its own band. Any open line is ended, the edges at y are read, and then
    // bLineStarted is cleared, so the next content opens a fresh line below the rule.
    void LayoutRule(FlowState& fs, const HTMLInline& item)
    {
        FinishLine(fs);
        StartLine(fs);
        const int nAvailable = std::max(fs.nLineRight - fs.nLineLeft, 0);
        // For example, with 400 available, 50% gives 200, and centring adds 100 to the left. In
        // natural layout a percentage gives 1, and the width is capped at kHTMLMaxPixels instead
        // of the available width.
        int nWidth = item.width.bPercent ? (fs.bNatural ? 1 : item.width.Resolve(nAvailable))
                                         : m_dc.ScaleX(std::clamp(item.width.nValue, 0, kHTMLMaxPixels));
        nWidth = std::clamp(nWidth, 0, fs.bNatural ? kHTMLMaxPixels : std::max(nAvailable, 0));
        int nLeft = fs.nLineLeft;
        if (!fs.bNatural && item.nAlign == 1)
            nLeft += (nAvailable - nWidth) / 2;
        else if (!fs.bNatural && item.nAlign == 2)
            nLeft += nAvailable - nWidth;
        // The size is scaled like other pixel values and never grows past kHTMLMaxPixels.
        const int nHeight = std::clamp(m_dc.ScaleY(item.nRuleSize), 0, kHTMLMaxPixels);
        fs.bLineStarted = false;
        HTMLLayoutBox box;
        box.kind = HTMLBoxKind::kRule;
        box.rect = {nLeft, fs.y, nLeft + nWidth, fs.y + nHeight};
        box.nLink = item.nLink;
        box.bNoShade = item.bNoShade;
        // An unset colour draws in grey.
        box.uColour = item.ruleColour.bSet ? item.ruleColour.uValue : kRuleColour;
        // The rule adds only its own height; no paragraph spacing is added.
        fs.y = box.rect.bottom;
        Place(fs, std::move(box));
    }

    // ---- Lists and quotes ----

    void LayoutList(FlowState& fs, const HTMLList& list)
    {
        // Each item gets a marker right-aligned in an indent column, and its flow starts a gap
        // past that column. The list has one base line of space above and below.
        FinishLine(fs);
        // At 96 DPI: indent 24 and gap 12 (compact: 12 and 6), so the content starts 36 pixels in.
        const int nIndent = m_nDpi * (list.bCompact ? 1 : 2) / 8;
        const int nGap = m_nDpi * (list.bCompact ? 1 : 2) / 16;
        fs.y = Clamp64(int64_t{fs.y} + m_nLineHeight);
        int nNumber = 0;
        for (const HTMLListItem& item : list.items) {
            if (Done(fs))
                break;
            const int nLeft = LeftEdge(fs, fs.y);
            const int nTop = fs.y;
            int nMarkerBottom = nTop;
            if (item.bMarker) {
                HTMLLayoutBox marker;
                marker.kind = HTMLBoxKind::kText;
                marker.bMarker = true;
                const HTMLFontState& font = item.markerFont;
                if (list.bOrdered) {
                    // Only marked items take a number, so unmarked items do not use up numbers.
                    marker.strText = std::to_string(++nNumber) + ".";
                    marker.strFace = font.strFace.empty() ? kFallbackFace : font.strFace;
                    marker.nPoints = HTMLSizeToPoints(font.nSize, m_nZoom);
                    marker.bBold = font.bBold;
                    marker.bItalic = font.bItalic;
                    marker.bUnderline = font.bUnderline;
                } else {
                    marker.strText = kBullet;
                    marker.strFace = kBulletFace;
                    // The bullet's colour still comes from the marker font.
                    marker.nPoints = HTMLSizeToPoints(2, m_nZoom);
                }
                marker.uColour = font.uColour;
                // The font is selected so the width and ascent below belong to the marker's own
                // font.
                SelectFont(marker.strFace, marker.nPoints, marker.bBold, marker.bItalic, marker.bUnderline);
                const int nWidth = m_dc.GetTextWidth(marker.strText);
                const int nRight = nLeft + nIndent;
                marker.rect = {nRight - nWidth, nTop, nRight, nTop + m_dc.GetLineHeight()};
                marker.nAscent = m_dc.GetAscent();
                marker.nLine = m_nLines;  // the line the item's first line will be
                nMarkerBottom = marker.rect.bottom;
                Place(fs, std::move(marker));
            }
            // The item's right edge stays one pixel past its content left, even when the indent
            // passes the flow's right.
            const Extent extent = LayoutFlow(item.flow, nLeft + nIndent + nGap, nTop,
                                             std::max(fs.nRight, nLeft + nIndent + nGap + 1), fs.bNatural, fs.bEmit);
            fs.extent.nRight = std::max(fs.extent.nRight, extent.nRight);
            // The next item starts below both the marker and the item's flow.
            fs.y = std::max(nMarkerBottom, extent.nBottom);
        }
        fs.y = Clamp64(int64_t{fs.y} + m_nLineHeight);
        fs.extent.nBottom = std::max(fs.extent.nBottom, fs.y);
        // Spacing from before the list is not carried over to the paragraph after it.
        fs.nPreviousAfter = 0;
    }

    void LayoutQuote(FlowState& fs, const HTMLFlow& quote)
    {
        // Adds the last paragraph's after-spacing plus one half line before the quote.
        ParagraphBreak(fs, 1, 1);
        // An inset of 3/8 inch, 36 pixels at 96 DPI, on each side, measured from the edges at the
        // current y after floats.
        const int nInset = m_nDpi * 3 / 8;
        const int nLeft = LeftEdge(fs, fs.y) + nInset;
        const int nRight = fs.bNatural ? fs.nRight : std::max(RightEdge(fs, fs.y) - nInset, nLeft + 1);
        const Extent extent = LayoutFlow(quote, nLeft, fs.y, nRight, fs.bNatural, fs.bEmit);
        fs.extent.nRight = std::max(fs.extent.nRight, extent.nRight);
        // One half line below the quote.
        fs.y = Clamp64(int64_t{extent.nBottom} + m_nHalfLine);
        fs.extent.nBottom = std::max(fs.extent.nBottom, fs.y);
        fs.nPreviousAfter = 0;
    }

    // ---- Tables ----

    void LayoutTable(FlowState& fs, const HTMLTable& table)
    {
        // Opening and then clearing a line only reads the edges at y after floats, so the table
        // starts at that left edge.
        FinishLine(fs);
        StartLine(fs);
        fs.bLineStarted = false;
        const int nLeft = fs.nLineLeft;
        const int nAvailable = std::max(fs.nLineRight - fs.nLineLeft, 1);
        size_t nColumns = 0;
        for (const auto& row : table.rows)
            nColumns = std::max(nColumns, row.size());

        const int64_t nSpacing = m_dc.ScaleX(table.nSpacing);
        const int64_t nPadding = m_dc.ScaleX(table.nPadding);
        const int64_t nBorder = m_dc.ScaleX(table.nBorder);
        // Cells get a one-pixel border whenever the table has any border, however wide that border
        // is.
        const int64_t nCellBorder = table.nBorder > 0 ? 1 : 0;
        const std::vector<int> widths = ColumnWidths(table, nColumns, nAvailable, fs.bNatural);
        // Must agree with the overhead in ColumnWidths. With 2 columns, border 1, spacing 2,
        // padding 1 and widths 50 and 60: 2 + 6 + 1 + 54 + 64 = 127.
        int64_t nTableWidth = 2 * nBorder + nSpacing * (static_cast<int64_t>(nColumns) + 1) + 1;
        for (int nWidth : widths)
            nTableWidth += nWidth + 2 * nPadding + 2 * nCellBorder;
        int64_t nTableLeft = nLeft;
        // Alignment applies only when the table is narrower than the room and the layout is not
        // natural.
        if (!fs.bNatural && nTableWidth < nAvailable) {
            if (table.nAlign == 1)
                nTableLeft += (nAvailable - nTableWidth) / 2;
            else if (table.nAlign == 2)
                nTableLeft += nAvailable - nTableWidth;
        }
        const int nTop = fs.y;
        // The table's frame goes first, so that it is painted below its cells.
        size_t nFrame = SIZE_MAX;
        // A frame is made only when the table has a border or colours. Its rect is filled in once
        // the height of all rows is known.
        if (fs.bEmit && !Done(fs) && (table.nBorder > 0 || table.colours.AnySet())) {
            nFrame = m_out.boxes.size();
            HTMLLayoutBox& frame = m_out.boxes.emplace_back();
            frame.kind = HTMLBoxKind::kFrame;
            frame.colours = table.colours;
            frame.uLight = table.uLight;
            frame.uDark = table.uDark;
            frame.nBorder = static_cast<int>(nBorder);
        }
        // Rows start inside the table border and the first spacing.
        int64_t y = nTop + nBorder + nSpacing;
        for (const auto& row : table.rows) {
            if (y >= kMaxCoordinate || Done(fs))
                break;
            int64_t x = nTableLeft + nBorder + nSpacing;
            int64_t nRowHeight = 0;
            std::vector<std::pair<size_t, int64_t>> cellFrames;  // box index, left
            for (size_t c = 0; c < row.size() && !Done(fs); ++c) {
                const HTMLCell& cell = row[c];
                const int64_t nOuter = widths[c] + 2 * nPadding + 2 * nCellBorder;
                if (fs.bEmit && (table.nBorder > 0 || cell.colours.AnySet())) {
                    cellFrames.emplace_back(m_out.boxes.size(), x);
                    HTMLLayoutBox& frame = m_out.boxes.emplace_back();
                    frame.kind = HTMLBoxKind::kFrame;
                    frame.colours = cell.colours;
                    frame.uLight = cell.uLight;
                    frame.uDark = cell.uDark;
                    frame.nBorder = static_cast<int>(nCellBorder);
                    frame.bInset = true;
                    // Starts with zero height. Its bottom is set once every cell of the row has
                    // given its height.
                    frame.rect = {Clamp64(x), Clamp64(y), Clamp64(x + nOuter), Clamp64(y)};
                }
                const int nContentLeft = Clamp64(x + nCellBorder + nPadding);
                const int nContentTop = Clamp64(y + nCellBorder + nPadding);
                int64_t nContentHeight = 0;
                // Emitting lays the cell out in place. Measuring uses the cached size. Cells are
                // never laid out at natural width.
                if (fs.bEmit) {
                    const Extent extent = LayoutFlow(cell.flow, nContentLeft, nContentTop,
                                                     nContentLeft + std::max(widths[c], 1), false, true);
                    nContentHeight = extent.nBottom - nContentTop;
                } else {
                    nContentHeight = MeasureFlow(cell.flow, std::max(widths[c], 1), false).cy;
                }
                int64_t nHeight = nContentHeight + 2 * (nPadding + nCellBorder);
                // A fixed height can only raise a cell; percentage heights are ignored.
                if (cell.height.bSet && !cell.height.bPercent)
                    nHeight = std::max<int64_t>(nHeight, m_dc.ScaleY(cell.height.nValue));
                nRowHeight = std::max(nRowHeight, nHeight);
                x += nOuter + nSpacing;
            }
            for (const auto& [nIndex, nCellLeft] : cellFrames)
                m_out.boxes[nIndex].rect.bottom = Clamp64(y + nRowHeight);
            // Every cell frame in the row spans the row's full height, so the frames line up.
            y += nRowHeight + nSpacing;
        }
        y += nBorder;
        const plat::Rect rect{Clamp64(nTableLeft), nTop, Clamp64(nTableLeft + nTableWidth), Clamp64(y)};
        if (nFrame != SIZE_MAX)
            m_out.boxes[nFrame].rect = rect;
        fs.y = rect.bottom;
        fs.extent.nRight = std::max(fs.extent.nRight, rect.right);
        fs.extent.nBottom = std::max(fs.extent.nBottom, fs.y);
        fs.nPreviousAfter = 0;
        // Tables aligned neither left (0) nor right (2) are followed by a paragraph break of one
        // half line.
        if (table.nAlign != 0 && table.nAlign != 2)
            ParagraphBreak(fs, 1, 1);
    }

    // The content width of each column within the available width.
    std::vector<int> ColumnWidths(const HTMLTable& table, size_t nColumns, int nAvailable, bool bNatural)
    {
        // A column's minimum is its widest cell laid out at one pixel, or at natural width for
        // nowrap cells. Its maximum is its widest cell laid out at the cell's set width, or at
        // unbounded width when no width is set. The first cell with a width gives the column its
        // wanted width.
        std::vector<int64_t> minimum(nColumns, 0), maximum(nColumns, 0);
        std::vector<HTMLLength> given(nColumns);
        for (const auto& row : table.rows)
            for (size_t c = 0; c < row.size(); ++c) {
                const HTMLCell& cell = row[c];
                const int nMinimumWidth = cell.bNoWrap ? kUnboundedWidth : 1;
                minimum[c] = std::max<int64_t>(minimum[c], MeasureFlow(cell.flow, nMinimumWidth, cell.bNoWrap).cx);
                int nCellWidth = kUnboundedWidth;
                if (cell.width.bSet)
                    nCellWidth = cell.width.bPercent ? std::max(cell.width.Resolve(nAvailable), 1)
                                                     : std::max(m_dc.ScaleX(cell.width.nValue), 1);
                maximum[c] =
                    std::max<int64_t>(maximum[c], MeasureFlow(cell.flow, nCellWidth, nCellWidth >= kUnboundedWidth).cx);
                if (cell.width.bSet && !given[c].bSet)
                    given[c] = cell.width;
            }
        std::vector<int> widths(nColumns, 0);
        if (nColumns == 0)
            return widths;
        const int64_t nCount = static_cast<int64_t>(nColumns);
        // The same terms as the table width in LayoutTable except the columns: 2 columns, spacing
        // 2, border 1 and padding 1 give 6 + 6 + 1 + 4 = 17.
        const int64_t nOverhead = m_dc.ScaleX(table.nSpacing) * (nCount + 1) +
                                  (m_dc.ScaleX(table.nBorder) + nCount * m_dc.ScaleX(table.nPadding)) * 2 + 1 +
                                  (table.nBorder > 0 ? 2 * nCount : 0);
        int64_t nSumMinimum = 0, nSumMaximum = 0;
        for (size_t c = 0; c < nColumns; ++c) {
            maximum[c] = std::max(maximum[c], minimum[c]);
            nSumMinimum += minimum[c];
            nSumMaximum += maximum[c];
        }
        // A percentage table width means nothing in natural layout.
        const bool bHasWidth = table.width.bSet && !(bNatural && table.width.bPercent);
        std::vector<int64_t> result(nColumns, 0);
        // Without a table width, columns that fit at their maxima keep them.
        if (!bHasWidth && nSumMaximum + nOverhead <= nAvailable) {
            result = maximum;
        } else {
            int64_t nTableWidth = nAvailable;
            if (bHasWidth)
                nTableWidth = table.width.bPercent ? std::min<int64_t>(table.width.Resolve(nAvailable), nAvailable)
                                                   : m_dc.ScaleX(table.width.nValue);
            // The table is never narrower than its minima plus overhead, which is what keeps
            // nRemaining from going negative.
            nTableWidth = std::max(nTableWidth, nSumMinimum + nOverhead);
            const int64_t nSpace = nTableWidth - nOverhead;
            std::vector<int64_t> want(nColumns, -1);
            int64_t nWantedExtra = 0, nWantedTotal = 0;
            size_t nGiven = 0;
            for (size_t c = 0; c < nColumns; ++c) {
                if (!given[c].bSet)
                    continue;
                // A percentage is taken of the table width, not of the space left for content. A
                // wanted width is never below the column's minimum.
                want[c] = std::max(given[c].bPercent ? nTableWidth * given[c].nValue / 100
                                                     : int64_t{m_dc.ScaleX(given[c].nValue)},
                                   minimum[c]);
                nWantedExtra += want[c] - minimum[c];
                nWantedTotal += want[c];
                ++nGiven;
            }
            const int64_t nRemaining = nSpace - nSumMinimum;  // never negative
            // For example, 30 pixels spare against extras of 40 and 20 wanted gives 20 and 10.
            // Unsized columns stay at their minimum.
            if (nRemaining < nWantedExtra) {
                // Not enough for what the sized columns want: shared among them in proportion.
                for (size_t c = 0; c < nColumns; ++c)
                    result[c] =
                        minimum[c] +
                        (want[c] >= 0 && nWantedExtra > 0 ? nRemaining * (want[c] - minimum[c]) / nWantedExtra : 0);
            } else {
                const bool bAllGiven = nGiven == nColumns;
                // What is left once sized columns have what they want and unsized columns their
                // minimum.
                int64_t nRest = nSpace - nWantedTotal;
                for (size_t c = 0; c < nColumns; ++c)
                    if (want[c] >= 0)
                        result[c] = want[c];
                    else
                        nRest -= minimum[c];
                // The rest evenly, the pixels that do not divide to the first columns.
                const int64_t nShares = bAllGiven ? nCount : nCount - static_cast<int64_t>(nGiven);
                // For example, 10 pixels among three columns gives 4, 3 and 3. When every column
                // is sized, the rest is added on top of what each one wants.
                const int64_t nShare = nShares > 0 ? std::max<int64_t>(nRest, 0) / nShares : 0;
                int64_t nOdd = nShares > 0 ? std::max<int64_t>(nRest, 0) % nShares : 0;
                for (size_t c = 0; c < nColumns; ++c) {
                    if (!bAllGiven && want[c] >= 0)
                        continue;
                    result[c] = (bAllGiven ? want[c] : minimum[c]) + nShare + (nOdd > 0 ? 1 : 0);
                    nOdd = std::max<int64_t>(nOdd - 1, 0);
                }
            }
        }
        // Every width ends between 1 and a quarter of kMaxCoordinate, so the sums in LayoutTable
        // stay small.
        for (size_t c = 0; c < nColumns; ++c)
            widths[c] = static_cast<int>(std::clamp<int64_t>(result[c], 1, kMaxCoordinate / 4));
        return widths;
    }

    // Drawn for rules whose colour markup did not set.
    static constexpr uint32_t kRuleColour = 0x808080;

    // The same flow at the same width and mode reuses its measurement.
    struct MeasureKey {
        const HTMLFlow* pFlow;
        int nWidth;
        bool bNatural;
        bool operator==(const MeasureKey&) const = default;
    };
    struct MeasureKeyHash {
        size_t operator()(const MeasureKey& key) const
        {
            // Mixes the width and mode into the pointer's hash; keys that collide are told apart
            // by operator==.
            return std::hash<const void*>()(key.pFlow) ^ (static_cast<size_t>(key.nWidth) * 2654435761u) ^ key.bNatural;
        }
    };

    const HTMLDocument& m_document;
    CDrawDC& m_dc;
    int m_nZoom;
    HTMLLayout& m_out;
    // Base line height from the constructor, and half of it, the unit of paragraph spacing.
    int m_nLineHeight = 1;
    int m_nHalfLine = 0;
    int m_nDpi = plat::kScreenDpi;
    // The next line number, shared by all flows.
    int m_nLines = 0;
    // Sizes of flows already measured, for the life of this engine only.
    std::unordered_map<MeasureKey, plat::Size, MeasureKeyHash> m_measures;
};

}  // namespace

// Each call builds a fresh engine, so the line numbers and measurement cache start over. The size
// is measured from (nLeft, nTop) and is never negative.
HTMLLayout LayoutHTMLDocument(const HTMLDocument& document, CDrawDC& dc, int nZoom, int nLeft, int nTop, int nRight)
{
    HTMLLayout layout;
    CLayoutEngine engine(document, dc, nZoom, layout);
    const Extent extent = engine.Layout(nLeft, nTop, nRight);
    layout.size = {std::max(extent.nRight - nLeft, 0), std::max(extent.nBottom - nTop, 0)};
    return layout;
}
