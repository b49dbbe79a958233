// HTML sections laid out over a test scheme: the boxes and links the markup's edge cases give,
// fonts and sizes by zoom, colours from markup and the scheme, links that hover as one, their
// tooltips, focus and activation, anchors that scroll, tables at their natural width and the
// bounds that hostile markup meets (huge values, deep nesting, a huge paragraph).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/ui/SkinFixtures.h"
#include "ui/HTMLBoxSection.h"
#include "ui/HTMLDocument.h"
#include "ui/HTMLLayout.h"
#include "ui/HTMLSection.h"
#include "ui/MeasureContext.h"
#include "ui/WindowDump.h"
#include "ui/WindowSection.h"

namespace {

// Tests a CHTMLSection laid out under a small scheme that LoadScheme builds for each test; the
// four constants here are the scheme's text, text-link, text-hover and brand colours. Most tests
// call Layout, which sets the markup and the rectangle and then reads back the laid-out boxes.
// Tests then check links, hover, focus, scrolling or painting through the section's own calls.
// CRecordingRoot is the section's parent and keeps the codes its children send it.
// CRecordingHandler answers link targets and records each one. HTMLWindowTest puts a second
// section inside a window and drives it with mouse messages sent through the platform queue, then
// counts the pixels it paints.
const uint32_t kText = Rgb(10, 20, 30), kLink = Rgb(0, 0, 220), kHover = Rgb(220, 0, 0), kBrand = Rgb(1, 2, 3);

// A parent that writes down what its children tell it.
class CRecordingRoot : public CSection {
public:
    // The name root is the first part of every path in the window dump, as in root.html.
    CRecordingRoot() : CSection(nullptr, "root") {}
    // Codes are appended in the order they arrive; the anchor test expects exactly one code, 1,
    // after a link scrolls the section.
    bool OnChildNotify(CSection*, int nCode) override
    {
        codes.push_back(nCode);
        return true;
    }
    std::vector<int> codes;
};

// A link handler that takes the targets it is told to and writes down every one it is asked.
class CRecordingHandler : public IHTMLLinkHandler {
public:
    // rfind with a start position of 0 can only match at the front, so this is a prefix test:
    // "take:this" is taken, "#later" is not, and the section goes on to look for an anchor.
    bool OnHTMLLink(CHTMLSection&, const std::string& strTarget) override
    {
        asked.push_back(strTarget);
        return strTarget.rfind("take:", 0) == 0;
    }
    std::vector<std::string> asked;
};

// m_root is declared before m_html, so it is built first and destroyed last; m_html holds its
// address as parent for its whole life.
class HTMLSectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KRDC_Startup("...", 0, 0); }

    // Zoom 2 is the level the font-size table below assumes: size=3 gives 12 points here.
    void SetUp() override { ASSERT_TRUE(LoadScheme(2)); }

    // The zoom value is spliced into the metric's size attribute, so LoadScheme(100) and
    // LoadScheme(-7) give the section out-of-range levels to clamp. The colour entries match the
    // constants above, and brand-font is the class one font case uses.
    bool LoadScheme(int nZoom)
    {
        return m_scheme.Load(R"(
            <color id="text" color="10,20,30"/><color id="text-link" color="0,0,220"/>
            <color id="text-hover" color="220,0,0"/><color id="background" color="white"/>
            <color id="brand" color="1,2,3"/><color id="highlight" color="white"/><color id="lowlight" color="gray"/>
            <font id="html.html-base" face="DejaVu Sans" size="9"/>
            <font id="brand-font" face="DejaVu Serif" size="20" weight="700" underline="1"/>
            <metric id="zoom-level" size=")" +
                             std::to_string(nZoom) + R"("/>)");
    }

    // Lays the markup out in a section of the width given (insets 5) and answers its boxes.
    std::vector<HTMLBoxInfo> Layout(const std::string& markup, int nWidth = 400)
    {
        m_html.SetHTML(markup);
        // Only the width changes between tests; the height stays 1000. With insets of 5, content
        // runs from x 5 to nWidth - 5, for example 5 to 395 at the default 400.
        m_html.SetRect({0, 0, nWidth, 1000});
        return m_html.DescribeBoxes();
    }
    // Keeps the boxes' order, so frames[0] is the outermost table when tables are filtered.
    static std::vector<HTMLBoxInfo> OfKind(const std::vector<HTMLBoxInfo>& boxes, HTMLBoxKind kind)
    {
        std::vector<HTMLBoxInfo> out;
        std::copy_if(boxes.begin(), boxes.end(), std::back_inserter(out),
                     [&](const HTMLBoxInfo& b) { return b.kind == kind; });
        return out;
    }
    // The box sections of a link.
    std::vector<CHTMLBoxSection*> LinkBoxes(int nLink)
    {
        std::vector<CHTMLBoxSection*> out;
        for (CSection* pChild : m_html.GetChildren())
            if (auto* pBox = dynamic_cast<CHTMLBoxSection*>(pChild); pBox && pBox->GetBox().nLink == nLink)
                out.push_back(pBox);
        return out;
    }

    CTestScheme m_scheme;
    CRecordingRoot m_root;
    CHTMLSection m_html{&m_root};
};

