/*
 * Reads a section's skin from the scheme through its owner, composing every key as the element's
 * prefix plus a name, and turns the metrics, colours and images it finds into insets and painted
 * layers. Margins, padding and border widths are read per side with a general fallback, then
 * clamped to 0..kMaxInset. ContentRect and MarginRect shrink a rectangle with Deflate. OuterRect
 * grows one with Inflate, using padding plus border insets that are measured once and cached.
 * PaintElement draws the background inside the border, then the border over the whole rectangle,
 * then corner images on the inner rectangle, each layer over the one before.
 */
#include "ui/Element.h"

#include <algorithm>
#include <climits>

namespace {

// Takes a 64-bit value so that a sum of two ints, as in GetFrameInsets, can be clamped before it
// can overflow; for example -5 gives 0 and 10000 gives kMaxInset (4096).
int ClampInset(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, 0, CElement::kMaxInset));
}

// Saturates a 64-bit coordinate back into int; for example INT_MAX - 10 plus a width of 20 gives
// INT_MAX instead of wrapping to a negative value.
int ClampCoordinate(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// A frame's width or height; 0 for none.
plat::Size ImageSize(const CImagePtr& pImage)
{
    // Checking drawability first means a null pointer or a frameless image yields {0, 0} without
    // being asked for its size, so callers can offset by the result unconditionally.
    return IsDrawableImage(pImage) ? pImage->GetSize() : plat::Size{};
}

}  // namespace

// Needs a non-null pointer, at least one frame, and both dimensions positive; the tiler relies on
// the positive size because it divides by it.
bool IsDrawableImage(const CImagePtr& pImage)
{
    if (!pImage || pImage->GetFrameCount() == 0)
        return false;
    const plat::Size size = pImage->GetSize();
    return size.cx > 0 && size.cy > 0;
}

// Builds the target rectangle from the image's own size, with 64-bit sums saturated to int, then
// hands frame 0 to DrawImageInto; for example a 16x8 image at (10, 20) goes into {10, 20, 26, 28}.
void DrawImageAt(CDrawDC& dc, const CImagePtr& pImage, int nLeft, int nTop)
{
    if (!IsDrawableImage(pImage))
        return;
    const plat::Size size = pImage->GetSize();
    DrawImageInto(dc, pImage, 0,
                  {nLeft, nTop, ClampCoordinate(int64_t{nLeft} + size.cx), ClampCoordinate(int64_t{nTop} + size.cy)});
}

void DrawImageInto(CDrawDC& dc, const CImagePtr& pImage, int nFrame, const plat::Rect& rect)
{
    // The drawing library reads a right or bottom of 0 as "the image's own size"; a rectangle
    // ending there lies wholly outside the surface anyway.
    if (!IsDrawableImage(pImage) || rect.IsEmpty() || rect.right <= 0 || rect.bottom <= 0)
        return;
    // Frame indexes outside 0..GetFrameCount()-1 draw nothing instead of reaching the drawing
    // library.
    if (nFrame < 0 || nFrame >= pImage->GetFrameCount())
        return;
    dc.DrawImageStretched(pImage.get(), nFrame, rect.left, rect.top, rect.right, rect.bottom);
}

// A non-empty prefix gets exactly one trailing dot, so "button" and "button." both become
// "button." and Key("border") then gives "button.border"; an empty prefix leaves keys as they are.
CElement::CElement(const CSchemeClient& owner, std::string_view prefix) : m_pOwner(&owner), m_strPrefix(prefix)
{
    if (!m_strPrefix.empty() && m_strPrefix.back() != '.')
        m_strPrefix += '.';
}

// Reserves the final length so the concatenation allocates once; every scheme lookup in this class
// goes through here.
std::string CElement::Key(std::string_view key) const
{
    std::string composed;
    composed.reserve(m_strPrefix.size() + key.size());
    composed += m_strPrefix;
    composed += key;
    return composed;
}

