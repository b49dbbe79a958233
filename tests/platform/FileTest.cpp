/*
 * Checks the platform file layer: share modes between two opens, fopen-style modes, copies and
 * moves that replace or refuse a target, file times, wildcard listing, case-insensitive path
 * lookup and permission bits. The share tests pair two opens from the kShareCases table. The
 * second open must be refused with kErrorSharingViolation exactly when the table says so, whether
 * the opens are streams, ReadOnlyFile objects, other threads or a forked child. Most other tests
 * make files in a CScratchFolder, call one operation, then read back bytes, times or stat bits
 * through ReadFileBytes, GetFileTimes or stat.
 */
#include "platform/File.h"

#include "platform/Error.h"
#include "platform/ReadOnlyFile.h"
#include "platform/Sync.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plat;

namespace {

// One row of the share table: the first open's mode and share, the second open's mode and share,
// and whether the second may succeed while the first is still held.
struct ShareCase {
    const char* firstMode;
    Share firstShare;
    const char* secondMode;
    Share secondShare;
    // When false, the second open must fail with kErrorSharingViolation, and unless the first mode
    // starts with 'w' the file must still read "keep".
    bool allowed;
};

// Both directions of the rules: a new access against an old denial, a new denial against an
// old access.
const ShareCase kShareCases[] = {
    {"rb", Share::All, "rb", Share::All, true},
    {"rb", Share::All, "r+b", Share::All, true},
    {"rb", Share::DenyWrite, "rb", Share::DenyWrite, true},
    {"rb", Share::DenyWrite, "wb", Share::All, false},
    {"rb", Share::DenyWrite, "ab", Share::All, false},
    {"rb", Share::DenyWrite, "r+b", Share::All, false},
    {"wb", Share::All, "rb", Share::DenyWrite, false},
    {"wb", Share::All, "wb", Share::All, true},
    {"rb", Share::All, "wb", Share::DenyAll, false},
    {"wb", Share::DenyAll, "rb", Share::All, false},
    {"r+b", Share::DenyAll, "rb", Share::All, false},
    {"rb", Share::DenyAll, "rb", Share::All, false},
    // Opposite bytes are looked for a run at a time: a run must reach every byte it should and
    // none it should not.
    {"rb", Share::DenyWrite, "rb", Share::All, true},
    {"rb", Share::All, "rb", Share::DenyWrite, true},
    {"rb", Share::All, "r+b", Share::DenyWrite, true},
    {"rb", Share::DenyAll, "rb", Share::DenyWrite, false},
    {"wb", Share::All, "rb", Share::DenyAll, false},
    {"wb", Share::DenyWrite, "rb", Share::All, true},
    {"wb", Share::DenyWrite, "wb", Share::All, false},
};

// One open of a case: a C stream through OpenFile, or for "rb" a ReadOnlyFile, which must keep
// the same rules. Closed when it goes.
class CaseOpen {
public:
    // Only the ReadOnlyFile branch ignores mode, because ReadOnlyFile::Open takes just the path
    // and share. A failed open leaves m_stream null or m_readOnly closed, and IsOpen reports that.
    CaseOpen(const std::string& path, const char* mode, Share share, bool readOnlyFile)
    {
        if (readOnlyFile)
            m_readOnly.Open(path, share);
        else
            m_stream = OpenFile(path, mode, share);
    }
    // Only the stream is closed here. m_readOnly is left to its own destructor, which runs after
    // this body, so both kinds go when the object leaves its scope.
    ~CaseOpen()
    {
        if (m_stream)
            CloseFile(m_stream);
    }
    // Copying is deleted because two objects would each call CloseFile on the same FILE*.
    CaseOpen(const CaseOpen&) = delete;
    CaseOpen& operator=(const CaseOpen&) = delete;
    // True if either kind of open took hold; a CaseOpen holds at most one of the two.
    bool IsOpen() const { return m_stream || m_readOnly.IsOpen(); }

private:
    FILE* m_stream = nullptr;
    ReadOnlyFile m_readOnly;
};

}  // namespace