TEST_F(HTMLSectionTest, EdgeCasesShowTheTextTheyShould)
{
    struct Case {
        std::string markup;
        std::string text;  // the visible text, lines joined with "\n"
    };
    // Entities become UTF-8 bytes, runs of blanks fold to one, unknown tags vanish but keep their
    // text, list items get numbers or a bullet, and each table cell gets a line of its own.
    const Case cases[] = {
        {"&lt;b&gt;", "<b>"},
        {"&#65;", "A"},
        {"&Ccedil; &ccedil;", "\xC3\x87 \xC3\xA7"},
        {"&#8364;", "\xE2\x82\xAC"},
        {"a  \t\n  b", "a b"},
        {"a<br>b", "a\nb"},
        {"a <b> b</b> <i> c </i>", "a b c"},
        {"<unknown>x</unknown>", "x"},
        {"<ol><li>one<li>two</ol>", "1. one\n2. two"},
        {"<ul><li>one</ul>", "\xE2\x80\xA2 one"},
        {"<table><tr><td>a<td>b<tr><td>c</table>", "a\nb\nc"},
    };
    // The comma operator runs Layout before GetPlainText, so the text read is the text of this
    // case's markup.
    for (const Case& c : cases)
        EXPECT_EQ((Layout(c.markup), m_html.GetPlainText()), c.text) << c.markup;

    // The text of a tag shows in the base font, not bold.
    const std::vector<HTMLBoxInfo> boxes = Layout("&lt;b&gt;x");
    // The escaped tag is text, so it opens no bold run and gives a single box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].bBold);
}

TEST_F(HTMLSectionTest, LineBreaksAndWhiteSpace)
{
    const std::vector<HTMLBoxInfo> boxes = Layout("a<br>b<br><br>c");
    ASSERT_EQ(boxes.size(), 3u);
    // Both the left and top of the first box come from the insets of 5.
    EXPECT_EQ(boxes[0].rect.left, 5);
    EXPECT_EQ(boxes[0].rect.top, 5);
    EXPECT_EQ(boxes[1].rect.left, 5);
    const int nLine = boxes[1].rect.top - boxes[0].rect.top;
    EXPECT_GT(nLine, 0);
    // b to c crosses two breaks with no text between, so the gap is two line heights. The empty
    // line between them gives no box, which is why there are three boxes.
    EXPECT_EQ(boxes[2].rect.top - boxes[1].rect.top, 2 * nLine);  // an empty line between
    // A blank after a break does not start the next line.
    EXPECT_EQ(Layout("a<br> b")[1].strText, "b");
}

TEST_F(HTMLSectionTest, FontSizesFollowTheTableAndTheZoom)
{
    struct Case {
        std::string markup;
        int nPoints;
        bool bBold, bItalic, bUnderline;
    };
    // At zoom 2, HTML sizes map 2, 3 and 7 to 10, 12 and 18 points. Size 9 is treated as 7. Point
    // sizes are scaled, so 10pt gives 12. The extremes are clamped to 72 and 7. Unmatched closing
    // tags leave the style alone. A class the scheme lacks is skipped, and its size attribute
    // still applies.
    const Case cases[] = {
        {"x", 9, false, false, false},  // the scheme's base font, in points
        {"<font size=\"10pt\">x", 12, false, false, false},
        {"<font size=9>x", 18, false, false, false},  // shown as size 7
        {"<font size=3>x", 12, false, false, false},
        {"<font size=100000pt>x", 72, false, false, false},
        {"<font size=-100000>x", 7, false, false, false},
        {"<h1>x", 18, true, false, false},
        {"<h3>x", 16, false, true, false},
        {"<b><i><u>x", 9, true, true, true},
        {"</b></b>x", 9, false, false, false},
        {"<a href=t>x", 9, false, false, true},  // link text is underlined
        {"<font class=brand-font>x", 20, true, false, true},
        {"<font class=no-such-font size=2>x", 10, false, false, false},
    };
    for (const Case& c : cases) {
        const std::vector<HTMLBoxInfo> boxes = Layout(c.markup);
        ASSERT_EQ(boxes.size(), 1u) << c.markup;
        EXPECT_EQ(boxes[0].nPoints, c.nPoints) << c.markup;
        EXPECT_EQ(boxes[0].bBold, c.bBold) << c.markup;
        EXPECT_EQ(boxes[0].bItalic, c.bItalic) << c.markup;
        EXPECT_EQ(boxes[0].bUnderline, c.bUnderline) << c.markup;
    }
    EXPECT_EQ(Layout("<font class=brand-font>x")[0].strFace, "DejaVu Serif");
    // The face list is tried in order, so the missing first face falls through to DejaVu Serif.
    EXPECT_EQ(Layout("<font face=\"No Such Face At All, DejaVu Serif\">x")[0].strFace, "DejaVu Serif");

    // The zoom level is held within 0 to 4, from the scheme or set.
    ASSERT_TRUE(LoadScheme(100));
    EXPECT_EQ(Layout("<font size=3>x")[0].nPoints, 14);
    ASSERT_TRUE(LoadScheme(-7));
    EXPECT_EQ(Layout("<font size=3>x")[0].nPoints, 10);
    m_html.SetZoomOverride(3);
    EXPECT_EQ(Layout("<font size=3>x")[0].nPoints, 13);
    m_html.SetZoomOverride(-1);
    EXPECT_EQ(Layout("<font size=3>x")[0].nPoints, 10);
}

