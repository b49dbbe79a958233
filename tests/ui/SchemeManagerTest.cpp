// The scheme manager over the test schemes of tests/data/schemes: loading (colour strings,
// references, percent, fonts, font heights, metrics, images), the lookup order with its caching,
// the fall-backs, and what survives from one scheme to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/DrawDC.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/SchemeFixtures.h"

namespace {

constexpr uint32_t kRed = 0x0000FF;

uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0)
{
    return r | g << 8 | b << 16 | a << 24;
}

CSchemeManager& Scheme()
{
    return CSchemeManager::Instance();
}

class SchemeManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadTestScheme("edge")); }
};

TEST_F(SchemeManagerTest, ReadsColourStringsAndReferences)
{
    struct Case {
        const char* key;
        uint32_t colour;
    } kCases[] = {
        {"short-hash", Rgba(15, 0, 0)},  // "#f00": one digit a component
        {"decimal", Rgba(10, 20, 30)},  // "10, 20, 30"
        {"bare-hex", Rgba(255, 0, 0)},  // "0000ff"
        {"letter-first", 0},  // "ff": the default of scheme colours, 0
        {"two-digits", 0},  // "#ab"
        {"named", Rgba(100, 149, 237)},
        {"later.first", Rgba(40, 50, 60)},  // refers to a reference defined after it
        {"later.second", Rgba(40, 50, 60)},
        {"chain.two", Rgba(70, 80, 90)},  // two references deep: the second pass
        {"lighter", Rgba(240, 120, 60)},  // 20 percent more; the alpha byte goes
        {"brightest", Rgba(255, 255, 255)},  // a huge percent is held at 255
        {"darkest", Rgba(0, 0, 0)},  // and a huge negative one at 0
        {"base", Rgba(200, 100, 50, 128)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        uint32_t colour = 0xDEADBEEF;
        EXPECT_TRUE(Scheme().LookupColour(c.key, c.key, "", colour));
        EXPECT_EQ(colour, c.colour);
    }
    // Three references deep is past the second pass: the reference is dropped.
    uint32_t colour = 0xDEADBEEF;
    EXPECT_FALSE(Scheme().LookupColour("chain.one", "chain.one", "", colour));
    EXPECT_EQ(colour, 0xDEADBEEFu);  // nothing stored without a key
}

// The class path's key, its suffixes from the longest, then the id path's key and its suffixes.
TEST_F(SchemeManagerTest, LooksUpTheClassPathThenItsSuffixesThenTheIdPath)
{
    struct Case {
        const char* classPath;
        const char* idPath;
        const char* key;
        uint32_t colour;
        const char* answeredBy;
    } kCases[] = {
        {"popup-message.banner", "tip", "text", Rgba(3, 3, 3), "popup-message.banner.text"},
        {"other.banner", "popup-message.banner", "text", Rgba(2, 2, 2), "banner.text"},
        {"other.thing", "popup-message.banner", "text", Rgba(1, 1, 1), "text"},
        {"a.b", "content", "text-link", Rgba(4, 4, 4), "content.text-link"},
        {"a.b", "x.content", "text-link", Rgba(4, 4, 4), "content.text-link"},
        {"POPUP-MESSAGE.Banner", "tip", "Background", 0x800000, "popup-message.banner.background"},
        {"popup-message", "tip", "background", 0xFFFFFF, "popup-message.background"},
        {"", "", "named", Rgba(100, 149, 237), "named"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.classPath) + " / " + c.idPath + " / " + c.key);
        SchemeLookupTrace trace;
        uint32_t colour = 0;
        EXPECT_TRUE(Scheme().LookupColour(c.classPath, c.idPath, c.key, colour, &trace));
        EXPECT_EQ(colour, c.colour);
        EXPECT_TRUE(NamesEqual(trace.answeredBy, c.answeredBy)) << trace.answeredBy;
    }
}

