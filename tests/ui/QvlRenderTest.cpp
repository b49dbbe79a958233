// "qvl render" of the reference tree over the test theme tests/data/themes/rendercheck: a panel
// with a vertical gradient and a border of three lines, a box tiled with an 8 x 8 picture and a
// link under the pointer. The pixels at the points docs/skins.md lists have their colours, and
// the whole picture matches the reference picture beside the theme. A missing reference fails
// the test; nothing is written into the source tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "images/Image.h"
#include "platform/File.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchFolder.h"

namespace {

const std::string kTheme = std::string(QVL_TEST_DATA) + "/themes/rendercheck";

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16;
}

// A decoded PNG, read back pixel by pixel as straight colours and alpha.
class CPicture {
public:
    explicit CPicture(const std::string& path)
    {
        std::vector<uint8_t> data;
        if (!ReadImageFile(path, data))
            return;
        auto image = std::make_shared<CImage>();
        CImageReader reader(data.data(), data.size());
        if (image->Load(reader) && image->GetFrameCount() > 0)
            m_pImage = image;
    }
    bool IsValid() const { return m_pImage != nullptr; }
    plat::Size GetSize() const { return m_pImage->GetSize(); }
    uint32_t Pixel(int x, int y) const { return m_pImage->GetFrame(0)->bitmap.Row(y)[x]; }
    uint32_t Colour(int x, int y) const { return PixelColour(Pixel(x, y)); }
    int Alpha(int x, int y) const { return static_cast<int>(Pixel(x, y) >> 24); }
    const std::vector<uint32_t>& Pixels() const { return m_pImage->GetFrame(0)->bitmap.pixels; }

private:
    CImagePtr m_pImage;
};

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

// Runs qvl render over the test theme's tree into OUT; the exit code.
int Render(const std::string& out, const std::string& extra = "")
{
    const std::string command = "LSAN_OPTIONS=suppressions=" QVL_TEST_DATA
                                "/../lsan.supp QVL_PLATFORM=headless '" QVL_APP_DIR "/qvl' render --theme '" +
                                kTheme + "' --tree '" + kTheme + "/tree.txt' --size 200x120 --png '" + out + "' " +
                                extra + " 2>&1";
    return RunCommand(command).code;
}

class QvlRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::FileExists(QVL_APP_DIR "/qvl")) << "qvl is built with the tests";
        ASSERT_EQ(Render(m_folder / "render.png"), 0);
        m_picture = std::make_unique<CPicture>(m_folder / "render.png");
        ASSERT_TRUE(m_picture->IsValid()) << "qvl wrote no readable picture";
        ASSERT_EQ(m_picture->GetSize(), (plat::Size{200, 120}));
    }

    CScratchFolder m_folder;
    std::unique_ptr<CPicture> m_picture;
};

TEST_F(QvlRenderTest, PixelsAtTheDocumentedPointsHaveTheirColours)
{
    const CPicture& picture = *m_picture;
    const uint32_t border = Rgb(200, 30, 30), start = Rgb(0, 40, 100), end = Rgb(100, 200, 250);
    struct Point {
        int x, y;
        uint32_t colour;
        const char* what;
    } kPoints[] = {
        {0, 50, border, "the panel's border, outer line"},
        {1, 50, border, "the panel's border, middle line"},
        {2, 50, border, "the panel's border, inner line"},
        {199, 50, border, "the border on the right"},
        {100, 0, border, "the border at the top"},
        {100, 99, border, "the border at the bottom"},
        {150, 3, start, "the gradient's first row, inside the border"},
        {150, 96, end, "the gradient's last row"},
        {150, 50, Rgb(51, 121, 176), "the gradient half way down"},
        {3, 50, Rgb(51, 121, 176), "the gradient just inside the border"},
        {77, 44, Rgb(44, 111, 166), "the gradient right of the tiled box"},
        {100, 110, Rgb(0, 0, 0), "below the panel: nothing painted"},
    };
    for (const Point& p : kPoints)
        EXPECT_TRUE(Near(picture.Colour(p.x, p.y), p.colour, 3))
            << p.what << " at " << p.x << "," << p.y << std::hex << ": 0x" << picture.Colour(p.x, p.y) << ", not 0x"
            << p.colour;

    // The box at (13, 13)-(77, 45) repeats the 8 x 8 picture from its top-left corner, whose
    // pixel (x, y) has red 20 + 25x, green 20 + 25y and blue 90.
    for (int y = 13; y < 45; ++y)
        for (int x = 13; x < 77; ++x) {
            const int tx = (x - 13) % 8, ty = (y - 13) % 8;
            ASSERT_TRUE(Near(picture.Colour(x, y), Rgb(20 + 25 * tx, 20 + 25 * ty, 90), 2)) << x << "," << y;
        }

    // The link under the pointer at (13, 63): its text is in "text-hover" red, nothing in the
    // "text-link" blue of a link the pointer is not over.
    int nHover = 0, nLink = 0;
    for (int y = 63; y < 97; ++y)
        for (int x = 13; x < 197; ++x) {
            nHover += Near(picture.Colour(x, y), Rgb(255, 0, 0), 30) ? 1 : 0;
            nLink += Near(picture.Colour(x, y), Rgb(0, 0, 255), 60) ? 1 : 0;
        }
    EXPECT_GT(nHover, 40);
    EXPECT_EQ(nLink, 0);
}

