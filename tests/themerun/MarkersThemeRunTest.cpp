// Favourites and reminders in the shipped default theme, as a person meets them
// on the headless screen with virtual timers: the demo listings fetched by qvl,
// with "Kitchen Live" on at eight on one channel and at nine on another; the
// evening popup right-clicked, a choice of the programme's menu, then the wait
// until five minutes before the showing. What the user marked survives a
// restart (qvl markers list reads the same file); a damaged markers file is
// kept aside and the program runs without markers.
#include "tests/themerun/ThemeRunFixture.h"

#include <sstream>

#include "listings/UpdateFile.h"
#include "tests/support/ListingsServer.h"
#include "tests/support/RunCommand.h"
#include "tools/common/UpdateFileWriter.h"

namespace {

using namespace themerun;

constexpr uint32_t kToday = 1768348800;  // Wednesday 14 January 2026, 00:00 UTC
constexpr uint32_t kSevenPM = kToday + 19 * 3600;
constexpr uint32_t kChannelA = 103;  // "Channel North"
const char* const kTitle = "Kitchen Live";
const char* const kMarkersFile = "home/.local/share/QuilvoLite/markers/user-markers.xml";

using Row = std::vector<std::string>;

class MarkersThemeRun : public ThemeRun {
protected:
    void SetUp() override
    {
        ThemeRun::SetUp();
        if (IsSkipped())
            return;
        Write("home/.local/share/QuilvoLite/settings/user-paths.dat",
              "<paths><folder name=\"themes-folder\" path=\"" + Path("themes") +
                  "\" type=\"1\" /><folder name=\"default-theme-folder\" path=\"" + Path("themes/default") +
                  "\" type=\"1\" /><folder name=\"app-folder\" path=\"" + Path("app") + "\" type=\"1\" /></paths>");
        fs::create_directories(Path("themes/default"));
        fs::copy(QVL_APP_DIR "/themes/default", Path("themes/default"), fs::copy_options::recursive);
        fs::create_directories(Path("app"));
        WriteSettings("default", "<setting name=\"show-just-starting-programmes-popup\" "
                                 "type=\"bool\" value=\"false\"/>");
        ASSERT_NO_FATAL_FAILURE(ServeContent());
        ASSERT_EQ(Qvl("settings set user-selected-region-id 1 --type uint"), 0) << Read("qvl.out");
        ASSERT_EQ(Qvl("update --server " + m_server->Address()), 0) << Read("qvl.out");
    }

    // The demo content, with two channels' days replaced: half-hour programmes
    // from midnight, "Kitchen Live" at 20:00 on the first and at 21:00 on the
    // second.
    void ServeContent()
    {
        const std::string content = Path("content");
        ASSERT_EQ(RunCommand("QVL_FAKE_NOW=" + std::to_string(kSevenPM) + " " +
                             ShellQuoted(QVL_APP_DIR "/qvl-demo-content") + " " + ShellQuoted(content) + " > /dev/null")
                      .code,
                  0);
        const std::string region = Read("content/files/default-theme-folder/region.dat");
        const std::regex channel("<channel id=\"([0-9]+)\"");
        for (auto it = std::sregex_iterator(region.begin(), region.end(), channel); it != std::sregex_iterator(); ++it)
            if (const uint32_t id = uint32_t(std::stoul((*it)[1])); id != kChannelA && m_uChannelB == 0)
                m_uChannelB = id;
        ASSERT_NE(m_uChannelB, 0u) << region;
        for (const auto& [id, slot] : {std::pair<uint32_t, uint32_t>{kChannelA, 40}, {m_uChannelB, 42}}) {
            ChannelPlan plan;
            plan.uChannelID = id;
            for (uint32_t i = 0; i < 48; ++i) {
                PlannedProgramme& programme = plan.programmes.emplace_back();
                programme.bStartValid = true;
                programme.uStart = kToday + i * 1800;
                programme.nDuration = 30;
                programme.nCategoryID = 4;
                programme.uProgrammeID = 800000 + id * 100 + i;
                programme.strTitle = i == slot ? kTitle : "Half Hour " + std::to_string(i);
                programme.strDescription = "A half hour.";
                // Two programmes for the search: news without weather, and news with
                // it.
                if (i == slot + 1) {
                    programme.strTitle = id == kChannelA ? "Kitchen News" : "Weather Watch";
                    programme.strDescription = id == kChannelA ? "Food news." : "News, and the weather.";
                }
            }
            const std::vector<uint8_t> bytes = EncodeUpdateFile({plan});
            Write("content/updates/" + UpdateFileName(id, 1), std::string(bytes.begin(), bytes.end()));
        }
        m_server = std::make_unique<CListingsServer>(QVL_APP_DIR "/qvl-listings-server", content, Path("server.out"));
        ASSERT_FALSE(m_server->Address().empty()) << m_server->Requests();
    }

