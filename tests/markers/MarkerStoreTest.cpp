// The user's markers file: every kind of marker read back as written (awkward texts included),
// a backup of the file before each save, damaged files kept aside and never written over with
// an empty list, expiry at start-up, and the markers made from a programme, a title and a search.
#include <gtest/gtest.h>

#include "foundation/Exceptions.h"
#include "listings/MarkerManager.h"
#include "listings/MarkerStore.h"
#include "listings/UserMarkers.h"
#include "platform/File.h"
#include "tests/support/ScopedFakeClock.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr int64_t kNow = 1768348800 + 12 * 3600;  // 14 January 2026, 12:00 UTC

std::vector<CMarkerPtr> SampleMarkers()
{
    std::vector<CMarkerPtr> markers;
    auto showing = std::make_shared<CMarker>();
    showing->m_strName = "He said \"stop\" <b>&amp;</b> \u00e9t\u00e9 \\ it's";
    showing->m_nTypeID = 3;
    showing->m_strTitle = "  Fish & <Chips> \"Live\" ";  // blanks around a title are the user's
    showing->m_blob = "\tline one\nline two\ttabbed\r\n";
    showing->m_icon = "images/marker-reminder.png";
    showing->m_bAllChannels = false;
    showing->m_channels = {101, 4000000000u};
    showing->m_time.m_nKind = MarkerTime::kExactStart;
    showing->m_time.m_nStart = kNow + 3600;
    markers.push_back(showing);

    auto window = std::make_shared<CMarker>();
    window->m_strName = "Late films";
    window->m_nTypeID = 1;
    window->m_bAllCategories = false;
    window->m_categories = {2, 7};
    window->m_time.m_uDays = 0x41;
    window->m_time.m_bWindow = true;
    window->m_time.m_nWindowFrom = 22 * 60;
    window->m_time.m_nWindowTo = 2 * 60;
    window->m_series = 3;
    window->m_episode = 0;
    markers.push_back(window);

    auto daily = std::make_shared<CMarker>();
    daily->m_strName = "Tuesday news";
    daily->m_nTypeID = 2;
    daily->m_time.m_nKind = MarkerTime::kDayAndTime;
    daily->m_time.m_nDayOfWeek = 2;
    daily->m_time.m_nHour = 18;
    daily->m_time.m_nMinute = 30;
    daily->m_uSearchTexts = CMarker::kSearchTitle | CMarker::kSearchKeywords;
    daily->SetSearchTerms("news and not \"weather (local)\"");
    markers.push_back(daily);
    return markers;
}

void ExpectSame(const CMarker& a, const CMarker& b)
{
    SCOPED_TRACE(a.m_strName);
    EXPECT_EQ(a.m_strName, b.m_strName);
    EXPECT_EQ(a.m_nTypeID, b.m_nTypeID);
    EXPECT_EQ(a.m_blob, b.m_blob);
    EXPECT_EQ(a.m_icon, b.m_icon);
    EXPECT_EQ(a.m_strTitle, b.m_strTitle);
    EXPECT_EQ(a.m_bAllCategories, b.m_bAllCategories);
    EXPECT_EQ(a.m_categories, b.m_categories);
    EXPECT_EQ(a.m_bAllChannels, b.m_bAllChannels);
    EXPECT_EQ(a.m_channels, b.m_channels);
    EXPECT_EQ(a.m_time.m_nKind, b.m_time.m_nKind);
    EXPECT_EQ(a.m_time.m_uDays, b.m_time.m_uDays);
    EXPECT_EQ(a.m_time.m_bWindow, b.m_time.m_bWindow);
    EXPECT_EQ(a.m_time.m_nWindowFrom, b.m_time.m_nWindowFrom);
    EXPECT_EQ(a.m_time.m_nWindowTo, b.m_time.m_nWindowTo);
    EXPECT_EQ(a.m_time.m_nStart, b.m_time.m_nStart);
    EXPECT_EQ(a.m_time.m_nDayOfWeek, b.m_time.m_nDayOfWeek);
    EXPECT_EQ(a.m_time.m_nHour, b.m_time.m_nHour);
    EXPECT_EQ(a.m_time.m_nMinute, b.m_time.m_nMinute);
    EXPECT_EQ(a.m_series, b.m_series);
    EXPECT_EQ(a.m_episode, b.m_episode);
    EXPECT_EQ(a.m_uSearchTexts, b.m_uSearchTexts);
    EXPECT_EQ(a.GetSearchTerms(), b.GetSearchTerms());
}

