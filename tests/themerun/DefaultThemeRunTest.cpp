// The default theme as a person meets it, on the headless screen with virtual timers: an
// installation brought up to date by qvl from the demo listings that qvl-listings-server serves,
// the clock fixed inside those listings, and an input script of tray clicks, pointer moves and
// menu choices with dumps of what the screen shows. One programme carries a title made of
// markup, which must show as exactly that text. Then the theme's other moments: just starting,
// a first start without a region, a failed update and the first listings.
#include "tests/themerun/ThemeRunFixture.h"

#include <map>
#include <sstream>

#include "listings/UpdateFile.h"
#include "tests/support/ListingsServer.h"
#include "tests/support/RunCommand.h"
#include "tools/common/GuideCategories.h"
#include "tools/common/UpdateFileWriter.h"

namespace {

using namespace themerun;

constexpr uint32_t kToday = 1768348800;  // Wednesday 14 January 2026, 00:00 UTC
constexpr uint32_t kNow = kToday + 10 * 3600 + 40 * 60;  // 10:40, inside the demo listings
constexpr uint32_t kHostileChannel = 103;  // "Channel North", first by name
const char* const kHostileTitle = "<b>Bold</b> & <img src=x> <a href=\"file:///etc/passwd\">x</a>";
constexpr int kWorkRight = 1280, kWorkBottom = 760;  // the default screen less its taskbar

using Row = std::vector<std::string>;

// A programme of the content as the test expects to see it.
struct Expected {
    std::string channel, title;
    uint32_t start = 0, end = 0;
    uint16_t category = 0;
};

bool ByChannelName(const Expected& a, const Expected& b)
{
    std::string nameA = a.channel, nameB = b.channel;
    for (std::string* name : {&nameA, &nameB})
        for (char& c : *name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    return nameA != nameB ? nameA < nameB : a.start < b.start;
}

std::vector<std::string> TitlesOf(const std::vector<Expected>& programmes)
{
    std::vector<std::string> titles;
    for (const Expected& programme : programmes)
        titles.push_back(programme.title);
    return titles;
}

// An item of the programme list popup as sections.txt lists it.
struct Item {
    std::string name;  // "item" or "item-odd"
    std::string time, title, description;
    int infoX = 0, infoY = 0;  // the middle of its "info-image"
};

class DefaultThemeRun : public ThemeRun {
protected:
    // An installation of its own: the shipped default theme copied (the update puts the
    // region's file into it), the program's data files in an app folder of its own, and the
    // user's settings.
    void Install(const std::string& settings)
    {
        Write("home/.local/share/QuilvoLite/settings/user-paths.dat",
              "<paths><folder name=\"themes-folder\" path=\"" + Path("themes") +
                  "\" type=\"1\" />"
                  "<folder name=\"default-theme-folder\" path=\"" +
                  Path("themes/default") +
                  "\" type=\"1\" />"
                  "<folder name=\"app-folder\" path=\"" +
                  Path("app") + "\" type=\"1\" /></paths>");
        fs::create_directories(Path("themes/default"));
        fs::copy(QVL_APP_DIR "/themes/default", Path("themes/default"), fs::copy_options::recursive);
        fs::create_directories(Path("app"));
        if (fs::exists(QVL_APP_DIR "/connection-errors.dat"))
            fs::copy_file(QVL_APP_DIR "/connection-errors.dat", Path("app/connection-errors.dat"));
        WriteSettings("default", settings);
    }

    // The demo content of the fixed day, with the markup title on now on one channel, served.
    void ServeContent()
    {
        const std::string content = Path("content");
        ASSERT_EQ(RunCommand("QVL_FAKE_NOW=" + std::to_string(kNow) + " " +
                             ShellQuoted(QVL_APP_DIR "/qvl-demo-content") + " " + ShellQuoted(content) + " > /dev/null")
                      .code,
                  0);
        // The channel's day: half-hour programmes from midnight, the markup one at 10:30.
        ChannelPlan plan;
        plan.uChannelID = kHostileChannel;
        for (uint32_t i = 0; i < 48; ++i) {
            PlannedProgramme& programme = plan.programmes.emplace_back();
            programme.bStartValid = true;
            programme.uStart = kToday + i * 1800;
            programme.nDuration = 30;
            programme.nCategoryID = kCategoryDramas;
            programme.uProgrammeID = 900000 + i;
            const bool hostile = programme.uStart == kToday + 21 * 1800;
            programme.strTitle = hostile ? kHostileTitle : "North Half Hour " + std::to_string(i);
            programme.strDescription = hostile ? "An <i>episode</i> & a <script>alert(1)</script>." : "A half hour.";
        }
        const std::vector<uint8_t> bytes = EncodeUpdateFile({plan});
        Write("content/updates/" + UpdateFileName(kHostileChannel, 1), std::string(bytes.begin(), bytes.end()));

        m_server = std::make_unique<CListingsServer>(QVL_APP_DIR "/qvl-listings-server", content, Path("server.out"));
        ASSERT_FALSE(m_server->Address().empty()) << m_server->Requests();
    }

    // qvl of the installation's user, at the fixed time; its output goes to "qvl.out".
    int Qvl(const std::string& arguments)
    {
        return RunCommand("HOME=" + ShellQuoted(Path("home")) + " XDG_RUNTIME_DIR=" + ShellQuoted(Path("run")) +
                          " XDG_DATA_HOME= XDG_CONFIG_HOME= TZ=UTC QVL_FAKE_NOW=" + std::to_string(kNow) + " " +
                          ShellQuoted(QVL_APP_DIR "/qvl") + " " + arguments + " >> " + ShellQuoted(Path("qvl.out")) +
                          " 2>&1")
            .code;
    }

    // The installation with the demo region chosen and its listings fetched by qvl.
    void InstallWithListings(const std::string& settings)
    {
        Install(settings);
        ASSERT_NO_FATAL_FAILURE(ServeContent());
        ASSERT_EQ(Qvl("settings set user-selected-region-id 1 --type uint"), 0) << Read("qvl.out");
        ASSERT_EQ(Qvl("update --server " + m_server->Address()), 0) << Read("qvl.out");
    }

    bool Runs(const std::string& input, uint32_t now = kNow) { return RunsScript(input, now); }

    std::vector<Row> Dump(const std::string& dump, const std::string& file) const
    {
        return ParseDump(Read("dumps/" + dump + "/" + file));
    }

    // The visible windows of that name in a dump.
    std::vector<Row> Windows(const std::string& dump, const std::string& name) const
    {
        std::vector<Row> found;
        for (const Row& row : Dump(dump, "windows.txt"))
            if (row.size() >= 12 && row[3] == name && row[8] == "1")
                found.push_back(row);
        return found;
    }

    // The one tray icon of a dump: index, tip, balloon title, balloon text, size (all empty
    // when there is not exactly one).
    Row TrayIcon(const std::string& dump) const
    {
        const std::vector<Row> icons = Dump(dump, "tray.txt");
        EXPECT_EQ(icons.size(), 1u) << Read("dumps/" + dump + "/tray.txt");
        return icons.size() == 1 && icons[0].size() >= 5 ? icons[0] : Row(5);
    }

    std::vector<Row> Sections(const std::string& dump, const Row& window) const
    {
        return Dump(dump, "window-" + window[0] + ".sections.txt");
    }

    // The items of a programme list window, in order.
    std::vector<Item> Items(const std::string& dump, const Row& window) const
    {
        std::vector<Item> items;
        for (const Row& row : Sections(dump, window)) {
            if (row.size() < 9 || row[0] == "link")
                continue;
            const std::string& idPath = row[1];
            const std::string name = idPath.substr(idPath.rfind('.') + 1);
            if (name == "item" || name == "item-odd") {
                items.emplace_back().name = name;
            } else if (!items.empty()) {
                Item& item = items.back();
                if (name == "time")
                    item.time = row[8];
                else if (name == "name")
                    item.title = row[8];
                else if (name == "description")
                    item.description = row[8];
                else if (name == "info-image") {
                    item.infoX = std::stoi(row[3]) + std::stoi(row[5]) / 2;
                    item.infoY = std::stoi(row[4]) + std::stoi(row[6]) / 2;
                }
            }
        }
        return items;
    }

    // The programmes of the content's first day, by channel, from the update files themselves.
    std::map<uint32_t, std::vector<Expected>> ContentProgrammes() const
    {
        std::map<uint32_t, std::string> names;
        const std::string region = Read("content/files/default-theme-folder/region.dat");
        const std::regex channel("<channel id=\"([0-9]+)\" name=\"([^\"]+)\"");
        for (auto it = std::sregex_iterator(region.begin(), region.end(), channel); it != std::sregex_iterator(); ++it)
            names[uint32_t(std::stoul((*it)[1]))] = (*it)[2];
        std::map<uint32_t, std::vector<Expected>> programmes;
        for (const auto& [id, name] : names) {
            for (const ChannelPlan& plan : ReadUpdateFile(Path("content/updates/" + UpdateFileName(id, 1))))
                for (const PlannedProgramme& p : plan.programmes)
                    programmes[id].push_back({name, p.strTitle, p.uStart, p.uStart + p.nDuration * 60u, p.nCategoryID});
        }
        return programmes;
    }

    // On each channel the programme on at the time and the one after it, by channel name.
    std::vector<Expected> OnAndNext(uint32_t at) const
    {
        std::vector<Expected> found;
        for (const auto& [id, programmes] : ContentProgrammes())
            for (size_t i = 0; i < programmes.size(); ++i)
                if (programmes[i].start <= at && at < programmes[i].end) {
                    found.push_back(programmes[i]);
                    if (i + 1 < programmes.size())
                        found.push_back(programmes[i + 1]);
                }
        std::sort(found.begin(), found.end(), ByChannelName);
        return found;
    }

    // The banner's text and the items' titles of the one programme list of a dump.
    std::vector<std::string> ListedTitles(const std::string& dump, std::string* pBanner = nullptr) const
    {
        std::vector<std::string> titles;
        const auto popups = Windows(dump, "popup-programme-list");
        EXPECT_EQ(popups.size(), 1u) << Read("dumps/" + dump + "/windows.txt");
        if (popups.size() != 1)
            return titles;
        for (const Row& row : Sections(dump, popups[0]))
            if (pBanner && row.size() >= 9 && row[2] == "popup-programme-list.banner")
                *pBanner = row[8];
        for (const Item& item : Items(dump, popups[0]))
            titles.push_back(item.title);
        return titles;
    }

    // How many lines of the log hold the text.
    size_t LogLinesWith(const std::string& text) const
    {
        const std::vector<std::string> texts = LogTexts();
        return size_t(std::count_if(texts.begin(), texts.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    std::unique_ptr<CListingsServer> m_server;
};

TEST_F(DefaultThemeRun, ATrayGuideOfNowAndNextWithTipsAndItsMenu)
{
    ASSERT_NO_FATAL_FAILURE(
        InstallWithListings("<setting name=\"show-just-starting-programmes-popup\" type=\"bool\" value=\"false\"/>"));

    // What is on at 10:40 and what follows it, on each channel, by channel name.
    const std::vector<Expected> expected = OnAndNext(kNow);
    ASSERT_EQ(expected.size(), 40u);
    ASSERT_EQ(expected[0].title, kHostileTitle);

    // A first run finds where the markup programme's "i" is.
    ASSERT_TRUE(Runs("tray left-click\nwait 300\ndump a\ntray right-click\nmenu-choose Exit\n"));
    auto popups = Windows("a", "popup-programme-list");
    ASSERT_EQ(popups.size(), 1u) << Read("dumps/a/windows.txt");
    std::vector<Item> items = Items("a", popups[0]);
    ASSERT_FALSE(items.empty());
    const int infoX = items[0].infoX, infoY = items[0].infoY;
    fs::remove(Path(kLogPath));

    ASSERT_TRUE(Runs("tray left-click\nwait 300\ndump a\n"
                     "mouse-move " +
                     std::to_string(infoX) + " " + std::to_string(infoY) +
                     "\nwait 500\ndump b\n"
                     "mouse-move 10 10\nwait 6000\ndump c\n"
                     "tray right-click\ndump d\nmenu-choose Exit\n"));

    // a: the popup stands in the work area's bottom-right corner, a type-3 window.
    popups = Windows("a", "popup-programme-list");
    ASSERT_EQ(popups.size(), 1u) << Read("dumps/a/windows.txt");
    const Row& popup = popups[0];
    EXPECT_EQ(popup[1], "3");
    EXPECT_EQ(std::stoi(popup[4]) + std::stoi(popup[6]), kWorkRight) << Read("dumps/a/windows.txt");
    EXPECT_EQ(std::stoi(popup[5]) + std::stoi(popup[7]), kWorkBottom) << Read("dumps/a/windows.txt");
    EXPECT_TRUE(fs::file_size(Path("dumps/a/window-" + popup[0] + ".png")) > 0);

    // Its items alternate, one per programme on now and next, by channel: the time left of
    // each programme on now, and the wait for each one next.
    items = Items("a", popup);
    ASSERT_EQ(items.size(), expected.size()) << Read("dumps/a/window-" + popup[0] + ".sections.txt");
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].channel + " " + expected[i].title);
        EXPECT_EQ(items[i].name, i % 2 ? "item-odd" : "item");
        EXPECT_EQ(items[i].title, expected[i].title);
        const bool onNow = expected[i].start <= kNow;
        const std::string& time = items[i].time;
        EXPECT_TRUE(onNow ? time.size() > 5 && time.compare(time.size() - 5, 5, " left") == 0
                          : time.rfind("in ", 0) == 0)
            << time;
    }
    EXPECT_EQ(items[0].description, "An <i>episode</i> & a <script>alert(1)</script>.");

    // The tray icon with the program's name and how far the listings reach (seven days from
    // Wednesday).
    const Row tray = TrayIcon("a");
    EXPECT_EQ(tray[1], "Quilvo Lite\nListings until Tuesday");
    EXPECT_EQ(tray[4], "24x24");

    // b: the tip of the markup programme, in the tooltip window, its title as written.
    const auto tooltips = Windows("b", "tooltip");
    ASSERT_EQ(tooltips.size(), 1u) << Read("dumps/b/windows.txt");
    std::string tipText;
    for (const Row& row : Sections("b", tooltips[0])) {
        EXPECT_NE(row[0], "link") << "the tip has no links";
        if (row.size() >= 9 && row[2] == "tip.content")
            tipText = row[8];
    }
    std::replace(tipText.begin(), tipText.end(), '\n', ' ');  // lines end where the tip wraps them too
    EXPECT_EQ(tipText.find(std::string(kHostileTitle) + " Wednesday"), 0u) << tipText;
    for (const char* part : {"Wednesday 14th January, 10:30", "11:00 on Channel North", "30 minutes", "Drama",
                             "An <i>episode</i> & a <script>alert(1)</script>."})
        EXPECT_NE(tipText.find(part), std::string::npos) << part << "\n" << tipText;
    EXPECT_EQ(Windows("b", "popup-programme-list").size(), 1u);

    // c: off the popup, which then fades out and closes.
    EXPECT_TRUE(Windows("c", "popup-programme-list").empty()) << Read("dumps/c/windows.txt");
    EXPECT_TRUE(Windows("c", "tooltip").empty()) << Read("dumps/c/windows.txt");

    // d: the menu in its order.
    std::vector<std::string> menu;
    for (const Row& row : Dump("d", "menu.txt"))
        if (row.size() >= 3 && row[2].find("separator") == std::string::npos)
            menu.push_back(row[1]);
    EXPECT_EQ(menu, (std::vector<std::string>{"What's On Now", "Movies On Today", "Sports On Today", "Soaps On Today",
                                              "Just Starting", "Favourites", "Search...", "Update Listings Now",
                                              "Options...", "View Log", "Exit"}));

    // Nothing of the markup was opened or loaded, and Exit ends the program in order.
    const std::string log = Read(kLogPath);
    for (const char* never : {"/etc/passwd", "src=x"})
        EXPECT_EQ(log.find(never), std::string::npos) << never << "\n" << log;
    ExpectShutDownAtEnd();
}

// With the popup on, the programmes of the chosen categories that start at eleven are shown at
// eleven, by channel, and not again a minute later.
TEST_F(DefaultThemeRun, ProgrammesJustStartingAreShownOnceAtTheirMinute)
{
    ASSERT_NO_FATAL_FAILURE(InstallWithListings(""));
    std::vector<Expected> starting;
    for (const auto& [id, programmes] : ContentProgrammes())
        for (const Expected& programme : programmes)
            if (programme.start == kToday + 11 * 3600)
                starting.push_back(programme);
    std::sort(starting.begin(), starting.end(), ByChannelName);
    ASSERT_GT(starting.size(), 2u);
    // The user leaves out the category of the first of them.
    const uint16_t leftOut = starting[0].category;
    ASSERT_EQ(Qvl("settings set starting-now-include-category-" + std::to_string(leftOut) + " false --type bool"), 0);
    std::vector<std::string> expected;
    for (const Expected& programme : starting)
        if (programme.category != leftOut)
            expected.push_back(programme.title);
    ASSERT_FALSE(expected.empty());

    // From 10:59:30: a few seconds past eleven, and a minute later.
    ASSERT_TRUE(Runs("wait 33000\ndump eleven\nwait 60000\ndump later\ntray right-click\nmenu-choose Exit\n",
                     kToday + 10 * 3600 + 59 * 60 + 30));
    const auto popups = Windows("eleven", "popup-programme-list");
    ASSERT_EQ(popups.size(), 1u) << Read("dumps/eleven/windows.txt");
    std::vector<std::string> titles;
    for (const Item& item : Items("eleven", popups[0]))
        titles.push_back(item.title);
    EXPECT_EQ(titles, expected);
    EXPECT_TRUE(Windows("later", "popup-programme-list").empty()) << Read("dumps/later/windows.txt");
    EXPECT_EQ(LogLinesWith("DEBUG: Just starting: "), 1u) << Read(kLogPath);
    ExpectShutDownAtEnd();
}

// A first start without a region: the tip says what to do, a welcome invites the user to the
// options' region page, the hot keys of the settings are registered (what's on now shows the
// welcome again), the icon comes back when the tray restarts, and the logon may end.
TEST_F(DefaultThemeRun, AFirstStartWithoutARegionInvitesTheUserToChooseOne)
{
    Install("");
    ASSERT_TRUE(Runs("wait 400\ndump welcome\nhotkey ctrl+shift W\nwait 400\ndump hotkey\n"
                     "tray-restart\nwait 100\ndump restarted\nsession-end\n"));

    const Row tray = TrayIcon("welcome");
    EXPECT_EQ(tray[1], "Quilvo Lite\nChoose your region to get listings");
    const auto messages = Windows("welcome", "popup-message");
    ASSERT_EQ(messages.size(), 1u) << Read("dumps/welcome/windows.txt");
    bool regionLink = false, notNow = false;
    for (const Row& row : Sections("welcome", messages[0])) {
        regionLink = regionLink || (row[0] == "link" && row[1] == "options:0");
        notNow = notNow || (row.size() >= 9 && row[2] == "popup-message.close" && row[8] == "Not now");
    }
    EXPECT_TRUE(regionLink) << Read("dumps/welcome/window-" + messages[0][0] + ".sections.txt");
    EXPECT_TRUE(notNow);

    // The hot key reached the theme: the welcome was shown anew, in place of the first.
    const auto again = Windows("hotkey", "popup-message");
    ASSERT_EQ(again.size(), 1u) << Read("dumps/hotkey/windows.txt");
    EXPECT_NE(again[0][0], messages[0][0]);
    EXPECT_EQ(LogLinesWith("no window registered it"), 0u) << Read(kLogPath);

    const Row restarted = TrayIcon("restarted");
    EXPECT_EQ(restarted[1], tray[1]);

    EXPECT_EQ(LogLinesWith("CWindowSectionForJS::OnQueryEndSession"), 1u);
    EXPECT_EQ(LogLinesWith("onQueryEndSession was not handled"), 0u);
    ExpectShutDownAtEnd();
}

// The listings service cannot be reached: the update at start fails and a balloon says so with
// the failure's text; a click then explains that there are no listings yet.
TEST_F(DefaultThemeRun, AFailedUpdateIsShownInABalloon)
{
    Install("<setting name=\"user-selected-region-id\" type=\"uint\" value=\"1\"/>");
    Write("app/nodial", "127.0.0.1:1\n");  // nothing listens there
    ASSERT_TRUE(Runs("wait 3000\ndump failed\ntray left-click\nwait 400\ndump clicked\n"
                     "tray right-click\nmenu-choose Exit\n"));
    const Row tray = TrayIcon("failed");
    EXPECT_EQ(tray[1], "Quilvo Lite\nNo listings yet");
    EXPECT_EQ(tray[2], "The listings could not be updated");
    // The text the program gave the theme comes first.
    std::string reported;
    for (const std::string& line : ScriptLines())
        if (line.rfind("Listings update failed: ", 0) == 0)
            reported = line.substr(24, line.rfind(" (") - 24);
    ASSERT_FALSE(reported.empty()) << Read(kLogPath);
    EXPECT_EQ(tray[3].rfind(reported + ". ", 0), 0u) << tray[3];

    const auto messages = Windows("clicked", "popup-message");
    ASSERT_EQ(messages.size(), 1u) << Read("dumps/clicked/windows.txt");
    bool explained = false;
    for (const Row& row : Sections("clicked", messages[0]))
        explained = explained || (row.size() >= 9 && row[8].find("There are no listings yet.") == 0);
    EXPECT_TRUE(explained);
    ExpectShutDownAtEnd();
}

// The first listings: the update at start brings them, a balloon says how far they reach, and a
// click shows them.
TEST_F(DefaultThemeRun, TheFirstListingsAreAnnouncedInABalloon)
{
    Install("<setting name=\"user-selected-region-id\" type=\"uint\" value=\"1\"/>"
            "<setting name=\"show-just-starting-programmes-popup\" type=\"bool\" value=\"false\"/>");
    ASSERT_NO_FATAL_FAILURE(ServeContent());
    // The region's line-up as the service has it, so that the first update fetches its listings.
    Write("themes/default/region.dat", Read("content/files/default-theme-folder/region.dat"));
    Write("app/nodial", m_server->Address() + "\n");
    ASSERT_TRUE(Runs("wait 12000\ndump arrived\ntray left-click\nwait 400\ndump clicked\n"
                     "tray right-click\nmenu-choose Exit\n"));
    const Row tray = TrayIcon("arrived");
    EXPECT_EQ(tray[1], "Quilvo Lite\nListings until Tuesday");
    EXPECT_EQ(tray[2], "Your TV listings are here");
    EXPECT_EQ(tray[3], "Listings until Tuesday. Click the Quilvo Lite icon to see what's on now.");
    const auto popups = Windows("clicked", "popup-programme-list");
    ASSERT_EQ(popups.size(), 1u) << Read("dumps/clicked/windows.txt");
    EXPECT_EQ(Items("clicked", popups[0]).size(), 40u);
    ExpectShutDownAtEnd();
}

// The three views of the settings' defaults, chosen from the menu, list the demo listings'
// films, sports and soaps from now until midnight by start: the demo content numbers its
// categories as the listings service does.
TEST_F(DefaultThemeRun, TheDefaultViewsListWhatTheyName)
{
    ASSERT_NO_FATAL_FAILURE(
        InstallWithListings("<setting name=\"show-just-starting-programmes-popup\" type=\"bool\" value=\"false\"/>"));
    const uint32_t midnight = kToday + 24 * 3600;
    const struct {
        const char* name;
        uint16_t category;
        const char* aTitle;  // a programme of the demo listings of that kind
    } views[] = {{"Movies On Today", kCategoryMovies, "Night at the Pictures"},
                 {"Sports On Today", kCategorySports, "Match Day Live"},
                 {"Soaps On Today", kCategorySoaps, "Harbour Lane"}};
    std::string input;
    for (size_t i = 0; i < std::size(views); ++i)
        input += "tray right-click\nmenu-choose " + std::string(views[i].name) + "\nwait 400\ndump view" +
                 std::to_string(i) + "\n";
    ASSERT_TRUE(Runs(input + "tray right-click\nmenu-choose Exit\n"));
    for (size_t i = 0; i < std::size(views); ++i) {
        std::vector<Expected> listed;
        for (const auto& [id, programmes] : ContentProgrammes())
            for (const Expected& programme : programmes)
                if (programme.category == views[i].category && programme.end > kNow && programme.start < midnight)
                    listed.push_back(programme);
        std::sort(listed.begin(), listed.end(), ByChannelName);
        std::stable_sort(listed.begin(), listed.end(),
                         [](const Expected& a, const Expected& b) { return a.start < b.start; });
        ASSERT_FALSE(listed.empty()) << views[i].name;
        std::string banner;
        const std::vector<std::string> titles = ListedTitles("view" + std::to_string(i), &banner);
        EXPECT_EQ(titles, TitlesOf(listed)) << views[i].name;
        EXPECT_EQ(banner, std::string(views[i].name) + "\nWednesday 14th January, from 10:40");
        EXPECT_NE(std::find(titles.begin(), titles.end(), views[i].aTitle), titles.end()) << views[i].name;
    }
    ExpectShutDownAtEnd();
}

// A double click shows what is on at eight this evening and what follows it; the menu's view
// named in the settings (with an ampersand) lists the programmes of its category from now until
// midnight by start, Just Starting those from five minutes ago to half an hour ahead, View Log
// and Options... open the options sheet on their pages, and Update Listings Now updates.
TEST_F(DefaultThemeRun, ThisEveningAndTheMenusChoices)
{
    ASSERT_NO_FATAL_FAILURE(
        InstallWithListings("<setting name=\"show-just-starting-programmes-popup\" type=\"bool\" value=\"false\"/>"
                            "<setting name=\"view-2-name\" type=\"string\" value=\"Tunes &amp; Songs\"/>"
                            "<setting name=\"view-2-id\" type=\"uint\" value=\"" +
                            std::to_string(kCategoryMusic) + "\"/>"));
    Write("app/nodial", m_server->Address() + "\n");
    const uint32_t midnight = kToday + 24 * 3600;
    std::vector<Expected> category, starting;
    for (const auto& [id, programmes] : ContentProgrammes()) {
        for (const Expected& programme : programmes) {
            if (programme.category == kCategoryMusic && programme.end > kNow && programme.start < midnight)
                category.push_back(programme);
            if (programme.start >= kNow - 5 * 60 && programme.start <= kNow + 30 * 60)
                starting.push_back(programme);
        }
    }
    const auto byStart = [](const Expected& a, const Expected& b) { return a.start < b.start; };
    for (std::vector<Expected>* list : {&category, &starting}) {
        std::sort(list->begin(), list->end(), ByChannelName);
        std::stable_sort(list->begin(), list->end(), byStart);
    }
    ASSERT_FALSE(category.empty());
    ASSERT_FALSE(starting.empty());

    ASSERT_TRUE(Runs("tray double-click\nwait 400\ndump evening\n"
                     "tray right-click\ndump menu\nmenu-choose Tunes & Songs\nwait 400\ndump view\n"
                     "tray right-click\nmenu-choose Just Starting\nwait 400\ndump starting\n"
                     "tray right-click\nmenu-choose View Log\nsheet cancel\n"
                     "tray right-click\nmenu-choose Options...\nsheet cancel\n"
                     "tray right-click\nmenu-choose Update Listings Now\nwait 1000\n"
                     "tray right-click\nmenu-choose Exit\n"));
    std::string banner;
    EXPECT_EQ(ListedTitles("evening", &banner), TitlesOf(OnAndNext(kToday + 20 * 3600)));
    EXPECT_EQ(banner, "This Evening\nWednesday 14th January, from 20:00");
    EXPECT_EQ(ListedTitles("view", &banner), TitlesOf(category));
    EXPECT_EQ(banner, "Tunes & Songs\nWednesday 14th January, from 10:40");
    EXPECT_EQ(ListedTitles("starting", &banner), TitlesOf(starting));
    EXPECT_EQ(banner, "Just Starting\nStarting by 11:10");
    // The view's name from the settings, shown as it is written.
    bool named = false;
    for (const Row& row : Dump("menu", "menu.txt"))
        named = named || (row.size() >= 2 && row[0] == "12" && row[1] == "Tunes & Songs");
    EXPECT_TRUE(named) << Read("dumps/menu/menu.txt");
    // The log page, then the region page; the listings are asked for again.
    const std::vector<std::string> texts = LogTexts();
    const auto log = std::find_if(texts.begin(), texts.end(),
                                  [](const std::string& t) { return t.find("page 4") != std::string::npos; });
    ASSERT_NE(log, texts.end()) << Read(kLogPath);
    EXPECT_NE(
        std::find_if(log, texts.end(), [](const std::string& t) { return t.find("page 0") != std::string::npos; }),
        texts.end());
    EXPECT_EQ(LogLinesWith("QV Checking for updates..."), 1u) << Read(kLogPath);
    ExpectShutDownAtEnd();
}

}  // namespace