    int Qvl(const std::string& arguments)
    {
        return RunCommand("HOME=" + ShellQuoted(Path("home")) + " XDG_RUNTIME_DIR=" + ShellQuoted(Path("run")) +
                          " XDG_DATA_HOME= XDG_CONFIG_HOME= TZ=UTC QVL_FAKE_NOW=" + std::to_string(kSevenPM) + " " +
                          ShellQuoted(QVL_APP_DIR "/qvl") + " " + arguments + " > " + ShellQuoted(Path("qvl.out")) +
                          " 2>&1")
            .code;
    }

    // The lines of qvl markers list.
    std::vector<Row> ListedMarkers()
    {
        EXPECT_EQ(Qvl("markers list"), 0) << Read("qvl.out");
        return ParseDump(Read("qvl.out"));
    }

    bool Runs(const std::string& input) { return RunsScript(input, kSevenPM); }

    std::vector<Row> Dump(const std::string& dump, const std::string& file) const
    {
        return ParseDump(Read("dumps/" + dump + "/" + file));
    }

    std::vector<Row> Windows(const std::string& dump, const std::string& name) const
    {
        std::vector<Row> found;
        for (const Row& row : Dump(dump, "windows.txt"))
            if (row.size() >= 12 && row[3] == name && row[8] == "1")
                found.push_back(row);
        return found;
    }

    // The texts of the one popup message of a dump, joined ("" when there is
    // none).
    std::string MessageText(const std::string& dump) const
    {
        const auto messages = Windows(dump, "popup-message");
        std::string text;
        if (messages.size() == 1)
            for (const Row& row : Dump(dump, "window-" + messages[0][0] + ".sections.txt"))
                if (row.size() >= 9 && row[0] != "link")
                    text += row[8] + "\n";
        return text;
    }

    // The sections of the "Kitchen Live" item of the evening popup: its name's
    // centre, and the marker icon's rectangle (x, y, width, height; empty when it
    // does not show).
    struct KitchenItem {
        int x = -1, y = -1;
        std::vector<int> icon;
    };
    KitchenItem FindKitchenItem(const std::string& dump, std::string* pPicture = nullptr) const
    {
        KitchenItem item;
        const auto popups = Windows(dump, "popup-programme-list");
        EXPECT_EQ(popups.size(), 1u) << Read("dumps/" + dump + "/windows.txt");
        if (popups.size() != 1)
            return item;
        if (pPicture)
            *pPicture = Path("dumps/" + dump + "/window-" + popups[0][0] + ".png");
        bool inKitchen = false;
        for (const Row& row : Dump(dump, "window-" + popups[0][0] + ".sections.txt")) {
            if (row.size() < 9 || row[0] == "link")
                continue;
            const std::string name = row[1].substr(row[1].rfind('.') + 1);
            if (name == "item" || name == "item-odd")
                inKitchen = false;
            if (name == "name" && row[8] == kTitle) {
                inKitchen = true;
                item.x = std::stoi(row[3]) + std::stoi(row[5]) / 2;
                item.y = std::stoi(row[4]) + std::stoi(row[6]) / 2;
            }
            if (inKitchen && name == "marker-icon" && row[7] == "1")
                item.icon = {std::stoi(row[3]), std::stoi(row[4]), std::stoi(row[5]), std::stoi(row[6])};
        }
        return item;
    }

