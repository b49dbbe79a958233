// The settings store: kinds and defaults, the file and its groups, scrambled values, safe
// saving with its ".old" copy, and dated backups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/FolderPaths.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "tests/support/ScopedFakeClock.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch folder holding "settings.dat". m_dir is the folder's parent and
// holds files placed beside it: the log, paths.dat, the backups folder and missing folders.
class SettingsTest : public ::testing::Test {
protected:
    CScratchFolder m_folder;
    const fs::path m_dir = fs::path(m_folder.Path()).parent_path();
    const std::string m_file = m_folder / "settings.dat";
};

TEST_F(SettingsTest, KindsDefaultsAndNames)
{
    CSettingsStore store;
    store.SetUInt("log-verbose-level", 3);
    store.SetBool("log-show-console", true);
    store.SetString("user-selected-theme", "blue");

    uint32_t number = 0;
    bool flag = false;
    std::string text = "untouched";
    // Names match without regard to case.
    EXPECT_TRUE(store.GetUInt("LOG-VERBOSE-LEVEL", number, 1));
    EXPECT_EQ(number, 3u);
    // A kind mismatch answers the default.
    EXPECT_FALSE(store.GetBool("log-verbose-level", flag, true));
    EXPECT_TRUE(flag);
    // On a kind mismatch the getter returns false and still assigns the default, here 7.
    EXPECT_FALSE(store.GetUInt("user-selected-theme", number, 7));
    EXPECT_EQ(number, 7u);
    // With no default given, a failed GetString leaves the text as it was.
    EXPECT_FALSE(store.GetString("log-show-console", text));
    EXPECT_EQ(text, "untouched");
    EXPECT_FALSE(store.GetString("missing", text, "fallback"));
    EXPECT_EQ(text, "fallback");

    // A setter replaces a setting of another kind under any spelling of the name.
    store.SetString("Log-Verbose-Level", "two", true);
    // The number under this name is gone, so the uint getter fails.
    EXPECT_FALSE(store.GetUInt("log-verbose-level", number, 1));
    EXPECT_TRUE(store.GetString("log-verbose-level", text));
    EXPECT_EQ(text, "two");
    // Still three settings: the setter replaced the number and did not add a fourth setting.
    EXPECT_EQ(store.List().size(), 3u);

    store.Remove("USER-selected-theme");
    EXPECT_FALSE(store.Exists("user-selected-theme"));
    EXPECT_TRUE(store.Exists("log-show-console"));
}

