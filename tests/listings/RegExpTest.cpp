/*
 * Exercises CRegExp, which compiles its pattern in the constructor and throws CRegExpException
 * when the pattern is malformed. Search then fills a CRegExpMatch with the leftmost match and its
 * groups. Table-driven cases check the text each pattern finds, captured groups and a start
 * offset, the exact message for each bad pattern, and that a runaway backtracking search ends in
 * an exception instead of running on.
 */
#include "foundation/RegExp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the search table: a null expected means Search must return false, and the matched
// text is compared only when it returns true.
struct SearchCase {
    const char* pattern;
    const char* text;
    const char* expected;  // the whole match, or nullptr for no match
};

TEST(RegExp, FindsTheLeftmostMatch)
{
    // The leftmost position wins over alternative order: "cat|dog" in "hotdog cat" gives "dog".
    // "a*" on "bbb" gives an empty match at offset 0. "." matches a newline, and a "]" or "-" at
    // the edge of a bracket is literal. "\<a" finds the "a" of "apple" because the "a"s inside
    // "banana" start no word. "21999" fails because the four digits must sit between the text
    // start or end and ", ".
    const SearchCase cases[] = {
        {"abc", "xxabcabc", "abc"},
        {"a.c", "a\nc", "a\nc"},
        {"^ab", "cab", nullptr},
        {"^ab", "abab", "ab"},
        {"ab$", "abab", "ab"},
        {"ab$", "abc", nullptr},
        {"a*", "bbb", ""},
        {"ba*", "baaa!", "baaa"},
        {"ba+", "b ba", "ba"},
        {"colou?r", "the color red", "color"},
        {"[0-9]+", "abc 2024 x", "2024"},
        {"[^a-z ]+", "abc DEF ghi", "DEF"},
        {"[]x]+", "a]x]b", "]x]"},
        {"[a-]+", "b-a-c", "-a-"},
        {"\\d Star", "Film, 10 Star", "0 Star"},
        {"\\d\\d", "a1b23", "23"},
        {"\\.", "a.b", "."},
        {"\\(x\\)", "f(x)", "(x)"},
        {"cat|dog", "hotdog cat", "dog"},
        {"(a|ab)(c|bcd)", "abcd", "abcd"},
        {"(ab)+c", "xababc", "ababc"},
        {"(ab)*c", "xc", "c"},
        {"x(a|b)*y", "xabbay", "xabbay"},
        {"\\<the\\>", "other then the end", "the"},
        {"\\<a", "banana apple", "a"},
        {"e\\>", "eel apple", "e"},
        {"(^|, )(U|UC|A|12|12A|15|PG|18|R18)($|, )", "Subtitles, UC, 1999", ", UC, "},
        {"(^|, )(U|UC|A|12|12A|15|PG|18|R18)($|, )", "12A", "12A"},
        {"(^|, )[1-2][0-9][0-9][0-9]($|, )", "21999", nullptr},
        {"(^|, )[1-2][0-9][0-9][0-9]($|, )", "Colour, 1999", ", 1999"},
        {"", "abc", ""},
    };
    for (const SearchCase& c : cases) {
        // Names the failing row in the output, since every row runs through the same assertions.
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
        const CRegExp re(c.pattern);
        CRegExpMatch match;
        const bool found = re.Search(c.text, match);
        // ASSERT ends the loop at the first wrong found/not-found result, so GetText is never read
        // after a failed search.
        ASSERT_EQ(found, c.expected != nullptr);
        if (found) {
            EXPECT_EQ(match.GetText(), c.expected);
        }
    }
}

TEST(RegExp, CapturesGroupsAndStartsWhereAsked)
{
    // Group 2 is the optional " of N" part, and group 3, the second number, sits inside it.
    const CRegExp re("Part ([0-9]+)( of ([0-9]+))?");
    CRegExpMatch match;
    ASSERT_TRUE(re.Search("Subtitles, Part 12 of 3", match));
    EXPECT_EQ(match.GetText(1), "12");
    EXPECT_EQ(match.GetText(3), "3");
    // "Subtitles, " is 11 characters long, so the whole match (group 0) starts at offset 11.
    EXPECT_EQ(match.GetStart(0), 11u);

    // Reusing the match object is fine: this search replaces every group, so the earlier "3" in
    // group 3 is gone.
    ASSERT_TRUE(re.Search("Part 2", match));
    EXPECT_EQ(match.GetText(1), "2");
    // A group that took no part in the match reports no group, and its text reads as empty.
    EXPECT_FALSE(match.HasGroup(2));
    EXPECT_EQ(match.GetText(3), "");

    // The last pass through a repeated group is the one kept; "^" holds only at the text start.
    const CRegExp repeated("(a|b)+");
    // In "xxab" the group is passed twice, first on "a" and then on "b", and only "b" is kept.
    ASSERT_TRUE(repeated.Search("xxab", match));
    EXPECT_EQ(match.GetText(1), "b");
    // The third argument is the start offset; the reported start stays relative to the whole text,
    // so the second "b" is at 3.
    EXPECT_TRUE(CRegExp("b").Search("abab", match, 2));
    EXPECT_EQ(match.GetStart(), 3u);
    // The start offset does not make "^" hold: the "b" at offset 1 is not found.
    EXPECT_FALSE(CRegExp("^b").Search("ab", match, 1));
}

// Each malformed pattern must throw from the constructor with a negative code and the fixed
// message for that fault.
TEST(RegExp, MalformedPatternsThrowTheEngineMessage)
{
    const struct {
        const char* pattern;
        const char* message;
    } cases[] = {
        {"(ab", "unmatched ()"},
        {"ab)", "unmatched ()"},
        {"ab\\", "trailing \\"},
        {"[z-a]", "invalid [] range"},
        {"[abc", "unmatched []"},
        {"*a", "?+* follows nothing"},
        {"a|*", "?+* follows nothing"},
        {"a**", "nested *?+"},
        {"(a*)*", "*+ operand could be empty"},
        {"(\\<)+", "*+ operand could be empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        try {
            CRegExp re(c.pattern);
            // Reached only when the constructor accepted a pattern it should have refused.
            ADD_FAILURE() << "compiled";
        } catch (const CRegExpException& e) {
            EXPECT_LT(e.GetCode(), 0);
            EXPECT_STREQ(e.GetText(), c.message);
        }
    }
    // Code 0 has its own message, separate from the negative error codes.
    EXPECT_STREQ(CRegExpException(0).GetText(), "no errors detected");
}

TEST(RegExp, RunawayMatchesAreStopped)
{
    // Nested repetition over a long non-matching text is exponential without a bound.
    const CRegExp re("(a|aa)+b");
    // With no "b" present, each run of "a"s can be split into "a" and "aa" in a growing number of
    // ways, so 200 of them cannot be tried exhaustively.
    const std::string text(200, 'a');
    EXPECT_THROW(re.Search(text), CRegExpException);
    // A long text that matches simply stays well inside the bounds.
    const std::string longText = std::string(100000, 'x') + "Part 7";
    CRegExpMatch match;
    ASSERT_TRUE(CRegExp("Part ([0-9]+)").Search(longText, match));
    EXPECT_EQ(match.GetText(1), "7");
}

}  // namespace
