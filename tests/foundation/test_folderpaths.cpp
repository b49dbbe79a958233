// The folder table: the XDG folders it publishes, paths files and their overrides, and folders
// made on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <unistd.h>

#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "foundation/PackagedInstall.h"
#include "platform/Process.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

class FolderPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(Path("app"));
        m_environment.Set("HOME", Path("home"));
        m_environment.Unset("XDG_DATA_HOME");
        m_environment.Unset("XDG_CONFIG_HOME");
    }

    std::string Path(const std::string& relative) const { return m_folder / relative; }
    void Write(const std::string& relative, const std::string& text) const { m_folder.Write(relative, text); }

    CScratchFolder m_folder;
    CEnvironmentGuard m_environment;
};

TEST_F(FolderPathsTest, PublishesTheXdgFolders)
{
    struct Case {
        const char* dataHome;  // XDG_DATA_HOME, or nullptr
        const char* userDirs;  // content of ~/.config/user-dirs.dirs, or nullptr
        std::string userAppData;  // expected, relative to the test folder
        std::string videos;
    };
    const Case cases[] = {
        {nullptr, nullptr, "home/.local/share/", "home/Videos/"},
        {"/xdg-data", nullptr, "/xdg-data/", "home/Videos/"},
        {"relative/ignored", "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "home/.local/share/", "home/Filme/"},
        {nullptr, "XDG_VIDEOS_DIR=\"/media/films\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", "home/.local/share/",
         "/media/films/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userDirs ? c.userDirs : "no user-dirs.dirs");
        fs::remove_all(Path("home"));
        if (c.dataHome)
            m_environment.Set("XDG_DATA_HOME", c.dataHome);
        else
            m_environment.Unset("XDG_DATA_HOME");
        if (c.userDirs)
            Write("home/.config/user-dirs.dirs", c.userDirs);

        CFolderPaths paths;
        paths.SetApplicationFolder(Path("app"));
        auto expected = [&](const std::string& p) { return p[0] == '/' ? p : Path(p); };
        EXPECT_EQ(paths.GetApplicationFolder(), Path("app/"));
        EXPECT_EQ(plat::GetEnv("APP"), Path("app/"));
        EXPECT_EQ(plat::GetEnv("APPDATA"), Path("app/"));
        EXPECT_EQ(plat::GetEnv("USER_APPDATA"), expected(c.userAppData));
        EXPECT_EQ(plat::GetEnv("CSIDL_MYVIDEO"), expected(c.videos));
    }

    // Without a home the program's folder stands in.
    m_environment.Unset("HOME");
    m_environment.Unset("XDG_DATA_HOME");
    CFolderPaths paths;
    paths.SetApplicationFolder(Path("app"));
    EXPECT_EQ(plat::GetEnv("USER_APPDATA"), Path("app/"));
    EXPECT_EQ(plat::GetEnv("CSIDL_MYVIDEO"), Path("app/My Videos/"));
}

TEST_F(FolderPathsTest, ExpandsVariablesAndBackslashes)
{
    m_environment.Set("QVL_TEST_DIR", "/data/");
    m_environment.Unset("QVL_NOT_SET");
    const std::pair<const char*, const char*> cases[] = {
        {"%QVL_TEST_DIR%Schedules", "/data/Schedules"},
        {"%QVL_TEST_DIR%\\Sub\\Dir", "/data/Sub/Dir"},
        {"%QVL_NOT_SET%x", "%QVL_NOT_SET%x"},
        {"50%%QVL_TEST_DIR%x", "50%/data/x"},
        {"no variables", "no variables"},
        {"%unterminated", "%unterminated"},
    };
    for (const auto& [text, expected] : cases) {
        std::string out;
        EXPECT_TRUE(CFolderPaths::ExpandPath(text, out)) << text;
        EXPECT_EQ(out, expected) << text;
    }
    std::string out;
    EXPECT_FALSE(CFolderPaths::ExpandPath(std::string(5000, 'x'), out));
}

TEST_F(FolderPathsTest, UserPathsOverrideAndFoldersAreMadeOnDemand)
{
    Write("app/paths.dat", "<?xml version=\"1.0\"?>\n<paths>\n"
                           "  <folder name=\"schedule-folder\" path=\"%USER_APPDATA%Quilvo\\Schedules\" type=\"1\"/>\n"
                           "  <folder name=\"log-folder\" path=\"%APP%logs\" type=\"1\"/>\n"
                           "  <folder name=\"user-settings\" path=\"%USER_APPDATA%Quilvo/settings/\" type=\"1\"/>\n"
                           "  <folder name=\"not-a-folder\" path=\"%APP%file.txt\"/>\n"
                           "  <folder name=\"no-path\" type=\"1\"/>\n"
                           "  <other path=\"%APP%x\" type=\"1\"/>\n"
                           "</paths>\n");
    Write("user/user-paths.dat", "<paths><anything name=\"LOG-FOLDER\" path=\"%USER_APPDATA%mylogs\" type=\"1\"/>"
                                 "<f name=\"schedule-folder\" path=\"/ignored\" type=\"2\"/></paths>");

    CFolderPaths paths;
    paths.SetApplicationFolder(Path("app/"));
    ASSERT_TRUE(paths.Load(Path("app/paths.dat")));
    const std::string userData = Path("home/.local/share/");
    EXPECT_EQ(paths.GetFolder("SCHEDULE-FOLDER"), userData + "Quilvo/Schedules/");
    EXPECT_TRUE(fs::is_directory(userData + "Quilvo/Schedules"));
    EXPECT_EQ(paths.GetFolder("log-folder"), Path("app/logs/"));
    EXPECT_EQ(paths.GetFolder("user-settings"), userData + "Quilvo/settings/");
    EXPECT_EQ(paths.GetFolder("not-a-folder"), "");
    EXPECT_FALSE(fs::exists(Path("app/file.txt")));
    EXPECT_EQ(paths.GetFolder("no-path"), "");
    EXPECT_EQ(paths.GetFolder("unknown-key"), "");
    std::string found;
    EXPECT_FALSE(paths.FindFolder("unknown-key", found));

    // A folder removed while the program runs comes back on the next lookup.
    fs::remove_all(userData + "Quilvo/Schedules");
    EXPECT_EQ(paths.GetFolder("schedule-folder"), userData + "Quilvo/Schedules/");
    EXPECT_TRUE(fs::is_directory(userData + "Quilvo/Schedules"));

    // The user's file replaces entries of the same name, their type included.
    ASSERT_TRUE(paths.Load(Path("user/user-paths.dat")));
    EXPECT_EQ(paths.GetFolder("log-folder"), userData + "mylogs/");
    EXPECT_EQ(paths.GetFolder("schedule-folder"), "");

    // Files that are missing, malformed or without "paths" add nothing.
    Write("bad.dat", "<paths><folder name=\"x\" path=\"/x\" type=\"1\"/>");
    Write("other.dat", "<settings/>");
    EXPECT_FALSE(paths.Load(Path("missing.dat")));
    EXPECT_FALSE(paths.Load(Path("bad.dat")));
    EXPECT_FALSE(paths.Load(Path("other.dat")));
    EXPECT_EQ(paths.GetFolder("x"), "");
    // The files that were there are named, for the log, with what was wrong; a missing one is not.
    const std::vector<std::string> problems = paths.GetLoadProblems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(
        problems[0].rfind("The folder table '" + Path("bad.dat") + "' is damaged and was left out: XML Parse error", 0),
        0u)
        << problems[0];
    EXPECT_EQ(problems[1], "The folder table '" + Path("other.dat") + "' has no paths element and was left out");

    auto listed = paths.ListFolders();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].first, "LOG-FOLDER");
    EXPECT_EQ(listed[1].first, "user-settings");
}