TEST_F(SettingsTest, EverythingSurvivesASaveAndALoad)
{
    const std::string tricky = "<a href=\"x\">&amp; 'quoted' \xC3\xA9t\xC3\xA9</a>";
    {
        CSettingsStore store;
        store.Load(m_file);
        // The largest uint32 value must come back whole.
        store.SetUInt("connection-timeout", 4294967295u);
        store.SetBool("gui-popup-message-topmost", false);
        store.SetString("view-1-name", tricky);
        store.SetString("pin", "abc", true);  // shorter than a cipher block
        store.SetString("empty-secret", "", true);
        store.SetString("long-secret", tricky + tricky, true);
        EXPECT_TRUE(store.IsModified());
        ASSERT_TRUE(store.Save());
        EXPECT_FALSE(store.IsModified());
    }
    // The file is read as raw bytes. The scrambled "abc" must not appear in plain text, and
    // scrambled values are stored with type "string-enc" and framed by the "ASXSTART" marker.
    const std::string file = ReadFileBytes(m_file);
    EXPECT_EQ(file.find("abc"), std::string::npos) << file;
    EXPECT_NE(file.find("string-enc"), std::string::npos);
    EXPECT_NE(file.find("ASXSTART"), std::string::npos);

    CSettingsStore store;
    ASSERT_TRUE(store.Load(m_file));
    // A freshly loaded store counts as unmodified.
    EXPECT_FALSE(store.IsModified());
    uint32_t number = 0;
    bool flag = true;
    std::string text;
    EXPECT_TRUE(store.GetUInt("connection-timeout", number, 0));
    EXPECT_EQ(number, 4294967295u);
    EXPECT_TRUE(store.GetBool("gui-popup-message-topmost", flag, true));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(store.GetString("view-1-name", text));
    EXPECT_EQ(text, tricky);
    EXPECT_TRUE(store.GetString("pin", text));
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(store.GetString("empty-secret", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(store.GetString("long-secret", text));
    EXPECT_EQ(text, tricky + tricky);
    // After the reload, the scrambled setting keeps its kind.
    EXPECT_EQ(store.Find("pin")->type, "string-enc");
}

TEST_F(SettingsTest, BlanksAroundAndInsideTextsSurviveASaveAndALoad)
{
    const std::string values[] = {
        "plain", "  leading", "trailing  ", " ", "   ", "\ttab\t", "two\tparts", "line\nbreak\r\n", "a  b",
    };
    {
        CSettingsStore store;
        store.Load(m_file);
        // Each value is stored twice, once plain and once scrambled, so both paths must keep
        // leading and trailing blanks, tabs and line breaks.
        for (size_t i = 0; i < std::size(values); ++i) {
            store.SetString("text-" + std::to_string(i), values[i]);
            store.SetString("secret-" + std::to_string(i), values[i], true);
        }
        // Setting names are not trimmed either: the spaced name comes back as it was, and the
        // trimmed spelling does not exist.
        store.SetString(" padded name ", "x");
        ASSERT_TRUE(store.Save());
    }
    CSettingsStore store;
    ASSERT_TRUE(store.Load(m_file));
    for (size_t i = 0; i < std::size(values); ++i) {
        std::string text;
        EXPECT_TRUE(store.GetString("text-" + std::to_string(i), text));
        EXPECT_EQ(text, values[i]) << i;
        EXPECT_TRUE(store.GetString("secret-" + std::to_string(i), text));
        EXPECT_EQ(text, values[i]) << i;
    }
    EXPECT_TRUE(store.Exists(" padded name "));
    EXPECT_FALSE(store.Exists("padded name"));
}

// A theme script can set any text. What XML cannot carry (U+FFFE, U+FFFF, control characters
// other than tab and line breaks) is left out of the file, which stays readable: one such
// character must not send the next start back to the ".old" copy, losing what was saved since.
TEST_F(SettingsTest, CharactersXMLCannotCarryAreLeftOutOfAReadableFile)
{
    {
        CSettingsStore store;
        store.Load(m_file);
        store.SetString("earlier", "saved first");
        ASSERT_TRUE(store.Save());  // puts a ".old" copy aside at the next save
        // Besides tab, this value mixes in characters the comment above lists as ones XML cannot
        // carry.
        store.SetString("awkward", "one\xEF\xBF\xBE two\x01\tthree\xEF\xBF\xBF");
        store.SetString("ordinary", "caf\xC3\xA9 & <more>");
        store.SetUInt("number", 42);
        ASSERT_TRUE(store.Save());
    }
    // The second save put the first file aside, so the copy exists. If the main file were
    // unreadable, Load would fall back to it and "awkward", "ordinary" and "number" would be lost.
    ASSERT_TRUE(plat::FileExists(m_file + ".old"));
    CSettingsStore store;
    ASSERT_TRUE(store.Load(m_file));
    // An empty problem text shows the main file itself was read.
    EXPECT_EQ(store.GetLoadProblem(), "");
    std::string text;
    EXPECT_TRUE(store.GetString("awkward", text));
    // Only the characters XML cannot carry are gone; the tab and the words around it stay.
    EXPECT_EQ(text, "one two\tthree");
    EXPECT_TRUE(store.GetString("ordinary", text));
    EXPECT_EQ(text, "caf\xC3\xA9 & <more>");
    EXPECT_TRUE(store.GetString("earlier", text));
    EXPECT_EQ(text, "saved first");
    uint32_t number = 0;
    EXPECT_TRUE(store.GetUInt("number", number, 0));
    EXPECT_EQ(number, 42u);
}

TEST_F(SettingsTest, ReadsGroupsAndSkipsWhatItCannotUse)
{
    std::string secret;
    // Scramble produces a value to embed in the hand-written file.
    ASSERT_TRUE(CSettingsStore::Scramble("hidden value", secret));
    // Type names match without regard to case ("UINT"). Entries with no type, no value, an unknown
    // type or a value that cannot be unscrambled are skipped, and so are elements other than
    // "setting". A nested ApplicationSettings with a name prefixes its settings' names with that
    // name and a dot.
    std::ofstream(m_file)
        << "<ApplicationSettings>"
           "<setting name=\"a\" type=\"UINT\" value=\"12\"/>"
           "<setting name=\"no-type\" value=\"1\"/>"
           "<setting name=\"no-value\" type=\"string\"/>"
           "<setting name=\"odd\" type=\"float\" value=\"1.5\"/>"
           "<setting name=\"broken\" type=\"string-enc\" value=\"ASXSTART0100ffffffffffffffffffASXEND\"/>"
           "<other name=\"x\" type=\"string\" value=\"y\"/>"
           "<setting name=\"b\" type=\"bool\" value=\"7\"/>"
           "<ApplicationSettings name=\"proxy\">"
           "<setting name=\"port\" type=\"uint\" value=\"8080\"/>"
           "<ApplicationSettings name=\"inner\"><setting name=\"s\" type=\"string-enc\" value=\"" +
               secret +
               "\"/></ApplicationSettings>"
               "</ApplicationSettings>"
               "</ApplicationSettings>";
    CSettingsStore store;
    // Load adds to what the store holds: "kept" survives.
    store.SetString("kept", "from before");
    ASSERT_TRUE(store.Load(m_file));
    std::vector<std::string> names;
    for (const auto& setting : store.List())
        names.push_back(setting.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "kept", "proxy.inner.s", "proxy.port"}));
    bool flag = false;
    EXPECT_TRUE(store.GetBool("b", flag, false));
    // A bool stored as "7" reads as true.
    EXPECT_TRUE(flag);
    EXPECT_EQ(store.Find("proxy.port")->value, "8080");
    EXPECT_EQ(store.Find("PROXY.INNER.S")->value, "hidden value");
}

