// Start-up with the theme, its scheme and the region check: a missing theme stops start-up with
// the fatal error, the theme's scheme is loaded right after it, a region the file no longer has
// is cleared, and a known one becomes the line-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/GuideApplication.h"
#include "foundation/Log.h"
#include "listings/ChannelGroups.h"
#include "platform/MessageBox.h"
#include "platform/MessageQueue.h"
#include "script/ScriptEngine.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScratchFolder.h"
#include "ui/SchemeManager.h"

namespace {

// The application starts the script library; it ends once, after the last test.
class ScriptLibraryEnvironment : public ::testing::Environment {
public:
    void TearDown() override { ShutDownScriptLibrary(); }
};
::testing::Environment* const g_pScriptLibrary = ::testing::AddGlobalTestEnvironment(new ScriptLibraryEnvironment);

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.Set("HOME", m_folder / "home");
        m_environment.Unset("XDG_DATA_HOME");
        m_environment.Set("XDG_RUNTIME_DIR", m_folder / "run");
        m_environment.Set("QVL_PLATFORM", "headless");
        std::filesystem::create_directories(m_folder / "run");
        std::filesystem::create_directories(m_folder / "app");
        std::filesystem::copy_file(QVL_APP_DIR "/paths.dat", m_folder / "app/paths.dat");
        plat::TakeShownMessageBoxes();
    }
    void TearDown() override { InitLogging("", "", "", 0, false); }

    // Runs start-up with the setting; the loop ends at once. Answers what Initialise did.
    bool StartWithRegion(uint32_t uRegion, uint32_t& uRegionAfter)
    {
        CGuideApplication application(m_folder / "app");
        application.GetSettings().SetUInt("user-selected-region-id", uRegion);
        plat::PostQuitMessage(0);
        const bool bStarted = application.Initialise();
        application.GetSettings().GetUInt("user-selected-region-id", uRegionAfter, 12345);
        plat::MSG msg;
        while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE)) {}
        return bStarted;
    }

    // The channels of the line-up that the region check made, in order; empty without one.
    static std::vector<uint32_t> MyChannelIDs()
    {
        std::vector<uint32_t> ids;
        if (const auto myChannels = CChannelGroups::Instance().GetGroup(kMyChannelsGroup))
            for (const CChannelAssignmentPtr& pAssignment : *myChannels)
                ids.push_back(pAssignment->GetChannelID());
        return ids;
    }

    CScratchFolder m_folder;
    CEnvironmentGuard m_environment;
};

}  // namespace

TEST_F(StartUpTest, WithoutATheme)
{
    uint32_t uRegion = 0;
    EXPECT_FALSE(StartWithRegion(1, uRegion));
    const auto boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Quilvo Lite encountered the following fatal error:\n\n'Theme does not exist'");
    EXPECT_EQ(uRegion, 1u);  // start-up stopped before the region check
}

TEST_F(StartUpTest, TheShippedThemeAndTheRegionCheck)
{
    std::filesystem::copy(QVL_APP_DIR "/themes", m_folder / "app/themes", std::filesystem::copy_options::recursive);
    uint32_t uRegion = 0;
    EXPECT_TRUE(StartWithRegion(77, uRegion));
    EXPECT_EQ(uRegion, 0u);

    EXPECT_TRUE(StartWithRegion(3, uRegion));  // an alias of the first region
    EXPECT_EQ(uRegion, 3u);
    EXPECT_EQ(MyChannelIDs(), (std::vector<uint32_t>{1, 2, 3, 10, 11}));
    for (const auto& box : plat::TakeShownMessageBoxes())
        EXPECT_EQ(box.text.find("fatal error"), std::string::npos) << box.text;
}