TEST_F(HTMLSectionTest, ColoursComeFromMarkupAndTheSchemeWithoutGrowingIt)
{
    EXPECT_EQ(Layout("x")[0].uColour, kText);
    EXPECT_EQ(Layout("<font color=red>x")[0].uColour, Rgb(255, 0, 0));
    EXPECT_EQ(Layout("<font color=#00ff00>x")[0].uColour, Rgb(0, 255, 0));
    EXPECT_EQ(Layout("<font color=brand>x")[0].uColour, kBrand);
    // An unknown key does not fail the colour: the test expects red.
    EXPECT_EQ(Layout("<font color=no-such-colour-key>x")[0].uColour, Rgb(255, 0, 0));
    // The miss was not kept: a lookup of the same key afterwards finds no entry for it.
    uint32_t uColour = 0;
    SchemeLookupTrace trace;
    EXPECT_FALSE(CSchemeManager::Instance().LookupColour(m_html.GetClassPath(), m_html.GetIdPath(),
                                                         "no-such-colour-key", uColour, &trace));
    // An empty answeredBy means no entry answered, so the earlier miss left nothing behind under
    // that key.
    EXPECT_TRUE(trace.answeredBy.empty());
    // Nor a suffix's answer under a key made up by markup.
    Layout("<font color=made-up.brand>x");
    SchemeLookupTrace suffix;
    CSchemeManager::Instance().LookupColour(m_html.GetClassPath(), m_html.GetIdPath(), "made-up.brand", uColour,
                                            &suffix);
    // The answer comes from the existing key brand, not from an entry stored under the markup's
    // own key made-up.brand.
    EXPECT_EQ(suffix.answeredBy, "brand");
}

TEST_F(HTMLSectionTest, ATwoLineLinkIsOneLinkWithTwoBoxesThatHoverTogether)
{
    // A width of 160 leaves 150 for content, too narrow for the link text on one line.
    const std::vector<HTMLBoxInfo> boxes = Layout(
        "before <a href=\"http://example.com/\" title=\"Example\">a link long enough to wrap onto a second line</a> after",
        160);
    const std::vector<HTMLLinkInfo> links = m_html.DescribeLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].strTarget, "http://example.com/");
    EXPECT_EQ(links[0].strTitle, "Example");
    // links[0].boxes holds indices into the DescribeBoxes vector, in layout order, so front is the
    // first line and back the last.
    ASSERT_GE(links[0].boxes.size(), 2u);
    EXPECT_LT(boxes[links[0].boxes.front()].rect.top, boxes[links[0].boxes.back()].rect.top);
    for (size_t i : links[0].boxes)
        EXPECT_EQ(boxes[i].uColour, kLink);

    // The pointer over one box lights every box of the link.
    const std::vector<CHTMLBoxSection*> sections = LinkBoxes(0);
    // Each box of the link has its own child section, so the two counts must agree.
    ASSERT_EQ(sections.size(), links[0].boxes.size());
    sections.front()->OnMouseEnter();
    // Entering one box recolours the whole link; boxes of no link keep the text colour.
    for (const HTMLBoxInfo& box : m_html.DescribeBoxes())
        EXPECT_EQ(box.uColour, box.nLink == 0 ? kHover : kText);
    sections.front()->OnMouseLeave();
    // Entering the last box still lights the first, so hover is shared through the link, not tied
    // to the box entered.
    sections.back()->OnMouseEnter();
    EXPECT_EQ(m_html.DescribeBoxes()[links[0].boxes.front()].uColour, kHover);
    sections.back()->OnMouseLeave();
    EXPECT_EQ(m_html.DescribeBoxes()[links[0].boxes.front()].uColour, kLink);

    // Link boxes take the mouse with the hand cursor and the title as tooltip; others let it through.
    const plat::Rect linkRect = sections.front()->GetRect();
    EXPECT_TRUE(sections.front()->ContainsPoint({linkRect.left + 1, linkRect.top + 1}));
    EXPECT_EQ(sections.front()->GetCursorKind(), kCursorHand);
    EXPECT_EQ(sections.front()->GetTooltipText(), "Example");
    EXPECT_TRUE(sections.front()->IsTabStop());
    // The first child is the plain "before " box. It refuses the point, so hit testing falls
    // through to the HTML section itself.
    const plat::Rect first = m_html.GetChildren().front()->GetRect();
    EXPECT_FALSE(m_html.GetChildren().front()->ContainsPoint({first.left + 1, first.top + 1}));
    EXPECT_EQ(m_html.HitTest({first.left + 1, first.top + 1}, true), &m_html);

    // Without a title the tooltip is the target, written as text.
    Layout("<a href=\"a?b=1&amp;c=<2>\">x</a>");
    EXPECT_EQ(LinkBoxes(0).at(0)->GetTooltipText(), "a?b=1&amp;c=&lt;2&gt;");
}