// For each row there are up to three rounds: both as streams, the first as ReadOnlyFile, and the
// second as ReadOnlyFile. When a side's mode is not "rb", its variant becomes {false, false}, and
// the stream round simply runs again.
TEST(FileShare, ConflictsBetweenTwoOpensInOneThread)
{
    CScratchFolder dir;
    const std::string path = dir / "shared.dat";
    for (const ShareCase& c : kShareCases) {
        // Streams, then a ReadOnlyFile in the place of each "rb".
        const bool firstRb = std::string(c.firstMode) == "rb", secondRb = std::string(c.secondMode) == "rb";
        for (const auto& [firstReadOnly, secondReadOnly] :
             {std::pair{false, false}, std::pair{firstRb, false}, std::pair{false, secondRb}}) {
            // Rewritten every round, because a "wb" open in an earlier round truncates the file,
            // and the refused-write check compares against "keep".
            WriteFileBytes(path, "keep");
            SCOPED_TRACE(std::string(c.firstMode) + (firstReadOnly ? " (ReadOnlyFile)" : "") + " then " + c.secondMode +
                         (secondReadOnly ? " (ReadOnlyFile)" : ""));
            {
                // first must stay open across the whole inner block, since the share rules apply
                // only while it is held.
                const CaseOpen first(path, c.firstMode, c.firstShare, firstReadOnly);
                ASSERT_TRUE(first.IsOpen());
                const CaseOpen second(path, c.secondMode, c.secondShare, secondReadOnly);
                // The error is checked only on refusal, so an allowed open cannot pass on a
                // leftover error value.
                EXPECT_EQ(second.IsOpen(), c.allowed);
                if (!second.IsOpen()) {
                    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
                    // When the first open was "wb", that open itself already truncated the file,
                    // so the "keep" check would fail for another reason; those rows skip it.
                    if (c.firstMode[0] != 'w') {  // a refused "wb" must not truncate
                        EXPECT_EQ(ReadFileBytes(path), "keep");
                    }
                }
            }
            // Closing releases the share mode.
            const CaseOpen again(path, c.secondMode, c.secondShare, secondReadOnly);
            // Both opens of the inner block are gone, so even a mode and share the table refused,
            // such as "wb" with DenyAll, must now succeed alone.
            EXPECT_TRUE(again.IsOpen());
        }
    }
}

