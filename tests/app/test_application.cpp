// The application object in this process: its services, the message loop, the hot-key setting
// migration, the upgrade hand-over and the connection watcher.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/GuideApplication.h"
#include "app/InternetConnectionWatcher.h"
#include "foundation/Log.h"
#include "platform/File.h"
#include "platform/Instance.h"
#include "platform/MessageBox.h"
#include "platform/MessageQueue.h"
#include "platform/Names.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/ScratchFolder.h"
#include "ui/MarkupImages.h"

namespace fs = std::filesystem;

namespace {

// A home, a runtime folder and a program folder holding the installed folder table, so that
// the application finds its folders, and hears broadcasts, only there.
class ApplicationTest : public ::testing::Test {
protected:
    // Each test gets its own home and runtime folder through environment variables, so settings,
    // folders and broadcasts stay inside the scratch folder.
    void SetUp() override
    {
        m_environment.Set("HOME", m_temp / "home");
        // With the XDG data and config variables unset, data paths come from HOME, giving
        // ".local/share/QuilvoLite" under it as SettingsFile expects.
        m_environment.Unset("XDG_DATA_HOME");
        m_environment.Unset("XDG_CONFIG_HOME");
        m_environment.Set("XDG_RUNTIME_DIR", m_temp / "run");
        m_environment.Set("QVL_PLATFORM", "headless");
        fs::create_directories(m_temp / "run");
        fs::create_directories(m_temp / "app");
        // The application reads its folder table and themes from the program folder, so copies
        // from QVL_APP_DIR are placed there.
        fs::copy_file(QVL_APP_DIR "/paths.dat", m_temp / "app/paths.dat");
        fs::copy(QVL_APP_DIR "/themes", m_temp / "app/themes", fs::copy_options::recursive);
        // Clears message boxes left by earlier tests, so each test counts only its own.
        plat::TakeShownMessageBoxes();
    }
    // Resets logging after tests that opened a log file.
    void TearDown() override { InitLogging("", "", "", 0, false); }

    std::string SettingsFile() const { return m_temp / "home/.local/share/QuilvoLite/settings/settings.dat"; }

    CScratchFolder m_temp;
    CEnvironmentGuard m_environment;
};

TEST_F(ApplicationTest, ServesFoldersAndTheAccessorWhileItLives)
{
    // The accessor is null whenever no application object exists.
    EXPECT_EQ(GetApplicationServices(), nullptr);
    {
        CGuideApplication application(m_temp / "app");
        EXPECT_EQ(GetApplicationServices(), &application);
        CApplicationServices& services = *GetApplicationServices();
        // Folder values end with "/".
        EXPECT_EQ(services.GetFolder("app-folder"), m_temp / "app/");
        EXPECT_EQ(services.GetFolder("schedule-folder"), m_temp / "home/.local/share/QuilvoLite/schedules/");
        // Constructing the application also sets QVIMAGEDIR to its images folder.
        EXPECT_EQ(plat::GetEnv("QVIMAGEDIR"), m_temp / "app/images/");
        // Markup names pictures of these folders only.
        EXPECT_EQ(CMarkupImages::Instance().GetAllowedFolders(),
                  (std::vector<std::string>{m_temp / "home/.local/share/QuilvoLite/channel-images/",
                                            m_temp / "app/images/", m_temp / "app/themes/"}));
        std::string folder;
        EXPECT_FALSE(services.FindFolder("no-such-key", folder));

        EXPECT_FALSE(services.IsUpdating());
        services.SetUpdating(true);
        EXPECT_TRUE(services.IsUpdating());

        // A main window that no longer exists gets nothing.
        const plat::HWND window = plat::CreateWindowRecord(
            [](plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; });
        // Only the post made after the window record is destroyed is counted, and it must not
        // reach the queue.
        services.SetMainWindowHandle(window);
        services.PostToMainWindow(plat::WM_USER + 1, 1, 2);
        plat::DestroyWindowRecord(window);
        services.PostToMainWindow(plat::WM_USER + 2, 1, 2);
        plat::MSG msg;
        int posted = 0;
        // Drains the whole queue, so nothing is left for later steps.
        while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE))
            posted += msg.message == plat::WM_USER + 2;
        EXPECT_EQ(posted, 0);

        // A changed setting, so that destruction has something to save.
        application.GetSettings().SetString("user-selected-theme", "default");
    }
    EXPECT_EQ(GetApplicationServices(), nullptr);
    // Changed settings are saved when the application goes.
    CSettingsStore saved;
    // Read from disk after the application is gone, which shows the save happened on destruction.
    ASSERT_TRUE(saved.Load(SettingsFile()));
    EXPECT_TRUE(saved.Exists("user-selected-theme"));
}