TEST_F(SettingsTest, UnscrambleRefusesDamagedValues)
{
    std::string good;
    ASSERT_TRUE(CSettingsStore::Scramble("secret text", good));
    std::string out;
    ASSERT_TRUE(CSettingsStore::Unscramble(good, out));
    EXPECT_EQ(out, "secret text");
    // Without the markers the whole text is read as hex.
    const std::string bare = good.substr(8, good.size() - 14);
    ASSERT_TRUE(CSettingsStore::Unscramble(bare, out));
    EXPECT_EQ(out, "secret text");

    std::string flipped = good;
    // Index size - 7 is the last hex digit before "ASXEND".
    char& last = flipped[flipped.size() - 7];
    last = last == '0' ? '1' : '0';  // a byte of the checksum trailer
    std::string inBlock = good;
    // Index 12 is four hex digits past the start marker.
    inBlock[12] = inBlock[12] == '0' ? '1' : '0';  // inside the enciphered block
    // Also refused: an empty payload, markers missing, a non-hex "zz", and a value with its last
    // three hex digits cut (9 characters removed, the 6 of "ASXEND" put back).
    for (const std::string& bad :
         {flipped, inBlock, std::string("ASXSTARTASXEND"), std::string("0100"),
          std::string("ASXSTART01zz00112233445566778899ASXEND"), good.substr(0, good.size() - 9) + "ASXEND"}) {
        EXPECT_FALSE(CSettingsStore::Unscramble(bad, out)) << bad;
    }
}

TEST_F(SettingsTest, SavingKeepsTheOldFileAndMissingFilesFallBackToIt)
{
    CSettingsStore store;
    store.Load(m_file);
    store.SetUInt("generation", 1);
    ASSERT_TRUE(store.Save());
    store.SetUInt("generation", 2);
    ASSERT_TRUE(store.Save());
    // No ".temp" file is left behind after a save.
    EXPECT_FALSE(fs::exists(m_file + ".temp"));
    // The second save moved the first file, holding generation 1, aside as ".old".
    EXPECT_NE(ReadFileBytes(m_file + ".old").find("value=\"1\""), std::string::npos);
    EXPECT_NE(ReadFileBytes(m_file).find("value=\"2\""), std::string::npos);

    // As after a save that stopped between putting the file aside and moving the new one in.
    fs::remove(m_file);
    CSettingsStore reloaded;
    // With the main file gone, Load reads ".old" and reports success.
    ASSERT_TRUE(reloaded.Load(m_file));
    uint32_t generation = 0;
    EXPECT_TRUE(reloaded.GetUInt("generation", generation, 0));
    EXPECT_EQ(generation, 1u);
    reloaded.SetUInt("generation", 3);
    ASSERT_TRUE(reloaded.Save());
    // The next save writes the main file again.
    EXPECT_NE(ReadFileBytes(m_file).find("value=\"3\""), std::string::npos);
}

