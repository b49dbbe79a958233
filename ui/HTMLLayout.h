// The layout of an HTML document: lines of text runs and pictures, floating pictures, rules,
// lists, quotes and tables, placed as boxes within a width. The section turns the boxes into
// child sections; tools and tests read them as they are.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drawing/DrawDC.h"
#include "ui/HTMLDocument.h"
#include "ui/HTMLSection.h"

// Markup that would need more boxes than this is laid out only so far (a popup's text needs a
// few hundred).
inline constexpr size_t kHTMLMaxBoxes = 20000;

struct HTMLLayoutBox {
    HTMLBoxKind kind = HTMLBoxKind::kText;
    plat::Rect rect;  // content coordinates
    int nAscent = 0;  // from the top to the baseline, for lining boxes up
    int nLine = -1;  // the line of text it stands on (-1 for boxes outside lines)
    int nLink = -1;
    bool bMarker = false;  // a list item's number or bullet
    // Text runs (and the font of list markers).
    std::string strText;
    std::string strFace;
    int nPoints = 0;
    bool bBold = false, bItalic = false, bUnderline = false;
    uint32_t uColour = 0;  // text; a rule's colour; a picture's border
    HTMLColour background;
    // Pictures.
    CImagePtr pImage;
    int nBorder = 0;  // pictures and frames
    // Rules.
    bool bNoShade = false;
    // Frames of tables (outset) and cells (inset).
    HTMLSideColours colours;
    uint32_t uLight = 0, uDark = 0;
    bool bInset = false;
};

struct HTMLLayout {
    std::vector<HTMLLayoutBox> boxes;
    // Named anchors by their lower-case names: the first of a name counts.
    std::map<std::string, plat::Point> anchors;
    plat::Size size;  // from the layout's left and top to its widest line and its bottom
};

// Lays the document out between nLeft and nRight from nTop. A right edge of
// CHTMLSection::kNaturalRight or more gives the natural width: percentages of the width count
// for nothing and lines are not aligned. The context's font changes.
HTMLLayout LayoutHTMLDocument(const HTMLDocument& document, CDrawDC& dc, int nZoom, int nLeft, int nTop, int nRight);
