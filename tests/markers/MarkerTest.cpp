// Markers: matching by start time in local time across a change of the clocks, the other
// conditions, expiry, template files, and template code run with awkward marker names.
#include <gtest/gtest.h>

#include "foundation/Log.h"
#include "listings/DateTime.h"
#include "listings/MarkerManager.h"
#include "platform/Clock.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/support/ScopedFakeClock.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Category ids given to the programmes below; the category case keeps kFilmCategory alone and so
// matches indexes 0, 1 and 3.
constexpr uint32_t kFilmCategory = 7;
constexpr uint32_t kNewsCategory = 9;

// Builds a programme that runs 1800 seconds from start and also passes the start in whole minutes.
// Channel defaults to 1. Keywords default to none; they index the list loaded in SetUp, as the
// keyword search case shows.
CProgrammePtr MakeProgramme(const std::string& title, const std::string& description, uint32_t category, int64_t start,
                            uint32_t channel = 1, std::vector<uint16_t> keywords = {})
{
    return std::make_shared<CProgramme>(title, description, category, uint32_t(start), uint32_t(start + 1800),
                                        uint32_t(start / 60), channel, nullptr, std::move(keywords), 0);
}

int64_t Utc(int day, int hour, int minute)  // March 2026
{
    // Month 2 here is March, the month of the clock change, so the month argument counts from
    // zero.
    return CDateTime::FromUtc(2026, 2, day, hour, minute, 0).GetTime();
}

// The UK clocks go forward at 01:00 UTC on Sunday 29 March 2026: local time is UTC before and
// UTC + 1 after (main pins the time zone).
class MarkerMatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Matched reports these by position, so their order matters. Index 4 starts at 00:30 UTC,
        // before the change, so it is Sunday 00:30 local. Index 5 starts at 23:30 UTC, after the
        // change, so it is Monday 00:30 local. Only index 6 has series and episode text and, after
        // the carriage return, a cast.
        m_programmes = {
            MakeProgramme("Evening Film", "A film.", kFilmCategory, Utc(28, 18, 0)),  // Sat 18:00
            MakeProgramme("Evening Film", "A film.", kFilmCategory, Utc(29, 17, 0)),  // Sun 18:00
            MakeProgramme("Late News", "The news.", kNewsCategory, Utc(29, 18, 0), 2),  // Sun 19:00
            MakeProgramme("Evening Film", "A film.", kFilmCategory, Utc(30, 17, 0)),  // Mon 18:00
            MakeProgramme("Night Owls", "Talk.", kNewsCategory, Utc(29, 0, 30), 2),  // Sun 00:30
            MakeProgramme("Night Owls", "Talk.", kNewsCategory, Utc(29, 23, 30), 2, {0}),  // Mon 00:30
            MakeProgramme("Quiz Time", "Quiz. Series 3, episode 5.\rQuestions. Starring: Ann Lee", kNewsCategory,
                          Utc(27, 12, 0), 1, {1}),  // Fri 12:00
        };
        // The explicit length, 4 + 4 + 8 + 4 + 6 = 26, keeps the zero bytes that a plain C string
        // would stop at. Insomnia becomes keyword 0 and Trivia keyword 1.
        CScratchFolder folder;
        // A count, then each word as a 32-bit length and its bytes, little-endian.
        folder.Write("marker-keywords", std::string("\2\0\0\0"
                                                    "\x08\0\0\0"
                                                    "Insomnia"
                                                    "\6\0\0\0"
                                                    "Trivia",
                                                    26));
        // A fatal failure here skips the test body, so no search case runs against a missing
        // keyword list.
        ASSERT_TRUE(m_keywords.Load(folder / "marker-keywords"));
        // m_names holds a pointer into the fixture, which owns m_keywords for as long as the names
        // are used.
        m_names.m_pKeywords = &m_keywords;
        // Channel 1 is named Channel One and every other id Channel Two, so a search for "two"
        // finds the channel-2 programmes 2, 4 and 5.
        m_names.m_channelName = [](uint32_t id) { return std::string(id == 1 ? "Channel One" : "Channel Two"); };
    }

    // The indexes of the programmes the marker matches.
    std::string Matched(const CMarker& marker) const
    {
        std::string out;
        // The seven indexes are single digits, so they join without separators; no match gives an
        // empty string.
        for (size_t i = 0; i < m_programmes.size(); ++i)
            if (marker.Matches(*m_programmes[i], m_names))
                out += std::to_string(i);
        return out;
    }

    std::vector<CProgrammePtr> m_programmes;
    CKeywordList m_keywords;
    CMarker::Names m_names;
};

