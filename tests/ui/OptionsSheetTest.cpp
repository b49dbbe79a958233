// The options sheet on the headless screen, driven by the input script's "sheet ..." events as
// a person would use it: the checks of each page with their exact refusals, what OK writes
// back (the settings, the proxy file with its password scrambled, the categories offered) and
// what Cancel leaves alone, the region reset, and the rules of the sheet itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "foundation/FolderPaths.h"
#include "foundation/SettingsStore.h"
#include "listings/Category.h"
#include "listings/ChannelGroups.h"
#include "listings/ChannelManager.h"
#include "platform/Autostart.h"
#include "platform/HeadlessScreen.h"
#include "platform/MessageBox.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "script/theme/Theme.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/ScratchFolder.h"
#include "ui/OptionsPages.h"
#include "ui/OptionsSheet.h"
#include "ui/OptionsSheetHost.h"

namespace {

const char kRegionFile[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Regions>
  <region id="1" name="London"><channels><channel id="7" name="Seven" /><channel id="8" name="Eight" /></channels></region>
  <region id="2" name="north"><channels><channel id="9" name="Nine" /></channels></region>
  <region id="3" name="Anglia"><channels><channel id="10" name="Ten" /></channels></region>
  <include><channels><channel id="20" name="Extra" /></channels></include>
</Regions>
)";

class FakeHost : public IOptionsSheetHost {
public:
    CSettingsStore& GetSettingsStore() override { return settings; }
    std::string GetFolder(const std::string& strKey) override
    {
        if (strKey == "user-settings")
            return userSettings;
        if (strKey == "log-folder")
            return logFolder;
        return {};
    }
    std::string GetApplicationName() override { return "Quilvo Lite"; }
    void StopUpdating() override
    {
        // What the line-up was when the run was stopped.
        const auto group = CChannelGroups::Instance().GetGroup(kMyChannelsGroup);
        lineUpSizeWhenStopped = group ? group->size() : 0;
        ++stops;
    }

    CSettingsStore settings{0};
    std::string userSettings, logFolder;
    int stops = 0;
    size_t lineUpSizeWhenStopped = 99;
};

class OptionsSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder.Write("theme/theme.velasc", "");
        m_folder.Write("theme/region.dat", kRegionFile);
        std::filesystem::copy_file(QVL_SOURCE_DIR "/themes/default/Application-icon.png",
                                   m_folder / "theme/Application-icon.png");
        m_folder.Write("settings/settings.dat", "<ApplicationSettings/>");
        m_folder.Write("log/QuilvoLite.log", "first line\nlast line\n");
        m_folder.Write("paths.dat", "<paths><folder name=\"channels-folder\" path=\"" + m_folder / "channels" +
                                        "\" type=\"1\" /></paths>");
        ASSERT_TRUE(m_paths.Load(m_folder / "paths.dat"));
        CChannelManager::SetFolderPaths(&m_paths);
        CChannelManager::Drop();
        CChannelGroups::Instance().SetGroup(kMyChannelsGroup, {});
        ASSERT_TRUE(CTheme::Instance().LoadTheme(m_folder / "theme"));
        std::vector<CCategoryPtr> categories;
        for (const auto& [id, name] : std::vector<std::pair<uint32_t, std::string>>{
                 {2, "Movies"}, {8, "Sport"}, {14, "Hidden"}, {26, "Weather"}, {33, "Unknown"}, {5, "Documentary"}})
            categories.push_back(std::make_shared<const CCategory>(id, name));
        CCategoryList::Instance().SetCategories(categories);

