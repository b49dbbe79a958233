// The taskbar inferred from the screen's rectangles.
#include "platform/desktop/TaskbarGeometry.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace plat::desktop {

namespace {

// How far the point is from the rectangle (0 inside), squared.
int64_t DistanceSquared(const Rect& r, int x, int y)
{
    const int64_t dx = x < r.left ? r.left - x : x >= r.right ? x - r.right + 1 : 0;
    const int64_t dy = y < r.top ? r.top - y : y >= r.bottom ? y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

int Thickness(const Rect& strip)
{
    return std::min(strip.Width(), strip.Height());
}

}  // namespace

TaskbarPlace InferTaskbar(const Rect& m, const Rect& workArea, const Rect& icon)
{
    const Rect w = IntersectRect(workArea, m);
    const bool iconKnown = !icon.IsEmpty() && !IntersectRect(icon, m).IsEmpty();
    const int cx = (icon.left + icon.right) / 2, cy = (icon.top + icon.bottom) / 2;

    if (!w.IsEmpty() && !(w == m)) {
        // Panels reserve space: the strips of the monitor outside the work area.
        const Rect strips[] = {
            {m.left, w.bottom, m.right, m.bottom},  // bottom
            {w.right, m.top, m.right, m.bottom},  // right
            {m.left, m.top, m.right, w.top},  // top
            {m.left, m.top, w.left, m.bottom},  // left
        };
        const Rect* best = nullptr;
        for (const Rect& strip : strips) {
            if (strip.IsEmpty())
                continue;
            if (!best) {
                best = &strip;
            } else if (iconKnown ? DistanceSquared(strip, cx, cy) < DistanceSquared(*best, cx, cy)
                                 : Thickness(strip) > Thickness(*best)) {
                best = &strip;
            }
        }
        if (best)
            return {*best, w};
    }

    if (iconKnown) {
        // Nothing reserves space: the strip from the icon to the nearest edge.
        const Rect i = IntersectRect(icon, m);
        const int toBottom = m.bottom - i.bottom, toTop = i.top - m.top;
        const int toRight = m.right - i.right, toLeft = i.left - m.left;
        const int nearest = std::min({toBottom, toTop, toRight, toLeft});
        if (nearest == toBottom)
            return {{m.left, i.top, m.right, m.bottom}, {m.left, m.top, m.right, i.top}};
        if (nearest == toRight)
            return {{i.left, m.top, m.right, m.bottom}, {m.left, m.top, i.left, m.bottom}};
        if (nearest == toTop)
            return {{m.left, m.top, m.right, i.bottom}, {m.left, i.bottom, m.right, m.bottom}};
        return {{m.left, m.top, i.right, m.bottom}, {i.right, m.top, m.right, m.bottom}};
    }

    return {{m.left, m.bottom, m.right, m.bottom}, m};
}

}  // namespace plat::desktop