// An update may install a new table while the program runs: it is read again as a whole, the
// user's table over it, while other threads go on looking folders up; an unreadable table
// leaves the one in use.
TEST_F(FolderPathsTest, ReloadReplacesTheWholeTableWhileOthersLookUp)
{
    const auto table = [&](const std::string& logs, const std::string& extra) {
        Write("app/paths.dat", "<paths><folder name=\"user-settings\" path=\"%APP%settings\" type=\"1\"/>"
                               "<folder name=\"log-folder\" path=\"%APP%" +
                                   logs + "\" type=\"1\"/>" + extra + "</paths>");
    };
    table("logs", "<folder name=\"old-only\" path=\"%APP%old\" type=\"1\"/>");
    CFolderPaths paths;
    paths.SetApplicationFolder(Path("app/"));
    ASSERT_TRUE(paths.Reload());
    EXPECT_EQ(paths.GetFolder("log-folder"), Path("app/logs/"));
    EXPECT_EQ(paths.GetFolder("old-only"), Path("app/old/"));

    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::thread reader([&] {
        while (!stop) {
            const std::string folder = paths.GetFolder("log-folder");
            if (folder != Path("app/logs/") && folder != Path("app/newlogs/"))
                ++odd;
        }
    });
    table("newlogs", "");
    Write("app/settings/user-paths.dat", "<paths><folder name=\"mine\" path=\"%APP%mine\" type=\"1\"/></paths>");
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(paths.Reload());
    stop = true;
    reader.join();
    EXPECT_EQ(odd, 0);
    EXPECT_EQ(paths.GetFolder("log-folder"), Path("app/newlogs/"));
    EXPECT_EQ(paths.GetFolder("mine"), Path("app/mine/"));
    EXPECT_EQ(paths.GetFolder("old-only"), "");  // gone with the old table

    fs::remove(Path("app/paths.dat"));
    EXPECT_FALSE(paths.Reload());
    EXPECT_EQ(paths.GetFolder("log-folder"), Path("app/newlogs/"));
}