    // Where the item shows in the evening popup at seven, found by a first run.
    KitchenItem KitchenAtSeven()
    {
        EXPECT_TRUE(Runs("tray double-click\nwait 400\ndump found\ntray "
                         "right-click\nmenu-choose Exit\n"));
        const KitchenItem item = FindKitchenItem("found");
        EXPECT_GE(item.x, 0) << "no " << kTitle << " in the evening popup\n" << Read(kLogPath);
        EXPECT_TRUE(item.icon.empty());
        fs::remove(Path(kLogPath));
        return item;
    }

    size_t ScriptLinesWith(const std::string& text) const
    {
        const std::vector<std::string> lines = ScriptLines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    std::unique_ptr<CListingsServer> m_server;
    uint32_t m_uChannelB = 0;
};

std::string Click(int x, int y)
{
    return "mouse-move " + std::to_string(x) + " " + std::to_string(y) + "\nclick " + std::to_string(x) + " " +
           std::to_string(y) + " right\nwait 100\n";
}

// Remind me: nothing at 19:54, the reminder with the programme's name, time and
// channel from 19:55 until it is closed, and the reminder still there after a
// restart.
TEST_F(MarkersThemeRun, RemindMeShowsAMessageFiveMinutesBeforeAndSurvivesARestart)
{
    const KitchenItem item = KitchenAtSeven();
    ASSERT_GE(item.x, 0);
    // From 19:00:00.4: the menu, then 54 minutes and 55 minutes 30 seconds later.
    ASSERT_TRUE(Runs("tray double-click\nwait 400\n" + Click(item.x, item.y) +
                     "dump menu\nmenu-choose Remind me\nwait 3239500\ndump "
                     "before\nwait 90000\ndump reminded\n"
                     "tray right-click\nmenu-choose Exit\n"));
    std::vector<std::string> menu;
    for (const Row& row : Dump("menu", "menu.txt"))
        if (row.size() >= 2)
            menu.push_back(row[1]);
    EXPECT_EQ(menu, (std::vector<std::string>{"Remind me", "Always remind me of Kitchen Live", "Favourite"}))
        << Read(kLogPath);
    EXPECT_TRUE(Windows("before", "popup-message").empty()) << Read("dumps/before/windows.txt");
    const std::string text = MessageText("reminded");
    EXPECT_NE(text.find("Reminder"), std::string::npos) << text;
    EXPECT_NE(text.find("Kitchen Live\n20:00 on Channel North, in 4 minutes"), std::string::npos) << text;
    EXPECT_NE(text.find("Close"), std::string::npos) << text;
    EXPECT_EQ(ScriptLinesWith("Reminder: Kitchen Live at 20:00"), 1u) << Read(kLogPath);
    ExpectShutDownAtEnd();

    // The reminder is in the file: qvl lists it, and a restart keeps it.
    const std::vector<Row> before = ListedMarkers();
    ASSERT_EQ(before.size(), 1u) << Read("qvl.out");
    EXPECT_EQ(before[0],
              (Row{"Kitchen Live at 2026-01-14 20:00", "3", "showing", "Kitchen Live", "103", "2026-01-14 20:00", ""}));
    ASSERT_TRUE(Runs("wait 100\ntray right-click\nmenu-choose Exit\n"));
    EXPECT_EQ(ListedMarkers(), before);
}

// A reminder of one showing leaves the markers file once the showing has
// started and the reminder can no longer come: a minute after the start while
// the program runs, and at the first check of a program started after it
// (start-up's own expiry keeps it for a day). Other reminders and titles stay.
TEST_F(MarkersThemeRun, AReminderOfAShowingGoesOnceTheShowingHasStarted)
{
    ASSERT_EQ(Qvl("markers add showing 3 103 2026-01-14T20:00Z \"Kitchen Live\""), 0) << Read("qvl.out");
    ASSERT_EQ(Qvl("markers add showing 3 " + std::to_string(m_uChannelB) + " 2026-01-14T21:00Z \"Kitchen Live\""), 0)
        << Read("qvl.out");
    ASSERT_EQ(Qvl("markers add title 1 \"Kitchen Live\""), 0) << Read("qvl.out");
    const Row nine{"Kitchen Live at 2026-01-14 21:00",
                   "3",
                   "showing",
                   "Kitchen Live",
                   std::to_string(m_uChannelB),
                   "2026-01-14 21:00",
                   ""};
    const Row title{"Kitchen Live", "1", "title", "Kitchen Live", "", "", ""};
    ASSERT_EQ(ListedMarkers().size(), 3u) << Read("qvl.out");

    // From 19:00 to 20:00:30 the eight o'clock reminder is kept; it goes at the
    // tick of 20:01.
    ASSERT_TRUE(Runs("wait 3630000\ntray right-click\nmenu-choose Exit\n"));
    EXPECT_EQ(ScriptLinesWith("Reminder: Kitchen Live at 20:00"), 1u) << Read(kLogPath);
    EXPECT_EQ(ScriptLinesWith("Past reminder removed"), 0u) << Read(kLogPath);
    EXPECT_EQ(ListedMarkers().size(), 3u) << Read("qvl.out");
    fs::remove(Path(kLogPath));
    ASSERT_TRUE(Runs("wait 3690000\ntray right-click\nmenu-choose Exit\n"));
    EXPECT_EQ(ScriptLinesWith("Past reminder removed: Kitchen Live at 2026-01-14 20:00"), 1u) << Read(kLogPath);
    EXPECT_EQ(ListedMarkers(), (std::vector<Row>{nine, title})) << Read("qvl.out");
    ExpectShutDownAtEnd();
    fs::remove(Path(kLogPath));

    // Started at ten, after the nine o'clock showing: its reminder goes at once.
    ASSERT_TRUE(RunsScript("wait 100\ntray right-click\nmenu-choose Exit\n", kSevenPM + 3 * 3600));
    EXPECT_EQ(ScriptLinesWith("Past reminder removed: Kitchen Live at 2026-01-14 21:00"), 1u) << Read(kLogPath);
    EXPECT_EQ(ListedMarkers(), (std::vector<Row>{title})) << Read("qvl.out");
}

// Always remind me of the title: the showing at eight on one channel and the
// one at nine on another are each reminded of once. Favourite: the item is
// drawn with the star in the popup.
TEST_F(MarkersThemeRun, AlwaysRemindMeCoversEveryShowingAndAFavouriteShowsItsIcon)
{
    const KitchenItem item = KitchenAtSeven();
    ASSERT_GE(item.x, 0);
    ASSERT_TRUE(Runs("tray double-click\nwait 400\n" + Click(item.x, item.y) + "menu-choose Favourite\n" +
                     Click(item.x, item.y) +
                     "menu-choose Always remind me of Kitchen Live\nmouse-move 10 10\nwait 8000\ntray "
                     "double-click\nwait 400\ndump marked\n"
                     "mouse-move 10 10\nwait 8000\ntray right-click\nmenu-choose "
                     "Favourites\nwait 400\ndump favourites\n"
                     "mouse-move 10 10\nwait 3291600\ndump eight\nwait 3600000\ndump nine\n"
                     "tray right-click\nmenu-choose Exit\n"));
    std::string picture;
    const KitchenItem marked = FindKitchenItem("marked", &picture);
    ASSERT_EQ(marked.icon.size(), 4u) << "the favourite's item has no marker icon";
    EXPECT_EQ(marked.icon[2], 14);
    EXPECT_TRUE(fs::file_size(picture) > 0);

    // The tray menu's Favourites: both showings, by start.
    std::vector<std::string> favourites;
    const auto lists = Windows("favourites", "popup-programme-list");
    ASSERT_EQ(lists.size(), 1u) << Read("dumps/favourites/windows.txt");
    for (const Row& row : Dump("favourites", "window-" + lists[0][0] + ".sections.txt"))
        if (row.size() >= 9 && row[0] != "link" && row[1].size() > 5 && row[1].substr(row[1].size() - 5) == ".name")
            favourites.push_back(row[8]);
    EXPECT_EQ(favourites, (std::vector<std::string>{kTitle, kTitle}));

    const std::string eight = MessageText("eight"), nine = MessageText("nine");
    EXPECT_NE(eight.find("Kitchen Live\n20:00 on Channel North"), std::string::npos) << eight;
    EXPECT_NE(nine.find("Kitchen Live\n21:00 on "), std::string::npos) << nine;
    EXPECT_EQ(nine.find("20:00"), std::string::npos) << "a started showing is not reminded of again\n" << nine;
    EXPECT_EQ(ScriptLinesWith("Reminder: Kitchen Live at 20:00"), 1u) << Read(kLogPath);
    EXPECT_EQ(ScriptLinesWith("Reminder: Kitchen Live at 21:00"), 1u) << Read(kLogPath);
    ExpectShutDownAtEnd();

    std::vector<std::string> kinds;
    for (const Row& row : ListedMarkers())
        kinds.push_back(row.size() >= 3 ? row[1] + " " + row[2] : "");
    EXPECT_EQ(kinds, (std::vector<std::string>{"1 title", "3 title"})) << Read("qvl.out");
}

// Types the text into the focused popup, a key a character.
std::string Typed(const std::string& text)
{
    std::string keys;
    for (const char c : text)
        keys += c == ' ' ? std::string("key Space\n") : "key " + std::string(1, c) + "\n";
    return keys;
}

// Search...: a small popup with a field; "news and not weather" lists the
// programmes of the next days whose texts hold the word news and not the word
// weather, "not" alone the parser's "Syntax Error". A right click on a result
// keeps the search as a marker, whose icon the results then show.
TEST_F(MarkersThemeRun, SearchListsMatchesAndShowsTheParsersMessage)
{
    const std::string ask = "tray right-click\nmenu-choose Search...\nwait 300\n";
    std::string erase;
    for (int i = 0; i < 20; ++i)
        erase += "key Backspace\n";
    ASSERT_TRUE(Runs(ask + "dump ask\n" + Typed("news and not weather") + "dump typed\nkey Return\nwait 400\n" +
                     "dump results\nmouse-move 10 10\nwait 8000\n" + ask + erase + Typed("not") +
                     "key Return\nwait 400\ndump error\ntray "
                     "right-click\nmenu-choose Exit\n"));

    // The question: a popup message with the field, which shows what was typed.
    const auto asked = Windows("typed", "popup-message");
    ASSERT_EQ(asked.size(), 1u) << Read("dumps/typed/windows.txt");
    std::string field;
    for (const Row& row : Dump("typed", "window-" + asked[0][0] + ".sections.txt"))
        if (row.size() >= 9 && row[0] != "link" && row[1].size() > 6 && row[1].substr(row[1].size() - 6) == ".input")
            field = row[8];
    EXPECT_EQ(field, "news and not weather|");

    // The results: every one holds the word news and not the word weather in its
    // title or description; the two programmes made for it are in and out.
    const auto lists = Windows("results", "popup-programme-list");
    ASSERT_EQ(lists.size(), 1u) << Read("dumps/results/windows.txt");
    std::vector<std::string> titles;
    std::string banner;
    std::vector<std::string> texts;  // title and description, lower case, of each item
    for (const Row& row : Dump("results", "window-" + lists[0][0] + ".sections.txt")) {
        if (row.size() < 9 || row[0] == "link")
            continue;
        const std::string part = row[1].substr(row[1].rfind('.') + 1);
        if (row[2] == "popup-programme-list.banner")
            banner = row[8];
        std::string text = row[8];
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (part == "name") {
            titles.push_back(row[8]);
            texts.push_back(text);
        } else if (part == "description" && !texts.empty()) {
            texts.back() += " " + text;
        }
    }
    ASSERT_FALSE(titles.empty());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Kitchen News"), titles.end())
        << Read("dumps/results/window-" + lists[0][0] + ".sections.txt").substr(0, 6000);
    for (const char* never : {"Weather Watch", "Half Hour 40", kTitle})
        EXPECT_EQ(std::find(titles.begin(), titles.end(), never), titles.end()) << never;
    const std::regex news("\\bnews\\b"), weather("\\bweather\\b");
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(std::regex_search(texts[i], news)) << texts[i];
        EXPECT_FALSE(std::regex_search(texts[i], weather)) << texts[i];
    }
    EXPECT_EQ(banner.rfind("Search: news and not weather\n", 0), 0u) << banner;
    EXPECT_NE(banner.find(std::to_string(titles.size()) + " programmes in the next 7 days"), std::string::npos)
        << banner << " for " << titles.size();
    EXPECT_EQ(ScriptLinesWith("Search 'news and not weather': " + std::to_string(titles.size()) + " programmes"), 1u);