TEST(MarkerStoreTest, EveryKindOfMarkerIsReadBackAsWritten)
{
    CScratchFolder folder;
    std::vector<CMarkerPtr> markers = SampleMarkers();
    auto standard = std::make_shared<CMarker>();
    standard->m_strName = "1-defaults";
    standard->m_bStandard = true;
    markers.push_back(standard);

    CMarkerStore store(folder / "markers/user-markers.xml");  // the folder is made by the save
    ASSERT_TRUE(store.Save(markers));
    std::vector<CMarkerPtr> read;
    ASSERT_EQ(store.Load(read), CMarkerStore::LoadResult::kLoaded);
    ASSERT_EQ(read.size(), 3u) << folder.Read("markers/user-markers.xml");  // the standard one is not kept
    for (size_t i = 0; i < read.size(); ++i)
        ExpectSame(*read[i], *markers[i]);
    // The search still works as a search after reading.
    auto weather = std::make_shared<CProgramme>("News", "", 1, uint32_t(kNow), uint32_t(kNow + 60), 1, 1, nullptr,
                                                std::vector<uint16_t>{}, 0);
    auto local = std::make_shared<CProgramme>("News: Weather (Local)", "", 1, uint32_t(kNow), uint32_t(kNow + 60), 2, 1,
                                              nullptr, std::vector<uint16_t>{}, 0);
    CMarker search = *read[2];
    search.m_time = MarkerTime{};
    EXPECT_TRUE(search.Matches(*weather, {}));
    EXPECT_FALSE(search.Matches(*local, {}));
}

TEST(MarkerStoreTest, EachSaveKeepsThePreviousFileAsTheBackup)
{
    CScratchFolder folder;
    CMarkerStore store(folder / "user-markers.xml");
    std::vector<CMarkerPtr> markers = SampleMarkers();
    ASSERT_TRUE(store.Save({markers[0]}));
    EXPECT_FALSE(plat::FileExists(store.GetBackupPath()));
    const std::string first = folder.Read("user-markers.xml");
    ASSERT_TRUE(store.Save(markers));
    EXPECT_EQ(folder.Read("user-markers.xml.old"), first);
    EXPECT_EQ(folder.Read("user-markers.xml"), CMarkerStore::ToText(markers));

    // A save that stopped after the backup, before the new file took the name: the backup.
    ASSERT_TRUE(plat::DeleteFile(store.GetPath()));
    std::vector<CMarkerPtr> read;
    ASSERT_EQ(store.Load(read), CMarkerStore::LoadResult::kLoaded);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->m_strName, markers[0]->m_strName);
}

// A theme script can hand the markers any text. What XML cannot carry (control characters other
// than tab and line breaks, U+FFFE and U+FFFF) is left out of the file, which stays readable:
// one such character must not cost the user every marker at the next start.
TEST(MarkerStoreTest, CharactersXMLCannotCarryAreLeftOutOfAReadableFile)
{
    // Controls around a tab and a line break, a delete (which XML carries), U+FFFE and U+FFFF.
    const std::string written = std::string("A\x01"
                                            "B\tC\r\nD") +
                                '\0' +
                                "\x0b\x0c\x1f"
                                "E\x7f\xEF\xBF\xBE\xEF\xBF\xBF"
                                "F";
    const std::string read = "AB\tC\r\nDE\x7f"
                             "F";
    auto awkward = std::make_shared<CMarker>();
    awkward->m_strName = written;
    awkward->m_nTypeID = 3;
    awkward->m_strTitle = written;
    awkward->m_blob = written;
    awkward->m_icon = written;
    const CMarkerPtr ordinary = SampleMarkers()[1];

    CScratchFolder folder;
    CMarkerStore store(folder / "user-markers.xml");
    ASSERT_TRUE(store.Save({awkward, ordinary}));
    std::vector<CMarkerPtr> loaded;
    ASSERT_EQ(store.Load(loaded), CMarkerStore::LoadResult::kLoaded) << CMarkerStore::ToText({awkward, ordinary});
    EXPECT_FALSE(plat::FileExists(store.GetDamagedPath()));
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->m_strName, read);
    EXPECT_EQ(loaded[0]->m_strTitle, read);
    EXPECT_EQ(loaded[0]->m_blob, read);
    EXPECT_EQ(loaded[0]->m_icon, read);
    ExpectSame(*loaded[1], *ordinary);
}

