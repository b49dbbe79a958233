/*
 * Captures a window's RGBA pixels and writes them as a PNG, swapping red and blue into a BGRA
 * buffer passed to WritePngFile with a stride of four bytes per pixel.
 */
#include "tools/qvl/WindowPicture.h"

#include <cstdint>
#include <vector>

#include "images/PngWriter.h"

bool WriteWindowPng(plat::HWND hwnd, const std::string& path)
{
    std::vector<uint8_t> rgba;
    plat::Size size;
    if (!plat::GetWindowPixels(hwnd, rgba, size) || size.cx <= 0 || size.cy <= 0)
        return false;
    std::vector<uint8_t> bgra(rgba.size());
    // Trailing bytes short of a whole pixel stay zero.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
    }
    return WritePngFile(path, {bgra.data(), size.cx, size.cy, size.cx * 4}, false);
}