// ReadAt takes its own offset each call and returns the byte count. It returns -1 when not open, a
// short count only past the end (5 asked at offset 8 of 10 bytes gives 2), and 0 at or beyond the
// end.
TEST(ReadOnlyFileTest, ReadsAtOffsetsWhatItOpened)
{
    CScratchFolder dir;
    const std::string path = dir / "data.bin";
    WriteFileBytes(path, "0123456789");
    FileTimes times;
    // The nanoseconds end in 00 because the file-time unit is 100 ns (UnixToFileTime(1, 500) adds
    // 5 below), so the value compares exactly after SetFileTimes.
    times.lastWrite = UnixToFileTime(1700000000, 123456700);
    ASSERT_TRUE(SetFileTimes(path, times));

    ReadOnlyFile file;
    char buffer[16] = {};
    EXPECT_EQ(file.ReadAt(0, buffer, 4), -1);  // not open
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.Info().size, 10u);
    EXPECT_EQ(file.Info().lastWrite, times.lastWrite);
    // Info().name holds only the last path component, not the folder path.
    EXPECT_EQ(file.Info().name, "data.bin");
    EXPECT_EQ(file.ReadAt(3, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(file.ReadAt(0, buffer, 2), 2);  // no position to keep: any order
    EXPECT_EQ(std::string(buffer, 2), "01");
    EXPECT_EQ(file.ReadAt(8, buffer, 5), 2);  // short only at the end
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file.ReadAt(10, buffer, 5), 0);
    EXPECT_EQ(file.ReadAt(1000, buffer, 5), 0);

    // A replacement of the name meanwhile is not what was opened: the open file still reads.
    WriteFileBytes(dir / "other.bin", "abc");
    // The name now refers to the 3-byte "abc" file. The file already opened keeps its 10 bytes, so
    // ReadAt(5, 5) still returns the last five, and Info() keeps size 10.
    ASSERT_TRUE(MoveFileReplacing(dir / "other.bin", path));
    EXPECT_EQ(file.ReadAt(5, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "56789");
    EXPECT_EQ(file.Info().size, 10u);

    // Opening again takes the file now under the name.
    ASSERT_TRUE(file.Open(path));
    // Open on an already open object takes the file now under the name: 3 bytes from "abc".
    EXPECT_EQ(file.Info().size, 3u);
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    // A failed Open leaves the object closed and sets the error from the system: ENOENT for a
    // missing name, EISDIR for a directory.
    EXPECT_FALSE(file.Open(dir / "missing.bin"));
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_FALSE(file.Open(dir.Path()));
    EXPECT_EQ(GetLastError(), EISDIR);
    EXPECT_FALSE(file.IsOpen());
}

// Share modes hold beyond the opening thread and process. While holder keeps DenyWrite, another
// thread's "wb" is refused and a forked child's "ab" is refused, but the child may still read.
TEST(FileShare, ConflictsAcrossThreadsAndProcesses)
{
    CScratchFolder dir;
    const std::string path = dir / "locked.dat";
    WriteFileBytes(path, "data");
    FILE* holder = OpenFile(path, "r+b", Share::DenyWrite);
    ASSERT_NE(holder, nullptr);

    // Starts true, so the expectation passes only if the thread really ran and its open failed.
    bool otherThreadOpened = true;
    Thread([&] {
        FILE* f = OpenFile(path, "wb");
        otherThreadOpened = f != nullptr;
        if (f)
            CloseFile(f);
    }).Join();
    EXPECT_FALSE(otherThreadOpened);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code alone, and _exit skips the atexit handlers and stdio
    // flushes it inherited from the parent.
    if (child == 0) {
        FILE* reader = OpenFile(path, "rb");  // reading is allowed
        FILE* writer = OpenFile(path, "ab");  // writing is not
        _exit(reader && !writer && GetLastError() == kErrorSharingViolation ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CloseFile(holder);
    // Neither refused open truncated or appended, so the original 4 bytes remain after holder
    // closes.
    EXPECT_EQ(ReadFileBytes(path), "data");
}

// OpenFile follows fopen modes. "rb" on a missing file gives ENOENT, "wb" truncates, and "ab"
// appends. A directory or an unknown mode such as "q" gives null.
TEST(FileShare, OpenModesBehaveAsFopen)
{
    CScratchFolder dir;
    const std::string path = dir / "modes.txt";
    EXPECT_EQ(OpenFile(path, "rb"), nullptr);
    EXPECT_EQ(GetLastError(), ENOENT);
    FILE* f = OpenFile(path, "wb");
    ASSERT_NE(f, nullptr);
    fputs("first", f);
    // CloseFile returns true when the close succeeds, so the written bytes can be read back.
    EXPECT_TRUE(CloseFile(f));
    f = OpenFile(path, "ab");
    fputs("+second", f);
    CloseFile(f);
    EXPECT_EQ(ReadFileBytes(path), "first+second");
    f = OpenFile(path, "wb");
    fputs("new", f);
    CloseFile(f);
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_EQ(OpenFile(dir.Path(), "rb"), nullptr);
    EXPECT_EQ(OpenFile(path, "q"), nullptr);
}

TEST(FileReplace, KeepsTargetWhenSourceIsMissingAndReplacesOtherwise)
{
    CScratchFolder dir;
    const std::string target = dir / "target.dat";
    WriteFileBytes(target, "old");
    // A missing source must fail before the target is touched, so "old" survives both calls.
    EXPECT_FALSE(CopyFileReplacing(dir / "missing", target));
    EXPECT_FALSE(MoveFileReplacing(dir / "missing", target));
    EXPECT_EQ(ReadFileBytes(target), "old");

    const std::string source = dir / "source.dat";
    WriteFileBytes(source, "new contents");
    chmod(source.c_str(), 0750);
    FileTimes times;
    times.lastWrite = UnixToFileTime(1000000000);
    ASSERT_TRUE(SetFileTimes(source, times));
    // The target is made read-only first, so the copy must replace a target that cannot be
    // written.
    ASSERT_TRUE(SetReadOnly(target, true));
    ASSERT_TRUE(CopyFileReplacing(source, target));
    EXPECT_EQ(ReadFileBytes(target), "new contents");
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(target, info));
    EXPECT_EQ(info.lastWrite, times.lastWrite);
    struct stat st {};
    stat(target.c_str(), &st);
    // 0750 is the source's mode, so the copy carries the source's permission bits rather than
    // keeping the target's read-only bits.
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    WriteFileBytes(source, "moved");
    ASSERT_TRUE(MoveFileReplacing(source, target));
    EXPECT_FALSE(FileExists(source));
    EXPECT_EQ(ReadFileBytes(target), "moved");

    // 7 is the byte length of "written"; the call writes exactly that many bytes and replaces the
    // whole file.
    ASSERT_TRUE(WriteFileReplacing(target, "written", 7));
    EXPECT_EQ(ReadFileBytes(target), "written");
    // No temporary files are left behind.
    EXPECT_EQ(FindFiles(dir / "*").size(), 1u);
}

TEST(FileReplace, MoveWithoutReplacingLeavesAnExistingTargetAlone)
{
    CScratchFolder dir;
    const std::string source = dir / "source.old", target = dir / "target.dat";
    WriteFileBytes(source, "previous");
    WriteFileBytes(target, "current");
    // The move refuses to overwrite, reports EEXIST, and moves nothing, so both files keep their
    // contents.
    EXPECT_FALSE(MoveFileNoReplace(source, target));
    EXPECT_EQ(GetLastError(), EEXIST);
    EXPECT_EQ(ReadFileBytes(source), "previous");
    EXPECT_EQ(ReadFileBytes(target), "current");

    // A missing source must not create the target name.
    EXPECT_FALSE(MoveFileNoReplace(dir / "missing", dir / "other.dat"));
    EXPECT_FALSE(FileExists(dir / "other.dat"));

    ASSERT_TRUE(DeleteFile(target));
    // After the target is deleted, the same move succeeds and the source name is gone.
    ASSERT_TRUE(MoveFileNoReplace(source, target));
    EXPECT_FALSE(FileExists(source));
    EXPECT_EQ(ReadFileBytes(target), "previous");
}

TEST(FileTimesTest, RoundTripAndConversions)
{
    // kFileTimeUnixEpoch is the file-time value of Unix second 0, so every conversion is an offset
    // from it.
    EXPECT_EQ(UnixToFileTime(0), kFileTimeUnixEpoch);
    // FileTimeToUnix drops the sub-second part: 999999999 ns does not round up to the next second.
    EXPECT_EQ(FileTimeToUnix(UnixToFileTime(1700000000, 999999999)), 1700000000);
    // One second is 10,000,000 units of 100 ns, and 500 ns adds 5, giving the sum shown.
    EXPECT_EQ(UnixToFileTime(1, 500), kFileTimeUnixEpoch + 10000005);

    CScratchFolder dir;
    const std::string path = dir / "timed";
    WriteFileBytes(path, "x");
    FileTimes set;
    set.lastAccess = UnixToFileTime(1200000000, 123456700);
    set.lastWrite = UnixToFileTime(1300000000, 765432100);
    ASSERT_TRUE(SetFileTimes(path, set));
    FileTimes got;
    ASSERT_TRUE(GetFileTimes(path, got));
    EXPECT_EQ(got.lastAccess, set.lastAccess);
    EXPECT_EQ(got.lastWrite, set.lastWrite);
    // The creation time is not set here, so the test checks only that it is filled in.
    EXPECT_NE(got.creation, 0u);

    FileTimes onlyWrite;  // a zero access time leaves it as it was
    onlyWrite.lastWrite = UnixToFileTime(1400000000);
    ASSERT_TRUE(SetFileTimes(path, onlyWrite));
    ASSERT_TRUE(GetFileTimes(path, got));
    EXPECT_EQ(got.lastAccess, set.lastAccess);
    EXPECT_EQ(got.lastWrite, onlyWrite.lastWrite);
    // A missing file makes GetFileTimes return false.
    EXPECT_FALSE(GetFileTimes(dir / "missing", got));
}

TEST(FileNames, WildcardCases)
{
    // Matching ignores case ("*.dat" matches "1234.DAT"). * spans any run including none, ? is
    // exactly one character, "*.*" also matches a name with no dot, and "a*b*c" must end on the c.
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything.dat", true},
        {"*.dat", "1234.DAT", true},
        {"*.dat", "1234.data", false},
        {"*.dat", ".dat", true},
        {"pln*.up", "PLN12-3.up", true},
        {"pln*.up", "xpln1.up", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"*.*", "noextension", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYc1", false},
        {"", "", true},
        {"*x", "", false},
        {"*", "", true},
    };
    // Each failure prints the pattern and name, because all rows share this one line.
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(FileNames, ListingAndCaseInsensitiveResolution)
{
    CScratchFolder dir;
    WriteFileBytes(dir / "b.dat", "");
    WriteFileBytes(dir / "A.DAT", "12");
    WriteFileBytes(dir / "c.txt", "");
    ASSERT_TRUE(CreateDirectory(dir / "Sub"));
    // Creating a directory that already exists still returns true.
    EXPECT_TRUE(CreateDirectory(dir / "Sub"));
    WriteFileBytes(dir / "Sub/Inner.File", "");

    const auto dats = FindFiles(dir / "*.dat");
    ASSERT_EQ(dats.size(), 2u);
    EXPECT_EQ(dats[0].name, "A.DAT");
    EXPECT_EQ(dats[0].size, 2u);
    EXPECT_EQ(dats[1].name, "b.dat");
    const auto all = FindFiles(dir / "*");
    // The order is case-insensitive: A.DAT, b.dat, c.txt, Sub. That puts Sub at index 3, where a
    // plain byte order would place it at index 1.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[3].isDirectory);
    // A pattern inside a missing directory gives an empty list rather than an error.
    EXPECT_TRUE(FindFiles(dir / "missing/*").empty());

    // Each component maps to the existing entry whose name matches without regard to case. A
    // trailing slash is kept, and components from the first unmatched one on stay as given
    // ("none/x").
    EXPECT_EQ(ResolveCaseInsensitive(dir / "sub/inner.file"), dir / "Sub/Inner.File");
    EXPECT_EQ(ResolveCaseInsensitive(dir / "SUB/"), dir / "Sub/");
    EXPECT_EQ(ResolveCaseInsensitive(dir / "sub/none/x"), dir / "Sub/none/x");

    // A directory that still holds Inner.File cannot be removed.
    EXPECT_TRUE(RemoveDirectory(dir / "Sub") == false);
    EXPECT_TRUE(DeleteFile(dir / "Sub/Inner.File"));
    EXPECT_TRUE(RemoveDirectory(dir / "Sub"));
}

TEST(FileNames, PermissionBits)
{
    CScratchFolder dir;
    const std::string path = dir / "prog";
    WriteFileBytes(path, "");
    chmod(path.c_str(), 0644);
    // 0644 becomes 0755: execute is added for owner, group and others.
    ASSERT_TRUE(SetExecutable(path, true));
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_TRUE(SetReadOnly(path, true));
    EXPECT_TRUE(IsReadOnly(path));
    ASSERT_TRUE(SetReadOnly(path, false));
    EXPECT_FALSE(IsReadOnly(path));
    // Clearing execute removes all three execute bits, whatever the read-only changes did in
    // between.
    ASSERT_TRUE(SetExecutable(path, false));
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0111, 0u);
}