TEST_F(SchemeManagerTest, TriesEverySuffixInOrderAndKeepsWhatASuffixFound)
{
    SchemeLookupTrace trace;
    uint32_t colour = 0;
    EXPECT_FALSE(Scheme().LookupColour("q.w.e", "r.t", "nothing", colour, &trace));
    EXPECT_EQ(trace.tried, (std::vector<std::string>{"q.w.e.nothing", "w.e.nothing", "e.nothing", "nothing",
                                                     "r.t.nothing", "t.nothing", "nothing"}));

    // Found by a suffix: kept under the class path's key, found there at once next time.
    trace = {};
    EXPECT_TRUE(Scheme().LookupColour("q.w.banner", "r.t", "text", colour, &trace));
    EXPECT_EQ(trace.answeredBy, "banner.text");
    EXPECT_TRUE(trace.bCached);
    trace = {};
    EXPECT_TRUE(Scheme().LookupColour("q.w.banner", "r.t", "text", colour, &trace));
    EXPECT_EQ(trace.tried, std::vector<std::string>{"q.w.banner.text"});
    EXPECT_EQ(colour, Rgba(2, 2, 2));

    // A suffix match of the id path is kept under the id path's key.
    trace = {};
    EXPECT_TRUE(Scheme().LookupColour("z", "y.content", "text-link", colour, &trace));
    trace = {};
    EXPECT_TRUE(Scheme().LookupColour("z2", "y.content", "text-link", colour, &trace));
    EXPECT_EQ(trace.answeredBy, "y.content.text-link");
}

TEST_F(SchemeManagerTest, AnUnknownColourIsRedAndKeptUnderTheIdPath)
{
    uint32_t colour = 0;
    EXPECT_FALSE(Scheme().LookupColour("popup.list", "tip.content", "no-such-key", colour));
    EXPECT_EQ(colour, kRed);

    // The red now stands under "tip.content.no-such-key": another class with that id path finds
    // it there, and the class path's form was not stored.
    SchemeLookupTrace trace;
    colour = 0;
    EXPECT_TRUE(Scheme().LookupColour("another.class", "tip.content", "no-such-key", colour, &trace));
    EXPECT_EQ(colour, kRed);
    EXPECT_EQ(trace.answeredBy, "tip.content.no-such-key");
    EXPECT_FALSE(Scheme().LookupColour("popup.list", "other.id", "no-such-key", colour));

    CPathClient section("popup.list", "tip.other");
    EXPECT_EQ(section.GetSchemeColour("never-defined"), kRed);
}

// A composed key whose walk found nothing is looked at alone the next time, for every kind.
TEST_F(SchemeManagerTest, AWalkThatFoundNothingIsNotRepeated)
{
    const std::vector<std::string> fullWalk{"q.w.e.nothing", "w.e.nothing", "e.nothing", "nothing",
                                            "r.t.nothing",   "t.nothing",   "nothing"};
    const std::vector<std::string> keysAlone{"q.w.e.nothing", "r.t.nothing"};
    int32_t value = 0;
    for (int nTime = 0; nTime < 2; ++nTime) {
        SCOPED_TRACE(nTime);
        const std::vector<std::string>& expected = nTime == 0 ? fullWalk : keysAlone;
        SchemeLookupTrace metric, font, image;
        EXPECT_FALSE(Scheme().LookupMetric("q.w.e", "r.t", "nothing", value, &metric));
        EXPECT_EQ(metric.tried, expected);
        EXPECT_EQ(metric.bKnownMiss, nTime == 1);
        EXPECT_STREQ(Scheme().LookupFont("q.w.e", "r.t", "nothing", &font).szFaceName, "tahoma");
        EXPECT_EQ(font.tried, expected);
        EXPECT_FALSE(Scheme().LookupImage("q.w.e", "r.t", "nothing", &image));
        EXPECT_EQ(image.tried, expected);
    }

    // An unknown colour's red is kept under the id path's key, which is a new entry: the class
    // path is walked once more, then the red answers after its key alone.
    uint32_t colour = 0;
    for (int nTime = 0; nTime < 3; ++nTime) {
        SCOPED_TRACE(nTime);
        SchemeLookupTrace trace;
        EXPECT_EQ(Scheme().LookupColour("q.w.e", "r.t", "nothing", colour, &trace), nTime > 0);
        EXPECT_EQ(colour, kRed);
        if (nTime == 2) {
            EXPECT_EQ(trace.tried, (std::vector<std::string>{"q.w.e.nothing", "r.t.nothing"}));
        } else {
            EXPECT_EQ(trace.tried.size(), nTime == 0 ? 7u : 5u);
        }
    }
}

