// "qvl html" run from the program's folder over a test theme written here: the boxes and links it
// prints show the markup's edge cases (entities, white space, line breaks, font sizes, links
// over two lines, tables measured at the natural width), pictures named by markup only from the
// theme, the options in any order, and the picture it paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "images/Image.h"
#include "platform/File.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/SkinFixtures.h"

namespace {

// The scheme of the test theme: a 10-point base font, zoom level 0, distinct text colours and
// a white background under HTML sections.
const char* const kScheme = R"(<?xml version="1.0" encoding="utf-8"?>
<quilvo-scheme base-font-name="DejaVu Sans" base-font-size="10">
  <elements>
    <element id="">
      <color id="text" color="10,20,30"/>
      <color id="text-link" color="0,0,220"/>
      <color id="text-hover" color="220,0,0"/>
      <font id="html.html-base" face="DejaVu Sans" size="10"/>
      <metric id="zoom-level" size="0"/>
      <metric id="background.style" size="1"/>
    </element>
    <element id="html-content">
      <color id="background" color="255,255,255"/>
      <metric id="background.style" size="0"/>
    </element>
  </elements>
</quilvo-scheme>
)";
// The scheme's "text" colour of 10,20,30, which the painted picture's pixels are compared against.
const uint32_t kText = Rgb(10, 20, 30);

// One line of qvl html's box output, split on tabs: exactly ten fields, in the order of these
// members.
struct Box {
    std::string kind;
    int x = 0, y = 0, width = 0, height = 0;
    std::string face;
    int points = 0;
    // In the tests' cases, style is three characters where the first is "b" for bold and the third
    // is "u" for underline. Colour is "r,g,b" as text.
    std::string style, colour, text;
};

struct Link {
    // The third field is the indices of the link's boxes in Layout::boxes, joined by commas, for
    // example "3,4" for a link over two lines.
    std::string target, title, boxes;
};

// What qvl html printed, read back.
struct Layout {
    // Stays -1 only if nothing was run; otherwise it is the command's exit code.
    int code = -1;
    int width = 0, height = 0;
    std::vector<Box> boxes;
    std::vector<Link> links;
    std::string output;

    // Drops the boxes holding a single space between words, so the cases can count words and lines
    // alone.
    std::vector<Box> TextBoxes() const
    {
        std::vector<Box> texts;
        for (const Box& box : boxes)
            if (box.kind == "text" && box.text != " ")
                texts.push_back(box);
        return texts;
    }
    // The first box of the kind, or null if none was printed. The pointer is valid only while this
    // Layout lives.
    const Box* Find(const std::string& kind) const
    {
        for (const Box& box : boxes)
            if (box.kind == kind)
                return &box;
        return nullptr;
    }
};

// Splits on every tab and keeps empty fields: "a\t\tb" gives {"a", "", "b"} and an empty line
// gives {""}. The result therefore always has at least one field, which Parse relies on for f[0].
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Each line is classed by its first field and its field count: "size" with 3 fields, "link" with
// 4, or any line with 10 fields as a box. Any other line adds a test failure but parsing goes on.
Layout Parse(const CommandOutput& run)
{
    Layout layout;
    layout.code = run.code;
    layout.output = run.text;
    std::istringstream in(run.text);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        if (f[0] == "size" && f.size() == 3) {
            layout.width = std::stoi(f[1]);
            layout.height = std::stoi(f[2]);
        } else if (f[0] == "link" && f.size() == 4) {
            layout.links.push_back({f[1], f[2], f[3]});
        } else if (f.size() == 10) {
            layout.boxes.push_back({f[0], std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), f[5],
                                    std::stoi(f[6]), f[7], f[8], f[9]});
        } else {
            ADD_FAILURE() << "a line qvl html should not print: " << line;
        }
    }
    return layout;
}