TEST_F(HTMLSectionTest, LinksGoToTheHandlerThenToAnchorsThatScroll)
{
    // Sixty lines after the Top anchor push the Later anchor below y 500, so scrolling to it moves
    // the offset well away from 0.
    std::string markup = "<a name=Top></a>top<br>";
    for (int i = 0; i < 60; ++i)
        markup += "line " + std::to_string(i) + "<br>";
    markup +=
        "<a name=\"Later\">later</a> <a href=\"#later\">down</a> <a href=\"#TOP\">up</a> <a href=\"take:this\">take</a>";
    Layout(markup);
    plat::Point later;
    // The names here differ in case from the markup's Later and from the hrefs #later and #TOP, so
    // anchor lookup ignores case.
    ASSERT_TRUE(m_html.FindAnchor("LATER", later));
    EXPECT_GT(later.y, 500);

    CRecordingHandler handler;
    m_html.SetLinkHandler(&handler);
    // Activated by command while focused: the handler is asked first, then the anchor scrolls.
    CHTMLBoxSection* pDown = LinkBoxes(0).at(0);
    CSection::SetFocus(pDown);
    EXPECT_TRUE(pDown->HandleCommand(kCommandActivateItem));
    // The handler sees the href with its leading #. It returns false because the target has no
    // "take:" prefix, so the section scrolls to the anchor.
    EXPECT_EQ(handler.asked, (std::vector<std::string>{"#later"}));
    // The anchor ends up at the top inset: an anchor at y 805 would give an offset of 800.
    EXPECT_EQ(m_html.GetScrollOffset().y, later.y - 5);
    EXPECT_EQ(m_root.codes, (std::vector<int>{1}));
    // The boxes moved with the scroll.
    EXPECT_EQ(pDown->GetRect().top, pDown->GetBox().rect.top - m_html.GetScrollOffset().y);

    // A click follows too.
    CHTMLBoxSection* pUp = LinkBoxes(1).at(0);
    const plat::Rect up = pUp->GetRect();
    // A press and release over the same box counts as a click.
    pUp->OnLButtonDown({up.left + 1, up.top + 1});
    pUp->OnLButtonUp({up.left + 1, up.top + 1});
    EXPECT_EQ(m_html.GetScrollOffset().y, 0);

    // A target the handler takes goes no further.
    LinkBoxes(2).at(0)->OnClick();
    EXPECT_EQ(handler.asked.back(), "take:this");
    // The handler took "take:this", so the offset stays where "up" left it.
    EXPECT_EQ(m_html.GetScrollOffset().y, 0);
    EXPECT_FALSE(m_html.ScrollToAnchor("nowhere"));
    // Focus is held by CSection itself, not by this fixture, so it is cleared before the focused
    // box is destroyed.
    CSection::SetFocus(nullptr);
}

TEST_F(HTMLSectionTest, WindowDumpsListTheTextAndEachLinkAfterTheSection)
{
    // The href holds a real tab character; the second link has no text and so no boxes.
    Layout("see <a href=\"http://example.com/a\tb\">here</a><a href=empty></a>", 300);
    // The root is placed at 100,200, so every rectangle in the dump is offset by that much; the
    // box at document x 5 prints as 105.
    const std::string dump = DescribeSections(m_root, 100, 200);
    const std::vector<HTMLLinkInfo> links = m_html.DescribeLinks();
    ASSERT_EQ(links.size(), 2u);
    const plat::Rect box = m_html.DescribeBoxes()[links[0].boxes.at(0)].rect;
    // The first text box runs from the inset to where "here" starts, so its width is box.left - 5.
    // The link line repeats its box's rectangle. The tab in the target is printed as \t. The empty
    // link prints zeros.
    const std::string expected =
        "1\troot.html\troot.html-content\t100\t200\t300\t1000\t1\tsee here\n"
        "2\troot.html.text\troot.html-content.text\t105\t205\t" +
        std::to_string(box.left - 5) + "\t" + std::to_string(box.Height()) +
        "\t1\tsee \n"
        "2\troot.html.text\troot.html-content.text\t" +
        std::to_string(100 + box.left) + "\t205\t" + std::to_string(box.Width()) + "\t" + std::to_string(box.Height()) +
        "\t1\there\n"
        "link\thttp://example.com/a\\tb\t" +
        std::to_string(100 + box.left) + "\t205\t" + std::to_string(box.Width()) + "\t" + std::to_string(box.Height()) +
        "\n"
        "link\tempty\t0\t0\t0\t0\n";
    // The root's own line comes first and is cut off, so the expected text starts with the HTML
    // section.
    EXPECT_EQ(dump.substr(dump.find('\n') + 1), expected);
}

TEST_F(HTMLSectionTest, TabStopsAreTheLinkBoxesInOrder)
{
    Layout("<a href=a>one</a> text <a href=b>two</a>");
    // The static_cast below relies on focus landing on a link box; the plain " text " box is not a
    // tab stop.
    CSection::SetFocus(&m_root);  // its first focusable section: the first link's box
    std::vector<int> order{static_cast<CHTMLBoxSection*>(CSection::GetFocus())->GetBox().nLink};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(CSection::GetFocus()->FocusNext());
        order.push_back(static_cast<CHTMLBoxSection*>(CSection::GetFocus())->GetBox().nLink);
    }
    // Two steps from link 0 go to link 1 and then wrap back to link 0.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 0}));
    CSection::SetFocus(nullptr);
}

TEST_F(HTMLSectionTest, ParagraphsAlignAndARepeatedParagraphOnlyRealigns)
{
    const HTMLBoxInfo once = Layout("<p align=center>x")[0];
    // A second paragraph with no text between them only changes the alignment, so the box lands
    // exactly where the single paragraph put it.
    const HTMLBoxInfo twice = Layout("<p align=right><p align=center>x")[0];
    EXPECT_EQ(once.rect, twice.rect);
    // Content runs from 5 to 395, so a centred box has its middle near 200.
    EXPECT_NEAR((once.rect.left + once.rect.right) / 2, 200, 2);
    const HTMLBoxInfo right = Layout("<p align=right>x")[0];
    EXPECT_EQ(right.rect.right, 395);
    // A paragraph after text starts lower, by its spacing, than a line break would.
    const std::vector<HTMLBoxInfo> p = Layout("a<p>b");
    const std::vector<HTMLBoxInfo> br = Layout("a<br>b");
    EXPECT_GT(p[1].rect.top, br[1].rect.top);
}

