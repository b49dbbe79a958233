// Elements over small schemes written by each test: the side fall-backs of margins and padding,
// the rectangles inside and around the frame, every background style, line and image borders,
// corner decorations, and what happens with metrics and images that make no sense.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/SkinFixtures.h"
#include "ui/Element.h"

namespace {

// A section stand-in at fixed paths.
class CBoxClient : public CSchemeClient {
public:
    std::string GetClassPath() override { return "box"; }
    std::string GetIdPath() override { return "box"; }
};

class ElementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KRDC_Startup("...", 0, 0); }

    void LoadScheme(const std::string& entries, const std::map<std::string, std::string>& files = {})
    {
        ASSERT_TRUE(m_scheme.Load(entries, files));
    }

    CTestScheme m_scheme;
    CBoxClient m_owner;
};

TEST_F(ElementTest, SidesFallBackToTheGeneralValueThenZero)
{
    struct Case {
        const char* name;
        const char* metrics;
        ElementInsets margins;
    } kCases[] = {
        {"a side of 0 takes the general value",
         R"(<metric id="margin" size="5"/><metric id="margin.left" size="0"/>)",
         {5, 5, 5, 5}},
        {"sides of their own",
         R"(<metric id="margin" size="5"/><metric id="margin.left" size="1"/><metric id="margin.bottom" size="7"/>)",
         {1, 5, 5, 7}},
        {"sides without a general value", R"(<metric id="margin.top" size="2"/>)", {0, 2, 0, 0}},
        {"nothing at all", "", {0, 0, 0, 0}},
        {"negative values count 0",
         R"(<metric id="margin" size="-8"/><metric id="margin.right" size="3"/>)",
         {0, 0, 3, 0}},
        {"huge values are held",
         R"(<metric id="margin" size="2000000000"/>)",
         {CElement::kMaxInset, CElement::kMaxInset, CElement::kMaxInset, CElement::kMaxInset}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoadScheme(c.metrics);
        const CElement element(m_owner);
        EXPECT_EQ(element.GetMargins(), c.margins);
        const plat::Rect inside = element.MarginRect({0, 0, 10000, 10000});
        EXPECT_EQ(inside,
                  (plat::Rect{c.margins.left, c.margins.top, 10000 - c.margins.right, 10000 - c.margins.bottom}));
    }

    // Padding goes the same way, and a prefix comes before every key.
    LoadScheme(R"(<metric id="padding" size="4"/><metric id="padding.left" size="0"/>
                  <metric id="tip.padding" size="6"/><metric id="tip.padding.top" size="1"/>)");
    EXPECT_EQ(CElement(m_owner).GetPadding(), (ElementInsets{4, 4, 4, 4}));
    EXPECT_EQ(CElement(m_owner, "tip").GetPadding(), (ElementInsets{6, 1, 6, 6}));
    EXPECT_EQ(CElement(m_owner, "tip.").GetPadding(), (ElementInsets{6, 1, 6, 6}));
}

TEST_F(ElementTest, ContentAndOuterRectanglesAreInverses)
{
    LoadScheme(R"(<metric id="border" size="3"/><metric id="padding" size="2"/><metric id="padding.right" size="5"/>)");
    const CElement element(m_owner);
    EXPECT_EQ(element.GetBorderInsets(), (ElementInsets{3, 3, 3, 3}));
    EXPECT_EQ(element.GetFrameInsets(), (ElementInsets{5, 5, 8, 5}));
    const plat::Rect rect{10, 20, 110, 70};
    const plat::Rect content = element.ContentRect(rect);
    EXPECT_EQ(content, (plat::Rect{15, 25, 102, 65}));
    EXPECT_EQ(element.OuterRect(content), rect);
}

// Insets that do not fit make an empty rectangle inside the one given, never one turned inside
// out; growing a rectangle at the edge of the coordinates stays within them.
TEST_F(ElementTest, RectanglesNeverInvertOrOverflow)
{
    LoadScheme(
        R"(<metric id="padding" size="300"/><metric id="padding.left" size="100"/><metric id="border" size="-5"/>)");
    const CElement element(m_owner);
    EXPECT_EQ(element.GetBorderInsets(), (ElementInsets{}));
    const plat::Rect content = element.ContentRect({0, 0, 80, 60});
    EXPECT_TRUE(content.IsEmpty());
    EXPECT_GE(content.right, content.left);
    EXPECT_GE(content.bottom, content.top);
    EXPECT_GE(content.left, 0);
    EXPECT_LE(content.right, 80);
    EXPECT_EQ(content.left, 20);  // the left inset is a quarter of the two: a quarter of 80
    EXPECT_EQ(content.top, 30);

    struct Case {
        const char* name;
        plat::Rect rect;
        ElementInsets insets;
        plat::Rect deflated;
    } kCases[] = {
        {"fits", {0, 0, 10, 10}, {1, 2, 3, 4}, {1, 2, 7, 6}},
        {"crosses evenly", {0, 0, 10, 10}, {8, 8, 8, 8}, {5, 5, 5, 5}},
        {"an inverted rectangle", {10, 10, 0, 0}, {1, 1, 1, 1}, {10, 10, 10, 10}},
        {"negative insets count 0", {0, 0, 10, 10}, {-4, -4, -4, -4}, {0, 0, 10, 10}},
        {"the whole range of coordinates",
         {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         {INT_MAX, 0, INT_MAX, 0},
         {INT_MIN + INT_MAX, INT_MIN, INT_MAX - INT_MAX, INT_MAX}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CElement::Deflate(c.rect, c.insets), c.deflated);
    }
    EXPECT_EQ(CElement::Inflate({INT_MAX - 5, INT_MIN + 5, INT_MAX - 1, INT_MIN + 9}, {10, 10, 10, 10}),
              (plat::Rect{INT_MAX - 15, INT_MIN, INT_MAX, INT_MIN + 19}));
}

TEST_F(ElementTest, ALineBorderOfThreeDrawsThreeNestedRectanglesAndInsetsTheBackground)
{
    LoadScheme(
        R"(<metric id="border" size="3"/><color id="border" color="200,0,0"/><color id="background" color="0,0,200"/>)");
    const CElement element(m_owner);
    CCanvas canvas(40, 40);
    canvas.Paint([&](CDrawDC& dc) { element.PaintElement({10, 10, 30, 30}, dc); });
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each ring on all four sides.
        EXPECT_TRUE(Near(canvas.At(10 + i, 20), Rgb(200, 0, 0)));
        EXPECT_TRUE(Near(canvas.At(29 - i, 20), Rgb(200, 0, 0)));
        EXPECT_TRUE(Near(canvas.At(20, 10 + i), Rgb(200, 0, 0)));
        EXPECT_TRUE(Near(canvas.At(20, 29 - i), Rgb(200, 0, 0)));
        EXPECT_TRUE(Near(canvas.At(10 + i, 10 + i), Rgb(200, 0, 0)));
    }
    EXPECT_TRUE(Near(canvas.At(13, 13), Rgb(0, 0, 200)));
    EXPECT_TRUE(Near(canvas.At(26, 26), Rgb(0, 0, 200)));
    EXPECT_TRUE(Near(canvas.At(9, 20), Rgb(255, 255, 255)));  // nothing outside
    EXPECT_TRUE(Near(canvas.At(30, 20), Rgb(255, 255, 255)));

    // A border wider than the rectangle fills it with rings and stops.
    LoadScheme(R"(<metric id="border" size="4000"/><color id="border" color="0,150,0"/>)");
    CCanvas small(12, 12);
    small.Paint([&](CDrawDC& dc) { CElement(m_owner).PaintElement({2, 2, 8, 8}, dc); });
    EXPECT_TRUE(Near(small.At(4, 4), Rgb(0, 150, 0)));
    EXPECT_TRUE(Near(small.At(5, 5), Rgb(0, 150, 0)));
    EXPECT_TRUE(Near(small.At(8, 8), Rgb(255, 255, 255)));
}

TEST_F(ElementTest, PaintsEveryBackgroundStyle)
{
    const std::map<std::string, std::string> files = {
        // Four quadrants of 2 x 2: red, green above; blue, white below.
        {"quad.png", MakePng(4, 4,
                             [](int x, int y) {
                                 return y < 2 ? (x < 2 ? Rgb(255, 0, 0) : Rgb(0, 255, 0))
                                              : (x < 2 ? Rgb(0, 0, 255) : Rgb(255, 255, 255));
                             })},
        // A tile of 3 x 2 whose pixels all differ.
        {"tile.png", MakePng(3, 2, [](int x, int y) { return Rgb(40 * x, 100 * y, 60); })},
    };
    const std::string colours = R"(<color id="background" color="0,0,200"/><color id="background.start" color="0,0,0"/>
                                   <color id="background.end" color="200,100,0"/>)";
    const plat::Rect rect{4, 4, 36, 24};

    // Solid, the default.
    LoadScheme(colours, files);
    CCanvas solid(40, 30);
    solid.Paint([&](CDrawDC& dc) { CElement(m_owner).PaintElement(rect, dc); });
    EXPECT_TRUE(Near(solid.At(4, 4), Rgb(0, 0, 200)));
    EXPECT_TRUE(Near(solid.At(35, 23), Rgb(0, 0, 200)));
    EXPECT_TRUE(Near(solid.At(36, 24), Rgb(255, 255, 255)));

    // Solid at an alpha: blended with the white below.
    LoadScheme(colours + R"(<metric id="background.alpha" size="128"/>)", files);
    CCanvas blended(40, 30);
    blended.Paint([&](CDrawDC& dc) { CElement(m_owner).PaintElement(rect, dc); });
    EXPECT_TRUE(Near(blended.At(20, 10), Rgb(127, 127, 228), 4));

    // None.
    LoadScheme(colours + R"(<metric id="background.style" size="1"/>)", files);
    CCanvas none(40, 30);
    none.Paint([&](CDrawDC& dc) { CElement(m_owner).PaintElement(rect, dc); });
    EXPECT_TRUE(none.IsBlank());

    // Gradients: across, then down.
    LoadScheme(colours + R"(<metric id="background.style" size="2"/>)", files);
    CCanvas across(40, 30);
    across.Paint([&](CDrawDC& dc) { CElement(m_owner).PaintElement(rect, dc); });
    EXPECT_TRUE(Near(across.At(4, 10), Rgb(0, 0, 0), 8));
    EXPECT_TRUE(Near(across.At(35, 10), Rgb(200, 100, 0), 8));
    EXPECT_EQ(across.At(20, 5), across.At(20, 20));
    LoadScheme(colours + R"(<metric id="background.style" size="3"/>)", files);
    CCanvas down(40, 30);
    down.Paint([&](CDrawDC& dc) { CElement(m_owner).PaintElement(rect, dc); });
    EXPECT_TRUE(Near(down.At(10, 4), Rgb(0, 0, 0), 12));
    EXPECT_TRUE(Near(down.At(10, 23), Rgb(200, 100, 0), 12));
    EXPECT_EQ(down.At(5, 14), down.At(30, 14));

    // The image stretched over the rectangle: each quadrant a quarter of it.
    LoadScheme(colours + R"(<metric id="background.style" size="4"/><image id="background" filename="quad.png"/>)",
               files);
    CCanvas stretched(40, 30);
    stretched.Paint([&](CDrawDC& dc) { CElement(m_owner).PaintElement(rect, dc); });
    EXPECT_TRUE(Near(stretched.At(6, 6), Rgb(255, 0, 0), 8));
    EXPECT_TRUE(Near(stretched.At(33, 6), Rgb(0, 255, 0), 8));
    EXPECT_TRUE(Near(stretched.At(6, 21), Rgb(0, 0, 255), 8));
    EXPECT_TRUE(Near(stretched.At(33, 21), Rgb(255, 255, 255), 8));

    // The image tiled from the top-left corner and cut at the rectangle's edges.
    LoadScheme(colours + R"(<metric id="background.style" size="5"/><image id="background" filename="tile.png"/>)",
               files);
    CCanvas tiled(40, 30);
    tiled.Paint([&](CDrawDC& dc) { CElement(m_owner).PaintElement(rect, dc); });
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            ASSERT_EQ(tiled.At(x, y), Rgb(40 * ((x - rect.left) % 3), 100 * ((y - rect.top) % 2), 60)) << x << "," << y;
    EXPECT_EQ(tiled.At(36, 10), Rgb(255, 255, 255));
    EXPECT_EQ(tiled.At(20, 24), Rgb(255, 255, 255));
}

