// The options sheet on a desktop (Xvfb): the Qt dialog "Quilvo Lite Options" with its five
// tabs, walked through with the keyboard as a person would (Ctrl+Tab between pages, an access
// key to reach a box, typing, Return for OK), with screenshots of each page to look at.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/SettingsStore.h"
#include "listings/Category.h"
#include "listings/ChannelGroups.h"
#include "script/theme/Theme.h"
#include "tests/desktop/DesktopSupport.h"
#include "tests/support/ScratchFolder.h"
#include "ui/OptionsSheet.h"
#include "ui/OptionsSheetHost.h"

namespace {

using namespace desktoptest;

class Host : public IOptionsSheetHost {
public:
    CSettingsStore& GetSettingsStore() override { return settings; }
    std::string GetFolder(const std::string& strKey) override
    {
        return strKey == "user-settings" ? userSettings : strKey == "log-folder" ? logFolder : std::string();
    }
    std::string GetApplicationName() override { return "Quilvo Lite"; }
    void StopUpdating() override {}

    CSettingsStore settings{0};
    std::string userSettings, logFolder;
};

// Counts the pixels of a screenshot that are not the empty screen's black.
size_t DrawnPixels(const std::vector<uint8_t>& rgb)
{
    size_t drawn = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        drawn += (rgb[i] | rgb[i + 1] | rgb[i + 2]) != 0;
    return drawn;
}

class DesktopSheetTest : public DesktopTest {};

}  // namespace

TEST_F(DesktopSheetTest, TheSheetShowsItsPagesAndTheKeyboardWalksItToOK)
{
    if (IsSkipped())
        return;
    CScratchFolder folder;
    folder.Write("theme/theme.velasc", "");
    folder.Write("theme/region.dat",
                 "<regions><region id=\"1\" name=\"London\"><channels><channel id=\"7\" name=\"Seven\"/></channels>"
                 "</region><region id=\"2\" name=\"Anglia\"><channels><channel id=\"9\" name=\"Nine\"/></channels>"
                 "</region></regions>");
    std::filesystem::copy_file(QVL_SOURCE_DIR "/themes/default/Application-icon.png",
                               folder / "theme/Application-icon.png");
    folder.Write("log/QuilvoLite.log", "Application starting up...\nthe last line of the log\n");
    ASSERT_TRUE(CTheme::Instance().LoadTheme(folder / "theme"));
    CCategoryList::Instance().SetCategories({std::make_shared<const CCategory>(2, "Movies"),
                                             std::make_shared<const CCategory>(8, "Sport"),
                                             std::make_shared<const CCategory>(33, "Unknown")});
    Host host;
    host.userSettings = folder / "settings/";
    host.logFolder = folder / "log/";
    std::filesystem::create_directories(host.userSettings);
    host.settings.Load(folder / "settings/settings.dat");

    // The person at the keyboard, while the sheet's loop runs on this thread.
    std::atomic<bool> found{false};
    std::vector<std::vector<uint8_t>> shots;
    std::thread person([&] {
        auto key = [&](const std::string& keys) {
            X().Run("xdotool key --delay 80 " + keys);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        };
        auto look = [&](const std::string& name) {
            shots.push_back(X().Screenshot());
            Look("options-" + name);
        };
        for (int i = 0; i < 40 && !found; ++i) {
            found = X().Run("xdotool search --name '^Quilvo Lite Options$'").code == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        look("region");
        key("ctrl+Tab");
        look("general");
        key("ctrl+Tab");
        look("just-starting");
        key("ctrl+Tab");
        look("connection");
        key("ctrl+Tab");
        look("log");
        key("ctrl+shift+Tab");
        // The time-out box by its access key, a new value, and OK.
        key("alt+t ctrl+a 4 5");
        look("typed");
        key("Return");
    });
    bool bOK = false;
    {
        COptionsSheet sheet(host);
        bOK = sheet.Show(0);
    }
    person.join();
    EXPECT_TRUE(found) << "no window named \"Quilvo Lite Options\"";
    EXPECT_TRUE(bOK);
    ASSERT_EQ(shots.size(), 6u);
    for (const std::vector<uint8_t>& shot : shots)
        EXPECT_GT(DrawnPixels(shot), 100000u);
    // Consecutive pages look different.
    for (size_t i = 1; i < 5; ++i)
        EXPECT_NE(shots[i], shots[i - 1]) << i;
    // What the keyboard chose: the time-out, and the first region by name, selected as the
    // sheet opened.
    uint32_t value = 0;
    EXPECT_TRUE(host.settings.GetUInt("connection-timeout", value, 0));
    EXPECT_EQ(value, 45u);
    EXPECT_TRUE(host.settings.GetUInt("user-selected-region-id", value, 0));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(std::filesystem::exists(folder / "settings/proxy_settings.dat"));
    CCategoryList::Instance().SetCategories({});
}
