// The program started over an installation where one of the files it reads at start-up is damaged
// (cut short, zeroed or random bytes): the settings, the user's folder table, the theme's region
// file, the categories, the channels, a channel's schedule file and the theme's script. Each time
// the log names the file and what was wrong, the program still starts and ends normally, and no
// other file (nor the good copy the settings keep beside them) is changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/SettingsStore.h"
#include "listings/ChannelSchedule.h"
#include "listings/Programme.h"
#include "platform/Instance.h"
#include "platform/Names.h"
#include "platform/Process.h"
#include "tests/database/UpdateFileBytes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

const char* const kData = "home/.local/share/QuilvoLite/";
const char* const kTheme = "app/themes/startcheck/";
constexpr uint32_t kNow = 1768386600;  // Wednesday 14 January 2026 10:30 UTC
constexpr uint32_t kNine = 1768381200;  // the same day, 09:00 UTC

enum class Damage { cut, zeroed, random };

struct DamagedFileCase {
    const char* what;
    std::string relative;  // inside the installation
};

const std::vector<DamagedFileCase>& Files()
{
    static const std::vector<DamagedFileCase> files = {
        {"settings", std::string(kData) + "settings/settings.dat"},
        {"folder table", std::string(kData) + "settings/user-paths.dat"},
        {"region", std::string(kTheme) + "region.dat"},
        {"categories", "app/category"},
        {"channels", std::string(kData) + "channels/channels"},
        {"schedule", std::string(kData) + "schedules/7.dat"},
        {"theme", std::string(kTheme) + "theme.velasc"},
    };
    return files;
}

std::string Damaged(const std::string& good, Damage damage)
{
    switch (damage) {
    case Damage::cut:
        return good.substr(0, good.size() / 2);
    case Damage::zeroed:
        return std::string(good.size(), '\0');
    case Damage::random: {
        std::mt19937 random(static_cast<uint32_t>(good.size()));
        std::string bytes(good.size(), '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        return bytes;
    }
    }
    return good;
}

const char* Name(Damage damage)
{
    return damage == Damage::cut ? "cut short" : damage == Damage::zeroed ? "zeroed" : "random";
}

class DamagedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (plat::SingleInstanceLock::IsTaken(plat::kSingleInstanceName))
            GTEST_SKIP() << "another QuilvoLite of this user is running";
    }

    std::string Path(const std::string& relative) const { return m_folder / relative; }

    // The program of the build, linked into an app folder of its own with the installed folder
    // table, the test theme, the categories and keywords; the user's settings (and the copy a
    // save keeps), folder table, channels and two channels' schedule files.
    void Install() const
    {
        fs::create_directories(Path("app"));
        fs::create_directories(Path("run"));
        for (const auto& item : fs::directory_iterator(QVL_APP_DIR)) {
            const std::string name = item.path().filename().string();
            if (name == plat::kLauncherName || (plat::IsProgramFile(name) && !plat::IsExecutableName(name)))
                fs::create_hard_link(item.path(), Path("app/" + name));
        }
        fs::copy_file(QVL_APP_DIR "/paths.dat", Path("app/paths.dat"));
        fs::create_directories(Path(kTheme));
        for (const char* name : {"theme.velasc", "region.dat"})
            fs::copy_file(QVL_TEST_DATA "/themes/startcheck/" + std::string(name), Path(kTheme + std::string(name)));

        Bytes categories;
        categories.U32(3).U32(1);
        for (const auto& [id, name] : std::map<uint32_t, std::string>{{1, "Film"}, {2, "News"}, {4, "Sport"}})
            categories.U32(id).Str(name).U32(0).Str("");
        m_folder.Write("app/category", categories.Text());
        m_folder.Write("app/keywords", Bytes().U32(1).Str("weather").Text());

        const std::string settings = "<ApplicationSettings>"
                                     "<setting name=\"log-verbose-level\" type=\"uint\" value=\"2\"/>"
                                     "<setting name=\"user-selected-theme\" type=\"string\" value=\"startcheck\"/>"
                                     "<setting name=\"user-selected-region-id\" type=\"uint\" value=\"4\"/>"
                                     "</ApplicationSettings>";
        m_folder.Write(std::string(kData) + "settings/settings.dat", settings);
        m_folder.Write(std::string(kData) + "settings/settings.dat.old", settings);
        m_folder.Write(std::string(kData) + "settings/user-paths.dat",
                       "<paths><folder name=\"marker-templates-folder\" path=\"%USER_APPDATA%QuilvoLite/markers\" "
                       "type=\"1\" /></paths>");

        Bytes channels;
        channels.U32(2).U32(5);
        for (const auto& [id, name] : std::map<uint32_t, std::string>{{7, "Lake One"}, {9, "Lake Two"}})
            channels.U32(id).Str(name).Str("<i><short-name>" + name.substr(0, 4) + "</short-name></i>");
        m_folder.Write(std::string(kData) + "channels/channels", channels.Text());

        fs::create_directories(Path(std::string(kData) + "schedules"));
        for (uint32_t channel : {7u, 9u}) {
            CChannelSchedule schedule(Path(std::string(kData) + "schedules/"), channel, false, {});
            CProgrammeList list;
            for (uint32_t hour = 0; hour < 4; ++hour)
                list.Add(std::make_shared<CProgramme>(
                    "Show " + std::to_string(channel) + "-" + std::to_string(hour), "", 2, kNine + hour * 3600,
                    kNine + (hour + 1) * 3600, channel * 100 + hour, channel, nullptr, std::vector<uint16_t>{}, kNow));
            ASSERT_TRUE(schedule.SetAllProgrammes(list, kNow, 5));
        }
    }

    // Every file of the installation outside the app's program files and the logs, by path.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(m_folder.Path())) {
            const std::string relative = fs::relative(item.path(), m_folder.Path()).string();
            if (!item.is_regular_file() || relative.find("/logs/") != std::string::npos || relative == "stderr" ||
                (relative.rfind("app/", 0) == 0 && plat::IsProgramFile(item.path().filename().string())))
                continue;
            files[relative] = m_folder.Read(relative);
        }
        return files;
    }

    int Run()
    {
        std::vector<std::string> env = EnvironmentWithout(
            {"HOME=", "XDG_", "QVL_PLATFORM=", "LC_", "LANG", "LSAN_OPTIONS=", "TZ=", "QVL_FAKE_NOW="});
        env.push_back("HOME=" + Path("home"));
        env.push_back("XDG_RUNTIME_DIR=" + Path("run"));
        env.push_back("QVL_PLATFORM=headless");
        env.push_back("LC_ALL=C");
        env.push_back("TZ=UTC");
        env.push_back("QVL_FAKE_NOW=" + std::to_string(kNow));
        env.push_back("LSAN_OPTIONS=" + plat::GetEnv("LSAN_OPTIONS") + ":use_tls=0");
        const pid_t pid = StartProgram({Path("app/QuilvoLite")}, env, Path("stderr"));
        return pid ? WaitForExit(pid, std::chrono::seconds(60)) : -1;
    }

    std::vector<std::string> LogTexts() const { return ReadLogTexts(Path(std::string(kData) + "logs/QuilvoLite.log")); }

    CScratchFolder m_folder;
};