// Metric, Colour and Image only forward the prefixed key to the owner's scheme lookups;
// SidedMetric treats a metric of 0 as not given.
int32_t CElement::Metric(std::string_view key) const
{
    return m_pOwner->GetSchemeMetric(Key(key));
}

uint32_t CElement::Colour(std::string_view key) const
{
    return m_pOwner->GetSchemeColour(Key(key));
}

CImagePtr CElement::Image(std::string_view key) const
{
    return m_pOwner->GetSchemeImage(Key(key));
}

// The general metric is read once, and each side is read as general + "." + side; a side whose
// value is 0 takes the general value. For example "margin" 4 and "margin.left" 10 give {10, 4, 4,
// 4}.
ElementInsets CElement::SidedMetric(std::string_view general) const
{
    const int32_t nGeneral = Metric(general);
    const std::string base(general);
    const auto side = [&](const char* name) {
        const int32_t nSide = Metric(base + "." + name);
        return ClampInset(nSide != 0 ? nSide : nGeneral);
    };
    return {side("left"), side("top"), side("right"), side("bottom")};
}

ElementInsets CElement::GetMargins() const
{
    return SidedMetric("margin");
}

ElementInsets CElement::GetPadding() const
{
    return SidedMetric("padding");
}

// Only bit 0 of "border.style" is tested, so any odd value selects the image border and the other
// bits have no effect here.
bool CElement::HasImageBorder() const
{
    return (Metric("border.style") & 1) != 0;
}

// With an image border, each side's inset is the extent of that edge image across the side (width
// for left and right, height for top and bottom), or 0 when the image is missing or empty;
// otherwise one clamped "border" width applies to all four sides.
ElementInsets CElement::GetBorderInsets() const
{
    if (HasImageBorder()) {
        return {ClampInset(ImageSize(Image("border.left")).cx), ClampInset(ImageSize(Image("border.top")).cy),
                ClampInset(ImageSize(Image("border.right")).cx), ClampInset(ImageSize(Image("border.bottom")).cy)};
    }
    const int nBorder = ClampInset(Metric("border"));
    return {nBorder, nBorder, nBorder, nBorder};
}

// Adds each side in 64 bits before clamping, so padding 4000 plus border 200 gives kMaxInset
// (4096), not 4200.
ElementInsets CElement::GetFrameInsets() const
{
    const ElementInsets padding = GetPadding(), border = GetBorderInsets();
    return {ClampInset(int64_t{padding.left} + border.left), ClampInset(int64_t{padding.top} + border.top),
            ClampInset(int64_t{padding.right} + border.right), ClampInset(int64_t{padding.bottom} + border.bottom)};
}

plat::Rect CElement::Deflate(const plat::Rect& rect, const ElementInsets& insets)
{
    // An empty input collapses to a zero-size rectangle at its top-left, so the result is never
    // inverted.
    if (rect.IsEmpty())
        return {rect.left, rect.top, rect.left, rect.top};
    // In 64 bits; where the insets of two opposite sides meet or cross, both sides stop at the
    // point between them that keeps the insets' proportions.
    const auto side = [](int nLow, int nHigh, int nInsetLow, int nInsetHigh, int& nOutLow, int& nOutHigh) {
        // Negative insets count as 0, so Deflate never grows a side.
        const int64_t low = std::max(nInsetLow, 0), high = std::max(nInsetHigh, 0);
        const int64_t span = int64_t{nHigh} - nLow;
        // Enough room: for example left 0, right 100 and insets 10 and 20 give 10 and 80.
        if (low + high <= span) {
            nOutLow = static_cast<int>(nLow + low);
            nOutHigh = static_cast<int>(nHigh - high);
            return;
        }
        // Crossing case: left 0, right 10 and insets 30 and 10 give a share of 0.75, so both sides
        // meet at 7 (7.5 truncated).
        const double share = static_cast<double>(low) / static_cast<double>(low + high);
        nOutLow = nOutHigh = static_cast<int>(nLow + static_cast<int64_t>(static_cast<double>(span) * share));
    };
    plat::Rect out;
    side(rect.left, rect.right, insets.left, insets.right, out.left, out.right);
    side(rect.top, rect.bottom, insets.top, insets.bottom, out.top, out.bottom);
    return out;
}