    // "not" alone: the parser's words in a message, no list.
    EXPECT_TRUE(Windows("error", "popup-programme-list").empty()) << Read("dumps/error/windows.txt");
    const std::string error = MessageText("error");
    EXPECT_NE(error.find("Search\n"), std::string::npos) << error;
    EXPECT_NE(error.find("Syntax Error\nnot"), std::string::npos) << error;
    EXPECT_EQ(ScriptLinesWith("Search 'not': Syntax Error"), 1u) << Read(kLogPath);
    ExpectShutDownAtEnd();

    // Again, keeping the search from the first result's menu: the results then
    // carry the search's icon, and qvl lists the search.
    int x = -1, y = -1;
    for (const Row& row : Dump("results", "window-" + lists[0][0] + ".sections.txt"))
        if (x < 0 && row.size() >= 9 && row[0] != "link" && row[1].size() > 5 &&
            row[1].substr(row[1].size() - 5) == ".name") {
            x = std::stoi(row[3]) + std::stoi(row[5]) / 2;
            y = std::stoi(row[4]) + std::stoi(row[6]) / 2;
        }
    ASSERT_TRUE(Runs(ask + Typed("news and not weather") + "key Return\nwait 400\n" + Click(x, y) +
                     "dump keep\nmenu-choose Keep the search \u201cnews and not "
                     "weather\u201d\nmouse-move 10 10\n"
                     "wait 8000\n" +
                     ask + "key Return\nwait 400\ndump kept\ntray right-click\nmenu-choose Exit\n"));
    const auto kept = Windows("kept", "popup-programme-list");
    ASSERT_EQ(kept.size(), 1u) << Read("dumps/kept/windows.txt");
    size_t icons = 0;
    for (const Row& row : Dump("kept", "window-" + kept[0][0] + ".sections.txt"))
        if (row.size() >= 8 && row[0] != "link" && row[1].size() > 12 &&
            row[1].substr(row[1].size() - 12) == ".marker-icon" && row[7] == "1")
            ++icons;
    EXPECT_EQ(icons, titles.size());
    const std::vector<Row> markers = ListedMarkers();
    ASSERT_EQ(markers.size(), 1u) << Read("qvl.out");
    EXPECT_EQ(markers[0], (Row{"news and not weather", "2", "search", "", "", "", "news and not weather"}));
}

// A markers file cut short or zeroed: start-up logs it, keeps the damaged copy
// beside it, and runs with no markers; the user's next marker starts a new
// file.
TEST_F(MarkersThemeRun, ADamagedMarkersFileIsKeptAsideAndTheProgramRunsWithout)
{
    ASSERT_EQ(Qvl("markers add title 1 \"Kitchen Live\""), 0) << Read("qvl.out");
    const std::string good = Read(kMarkersFile);
    ASSERT_FALSE(good.empty());
    for (const std::string& damaged : {good.substr(0, good.size() / 2), std::string(good.size(), '\0')}) {
        SCOPED_TRACE(damaged[0] == '\0' ? "zeroed" : "truncated");
        Write(kMarkersFile, damaged);
        fs::remove(Path(std::string(kMarkersFile) + ".damaged"));
        fs::remove(Path(kLogPath));
        ASSERT_TRUE(Runs("tray double-click\nwait 400\ndump evening\ntray "
                         "right-click\nmenu-choose Exit\n"));
        EXPECT_EQ(Read(std::string(kMarkersFile) + ".damaged"), damaged) << Read(kLogPath);
        const std::vector<std::string> texts = LogTexts();
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](const std::string& t) {
                                    return t.find("Failed to read the markers file") != std::string::npos &&
                                           t.find("user-markers.xml.damaged") != std::string::npos;
                                }),
                  1)
            << Read(kLogPath);
        const KitchenItem item = FindKitchenItem("evening");
        EXPECT_GE(item.x, 0);
        EXPECT_TRUE(item.icon.empty()) << "no markers after a damaged file";
        EXPECT_TRUE(ListedMarkers().empty()) << Read("qvl.out");
        ExpectShutDownAtEnd();
    }
}

}  // namespace