TEST_F(ElementTest, ImageBordersAndCornerDecorations)
{
    const std::map<std::string, std::string> files = {
        {"corner.png", SolidPng(4, 4, Rgb(255, 0, 0))},
        {"top.png", SolidPng(1, 2, Rgb(0, 255, 0))},
        {"side.png", SolidPng(3, 1, Rgb(0, 0, 255))},
        {"mark.png", SolidPng(2, 2, Rgb(255, 255, 0))},
    };
    LoadScheme(R"(<metric id="border.style" size="1"/><metric id="border" size="9"/>
                  <color id="background" color="0,0,0"/>
                  <image id="border.top-left" filename="corner.png"/><image id="border.top-right" filename="corner.png"/>
                  <image id="border.bottom-left" filename="corner.png"/><image id="border.bottom-right" filename="corner.png"/>
                  <image id="border.top" filename="top.png"/><image id="border.bottom" filename="top.png"/>
                  <image id="border.left" filename="side.png"/><image id="border.right" filename="side.png"/>
                  <image id="background.top-left" filename="mark.png"/><image id="background.bottom-right" filename="mark.png"/>)",
               files);
    const CElement element(m_owner);
    // An odd style takes the insets from the pictures, not from "border".
    EXPECT_EQ(element.GetBorderInsets(), (ElementInsets{3, 2, 3, 2}));
    CCanvas canvas(40, 40);
    canvas.Paint([&](CDrawDC& dc) { element.PaintElement({0, 0, 30, 20}, dc); });
    EXPECT_EQ(canvas.At(0, 0), Rgb(255, 0, 0));  // corners at their own size
    EXPECT_EQ(canvas.At(2, 2), Rgb(255, 0, 0));
    EXPECT_EQ(canvas.At(0, 3), Rgb(255, 0, 0));
    EXPECT_EQ(canvas.At(29, 19), Rgb(255, 0, 0));
    EXPECT_EQ(canvas.At(27, 19), Rgb(255, 0, 0));
    EXPECT_EQ(canvas.At(26, 0), Rgb(255, 0, 0));
    EXPECT_EQ(canvas.At(3, 16), Rgb(255, 0, 0));
    EXPECT_EQ(canvas.At(15, 0), Rgb(0, 255, 0));  // edges stretched between them
    EXPECT_EQ(canvas.At(15, 1), Rgb(0, 255, 0));
    EXPECT_EQ(canvas.At(4, 19), Rgb(0, 255, 0));
    EXPECT_EQ(canvas.At(0, 10), Rgb(0, 0, 255));
    EXPECT_EQ(canvas.At(29, 4), Rgb(0, 0, 255));
    EXPECT_EQ(canvas.At(15, 10), Rgb(0, 0, 0));  // the background inside the insets
    EXPECT_EQ(canvas.At(3, 4), Rgb(0, 0, 0));
    // Decorations over the corners of the inner rectangle (3, 2)-(27, 18), drawn last.
    EXPECT_EQ(canvas.At(3, 2), Rgb(255, 255, 0));
    EXPECT_EQ(canvas.At(4, 3), Rgb(255, 255, 0));
    EXPECT_EQ(canvas.At(5, 3), Rgb(0, 0, 0));
    EXPECT_EQ(canvas.At(25, 16), Rgb(255, 255, 0));
    EXPECT_EQ(canvas.At(26, 17), Rgb(255, 255, 0));
    EXPECT_EQ(canvas.At(24, 16), Rgb(0, 0, 0));
    EXPECT_EQ(canvas.At(30, 10), Rgb(255, 255, 255));
}