TEST_F(FolderPathsTest, AFolderThatCannotBeMadeStopsWithTheFolderMessage)
{
    Write("app/blocker", "a file where a folder should be");
    Write("app/paths.dat", "<paths><f name=\"images-folder\" path=\"%APP%blocker/images\" type=\"1\"/></paths>");
    CFolderPaths paths;
    paths.SetApplicationFolder(Path("app"));
    ASSERT_TRUE(paths.Load(Path("app/paths.dat")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            paths.GetFolder("images-folder");
            ADD_FAILURE() << "no exception";
        } catch (CBaseException* e) {
            EXPECT_NE(dynamic_cast<CExtraInfoException*>(e), nullptr);
            EXPECT_EQ(e->m_nCode, 2);
            std::string text = e->GetText();
            EXPECT_EQ(text.rfind("Sorry, Quilvo was unable to find folder [images-folder]->'" +
                                     Path("app/blocker/images/") + "', cannot continue.\n",
                                 0),
                      0u)
                << text;
            e->Delete();
        }
    }
}

// A folder entry whose path is empty, or a variable that is set to nothing, names no folder: the
// table never makes it the root folder.
TEST_F(FolderPathsTest, AFolderThatExpandsToNothingIsNotTheRootFolder)
{
    m_environment.Set("QVL_EMPTY", "");
    Write("app/paths.dat", "<paths><f name=\"empty\" path=\"\" type=\"1\"/>"
                           "<f name=\"unset\" path=\"%QVL_EMPTY%\" type=\"1\"/></paths>");
    CFolderPaths paths;
    paths.SetApplicationFolder(Path("app"));
    ASSERT_TRUE(paths.Load(Path("app/paths.dat")));
    for (const char* key : {"empty", "unset"}) {
        std::string folder = "untouched";
        try {
            paths.FindFolder(key, folder);
            ADD_FAILURE() << key << " answered '" << folder << "'";
        } catch (CBaseException* e) {
            EXPECT_NE(std::string(e->GetText()).find("[" + std::string(key) + "]->''"), std::string::npos)
                << e->GetText();
            e->Delete();
        }
        EXPECT_NE(folder, "/");
    }
}

