// The document an HTML section shows: a flow of paragraphs, tables, lists and block quotes, and
// the builder that makes one from the markup's events. Values from markup are held within
// bounds here, and containers are nested only so deep, so that layout never meets a number or
// a depth it cannot handle.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "images/Image.h"

class CSchemeClient;

// ---- Bounds on what markup may ask for ----
inline constexpr int kHTMLMaxPixels = 4096;  // widths, heights, borders, spacing, padding
inline constexpr int kHTMLMinPoints = 1;  // absolute font sizes
inline constexpr int kHTMLMaxPoints = 72;
inline constexpr int kHTMLMaxSize = 7;  // HTML sizes 0 to 7
inline constexpr int kHTMLMaxZoom = 4;  // zoom levels 0 to 4
inline constexpr size_t kHTMLMaxFaceName = 31;
// Tables inside tables beyond this depth, and lists and quotes beyond theirs, are not made:
// their content joins the flow they stand in.
inline constexpr int kHTMLMaxTableDepth = 8;
inline constexpr int kHTMLMaxListDepth = 48;

// Points of an HTML size (0 to 7, larger counts as 7) at a zoom level (0 to 4).
int HTMLSizeToPoints(int nSize, int nZoom);

struct HTMLColour {
    uint32_t uValue = 0;
    bool bSet = false;
};

// The background of a box: a colour and the colours of its sides (gradients towards them).
struct HTMLSideColours {
    HTMLColour background, left, right, top, bottom;
    bool AnySet() const { return background.bSet || left.bSet || right.bSet || top.bSet || bottom.bSet; }
};

// A width or height from markup: none, pixels (0 to kHTMLMaxPixels) or a percentage (0 to 100).
struct HTMLLength {
    int nValue = 0;
    bool bSet = false;
    bool bPercent = false;
    // The pixels of the length within an available width.
    int Resolve(int nAvailable) const
    {
        return bPercent ? static_cast<int>(int64_t{nAvailable} * nValue / 100) : nValue;
    }
};

// The font and colours text is written in.
struct HTMLFontState {
    uint32_t uColour = 0;
    HTMLColour background;
    std::string strFace;  // at most kHTMLMaxFaceName bytes
    int nSize = 3;  // an HTML size 0 to 7, or, when negative, an absolute size in points
    bool bBold = false, bItalic = false, bUnderline = false;
    int nAlign = -1;  // the alignment of paragraphs begun in this state; -1: the flow's
};

// A link of the document.
struct HTMLLinkTarget {
    std::string strTarget;
    std::string strTitle;
    uint32_t uLinkColour = 0;
    uint32_t uHoverColour = 0;
};

struct HTMLInline {
    enum Kind { kText, kImage, kRule, kAnchor };
    Kind kind = kText;
    int nLink = -1;  // the link it belongs to, or -1
    // Text runs: the text, with "\n" for a forced line break.
    std::string strText;
    HTMLFontState font;
    // Images: the source name and its picture (none when it could not be loaded).
    std::string strSource;
    CImagePtr pImage;
    HTMLLength width, height;  // images and rules
    int nBorder = 0;
    int nAlign = 0;  // images: 0 to 5 (bottom 5 by default); rules: 0 to 2
    // Rules.
    int nRuleSize = 2;
    bool bNoShade = false;
    HTMLColour ruleColour;
    // Named anchors.
    std::string strName;
};

struct HTMLBlock;

struct HTMLFlow {
    std::vector<HTMLBlock> blocks;
    int nDefaultAlign = 0;  // of the paragraphs that open in it
};

struct HTMLCell {
    HTMLFlow flow;
    HTMLLength width, height;
    bool bNoWrap = false;
    HTMLSideColours colours;
    uint32_t uLight = 0, uDark = 0;
};

struct HTMLTable {
    HTMLLength width;
    int nBorder = 0;
    int nAlign = 3;
    int nSpacing = 1;
    int nPadding = 1;
    HTMLSideColours colours;
    uint32_t uLight = 0xFFFFFF, uDark = 0x808080;
    std::vector<std::vector<HTMLCell>> rows;
};

struct HTMLListItem {
    HTMLFlow flow;
    HTMLFontState markerFont;
    bool bMarker = false;
};

struct HTMLList {
    bool bOrdered = false;
    bool bCompact = false;
    std::vector<HTMLListItem> items;
};

struct HTMLBlock {
    enum Kind { kParagraph, kTable, kList, kQuote };
    Kind kind = kParagraph;
    // Paragraphs.
    int nSpaceBefore = 0, nSpaceAfter = 0;  // half lines
    int nAlign = 0;
    std::vector<HTMLInline> items;
    // The others.
    std::unique_ptr<HTMLTable> pTable;
    std::unique_ptr<HTMLList> pList;
    std::unique_ptr<HTMLFlow> pQuote;
};

struct HTMLDocument {
    HTMLFlow flow;
    HTMLSideColours colours;  // "body" background and side colours
    std::vector<HTMLLinkTarget> links;
    HTMLFontState baseFont;
};

// What building needs from the section: its scheme, its colours and where pictures come from.
struct HTMLBuildSettings {
    const CSchemeClient* pScheme = nullptr;  // colours and fonts of markup keys; may be none
    HTMLFontState baseFont;  // the scheme's "html.html-base" in the text colour
    uint32_t uLinkColour = 0;
    uint32_t uHoverColour = 0;
    std::function<CImagePtr(const std::string&)> loadImage;  // none: no pictures
    // Whether the system provides a face; none: every face is taken.
    std::function<bool(const std::string&)> isFaceProvided;
};

// Builds the document of the markup. Never fails: unknown tags and attributes are skipped,
// unterminated tags end with the markup, unknown entities stay as they are.
std::unique_ptr<HTMLDocument> BuildHTMLDocument(std::string_view markup, const HTMLBuildSettings& settings);