TEST_F(MarkerMatchTest, TimeConditionsUseLocalTimeAcrossTheClockChange)
{
    struct Case {
        const char* what;
        MarkerTime time;
        const char* matched;
    };
    // Bit 0 is Sunday and bit 1 Monday, so 0x7F is every day. The window is in minutes after local
    // midnight and is set only when from and to differ, so the default 0 to 0 means any time.
    auto days = [](uint8_t mask, int from = 0, int to = 0) {
        MarkerTime t;
        t.m_uDays = mask;
        t.m_bWindow = from != to;
        t.m_nWindowFrom = from;
        t.m_nWindowTo = to;
        return t;
    };
    // Matches the programme's start in UTC seconds exactly; a start 60 seconds after index 2's
    // matches nothing.
    auto exact = [](int64_t start) {
        MarkerTime t;
        t.m_nKind = MarkerTime::kExactStart;
        t.m_nStart = start;
        return t;
    };
    // A negative day gives the same clock time on any day. Otherwise days count from 0 for Sunday,
    // as the Sunday, Monday and Saturday cases show.
    auto at = [](int hour, int minute, int day = -1) {
        MarkerTime t;
        t.m_nKind = day < 0 ? MarkerTime::kTimeOfDay : MarkerTime::kDayAndTime;
        t.m_nHour = hour;
        t.m_nMinute = minute;
        t.m_nDayOfWeek = day < 0 ? 0 : day;
        return t;
    };
    // Worked example: 18:00 every day finds index 0, at 18:00 UTC on Saturday while local time
    // equals UTC. It also finds indexes 1 and 3, at 17:00 UTC after the change, when local time is
    // an hour ahead. A window whose from is later than its to, as in 23:00 to 01:00, runs over
    // midnight and catches the two 00:30 programmes.
    const Case cases[] = {
        {"every day, any time", days(0x7F), "0123456"},
        {"Sundays", days(1 << 0), "124"},
        {"Sundays and Mondays 17:30 to 18:30", days(0x03, 17 * 60 + 30, 18 * 60 + 30), "13"},
        {"any day 23:00 to 01:00 (over midnight)", days(0x7F, 23 * 60, 60), "45"},
        {"Mondays 00:00 to 01:00", days(1 << 1, 0, 60), "5"},
        {"exact start", exact(Utc(29, 17, 0)), "1"},
        {"exact start one hour off", exact(Utc(29, 18, 0) + 60), ""},
        {"18:00 every day", at(18, 0), "013"},
        {"19:00 every day", at(19, 0), "2"},
        {"00:30 every day", at(0, 30), "45"},
        {"Sunday 18:00", at(18, 0, 0), "1"},
        {"Monday 00:30", at(0, 30, 1), "5"},
        {"Saturday 19:00", at(19, 0, 6), ""},
    };
    for (const Case& c : cases) {
        // A fresh marker per case keeps one case's conditions out of the next. With only an
        // every-day time set, it matches all seven, as the first case shows.
        CMarker marker;
        marker.m_time = c.time;
        EXPECT_EQ(Matched(marker), c.matched) << c.what;
    }
}