// A damaged file (cut short, zeroed, random bytes, another root) is read from the good ".old"
// copy, says so, and the next save replaces it without putting it aside over the copy.
TEST_F(SettingsTest, ADamagedFileIsReadFromTheOldCopyWhichTheNextSaveKeeps)
{
    const std::string good = "<ApplicationSettings><setting name=\"generation\" type=\"uint\" value=\"1\"/>"
                             "</ApplicationSettings>";
    // Four kinds of damage: the text cut in half, all NUL bytes, random bytes, and the wrong root
    // element.
    for (const std::string& damaged : {good.substr(0, good.size() / 2), std::string(good.size(), '\0'),
                                       std::string("\x93\xff<\x01"), std::string("<Other/>")}) {
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << damaged;
        std::ofstream(m_file + ".old", std::ios::binary | std::ios::trunc) << good;
        CSettingsStore store(0);
        ASSERT_TRUE(store.Load(m_file));
        uint32_t generation = 0;
        EXPECT_TRUE(store.GetUInt("generation", generation, 0));
        EXPECT_EQ(generation, 1u);
        // The problem text starts with a fixed phrase naming the file and later names the ".old"
        // copy it read instead.
        EXPECT_EQ(store.GetLoadProblem().rfind("The settings file '" + m_file + "' is damaged (", 0), 0u)
            << store.GetLoadProblem();
        EXPECT_NE(store.GetLoadProblem().find("; read the copy '" + m_file + ".old' instead"), std::string::npos);

        store.SetUInt("generation", 2);
        ASSERT_TRUE(store.Save());
        // The damaged file was not moved over the good copy, so ".old" still holds the original
        // bytes.
        EXPECT_EQ(ReadFileBytes(m_file + ".old"), good);
        EXPECT_NE(ReadFileBytes(m_file).find("value=\"2\""), std::string::npos);
        // Once replaced, the file is good: the next save puts it aside as usual.
        ASSERT_TRUE(store.Save());
        EXPECT_NE(ReadFileBytes(m_file + ".old").find("value=\"2\""), std::string::npos);
    }

    // Without a copy to fall back to, the defaults.
    fs::remove(m_file + ".old");
    // A cut file with no copy: Load fails, and the message says the defaults are used.
    std::ofstream(m_file, std::ios::binary | std::ios::trunc) << "<Applica";
    CSettingsStore store(0);
    EXPECT_FALSE(store.Load(m_file));
    EXPECT_NE(store.GetLoadProblem().find("; starting from the defaults"), std::string::npos);
    // A file that is simply missing is nothing wrong.
    fs::remove(m_file);
    EXPECT_FALSE(store.Load(m_file));
    EXPECT_EQ(store.GetLoadProblem(), "");
}

TEST_F(SettingsTest, AFailedSaveStaysModified)
{
    CSettingsStore store;
    // The folder does not exist, so Save fails and the change stays marked as unsaved.
    store.Load((m_dir / "no-such-folder" / "settings.dat").string());
    store.SetBool("x", true);
    EXPECT_FALSE(store.Save());
    EXPECT_TRUE(store.IsModified());

    // Without a path there is nowhere to save.
    CSettingsStore unloaded;
    unloaded.SetBool("x", true);
    EXPECT_FALSE(unloaded.Save());
    EXPECT_TRUE(unloaded.IsModified());
}