// Right after the theme, start-up loads the theme's scheme: the shipped theme's colours, fonts
// and metrics answer, and the log says so.
TEST_F(StartUpTest, TheShippedThemeBringsItsScheme)
{
    std::filesystem::copy(QVL_APP_DIR "/themes", m_folder / "app/themes", std::filesystem::copy_options::recursive);
    CSchemeManager::Instance().LoadScheme(nullptr);
    uint32_t uRegion = 0;
    EXPECT_TRUE(StartWithRegion(0, uRegion));

    CSchemeManager& scheme = CSchemeManager::Instance();
    EXPECT_TRUE(scheme.IsLoaded());
    uint32_t uColour = 0;
    EXPECT_TRUE(scheme.LookupColour("popup-message.banner", "popup-message.banner", "text-link", uColour));
    EXPECT_EQ(uColour, 0xFFFFFFu);  // white links on the banner
    EXPECT_TRUE(scheme.LookupColour("popup-message.text", "popup-message.text", "text", uColour));
    EXPECT_EQ(uColour, 0x33291Fu);  // dark text
    int32_t nPadding = 0;
    EXPECT_TRUE(scheme.LookupMetric("popup-message", "popup-message", "padding", nPadding));
    EXPECT_EQ(nPadding, 4);
    EXPECT_EQ(scheme.GetInfo("name"), "Quilvo Lite");

    const std::vector<std::string> lines = ReadLogTexts(m_folder / "home/.local/share/QuilvoLite/logs/QuilvoLite.log");
    const auto theme = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Loading theme '") != std::string::npos;
    });
    ASSERT_NE(theme, lines.end());
    ASSERT_NE(theme + 1, lines.end());
    EXPECT_NE(theme[1].find("Loading scheme from the theme file"), std::string::npos) << theme[1];
}

namespace {

// Every file below the folder with its bytes, for telling whether anything was written there.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        files[item.path().string()] = item.is_regular_file() ? ReadFileBytes(item.path().string()) : "(folder)";
    return files;
}

}  // namespace

// The packaged layout: the package's folder table in the program's folder, whose themes and
// data are the package's. Data files that updates brought are in the user's data folder and are
// read first (the region file through the default theme, the categories), the installed ones
// otherwise, and start-up writes nothing into the program's folder.
TEST_F(StartUpTest, ThePackagedLayoutReadsTheUsersDownloadsAndWritesNothingInTheProgramsFolder)
{
    namespace fs = std::filesystem;
    fs::copy(QVL_APP_DIR "/themes", m_folder / "app/themes", fs::copy_options::recursive);
    fs::copy_file(QVL_SOURCE_DIR "/packaging/paths.dat", m_folder / "app/paths.dat",
                  fs::copy_options::overwrite_existing);
    for (const char* folder : {"images", "schemes", "markers"})  // shipped by the package
        fs::create_directories(m_folder / ("app/" + std::string(folder)));
    m_folder.Write("app/packaged", "");
    const auto installed = Snapshot(m_folder / "app");

    // Without downloads the installed region file answers: region 77 is not in it.
    uint32_t uRegion = 0;
    EXPECT_TRUE(StartWithRegion(77, uRegion));
    EXPECT_EQ(uRegion, 0u);

    const std::string data = m_folder / "home/.local/share/QuilvoLite/data/";
    WriteFileBytes(data + "themes/default/region.dat",
                   "<regions><region id='77' name='Harbour'><channels><channel id='5' name='Five'/>"
                   "<channel id='9' name='Nine'/></channels></region></regions>");
    EXPECT_TRUE(StartWithRegion(77, uRegion));
    EXPECT_EQ(uRegion, 77u);
    EXPECT_EQ(MyChannelIDs(), (std::vector<uint32_t>{5, 9}));

    EXPECT_EQ(Snapshot(m_folder / "app"), installed);
    const std::vector<std::string> log = ReadLogTexts(m_folder / "home/.local/share/QuilvoLite/logs/QuilvoLite.log");
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Reading the default theme's downloaded files from '" + data + "themes/default/' first"),
              log.end())
        << ::testing::PrintToString(log);
}