// Negative insets count as 0. An inverted input is first widened to zero size at its left and top
// before growing, so right never ends up left of left; each coordinate saturates through
// ClampCoordinate.
plat::Rect CElement::Inflate(const plat::Rect& rect, const ElementInsets& insets)
{
    return {ClampCoordinate(int64_t{rect.left} - std::max(insets.left, 0)),
            ClampCoordinate(int64_t{rect.top} - std::max(insets.top, 0)),
            ClampCoordinate(int64_t{std::max(rect.right, rect.left)} + std::max(insets.right, 0)),
            ClampCoordinate(int64_t{std::max(rect.bottom, rect.top)} + std::max(insets.bottom, 0))};
}

plat::Rect CElement::ContentRect(const plat::Rect& rect) const
{
    // Padding is removed first, then the border from what remains; when both fit, the result
    // equals deflating by their sum, and when they do not, each step resolves its own crossing.
    return Deflate(Deflate(rect, GetPadding()), GetBorderInsets());
}

plat::Rect CElement::OuterRect(const plat::Rect& rect) const
{
    // After the first call the cached insets are used as they are, whereas ContentRect rereads the
    // scheme on every call.
    if (!m_bFrameMeasured) {
        // Measured whole rather than on a small probe rectangle, which would cut insets wider
        // than half of it.
        m_frameInsets = GetFrameInsets();
        m_bFrameMeasured = true;
    }
    return Inflate(rect, m_frameInsets);
}

plat::Rect CElement::MarginRect(const plat::Rect& rect) const
{
    return Deflate(rect, GetMargins());
}

// The background and the corners use the rectangle inside the border, while the border itself is
// drawn on the full rectangle.
void CElement::PaintElement(const plat::Rect& rect, CDrawDC& dc) const
{
    if (rect.IsEmpty())
        return;
    const plat::Rect inner = Deflate(rect, GetBorderInsets());
    PaintBackground(inner, dc);
    PaintBorder(rect, dc);
    PaintCorners(inner, dc);
}

void CElement::PaintBackground(const plat::Rect& inner, CDrawDC& dc) const
{
    if (inner.IsEmpty())
        return;
    // Values not listed fall to default and paint nothing, the same as kBackgroundNone.
    switch (Metric("background.style")) {
    case kBackgroundSolid: {
        const uint32_t colour = Colour("background");
        const int32_t nAlpha = Metric("background.alpha");
        // Only alpha values 1..254 blend; for example 128 blends, while 0, 255 or 300 give an
        // opaque fill.
        if (nAlpha > 0 && nAlpha < 255)
            dc.FillRectAlpha(inner, colour, nAlpha);
        else
            dc.FillRect(inner, colour);
        break;
    }
    case kBackgroundNone:
        break;
    case kBackgroundHorizontalGradient:
        dc.GradientFillHorizontal(inner, Colour("background.start"), Colour("background.end"));
        break;
    case kBackgroundVerticalGradient:
        dc.GradientFillVertical(inner, Colour("background.start"), Colour("background.end"));
        break;
    case kBackgroundStretched:
        DrawImageInto(dc, Image("background"), 0, inner);
        break;
    case kBackgroundTiled: {
        // An image without pixels tiles nothing (its size would divide the room).
        const CImagePtr pImage = Image("background");
        if (!IsDrawableImage(pImage))
            break;
        const plat::Size tile = pImage->GetSize();
        // The extra column and row cover any remainder; for example an inner width of 50 with
        // 16-pixel tiles gives 4 columns reaching 64, and the clip pushed next trims the overhang.
        const int nColumns = inner.Width() / tile.cx + 1, nRows = inner.Height() / tile.cy + 1;
        // Each clip pushed here is popped after the loop, before the case ends.
        dc.PushClipRect(inner);
        for (int row = 0; row < nRows; ++row)
            for (int column = 0; column < nColumns; ++column)
                DrawImageAt(dc, pImage, ClampCoordinate(inner.left + int64_t{column} * tile.cx),
                            ClampCoordinate(inner.top + int64_t{row} * tile.cy));
        dc.PopClip();
        break;
    }
    default:
        break;
    }
}

