// Reading markup: character references, white space, tags and attributes as the tokenizer sees
// them, and the document the builder makes of them (bounds on values, nesting, font states).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/HTMLDocument.h"
#include "ui/HTMLText.h"

namespace {

// Writes down the tokenizer's events: text as it is, tags as "<name" or "</name" with
// " code=value" for each attribute.
class CRecorder : public IHTMLTokenSink {
public:
    void OnText(std::string_view text) override { events.push_back("T:" + std::string(text)); }
    void OnTag(const HTMLTagEvent& tag) override
    {
        std::string event = std::string(tag.bEnd ? "</" : "<") + std::to_string(tag.nTag);
        for (const auto& attribute : tag.attributes)
            event += " " + std::to_string(attribute.nCode) + "=" + attribute.strValue;
        events.push_back(event);
    }
    std::vector<std::string> events;
};

std::vector<std::string> Tokens(std::string_view markup)
{
    CRecorder recorder;
    TokenizeHTML(markup, recorder);
    return recorder.events;
}

std::string Tag(int nTag, bool bEnd = false)
{
    return std::string(bEnd ? "</" : "<") + std::to_string(nTag);
}

struct EntityCase {
    std::string markup;
    std::string text;
};

TEST(HTMLTextTest, CharacterReferencesComeOutAsUtf8)
{
    const std::string kLong = "&" + std::string(300, 'a') + ";";
    const EntityCase cases[] = {
        {"&lt;b&gt;", "<b>"},  // a reference never starts a tag
        {"&#65;", "A"},
        {"&Ccedil;", "\xC3\x87"},  // U+00C7, not the lone byte 0xC7
        {"&ccedil;", "\xC3\xA7"},  // exact case first: not the capital
        {"&Eacute;&eacute;", "\xC3\x89\xC3\xA9"},
        {"&CCEDIL;", "\xC3\x87"},  // no exact match: without regard to case
        {"&AMP;&Nbsp;", "&\xC2\xA0"},
        {"&#8364;", "\xE2\x82\xAC"},  // not its low 8 bits
        {"&#x20ac;&#X41;", "\xE2\x82\xAC"
                           "A"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"&#150;&#146;", "\xE2\x80\x93\xE2\x80\x99"},  // the Windows-1252 characters of older texts
        {"a&#0;b&#7;c&#31;d&#127;e&#129;f", "abcdef"},  // NUL and control characters go
        {"&#99999999999999999999999999;", "\xEF\xBF\xBD"},  // saturates, never wraps round to a character
        {"&#4294967361;", "\xEF\xBF\xBD"},  // 2^32 + 65 is not "A"
        {"&#55296;", "\xEF\xBF\xBD"},  // a surrogate
        {"&nosuch;", "&nosuch;"},  // unknown: the "&" is a literal, reading goes on
        {"&amp", "&amp"},  // unterminated
        {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},
        {kLong, kLong},  // longer than an entity may be
        {"&&lt;", "&<"},
        {"AT&T <b>x", "AT&T "},
    };
    for (const EntityCase& c : cases) {
        const std::vector<std::string> events = Tokens(c.markup);
        ASSERT_FALSE(events.empty()) << c.markup;
        EXPECT_EQ(events.front(), "T:" + c.text) << c.markup;
    }
    EXPECT_EQ(Tokens("&lt;b&gt;").size(), 1u);
}

TEST(HTMLTextTest, DecodeEntityMovesPastWhatItRead)
{
    std::string strOut;
    size_t pos = 1;
    EXPECT_TRUE(DecodeEntity("x&eacute;y", pos, strOut));
    EXPECT_EQ(pos, 9u);
    EXPECT_EQ(strOut, "\xC3\xA9");
    pos = 0;
    EXPECT_FALSE(DecodeEntity("&bogus;", pos, strOut));
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(DecodeEntities("a&amp;b&lt&#66;"), "a&b&ltB");
}

TEST(HTMLTextTest, WhiteSpaceCollapsesAndCarriageReturnsGo)
{
    EXPECT_EQ(Tokens("a  \t\n  b"), (std::vector<std::string>{"T:a b"}));
    EXPECT_EQ(Tokens("a\r\nb\rc"), (std::vector<std::string>{"T:a bc"}));
    EXPECT_EQ(Tokens("a&nbsp;&nbsp;b"), (std::vector<std::string>{"T:a\xC2\xA0\xC2\xA0"
                                                                  "b"}));
}

TEST(HTMLTextTest, TagsEndAtTheirBracketOutsideQuotesOrAtTheNextTag)
{
    // A ">" inside double quotes belongs to the value.
    EXPECT_EQ(
        Tokens("<a href=\"x>y\">z"),
        (std::vector<std::string>{"<" + std::to_string(kTagAnchor) + " " + std::to_string(kAttrHref) + "=x>y", "T:z"}));
    // A "<" ends the tag and starts the next.
    EXPECT_EQ(Tokens("<b<i>x"), (std::vector<std::string>{Tag(kTagBold), Tag(kTagItalic), "T:x"}));
    // An unterminated tag ends with the markup.
    EXPECT_EQ(Tokens("x</b"), (std::vector<std::string>{"T:x", Tag(kTagBold, true)}));
    // Unknown tags and attributes are not reported; names are read without regard to case.
    EXPECT_EQ(Tokens("<blink>x</BLINK><FONT Color=red Sparkle=1>"),
              (std::vector<std::string>{"T:x", Tag(kTagFont) + " " + std::to_string(kAttrColor) + "=red"}));
    // Single quotes, bare values, bare names, and references in values.
    EXPECT_EQ(Tokens("<hr width='50 %' size=3 noshade color=a&amp;b>"),
              (std::vector<std::string>{Tag(kTagRule) + " " + std::to_string(kAttrWidth) + "=50 % " +
                                        std::to_string(kAttrSize) + "=3 " + std::to_string(kAttrNoShade) + "= " +
                                        std::to_string(kAttrColor) + "=a&b"}));
    EXPECT_EQ(Tokens("<br/>x"), (std::vector<std::string>{Tag(kTagBreak), "T:x"}));
}

TEST(HTMLTextTest, OverLongNamesAndValuesAreCutSafely)
{
    // A tag name longer than 20 characters is no tag, however it starts.
    EXPECT_EQ(Tokens("<" + std::string(25, 'b') + ">x"), (std::vector<std::string>{"T:x"}));
    EXPECT_EQ(Tokens("<blockquote" + std::string(15, 'x') + ">x"), (std::vector<std::string>{"T:x"}));
    // A value is cut at 256 bytes, never inside a UTF-8 sequence.
    const std::string value = std::string(255, 'v') + "\xC3\xA9" + std::string(50, 'w');
    CRecorder recorder;
    TokenizeHTML("<a title=\"" + value + "\">", recorder);
    ASSERT_EQ(recorder.events.size(), 1u);
    const std::string expected = Tag(kTagAnchor) + " " + std::to_string(kAttrTitle) + "=" + std::string(255, 'v');
    EXPECT_EQ(recorder.events[0], expected);
    // A huge attribute list and a huge tag are read through without trouble.
    std::string huge = "<font";
    for (int i = 0; i < 10000; ++i)
        huge += " color=red";
    EXPECT_EQ(Tokens(huge + ">x").back(), "T:x");
}

TEST(HTMLTextTest, NumbersSaturateAndAlignmentsHaveDefaults)
{
    int n = 0;
    EXPECT_TRUE(ParseMarkupNumber(" 42px", n));
    EXPECT_EQ(n, 42);
    EXPECT_TRUE(ParseMarkupNumber("99999999999999999999", n));
    EXPECT_EQ(n, INT32_MAX);
    EXPECT_TRUE(ParseMarkupNumber("-99999999999999999999", n));
    EXPECT_EQ(n, -INT32_MAX);
    EXPECT_FALSE(ParseMarkupNumber("px", n));
    EXPECT_TRUE(IsMarkupPercentage("50%"));
    EXPECT_EQ(ParseAlignment("CENTER", 0), 1);
    EXPECT_EQ(ParseAlignment("Bottom", 0), 5);
    EXPECT_EQ(ParseAlignment("justify", 3), 3);
}

TEST(HTMLTextTest, AppendUtf8ReplacesWhatIsNoCharacter)
{
    std::string s;
    AppendUtf8(s, 0x110000);
    AppendUtf8(s, 0xDFFF);
    AppendUtf8(s, 0x7FF);
    EXPECT_EQ(s, "\xEF\xBF\xBD\xEF\xBF\xBD\xDF\xBF");
}

// ---- The document ----

HTMLBuildSettings Settings()
{
    HTMLBuildSettings settings;
    settings.baseFont.strFace = "Base";
    settings.baseFont.nSize = -9;
    settings.baseFont.uColour = 0x112233;
    settings.uLinkColour = 0x0000DD;
    settings.uHoverColour = 0xDD0000;
    return settings;
}

const HTMLInline& FirstItem(const HTMLDocument& document)
{
    for (const HTMLBlock& block : document.flow.blocks)
        if (!block.items.empty())
            return block.items.front();
    static const HTMLInline none;
    ADD_FAILURE() << "no inline item";
    return none;
}

TEST(HTMLDocumentTest, FontValuesFromMarkupAreHeldWithinBounds)
{
    struct Case {
        std::string markup;
        int nSize;  // HTML size, or negative points
    };
    const Case cases[] = {
        {"x", -9},
        {"<font size=\"10pt\">x", -12},
        {"<font size=9>x", 7},
        {"<font size=100000pt>x", -72},
        {"<font size=-100000pt>x", -1},
        {"<font size=99999999999999999999999pt>x", -72},
        {"<font size=-4>x", 0},
        {"<font size=+2>x", 5},
        {"<font size=99999999999999999>x", 7},
        {"<font size=big>x", -9},
        {"<h1>x", 7},
        {"<h6>x", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstItem(*BuildHTMLDocument(c.markup, Settings())).font.nSize, c.nSize) << c.markup;

    EXPECT_EQ(HTMLSizeToPoints(3, 2), 12);
    EXPECT_EQ(HTMLSizeToPoints(9, 0), 16);
    EXPECT_EQ(HTMLSizeToPoints(7, 99), 20);
    EXPECT_EQ(HTMLSizeToPoints(0, -5), 5);
    EXPECT_EQ(HTMLSizeToPoints(-1000, 2), 72);
    EXPECT_EQ(HTMLSizeToPoints(INT32_MIN, 2), 72);
}

TEST(HTMLDocumentTest, EndTagsNeverPopTheBaseState)
{
    const auto document = BuildHTMLDocument("</b></b></font></i></h1><b>x</b></b>y", Settings());
    const std::vector<HTMLInline>& items = document->flow.blocks.back().items;
    ASSERT_GE(items.size(), 2u);
    EXPECT_TRUE(items[items.size() - 2].font.bBold);
    EXPECT_FALSE(items.back().font.bBold);
    EXPECT_EQ(items.back().font.nSize, -9);
    EXPECT_EQ(items.back().font.uColour, 0x112233u);
}

TEST(HTMLDocumentTest, FacesComeFromTheListAndAreCutOnACharacterBoundary)
{
    HTMLBuildSettings settings = Settings();
    settings.isFaceProvided = [](const std::string& face) { return face != "Missing"; };
    EXPECT_EQ(FirstItem(*BuildHTMLDocument("<font face=\"Missing, Second,Third\">x", settings)).font.strFace, "Second");
    EXPECT_EQ(FirstItem(*BuildHTMLDocument("<font face=\"Missing\">x", settings)).font.strFace, "Base");
    const std::string face = std::string(30, 'f') + "\xC3\xA9" + "tail";
    const std::string cut = FirstItem(*BuildHTMLDocument("<font face=\"" + face + "\">x", settings)).font.strFace;
    EXPECT_EQ(cut, std::string(30, 'f'));
}

TEST(HTMLDocumentTest, PixelsFromMarkupAreHeldWithinBounds)
{
    const auto document = BuildHTMLDocument(
        "<img width=1000000000 height=-5 border=99999999999><hr size=-3 width=0>"
        "<table width=200% border=1000000 cellspacing=-4 cellpadding=99999><tr><td width=-30 height=70000>x</table>",
        Settings());
    const HTMLInline& image = FirstItem(*document);
    EXPECT_EQ(image.width.nValue, kHTMLMaxPixels);
    EXPECT_EQ(image.height.nValue, 0);
    EXPECT_EQ(image.nBorder, kHTMLMaxPixels);
    const HTMLTable* pTable = nullptr;
    const HTMLInline* pRule = nullptr;
    for (const HTMLBlock& block : document->flow.blocks) {
        if (block.pTable)
            pTable = block.pTable.get();
        for (const HTMLInline& item : block.items)
            if (item.kind == HTMLInline::kRule)
                pRule = &item;
    }
    ASSERT_TRUE(pRule && pTable);
    EXPECT_EQ(pRule->nRuleSize, 3);  // 0 or less: 3
    EXPECT_TRUE(pRule->width.bPercent);
    EXPECT_EQ(pRule->width.nValue, 100);  // 0: all of it
    EXPECT_EQ(pTable->width.nValue, 100);
    EXPECT_EQ(pTable->nBorder, kHTMLMaxPixels);
    EXPECT_EQ(pTable->nSpacing, 0);
    EXPECT_EQ(pTable->nPadding, kHTMLMaxPixels);
    const HTMLCell& cell = pTable->rows.at(0).at(0);
    EXPECT_EQ(cell.width.nValue, 0);
    EXPECT_EQ(cell.height.nValue, kHTMLMaxPixels);
}

// How deep tables, and lists and quotes, nest in a document.
int Depth(const HTMLFlow& flow, HTMLBlock::Kind kind)
{
    int nDeepest = 0;
    for (const HTMLBlock& block : flow.blocks) {
        if (block.pTable)
            for (const auto& row : block.pTable->rows)
                for (const HTMLCell& cell : row)
                    nDeepest = std::max(nDeepest, Depth(cell.flow, kind) + (kind == HTMLBlock::kTable ? 1 : 0));
        if (block.pList)
            for (const HTMLListItem& item : block.pList->items)
                nDeepest = std::max(nDeepest, Depth(item.flow, kind) + (kind == HTMLBlock::kList ? 1 : 0));
        if (block.pQuote)
            nDeepest = std::max(nDeepest, Depth(*block.pQuote, kind) + (kind == HTMLBlock::kQuote ? 1 : 0));
    }
    return nDeepest;
}

std::string Repeat(const std::string& text, int n)
{
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

TEST(HTMLDocumentTest, NestingStopsAtItsLimitsAndTheRestJoinsTheFlow)
{
    const auto tables =
        BuildHTMLDocument(Repeat("<table><tr><td>t", 5000) + Repeat("</td></tr></table>", 5000) + "after", Settings());
    EXPECT_EQ(Depth(tables->flow, HTMLBlock::kTable), kHTMLMaxTableDepth);
    // The deeper tables' end tags matched their own starts: "after" follows the outermost table.
    EXPECT_EQ(tables->flow.blocks.back().items.at(0).strText, "after");

    const auto lists = BuildHTMLDocument(Repeat("<ul><li>l", 10000) + Repeat("</ul>", 10000) + "after", Settings());
    EXPECT_EQ(Depth(lists->flow, HTMLBlock::kList), kHTMLMaxListDepth);
    EXPECT_EQ(lists->flow.blocks.back().items.at(0).strText, "after");

    const auto quotes = BuildHTMLDocument(Repeat("<blockquote>q", 10000) + Repeat("</blockquote>", 10000), Settings());
    EXPECT_EQ(Depth(quotes->flow, HTMLBlock::kQuote), kHTMLMaxListDepth);
}

TEST(HTMLDocumentTest, ListItemsAndTableCellsGoWhereTheyBelong)
{
    // The first "li" of an empty list marks the item the list started with.
    const auto list = BuildHTMLDocument("<ol><li>a<li>b</ol>c", Settings());
    const HTMLList& ol = *list->flow.blocks.at(1).pList;
    ASSERT_EQ(ol.items.size(), 2u);
    EXPECT_TRUE(ol.items[0].bMarker && ol.items[1].bMarker);
    EXPECT_TRUE(ol.bOrdered);
    // Text straight inside a table gets a cell; blanks between its tags do not.
    const auto table = BuildHTMLDocument("<table> <tr> <td>a</td> x </tr></table>", Settings());
    const HTMLTable& t = *table->flow.blocks.at(1).pTable;
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0].size(), 2u);
    // Stray cell, row and list tags outside their containers change nothing.
    const auto stray = BuildHTMLDocument("</td><tr><td>a</tr></table></ul></blockquote>b", Settings());
    EXPECT_EQ(stray->flow.blocks.size(), 1u);
}

}  // namespace
