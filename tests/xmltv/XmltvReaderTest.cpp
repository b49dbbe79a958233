// The XMLTV reader: times and zones, what it reads from a guide, and guides that are malformed
// or hostile.
#include <gtest/gtest.h>

#include "tests/xmltv/GuideFixture.h"
#include "tools/common/XmltvTime.h"

using xmltv::ESkip;

namespace {

// Midnight UTC of a fixed day, so the expected times below are plain offsets from it.
constexpr int64_t kDay = 1796083200;  // 2026-12-01 00:00 UTC

TEST(XmltvTime, ZonesAndShortFormsGiveUtcAndImpossibleTimesAreRefused)
{
    struct Case {
        const char* text;
        bool bGood;
        int64_t utc;
    } cases[] = {
        {"20261201000000 +0000", true, kDay},
        {"20261201000000", true, kDay},  // no zone: UTC
        {"202612010930 +0100", true, kDay + 8 * 3600 + 1800},  // minutes left off
        {"2026120109 -0230", true, kDay + 11 * 3600 + 1800},
        {"20261201", true, kDay},
        {"20261201000000+0900", true, kDay - 9 * 3600},  // no blank before the offset
        {"20261201000000 +09:00", true, kDay - 9 * 3600},
        {"20261201120000 BST", true, kDay + 11 * 3600},
        {"20261201120000 GMT", true, kDay + 12 * 3600},
        {"20261201120000 CET", true, kDay + 11 * 3600},
        {"20261201120000 EST", true, kDay + 17 * 3600},
        {"20260229000000 +0000", false, 0},  // 2026 is not a leap year
        {"20240229000000 +0000", true, 1709164800},
        {"00000000000000 +0000", false, 0},
        {"20261301000000 +0000", false, 0},
        {"20261232000000 +0000", false, 0},
        {"20261201250000 +0000", false, 0},
        {"20261201006000 +0000", false, 0},
        {"20261201000000 +9999", false, 0},
        {"20261201000000 +1900", false, 0},
        {"20261201000000 +0160", false, 0},
        {"20261201000000 XYZ", false, 0},
        {"20261201000000 +0000 trailing", false, 0},
        {"2026120100000", false, 0},  // 13 digits
        {"", false, 0},
        {"tomorrow", false, 0},
    };
    // utc starts at -1 so that a parse that reports success without writing a value cannot pass
    // against a zero expectation.
    for (const Case& c : cases) {
        int64_t utc = -1;
        EXPECT_EQ(xmltv::ParseTime(c.text, utc), c.bGood) << c.text;
        // For refused texts only the false result is checked. What ParseTime leaves in utc then is
        // not part of the contract tested here.
        if (c.bGood) {
            EXPECT_EQ(utc, c.utc) << c.text;
        }
    }
    // Days and dates agree both ways across the range listings use.
    for (int64_t day = 0; day < 25000; day += 37) {
        int64_t year = 0;
        unsigned month = 0, dom = 0;
        xmltv::UnixDayToCivil(day, year, month, dom);
        EXPECT_EQ(xmltv::CivilToUnix(year, month, dom, 0, 0, 0), day * 86400);
    }
}

TEST(XmltvReader, ReadsChannelsAndProgrammesAndCountsWhatItSkips)
{
    CCollected got;
    // An empty string means the guide read without error. Every later check depends on that, hence
    // the fatal assertion.
    ASSERT_EQ(ReadGuide(GuideFixture(kDay), got), "");
    ASSERT_EQ(got.channels.size(), 3u);
    EXPECT_EQ(got.channels[0].strID, "north.example");
    ASSERT_EQ(got.channels[0].names.size(), 3u);
    EXPECT_EQ(got.channels[0].names[1].strLang, "de");
    EXPECT_EQ(got.channels[0].names[1].strText, "Nord Eins");
    EXPECT_EQ(got.channels[1].names[0].strText, "東京テレビ");

    // The reader hands on every programme with a title and good times; lengths, duplicates and
    // overlaps are the importer's.
    EXPECT_EQ(got.programmes.size(), 11u);
    // Programmes the reader drops are counted by reason, and each count here is checked exactly.
    EXPECT_EQ((got.skipped), (std::map<ESkip, int>{{ESkip::BadTime, 2}, {ESkip::OutOfRange, 1}, {ESkip::NoTitle, 1}}));

    const xmltv::Programme* news = got.Find("Breakfast News");
    ASSERT_NE(news, nullptr);
    // The guide gives this programme no stop. bStop records that, so nStop is not a real end.
    EXPECT_FALSE(news->bStop);
    EXPECT_EQ(news->nStart, kDay + 7 * 3600);

    const xmltv::Programme* drama = got.Find("The Long Case");
    ASSERT_NE(drama, nullptr);
    EXPECT_EQ(drama->nStop, kDay + 9 * 3600 + 1800);
    ASSERT_EQ(drama->descs.size(), 2u);
    EXPECT_EQ(drama->descs[0].strText, "Detectives reopen a cold case.");
    ASSERT_EQ(drama->credits.size(), 5u);
    EXPECT_EQ(drama->credits[1].strName, "Tom Okafor");
    EXPECT_EQ(drama->credits[1].strCharacter, "Inspector Hale");
    EXPECT_TRUE(drama->credits[2].bGuest);
    EXPECT_EQ(drama->episodeNums[0], (std::pair<std::string, std::string>{"xmltv_ns", "2.4/10."}));
    EXPECT_EQ(drama->ratings[0], (std::pair<std::string, std::string>{"BBFC", "15"}));
    EXPECT_EQ(drama->starRatings[0], "4/5");
    EXPECT_TRUE(drama->bSubtitles && drama->bPreviouslyShown);

    const xmltv::Programme* markup = got.Find("Tags <b>Bold</b> & Co");
    ASSERT_NE(markup, nullptr);
    EXPECT_EQ(markup->descs[0].strText, "Markup <script>alert(1)</script> stays text.");

    const xmltv::Programme* tokyo = got.Find("ニュース7");
    ASSERT_NE(tokyo, nullptr);
    EXPECT_EQ(tokyo->nStart, kDay + 22 * 3600);
    EXPECT_EQ(tokyo->nStop, kDay + 23 * 3600);
    const xmltv::Programme* late = got.Find("Ночной фильм");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->nStart, kDay + 21 * 3600);
    EXPECT_EQ(late->nStop, kDay + 22 * 3600 + 1800);
    const xmltv::Programme* night = got.Find("Night at the Pictures");
    ASSERT_NE(night, nullptr);
    // Starting at 23:00 and running two hours, it crosses midnight into the next day.
    EXPECT_EQ(night->nStop - night->nStart, 2 * 3600);
}