void CElement::PaintBorder(const plat::Rect& rect, CDrawDC& dc) const
{
    if (HasImageBorder()) {
        PaintImageBorder(rect, dc);
        return;
    }
    // The width is clamped to 0..kMaxInset, so a negative width draws nothing.
    const int nBorder = ClampInset(Metric("border"));
    if (nBorder == 0)
        return;
    const uint32_t colour = Colour("border");
    plat::Rect frame = rect;
    // Draws one 1-pixel frame per pass, moving in by 1 on each side, and stops early once the
    // rectangle empties; for example a 3-pixel border on a 4x4 rectangle stops after 2 passes.
    for (int n = 0; n < nBorder && !frame.IsEmpty(); ++n) {
        dc.FrameRect(frame, colour);
        frame = Deflate(frame, {1, 1, 1, 1});
    }
}

// Corner images are placed at their own sizes against the rectangle's corners. Each edge image is
// stretched into the span between the corners on its side, with its thickness taken from its own
// size. A missing corner has size 0, so the edges next to it reach the rectangle's edge; a missing
// edge gives an empty target and is skipped.
void CElement::PaintImageBorder(const plat::Rect& rect, CDrawDC& dc) const
{
    const CImagePtr topLeft = Image("border.top-left"), topRight = Image("border.top-right");
    const CImagePtr bottomLeft = Image("border.bottom-left"), bottomRight = Image("border.bottom-right");
    const plat::Size tl = ImageSize(topLeft), tr = ImageSize(topRight);
    const plat::Size bl = ImageSize(bottomLeft), br = ImageSize(bottomRight);

    DrawImageAt(dc, topLeft, rect.left, rect.top);
    DrawImageAt(dc, topRight, rect.right - tr.cx, rect.top);
    DrawImageAt(dc, bottomLeft, rect.left, rect.bottom - bl.cy);
    DrawImageAt(dc, bottomRight, rect.right - br.cx, rect.bottom - br.cy);

    const CImagePtr top = Image("border.top"), bottom = Image("border.bottom");
    const CImagePtr left = Image("border.left"), right = Image("border.right");
    const int nTop = ImageSize(top).cy, nBottom = ImageSize(bottom).cy;
    const int nLeft = ImageSize(left).cx, nRight = ImageSize(right).cx;
    DrawImageInto(dc, top, 0, {rect.left + tl.cx, rect.top, rect.right - tr.cx, rect.top + nTop});
    DrawImageInto(dc, bottom, 0, {rect.left + bl.cx, rect.bottom - nBottom, rect.right - br.cx, rect.bottom});
    DrawImageInto(dc, left, 0, {rect.left, rect.top + tl.cy, rect.left + nLeft, rect.bottom - bl.cy});
    DrawImageInto(dc, right, 0, {rect.right - nRight, rect.top + tr.cy, rect.right, rect.bottom - br.cy});
}

// The four background corner images sit just inside the border, each anchored to a corner of inner
// by its own size; DrawImageAt skips any missing image.
void CElement::PaintCorners(const plat::Rect& inner, CDrawDC& dc) const
{
    const CImagePtr topLeft = Image("background.top-left"), topRight = Image("background.top-right");
    const CImagePtr bottomLeft = Image("background.bottom-left"), bottomRight = Image("background.bottom-right");
    DrawImageAt(dc, topLeft, inner.left, inner.top);
    DrawImageAt(dc, topRight, inner.right - ImageSize(topRight).cx, inner.top);
    DrawImageAt(dc, bottomLeft, inner.left, inner.bottom - ImageSize(bottomLeft).cy);
    DrawImageAt(dc, bottomRight, inner.right - ImageSize(bottomRight).cx, inner.bottom - ImageSize(bottomRight).cy);
}