// The installation as it is runs the theme to its end over everything it reads.
TEST_F(DamagedFiles, TheInstallationStartsWhole)
{
    Install();
    ASSERT_EQ(Run(), 0) << m_folder.Read("stderr");
    const std::vector<std::string> texts = LogTexts();
    auto logged = [&](const std::string& line) { return std::find(texts.begin(), texts.end(), line) != texts.end(); };
    EXPECT_TRUE(logged("\t\tDEBUG: channels 7:Lake One, 9:Lake Two, 12:Lake Extra")) << m_folder.Read("stderr");
    EXPECT_TRUE(logged("\t\tDEBUG: categories Film:1, News:2, Sport:4"));
    EXPECT_TRUE(logged("\t\tDEBUG: started"));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Bye!");
}

class DamagedFile : public DamagedFiles, public ::testing::WithParamInterface<std::tuple<size_t, Damage>> {};

TEST_P(DamagedFile, IsLoggedAndNothingElseChanges)
{
    const DamagedFileCase& file = Files()[std::get<0>(GetParam())];
    Install();
    const std::string good = m_folder.Read(file.relative);
    ASSERT_FALSE(good.empty());
    m_folder.Write(file.relative, Damaged(good, std::get<1>(GetParam())));
    std::map<std::string, std::string> before = Snapshot();

    EXPECT_EQ(Run(), 0) << m_folder.Read("stderr");
    const std::vector<std::string> texts = LogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Bye!");
    // One warning names the file (the theme's own files by their names, the others by path).
    const std::string named =
        file.relative.rfind(kTheme, 0) == 0 ? fs::path(file.relative).filename().string() : Path(file.relative);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [&](const std::string& text) {
                                return text.rfind("WARNING: ", 0) == 0 && text.find(named) != std::string::npos;
                            }),
              1)
        << "the damaged file is not named once:\n"
        << m_folder.Read(std::string(kData) + "logs/QuilvoLite.log");
    if (file.relative.find("theme.velasc") == std::string::npos) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), "\t\tDEBUG: started"), texts.end());
    }

    // The settings are saved again at the end, with what was read; every other file, the good
    // copy beside the settings among them, is as it was.
    std::map<std::string, std::string> after = Snapshot();
    const std::string settings = std::string(kData) + "settings/settings.dat";
    for (auto* files : {&before, &after})
        for (auto it = files->begin(); it != files->end();)
            it = it->first.rfind(settings, 0) == 0 && it->first != settings + ".old" ? files->erase(it) : ++it;
    for (const auto& [path, bytes] : before) {
        const auto found = after.find(path);
        EXPECT_TRUE(found != after.end() && found->second == bytes) << path << " changed or went";
    }
    // The settings read from the good copy when the file itself was damaged.
    CSettingsStore store;
    std::string theme;
    ASSERT_TRUE(store.Load(Path(settings)));
    EXPECT_TRUE(store.GetString("user-selected-theme", theme));
    EXPECT_EQ(theme, "startcheck");
}

INSTANTIATE_TEST_SUITE_P(StartUpFiles, DamagedFile,
                         ::testing::Combine(::testing::Range<size_t>(0, Files().size()),
                                            ::testing::Values(Damage::cut, Damage::zeroed, Damage::random)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Damage>>& info) {
                             std::string name = Files()[std::get<0>(info.param)].what;
                             name += std::string("_") + Name(std::get<1>(info.param));
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