// The third argument is the size of the pieces fed to the reader. Sizes of 1, 2, 3 and 7 bytes
// split tags, attributes and multi-byte UTF-8 characters across pieces, and the results must match
// a single read.
TEST(XmltvReader, PiecesOfAnySizeReadTheSame)
{
    const std::string guide = GuideFixture(kDay);
    CCollected whole;
    ASSERT_EQ(ReadGuide(guide, whole, guide.size()), "");
    for (size_t piece : {1, 2, 3, 7, 100}) {
        CCollected pieces;
        ASSERT_EQ(ReadGuide(guide, pieces, piece), "") << piece;
        ASSERT_EQ(pieces.programmes.size(), whole.programmes.size()) << piece;
        for (size_t i = 0; i < whole.programmes.size(); ++i) {
            EXPECT_EQ(pieces.programmes[i].titles[0].strText, whole.programmes[i].titles[0].strText) << piece;
            EXPECT_EQ(pieces.programmes[i].nStart, whole.programmes[i].nStart) << piece;
        }
    }
}

// Wraps elements in a tv root. Passing an empty head leaves out the XML declaration, which the
// UTF-16 case uses.
std::string Guide(const std::string& inside, const std::string& head = "<?xml version=\"1.0\"?>\n")
{
    return head + "<tv>\n" + inside + "\n</tv>\n";
}

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Puts the title in unescaped, so callers can place raw bytes or markup inside it. Every such
// programme runs 10:00 to 11:00 UTC on channel c.
std::string Programme(const std::string& title, const std::string& extra = "")
{
    return "<programme start=\"20261201100000 +0000\" stop=\"20261201110000 +0000\" channel=\"c\"><title>" + title +
           "</title>" + extra + "</programme>";
}

// Each failure must carry its line and column. Only the start of the message is compared, so the
// wording after it may change.
TEST(XmltvReader, MalformedAndHostileDocumentsFailWithTheirPlace)
{
    struct Case {
        const char* name;
        std::string document;
        std::string error;  // the start of the error
    } cases[] = {
        {"unclosed", Guide(Programme("A") + "\n<programme channel=\"c\">"), "line 5, column 3: mismatched tag"},
        {"mismatched", "<tv>\n<channel id=\"a\"></programme>\n</tv>", "line 2, column 19: mismatched tag"},
        {"not XMLTV", "<rss><channel/></rss>", "line 1, column 6: not an XMLTV guide"},
        {"empty", "", "line 1, column 1: no element found"},
        {"billion laughs",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n <!ENTITY a \"aaaaaaaaaa\">\n <!ENTITY b \"&a;&a;&a;&a;&a;\">\n]>\n"
         "<tv>&b;</tv>",
         "line 3, column"},
        {"external entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [ <!ENTITY x SYSTEM \"file:///etc/passwd\"> ]>\n<tv><programme "
         "channel=\"c\" start=\"20261201100000\"><title>&x;</title></programme></tv>",
         "line 2, column"},
        {"deep", Guide(Repeat("<a>", 40)), "line 3, column"},
        {"huge attribute", Guide("<channel id=\"" + std::string(3 << 20, 'x') + "\"/>"), "line "},
    };
    for (const Case& c : cases) {
        CCollected got;
        xmltv::Limits limits;
        // Tokens are limited to 1 MiB, so the 3 MiB attribute in the last case goes over it.
        limits.nMaxToken = 1 << 20;
        const std::string error = ReadGuide(c.document, got, 65536, limits);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name << ": " << error;
        // Only the unclosed case may keep programmes: programme A ends before the error is found.
        EXPECT_TRUE(got.programmes.empty() || std::string(c.name) == "unclosed") << c.name;
    }
}

