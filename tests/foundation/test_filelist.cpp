// The update file list as both the update run and the upgrader read it: loading, look-ups,
// the checks on every name it gives, and refusing damaged files.
#include "foundation/FileList.h"

#include "foundation/CompressedFile.h"
#include "foundation/Store.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own scratch folder and a fresh list. Gzip writes the XML through
// CCompressedFile and returns its path, so Load always reads a real compressed file.
class FileListTest : public ::testing::Test {
protected:
    std::string Gzip(const std::string& xml, const std::string& name = "filelist.dat")
    {
        CCompressedFile file(folder / name, storeWrite);
        file.Write(xml.data(), uint32_t(xml.size()));
        // Closing before the path is handed out lets Load see the whole stream; a cut-off stream
        // is refused, as the last test shows.
        file.Close();
        return folder / name;
    }
    // Size, CRC and both time halves are fixed at 10, 77, 3 and 4, so tests can check the number
    // parsing; only the names vary.
    static std::string Entry(const std::string& hashname, const std::string& extractname,
                             const std::string& extractfolder = "")
    {
        return "<file hashname=\"" + hashname + "\" extractname=\"" + extractname + "\" extractfolder=\"" +
               extractfolder + "\" bytes=\"10\" CRC=\"77\" ft-high=\"3\" ft-low=\"4\" />";
    }

    CScratchFolder folder;
    CFileList list;
};

TEST_F(FileListTest, LoadsEntriesAndFindsThemWithoutRegardToCase)
{
    // The third entry uses single quotes and lists no size, CRC or times, to check what Load fills
    // in when they are absent.
    const std::string path =
        Gzip("<files>" + Entry("AB12", "images\\logo.png") + Entry("cd34", "5.ch", "channel-images-folder") +
             "<file hashname='ef56' extractname='category' /></files>");
    ASSERT_EQ(list.Load(path), CFileList::LoadResult::loaded);
    EXPECT_EQ(list.Failure(), "");
    ASSERT_EQ(list.Entries().size(), 3u);
    const CFileListEntry& first = list.Entries()[0];
    EXPECT_EQ(first.m_strHashname, "AB12");
    // Backslashes in extract names are turned into forward slashes when the list is loaded.
    EXPECT_EQ(first.m_strExtractName, "images/logo.png");
    EXPECT_EQ(first.m_strExtractFolder, "");
    EXPECT_EQ(first.m_nBytes, 10u);
    EXPECT_EQ(first.m_uCRC, 77u);
    // ft-high becomes the upper 32 bits and ft-low the lower: (3 << 32) | 4 = 12884901892.
    EXPECT_EQ(first.Time(), (uint64_t(3) << 32) | 4);
    const CFileListEntry& bare = list.Entries()[2];
    EXPECT_EQ(bare.m_uCRC, 0u);  // none listed
    EXPECT_EQ(bare.m_nBytes, 0u);
    EXPECT_EQ(bare.Time(), 0u);

    // Hashname look-up ignores case but needs the whole name: "ab1" is only a prefix and finds
    // nothing.
    EXPECT_EQ(list.FindByHashname("ab12"), &first);
    EXPECT_EQ(list.FindByHashname("ab1"), nullptr);
    EXPECT_EQ(list.FindByExtract("5.CH", "Channel-Images-Folder"), &list.Entries()[1]);
    // Extract look-up matches both name and folder, so the same name with an empty folder finds
    // nothing.
    EXPECT_EQ(list.FindByExtract("5.ch", ""), nullptr);

    std::string installed = "untouched";
    // The folder must end in a slash; the extract name is appended to it.
    EXPECT_TRUE(first.InstalledPathIn("/opt/qvl/", installed));
    EXPECT_EQ(installed, "/opt/qvl/images/logo.png");
    // An empty folder, or one without a trailing slash, is refused, and the output string keeps
    // its old value.
    for (const char* unusable : {"", "/opt/qvl"}) {
        installed = "untouched";
        EXPECT_FALSE(first.InstalledPathIn(unusable, installed)) << unusable;
        EXPECT_EQ(installed, "untouched");
    }

    // Loading again replaces the list; a list without "files" is an empty one.
    EXPECT_EQ(list.Load(Gzip("<other/>")), CFileList::LoadResult::loaded);
    EXPECT_TRUE(list.IsEmpty());
}

