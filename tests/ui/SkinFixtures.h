// What the element and section tests share: schemes written for one test, pictures made in
// memory, a canvas to paint on and read back, and a tolerant colour comparison.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drawing/DrawDC.h"
#include "images/Image.h"
#include "images/PngWriter.h"
#include "script/theme/FileSource.h"
#include "tests/support/ScratchFolder.h"
#include "ui/SchemeManager.h"

// Colour values: red in the lowest byte.
inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16;
}

// Colours within a small distance of each other, channel by channel (alpha left out).
inline ::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 3)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>(actual >> shift & 0xFF) - static_cast<int>(expected >> shift & 0xFF);
        if (d > tolerance || d < -tolerance)
            return ::testing::AssertionFailure() << std::hex << "colour 0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// Pixels for a picture: width x height, each given by a function of x and y, opaque.
template <typename F>
CImageBitmap MakeBitmap(int width, int height, F colourAt)
{
    CImageBitmap bitmap;
    bitmap.Allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colourAt(x, y);
            bitmap.Row(y)[x] = MakePixel(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
        }
    return bitmap;
}

// The same picture as the bytes of a PNG file.
template <typename F>
std::string MakePng(int width, int height, F colourAt)
{
    CImageBitmap bitmap = MakeBitmap(width, height, colourAt);
    std::vector<uint8_t> png;
    EncodePng({reinterpret_cast<uint8_t*>(bitmap.pixels.data()), width, height, width * 4}, false, png);
    return std::string(png.begin(), png.end());
}

inline std::string SolidPng(int width, int height, uint32_t colour)
{
    return MakePng(width, height, [colour](int, int) { return colour; });
}

// An image of frames of one colour each, shown for the times given.
inline CImagePtr MakeFrames(int width, int height, const std::vector<std::pair<uint32_t, uint32_t>>& colourAndTime)
{
    auto image = std::make_shared<CImage>();
    image->SetSize(width, height);
    for (const auto& [colour, time] : colourAndTime) {
        CImageFrame frame;
        frame.bitmap = MakeBitmap(width, height, [colour = colour](int, int) { return colour; });
        frame.time = time;
        image->AddFrame(std::move(frame));
    }
    return image;
}

// A white canvas to paint on, read back as colours. Each painting starts from white: a drawing
// context replaces what its target held.
class CCanvas {
public:
    CCanvas(int width, int height)
        : m_pixels(static_cast<size_t>(width) * height, 0xFFFFFFFF), m_surface{
                                                                         reinterpret_cast<uint8_t*>(m_pixels.data()),
                                                                         width, height, width * 4}
    {}
    template <typename F>
    void Paint(F draw)
    {
        CDrawDC* dc = KRDC_CreateDC(nullptr, &m_surface, false);
        dc->FillRect({0, 0, m_surface.width, m_surface.height}, Rgb(255, 255, 255));
        draw(*dc);
        KRDC_DestroyDC(dc);
    }
    uint32_t At(int x, int y) const { return PixelColour(m_pixels[static_cast<size_t>(y) * m_surface.width + x]); }
    bool IsBlank() const
    {
        for (uint32_t p : m_pixels)
            if (p != 0xFFFFFFFF)
                return false;
        return true;
    }
    // How many pixels of the rectangle are near the colour.
    int Count(const plat::Rect& rect, uint32_t colour, int tolerance = 3) const
    {
        int n = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                n += Near(At(x, y), colour, tolerance) ? 1 : 0;
        return n;
    }

private:
    std::vector<uint32_t> m_pixels;
    plat::Surface m_surface;
};

// Schemes written for a test into a scratch folder and loaded as the process's scheme.
class CTestScheme {
public:
    // Loads a scheme whose one element holds the entries given, with the files given beside
    // it. Every scheme has the colour, font and metric that make it count as loaded, and names
    // every picture of an element as an empty one unless the entries name it again: pictures
    // stay from one scheme to the next.
    bool Load(const std::string& entries, const std::map<std::string, std::string>& files = {})
    {
        std::string scheme = "<?xml version=\"1.0\"?>\n<quilvo-scheme><elements><element id=\"\">\n"
                             "<color id=\"filler\" color=\"black\"/><font id=\"filler\" size=\"9\"/>"
                             "<metric id=\"filler\" size=\"1\"/>\n";
        for (const char* image :
             {"background", "background.top-left", "background.top-right", "background.bottom-left",
              "background.bottom-right", "border.left", "border.right", "border.top", "border.bottom",
              "border.top-left", "border.top-right", "border.bottom-left", "border.bottom-right"})
            scheme += std::string("<image id=\"") + image + "\" filename=\"none.png\"/>\n";
        m_folder.Write("scheme.xml", scheme + entries + "\n</element></elements></quilvo-scheme>\n");
        for (const auto& [name, bytes] : files)
            m_folder.Write(name, bytes);
        return CSchemeManager::Instance().LoadScheme(std::make_shared<CFolderFileSource>(m_folder.Path()));
    }
    const CScratchFolder& Folder() const { return m_folder; }

private:
    CScratchFolder m_folder;
};