TEST_F(HTMLSectionTest, TablesMeasuredAtTheNaturalWidthReportNoWidthOfTheirOwn)
{
    CMeasureContext dc(m_html);
    m_html.SetHTML("<table width=\"50%\" border=1><tr><td>abc</td><td>defgh</td></tr></table>");
    // kNaturalRight asks for the document's natural width. A percentage has nothing to be a share
    // of there, so the 50% table measures the same as one with no width.
    const plat::Size natural = m_html.LayoutDocument(*dc, 0, 0, CHTMLSection::kNaturalRight);
    m_html.SetHTML("<table border=1><tr><td>abc</td><td>defgh</td></tr></table>");
    EXPECT_EQ(m_html.LayoutDocument(*dc, 0, 0, CHTMLSection::kNaturalRight), natural);
    EXPECT_LT(natural.cx, 200);
    EXPECT_GT(natural.cx, 20);

    // Laid out in a width, the table takes half of it.
    const std::vector<HTMLBoxInfo> frames =
        OfKind(Layout("<table width=\"50%\" border=1><tr><td>abc</table>", 410), HTMLBoxKind::kFrame);
    ASSERT_EQ(frames.size(), 2u);  // the table and its cell
    EXPECT_EQ(frames[0].rect.Width(), 200);

    // Cells share what is left evenly, each at least as wide as its widest word.
    const std::vector<HTMLBoxInfo> cells = OfKind(
        Layout("<table width=300 border=0 bgcolor=white><tr><td>a</td><td>b</td></tr></table>"), HTMLBoxKind::kFrame);
    ASSERT_EQ(cells.size(), 3u);
    // With border 0, the outer frame is the table at exactly its 300; the two one-letter cells
    // split the inside.
    EXPECT_EQ(cells[0].rect.Width(), 300);
    EXPECT_NEAR(cells[1].rect.Width(), cells[2].rect.Width(), 1);
    // A percentage cell gets its share of the table.
    const std::vector<HTMLBoxInfo> shares = OfKind(
        Layout(
            "<table width=400 cellspacing=0 cellpadding=0><tr><td width=25% bgcolor=red>a</td><td bgcolor=blue>b</td></tr></table>",
            500),
        HTMLBoxKind::kFrame);
    ASSERT_EQ(shares.size(), 2u);
    // 25% of the 400 table is 100; only the two coloured cells are expected as frames.
    EXPECT_EQ(shares[0].rect.Width(), 100);
    EXPECT_EQ(shares[1].rect.Width(), 299);  // the rest, less the table's one pixel
}

TEST_F(HTMLSectionTest, DegenerateTablesNeverDivideByZero)
{
    // Every case ends in x, so the text must still end with x once the table is done. Together
    // with the width bound, this shows the layout finished and stayed finite.
    const std::string cases[] = {
        "<table></table>x",
        "<table border=3><tr></tr><tr></tr></table>x",
        "<table width=0><tr><td width=0%></td><td width=0%></td></tr></table>x",
        "<table width=1><tr><td width=0>wide words here</td><td>and here</td></tr></table>x",
        "<table width=100%><tr><td width=100%>a</td><td width=100%>b</td><td width=1000>c</td></tr></table>x",
        "<table><tr><td nowrap>no wrap here at all</td></tr></table>x",
        "<table border=1 cellpadding=100000 cellspacing=100000 width=100000><tr><td height=100000>x</table>x",
    };
    for (const std::string& markup : cases) {
        Layout(markup, 200);
        EXPECT_EQ(m_html.GetPlainText().back(), 'x') << markup;
        EXPECT_LT(m_html.GetContentSize().cx, 100000) << markup;
    }
}

TEST_F(HTMLSectionTest, HugeValuesFromMarkupAreClamped)
{
    const std::vector<HTMLBoxInfo> image = Layout("<img width=1000000000 height=1000000000 border=2>", 300);
    ASSERT_EQ(image.size(), 1u);
    EXPECT_EQ(image[0].kind, HTMLBoxKind::kImage);
    // Width and height are clamped to kHTMLMaxPixels, and the border of 2 adds 2 on each side,
    // hence + 4.
    EXPECT_EQ(image[0].rect.Width(), kHTMLMaxPixels + 4);
    EXPECT_EQ(image[0].rect.Height(), kHTMLMaxPixels + 4);

    // The width is beyond the range of a 32-bit int, and the rule still fits in the 290 between
    // the insets.
    const std::vector<HTMLBoxInfo> rule = Layout("<hr size=100000000 width=99999999999>", 300);
    ASSERT_EQ(rule.size(), 1u);
    EXPECT_EQ(rule[0].rect.Height(), kHTMLMaxPixels);
    EXPECT_LE(rule[0].rect.Width(), 290);
}

