// The theme script's listings objects over a small database written by the test: the programmes
// of a time range with their properties and texts, placeholders, sorting, and bad calls.
#include <ctime>
#include <filesystem>

#include "listings/ChannelManager.h"
#include "listings/ChannelSchedule.h"
#include "listings/MarkerManager.h"
#include "listings/MarkerStore.h"
#include "listings/ProgrammeDBManager.h"
#include "script/ListingsObjects.h"
#include "script/MarkersObject.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

// Fixture shared by the tests below. SetUp writes channel 7's schedule, starts the programme
// database over the test's folders with a line-up of channels 7 and 8, and puts the listings
// manager into the script engine. TearDown closes the database before the base fixture tears down.
class ListingsScriptTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The schedules, pending and app folders are made under the test folder, because their
        // paths are handed to the schedule writer and to the database's Start.
        for (const char* pszFolder : {"schedules", "pending", "app"})
            std::filesystem::create_directories(m_folder / pszFolder);
        // The path keeps its trailing separator, like the pending and app paths passed to Start
        // below.
        const std::string strSchedules = m_folder / "schedules/";

        // Channel 7 has a film on air and a programme in three days; channel 8 has no listings.
        const std::time_t now = std::time(nullptr);
        // The first argument is what scripts read as uniqueAssignedID (70), the second is id (7)
        // and the third is epg ("107"), as the expected "Seven|7|70|107" shows.
        const auto seven = std::make_shared<CChannelAssignment>(70, 7, "107", "Seven");
        const auto eight = std::make_shared<CChannelAssignment>(80, 8, "108", "Eight");
        // The film started 600 seconds ago and ends at now+5430, so it lasts 6030 seconds. It
        // reads as on now, not old, "1 hour and 30 minutes left" (5430 s) and "1 hour and 40
        // minutes" (6030 s).
        m_uFilmStart = static_cast<uint32_t>(now - 600);
        CProgrammeList list;
        // The description carries the episode name, series 4 and episode 2 in its first sentence,
        // the stars after "Starring:", and year, star rating and certificate in the bracket.
        // Category 5 is not in any category list, so its name reads "Unknown".
        list.Add(std::make_shared<CProgramme>(
            "Film",
            "The Night. Series 4, episode 2.\r\nA story. Starring: Ann Lee, Bob Ray\r(Subtitles, 1999, 3 Star, PG)", 5,
            m_uFilmStart, static_cast<uint32_t>(now + 5430), 901, 7, seven, std::vector<uint16_t>{}, 0));
        // This programme starts three days and two hours from now and runs 30 minutes, so its time
        // summary is "starting in 3 days".
        list.Add(std::make_shared<CProgramme>("Later", "Plain.", 5, static_cast<uint32_t>(now + 3 * 86400 + 7200),
                                              static_cast<uint32_t>(now + 3 * 86400 + 9000), 902, 7, seven,
                                              std::vector<uint16_t>{}, 0));
        // Only channel 7 gets a schedule file, so channel 8 stays without listings.
        ASSERT_TRUE(CChannelSchedule(strSchedules, 7, false).SetAllProgrammes(list, 1, 1));

        ProgrammeDBHooks hooks;
        // Both assignments go into the line-up, so channel 8 is listed even though it has no
        // schedule, which is where its no-listings placeholder comes from.
        hooks.fillLineUp = [seven, eight](CChannelAssignmentList& lineUp) {
            lineUp.Add(seven);
            lineUp.Add(eight);
        };
        CProgrammeDBManager::Instance().Start(strSchedules, m_folder / "pending/", m_folder / "app/", hooks);

        // The listings classes must be defined before the manager object is made. The object
        // itself is reached by the scripts as the global listingsManager.
        ASSERT_TRUE(DefineListingsClasses(m_engine));
        // Script-engine calls below run inside this enter scope, which lasts until SetUp returns.
        CScriptEngine::CEnter enter(m_engine);
        JS::RootedValue manager(m_engine.GetContext());
        ASSERT_TRUE(GetListingsManagerObject(m_engine, m_engine.GetGlobalObject(), &manager));
    }

    void TearDown() override
    {
        CProgrammeDBManager::Instance().Close();  // drops the channels too
        ScriptTest::TearDown();
    }

    // Returns false when the script fails. The engine's messages collect in m_vecReports and
    // AllReports.
    bool Run(const std::string& strScript) { return m_engine.RunText(strScript, "test.js"); }

    // Kept so tests can compare a startDate in seconds and can place a second showing a day later.
    uint32_t m_uFilmStart = 0;
};