// Images a scheme names but that hold no pixels, and rectangles without room, paint nothing
// and divide by nothing.
TEST_F(ElementTest, EmptyImagesAndEmptyRectanglesPaintNothing)
{
    for (const char* style : {"4", "5"}) {
        SCOPED_TRACE(style);
        LoadScheme(std::string(R"(<metric id="background.style" size=")") + style + R"("/>
                   <image id="background" filename="no-such-file.png"/><image id="background.top-left" filename="broken.png"/>
                   <metric id="border.style" size="1"/><image id="border.top" filename="broken.png"/>)",
                   {{"broken.png", "not a picture"}});
        const CElement element(m_owner);
        EXPECT_EQ(element.GetBorderInsets(), (ElementInsets{}));
        CCanvas canvas(20, 20);
        canvas.Paint([&](CDrawDC& dc) { element.PaintElement({2, 2, 18, 18}, dc); });
        EXPECT_TRUE(canvas.IsBlank());
    }

    LoadScheme(R"(<color id="background" color="0,0,200"/><metric id="border" size="2"/>)");
    CCanvas canvas(20, 20);
    canvas.Paint([&](CDrawDC& dc) {
        const CElement element(m_owner);
        element.PaintElement({5, 5, 5, 15}, dc);  // no width
        element.PaintElement({5, 5, 15, 5}, dc);  // no height
        element.PaintElement({15, 15, 5, 5}, dc);  // inside out
    });
    EXPECT_TRUE(canvas.IsBlank());

    // A picture stretched over a rectangle that ends at x = 0 (or y = 0) lies wholly outside
    // the canvas; the drawing library reads a right or bottom of 0 as "the picture's own size"
    // and would draw it at that size.
    LoadScheme(R"(<metric id="background.style" size="4"/><image id="background" filename="wide.png"/>)",
               {{"wide.png", SolidPng(30, 30, Rgb(0, 0, 200))}});
    CCanvas edge(20, 20);
    edge.Paint([&](CDrawDC& dc) {
        const CElement element(m_owner);
        element.PaintElement({-20, 2, 0, 18}, dc);
        element.PaintElement({2, -20, 18, 0}, dc);
    });
    EXPECT_TRUE(edge.IsBlank());
}

}  // namespace