TEST_F(HTMLSectionTest, PicturesFloatAndRulesTakeTheirShare)
{
    // A picture that cannot be loaded keeps the size of its attributes.
    const std::vector<HTMLBoxInfo> boxes =
        Layout("<img src=\"missing.png\" align=left width=50 height=40>text beside", 300);
    ASSERT_EQ(boxes.size(), 2u);
    // With no picture loaded, the box is the 50 by 40 from the attributes, placed at the insets,
    // and the text starts at its right edge, x 55.
    EXPECT_EQ(boxes[0].rect, (plat::Rect{5, 5, 55, 45}));
    EXPECT_EQ(boxes[1].rect.left, 55);
    const std::vector<HTMLBoxInfo> right = Layout("<img align=right width=50 height=40>text", 300);
    // A right float ends at 300 - 5, leaving the text at the left inset.
    EXPECT_EQ(right[0].rect.right, 295);
    EXPECT_EQ(right[1].rect.left, 5);

    const std::vector<HTMLBoxInfo> rules =
        OfKind(Layout("<hr width=50% align=center><hr width=30 align=right>", 410), HTMLBoxKind::kRule);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].rect.Width(), 200);
    // A width of 410 leaves 400 for content. 50% is 200, and centring adds (400 - 200) / 2 = 100
    // to the inset of 5, giving 105.
    EXPECT_EQ(rules[0].rect.left, 105);
    EXPECT_EQ(rules[1].rect.right, 405);
    // Measured at the natural width, a percentage rule takes nothing.
    CMeasureContext dc(m_html);
    m_html.SetHTML("<hr width=50%>");
    // A percentage of an unknown width counts as nothing, so the rule adds at most a pixel.
    EXPECT_LE(m_html.LayoutDocument(*dc, 0, 0, CHTMLSection::kNaturalRight).cx, 1);
}

TEST_F(HTMLSectionTest, TextFittingAlwaysMakesProgress)
{
    m_html.SetInsets(0, 0, 0, 0);
    // Every width here is narrower than any word, so each word must still be placed whole on a
    // line of its own.
    for (int nWidth : {0, 1, 3}) {
        // A word on each line, whole; the no-break space holds its two words together.
        const std::vector<HTMLBoxInfo> boxes = Layout("abc def&nbsp;ghi <b>j</b>k", nWidth);
        std::vector<std::string> texts;
        for (const HTMLBoxInfo& box : boxes)
            texts.push_back(box.strText);
        EXPECT_EQ(texts, (std::vector<std::string>{"abc", "def\xC2\xA0ghi", "j", "k"})) << nWidth;
    }
    // Insets larger than the width leave no room at all, and the words still come out one per
    // line.
    m_html.SetInsets(500, 500, 500, 500);  // more than the section is wide
    EXPECT_EQ((Layout("abc def", 100), m_html.GetPlainText()), "abc\ndef");
}

TEST_F(HTMLSectionTest, DeepNestingAndAHugeParagraphLayOut)
{
    auto repeat = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += text;
        return out;
    };
    // Only kHTMLMaxTableDepth tables nest, and each adds two frames, its table and its cell. The
    // text past the limit still shows, so "end" is the last text.
    Layout(repeat("<table border=1><tr><td>t", 5000) + repeat("</td></tr></table>", 5000) + "end");
    // Eight tables, each with its cell.
    EXPECT_EQ(OfKind(m_html.DescribeBoxes(), HTMLBoxKind::kFrame).size(), 2u * kHTMLMaxTableDepth);
    EXPECT_EQ(m_html.GetPlainText().substr(m_html.GetPlainText().size() - 3), "end");

    Layout(repeat("<ul><li>l", 10000) + repeat("</ul>", 10000) + "end");
    EXPECT_EQ(m_html.GetPlainText().substr(m_html.GetPlainText().size() - 3), "end");
    // The lists and quotes are never closed, and the end still lays out.
    Layout(repeat("<ol><blockquote>q", 10000) + "end");
    EXPECT_EQ(m_html.GetPlainText().substr(m_html.GetPlainText().size() - 3), "end");
    // The 100000 styling tags add no text, so only the word remains.
    Layout(repeat("<b><font size=7>", 100000) + "deep");
    EXPECT_EQ(m_html.GetPlainText(), "deep");

    // A megabyte without a blank: one word, laid out whole on its line.
    const std::string word(1 << 20, 'w');
    const std::vector<HTMLBoxInfo> boxes = Layout(word + " tail");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].strText, word);
    EXPECT_GT(boxes[1].rect.top, boxes[0].rect.top);
    // And in a table cell, whose narrowest width is that word's.
    Layout("<table><tr><td>" + word + "</td><td>b</td></tr></table>");
    EXPECT_GT(m_html.GetContentSize().cx, 1 << 20);
}

