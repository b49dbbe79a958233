// The tools of signal handlers: texts in fixed buffers, dates without the C library, the private
// new file that takes its final name only when complete and never writes through a link, the
// shared append that waits for other writers, and the private folder.
#include "platform/SignalSafe.h"
#include "platform/SignalSafeFile.h"

#include "platform/File.h"
#include "platform/Process.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(TextBuffer, AppendsNumbersAndCutsWhatDoesNotFit)
{
    plat::FixedText<64> text;
    text.Append("a=").AppendDecimal(-42).Append(' ').AppendUnsigned(0).Append(' ').AppendDecimal(INT64_MIN);
    text.Append(" 0x").AppendHex(0xBEEF).Append(' ').AppendHex(0x10, 16).Append(' ').AppendHex(0);
    // A null text appends nothing.
    text.Append(static_cast<const char*>(nullptr));
    // Hex digits are lower case with no leading zeros unless a width is given: 0x10 with width 16
    // gives sixteen digits, and 0 gives "0". INT64_MIN, which has no positive counterpart, is
    // still written whole.
    EXPECT_STREQ(text.Text(), "a=-42 0 -9223372036854775808 0xbeef 0000000000000010 0");
    EXPECT_FALSE(text.Truncated());

    // Eight bytes hold seven characters and the terminator. "abcdef" takes six, so only the "1" of
    // 12345 fits and Truncated is set; Clear resets both the text and the flag.
    plat::FixedText<8> small;
    small.Append("abcdef").AppendUnsigned(12345);
    EXPECT_STREQ(small.Text(), "abcdef1");
    EXPECT_EQ(small.Length(), 7u);
    EXPECT_TRUE(small.Truncated());
    small.Clear();
    EXPECT_STREQ(small.Text(), "");
    EXPECT_FALSE(small.Truncated());
}

TEST(SafeUtcDateTime, AgreesWithTheCLibrary)
{
    // The instants reach before 1970, across day ends and leap days, and out to distant years.
    // gmtime_r is the reference for each one.
    const int64_t instants[] = {0,
                                -1,
                                59,
                                86399,
                                951782400 /* 2000-02-29 */,
                                951868799,
                                978307200,
                                1709251199,
                                4102444800 /* 2100-01-01 */,
                                -86400 * 366LL,
                                -2208988800LL /* 1900-01-01 */,
                                253402300799LL};
    for (const int64_t instant : instants) {
        const time_t t = static_cast<time_t>(instant);
        std::tm expected{};
        // gmtime_r counts years from 1900 and months from 0, hence the offsets in the comparisons
        // below.
        ASSERT_NE(gmtime_r(&t, &expected), nullptr);
        const plat::SafeDateTime got = plat::SafeUtcDateTime(instant);
        EXPECT_EQ(got.year, expected.tm_year + 1900) << instant;
        EXPECT_EQ(got.month, expected.tm_mon + 1) << instant;
        EXPECT_EQ(got.day, expected.tm_mday) << instant;
        EXPECT_EQ(got.hour, expected.tm_hour) << instant;
        EXPECT_EQ(got.minute, expected.tm_min) << instant;
        EXPECT_EQ(got.second, expected.tm_sec) << instant;
    }
}

// Each test gets a subfolder "private" of a scratch folder, narrowed to owner-only permissions
// because Create refuses a folder the group can read.
class SignalSafeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(Folder());
        fs::permissions(Folder(), fs::perms::owner_all, fs::perm_options::replace);
    }
    std::string Folder() const { return m_folder / "private"; }
    // This is the first name Create tries: prefix, process id and extension, for example
    // "page-4242.html" for process 4242.
    std::string OwnName(const char* extension = ".html") const
    {
        return "page-" + std::to_string(plat::GetCurrentProcessId()) + extension;
    }

    CScratchFolder m_folder;
};

TEST_F(SignalSafeFileTest, CommittedFileTakesItsFinalName)
{
    plat::SignalSafeFile file;
    ASSERT_TRUE(file.Create(Folder().c_str(), "page", ".html"));
    // Until Commit, the file lives under that first name.
    EXPECT_EQ(std::string(file.Path()), Folder() + "/" + OwnName());
    // More than the buffer holds, in pieces of odd sizes.
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string piece = "line " + std::to_string(i) + "\r\n";
        ASSERT_TRUE(file.Write(piece.data(), piece.size()));
        expected += piece;
    }
    ASSERT_TRUE(file.Commit("final.html"));
    EXPECT_EQ(std::string(file.Path()), Folder() + "/final.html");
    EXPECT_EQ(ReadFileBytes(Folder() + "/final.html"), expected);
    EXPECT_FALSE(fs::exists(Folder() + "/" + OwnName()));
    // The committed file is readable and writable by its owner alone.
    EXPECT_EQ(fs::status(Folder() + "/final.html").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A second page replaces a plain file of that name.
    plat::SignalSafeFile second;
    // The folder is also accepted with a trailing slash.
    ASSERT_TRUE(second.Create((Folder() + "/").c_str(), "page", ".html"));
    ASSERT_TRUE(second.Write("new"));
    ASSERT_TRUE(second.Commit("final.html"));
    EXPECT_EQ(ReadFileBytes(Folder() + "/final.html"), "new");
}