// What a lookup answers, for comparing runs: found or not, the value and the entry that answered.
std::string Answer(const char* kind, const char* classPath, const char* idPath, const char* key)
{
    SchemeLookupTrace trace;
    std::string answer;
    if (kind == std::string_view("colour")) {
        uint32_t colour = 0;
        const bool bFound = Scheme().LookupColour(classPath, idPath, key, colour, &trace);
        answer = std::to_string(bFound) + " " + std::to_string(colour);
    } else if (kind == std::string_view("font")) {
        const SchemeFont font = Scheme().LookupFont(classPath, idPath, key, &trace);
        answer = std::string(font.szFaceName) + " " + std::to_string(font.nSize);
    } else if (kind == std::string_view("metric")) {
        int32_t value = -1;
        const bool bFound = Scheme().LookupMetric(classPath, idPath, key, value, &trace);
        answer = std::to_string(bFound) + " " + std::to_string(value);
    } else {
        const CImagePtr image = Scheme().LookupImage(classPath, idPath, key, &trace);
        answer = image ? std::to_string(image->GetSize().cx) + "x" + std::to_string(image->GetSize().cy) : "none";
    }
    return answer + " by '" + trace.answeredBy + "'";
}

// Kept misses answer exactly as full walks, across new entries (a suffix's answer kept under the
// composed key, an unknown colour's red) and loads of other schemes.
TEST(SchemeLoadingTest, KeptMissesAnswerAsFullWalksWould)
{
    struct Lookup {
        const char* kind;
        const char* classPath;
        const char* idPath;
        const char* key;
    } kLookups[] = {
        {"colour", "popup-message.banner", "tip", "text"},
        {"colour", "q.w.e", "r.t", "nothing"},
        {"colour", "a.tip.content", "z", "late"},  // red under "z.late"; next round it finds...
        {"colour", "b", "tip.content", "late"},  // ...this one's red under "tip.content.late"
        {"colour", "other.banner", "popup-message.banner", "text"},
        {"font", "x", "y", "text"},
        {"font", "a.b.c", "d.e", "no-such-font"},
        {"font", "popup-message.banner", "b", "text"},
        {"font", "t.u", "v", "popup-message.banner.text"},
        {"metric", "x", "y", "padding"},
        {"metric", "popup-message.banner", "b", "padding"},
        {"metric", "q.w", "e", "margin.top"},
        {"metric", "x", "y", "no-such-metric"},
        {"metric", "z", "popup-message.banner", "padding"},
        {"image", "x", "y", "background"},
        {"image", "x", "y", "no-such-image"},
        {"image", "p.q", "r", "background.top-left"},
    };
    auto run = [&](bool bKeep) {
        Scheme().KeepMisses(bKeep);
        std::vector<std::string> answers;
        for (const char* scheme : {"edge", "edge", "second", "edge"}) {
            EXPECT_TRUE(LoadTestScheme(scheme));
            for (int nRound = 0; nRound < 3; ++nRound)
                for (const Lookup& l : kLookups)
                    answers.push_back(std::string(scheme) + " " + l.kind + " " + l.classPath + " / " + l.idPath +
                                      " / " + l.key + ": " + Answer(l.kind, l.classPath, l.idPath, l.key));
        }
        Scheme().KeepMisses(true);
        return answers;
    };
    const std::vector<std::string> walked = run(false);
    const std::vector<std::string> kept = run(true);
    ASSERT_EQ(kept.size(), walked.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i], walked[i]);
    // The table does exercise the cases: a miss that a new entry turns into a hit.
    EXPECT_NE(std::find_if(kept.begin(), kept.end(),
                           [](const std::string& answer) {
                               return answer.find("a.tip.content / z / late: 1 255 by 'tip.content.late'") !=
                                      std::string::npos;
                           }),
              kept.end());
}