// Each test gets a fresh scratch folder holding the theme and the page.
class QvlHtmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test at once if the binary is absent, instead of failing every case with an
        // unreadable exit code.
        ASSERT_TRUE(plat::FileExists(QVL_APP_DIR "/qvl")) << "qvl is built with the tests";
        m_folder.Write("theme/scheme.xml", kScheme);
        // The same 7 x 5 picture is written inside and outside the theme, so only where a path
        // points decides whether it loads.
        m_folder.Write("theme/pictures/logo.png", SolidPng(7, 5, Rgb(0, 128, 0)));
        m_folder.Write("elsewhere/logo.png", SolidPng(7, 5, Rgb(0, 128, 0)));
    }

    // Runs qvl html over the markup with the options (the file and the theme come last unless
    // the options name them); the printed output, read back.
    Layout Html(const std::string& markup, const std::string& options = "--boxes")
    {
        m_folder.Write("page.html", markup);
        // The options come first and --theme and the page path last, each path in single quotes
        // for the shell.
        return Parse(Run(options + " --theme '" + m_folder / "theme" + "' '" + m_folder / "page.html" + "'"));
    }
    static CommandOutput Run(const std::string& arguments)
    {
        // stderr is dropped, so Parse sees only what the command prints on stdout, while the exit
        // code is kept.
        return RunCommand("LSAN_OPTIONS=suppressions=" QVL_TEST_DATA "/../lsan.supp QVL_PLATFORM=headless '" QVL_APP_DIR
                          "/qvl' html " +
                          arguments + " 2>/dev/null");
    }

    CScratchFolder m_folder;
};

TEST_F(QvlHtmlTest, EntitiesGiveTheirCharactersInUtf8AndNeverATag)
{
    const struct {
        const char* markup;
        const char* text;
    } cases[] = {
        {"&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},
        {"&#65;&#66;", "AB"},
        {"&Ccedil;a &ccedil;a", "\xC3\x87"
                                "a \xC3\xA7"
                                "a"},
        {"&eacute;&Eacute;", "\xC3\xA9\xC3\x89"},
        {"5 &#8364;", "5 \xE2\x82\xAC"},
        {"&nosuch; &amp", "&nosuch; &amp"},
    };
    for (const auto& c : cases) {
        const Layout layout = Html(c.markup);
        ASSERT_EQ(layout.code, 0) << c.markup;
        const std::vector<Box> texts = layout.TextBoxes();
        ASSERT_EQ(texts.size(), 1u) << c.markup << "\n" << layout.output;
        EXPECT_EQ(texts[0].text, c.text) << c.markup;
        // The text of a tag does not start one: it stays in the base font.
        EXPECT_EQ(texts[0].style, "---") << c.markup;
        EXPECT_EQ(texts[0].points, 10) << c.markup;
    }
}

TEST_F(QvlHtmlTest, WhiteSpaceRunsCollapseAndLineBreaksBreak)
{
    // Spaces, tabs, CR and LF in any mix collapse to a single space.
    const Layout spaces = Html("one  \t\n\r\n  two\t\tthree");
    ASSERT_EQ(spaces.TextBoxes().size(), 1u) << spaces.output;
    EXPECT_EQ(spaces.TextBoxes()[0].text, "one two three");

    // The second break is written in capitals, so the tag name is matched without regard to case.
    const Layout broken = Html("one<br>two<BR>three");
    const std::vector<Box> lines = broken.TextBoxes();
    ASSERT_EQ(lines.size(), 3u) << broken.output;
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[1].text, "two");
    EXPECT_EQ(lines[2].text, "three");
    EXPECT_EQ(lines[0].x, lines[1].x);
    // Each line starts at or below the bottom of the line before it, so the lines do not overlap.
    EXPECT_GE(lines[1].y, lines[0].y + lines[0].height);
    EXPECT_GE(lines[2].y, lines[1].y + lines[1].height);
}

