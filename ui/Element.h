// Elements: the skin of one section. An element paints the background, border and corner
// decorations that the scheme gives its owner under a key prefix, and computes the rectangles
// inside its padding, border and margins.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "drawing/DrawDC.h"
#include "platform/Surface.h"
#include "ui/SchemeManager.h"

// Widths of the four sides of a frame, in pixels; never negative.
struct ElementInsets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const ElementInsets&) const = default;
};

class CElement {
public:
    // The background styles of the metric "background.style".
    enum BackgroundStyle : int {
        kBackgroundSolid = 0,
        kBackgroundNone = 1,
        kBackgroundHorizontalGradient = 2,
        kBackgroundVerticalGradient = 3,
        kBackgroundStretched = 4,
        kBackgroundTiled = 5,
    };
    // No side of a frame is wider than this, whatever the scheme says.
    static constexpr int kMaxInset = 4096;

    // Every key is looked up as the prefix followed by the key, with the owner's class path and
    // id path. A prefix is empty or a name; the "." after a name is added when missing.
    explicit CElement(const CSchemeClient& owner, std::string_view prefix = {});

    // Background, border and corner decorations over the rectangle; nothing for an empty one.
    void PaintElement(const plat::Rect& rect, CDrawDC& dc) const;
    // The rectangle inside the padding and the border.
    plat::Rect ContentRect(const plat::Rect& rect) const;
    // The rectangle whose content rectangle is the one given: the padding and border insets,
    // measured on first use and kept, added on every side.
    plat::Rect OuterRect(const plat::Rect& rect) const;
    // The rectangle inside the margins.
    plat::Rect MarginRect(const plat::Rect& rect) const;

    // Each side is its own metric ("margin.left"), or, when that is 0 or absent, the general
    // one ("margin"), or 0; negative and huge values are held within 0 to kMaxInset.
    ElementInsets GetMargins() const;
    ElementInsets GetPadding() const;
    // What the border takes from each side: the "border" width, or with an image border
    // (odd "border.style") the height of "border.top", the width of "border.left" and so on.
    ElementInsets GetBorderInsets() const;
    // Padding and border together: what ContentRect takes from each side.
    ElementInsets GetFrameInsets() const;

    const std::string& GetPrefix() const { return m_strPrefix; }

    // A rectangle less the insets; sides that would cross meet instead, so the result never
    // turns inside out (and never overflows).
    static plat::Rect Deflate(const plat::Rect& rect, const ElementInsets& insets);
    // A rectangle grown by the insets, held within the range of coordinates.
    static plat::Rect Inflate(const plat::Rect& rect, const ElementInsets& insets);

private:
    std::string Key(std::string_view key) const;
    int32_t Metric(std::string_view key) const;
    uint32_t Colour(std::string_view key) const;
    CImagePtr Image(std::string_view key) const;
    // The side's own metric, else the general one, held within 0 to kMaxInset.
    ElementInsets SidedMetric(std::string_view general) const;
    bool HasImageBorder() const;

    void PaintBackground(const plat::Rect& inner, CDrawDC& dc) const;
    void PaintBorder(const plat::Rect& rect, CDrawDC& dc) const;
    void PaintImageBorder(const plat::Rect& rect, CDrawDC& dc) const;
    void PaintCorners(const plat::Rect& inner, CDrawDC& dc) const;

    const CSchemeClient* m_pOwner;
    std::string m_strPrefix;
    mutable bool m_bFrameMeasured = false;
    mutable ElementInsets m_frameInsets;  // what OuterRect adds, once measured
};

// Whether an image has a first frame with pixels to draw.
bool IsDrawableImage(const CImagePtr& pImage);
// Draws frame 0 of an image at its own size with its top-left at the point; nothing for an
// image without pixels.
void DrawImageAt(CDrawDC& dc, const CImagePtr& pImage, int nLeft, int nTop);
// Draws a frame of an image scaled into the rectangle; nothing for an image without pixels or
// an empty rectangle, or one that lies wholly left of or above the origin.
void DrawImageInto(CDrawDC& dc, const CImagePtr& pImage, int nFrame, const plat::Rect& rect);