// The paths.dat installed with the program names every folder the program uses, each under the
// user's data folder or the program's folder.
TEST_F(FolderPathsTest, TheInstalledTableNamesEveryFolder)
{
    CFolderPaths paths;
    paths.SetApplicationFolder(Path("app"));
    ASSERT_TRUE(paths.Load(QVL_SOURCE_DIR "/app/data/paths.dat"));
    const char* keys[] = {"app-folder",
                          "updates-folder",
                          "backup-files-folder",
                          "pending-schedules-folder",
                          "schedule-folder",
                          "user-settings",
                          "user-settings-backup",
                          "quilvo-folder",
                          "channels-folder",
                          "channel-images-folder",
                          "images-folder",
                          "themes-folder",
                          "schemes-folder",
                          "marker-templates-folder",
                          "log-folder"};
    std::set<std::string> seen;
    for (const char* key : keys) {
        std::string folder = paths.GetFolder(key);
        EXPECT_TRUE(folder.rfind(Path("home/.local/share/QuilvoLite/"), 0) == 0 || folder.rfind(Path("app/"), 0) == 0)
            << key << " -> " << folder;
        EXPECT_TRUE(fs::is_directory(folder)) << key;
        EXPECT_TRUE(key == std::string("app-folder") || seen.insert(folder).second) << key << " shares its folder";
    }
    EXPECT_EQ(paths.GetFolder("app-folder"), Path("app/"));
}

// The package's table names the same keys as the table of a copy built from source, and
// differs only where that copy writes into its own folder: every folder an update or the program
// writes (the user's folders and the downloaded data: "data-folder", the default theme's
// downloads, channel logos and lists) is in the user's data folder, so nothing is written under
// the package's program folder at run time.
TEST_F(FolderPathsTest, ThePackagesTableKeepsEverythingWrittenInTheUsersFolder)
{
    CFolderPaths source, package;
    for (CFolderPaths* paths : {&source, &package})
        paths->SetApplicationFolder(Path("app"));
    ASSERT_TRUE(source.Load(QVL_SOURCE_DIR "/app/data/paths.dat"));
    ASSERT_TRUE(package.Load(QVL_SOURCE_DIR "/packaging/paths.dat"));
    const auto sourceFolders = source.ListFolders(), packageFolders = package.ListFolders();
    ASSERT_EQ(sourceFolders.size(), packageFolders.size());
    const std::string user = Path("home/.local/share/QuilvoLite/");
    const std::set<std::string> downloaded = {"data-folder", "default-theme-folder", "channel-images-folder",
                                              "channels-folder"};
    for (size_t i = 0; i < sourceFolders.size(); ++i) {
        const auto& [key, folder] = packageFolders[i];
        SCOPED_TRACE(key);
        EXPECT_EQ(key, sourceFolders[i].first);
        const bool inUserFolder = folder.rfind(user, 0) == 0;
        if (sourceFolders[i].second.rfind(user, 0) == 0 || downloaded.count(key))
            EXPECT_TRUE(inUserFolder) << folder;
        else
            EXPECT_EQ(folder, sourceFolders[i].second);
    }
    EXPECT_EQ(package.GetFolder("app-folder"), Path("app/"));
    EXPECT_EQ(package.GetFolder("themes-folder"), Path("app/themes/"));
    // In the source copy's table the downloaded data stays in the program's folder.
    EXPECT_EQ(source.GetFolder("data-folder"), Path("app/"));
}