TEST_F(MarkerMatchTest, TitleCategoryChannelEpisodeAndSearchTerms)
{
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer.
        void (*setUp)(CMarker&);
        const char* matched;
    };
    // "title must be whole" shows that the title is compared in full, not as a prefix, while case
    // is ignored.
    const Case cases[] = {
        {"title without regard to case", [](CMarker& m) { m.m_strTitle = "EVENING film"; }, "013"},
        {"title must be whole", [](CMarker& m) { m.m_strTitle = "Evening"; }, ""},
        {"categories",
         [](CMarker& m) {
             m.m_bAllCategories = false;
             m.m_categories = {kFilmCategory};
         },
         "013"},
        {"channels",
         [](CMarker& m) {
             // Channel 2 carries indexes 2, 4 and 5. With m_bAllChannels false and an empty list,
             // as in the next case, nothing matches.
             m.m_bAllChannels = false;
             m.m_channels = {2};
         },
         "245"},
        {"no channel allowed", [](CMarker& m) { m.m_bAllChannels = false; }, ""},
        {"series and episode",
         [](CMarker& m) {
             // Index 6 is the only programme whose description holds series 3, episode 5.
             m.m_series = 3;
             m.m_episode = 5;
         },
         "6"},
        {"wrong episode",
         [](CMarker& m) {
             m.m_series = 3;
             m.m_episode = 4;
         },
         ""},
        {"search title and schedule description", [](CMarker& m) { m.SetSearchTerms("film or talk"); }, "01345"},
        {"search only the title",
         [](CMarker& m) {
             // With the default search texts, "film or talk" finds Film in the titles of 0, 1 and
             // 3 and "Talk." in the descriptions of 4 and 5. Limiting the search to the title
             // drops 4 and 5.
             m.SetSearchTerms("film or talk");
             m.m_uSearchTexts = CMarker::kSearchTitle;
         },
         "013"},
        {"search people",
         [](CMarker& m) {
             // The quoted phrase is one term, found in the cast that follows the carriage return
             // in index 6.
             m.SetSearchTerms("\"ann lee\"");
             m.m_uSearchTexts = CMarker::kSearchPeople;
         },
         "6"},
        {"search the plain description",
         [](CMarker& m) {
             // For index 6 to pass with "not series" although its full description contains
             // "Series 3", the plain description searched here must leave that series and episode
             // text out.
             m.SetSearchTerms("questions not series");
             m.m_uSearchTexts = CMarker::kSearchDescription;
         },
         "6"},
        {"search channel names",
         [](CMarker& m) {
             m.SetSearchTerms("two");
             m.m_uSearchTexts = CMarker::kSearchChannel;
         },
         "245"},
        {"search keyword names",
         [](CMarker& m) {
             // Keyword 0, Insomnia, is on index 5 and keyword 1, Trivia, on index 6.
             m.SetSearchTerms("insomnia or trivia");
             m.m_uSearchTexts = CMarker::kSearchKeywords;
         },
         "56"},
        {"search with everything else",
         [](CMarker& m) {
             // Every condition must hold at once. Indexes 4 and 5 pass the title, channel and
             // search checks, but only 5 falls on a local Monday.
             m.SetSearchTerms("talk");
             m.m_strTitle = "night owls";
             m.m_bAllChannels = false;
             m.m_channels = {2};
             m.m_time.m_uDays = 1 << 1;
         },
         "5"},
    };
    for (const Case& c : cases) {
        CMarker marker;
        c.setUp(marker);
        EXPECT_EQ(Matched(marker), c.matched) << c.what;
    }
}