TEST_F(QvlHtmlTest, FontSizesComeFromPointsOrTheSizeTableByZoom)
{
    const struct {
        const char* markup;
        const char* zoom;
        int points;
    } cases[] = {
        {"<font size=\"10pt\">x</font>", "", 12},  {"<font size=\"10pt\">x</font>", "--zoom 4", 12},
        {"<font size=9>x</font>", "", 16},  // the largest size of the table, as size 7
        {"<font size=7>x</font>", "", 16},         {"<font size=9>x</font>", "--zoom 4", 20},
        {"<font size=3>x</font>", "--zoom 2", 12}, {"<font size=1>x</font>", "", 6},
        {"<font size=100000pt>x</font>", "", 72},  {"<h1>x</h1>", "", 16},
    };
    for (const auto& c : cases) {
        const Layout layout = Html(c.markup, std::string("--boxes ") + c.zoom);
        const std::vector<Box> texts = layout.TextBoxes();
        ASSERT_EQ(texts.size(), 1u) << c.markup << "\n" << layout.output;
        EXPECT_EQ(texts[0].points, c.points) << c.markup << " " << c.zoom;
    }
}

TEST_F(QvlHtmlTest, ALinkOverTwoLinesIsOneLinkWithTwoBoxes)
{
    // A width of 110 is narrow enough that the four words wrap onto a second line.
    const Layout layout =
        Html("<a href=\"http://example.com/more\" title=\"More\">several words of a link</a>", "--boxes --width 110");
    ASSERT_EQ(layout.links.size(), 1u) << layout.output;
    EXPECT_EQ(layout.links[0].target, "http://example.com/more");
    EXPECT_EQ(layout.links[0].title, "More");
    const std::string& indices = layout.links[0].boxes;
    // Exactly one comma means exactly two box indices.
    ASSERT_EQ(std::count(indices.begin(), indices.end(), ','), 1) << layout.output;
    const Box& first = layout.boxes.at(std::stoul(indices.substr(0, indices.find(','))));
    const Box& second = layout.boxes.at(std::stoul(indices.substr(indices.find(',') + 1)));
    EXPECT_GT(second.y, first.y);
    // Link text in the link colour, underlined.
    for (const Box* box : {&first, &second}) {
        EXPECT_EQ(box->colour, "0,0,220");
        EXPECT_EQ(box->style, "--u");
    }
}

// Without --width the section is measured at its natural width, so "50%" must not be taken as half
// of a wide measuring width.
TEST_F(QvlHtmlTest, APercentTableMeasuredAtTheNaturalWidthTakesItsColumnsWidths)
{
    const std::string table = "<table width=\"50%\" border=\"1\"><tr><td>cell</td><td>more</td></tr></table>";
    const Layout natural = Html(table);
    ASSERT_EQ(natural.code, 0);
    const Box* frame = natural.Find("frame");
    ASSERT_NE(frame, nullptr) << natural.output;
    // Its columns' widths, far from half of the measuring width.
    EXPECT_LT(frame->width, 200) << natural.output;
    EXPECT_LT(natural.width, 220);

    const Layout wide = Html(table, "--boxes --width 600");
    const Box* wideFrame = wide.Find("frame");
    ASSERT_NE(wideFrame, nullptr) << wide.output;
    // At a width of 600 the frame is expected at (600 - 10) / 2 = 295 pixels, give or take 3.
    EXPECT_NEAR(wideFrame->width, (600 - 10) / 2, 3) << wide.output;
}

TEST_F(QvlHtmlTest, PicturesComeOnlyFromTheTheme)
{
    const std::string theme = m_folder / "theme/";
    const struct {
        std::string src;
        bool loads;
    } cases[] = {
        {"pictures/logo.png", true},
        {"THEMEIMG:pictures/logo.png", true},
        {theme + "pictures/logo.png", true},
        {m_folder / "elsewhere/logo.png", false},
        {theme + "../elsewhere/logo.png", false},
        {"../elsewhere/logo.png", false},
        {"../../../etc/passwd", false},
        {"file://" + theme + "pictures/logo.png", false},
    };
    for (const auto& c : cases) {
        const Layout layout = Html("<img src=\"" + c.src + "\">");
        const Box* image = layout.Find("image");
        // A refused picture still gives an image box, but with a size of 0 x 0.
        ASSERT_NE(image, nullptr) << c.src << "\n" << layout.output;
        if (c.loads) {
            EXPECT_EQ(image->width, 7) << c.src;
            EXPECT_EQ(image->height, 5) << c.src;
        } else {
            EXPECT_EQ(image->width, 0) << c.src;
            EXPECT_EQ(image->height, 0) << c.src;
        }
    }
}