TEST_F(HTMLSectionTest, MarkupPiecedTogetherAtRandomLaysOutAtAnyWidth)
{
    // Fragments that stress the builder and the layout; the sanitizers judge what they do.
    const char* const fragments[] = {
        "<table border=2 cellpadding=3 width=50%>",
        "<table width=0 cellspacing=4096>",
        "</table>",
        "<tr>",
        "</tr>",
        "<td width=30% bgcolor=red nowrap>",
        "<td width=99999>",
        "<th height=50>",
        "</td>",
        "<ul>",
        "<ol compact>",
        "</ul>",
        "</ol>",
        "<li>",
        "<blockquote>",
        "</blockquote>",
        "<p align=right>",
        "<p align=center>",
        "<br>",
        "<hr width=10% align=center>",
        "<hr noshade size=0>",
        "<img align=left width=40 height=20>",
        "<img align=right width=4096 height=3 border=9>",
        "<img align=middle width=5 height=60>",
        "<img align=top>",
        "<a href=x title=t>",
        "<a name=n>",
        "</a>",
        "<b>",
        "</b>",
        "<i>",
        "</u>",
        "<font size=7 color=blue>",
        "<font size=1pt face=\"DejaVu Serif\">",
        "</font>",
        "<h1>",
        "</h2>",
        "word ",
        "longerwordwithoutblanks",
        "&nbsp;",
        "&#8364;",
        "&bogus;",
        "  \t ",
        "<body bgcolor=#eeeeee bgcolortop=red>",
        "<",
        ">",
        "\"",
        "&",
    };
    // The fixed seed repeats the same 300 documents every run, so a failure can be replayed.
    std::mt19937 random(20261215);
    for (int nRound = 0; nRound < 300; ++nRound) {
        std::string markup;
        // Up to 59 pieces and widths from 0 to 299, zero included.
        const int nPieces = static_cast<int>(random() % 60);
        for (int i = 0; i < nPieces; ++i)
            markup += fragments[random() % std::size(fragments)];
        const int nWidth = static_cast<int>(random() % 300);
        const std::vector<HTMLBoxInfo> boxes = Layout(markup, nWidth);
        for (const HTMLBoxInfo& box : boxes) {
            ASSERT_LE(box.rect.left, box.rect.right) << markup;
            ASSERT_LE(box.rect.top, box.rect.bottom) << markup;
        }
        for (const HTMLLinkInfo& link : m_html.DescribeLinks())
            for (size_t i : link.boxes)
                ASSERT_LT(i, boxes.size());
        // Hover over every link box, scroll, measure and paint.
        for (CSection* pChild : m_html.GetChildren()) {
            pChild->OnMouseEnter();
            pChild->OnMouseLeave();
        }
        m_html.ScrollToAnchor("n");
        CMeasureContext dc(m_html);
        m_html.LayoutDocument(*dc, 0, 0, CHTMLSection::kNaturalRight);
        // After the natural-width measure, the section is laid out again at the round's width
        // before it paints.
        m_html.SetRect({0, 0, nWidth, 100});
        CCanvas canvas(300, 100);
        canvas.Paint([&](CDrawDC& paint) { m_html.Paint(paint); });
    }
}

TEST_F(HTMLSectionTest, AProgrammeTipOverTheDefaultThemeLaysOutAndPaints)
{
    // CSchemeManager::Instance() is a single manager, so this replaces the scheme with the default
    // theme for the rest of the test.
    ASSERT_TRUE(CSchemeManager::Instance().LoadScheme(
        std::make_shared<CFolderFileSource>(std::string(QVL_SOURCE_DIR) + "/themes/default")));
    const std::string markup = ReadFileBytes(std::string(QVL_TEST_DATA) + "/html/programme-tip.html");
    ASSERT_FALSE(markup.empty());
    // The plain text, the link and the link's text are checked again after the second Layout, so
    // replacing the boxes gives the same result.
    for (int nRound = 0; nRound < 2; ++nRound) {  // the second round replaces every box
        Layout(markup, 300);
        EXPECT_EQ(m_html.GetPlainText(),
                  "The News at Six\n18:00 - 18:30 on BBC One (30 minutes)\n"
                  "The latest national and international news,\nwith weather & sport. Caf\xC3\xA9 \xE2\x82\xAC"
                  "5 \xC3\x87"
                  "a va.\n"
                  "\xE2\x80\xA2 Presenter: Jane Smith\n\xE2\x80\xA2 Rating: PG\nYear\n2026\nGet more information");
        const std::vector<HTMLLinkInfo> links = m_html.DescribeLinks();
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].strTarget, "https://example.org/more");
        EXPECT_EQ(links[0].strTitle, "More about it");
        ASSERT_FALSE(links[0].boxes.empty());
        EXPECT_EQ(m_html.DescribeBoxes()[links[0].boxes[0]].strText, "Get more information");
        // The scheme's colour named by markup.
        for (const HTMLBoxInfo& box : m_html.DescribeBoxes()) {
            if (box.strText == "BBC One") {
                // The markup names the scheme key text-link for this text, so its colour is
                // whatever the loaded theme holds.
                EXPECT_EQ(box.uColour, m_html.GetSchemeColour("text-link"));
            }
        }
        // Changing the width lays the document out again before it paints.
        m_html.SetRect({0, 0, 250, 400});  // laid out again in another width
        CCanvas canvas(300, 400);
        canvas.Paint([&](CDrawDC& dc) { m_html.Paint(dc); });
        EXPECT_FALSE(canvas.IsBlank());
    }
}

// An HTML section in a window on the headless screen, driven through the window procedure.
class HTMLWindowTest : public HTMLSectionTest {
protected:
    void SetUp() override
    {
        HTMLSectionTest::SetUp();
        plat::MSG msg;
        plat::PeekMessage(msg, 0, 0, 0, plat::PM_NOREMOVE);
        ASSERT_TRUE(m_window.Create({0, 0, 200, 200}, 0));
    }
    // Pending messages are drained after Close, so none is still queued once this fixture's window
    // and section are gone.
    void TearDown() override
    {
        CSection::SetFocus(nullptr);
        m_window.Close();
        plat::MSG msg;
        while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE))
            plat::DispatchMessage(msg);
    }
    // x goes in the low 16 bits of the parameter and y in the high 16, each masked first: {7, 20}
    // packs to 20 << 16 | 7 = 1310727. wParam is 1 only for a button press.
    void Send(uint32_t uMessage, plat::Point pt)
    {
        plat::SendMessage(m_window.GetHWND(), uMessage, uMessage == plat::WM_LBUTTONDOWN ? 1 : 0,
                          static_cast<plat::LPARAM>((pt.y & 0xFFFF) << 16 | (pt.x & 0xFFFF)));
    }
    // How many pixels of the rectangle show the colour, painted alone on a white canvas.
    int CountPainted(const plat::Rect& rect, uint32_t uColour)
    {
        CCanvas canvas(200, 200);
        // A fresh canvas is painted on each call, so the count shows the hover state at that
        // moment.
        canvas.Paint([&](CDrawDC& dc) { m_section.Paint(dc); });
        return canvas.Count(rect, uColour, 40);
    }

    // Declared before m_section, so the window exists when the section takes its address as
    // parent.
    CWindowSection m_window{CWindowSection::WT_TOPMOST, "window"};
    CHTMLSection m_section{&m_window};
};