TEST_F(SettingsTest, DatedCopiesOnePerDayAndOldOnesGo)
{
    // 2006-07-11 12:00 UTC, a Tuesday; the date of the copy is the local one.
    const int64_t now = 1152619200;
    CScopedFakeClock clock(now);
    std::tm local{};
    ASSERT_TRUE(plat::UtcToLocal(now, local));
    char today[64];
    std::snprintf(today, sizeof today, "%04d-%02d-%02d settings.dat", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);

    // The backups folder is registered in paths.dat under "user-settings-backup", and the store
    // finds it through the CFolderPaths object.
    fs::path backups = m_dir / "backups";
    fs::create_directories(backups);
    std::ofstream(m_dir / "paths.dat") << "<paths><f name=\"user-settings-backup\" path=\"" + backups.string() +
                                              "\" type=\"1\"/></paths>";
    CFolderPaths paths;
    paths.SetApplicationFolder(m_dir.string());
    ASSERT_TRUE(paths.Load((m_dir / "paths.dat").string()));

    struct Old {
        const char* name;
        int64_t age;
        bool kept;
    };
    // Only files named "<date> settings.dat" that are more than 14 days old (14 * 86400 = 1209600
    // seconds) are removed. One exactly 14 days old stays, and files with other names stay at any
    // age.
    const Old olds[] = {
        {"2006-06-27 settings.dat", 14 * 86400 + 60, false},  // 14 days and a minute
        {"2006-06-26 settings.dat", 14 * 86400, true},  // exactly 14 days
        {"2006-06-01 settings.dat.keep", 40 * 86400, true},  // another name
        {"2006-06-02 other.dat", 40 * 86400, true},
    };
    for (const Old& old : olds) {
        std::ofstream(backups / old.name) << "old";
        plat::FileTimes times;
        // Backdates each file relative to the fake clock, so its age is exactly the one given.
        times.lastWrite = times.lastAccess = plat::UnixToFileTime(now - old.age);
        ASSERT_TRUE(plat::SetFileTimes((backups / old.name).string(), times));
    }
    fs::create_directories(backups / "2000-01-01 settings.dat");  // folders are left alone

    CSettingsStore store;
    store.SetFolderPaths(&paths);
    store.Load(m_file);
    store.SetUInt("generation", 1);
    ASSERT_TRUE(store.Save());
    store.SetUInt("generation", 2);
    ASSERT_TRUE(store.Save());

    // The first save of the day made the copy.
    EXPECT_NE(ReadFileBytes((backups / today).string()).find("value=\"1\""), std::string::npos);
    // The second save on the same day makes no new copy, so today's copy still holds generation 1.
    for (const Old& old : olds)
        EXPECT_EQ(fs::exists(backups / old.name), old.kept) << old.name;
    EXPECT_TRUE(fs::is_directory(backups / "2000-01-01 settings.dat"));

    // Without a backup folder the copies go beside the file.
    CSettingsStore plain;
    plain.Load((m_dir / "plain.dat").string());
    plain.SetUInt("x", 1);
    ASSERT_TRUE(plain.Save());
    // "YYYY-MM-DD " is 11 characters: the 10-character date and a space, followed by the file's
    // own name.
    std::string besideName = std::string(today).substr(0, 11) + "plain.dat";
    EXPECT_TRUE(fs::exists(m_dir / besideName));
}

TEST_F(SettingsTest, ThePersistentStoreSavesOnDestruction)
{
    {
        CSettingsStore store;
        store.Load(m_file);
        store.SetString("user-selected-theme", "default");
    }
    CSettingsStore store;
    ASSERT_TRUE(store.Load(m_file));
    EXPECT_TRUE(store.Exists("user-selected-theme"));
}

TEST_F(SettingsTest, LoadFailuresAreLoggedAsText)
{
    const std::string log = (m_dir / "test.log").string();
    // Level 2 lets the load failure lines into the log.
    InitLogging("Quilvo Lite", "", log, 2, false);
    CSettingsStore store;
    store.SetUInt("kept", 5);
    // A name full of format directives must reach the log as it is.
    EXPECT_FALSE(store.Load((m_dir / "missing %s%s%n %d.dat").string()));
    // An unclosed "setting" element makes the XML parse fail.
    std::ofstream(m_file) << "<ApplicationSettings><setting></ApplicationSettings>";
    EXPECT_FALSE(store.Load(m_file));
    // Logging is shut off before the log file is read.
    InitLogging("Quilvo Lite", "", "", 0, false);

    const std::string text = ReadFileBytes(log);
    EXPECT_NE(text.find("ApplicationSettings file couldn't be opened with the following error; "
                        "Failed to read file '" +
                        (m_dir / "missing %s%s%n %d.dat").string()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("XML Parse error at line 1"), std::string::npos) << text;
    // Failed loads leave the settings already held in place.
    EXPECT_TRUE(store.Exists("kept"));
}

}  // namespace