// A file cut short, zeroed, or not a markers file: it is moved aside as it was, the load
// answers no markers (or the backup's), and the damaged bytes are never written over.
TEST(MarkerStoreTest, ADamagedFileIsKeptAsideAndNeverOverwritten)
{
    const std::string good = CMarkerStore::ToText(SampleMarkers());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"zeroed", std::string(good.size(), '\0')},
        {"empty", ""},
        {"other root", "<settings><marker name=\"x\" type=\"1\"/></settings>"},
        {"binary", "\x89PNG\r\n\x1a\n"},
    };
    for (const auto& c : cases) {
        for (const bool withBackup : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withBackup ? " with a backup" : ""));
            CScratchFolder folder;
            folder.Write("user-markers.xml", c.bytes);
            if (withBackup)
                folder.Write("user-markers.xml.old", good);
            CMarkerStore store(folder / "user-markers.xml");
            std::vector<CMarkerPtr> read = SampleMarkers();  // replaced by the load
            const CMarkerStore::LoadResult result = store.Load(read);
            EXPECT_EQ(result, withBackup ? CMarkerStore::LoadResult::kLoaded : CMarkerStore::LoadResult::kDamaged);
            EXPECT_EQ(read.size(), withBackup ? 3u : 0u);
            EXPECT_EQ(folder.Read("user-markers.xml.damaged"), c.bytes);
            EXPECT_FALSE(plat::FileExists(store.GetPath()));
            // The next change writes a new file; the damaged copy and the backup stay.
            ASSERT_TRUE(store.Save({}));
            EXPECT_EQ(folder.Read("user-markers.xml.damaged"), c.bytes);
            EXPECT_EQ(plat::FileExists(store.GetBackupPath()), withBackup);
        }
    }
}

TEST(MarkerStoreTest, AMarkerThatCannotBeReadIsLeftOutAlone)
{
    std::vector<CMarkerPtr> read;
    std::string error;
    ASSERT_TRUE(CMarkerStore::FromText("<markers version=\"1\">"
                                       "<marker type=\"1\"><title>No name</title></marker>"
                                       "<marker name=\"bad time\" type=\"3\"><time kind=\"1\" start=\"soon\"/></marker>"
                                       "<marker name=\"bad search\" type=\"2\"><search>not</search></marker>"
                                       "<marker name=\"bad channels\" type=\"1\" channels=\"1,,x\"/>"
                                       "<marker name=\"good\" type=\"1\"><title>Good</title></marker>"
                                       "</markers>",
                                       read, error))
        << error;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->m_strName, "good");
}