TEST_F(QvlRenderTest, MatchesTheReferencePicture)
{
    const std::string reference = kTheme + "/reference.png";
    ASSERT_TRUE(plat::FileExists(reference))
        << "the reference picture " << reference << " is missing: make it with qvl render over the theme's tree.txt "
        << "(the command is in docs/skins.md), look at it, and commit it";
    const CPicture expected(reference);
    ASSERT_TRUE(expected.IsValid()) << "the reference picture " << reference << " cannot be read";
    ASSERT_EQ(expected.GetSize(), m_picture->GetSize());
    // Small differences (another FreeType build rounding a coverage value) pass; anything that
    // moves, recolours or loses a shape does not.
    size_t nDiffering = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            nDiffering += Near(m_picture->Colour(x, y), expected.Colour(x, y), 24) ? 0 : 1;
    EXPECT_LE(nDiffering, 24u) << "pixels that differ from " << reference;
}

// A layered window shows its buffer's alpha: what nothing painted stays transparent.
TEST_F(QvlRenderTest, ALayeredWindowKeepsItsUnpaintedPixelsTransparent)
{
    ASSERT_EQ(Render(m_folder / "layered.png", "--layered"), 0);
    const CPicture layered(m_folder / "layered.png");
    ASSERT_TRUE(layered.IsValid());
    EXPECT_EQ(layered.Alpha(100, 110), 0);
    EXPECT_EQ(layered.Alpha(150, 50), 255);
    EXPECT_TRUE(Near(layered.Colour(150, 50), m_picture->Colour(150, 50), 1));
}

TEST(QvlRender, RefusesBadArgumentsAndTrees)
{
    CScratchFolder folder;
    const std::string qvl =
        "QVL_PLATFORM=headless LSAN_OPTIONS=suppressions=" QVL_TEST_DATA "/../lsan.supp '" QVL_APP_DIR "/qvl' render";
    const std::string png = " --png '" + folder / "out.png" + "'";
    const std::string theme = " --theme '" + kTheme + "'";
    folder.Write("deep.txt", "0 box a a\n2 text b b too deep\n");
    folder.Write("kind.txt", "0 button a a Press\n");
    folder.Write("state.txt", "0 link+pressed a a Press\n");
    folder.Write("place.txt", "0 text a a @1,2,3 Text\n");
    struct Case {
        std::string arguments;
        int code;
    } kCases[] = {
        {theme + png + " --size 200x120", 2},  // no tree
        {theme + png + " --tree '" + kTheme + "/tree.txt' --size 200", 2},  // no height
        {theme + png + " --tree '" + kTheme + "/tree.txt' --size 0x10", 2},
        {theme + png + " --tree '" + kTheme + "/tree.txt' --size 99999x10", 2},
        {theme + png + " --tree '" + folder / "none.txt" + "' --size 20x20", 1},
        {theme + png + " --tree '" + folder / "deep.txt" + "' --size 20x20", 1},
        {theme + png + " --tree '" + folder / "kind.txt" + "' --size 20x20", 1},
        {theme + png + " --tree '" + folder / "state.txt" + "' --size 20x20", 1},
        {theme + png + " --tree '" + folder / "place.txt" + "' --size 20x20", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(RunCommand(qvl + c.arguments + " 2>/dev/null").code, c.code);
    }
    EXPECT_FALSE(plat::FileExists(folder / "out.png"));
}

}  // namespace