TEST(MarkerManagerTest, RemovesExpiredAndStandardMarkers)
{
    // Now is fixed at noon UTC on 20 March, so each age below is exact to the second.
    CScopedFakeClock clock(Utc(20, 12, 0));
    // The manager is a shared singleton, so it is emptied first and again at the end.
    CMarkerManager& manager = CMarkerManager::Instance();
    manager.RemoveAllMarkers();
    auto add = [&](const char* name, MarkerTime::Kind kind, int64_t start, bool standard) {
        auto marker = std::make_shared<CMarker>();
        marker->m_strName = name;
        marker->m_time.m_nKind = kind;
        marker->m_time.m_nStart = start;
        marker->m_bStandard = standard;
        manager.AddMarker(marker);
    };
    const int64_t now = plat::NowUnix();
    // Expiry removes exact-start markers whose start is more than 86400 seconds past. The 25-hour
    // marker goes, and so does the standard one at 86401 seconds. The one at exactly 86400 seconds
    // stays, so the limit itself still counts as live.
    add("23 hours ago", MarkerTime::kExactStart, now - 23 * 3600, false);
    add("25 hours ago", MarkerTime::kExactStart, now - 25 * 3600, false);
    add("a day and a second ago", MarkerTime::kExactStart, now - 86401, true);
    // Only exact-start markers expire, so a daily marker whose start lies 100 days back is kept.
    add("daily, long ago", MarkerTime::kTimeOfDay, now - 100 * 86400, false);
    add("standard", MarkerTime::kDaysOfWeek, 0, true);
    add("exactly a day ago", MarkerTime::kExactStart, now - 86400, true);
    auto names = [&] {
        std::string out;
        for (const CMarkerPtr& marker : manager.GetMarkers())
            out += marker->m_strName + ";";
        return out;
    };

    // The remaining markers keep the order in which they were added.
    manager.RemoveExpiredMarkers();
    EXPECT_EQ(names(), "23 hours ago;daily, long ago;standard;exactly a day ago;");
    // Only markers flagged standard go: "standard" and "exactly a day ago".
    manager.RemoveStandardMarkers();
    EXPECT_EQ(names(), "23 hours ago;daily, long ago;");

    manager.RemoveAllMarkers();
}

class MarkerTemplateTest : public ScriptTest {
protected:
    // Templates live in the shared manager, so each test's templates are dropped before the base
    // fixture tears down.
    void TearDown() override
    {
        CMarkerManager::Instance().RemoveAllTemplates();
        ScriptTest::TearDown();
    }
};