// The range runs from an hour ago to five days ahead, so it takes in the film on air and the
// programme three days away.
const char kRange[] = "var from = new Date(Date.now() - 3600000), to = new Date(Date.now() + 5 * 86400000);\n";

TEST_F(ListingsScriptTest, ProgrammesOfARangeWithTheirProperties)
{
    // Channel 7 is added to the channel list, so its assignment's channel has the name "Channel
    // Seven". Channel 8 is not added, so its channel is null.
    CChannelManager::Get()->AddChannel(7, "Channel Seven", "7", "", "");
    // Without a sort argument the list includes placeholders. With one it holds the two real
    // programmes, descending by name, so real[1] is the film and real[0] is "Later".
    ASSERT_TRUE(Run(std::string(kRange) + R"(
        var lm = listingsManager;
        function names(list) { return list.map(function (p) { return p.name; }).join('|'); }
        var withPlaceholders = lm.getProgrammeListForTimeRange(from, to);
        var real = lm.getProgrammeListForTimeRange(from, to, knProgListSortProgrammeName);
        var realNames = names(real);
        var placeholderCount = withPlaceholders.length - real.length;
        var eightListed = withPlaceholders.some(function (p) {
            return p.channelAssignment !== null && p.channelAssignment.id == 8; });
        var f = real[1];
        var film = [f.id, f.name, f.startDate.getTime() / 1000, f.channelAssignment.name, f.channelAssignment.id,
                    f.channelAssignment.uniqueAssignedID, f.channelAssignment.epg, f.seriesNumber, f.episodeNumber,
                    f.episodeName, f.year, f.starRating, f.certificate, f.specialEpisode, f.description,
                    f.qualifiers, f.isOnNow(), f.isOld(), f.getTimeSummary(), f.getDurationSummary()].join('|');
        var channel = f.channelAssignment.channel.name + '|' + f.category.name + '|' +
                      (withPlaceholders.filter(function (p) { return p.channelAssignment.id == 8; })[0]
                                       .channelAssignment.channel === null);
        var stars = f.getPeople(knStars).join(',');
        var guests = f.getPeople(knGuests).length;
        var later = real[0].getTimeSummary();
        var raw = real[0].scheduleDescription;
        var descending = names(lm.getProgrammeListForTimeRange(from, to, knProgListSortProgrammeName, false));
        var ascending = names(lm.getProgrammeListForTimeRange(from, to, knProgListSortProgrammeName, true));
    )")) << m_engine.AllReports();
    EXPECT_EQ(Global("realNames"), "Later|Film");  // descending by name without placeholders
    EXPECT_GE(std::stoi(Global("placeholderCount")), 2) << "a gap and channel 8's no-listings";
    EXPECT_EQ(Global("eightListed"), "true");
    EXPECT_EQ(Global("film"), "901|Film|" + std::to_string(m_uFilmStart) +
                                  "|Seven|7|70|107|4|2|The Night|1999|3|PG|false|A story.|Subtitles, 1999, 3 Star, PG|"
                                  "true|false|1 hour and 30 minutes left|1 hour and 40 minutes");
    EXPECT_EQ(Global("channel"), "Channel Seven|Unknown|true");  // channel 8 is not in the channel list
    EXPECT_EQ(Global("stars"), "Ann Lee,Bob Ray");
    EXPECT_EQ(Global("guests"), "0");
    EXPECT_EQ(Global("later"), "starting in 3 days");
    EXPECT_EQ(Global("raw"), "Plain.");
    EXPECT_EQ(Global("descending"), "Later|Film");
    // Ascending, the real programmes come first and the placeholders, named "No listings
    // available", follow them.
    EXPECT_TRUE(Global("ascending").starts_with("Film|Later|No listings available|")) << Global("ascending");
    // A run that works should leave no messages at all.
    EXPECT_TRUE(m_engine.m_vecReports.empty()) << m_engine.AllReports();
}

TEST_F(ListingsScriptTest, BadCallsAreReported)
{
    struct Case {
        const char* pszCall;
        bool bSucceeds;
        const char* pszReports;  // pieces of the reports, in order, split by "|"
    };
    // A bad or missing date makes the call fail with two reports. A bad sort mode or direction is
    // reported, but the call still returns the default list of two.
    const Case kCases[] = {
        {"listingsManager.getProgrammeListForTimeRange(from)", false,
         "getProgrammeListForTimeRange - Incorrect number of arguments (needed: 2, got: 1)"},
        {"listingsManager.getProgrammeListForTimeRange(5, to)", false,
         "Variable is not an int, was (number)\n|getProgrammeForTimeRange needs a date/time range"},
        {"listingsManager.getProgrammeListForTimeRange(from, 'x')", false,
         "Variable is not an int, was (string)\n|getProgrammeForTimeRange needs a date/time range"},
        {"result = listingsManager.getProgrammeListForTimeRange(from, to, 'x').length", true,
         "Variable is not an int, was (string)"},
        {"result = listingsManager.getProgrammeListForTimeRange(from, to, 0, 'x').length", true,
         "Variable is not an boolean, was (string)"},
        {"listingsManager.getProgrammeListForTimeRange(from, to, 0)[0].getPeople(5)", false,
         "Unknown parameter value passed '5'"},
        {"listingsManager.getProgrammeListForTimeRange(from, to, 0)[0].getPeople()", false,
         "getPeople - Incorrect number of arguments (needed: 1, got: 0)"},
        {"listingsManager.getProgrammeListForTimeRange(from, to, 0)[0].isOld(1)", false,
         "isOld - Incorrect number of arguments (needed: 0, got: 1)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszCall);
        // Reports are cleared so each case sees only its own.
        m_engine.m_vecReports.clear();
        EXPECT_EQ(Run(std::string(kRange) + "var result = 'none';\n" + c.pszCall + ";\n"), c.bSucceeds);
        // Each expected piece in turn, in the reports in that order.
        const std::string reports = m_engine.AllReports();
        // Each search starts where the previous piece was found, so the pieces must appear in the
        // given order.
        size_t nAt = 0;
        std::string expected = c.pszReports;
        // Splits on "|" up to and including the last piece. For "a|b", the first piece is "a" and
        // nStart becomes 2. For the second, find gives npos, which min turns into 3, so the piece
        // is "b" and nStart becomes 4, which ends the loop.
        for (size_t nStart = 0; nStart <= expected.size();) {
            const size_t nEnd = std::min(expected.find('|', nStart), expected.size());
            const std::string piece = expected.substr(nStart, nEnd - nStart);
            nAt = reports.find(piece, nAt);
            // ASSERT leaves the whole test at the first missing piece.
            ASSERT_NE(nAt, std::string::npos) << piece << "\nin:\n" << reports;
            nStart = nEnd + 1;
        }
        if (c.bSucceeds) {
            // The cases that succeed report just the bad argument, once.
            EXPECT_EQ(m_engine.m_vecReports.size(), 1u) << reports;
            EXPECT_EQ(Global("result"), "2");  // sort mode 0, descending: the two real programmes
        }
    }
}

// The marker types that come with the program, over the real listings objects: a favourite
// lists every showing of its title earliest first, even when a later showing starts at an
// earlier time of day; a keyword search finds the description's words.
TEST_F(ListingsScriptTest, ShippedMarkerTypesFindProgrammesInTheDatabase)
{
    // A second showing tomorrow, a minute earlier in the day when the first allows it.
    std::time_t firstStart = m_uFilmStart;
    std::tm local = {};
    // The time of day of the film's start, in local time, decides where the second showing goes.
    localtime_r(&firstStart, &local);
    // Starts at 00:00 or 00:01 leave no room, so there the second showing goes a minute later
    // instead. For example, a 20:15 film gets a second showing at 20:14 the next day.
    const bool bEarlierInDay = local.tm_hour * 60 + local.tm_min >= 2;
    const uint32_t uSecond = m_uFilmStart + 86400 + (bEarlierInDay ? -60 : 60);
    CProgrammeList list;
    const auto eight = std::make_shared<CChannelAssignment>(80, 8, "108", "Eight");
    // The title is lower case, and the favourite named "Film" is still expected to find it. It
    // lies inside kRange, being about a day ahead.
    list.Add(std::make_shared<CProgramme>("film", "Again.", 5, uSecond, uSecond + 3600, 903, 8, eight,
                                          std::vector<uint16_t>{}, 0));
    // This writes channel 8's schedule over the listings it lacked in SetUp.
    ASSERT_TRUE(CChannelSchedule(m_folder / "schedules/", 8, false).SetAllProgrammes(list, 1, 1));

    CMarkerManager& manager = CMarkerManager::Instance();
    // Three marker templates are expected in the app's markers folder.
    ASSERT_EQ(manager.LoadTemplates(QVL_APP_DIR "/markers/"), 3);
    // The templates' code reaches the listings through app.getListingsManager, so the test gives
    // them this small app object.
    ASSERT_TRUE(Run("var app = { getListingsManager: function () { return listingsManager; } };"));
    CMarker favourite;
    favourite.m_strName = "Film";
    favourite.m_nTypeID = 1;
    CMarker search;
    search.m_strName = "stories";
    search.m_nTypeID = 2;
    search.m_blob = "STORY";
    // The template turns each marker into script, and running it fills the markers object the next
    // script reads by name.
    ASSERT_TRUE(Run(manager.GetTemplate(1)->GetCode(favourite))) << m_engine.AllReports();
    ASSERT_TRUE(Run(manager.GetTemplate(2)->GetCode(search))) << m_engine.AllReports();
    ASSERT_TRUE(Run(std::string(kRange) + R"(
        function ids(list) { return list.map(function (p) { return p.id; }).join(','); }
        var favourites = ids(markers['Film'].findProgrammes(from, to));
        var searched = ids(markers['stories'].findProgrammes(from, to));
    )")) << m_engine.AllReports();
    // 901 today comes before 903 tomorrow, even when 903's time of day is earlier.
    EXPECT_EQ(Global("favourites"), "901,903");
    // "STORY" matches the film's "A story." but neither "Again." nor "Plain.".
    EXPECT_EQ(Global("searched"), "901");
}

// The markers' script interface over the database: a showing, a title and a search made from
// script, each saved at once; a marker made twice is the one there; the programmes with markers
// and the matches of a search; the parser's message and the binding's messages for bad calls.
TEST_F(ListingsScriptTest, MarkersMadeAndFoundFromScript)
{
    CMarkerManager& manager = CMarkerManager::Instance();
    // The marker manager is a single shared instance, so markers left by other tests are removed
    // first.
    manager.RemoveAllMarkers();
    ASSERT_EQ(manager.LoadTemplates(QVL_APP_DIR "/markers/"), 3);
    // The markers folder does not exist yet; the first save is expected to make the file there.
    const std::string strFile = m_folder / "markers/user-markers.xml";
    // With a store path set, each add and remove is written to this file at once.
    manager.SetStorePath(strFile);
    {
        CScriptEngine::CEnter enter(m_engine);
        JS::RootedValue markers(m_engine.GetContext());
        // Puts the marker manager on the global object, where the script reads it as
        // markerManager.
        ASSERT_TRUE(GetMarkerManagerObject(m_engine, m_engine.GetGlobalObject(), &markers));
    }
    ASSERT_TRUE(Run(std::string(kRange) + R"(
        var mm = markerManager;
        function ids(list) { return list.map(function (p) { return p.id; }).join(','); }
        function failure(f) { try { f(); return 'no failure'; } catch (e) { return e.message || String(e); } }
        var film = listingsManager.getProgrammeListForTimeRange(from, to, knProgListSortDate, false).filter(
            function (p) { return p.name == 'Film'; })[0];
        var showing = mm.addMarker(3, knMarkerShowing, film);
        var again = mm.addMarker(3, knMarkerShowing, film);
        var title = mm.addMarker(1, knMarkerTitle, 'FILM');
        var made = [showing.kind, showing.typeID, showing.channelID, showing.start.getTime() / 1000, showing.title,
                    again.name == showing.name, title.kind, title.start, title.icon, mm.getMarkers().length].join(',');
        var onFilm = mm.getMarkersForProgramme(film).map(function (m) { return m.typeID; }).join(',');
        var withMarkers = ids(mm.findProgrammes(from, to)) + ' ' + ids(mm.findProgrammes(from, to, 3));
        var searched = ids(mm.searchProgrammes('story', from, to)) + ' ' +
                       ids(mm.searchProgrammes('story and not night', from, to));
        var failures = [failure(function () { mm.addMarker(2, knMarkerSearch, 'not'); }),
                        failure(function () { mm.searchProgrammes('(story', from, to); }),
                        failure(function () { mm.addMarker(9, knMarkerTitle, 'x'); }),
                        failure(function () { mm.addMarker(1, 7, 'x'); }),
                        failure(function () { mm.getMarkers(1); }),
                        failure(function () { mm.findProgrammes(from, 'later'); })].join('|');
        var removed = [mm.removeMarker(showing), mm.removeMarker(showing.name), mm.getMarkers().length,
                       mm.getMarkerIcon(1), mm.getMarkerIcon(42)].join(',');
    )")) << m_engine.AllReports();
    // The showing marker is kind 1 of type 3 on channel 7 with the film's start. Adding it again
    // gives the same name and no second marker, so the count is 2. The title marker is kind 2 with
    // no start and takes type 1's icon.
    EXPECT_EQ(Global("made"),
              "1,3,7," + std::to_string(m_uFilmStart) + ",Film,true,2,,images/marker-favourite.png,2");
    // The showing marker (type 3) and the title "FILM" (type 1) both match the film "Film".
    EXPECT_EQ(Global("onFilm"), "3,1");
    EXPECT_EQ(Global("withMarkers"), "901 901");
    // The second search finds nothing, because the film's description contains "The Night".
    EXPECT_EQ(Global("searched"), "901 ");
    EXPECT_EQ(Global("failures"), "Syntax Error|Missing closing brace|Unknown marker type '9'|"
                                  "Unknown parameter value passed '7'|"
                                  "getMarkers - Incorrect number of arguments (needed: 0, got: 1)|"
                                  "findProgrammes needs a date/time range");
    // Removing by the object works. Removing again by name finds nothing. An unknown type's icon
    // is an empty string.
    EXPECT_EQ(Global("removed"), "true,false,1,images/marker-favourite.png,");

    // Every change was saved: the file holds the title marker alone.
    std::vector<CMarkerPtr> saved;
    // A separate store reads the file back, showing that the removal was saved too.
    ASSERT_EQ(CMarkerStore(strFile).Load(saved), CMarkerStore::LoadResult::kLoaded);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->m_strTitle, "FILM");
    // Clearing the path first means the removals below are not written to the file, and the shared
    // manager is left empty for other tests.
    manager.SetStorePath("");
    manager.RemoveAllMarkers();
    manager.RemoveAllTemplates();
}

// Ranges the listings cannot hold: one that ends before it starts lists nothing, not even a
// placeholder; dates before 1970 or after 2106 stand for the ends of the listings' times rather
// than wrapping round into another century.
TEST_F(ListingsScriptTest, RangesOutsideTheListingsTimes)
{
    ASSERT_TRUE(Run(std::string(kRange) + R"(
        var lm = listingsManager;
        var reversed = lm.getProgrammeListForTimeRange(to, from).length + ' ' +
                       lm.getProgrammeListForTimeRange(to, from, 0, false).length;
        // Channel 7's gap before its first programme (which is on now) and channel 8's
        // no-listings placeholder from the first listings time: nothing after now.
        var early = lm.getProgrammeListForTimeRange(new Date(1960, 0, 1), new Date(1960, 0, 2));
        var before1970 = early.length + ' ' + early.every(function (p) { return p.endDate.getTime() <= Date.now(); }) +
                         ' ' + early[1].startDate.getUTCFullYear();
        var late = lm.getProgrammeListForTimeRange(new Date(2200, 0, 1), new Date(2200, 0, 2));
        var after2106 = late.map(function (p) { return p.startDate.getFullYear() + '-' + p.endDate.getFullYear(); }).join(',');
    )")) << m_engine.AllReports();
    // A range that ends before it starts gives an empty list with or without a sort mode.
    EXPECT_EQ(Global("reversed"), "0 0");
    // Both items before 1970 end before now, and the second one starts in 1970, the first listings
    // time.
    EXPECT_EQ(Global("before1970"), "2 true 1970");
    // Programme times are uint32_t seconds, whose range ends in 2106. A range in 2200 therefore
    // gives both items start and end years of 2106 rather than wrapping round.
    EXPECT_EQ(Global("after2106"), "2106-2106,2106-2106");
    EXPECT_TRUE(m_engine.m_vecReports.empty()) << m_engine.AllReports();
}

}  // namespace