// Reminders of one showing go a day after their start: one of 25 hours ago is removed at
// start-up and the file written again; one of 23 hours ago and a title marker stay.
TEST(MarkerStoreTest, StartUpRemovesExpiredShowingsAndSaves)
{
    CScopedFakeClock clock(kNow);
    CScratchFolder folder;
    CMarkerManager& manager = CMarkerManager::Instance();
    manager.RemoveAllMarkers();
    std::vector<CMarkerPtr> markers;
    for (const int hours : {-25, -23}) {
        auto marker = std::make_shared<CMarker>();
        marker->m_strName = "showing " + std::to_string(hours);
        marker->m_time.m_nKind = MarkerTime::kExactStart;
        marker->m_time.m_nStart = kNow + hours * 3600;
        markers.push_back(marker);
    }
    auto title = std::make_shared<CMarker>();
    title->m_strName = "title";
    title->m_strTitle = "Old Title";
    markers.push_back(title);
    ASSERT_TRUE(CMarkerStore(folder / "user-markers.xml").Save(markers));

    manager.SetStorePath(folder / "user-markers.xml");
    EXPECT_EQ(manager.LoadMarkers(), CMarkerStore::LoadResult::kLoaded);
    std::vector<std::string> names;
    for (const CMarkerPtr& marker : manager.GetMarkers())
        names.push_back(marker->m_strName);
    EXPECT_EQ(names, (std::vector<std::string>{"showing -23", "title"}));
    std::vector<CMarkerPtr> saved;
    ASSERT_EQ(CMarkerStore(folder / "user-markers.xml").Load(saved), CMarkerStore::LoadResult::kLoaded);
    EXPECT_EQ(saved.size(), 2u);
    manager.SetStorePath("");
    manager.RemoveAllMarkers();
}

// The markers a user makes: one showing matches that channel, start and title only (a record
// read again after an update included); a title every showing of it; names stay unique; a
// search that does not compile is refused with the parser's words before anything is made.
TEST(MarkerStoreTest, MarkersMadeFromAProgrammeATitleAndASearch)
{
    CMarkerManager& manager = CMarkerManager::Instance();
    manager.RemoveAllMarkers();
    auto make = [](const std::string& title, uint32_t start, uint32_t channel, uint32_t id) {
        return std::make_shared<CProgramme>(title, "Cooking and news.", 1, start, start + 1800, id, channel, nullptr,
                                            std::vector<uint16_t>{}, 0);
    };
    const uint32_t start = uint32_t(kNow);
    const CProgrammePtr showing = make("Kitchen Live", start, 101, 5);
    const CMarkerPtr pShowing = MakeShowingMarker(3, *showing);
    EXPECT_EQ(GetUserMarkerKind(*pShowing), UserMarkerKind::kShowing);
    EXPECT_TRUE(manager.Matches(*pShowing, *make("Kitchen Live", start, 101, 99)));  // read again, new record
    EXPECT_FALSE(manager.Matches(*pShowing, *make("Kitchen Live", start, 102, 5)));
    EXPECT_FALSE(manager.Matches(*pShowing, *make("Kitchen Live", start + 1800, 101, 5)));
    EXPECT_FALSE(manager.Matches(*pShowing, *make("Garden Live", start, 101, 5)));

    const CMarkerPtr pTitle = MakeTitleMarker(3, "kitchen live");
    EXPECT_EQ(GetUserMarkerKind(*pTitle), UserMarkerKind::kTitle);
    EXPECT_TRUE(manager.Matches(*pTitle, *make("Kitchen Live", start + 86400, 205, 7)));
    manager.AddMarker(pTitle);
    EXPECT_EQ(MakeTitleMarker(1, "kitchen live")->m_strName, "kitchen live (2)");

    for (const auto& [expression, message] : std::vector<std::pair<std::string, std::string>>{
             {"not", "Syntax Error"},
             {"or news", "Expecting left hand side keyword for operator 'or'"},
             {"  ", "A search expression needs at least one keyword to be valid"}}) {
        SCOPED_TRACE(expression);
        try {
            MakeSearchMarker(2, expression);
            ADD_FAILURE() << "compiled";
        } catch (CBaseException* e) {
            EXPECT_EQ(std::string(e->GetText()), message);
            e->Delete();
        }
    }
    const CMarkerPtr pSearch = MakeSearchMarker(2, "news and not weather");
    EXPECT_EQ(GetUserMarkerKind(*pSearch), UserMarkerKind::kSearch);
    EXPECT_TRUE(manager.Matches(*pSearch, *showing));
    manager.RemoveAllMarkers();
}

}  // namespace