// A key the scheme lacks, kept as a miss, is found once a scheme that has it loads.
TEST(SchemeLoadingTest, ALoadForgetsTheMisses)
{
    CScratchFolder folder;
    const std::string base = "<color id=\"text\" color=\"red\"/><font id=\"text\"/><metric id=\"base\" size=\"1\"/>";
    folder.Write("without/scheme.xml",
                 "<quilvo-scheme><elements><element id=\"\">" + base + "</element></elements></quilvo-scheme>");
    folder.Write("with/scheme.xml",
                 "<quilvo-scheme><elements><element id=\"\">" + base +
                     "<element id=\"late\"><color id=\"c\" color=\"blue\"/><font id=\"f\" size=\"17\"/>"
                     "<metric id=\"m\" size=\"9\"/><image id=\"i\" filename=\"corner.png\"/>"
                     "</element></element></elements></quilvo-scheme>");
    WriteFileBytes(folder / "with/corner.png",
                   ReadFileBytes(std::string(QVL_TEST_DATA) + "/schemes/second/corner.png"));

    ASSERT_TRUE(LoadTestScheme(folder / "without"));
    int32_t value = 0;
    uint32_t colour = 0;
    for (int nTime = 0; nTime < 2; ++nTime) {
        EXPECT_FALSE(Scheme().LookupMetric("x.late", "y", "m", value));
        EXPECT_STREQ(Scheme().LookupFont("x.late", "y", "f").szFaceName, "tahoma");
        EXPECT_FALSE(Scheme().LookupImage("x.late", "y", "i"));
        Scheme().LookupColour("x.late", "y", "c", colour);
        EXPECT_EQ(colour, kRed);
    }
    ASSERT_TRUE(LoadTestScheme(folder / "with"));
    EXPECT_TRUE(Scheme().LookupMetric("x.late", "y", "m", value));
    EXPECT_EQ(value, 9);
    EXPECT_EQ(Scheme().LookupFont("x.late", "y", "f").nSize, 17);
    EXPECT_TRUE(Scheme().LookupImage("x.late", "y", "i"));
    EXPECT_TRUE(Scheme().LookupColour("x.late", "y", "c", colour));
    EXPECT_EQ(colour, 0xFF0000u);
}

TEST_F(SchemeManagerTest, ReadsFontsWithTheirFallBacks)
{
    struct Case {
        const char* key;
        const char* face;
        int size;
        int weight;
        bool underline;
        bool italic;
    } kCases[] = {
        {"text", "Verdana", 11, 700, true, false},
        {"plain", "Tahoma", 9, 400, false, false},  // the base font
        {"unknown-face", "Tahoma", 12, 400, false, false},  // the system lacks it: the base name
        {"huge", "Arial", 200, 400, false, false},  // sizes held within 1 to 200
        {"tiny", "Arial", 1, 400, false, true},
        {"no-such-font", "tahoma", 13, 700, true, true},  // the conspicuous fall-back
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        const SchemeFont font = Scheme().LookupFont("x", "y", c.key);
        EXPECT_STREQ(font.szFaceName, c.face);
        EXPECT_EQ(font.nSize, c.size);
        EXPECT_EQ(font.nWeight, c.weight);
        EXPECT_EQ(font.bUnderline != 0, c.underline);
        EXPECT_EQ(font.bItalic != 0, c.italic);
        EXPECT_EQ(font.bVertical, 0);
    }
    EXPECT_EQ(Scheme().GetBaseFontName(), "Tahoma");
    EXPECT_EQ(Scheme().GetBaseFontSize(), 9);
    EXPECT_EQ(Scheme().GetVersion(), 3);
    EXPECT_EQ(Scheme().GetWantDebug(), 1);
    EXPECT_EQ(Scheme().GetInfo("NAME"), "Edge cases");
}

