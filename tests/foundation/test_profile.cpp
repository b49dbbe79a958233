/*
 * Checks the INI-style profile reader. Each test writes a file to a scratch folder, loads it, then
 * queries it by section and key. Section and key names match without regard to case, values lose
 * the blanks around them, comment lines and lines without "=" are skipped, and a later key wins. A
 * failed lookup leaves the caller's output as it was. Lookup bundles one write, load and query and
 * turns a miss into an empty optional.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "foundation/FileUtils.h"
#include "foundation/ProfileFile.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::optional<std::string> Lookup(const std::string& text, const char* section, const char* key)
{
    CScratchFolder dir;
    EXPECT_TRUE(WriteTextFile(dir / "p.ini", text));
    CProfileFile profile;
    EXPECT_TRUE(profile.Load(dir / "p.ini"));
    // The sentinel shows that a failed lookup leaves the output untouched.
    std::string value = "unchanged";
    if (!profile.GetString(section, key, value)) {
        EXPECT_EQ(value, "unchanged");
        return std::nullopt;
    }
    return value;
}

}  // namespace

TEST(ProfileFile, SectionsKeysAndComments)
{
    CScratchFolder dir;
    ASSERT_TRUE(WriteTextFile(dir / "p.ini", "[A]\nx=1\n;comment\ny = two \n"));
    CProfileFile profile;
    ASSERT_TRUE(profile.Load(dir / "p.ini"));
    std::string s;
    EXPECT_TRUE(profile.GetString("A", "y", s));
    EXPECT_EQ(s, "two");
    int n = 0;
    // Section "a" and key "X" still find "[A]" and "x".
    EXPECT_TRUE(profile.GetInt("a", "X", n));
    EXPECT_EQ(n, 1);
    bool b = false;
    // The value "1" reads as true.
    EXPECT_TRUE(profile.GetBool("A", "x", b));
    EXPECT_TRUE(b);
    // A comment line defines no key, even when asked for by its full text.
    EXPECT_FALSE(profile.GetString("A", ";comment", s));
    EXPECT_FALSE(profile.GetString("B", "x", s));
    EXPECT_FALSE(profile.GetInt("A", "z", n));
    // A failed GetInt leaves n at its earlier value, 1.
    EXPECT_EQ(n, 1);
}

TEST(ProfileFile, ParsingCases)
{
    const std::string longValue(2000, 'v');
    struct Case {
        std::string text;
        const char *section, *key;
        std::optional<std::string> expected;
    } cases[] = {
        {"[S]\r\nk = v\r\n", "s", "K", "v"},
        {"[S]\nk=v", "S", "k", "v"},  // no final line break
        {"[S]\nk=a;b [c]\n", "S", "k", "a;b [c]"},  // ";" and "[" inside a value
        {"[S]\nk=1\nk=2\n", "S", "k", "2"},  // a later value wins
        {"[S]\na=1\n[s]\nb=2\n", "S", "a", std::nullopt},  // a repeated section starts afresh
        {"[S]\na=1\n[s]\nb=2\n", "S", "b", "2"},
        {"[S]\n   ; k=5\n", "S", "k", std::nullopt},  // indented comment
        {"k=1\n[S]\n", "S", "k", std::nullopt},  // keys before any section
        {"[S] ; note\nk=1\n", "S", "k", "1"},
        {"[S]\nnot a key\nk=1\n", "S", "k", "1"},  // a line without "="
        {"[ Spaced Name ]\nk=1\n", "spaced name", "k", "1"},
        {"[S]\nlong=" + longValue + "\nk=1\n", "S", "long", std::nullopt},  // over-long token
        {"[S]\nlong=" + longValue + "\nk=1\n", "S", "k", "1"},
        {"[S]\nk=\n", "S", "k", ""},
    };
    // The failure message shows the first 40 characters of the case's text.
    for (const Case& c : cases)
        EXPECT_EQ(Lookup(c.text, c.section, c.key), c.expected) << c.text.substr(0, 40);
}

TEST(ProfileFile, NumbersAsTheCLibraryReadsThem)
{
    CScratchFolder dir;
    // Numbers read the way the C library reads them. "12abc" stops at the first non-digit and
    // gives 12, an overflow is clamped to INT_MAX, and "x" gives 0, yet every lookup still reports
    // success.
    ASSERT_TRUE(WriteTextFile(dir / "n.ini", "[N]\na=12abc\nb=-7\nc=99999999999\nd=x\ne=0\n"));
    CProfileFile profile;
    ASSERT_TRUE(profile.Load(dir / "n.ini"));
    const std::pair<const char*, int> cases[] = {{"a", 12}, {"b", -7}, {"c", INT_MAX}, {"d", 0}, {"e", 0}};
    for (auto [key, expected] : cases) {
        int n = 1234;
        EXPECT_TRUE(profile.GetInt("N", key, n));
        EXPECT_EQ(n, expected) << key;
    }
    bool b = true;
    EXPECT_TRUE(profile.GetBool("N", "e", b));
    // "0" reads as false.
    EXPECT_FALSE(b);
}

TEST(ProfileFile, LoadAndReload)
{
    CScratchFolder dir;
    CProfileFile profile;
    std::string s;
    ASSERT_TRUE(WriteTextFile(dir / "p.ini", "[S]\nk=1\n"));
    ASSERT_TRUE(profile.Load(dir / "p.ini"));
    ASSERT_TRUE(WriteTextFile(dir / "p.ini", "[S]\nk=2\n"));
    // Reload rereads the path last given to Load, so it sees the rewritten value 2.
    ASSERT_TRUE(profile.Reload());
    EXPECT_TRUE(profile.GetString("S", "k", s));
    EXPECT_EQ(s, "2");
    // A Load that fails also drops what the earlier Load read.
    EXPECT_FALSE(profile.Load(dir / "missing.ini"));
    EXPECT_FALSE(profile.GetString("S", "k", s));  // the earlier content is gone
}