TEST_F(ApplicationTest, AFolderThatCannotBeMadeIsShownAndStopsStartUp)
{
    // A plain file named "blocker" sits where the log folder's parent must go, so the folder
    // cannot be created.
    m_temp.Write("app/blocker", "a file where folders should go");
    // user-paths.dat redirects the log folder under that file; %APP% stands for the program
    // folder.
    m_temp.Write("home/.local/share/QuilvoLite/settings/user-paths.dat",
                 "<paths><f name=\"log-folder\" path=\"%APP%blocker/logs\" type=\"1\"/></paths>");
    CGuideApplication application(m_temp / "app");
    // The queued quit makes the loop return at once if Initialise goes further than expected.
    plat::PostQuitMessage(0);  // in case start-up went on to the loop
    EXPECT_FALSE(application.Initialise());
    auto boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "No name set");
    EXPECT_NE(boxes[0].text.find("Sorry, Quilvo was unable to find folder [log-folder]"), std::string::npos)
        << boxes[0].text;
    plat::MSG msg;
    // Drains the unused quit so later tests start with an empty queue.
    while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE)) {}
}

TEST_F(ApplicationTest, IdleCallsCountUntilAMessageOtherThanPaintOrTimerArrives)
{
    struct IdleApplication : CGuideApplication {
        using CGuideApplication::CGuideApplication;
        // The count rises while OnIdle returns true. The script posts WM_TIMER at the third call,
        // which must not reset the count, and WM_USER at the fourth, which must: the calls see 0,
        // 1, 2, 3, then 0.
        bool OnIdle(uint32_t count) override
        {
            counts.push_back(count);
            const uint32_t thread = plat::GetCurrentThreadId();
            switch (counts.size()) {
            case 3:
                plat::PostThreadMessage(thread, plat::WM_TIMER, 0, 0);
                return true;
            case 4:
                plat::PostThreadMessage(thread, plat::WM_USER, 0, 0);
                return true;
            // The exit message is registered by name, as another copy would send it; receiving it
            // ends the loop with 0.
            case 5:
                // Another copy asks every running copy to exit.
                plat::PostThreadMessage(thread, plat::RegisterWindowMessage(plat::kExitMessageName), 0, 0);
                return false;
            default:
                // Covers calls 1 and 2 (keep idling) and any call after the fifth (stop).
                return counts.size() < 5;
            }
        }
        std::vector<uint32_t> counts;
    };
    IdleApplication application(m_temp / "app");
    EXPECT_EQ(application.RunMessageLoop(), 0);
    // Further idle calls may come before the exit message is handled, so only the first five are
    // compared.
    ASSERT_GE(application.counts.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(application.counts.begin(), application.counts.begin() + 5),
              (std::vector<uint32_t>{0, 1, 2, 3, 0}));
}

TEST_F(ApplicationTest, HotKeySettingsMoveToTheViewsOnce)
{
    struct Case {
        bool viewsExist;
        uint32_t expectedView1Mods, expectedView2Vk;
        bool oldRemain;
    };
    // Without view settings, the old movies and soaps values move to views 1 and 3 and the old
    // keys are removed; when "view-1-hotkey-mods" already exists, nothing moves and the old keys
    // stay.
    const Case cases[] = {{false, 5, 83, false}, {true, 9, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewsExist);
        // Removing home each round gives a fresh settings file.
        fs::remove_all(m_temp / "home");
        {
            CSettingsStore seed;
            seed.Load(SettingsFile());
            seed.SetUInt("movies-hotkey-mods", 5);
            seed.SetUInt("soaps-hotkey-vk", 70);
            if (c.viewsExist)
                seed.SetUInt("view-1-hotkey-mods", 9);
            // The folders must exist before Save writes the file.
            fs::create_directories(fs::path(SettingsFile()).parent_path());
            ASSERT_TRUE(seed.Save());
        }
        CGuideApplication application(m_temp / "app");
        // The queued quit lets Initialise finish start-up and return instead of waiting in the
        // loop.
        plat::PostQuitMessage(0);
        EXPECT_TRUE(application.Initialise());
        CSettingsStore& settings = application.GetSettings();
        uint32_t value = 0;
        settings.GetUInt("view-1-hotkey-mods", value, 0);
        EXPECT_EQ(value, c.expectedView1Mods);
        settings.GetUInt("view-2-hotkey-vk", value, 0);
        EXPECT_EQ(value, c.expectedView2Vk);
        if (!c.viewsExist) {
            // Checked only in the first case; 70 was seeded as "soaps-hotkey-vk".
            settings.GetUInt("view-3-hotkey-vk", value, 0);
            EXPECT_EQ(value, 70u);
        }
        EXPECT_EQ(settings.Exists("movies-hotkey-mods"), c.oldRemain);
        EXPECT_EQ(settings.Exists("soaps-hotkey-vk"), c.oldRemain);
    }
}