TEST_F(MarkerTemplateTest, LoadsTemplatesAndReplacesByID)
{
    // File a yields one template because the id-5 entry has no name and is refused. File c is cut
    // short and d lacks markertemplates, so both fail. File e loads even though its options file
    // is broken.
    const std::string folder = WriteFiles({
        {"a.qvmarker",
         "<markertemplates version=\"1\">\n"
         "  <template name=\"First\" id=\"4\" version=\"2\" allow-markers=\"false\" searchterm=\"alpha\">\n"
         "    <code>var first = 1;</code>\n"
         "    <keycommands><keycommand command=\"go\" code=\"go();\"/><other/></keycommands>\n"
         "    <searchterms><searchterm>beta or gamma</searchterm></searchterms>\n"
         "    <options><option name=\"count\" type=\"int\" default=\"5\" min=\"1\" max=\"9\"/></options>\n"
         "  </template>\n"
         "  <template id=\"5\"><code>nameless</code></template>\n"
         "  <notatemplate/>\n"
         "</markertemplates>\n"},
        {"a.options", "<options><option name=\"count\" value=\"40\"/></options>"},
        {"b.qvmarker", "<markertemplates version=\"1\">\n  <template name=\"Second\" id=\"4\">\n\n"
                       "<code>\nvar second = 2;\n</code></template>\n</markertemplates>\n"},
        {"c.qvmarker", "<markertemplates><template"},
        {"d.qvmarker", "<other/>"},
        {"e.qvmarker", "<markertemplates><template name=\"E\" id=\"6\"><options><option name=\"n\" default=\"x\"/>"
                       "</options></template></markertemplates>"},
        {"e.options", "<options><option"},
        {"ignored.txt", "<markertemplates/>"},
    });
    const std::string log = folder + "test.log";
    // Level-1 logging to a file in the test folder gathers the messages checked at the end.
    InitLogging("", "", log, 1, false);
    CMarkerManager& manager = CMarkerManager::Instance();

    ASSERT_EQ(manager.LoadTemplateFile(folder + "a.qvmarker"), 1);
    auto first = manager.GetTemplate(4);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_strName, "First");
    EXPECT_EQ(first->m_strCode, "var first = 1;");
    EXPECT_EQ(first->m_nCodeLine, 3);
    EXPECT_FALSE(first->m_bAllowMarkers);
    ASSERT_EQ(first->m_keyCommands.size(), 1u);
    EXPECT_EQ(first->m_keyCommands[0].m_strCommand, "go");
    EXPECT_EQ(first->m_keyCommands[0].m_strCode, "go();");
    // The searchterm attribute comes first, then each searchterms entry.
    EXPECT_EQ(first->m_searchTerms, (std::vector<std::string>{"alpha", "beta or gamma"}));
    EXPECT_EQ(first->GetOptionValue("count"), "9");  // the user's 40, kept within 1 to 9
    // The default marker name is the id followed by "-defaults".
    EXPECT_EQ(first->GetDefaultMarkerName(), "4-defaults");

    // Changing a copy leaves the manager's template untouched. SaveOptions writes 3, which the
    // reload at the end reads back.
    CMarkerTemplate changed = *first;
    ASSERT_TRUE(changed.SetOptionValue("count", "3"));
    ASSERT_TRUE(changed.SaveOptions());

    // Loading the folder replaces template 4 with b's Second, as the replacement log line checked
    // below records.
    EXPECT_EQ(manager.LoadTemplates(folder), 3);  // one each from a, b and e; c and d fail
    // The broken e.options is logged, and the default x is kept.
    EXPECT_EQ(manager.GetTemplate(6)->GetOptionValue("n"), "x");
    auto second = manager.GetTemplate(4);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->m_strName, "Second");
    EXPECT_EQ(second->m_nCodeLine, 4);
    // Only ids 4 and 6 remain, because the nameless id 5 was never stored.
    EXPECT_EQ(manager.GetTemplates().size(), 2u);
    EXPECT_FALSE(manager.GetTemplate(5));
    // Reloading a brings First back and reads the saved count of 3 rather than the user's earlier
    // 40.
    ASSERT_EQ(manager.LoadTemplateFile(folder + "a.qvmarker"), 1);
    EXPECT_EQ(manager.GetTemplate(4)->GetOptionValue("count"), "3");

    // Logging is switched away from the file before the file is read.
    InitLogging("", "", "", 0, false);
    const std::string text = ReadFileBytes(log);
    // Each expected message must appear somewhere in the log; their order is not checked.
    for (const char* line :
         {"Loading marker template file ", "Marker either has no name or ID",
          "Some other tag instead of keycommand found in '", "Failed to find 'template' in template file",
          "Replacing marker ID 4, name 'First'", "Loaded marker type 'Second', version '1', code starts on line '4'",
          "Failed to load marker template", "Failed to find 'markertemplates' in template",
          "Error parsing marker options XML in file '"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(MarkerTemplateTest, CodeSeesAwkwardNamesUnchanged)
{
    // The name holds double and single quotes, backslashes, a line separator, a newline, a
    // backtick and the text $MarkerName itself. Each must survive inside both double- and
    // single-quoted script strings.
    CMarker marker;
    marker.m_strName = "He said \"stop\" \\ it's C:\\new\\ \u2028 line\nbreak $MarkerName `x`";
    marker.m_nTypeID = 12;
    marker.m_icon = "icon\\\"'.png";
    // Substitute fills in the name, type id, icon and blob. The type id goes in bare, so 12 + 1
    // gives 13. The unset blob gives empty text, and the unknown $MarkerOther is left as written.
    // The $MarkerName inside the name is not expanded again.
    const std::string code = CMarkerTemplate::Substitute(
        "var name = \"$MarkerName\"; var single = '$MarkerName'; var type = $MarkerTypeID + 1;"
        " var icon = \"$MarkerIcon\"; var blob = \"$MarkerBlob\"; var other = \"$MarkerOther\";",
        marker);
    ASSERT_TRUE(m_engine.RunText(code, "marker.js")) << m_engine.AllReports();
    EXPECT_EQ(Global("name"), marker.m_strName);
    EXPECT_EQ(Global("single"), marker.m_strName);
    EXPECT_EQ(Global("type"), "13");
    EXPECT_EQ(Global("icon"), *marker.m_icon);
    EXPECT_EQ(Global("blob"), "");
    EXPECT_EQ(Global("other"), "$MarkerOther");
}

// The shipped types with awkward names, against stand-ins for the listings objects that hand
// programmes out latest first, as a descending list does.
TEST_F(MarkerTemplateTest, ShippedTypesFindTheirProgrammes)
{
    CMarkerManager& manager = CMarkerManager::Instance();
    // The shipped markers folder loads three templates; ids 1 and 2 are used here.
    ASSERT_EQ(manager.LoadTemplates(QVL_APP_DIR "/markers/"), 3);
    // The script defines the listings objects that the templates call. Its programme list ignores
    // its arguments and always returns the same three programmes.
    ASSERT_TRUE(m_engine.RunText(
        "var knProgListSortDate = 7;\n"
        "function P(name, description, keywords) {\n"
        "  this.name = name; this.description = description;\n"
        "  this.getKeywords = function () { return keywords; };\n"
        "}\n"
        "var app = { getListingsManager: function () { return { getProgrammeListForTimeRange:\n"
        "  function (from, to, sort, ascending) { return [new P('late \\'show\\'', 'Talk', ['Crime']),\n"
        "    new P('Film', 'A thriller', ['Crime']), new P('Late \\'Show\\'', 'Talk', [])]; } }; } };\n",
        "listings.js"))
        << m_engine.AllReports();

    // Both "Late 'Show'" and "late 'show'" match, so names compare without regard to case. They
    // come back in the opposite order to the list.
    CMarker favourite;
    favourite.m_strName = "Late 'Show'";
    favourite.m_nTypeID = 1;
    ASSERT_TRUE(m_engine.RunText(manager.GetTemplate(1)->GetCode(favourite), "favourite.js")) << m_engine.AllReports();
    CMarker search;
    search.m_strName = "crime \"search\"";
    search.m_nTypeID = 2;
    // Both words of the blob, split by a double space, must be met. Only late 'show' has the Crime
    // keyword and the Talk description together.
    search.m_blob = "crime  talk";
    ASSERT_TRUE(m_engine.RunText(manager.GetTemplate(2)->GetCode(search), "search.js")) << m_engine.AllReports();
    // The code from GetCode registers each marker in the global markers object under its own name,
    // quotes included.
    ASSERT_TRUE(
        m_engine.RunText("var f = markers[\"Late 'Show'\"].findProgrammes(null, null);\n"
                         "var favourites = f.length + ':' + f[0].name + ':' + f[1].name;\n"
                         "var s = markers['crime \"search\"'].findProgrammes(null, null);\n"
                         "var searched = s.length + ':' + s[0].name + ':' + markers['crime \"search\"'].typeID;\n",
                         "check.js"))
        << m_engine.AllReports();
    EXPECT_EQ(Global("favourites"), "2:Late 'Show':late 'show'");
    EXPECT_EQ(Global("searched"), "1:late 'show':2");
    // The second shipped template's search terms are those read from its file.
    EXPECT_EQ(manager.GetTemplate(2)->m_searchTerms, std::vector<std::string>{"film or drama"});
}

}  // namespace