// Every name a list gives is checked by one rule set, for the update run (which refuses the list
// as a whole) and the upgrader (which keeps the entries and refuses each bad one where it is
// used).
TEST_F(FileListTest, NamesThatCouldLeaveTheirFolderAreUnsafe)
{
    struct Case {
        std::string hashname, extractname;
        bool safe;
    };
    const Case cases[] = {
        {"h", "a", true},
        {"h", "themes/default.qvltheme", true},
        {"h", "a\\b", true},  // read as a/b
        {"h", "..a/b..", true},  // dots inside a component are ordinary
        {"check", "check.dat", true},  // the control names matter for hashnames only
        {"../x", "a", false},
        {"a/b", "a", false},
        {"a\\b", "a", false},
        {"", "a", false},
        {".", "a", false},
        {"..", "a", false},
        {"check.dat", "a", false},
        {"FILELIST.DAT", "a", false},
        {"filelist.dat.new", "a", false},
        {"h", "../../x", false},
        {"h", "../escaped", false},
        {"h", "themes/../../escaped", false},
        {"h", "/etc/x", false},
        {"h", "/tmp/qvl-upgrader-escaped", false},
        {"h", "a//b", false},
        {"h", "a/", false},
        {"h", "a\\..\\..\\b", false},
        {"h", "", false},
        {"h", ".", false},
        {"h", "a/./b", false},
    };
    // Every list puts a known-good entry first, so the case entry is always the second one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hashname + " " + c.extractname);
        const std::string path =
            Gzip("<files>" + Entry("good", "good") + Entry(c.hashname, c.extractname) + "</files>");

        // With keep, an unsafe entry makes Load report unsafe yet keep both entries. Each entry is
        // marked by IsSafe, and Failure says what was wrong.
        ASSERT_EQ(list.Load(path, CFileList::UnsafeEntries::keep),
                  c.safe ? CFileList::LoadResult::loaded : CFileList::LoadResult::unsafe);
        ASSERT_EQ(list.Entries().size(), 2u);
        const CFileListEntry& entry = list.Entries()[1];
        EXPECT_TRUE(list.Entries()[0].IsSafe());
        EXPECT_EQ(entry.IsSafe(), c.safe);
        EXPECT_EQ(list.Failure().empty(), c.safe) << list.Failure();
        std::string installed;
        // InstalledPathIn depends only on the extract name, so a bad hashname still yields a path.
        // Any path it gives starts with the folder.
        EXPECT_EQ(entry.InstalledPathIn("/app/", installed), IsSafeRelativePath(entry.m_strExtractName));
        if (!installed.empty()) {
            EXPECT_EQ(installed.rfind("/app/", 0), 0u);
        }

        // Without keep, the same list is refused as a whole: the result is unsafe and nothing is
        // kept.
        EXPECT_EQ(list.Load(path), c.safe ? CFileList::LoadResult::loaded : CFileList::LoadResult::unsafe);
        EXPECT_EQ(list.IsEmpty(), !c.safe);
    }
}

TEST(FileListNames, PlainNamesAndControlFiles)
{
    const std::pair<std::string, bool> plain[] = {
        {"a", true},
        {"app-folder", true},
        {"a.b", true},
        {"...", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
    };
    // A plain name is a single component: no slash of either kind, no NUL, and neither "." nor
    // "..". "..." passes.
    for (const auto& [name, expected] : plain)
        EXPECT_EQ(IsPlainName(name), expected) << name;
    // Control names match without regard to case, and the listed variants with ".new" or "~"
    // appended also count. A shorter stem, or a name that only contains one of them, does not.
    for (const char* control : {"check.dat", "CHECK.DAT", "filelist.dat", "filelist.dat.new", "check.dat~"})
        EXPECT_TRUE(IsUpdatesControlFile(control)) << control;
    for (const char* other : {"check", "my-filelist.dat", "filelist", "a1"})
        EXPECT_FALSE(IsUpdatesControlFile(other)) << other;
    EXPECT_FALSE(IsSafeRelativePath(std::string("a\0b", 3)));
    EXPECT_FALSE(IsSafeHashname(std::string("a\0b", 3)));
}

TEST_F(FileListTest, RefusesFilesThatAreNotWholeGzipStreamsOfAList)
{
    const std::string good = Gzip("<files>" + std::string(5000, ' ') + Entry("h", "a") + "</files>", "good.dat");
    const std::string packed = folder.Read("good.dat");
    ASSERT_FALSE(packed.empty());
    std::string badCheck = packed;
    // A gzip stream ends with a 4-byte CRC followed by a 4-byte size, so size - 8 is the first CRC
    // byte.
    badCheck[badCheck.size() - 8] ^= 0x55;  // the stream's CRC
    // An HTML error page, the uncompressed list, half a stream, a stream with a wrong CRC, a lone
    // first magic byte, and an empty file.
    const std::string damaged[] = {
        "<html><body>Not found</body></html>",
        "<files>" + Entry("h", "a") + "</files>",  // the list, but not compressed
        packed.substr(0, packed.size() / 2),
        badCheck,
        "\x1F",
        "",
    };
    for (const std::string& bytes : damaged) {
        folder.Write("bad.dat", bytes);
        // A good list is loaded first, so the test can see that a failed load also clears it.
        ASSERT_EQ(list.Load(good), CFileList::LoadResult::loaded);
        // Even with keep, a damaged file fails as a whole, leaves the list empty and sets Failure.
        EXPECT_EQ(list.Load(folder / "bad.dat", CFileList::UnsafeEntries::keep), CFileList::LoadResult::failed)
            << bytes.size();
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_NE(list.Failure(), "");
    }
    EXPECT_EQ(list.Load(folder / "missing.dat"), CFileList::LoadResult::failed);

    // A list is a few hundred entries: a stream that inflates past the limit is not one.
    const std::string huge =
        Gzip("<files>" + std::string(kMaxFileListBytes, ' ') + Entry("h", "a") + "</files>", "huge.dat");
    // The padding alone is kMaxFileListBytes, so the inflated text passes the limit. The failure
    // message says "too large".
    EXPECT_EQ(list.Load(huge), CFileList::LoadResult::failed);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_NE(list.Failure().find("too large"), std::string::npos) << list.Failure();

    // After failures, a good list still loads normally.
    EXPECT_EQ(list.Load(good), CFileList::LoadResult::loaded);
    EXPECT_EQ(list.Entries().size(), 1u);
}

}  // namespace
