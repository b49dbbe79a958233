// Colour texts: every form, with and without a section to ask for scheme colours.
#include <gtest/gtest.h>

#include "tests/ui/SchemeFixtures.h"
#include "ui/ParseColour.h"

namespace {

constexpr uint32_t kDefault = 0x12345678;

TEST(ParseColourTest, ReadsEveryForm)
{
    struct Case {
        const char* pszText;
        uint32_t uColour;
    } kCases[] = {
        {"", kDefault},
        {"red", 0x0000FF},
        {"NavajoWhite", 0xADDEFF},
        {"grey", 0x808080},
        {"darkslategray", 0x4F4F2F},
        {"transparent", kDefault},
        {"highlight-background", kDefault},  // a scheme key: no section here
        {"#ff8000", 0x0080FF},
        {"#FF800040", 0x400080FF},
        {"#f00", 0x00000F},  // one digit a component, not doubled
        {"#abc", 0x0C0B0A},
        {"#abcd", 0x0D0C0B0A},
        {"#1234567890ab", 0x78563412},  // two digits a component, four at most
        {"#zz00ff", 0xFF0000},  // not a digit: 0
        {"#ab", 0},  // fewer than three digits
        {"#f", 0},
        {"#", 0},
        {"0000ff", 0x0000FF},  // one hexadecimal number, red lowest
        {"80ff", 0x80FF},
        {"ff", kDefault},  // a letter first
        {"0", 0},
        {"10, 20, 30", 0x1E140A},
        {"255, 128 ,0", 0x0080FF},
        {"1,2,3,4", 0x04030201},
        {"256,-1,300", 0x2CFF00},  // low 8 bits
        {"10,20", 0x140A},
        {"ff,0,0", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszText);
        EXPECT_EQ(ParseColour(c.pszText, kDefault), c.uColour);
    }
}

// With a section, a text starting with a letter that is no colour name is the section's scheme
// colour of that key; the other forms read as without one.
TEST(ParseColourTest, ASectionLooksLettersUpInTheScheme)
{
    ASSERT_TRUE(LoadTestScheme("edge"));
    CPathClient section("popup-message.banner", "tip.content");
    struct Case {
        const char* pszText;
        uint32_t uColour;
    } kCases[] = {
        {"text", 0x030303},  // popup-message.banner.text
        {"background", 0x800000},  // navy, from the banner's own element
        {"short-hash", 0x00000F},  // a scheme key found by its suffix
        {"red", 0x0000FF},  // colour names come first
        {"ff", 0x0000FF},  // no such key: red
        {"no-such-colour", 0x0000FF},
        {"#102030", 0x302010},
        {"0000ff", 0x0000FF},
        {"10, 20, 30", 0x1E140A},
        {"", kDefault},
        {"-1", kDefault},  // neither letter nor digit first
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszText);
        EXPECT_EQ(ParseColour(c.pszText, kDefault, &section), c.uColour);
    }
}

}  // namespace
