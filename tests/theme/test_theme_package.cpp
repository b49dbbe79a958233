// Theme packages: folders and enciphered archives, entry names, the limits on damaged or
// hostile archives, and loading a theme.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "foundation/DeploymentKeys.h"
#include "foundation/Exceptions.h"
#include "script/theme/FileSource.h"
#include "script/theme/Theme.h"
#include "tests/support/ScratchFolder.h"
#include "tools/common/ThemeArchiveWriter.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> Bytes(const std::string& strText)
{
    return {strText.begin(), strText.end()};
}

// Writes an archive; with bEncipher its entries are enciphered with the theme key.
void WriteArchive(const std::string& strPath, const Entries& entries, bool bEncipher, bool bCompress = true)
{
    // A null key writes the entries as they are; &kThemeArchiveKey has them enciphered.
    CThemeArchiveWriter writer(strPath, bEncipher ? &kThemeArchiveKey : nullptr);
    for (const auto& [strName, strData] : entries)
        ASSERT_TRUE(writer.AddEntry(strName, Bytes(strData), bCompress)) << writer.GetError();
    ASSERT_TRUE(writer.Close()) << writer.GetError();
}

std::string Load(const CFileSource& source, const std::string& strName)
{
    std::vector<uint8_t> data;
    // A failed load answers <missing>, which no entry holds, so a single comparison covers both
    // outcomes.
    if (!source.LoadFile(strName, data))
        return "<missing>";
    return {data.begin(), data.end()};
}

// The text of the CBaseException that fn throws, or "" when it throws none.
template <class Fn>
std::string ThrownText(Fn fn)
{
    try {
        fn();
    } catch (CBaseException* e) {
        std::string strText = e->GetText();
        e->Delete();
        return strText;
    }
    return {};
}