        m_host.userSettings = m_folder / "settings/";
        m_host.logFolder = m_folder / "log/";
        m_host.settings.Load(m_folder / "settings/settings.dat");
        m_window = plat::CreateWindowRecord(plat::DefWindowProc);  // the input script's thread owns a window
        plat::TakeShownMessageBoxes();
        plat::SetHeadlessLogHook([this](const std::string& line) { m_log.push_back(line); });
    }
    void TearDown() override
    {
        plat::SetHeadlessLogHook(nullptr);
        plat::StopInputScript();
        plat::DestroyWindowRecord(m_window);
        CChannelManager::SetFolderPaths(nullptr);
        CChannelManager::Drop();
        CCategoryList::Instance().SetCategories({});
    }

    // Opens the sheet on the page and drives it with the events; true when it closed with OK.
    bool Run(int nPage, const std::vector<std::string>& events)
    {
        EXPECT_FALSE(COptionsSheet::IsOpen());
        plat::StartInputScript(events);
        COptionsSheet sheet(m_host);
        EXPECT_TRUE(COptionsSheet::IsOpen());
        const bool bOK = sheet.Show(nPage);
        EXPECT_FALSE(COptionsSheet::IsOpen());
        plat::StopInputScript();
        return bOK;
    }

    // The texts of the boxes shown since the last look; each had the application's name.
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (const plat::ShownMessageBox& box : plat::TakeShownMessageBoxes()) {
            EXPECT_EQ(box.caption, "Quilvo Lite");
            EXPECT_EQ(box.flags, plat::MB_OK | plat::MB_ICONWARNING);
            texts.push_back(box.text);
        }
        return texts;
    }

    uint32_t UInt(const std::string& name, uint32_t uDefault = 12345) const
    {
        uint32_t value = 0;
        m_host.settings.GetUInt(name, value, uDefault);
        return value;
    }

    std::vector<uint32_t> LineUp() const
    {
        std::vector<uint32_t> ids;
        if (auto group = CChannelGroups::Instance().GetGroup(kMyChannelsGroup))
            for (const CChannelAssignmentPtr& pAssignment : *group)
                ids.push_back(pAssignment->GetChannelID());
        return ids;
    }

    bool Logged(const std::string& text) const
    {
        return std::any_of(m_log.begin(), m_log.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    CScratchFolder m_folder;
    CFolderPaths m_paths;
    FakeHost m_host;
    plat::HWND m_window = 0;
    std::vector<std::string> m_log;
};

std::string ViewNameRefusal(const std::string& view)
{
    return options_text::kViewNameStart + view + options_text::kViewNameEnd;
}

}  // namespace

// The connection time-out that the issue names: 361 is refused with its text and the sheet stays
// open on the page; 0 (never time out) is then taken and stored.
TEST_F(OptionsSheetTest, ATimeOutOf361IsRefusedAndZeroIsStored)
{
    EXPECT_TRUE(Run(0, {"sheet page 3", "sheet set connection-timeout 361", "sheet ok",
                        "sheet set connection-timeout 0", "sheet ok"}));
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The Connection Timeout value was invalid.\n\nPlease try again and type a number between 0 "
                        "and 360 (0 means it will never time out).");
    EXPECT_TRUE(Logged("ok: the page 3 kept the sheet open"));
    EXPECT_EQ(UInt("connection-timeout"), 0u);
}

// Each check of the pages: what the user typed, the refusal it brings (none when it is taken),
// and whether OK then closes the sheet.
TEST_F(OptionsSheetTest, EachPageRefusesWhatItCannotTakeWithItsOwnText)
{
    struct Case {
        const char* what;
        int page;
        std::vector<std::string> events;
        std::vector<std::string> boxes;
        bool closedWithOK;
    };
    const std::string minutes = options_text::kMinutesBefore;
    const std::string timeout = options_text::kTimeout;
    const std::string port = options_text::kProxyPort;
    const std::string server = options_text::kProxyServerEmpty;
    const std::string invalidServer = options_text::kProxyServerInvalid;
    const Case cases[] = {
        {"minutes 61", 2, {"sheet set starting-now-minutes-offset 61", "sheet ok"}, {minutes}, false},
        {"minutes 60", 2, {"sheet set starting-now-minutes-offset 60", "sheet ok"}, {}, true},
        {"minutes -1", 2, {"sheet set starting-now-minutes-offset -1", "sheet ok"}, {minutes}, false},
        {"minutes empty", 2, {"sheet set starting-now-minutes-offset", "sheet ok"}, {minutes}, false},
        {"minutes without digits count as 0", 2, {"sheet set starting-now-minutes-offset abc", "sheet ok"}, {}, true},
        {"reminder 61", 2, {"sheet set reminder-minutes-before 61", "sheet ok"}, {minutes}, false},
        {"popup off: minutes unchecked",
         2,
         {"sheet set starting-now-minutes-offset 99", "sheet set show-just-starting-programmes-popup 0", "sheet ok"},
         {},
         true},
        {"time-out empty", 3, {"sheet set connection-timeout", "sheet ok"}, {timeout}, false},
        {"time-out 360", 3, {"sheet set connection-timeout 360", "sheet ok"}, {}, true},
        {"port 0 before the server name",
         3,
         {"sheet set connection-proxy-enabled 1", "sheet set connection-proxy-port 0", "sheet ok"},
         {port},
         false},
        {"port 65536",
         3,
         {"sheet set connection-proxy-enabled 1", "sheet set connection-proxy-port 65536",
          "sheet set connection-proxy-server-name proxy.example", "sheet ok"},
         {port},
         false},
        {"port that wraps to 10",
         3,
         {"sheet set connection-proxy-enabled 1", "sheet set connection-proxy-port 4294967306",
          "sheet set connection-proxy-server-name proxy.example", "sheet ok"},
         {port},
         false},
        {"server name empty",
         3,
         {"sheet set connection-proxy-enabled 1", "sheet set connection-proxy-port 8080", "sheet ok"},
         {server},
         false},
        {"server name with a space",
         3,
         {"sheet set connection-proxy-enabled 1", "sheet set connection-proxy-port 8080",
          "sheet set connection-proxy-server-name proxy example", "sheet ok"},
         {invalidServer},
         false},
        {"proxy off: port and name unchecked",
         3,
         {"sheet set connection-proxy-enabled 1", "sheet set connection-proxy-port 0",
          "sheet set connection-proxy-enabled 0", "sheet ok"},
         {},
         true},
        {"view one without a name", 1, {"sheet set view-1-name", "sheet ok"}, {ViewNameRefusal("One")}, false},
        {"view two without a name", 1, {"sheet set view-2-name   ", "sheet ok"}, {ViewNameRefusal("Two")}, false},
        {"view three without a name",
         1,
         {"sheet set view-3-name", "sheet ok"},
         {"You must type a name for View Three, please try again.\n\nThis name is used in the icon menu and at the top "
          "of the list."},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> events = c.events;
        events.push_back("sheet cancel");  // ends a sheet that stayed open
        EXPECT_EQ(Run(c.page, events), c.closedWithOK);
        EXPECT_EQ(Boxes(), c.boxes);
    }
    // The refused page kept the sheet on it: a page change is refused the same way.
    m_host.settings.Remove("connection-timeout");
    EXPECT_FALSE(Run(1, {"sheet set view-3-name", "sheet page 3", "sheet set connection-timeout 5", "sheet ok"}));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{ViewNameRefusal("Three"), ViewNameRefusal("Three")}));
    EXPECT_TRUE(Logged("set connection-timeout: the field is on page 3, not on the page shown"));
    EXPECT_FALSE(m_host.settings.Exists("connection-timeout"));  // nothing was stored
}