TEST_F(ApplicationTest, TheUpgraderIsStartedBeforeAnyCopyIsAskedToExit)
{
    std::atomic<int> exits{0};
    const uint32_t exitMessage = plat::RegisterWindowMessage(plat::kExitMessageName);
    plat::BroadcastListener listener;
    // The listener stands in for other running copies and counts the exit broadcasts it hears.
    ASSERT_TRUE(listener.Start([&](uint32_t message) { exits += message == exitMessage; }));

    CGuideApplication application(m_temp / "app");
    // Logs to a scratch file so the upgrader's messages can be checked.
    InitLogging("Quilvo Lite", "", m_temp / "test.log", 1, false);
    const std::string upgrader = m_temp / "app/QuilvoLiteUpgrader";

    // No upgrader: a warning, and the program keeps running.
    application.StartUpgraderAndExit();
    // Waits long enough for a broadcast to arrive had one been sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(exits.load(), 0);
    std::string log = m_temp.Read("test.log");
    EXPECT_NE(log.find("QV Upgrading: starting " + upgrader + " process"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING: QV Upgrading: unable to restart '" + upgrader + "' because: ("), std::string::npos)
        << log;
    EXPECT_EQ(log.find("posting exit message"), std::string::npos) << log;

    // A shell script that creates "<path>.ran" when it runs, which shows the process was started.
    m_temp.Write("app/QuilvoLiteUpgrader", "#!/bin/sh\ntouch \"$0.ran\"\n");
    // owner_all makes the script executable.
    fs::permissions(upgrader, fs::perms::owner_all);
    application.StartUpgraderAndExit();
    // Polls up to 100 × 50 ms = 5 s for both the broadcast and the marker file.
    for (int i = 0; i < 100 && (exits.load() == 0 || !fs::exists(upgrader + ".ran")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Exactly one exit broadcast, sent after the upgrader started.
    EXPECT_EQ(exits.load(), 1);
    EXPECT_TRUE(fs::exists(upgrader + ".ran"));
    EXPECT_NE(m_temp.Read("test.log").find("QV Upgrading: posting exit message to close current app for upgrading"),
              std::string::npos);
}

TEST_F(ApplicationTest, InternetDetectionFollowsTheSetting)
{
    CGuideApplication application(m_temp / "app");
    CSettingsStore& settings = application.GetSettings();
    // Missing: written back as allowed; the watcher has not made its first check yet.
    EXPECT_FALSE(application.IsInternetAvailable());
    bool allowed = false;
    // The read succeeds because the missing setting was written back when first asked for.
    EXPECT_TRUE(settings.GetBool("connection-allow-detection", allowed, false));
    EXPECT_TRUE(allowed);
    // With detection off, the answer is false whatever the watcher has found.
    settings.SetBool("connection-allow-detection", false);
    EXPECT_FALSE(application.IsInternetAvailable());
}

TEST(ConnectionWatcher, JudgesAddresses)
{
    const struct {
        std::vector<uint32_t> addresses;
        bool connected;
    } cases[] = {
        {{}, false},
        {{0x7F000001}, false},  // 127.0.0.1
        {{0xA9FE0102}, false},  // 169.254.1.2
        {{0xC0A80102}, true},  // 192.168.1.2: private, behind a router
        {{0x0A000001, 0xAC1F0001}, true},  // 10.0.0.1, 172.31.0.1
        {{0xAC200001}, true},  // 172.32.0.1 is public
        {{0x7F000001, 0x08080808}, true},  // 8.8.8.8
    };
    // The streamed last address identifies a failing case.
    for (const auto& c : cases)
        EXPECT_EQ(CInternetConnectionWatcher::JudgeAddresses(c.addresses), c.connected)
            << (c.addresses.empty() ? 0 : c.addresses.back());
}

TEST(ConnectionWatcher, ChecksOnlyAfterTheWaitAndStopsPromptly)
{
    std::atomic<int> checks{0};
    auto started = std::chrono::steady_clock::now();
    {
        // The checker always reports a public address and counts its calls. No check happens
        // within 150 ms, and a connection is seen no sooner than 250 ms, the sum of the two waits.
        CInternetConnectionWatcher watcher(200, 50, [&] {
            ++checks;
            return std::vector<uint32_t>{0x08080808};
        });
        EXPECT_FALSE(watcher.IsConnected());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(watcher.IsConnected());
        EXPECT_EQ(checks.load(), 0);
        // Polls up to 100 × 20 ms = 2 s.
        for (int i = 0; i < 100 && !watcher.IsConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(watcher.IsConnected());
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    }
    // A watcher in its long wait stops at once.
    started = std::chrono::steady_clock::now();
    {
        // A default watcher; its destructor must end the wait within a second.
        CInternetConnectionWatcher watcher;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
}

}  // namespace