TEST_F(SchemeManagerTest, ReadsMetricsHeldToASaneRange)
{
    struct Case {
        const char* key;
        bool found;
        int value;
    } kCases[] = {
        {"margin", true, 4},
        {"margin.left", true, 0},  // present with 0: element drawing then takes "margin"
        {"margin.top", false, 0},
        {"padding", true, 3},
        {"spacing", true, 3},  // a reference copies the value; its percent is ignored
        {"gap", true, 3},
        {"border", true, 4096},  // 99999999999
        {"inset", true, -4096},  // -100000
        {"no-such-metric", false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        int32_t value = -77;
        EXPECT_EQ(Scheme().LookupMetric("x", "y", c.key, value), c.found);
        if (c.found) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(CPathClient("x", "y").GetSchemeMetric(c.key), c.value);
    }
    EXPECT_EQ(CPathClient("popup-message.banner", "b").GetSchemeMetric("padding"), 6);
}

// A font-height metric is the line height of the font (cell and external leading) measured the
// way the scheme measures, plus the adjustment.
TEST_F(SchemeManagerTest, FontHeightMetricsMeasureTheFont)
{
    CDrawDC* dc = KRDC_CreateDC(nullptr, nullptr, true);
    ASSERT_TRUE(dc->SelectFont(Scheme().LookupFont("text", "text", "")));
    const int textHeight = dc->GetLineHeight();
    ASSERT_TRUE(dc->SelectFont(Scheme().LookupFont("plain", "plain", "")));
    const int plainHeight = dc->GetLineHeight();
    KRDC_DestroyDC(dc);
    ASSERT_GT(textHeight, 11);
    ASSERT_GT(plainHeight, 9);

    int32_t value = 0;
    ASSERT_TRUE(Scheme().LookupMetric("line", "line", "", value));
    EXPECT_EQ(value, textHeight + 2);
    ASSERT_TRUE(Scheme().LookupMetric("plain-line", "plain-line", "", value));
    EXPECT_EQ(value, plainHeight);
}

TEST_F(SchemeManagerTest, ImagesKeepTheirPiecesAndOutliveTheScheme)
{
    struct Case {
        const char* key;
        int width;
        int height;
    } kCases[] = {
        {"background", 6, 4},  {"background.top-left", 2, 3},  // the green cell, cut short
        {"border.left", 6, 4},  // without all four of x, y, cx, cy: the whole file
        {"missing", 0, 0},  // unreadable: entered, empty
        {"outside", 0, 0},  // a piece outside the picture: empty
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        const CImagePtr image = Scheme().LookupImage("x", "y", c.key);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetSize(), (plat::Size{c.width, c.height}));
    }
    const CImagePtr corner = Scheme().LookupImage("x", "y", "background.top-left");
    EXPECT_EQ(PixelColour(corner->GetFrame(0)->bitmap.Row(2)[1]), Rgba(0, 255, 0));
    EXPECT_FALSE(Scheme().LookupImage("x", "y", "no-such-image"));
    EXPECT_FALSE(CPathClient("x", "y").GetSchemeImage("no-such-image"));

    // The next scheme replaces the background and leaves the corner out: the corner stays.
    ASSERT_TRUE(LoadTestScheme("second"));
    EXPECT_EQ(Scheme().LookupImage("x", "y", "background")->GetSize(), (plat::Size{3, 3}));
    EXPECT_EQ(Scheme().LookupImage("x", "y", "background.top-left"), corner);
    // Colours, fonts and metrics are the new scheme's alone.
    uint32_t colour = 0;
    EXPECT_FALSE(Scheme().LookupColour("x", "y", "named", colour));
    int32_t value = 0;
    EXPECT_FALSE(Scheme().LookupMetric("x", "y", "padding", value));
    EXPECT_EQ(Scheme().GetInfo("name"), "Edge cases");  // info entries stay too
}