// Data files that updates bring are read from the user's copy while there is one, else from the
// copy installed with the program; a table without "data-folder" reads the installed one.
TEST_F(FolderPathsTest, DataFilesAreReadFromTheDownloadedCopyFirst)
{
    Write("app/paths.dat", "<paths><f name='app-folder' path='%APP%' type='1'/>"
                           "<f name='data-folder' path='" +
                               Path("data") + "' type='1'/></paths>");
    Write("app/category", "installed");
    CFolderPaths paths;
    paths.SetApplicationFolder(Path("app"));
    ASSERT_TRUE(paths.Load(Path("app/paths.dat")));
    EXPECT_EQ(paths.DataFilePath("category"), Path("app/category"));
    EXPECT_EQ(paths.DataFilePath("keywords"), Path("app/keywords"));  // neither copy: the installed path
    Write("data/category", "downloaded");
    EXPECT_EQ(paths.DataFilePath("category"), Path("data/category"));

    CFolderPaths older;
    older.SetApplicationFolder(Path("app"));
    Write("older.dat", "<paths><f name='app-folder' path='%APP%' type='1'/></paths>");
    ASSERT_TRUE(older.Load(Path("older.dat")));
    EXPECT_EQ(older.DataFilePath("category"), Path("app/category"));
    EXPECT_EQ(CFolderPaths::ChooseDataFile("", Path("app/"), "category"), Path("app/category"));
}

// A user's table that moves the program's folder moves the downloads of a source copy with it
// (they would otherwise land in the folder it moved away from), but not a data folder of its own.
TEST_F(FolderPathsTest, ADataFolderThatIsTheAppFolderFollowsTheUsersAppFolder)
{
    Write("app/paths.dat", "<paths><f name='app-folder' path='%APP%' type='1'/>"
                           "<f name='data-folder' path='%APP%' type='1'/></paths>");
    Write("moved.dat", "<paths><f name='app-folder' path='" + Path("mine") + "' type='1'/></paths>");
    Write("both.dat", "<paths><f name='app-folder' path='" + Path("mine") +
                          "' type='1'/>"
                          "<f name='data-folder' path='" +
                          Path("data") + "' type='1'/></paths>");
    CFolderPaths paths;
    paths.SetApplicationFolder(Path("app"));
    ASSERT_TRUE(paths.Load(Path("app/paths.dat")));
    ASSERT_TRUE(paths.Load(Path("moved.dat")));
    EXPECT_EQ(paths.GetFolder("data-folder"), Path("mine/"));
    ASSERT_TRUE(paths.Load(Path("both.dat")));
    EXPECT_EQ(paths.GetFolder("data-folder"), Path("data/"));

    Write("app/paths.dat", "<paths><f name='app-folder' path='%APP%' type='1'/>"
                           "<f name='data-folder' path='" +
                               Path("data") + "' type='1'/></paths>");
    CFolderPaths package;
    package.SetApplicationFolder(Path("app"));
    ASSERT_TRUE(package.Load(Path("app/paths.dat")));
    ASSERT_TRUE(package.Load(Path("moved.dat")));
    EXPECT_EQ(package.GetFolder("data-folder"), Path("data/"));
}

// A packaged copy is told by the package's marker file or by a program folder its user cannot
// write; the files that go with the package are the program files and the folder table.
TEST_F(FolderPathsTest, APackagedInstallationIsToldByItsMarkerOrItsReadOnlyFolder)
{
    const std::string app = Path("app/");
    EXPECT_EQ(PackagedInstallReason(app), "");
    EXPECT_EQ(PackagedInstallReason(""), "");
    Write("app/packaged", "");
    EXPECT_EQ(PackagedInstallReason(app), "it holds the marker file 'packaged'");
    fs::remove(Path("app/packaged"));
    if (geteuid() != 0) {  // the superuser may write any folder
        fs::permissions(app, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(PackagedInstallReason(app), "the folder is not writable");
        fs::permissions(app, fs::perms::owner_all);
    }

    const struct {
        const char* name;
        bool package;
    } files[] = {
        {"QuilvoLite", true},
        {"QuilvoLiteUpgrader", true},
        {"qvl", true},
        {"libquilvolite.so", true},
        {"libkrdcagg.so.1", true},
        {"default.qvltheme", true},
        {"paths.dat", true},
        {"PATHS.DAT", true},
        {"category", false},
        {"keywords", false},
        {"5.ch", false},
        {"region.dat", false},
        {"user-paths.dat", false},
        {"5-1.up", false},
    };
    for (const auto& f : files)
        EXPECT_EQ(IsPackageFile(f.name), f.package) << f.name;
}

}  // namespace