// Reading in three-byte pieces also splits the bad sequences across pieces. The control character
// comes out as a blank, not U+FFFD, as the expected title shows.
TEST(XmltvReader, BadBytesAndControlCharactersAreRepairedNotFatal)
{
    // A UTF-8 guide with a Latin-1 byte, a cut sequence, a control character and an overlong
    // form in its texts still reads; each bad byte becomes U+FFFD.
    const std::string guide = Guide(Programme("Caf\xE9 \xE2\x82 end\x01x \xC0\xAF|"));
    CCollected got;
    ASSERT_EQ(ReadGuide(guide, got, 3), "");
    ASSERT_EQ(got.programmes.size(), 1u);
    EXPECT_EQ(got.programmes[0].titles[0].strText,
              "Caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD end x \xEF\xBF\xBD\xEF\xBF\xBD|");

    // Guides in windows-1252 and ISO-8859-15 (which expat does not know) and ISO-8859-1 are read
    // into UTF-8, with their bytes as those encodings mean them.
    struct Encoded {
        const char* encoding;
        std::string title, expected;
    } encoded[] = {
        {"windows-1252", "\x80 \x93quoted\x94 caf\xE9", "€ “quoted” café"},
        {"ISO-8859-15", "\xA4 \xBD caf\xE9", "€ œ café"},
        {"ISO-8859-1", "\xA4 caf\xE9", "¤ café"},
    };
    // Each document declares its encoding in the head. The five-byte pieces check that conversion
    // holds across piece boundaries.
    for (const Encoded& e : encoded) {
        CCollected latin;
        ASSERT_EQ(ReadGuide(Guide(Programme(e.title),
                                  std::string("<?xml version=\"1.0\" encoding=\"") + e.encoding + "\"?>\n"),
                            latin, 5),
                  "")
            << e.encoding;
        ASSERT_EQ(latin.programmes.size(), 1u) << e.encoding;
        EXPECT_EQ(latin.programmes[0].titles[0].strText, e.expected) << e.encoding;
    }

    // UTF-16 with its byte-order mark.
    const std::string utf8 = Guide(Programme("Ω news"), "");
    std::string utf16 = "\xFF\xFE";
    // Builds UTF-16 little-endian by hand after the byte-order mark. A lead byte of 0xC0 or more
    // is taken as a two-byte sequence, which covers Ω, and everything else passes as one byte.
    // Each code unit is written low byte first.
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code = uint8_t(utf8[i]);
        if (code >= 0xC0) {
            code = (code & 0x1F) << 6 | (uint8_t(utf8[i + 1]) & 0x3F);
            i += 2;
        } else {
            ++i;
        }
        utf16 += char(code & 0xFF);
        utf16 += char(code >> 8);
    }
    CCollected wide;
    ASSERT_EQ(ReadGuide(utf16, wide, 5), "");
    ASSERT_EQ(wide.programmes.size(), 1u);
    EXPECT_EQ(wide.programmes[0].titles[0].strText, "Ω news");
}

// Tiny limits make each one bite. The reader cuts by bytes, so the 13 two-byte α characters, 26
// bytes, come out as exactly 10 bytes.
TEST(XmltvReader, LimitsCutTextsAndListsAndStopCountingPastThem)
{
    xmltv::Limits limits;
    limits.nMaxText = 10;
    limits.nMaxListItems = 2;
    limits.nMaxProgrammes = 2;
    limits.nMaxChannels = 1;
    // A long title cut at the limit, three categories of which two are kept, a third programme
    // beyond the limit and a second channel beyond its limit.
    const std::string guide =
        Guide("<channel id=\"a\"><display-name>A</display-name></channel><channel id=\"b\"/>" +
              Programme("ααααααααααααα", "<category>1</category><category>2</category><category>3</category>") +
              Programme("second") + Programme("third"));
    CCollected got;
    ASSERT_EQ(ReadGuide(guide, got, 7, limits), "");
    EXPECT_EQ(got.channels.size(), 1u);
    ASSERT_EQ(got.programmes.size(), 2u);
    EXPECT_EQ(got.programmes[0].titles[0].strText.size(), 10u);  // raw bytes; the record cleans them
    EXPECT_EQ(got.programmes[0].categories.size(), 2u);
    // The third programme is beyond nMaxProgrammes and is dropped, not read. The skip count
    // records it.
    EXPECT_EQ(got.skipped[ESkip::TooMany], 1);
}

}  // namespace