// Schemes that do not load, written for the case.
TEST(SchemeLoadingTest, FailuresLeaveTheDefaults)
{
    CScratchFolder folder;
    folder.Write("empty/readme.txt", "no scheme here");
    folder.Write("broken/scheme.xml", "<quilvo-scheme><elements><element id=\"\"><color id=\"text\" color=\"red\"/>");
    folder.Write("no-metric/scheme.xml", "<quilvo-scheme><elements><element id=\"\"><color id=\"text\" color=\"red\"/>"
                                         "<font id=\"text\"/></element></elements></quilvo-scheme>");
    folder.Write("other-root/scheme.xml",
                 "<scheme><elements><element id=\"\"><color id=\"text\" color=\"red\"/><font id=\"text\"/>"
                 "<metric id=\"m\" size=\"1\"/></element></elements></scheme>");
    for (const char* name : {"empty", "broken", "no-metric", "other-root", "absent"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(LoadTestScheme("edge"));
        EXPECT_FALSE(LoadTestScheme(folder / name));
        EXPECT_FALSE(Scheme().IsLoaded());
        CPathClient section("x", "y");
        EXPECT_EQ(section.GetSchemeColour("decimal"), kRed);
        EXPECT_STREQ(section.GetSchemeFont("plain").szFaceName, "tahoma");
        EXPECT_EQ(section.GetSchemeMetric("margin"), 0);
        EXPECT_TRUE(section.GetSchemeImage("background"));  // images stay
    }
    EXPECT_FALSE(Scheme().LoadScheme(nullptr));
}

TEST(SchemeLoadingTest, BaseFontNamesTheSystemLacksFallBackToArial)
{
    CScratchFolder folder;
    folder.Write("scheme.xml",
                 "<quilvo-scheme base-font-name=\"No Such Face At All\" base-font-size=\"900\">"
                 "<elements><element id=\"e\"><color id=\"c\" color=\"red\"/><color id=\"c\" color=\"blue\"/>"
                 "<font id=\"f\" face=\"Another Missing Face\"/><FONT id=\"g\" face=\"\"/>"
                 "<Metric id=\"m\" size=\"1\"/><unknown id=\"u\"/></element></elements></quilvo-scheme>");
    ASSERT_TRUE(LoadTestScheme(folder.Path()));
    EXPECT_EQ(Scheme().GetBaseFontName(), "arial");
    EXPECT_EQ(Scheme().GetBaseFontSize(), 200);
    for (const char* key : {"e.f", "e.g"}) {
        const SchemeFont font = Scheme().LookupFont(key, key, "");
        EXPECT_STREQ(font.szFaceName, "arial");
        EXPECT_EQ(font.nSize, 200);
    }
    uint32_t colour = 0;
    ASSERT_TRUE(Scheme().LookupColour("e.c", "e.c", "", colour));
    EXPECT_EQ(colour, 0xFF0000u);  // a later entry replaces the earlier
}

// Keys of any length: a class path of hundreds of characters composes, finds and caches.
TEST(SchemeLoadingTest, LongPathsHaveNoLimit)
{
    ASSERT_TRUE(LoadTestScheme("edge"));
    std::string classPath;
    for (int i = 0; i < 40; ++i)
        classPath += (i ? ".section-number-" : "section-number-") + std::to_string(i);
    classPath += ".banner";
    ASSERT_GT(classPath.size(), 600u);
    uint32_t colour = 0;
    EXPECT_TRUE(Scheme().LookupColour(classPath, "y", "text", colour));
    EXPECT_EQ(colour, Rgba(2, 2, 2));
    SchemeLookupTrace trace;
    EXPECT_TRUE(Scheme().LookupColour(classPath, "y", "text", colour, &trace));
    EXPECT_EQ(trace.answeredBy, classPath + ".text");
}

}  // namespace