TEST_F(QvlHtmlTest, OptionsComeInAnyOrderAndWrongOnesAreRefused)
{
    m_folder.Write("page.html", "<b>bold</b>");
    const std::string page = "'" + m_folder / "page.html" + "'";
    const std::string theme = "'" + m_folder / "theme" + "'";
    // The same options are given in two orders; the two outputs must match byte for byte.
    const Layout first = Parse(Run("--boxes --width 300 --zoom 2 --theme " + theme + " " + page));
    const Layout second = Parse(Run(page + " --zoom 2 --theme " + theme + " --width 300 --boxes"));
    ASSERT_EQ(first.code, 0);
    EXPECT_EQ(first.output, second.output);
    ASSERT_EQ(first.TextBoxes().size(), 1u) << first.output;
    EXPECT_EQ(first.TextBoxes()[0].style, "b--");
    EXPECT_EQ(first.width, 300);

    // Without --boxes only the size.
    const CommandOutput size = Run("--width 300 " + page);
    EXPECT_EQ(size.code, 0);
    // Without --boxes the only output is one line starting "size\t300\t".
    EXPECT_EQ(size.text.rfind("size\t300\t", 0), 0u) << size.text;
    EXPECT_EQ(std::count(size.text.begin(), size.text.end(), '\n'), 1);

    const std::vector<std::string> wrongUses = {
        "--zoom 5 " + page, "--zoom -1 " + page, "--width 0 " + page, "--width x " + page,
        "--boxes",          "--frames " + page,  page + " " + page,   "--theme"};
    for (const std::string& wrong : wrongUses)
        EXPECT_EQ(Run(wrong).code, 2) << wrong;
    EXPECT_EQ(Run("'" + m_folder / "missing.html" + "'").code, 1);
    EXPECT_EQ(Run("--theme '" + m_folder / "no-theme" + "' " + page).code, 1);
}

TEST_F(QvlHtmlTest, PngShowsTheSectionAsAWindowShowsIt)
{
    const Layout layout =
        Html("<p>Some words to paint</p>", "--width 200 --png '" + m_folder / "page.png" + "' --boxes");
    ASSERT_EQ(layout.code, 0) << layout.output;
    std::vector<uint8_t> data;
    ASSERT_TRUE(ReadImageFile(m_folder / "page.png", data));
    CImage picture;
    CImageReader reader(data.data(), data.size());
    ASSERT_TRUE(picture.Load(reader));
    // The picture's width is the --width value and its height is the height that the size line
    // reports.
    ASSERT_EQ(picture.GetSize(), (plat::Size{200, layout.height}));
    const CImageBitmap& bitmap = picture.GetFrame(0)->bitmap;
    // The scheme's white background, and the text in its colour inside its box.
    EXPECT_TRUE(Near(PixelColour(bitmap.Row(0)[0]), Rgb(255, 255, 255)));
    const std::vector<Box> texts = layout.TextBoxes();
    ASSERT_FALSE(texts.empty());
    int inked = 0;
    // Counts the pixels inside the first text box within 40 of the text colour. More than 20 such
    // pixels means the glyphs were drawn in place.
    for (int y = texts[0].y; y < texts[0].y + texts[0].height; ++y)
        for (int x = texts[0].x; x < texts[0].x + texts[0].width; ++x)
            inked += Near(PixelColour(bitmap.Row(y)[x]), kText, 40) ? 1 : 0;
    EXPECT_GT(inked, 20);
}

}  // namespace