TEST_F(HTMLWindowTest, MovingOverOneWordOfATwoLineLinkHighlightsBothLines)
{
    // At size 6, "first second" cannot fit in 100 pixels, so the link breaks into two boxes.
    m_section.SetHTML("<font size=6><a href=\"#x\">first second</a></font>");
    m_section.SetRect({0, 0, 100, 200});
    const std::vector<HTMLLinkInfo> links = m_section.DescribeLinks();
    ASSERT_EQ(links.size(), 1u);
    ASSERT_EQ(links[0].boxes.size(), 2u);
    const plat::Rect first = m_section.GetBoxRect(links[0].boxes[0]);
    const plat::Rect second = m_section.GetBoxRect(links[0].boxes[1]);
    ASSERT_GT(second.top, first.top);
    EXPECT_GT(CountPainted(second, kLink), 5);
    EXPECT_EQ(CountPainted(second, kHover), 0);

    // The mouse moves only over the first line, yet the second line changes colour.
    Send(plat::WM_MOUSEMOVE, {first.left + 2, first.top + 2});
    EXPECT_GT(CountPainted(second, kHover), 5);
    EXPECT_EQ(CountPainted(second, kLink), 0);
    // Off the link, away from both.
    Send(plat::WM_MOUSEMOVE, {190, 190});
    EXPECT_EQ(CountPainted(first, kHover), 0);
    EXPECT_EQ(CountPainted(second, kHover), 0);
}

TEST_F(HTMLWindowTest, AClickThroughTheWindowGoesToTheLinkHandler)
{
    CRecordingHandler handler;
    m_section.SetLinkHandler(&handler);
    m_section.SetHTML("plain <a href=\"take:it\">link</a>");
    m_section.SetRect({0, 0, 200, 200});
    const plat::Rect link = m_section.GetBoxRect(m_section.DescribeLinks().at(0).boxes.at(0));
    // A press and release over the plain text is the section's own, not a link's.
    Send(plat::WM_LBUTTONDOWN, {7, link.top + 2});
    Send(plat::WM_LBUTTONUP, {7, link.top + 2});
    EXPECT_TRUE(handler.asked.empty());
    Send(plat::WM_LBUTTONDOWN, {link.left + 2, link.top + 2});
    Send(plat::WM_LBUTTONUP, {link.left + 2, link.top + 2});
    EXPECT_EQ(handler.asked, (std::vector<std::string>{"take:it"}));
    // The handler is a local, so the section stops pointing at it before it goes out of scope.
    m_section.SetLinkHandler(nullptr);
}

TEST_F(HTMLSectionTest, MarkupNeedingTooManyBoxesIsLaidOutOnlySoFar)
{
    std::string lines;
    for (int i = 0; i < 200000; ++i)
        lines += "a<br>";
    // 200000 lines would need 200000 boxes; layout stops at kHTMLMaxBoxes, and there is exactly
    // one child section per box.
    EXPECT_EQ(Layout(lines).size(), kHTMLMaxBoxes);
    EXPECT_EQ(m_html.GetChildren().size(), kHTMLMaxBoxes);
    std::string cells = "<table border=1><tr>";
    for (int i = 0; i < 30000; ++i)
        cells += "<td>c";
    EXPECT_LE(Layout(cells).size(), kHTMLMaxBoxes);
    // Below the limit, every box is there.
    EXPECT_EQ(Layout("a<br>b<br>c").size(), 3u);
}

TEST_F(HTMLSectionTest, PaintsTheDocumentBackgroundTablesAndText)
{
    m_html.SetHTML("<body bgcolor=#00ff00><table bgcolor=blue width=100 cellspacing=0><tr><td height=30>"
                   "<font color=red size=7>H</font></td></tr></table>");
    m_html.SetRect({0, 0, 200, 100});
    CCanvas canvas(200, 100);
    canvas.Paint([&](CDrawDC& dc) { m_html.Paint(dc); });
    // 150,80 lies outside the 100-wide table, so it shows the body's green.
    EXPECT_TRUE(Near(canvas.At(150, 80), Rgb(0, 255, 0)));
    EXPECT_TRUE(Near(canvas.At(90, 30), Rgb(0, 0, 255)));
    // Red is counted with a tolerance of 60 over the table's area, where the large H is drawn.
    EXPECT_GT(canvas.Count({5, 5, 105, 40}, Rgb(255, 0, 0), 60), 10);

    // A section marked transparent paints no background.
    m_html.SetTransparent(true);
    canvas.Paint([&](CDrawDC& dc) { m_html.Paint(dc); });
    // With no background painted, the canvas keeps its own white there.
    EXPECT_TRUE(Near(canvas.At(150, 80), Rgb(255, 255, 255)));
}

}  // namespace