TEST_F(SignalSafeFileTest, NothingButAPlainFileIsReplaced)
{
    m_folder.Write("victim", "keep");
    fs::create_symlink(m_folder / "victim", Folder() + "/link.html");
    fs::create_directory(Folder() + "/folder.html");
    // For a link or a folder as the final name, Commit still answers true but leaves the page
    // under its first name, and Path keeps pointing there. Removing the page lets the next round
    // start from the same first name.
    for (const char* finalName : {"link.html", "folder.html"}) {
        plat::SignalSafeFile file;
        ASSERT_TRUE(file.Create(Folder().c_str(), "page", ".html"));
        ASSERT_TRUE(file.Write("page"));
        ASSERT_TRUE(file.Commit(finalName));
        EXPECT_EQ(std::string(file.Path()), Folder() + "/" + OwnName()) << finalName;
        EXPECT_EQ(ReadFileBytes(file.Path()), "page");
        fs::remove(file.Path());
    }
    EXPECT_TRUE(fs::is_symlink(Folder() + "/link.html"));
    EXPECT_EQ(m_folder.Read("victim"), "keep");
    EXPECT_TRUE(fs::is_directory(Folder() + "/folder.html"));
}

TEST_F(SignalSafeFileTest, ExistingNamesAreNeverOpened)
{
    // A file and a link already have the first names: the new file takes the next free one.
    m_folder.Write("victim", "keep");
    m_folder.Write("private/" + OwnName(), "stale");
    fs::create_symlink(m_folder / "victim",
                       Folder() + "/page-" + std::to_string(plat::GetCurrentProcessId()) + "-1.html");
    plat::SignalSafeFile file;
    ASSERT_TRUE(file.Create(Folder().c_str(), "page", ".html"));
    EXPECT_EQ(std::string(file.Path()), Folder() + "/page-" + std::to_string(plat::GetCurrentProcessId()) + "-2.html");
    ASSERT_TRUE(file.Write("page"));
    // Abandon deletes the unfinished file, and the entries that were already there keep their
    // content.
    file.Abandon();
    EXPECT_FALSE(fs::exists(Folder() + "/page-" + std::to_string(plat::GetCurrentProcessId()) + "-2.html"));
    EXPECT_EQ(m_folder.Read("private/" + OwnName()), "stale");
    EXPECT_EQ(m_folder.Read("victim"), "keep");
}

TEST_F(SignalSafeFileTest, FolderMustBePrivateAndReal)
{
    fs::create_directories(m_folder / "open");
    fs::permissions(m_folder / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    fs::create_symlink(Folder(), m_folder / "link");
    plat::SignalSafeFile file;
    // This folder lets the group read, so it is not private.
    EXPECT_FALSE(file.Create((m_folder / "open").c_str(), "page", ".html"));
    // A link to a private folder is refused; the folder must be real.
    EXPECT_FALSE(file.Create((m_folder / "link").c_str(), "page", ".html"));
    EXPECT_FALSE(file.Create((m_folder / "missing").c_str(), "page", ".html"));
    EXPECT_TRUE(fs::is_empty(m_folder / "open"));
    EXPECT_TRUE(fs::is_empty(Folder()));
    // After only failed Creates there is nothing to commit.
    EXPECT_FALSE(file.Commit("final.html"));
}

TEST(EnsurePrivateFolder, MakesNarrowsOrRefuses)
{
    CScratchFolder scratch;
    const std::string made = scratch / "a/b/c";
    // Every missing level is made owner-only, not just the last.
    ASSERT_TRUE(plat::EnsurePrivateFolder(made));
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(scratch / "a").permissions() & fs::perms::all, fs::perms::owner_all);

    fs::create_directories(scratch / "open");
    // An existing folder open to everyone is narrowed rather than refused.
    fs::permissions(scratch / "open", fs::perms::all, fs::perm_options::replace);
    ASSERT_TRUE(plat::EnsurePrivateFolder(scratch / "open"));
    EXPECT_EQ(fs::status(scratch / "open").permissions() & fs::perms::all, fs::perms::owner_all);

    fs::create_symlink(made, scratch / "link");
    EXPECT_FALSE(plat::EnsurePrivateFolder(scratch / "link"));
    scratch.Write("file", "x");
    EXPECT_FALSE(plat::EnsurePrivateFolder(scratch / "file"));
    // A relative path is refused.
    EXPECT_FALSE(plat::EnsurePrivateFolder("relative/folder"));
}

// The append waits while another open holds the file shut, and writes anyway when the wait is
// over; the holder's own writes stay whole.
TEST(AppendToSharedFile, WaitsForAnotherWriter)
{
    CScratchFolder scratch;
    const std::string path = scratch / "log";
    scratch.Write("log", "first\r\n");
    // DenyAll keeps other opens out until the holder is closed.
    FILE* holder = plat::OpenFile(path, "a+b", plat::Share::DenyAll);
    ASSERT_NE(holder, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // The append may wait up to 10000 ms. The holder writes and lets go after about 300 ms, so
    // "third" lands after "second".
    std::thread appending([&] { EXPECT_TRUE(plat::AppendToSharedFile(path.c_str(), "third\r\n", 7, 10000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::fputs("second\r\n", holder);
    plat::CloseFile(holder);
    appending.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(scratch.Read("log"), "first\r\nsecond\r\nthird\r\n");

    // A holder that never lets go only delays the line.
    holder = plat::OpenFile(path, "rb", plat::Share::DenyAll);
    ASSERT_NE(holder, nullptr);
    const auto late = std::chrono::steady_clock::now();
    // With only 100 ms allowed and the holder still open, the append waits out the time, then
    // writes anyway and answers true.
    EXPECT_TRUE(plat::AppendToSharedFile(path.c_str(), "fourth\r\n", 8, 100));
    EXPECT_GE(std::chrono::steady_clock::now() - late, std::chrono::milliseconds(100));
    plat::CloseFile(holder);
    EXPECT_EQ(scratch.Read("log"), "first\r\nsecond\r\nthird\r\nfourth\r\n");
    // A missing folder fails at once, with no wait allowed.
    EXPECT_FALSE(plat::AppendToSharedFile((scratch / "missing/log").c_str(), "x", 1, 0));
}

}  // namespace