// Without "region.dat" the region list is empty, and leaving the region page says so (the box
// has no owner, and the text is the page's).
TEST_F(OptionsSheetTest, NoRegionSelectedIsRefused)
{
    std::filesystem::remove(m_folder / "theme/region.dat");
    ASSERT_TRUE(CTheme::Instance().LoadTheme(m_folder / "theme"));
    EXPECT_FALSE(Run(0, {"sheet ok", "sheet cancel"}));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Sorry, you must select a region before.\n\nPlease try again."}));
}

// OK after a visit to every page writes every value back; the proxy values go to their own
// file with the password scrambled, and only the categories offered get a setting.
TEST_F(OptionsSheetTest, OKWritesEveryValueBackAndScramblesThePassword)
{
    m_host.settings.SetUInt("view-2-id", 8);
    EXPECT_TRUE(
        Run(0, {"sheet set user-selected-region-id Anglia", "sheet set user-selected-include-digital 0", "sheet page 1",
                // Choosing a category names the view after it; one without a name keeps it.
                "sheet set view-1-id 8", "sheet set view-2-id Weather", "sheet set view-3-name  My Soaps ",
                "sheet set view-1-hotkey-mods 6", "sheet set view-1-hotkey-vk 65", "sheet set whatson-hotkey 0",
                "sheet page 2", "sheet set starting-now-include-category-5 0",
                "sheet set starting-now-minutes-offset 12abc", "sheet page 3", "sheet set connection-timeout 45",
                "sheet set connection-proxy-enabled 1", "sheet set connection-proxy-port 3128",
                "sheet set connection-proxy-server-name proxy.example", "sheet set connection-proxy-user joe",
                "sheet set connection-proxy-password s3cret pass", "sheet page 4", "sheet ok"}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(UInt("user-selected-region-id"), 3u);
    bool bInclude = true;
    m_host.settings.GetBool("user-selected-include-digital", bInclude, true);
    EXPECT_FALSE(bInclude);
    std::string name;
    m_host.settings.GetString("view-1-name", name);
    EXPECT_EQ(name, "Sports On Today");
    EXPECT_EQ(UInt("view-1-id"), 8u);
    m_host.settings.GetString("view-2-name", name);
    EXPECT_EQ(name, "Sports On Today");  // Weather has no name of its own
    EXPECT_EQ(UInt("view-2-id"), 26u);
    m_host.settings.GetString("view-3-name", name);
    EXPECT_EQ(name, "My Soaps");
    EXPECT_EQ(UInt("view-1-hotkey-mods"), 6u);
    EXPECT_EQ(UInt("view-1-hotkey-vk"), 65u);
    EXPECT_EQ(UInt("whatson-hotkey-mods"), 0u);
    EXPECT_EQ(UInt("whatson-hotkey-vk"), 0u);
    EXPECT_EQ(UInt("view-2-hotkey-vk"), 83u);  // untouched hot keys keep their defaults
    EXPECT_EQ(UInt("starting-now-minutes-offset"), 12u);
    EXPECT_EQ(UInt("connection-timeout"), 45u);
    for (uint32_t id : {2u, 8u, 26u}) {
        bool bIncluded = false;
        EXPECT_TRUE(m_host.settings.GetBool("starting-now-include-category-" + std::to_string(id), bIncluded, false));
        EXPECT_TRUE(bIncluded) << id;
    }
    bool bDocumentary = true;
    EXPECT_TRUE(m_host.settings.GetBool("starting-now-include-category-5", bDocumentary, true));
    EXPECT_FALSE(bDocumentary);
    for (uint32_t id : {14u, 33u})
        EXPECT_FALSE(m_host.settings.Exists("starting-now-include-category-" + std::to_string(id))) << id;

    const std::string file = m_folder.Read("settings/proxy_settings.dat");
    EXPECT_EQ(file.find("s3cret"), std::string::npos) << file;
    EXPECT_NE(file.find("string-enc"), std::string::npos) << file;
    CSettingsStore proxy(0);
    ASSERT_TRUE(proxy.Load(m_folder / "settings/proxy_settings.dat"));
    std::string text;
    proxy.GetString("connection-proxy-password", text);
    EXPECT_EQ(text, "s3cret pass");
    proxy.GetString("connection-proxy-server-name", text);
    EXPECT_EQ(text, "proxy.example");
    proxy.GetString("connection-proxy-user", text);
    EXPECT_EQ(text, "joe");
    uint32_t uPort = 0;
    proxy.GetUInt("connection-proxy-port", uPort, 0);
    EXPECT_EQ(uPort, 3128u);
}

// The desktop's autostart entry follows the General page's check box (and only after OK), and
// the reminders' lead time is a setting of the Just Starting page.
TEST_F(OptionsSheetTest, StartAtLogInAndTheRemindersLeadTime)
{
    CEnvironmentGuard environment;
    environment.Set("XDG_CONFIG_HOME", m_folder / "config");
    EXPECT_FALSE(plat::StartsAtLogin());
    EXPECT_FALSE(Run(1, {"sheet set start-at-login 1", "sheet cancel"}));
    EXPECT_FALSE(plat::StartsAtLogin());
    EXPECT_TRUE(
        Run(1, {"sheet set start-at-login 1", "sheet page 2", "sheet set reminder-minutes-before 10", "sheet ok"}));
    EXPECT_TRUE(plat::StartsAtLogin());
    EXPECT_TRUE(std::filesystem::exists(plat::AutostartEntryPath()));
    EXPECT_EQ(UInt("reminder-minutes-before"), 10u);
    EXPECT_TRUE(Run(1, {"sheet set start-at-login 0", "sheet ok"}));
    EXPECT_FALSE(plat::StartsAtLogin());
    EXPECT_FALSE(std::filesystem::exists(plat::AutostartEntryPath()));
    EXPECT_EQ(UInt("reminder-minutes-before"), 10u);
    EXPECT_TRUE(Boxes().empty());
}

// A password stored plainly by an older version is read, and written back scrambled.
TEST_F(OptionsSheetTest, APlainPasswordIsReadAndWrittenBackScrambled)
{
    m_folder.Write("settings/proxy_settings.dat",
                   "<ApplicationSettings>"
                   "<setting name=\"connection-proxy-enabled\" type=\"bool\" value=\"1\"/>"
                   "<setting name=\"connection-proxy-port\" type=\"uint\" value=\"8080\"/>"
                   "<setting name=\"connection-proxy-server-name\" type=\"string\" value=\"old.proxy\"/>"
                   "<setting name=\"connection-proxy-password\" type=\"string\" value=\"plainpw\"/>"
                   "</ApplicationSettings>");
    {
        COptionsSheet sheet(m_host);
        EXPECT_EQ(sheet.GetValues().strProxyPassword, "plainpw");
        EXPECT_EQ(sheet.GetValues().uProxyPort, 8080u);
    }
    // OK without a visit to the connection page keeps its values and saves the file again.
    EXPECT_TRUE(Run(4, {"sheet ok"}));
    const std::string file = m_folder.Read("settings/proxy_settings.dat");
    EXPECT_EQ(file.find("plainpw"), std::string::npos) << file;
    CSettingsStore proxy(0);
    ASSERT_TRUE(proxy.Load(m_folder / "settings/proxy_settings.dat"));
    std::string text;
    proxy.GetString("connection-proxy-password", text);
    EXPECT_EQ(text, "plainpw");
    proxy.GetString("connection-proxy-server-name", text);
    EXPECT_EQ(text, "old.proxy");
}

// Cancel after changes on every page stores nothing: no setting, no proxy file, no new line-up.
TEST_F(OptionsSheetTest, CancelStoresNothing)
{
    EXPECT_FALSE(Run(0, {"sheet set user-selected-region-id 2", "sheet page 1", "sheet set view-1-name Other",
                         "sheet page 2", "sheet set starting-now-minutes-offset 5", "sheet page 3",
                         "sheet set connection-timeout 99", "sheet cancel"}));
    EXPECT_TRUE(m_host.settings.List().empty());
    EXPECT_FALSE(std::filesystem::exists(m_folder / "settings/proxy_settings.dat"));
    EXPECT_TRUE(LineUp().empty());
    EXPECT_EQ(m_host.stops, 0);
}

// A new region, or only a new digital choice, stops the update run and then makes the region's
// channels the line-up; OK with both as they were changes nothing.
TEST_F(OptionsSheetTest, ANewRegionOrDigitalChoiceResetsTheLineUp)
{
    EXPECT_TRUE(Run(0, {"sheet set user-selected-region-id north", "sheet ok"}));
    EXPECT_EQ(LineUp(), (std::vector<uint32_t>{9, 20}));
    EXPECT_EQ(m_host.stops, 1);
    EXPECT_EQ(m_host.lineUpSizeWhenStopped, 0u);  // the run stopped before the reset

    CChannelGroups::Instance().SetGroup(kMyChannelsGroup, {});
    EXPECT_TRUE(Run(0, {"sheet ok"}));  // "north" is selected again, digital still on
    EXPECT_TRUE(LineUp().empty());
    EXPECT_EQ(m_host.stops, 1);

    EXPECT_TRUE(Run(0, {"sheet set user-selected-include-digital 0", "sheet ok"}));
    EXPECT_EQ(LineUp(), (std::vector<uint32_t>{9}));
    EXPECT_EQ(m_host.stops, 2);
}

// The sheet: its caption and five pages, the theme's icon, the start page held to the last
// page, the region list sorted by name with the stored region selected, and the log page that
// reads the log again on "&Reload Log".
TEST_F(OptionsSheetTest, TheSheetItsPagesAndItsLog)
{
    {
        COptionsSheet sheet(m_host);
        const plat::SheetLayout layout = sheet.Layout();
        EXPECT_EQ(layout.caption, "Quilvo Lite Options");
        std::vector<std::string> titles;
        for (const plat::SheetPage& page : layout.pages)
            titles.push_back(page.title);
        EXPECT_EQ(titles, (std::vector<std::string>{"Select Region", "General", "Just Starting", "Connection", "Log"}));
        EXPECT_GT(layout.iconSize.cx, 0);
        EXPECT_EQ(layout.iconPixels.size(), size_t(layout.iconSize.cx) * size_t(layout.iconSize.cy));
    }
    // Page 7 is the log page: its button is there to press.
    EXPECT_FALSE(Run(7, {"sheet press reload-log", "sheet cancel"}));
    EXPECT_FALSE(Logged("press reload-log:"));

    // Region 2 ("north") stays selected on a plain OK; the list is sorted without regard to case.
    m_host.settings.SetUInt("user-selected-region-id", 2);
    EXPECT_TRUE(Run(0, {"sheet ok"}));
    EXPECT_EQ(UInt("user-selected-region-id"), 2u);
    EXPECT_EQ(m_host.stops, 0);
    // A stored region that the file does not have selects the first by name: Anglia.
    m_host.settings.SetUInt("user-selected-region-id", 77);
    EXPECT_TRUE(Run(0, {"sheet ok"}));
    EXPECT_EQ(UInt("user-selected-region-id"), 3u);
}

// With no input left, a headless sheet is cancelled rather than waiting for ever.
TEST_F(OptionsSheetTest, ASheetWithNoInputLeftIsCancelled)
{
    EXPECT_FALSE(Run(3, {"sheet set connection-timeout 7"}));
    EXPECT_TRUE(Logged("the options sheet was cancelled: no input is left"));
    EXPECT_FALSE(m_host.settings.Exists("connection-timeout"));
}
