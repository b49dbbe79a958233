// The path and text helpers, and what the file functions built on them make of a bare name.
#include "platform/PathText.h"

#include "platform/File.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(PathText, PartsOfAPath)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    };
    // The folder keeps its trailing slash, and the extension is what follows the last dot of the
    // name alone. So ".hidden" gives "hidden", "name." gives "", and a dot in the folder part
    // counts for nothing.
    const Case cases[] = {
        {"/a/b/c.txt", "/a/b/", "c.txt", "txt"},
        {"c.txt", "", "c.txt", "txt"},
        {"c", "", "c", ""},
        {"", "", "", ""},
        {"/", "/", "", ""},
        {"/a/b/", "/a/b/", "", ""},
        {"a/b", "a/", "b", ""},
        {"a.d/b", "a.d/", "b", ""},
        {"x/a.tar.GZ", "x/", "a.tar.GZ", "GZ"},
        {"x/.hidden", "x/", ".hidden", "hidden"},
        {"x/name.", "x/", "name.", ""},
        {"a\\b.c", "", "a\\b.c", "c"},  // only "/" separates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(NameOf(c.path), c.name) << c.path;
        EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
        // FolderOf and NameOf split without dropping or doubling a character, so joined they give
        // back every input, the empty one included.
        EXPECT_EQ(FolderOf(c.path) + NameOf(c.path), c.path);
    }
}

TEST(PathText, FolderTextsEndInASlash)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"/", "/"}, {"a", "a/"}, {"", ""},
    };
    // WithSlash adds a slash only where one is missing, and leaves the empty text empty rather
    // than turning it into "/".
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(WithSlash(folder), expected) << folder;
}

TEST(PathText, TrimsAsciiWhiteSpaceAtBothEnds)
{
    // These texts are built with explicit lengths, so the NUL byte belongs to the text. The space
    // after it is trimmed, but the NUL stays because it is not white space.
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\n\v\fx\f\v\n\r\t", "x"},
        {"x", "x"},
        {" \t\r\n", ""},
        {"", ""},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break spaces are text
        {std::string("a\0 ", 3), std::string("a\0", 2)},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Trim(text), expected) << text;
}

TEST(PathText, AsciiFoldingLeavesOtherBytesAlone)
{
    EXPECT_EQ(LowerAscii("AbC-Z@[`{\xC3\x89"), "abc-z@[`{\xC3\x89");
    EXPECT_EQ(UpperAscii("aBc-z@[`{\xC3\xA9"), "ABC-Z@[`{\xC3\xA9");
    // NamesEqual is usable at compile time and folds only ASCII letters, so the two encoded
    // accented letters stay unequal.
    static_assert(NamesEqual("Check.DAT", "check.dat") && !NamesEqual("a", "ab") &&
                  !NamesEqual("\xC3\x89", "\xC3\xA9"));

    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // The order field is the sign of the comparison, and each case is also checked with its
    // arguments swapped for the negated sign. "_" (95) sorts after "A" to "Z" (65 to 90) but
    // before "a" (97), so the result shows that the comparison lowers.
    const Case cases[] = {
        {"abc", "ABC", 0},    {"abc", "abd", -1}, {"B", "a", 1},  {"ab", "ABC", -1},
        {"", "", 0},          {"", "a", -1},      {"_", "a", -1},  // "_" sorts before letters, lowered
        {"\xC3\x89", "a", 1},  // bytes above 127 after ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareFolded(c.a, c.b), c.order) << c.a << " " << c.b;
        EXPECT_EQ(CompareFolded(c.b, c.a), -c.order) << c.b << " " << c.a;
    }

    EXPECT_TRUE(StartsWithFolded("FileList.dat.new", "filelist.dat"));
    EXPECT_TRUE(StartsWithFolded("abc", ""));
    EXPECT_FALSE(StartsWithFolded("file", "filelist"));
    EXPECT_TRUE(EndsWithFolded("libfoo.SO", ".so"));
    EXPECT_TRUE(EndsWithFolded("a.qvltheme", ".QVLTHEME"));
    // A text shorter than the suffix never ends with it.
    EXPECT_FALSE(EndsWithFolded("so", ".so"));
    EXPECT_FALSE(EndsWithFolded("a.sol", ".so"));
}

// FolderOf answers "" for a bare name: the file functions that split a path must then work in
// the current folder, not fail or reach "/".
TEST(PathText, FileFunctionsTakeABareNameInTheCurrentFolder)
{
    CScratchFolder folder;
    char previous[4096];
    // The file calls run while the scratch folder is current, and the previous folder is restored
    // straight after them.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);

    EXPECT_TRUE(plat::WriteFileReplacing("bare.dat", "abc", 3));
    const std::vector<plat::FileInfo> found = plat::FindFiles("*.dat");
    // With an empty folder argument the temporary file lands in the current folder and its name
    // comes back bare, which the FolderOf check below relies on.
    const std::string temp = plat::CreateTempFile("", "qvl-");
    EXPECT_EQ(chdir(previous), 0);

    EXPECT_EQ(folder.Read("bare.dat"), "abc");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "bare.dat");
    EXPECT_EQ(found[0].size, 3u);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(FolderOf(temp), "");
    EXPECT_TRUE(plat::FileExists(folder / temp));
}

}  // namespace