uint32_t Word(const std::string& bytes, size_t at)
{
    // Reads four bytes as a little-endian number, the byte order zip uses; Half does the same for
    // two bytes.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}
uint16_t Half(const std::string& bytes, size_t at)
{
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}
void PutWord(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// Zip records of an entry: the local header and the central directory header.
struct ZipRecords {
    size_t local = std::string::npos;
    size_t central = std::string::npos;
};
ZipRecords FindRecords(const std::string& zip, const std::string& strName)
{
    ZipRecords found;
    // Tries every byte offset, so a later match replaces an earlier one, and with duplicate names
    // the last record is found.
    for (size_t at = 0; at + 46 <= zip.size(); ++at) {
        const uint32_t signature = Word(zip, at);
        // In a local header, the name length is at offset 26 and the name starts at 30.
        if (signature == 0x04034b50 && Half(zip, at + 26) == strName.size() &&
            zip.compare(at + 30, strName.size(), strName) == 0)
            found.local = at;
        // In a central directory header, the name length is at offset 28 and the name starts at
        // 46.
        if (signature == 0x02014b50 && Half(zip, at + 28) == strName.size() &&
            zip.compare(at + 46, strName.size(), strName) == 0)
            found.central = at;
    }
    return found;
}

// Sets the entry's uncompressed size in both of its headers.
void SetDeclaredSize(std::string& zip, const std::string& strName, uint32_t nSize)
{
    const ZipRecords records = FindRecords(zip, strName);
    ASSERT_NE(records.local, std::string::npos);
    ASSERT_NE(records.central, std::string::npos);
    // The uncompressed size is at offset 22 of the local header and 24 of the central one. Both
    // are set, so the two headers agree with each other but not with the data.
    PutWord(zip, records.local + 22, nSize);
    PutWord(zip, records.central + 24, nSize);
}

void FlipFirstDataByte(std::string& zip, const std::string& strName)
{
    const ZipRecords records = FindRecords(zip, strName);
    ASSERT_NE(records.local, std::string::npos);
    // The data starts after the 30-byte header, the name and the extra field, whose lengths are at
    // offsets 26 and 28. XOR with 0x5A changes the byte, so the stored CRC no longer matches.
    zip[records.local + 30 + Half(zip, records.local + 26) + Half(zip, records.local + 28)] ^= 0x5A;
}

}  // namespace

TEST(ThemeArchive, EntryNamesLoseTheArchiveFolderAndCompareWithoutCase)
{
    CScratchFolder folder;
    WriteArchive(folder / "default.qvltheme",
                 {{"default/theme.velasc", "main"},
                  {"Default\\Images\\Logo.PNG", "logo"},
                  {"other/readme.txt", "r"},
                  {"/lead.txt", "lead"},
                  {"DEFAULT/", ""}},
                 true);
    // true asks for the entries to be deciphered with the key.
    CArchiveFileSource archive(folder / "default.qvltheme", true, kThemeArchiveKey);
    ASSERT_TRUE(archive.IsOpened());
    struct Case {
        const char* name;
        const char* content;
    };
    // Backslashes count as slashes and case is ignored. The leading default folder matches the
    // archive's name and is dropped, but other is kept.
    for (const Case& c : {Case{"theme.velasc", "main"}, Case{"images/logo.png", "logo"},
                          Case{"IMAGES\\LOGO.png", "logo"}, Case{"other/readme.txt", "r"}, Case{"lead.txt", "lead"},
                          Case{"readme.txt", "<missing>"}, Case{"default/theme.velasc", "<missing>"}}) {
        EXPECT_EQ(Load(archive, c.name), c.content) << c.name;
        EXPECT_EQ(archive.HasFile(c.name), std::strcmp(c.content, "<missing>") != 0) << c.name;
    }
    std::vector<std::string> names;
    archive.ListFiles(names);
    // The folder entry DEFAULT/ is not listed, and names keep the case they were stored with.
    EXPECT_EQ(names, (std::vector<std::string>{"Images/Logo.PNG", "lead.txt", "other/readme.txt", "theme.velasc"}));
}

TEST(ThemeArchive, EntriesAreDecipheredWithTheirLastBlockFirst)
{
    // Enciphered by hand: whole blocks from the start, then the last 8 bytes once more.
    std::string strTwelve = "twelve bytes";
    // Twelve bytes: the block at 0 is enciphered, then the block at 4. The last block overlaps the
    // first, so it must be deciphered first.
    TeaEncipherBlock(reinterpret_cast<uint8_t*>(strTwelve.data()), kThemeArchiveKey);
    TeaEncipherBlock(reinterpret_cast<uint8_t*>(strTwelve.data()) + 4, kThemeArchiveKey);
    std::string strEight = "8 bytes!";
    TeaEncipherBlock(reinterpret_cast<uint8_t*>(strEight.data()), kThemeArchiveKey);

    CScratchFolder folder;
    // The hand-enciphered bytes are written as they are, so only the reader's deciphering is under
    // test.
    WriteArchive(folder / "t.zip", {{"five", "short"}, {"twelve", strTwelve}, {"eight", strEight}}, false);
    CArchiveFileSource deciphered(folder / "t.zip", true, kThemeArchiveKey);
    // Five bytes are shorter than a block and come back unchanged.
    EXPECT_EQ(Load(deciphered, "five"), "short");
    EXPECT_EQ(Load(deciphered, "twelve"), "twelve bytes");
    EXPECT_EQ(Load(deciphered, "eight"), "8 bytes!");
    CArchiveFileSource plain(folder / "t.zip", false, kThemeArchiveKey);
    // Without deciphering, the stored bytes come back as written.
    EXPECT_EQ(Load(plain, "twelve"), strTwelve);
}

TEST(ThemeArchive, EntriesKeepTheirStoredDateAndTime)
{
    CScratchFolder folder;
    const CFileStamp stamp{2031, 12, 24, 23, 58, 46};
    CThemeArchiveWriter writer(folder / "t.zip", &kThemeArchiveKey);
    ASSERT_TRUE(writer.AddEntry("a.txt", Bytes("a"), true, &stamp));
    ASSERT_TRUE(writer.Close());
    CArchiveFileSource archive(folder / "t.zip", true, kThemeArchiveKey);
    CFileStamp read;
    // The stamp given to AddEntry comes back unchanged, found by a name in a different case.
    ASSERT_TRUE(archive.GetFileStamp("A.TXT", read));
    EXPECT_EQ(std::tie(read.nYear, read.nMonth, read.nDay, read.nHour, read.nMinute, read.nSecond),
              std::tie(stamp.nYear, stamp.nMonth, stamp.nDay, stamp.nHour, stamp.nMinute, stamp.nSecond));
    EXPECT_FALSE(archive.GetFileStamp("b.txt", read));
}

TEST(ThemeArchive, DamagedOrHostileEntriesAreLeftOutAndTheRestIsRead)
{
    CScratchFolder folder;
    const std::string strLongName(600, 'n');
    // Neither compressed nor enciphered, so sizes and data bytes can be edited directly in the
    // file.
    WriteArchive(folder / "bad.zip",
                 {{"theme.velasc", "main"},
                  {"../outside.txt", "x"},
                  {"images/../../up.txt", "x"},
                  {"//abs.txt", "x"},
                  {"C:/drive.txt", "x"},
                  {strLongName, "x"},
                  {"short.txt", "0123456789"},
                  {"crc.txt", "0123456789"},
                  {"huge.txt", "0123456789"},
                  {"dup.txt", "first"},
                  {"dup.txt", "second"}},
                 false, false);
    std::string zip = folder.Read("bad.zip");
    // Declares 20 bytes where only 10 are stored.
    SetDeclaredSize(zip, "short.txt", 20);
    FlipFirstDataByte(zip, "crc.txt");
    SetDeclaredSize(zip, "huge.txt", 0xF0000000u);
    folder.Write("bad.zip", zip);

    CArchiveFileSource archive(folder / "bad.zip", false, kThemeArchiveKey);
    ASSERT_TRUE(archive.IsOpened());
    std::vector<std::string> names;
    archive.ListFiles(names);
    // The path escapes, the absolute and drive names, the 600-character name and the three damaged
    // entries are all left out, yet the archive still opens.
    EXPECT_EQ(names, (std::vector<std::string>{"dup.txt", "theme.velasc"}));
    // Of two entries with one name, the later one is kept.
    EXPECT_EQ(Load(archive, "dup.txt"), "second");
    EXPECT_EQ(Load(archive, "theme.velasc"), "main");
}

TEST(ThemeArchive, AThemeKeepsAtMost256MiB)
{
    CScratchFolder folder;
    {
        CThemeArchiveWriter writer(folder / "big.zip", nullptr);
        // With e0 added twice, this makes eight distinct entries of the largest allowed size.
        const std::vector<uint8_t> block(kMaxPackageEntrySize, 'z');
        // Replacing an entry of the same name does not count twice.
        ASSERT_TRUE(writer.AddEntry("e0", block));
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(writer.AddEntry("e" + std::to_string(i), block));
        // The writer accepts the extra entry; it is the reader that leaves out what goes past the
        // limit.
        ASSERT_TRUE(writer.AddEntry("one-too-many", Bytes("!")));
        ASSERT_TRUE(writer.Close());
    }
    CArchiveFileSource archive(folder / "big.zip", false, kThemeArchiveKey);
    EXPECT_TRUE(archive.HasFile("e7"));
    EXPECT_FALSE(archive.HasFile("one-too-many"));
}

TEST(ThemePackage, OpeningFoldersArchivesAndNothing)
{
    CScratchFolder folder;
    folder.Write("plain/theme.velasc", "folder");
    folder.Write("notzip.qvltheme", "this is not a zip archive");

    CFileSourcePtr source;
    // A folder opens as a folder source even with deciphering asked for.
    ASSERT_TRUE(OpenFileSource(folder / "plain", source, true, kThemeArchiveKey));
    EXPECT_TRUE(source->IsFolder());
    EXPECT_EQ(Load(*source, "theme.velasc"), "folder");  // folders are never deciphered
    // A file that is not a zip archive, and a path with nothing at it, both fail to open.
    EXPECT_FALSE(OpenFileSource(folder / "notzip.qvltheme", source, true, kThemeArchiveKey));
    EXPECT_FALSE(OpenFileSource(folder / "nothing", source, true, kThemeArchiveKey));
}

TEST(ThemePackage, FolderNamesIgnoreCaseAndStayInsideTheFolder)
{
    CScratchFolder folder;
    folder.Write("secret.txt", "outside");
    folder.Write("theme/Images/Logo.png", "logo");
    folder.Write("theme/scripts/deep/a.js", "a");
    CFolderFileSource source(folder / "theme");
    // Case and backslashes are ignored, and a leading slash is dropped, as in archives.
    EXPECT_EQ(Load(source, "images\\LOGO.PNG"), "logo");
    EXPECT_EQ(Load(source, "/scripts/deep/a.js"), "a");
    // Names that climb out of the folder are refused, even though the file they point at exists.
    EXPECT_FALSE(source.HasFile("../secret.txt"));
    EXPECT_FALSE(source.HasFile("images/../../secret.txt"));
    EXPECT_FALSE(source.HasFile("Images"));  // a folder is no file
    CFileStamp stamp;
    EXPECT_TRUE(source.GetFileStamp("Images/Logo.png", stamp));
    // The file was just written, so its stamp holds the current year.
    EXPECT_GE(stamp.nYear, 2020);
    std::vector<std::string> names;
    source.ListFiles(names);
    // Only files inside the folder are listed, with slashes and their stored case.
    EXPECT_EQ(names, (std::vector<std::string>{"Images/Logo.png", "scripts/deep/a.js"}));
}

// A package made in memory: names without regard to case, a file replaced by its name, files
// listed in the order they came, nothing found that was not added.
TEST(ThemePackage, FilesHeldInMemory)
{
    CMemoryFileSource package("scheme.xml", "<quilvo-scheme/>");
    package.AddFile("images/a.png", std::string_view("\0\x01", 2));
    package.AddFile("SCHEME.xml", "<quilvo-scheme version=\"2\"/>");
    std::vector<uint8_t> data;
    // SCHEME.xml replaced scheme.xml, so this lookup finds the second content.
    ASSERT_TRUE(package.LoadFile("Scheme.XML", data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "<quilvo-scheme version=\"2\"/>");
    ASSERT_TRUE(package.LoadFile("images/A.png", data));
    EXPECT_EQ(data, (std::vector<uint8_t>{0, 1}));
    EXPECT_FALSE(package.HasFile("other.xml"));
    EXPECT_FALSE(package.LoadFile("other.xml", data));
    std::vector<std::string> names;
    ASSERT_TRUE(package.ListFiles(names));
    // The listing keeps the first spelling, scheme.xml, even after SCHEME.xml replaced its
    // content.
    EXPECT_EQ(names, (std::vector<std::string>{"scheme.xml", "images/a.png"}));
}

TEST(Theme, LoadingPrefersTheFolderAndReportsWhatIsMissing)
{
    CScratchFolder folder;
    folder.Write("default/theme.velasc", "from the folder");
    WriteArchive(folder / "default.qvltheme", {{"default/theme.velasc", "from the archive"}}, true);
    WriteArchive(folder / "packed.qvltheme", {{"packed/theme.velasc", "packed"}, {"region.dat", "<regions/>"}}, true);
    WriteArchive(folder / "other.qvltheme", {{"other/x/theme.velasc", "nested"}}, true);
    WriteArchive(folder / "wrongtop.qvltheme", {{"somewhere/theme.velasc", "misplaced"}}, true);

    CTheme theme;
    std::string strText;
    EXPECT_FALSE(theme.ReadText("theme.velasc", strText));  // nothing loaded yet
    // Both a default folder and default.qvltheme exist; the folder is used.
    EXPECT_TRUE(theme.LoadTheme(folder / "default"));
    ASSERT_TRUE(theme.ReadText("theme.velasc", strText));
    EXPECT_EQ(strText, "from the folder");

    EXPECT_TRUE(theme.LoadTheme(folder / "packed"));  // found with ".qvltheme" added
    // Entries outside the archive's top folder, like region.dat at its root, stay readable, found
    // regardless of case.
    ASSERT_TRUE(theme.ReadText("Region.dat", strText));
    EXPECT_EQ(strText, "<regions/>");
    EXPECT_FALSE(theme.ReadText("scheme.xml", strText));

    // A failed load is reported by throwing a CBaseException pointer, not by answering false.
    EXPECT_EQ(ThrownText([&] { theme.LoadTheme(folder / "absent"); }), "Theme does not exist");
    // This archive's top folder is somewhere, not wrongtop, so it is not dropped and no
    // theme.velasc sits at the root.
    EXPECT_EQ(ThrownText([&] { theme.LoadTheme(folder / "wrongtop"); }), "Theme.velasc does not exist in the theme");
    // A failed load keeps the theme that was loaded.
    ASSERT_TRUE(theme.ReadText("theme.velasc", strText));
    EXPECT_EQ(strText, "packed");
}
