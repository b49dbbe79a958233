// "qvl scheme" over the test schemes: the answers a scheme author sees for the edge cases of
// scheme loading and lookup, and the keys tried on the way with --verbose.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunCommand.h"

namespace {

std::string Scheme(const std::string& name)
{
    return std::string(QVL_TEST_DATA) + "/schemes/" + name;
}

CommandOutput Qvl(const std::string& arguments)
{
    return RunCommand("'" QVL_APP_DIR "/qvl' scheme " + arguments + " 2>/dev/null");
}

// The last line of the text, without its line end.
std::string LastLine(const std::string& text)
{
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    const size_t end = body.rfind('\n');
    return end == std::string::npos ? body : body.substr(end + 1);
}

TEST(QvlScheme, AnswersTheEdgeCasesAsTheLastLineAlone)
{
    const struct Case {
        const char* arguments;
        const char* answer;
    } kCases[] = {
        // An unknown colour is red; a missing font the fall-back font.
        {"colour popup.list tip.content no-such-key", "255,0,0,0"},
        {"font popup.list tip.content no-such-font", "tahoma 13 700 underline italic"},
        // "margin.left" 0 is answered as 0, for element drawing to fall back to "margin".
        {"metric section x margin.left", "0"},
        {"metric section x margin", "4"},
        {"metric section x margin.top", "0"},
        // A reference to a reference defined later resolves; a chain of three does not.
        {"colour later later first", "40,50,60,0"},
        {"colour chain chain one", "255,0,0,0"},
        {"colour chain chain two", "70,80,90,0"},
        // Percent is clamped to 0..255 and drops the alpha byte.
        {"colour x y brightest", "255,255,255,0"},
        {"colour x y darkest", "0,0,0,0"},
        {"colour x y lighter", "240,120,60,0"},
        {"colour x y base", "200,100,50,128"},
        // Colour strings.
        {"colour x y short-hash", "15,0,0,0"},
        {"colour x y decimal", "10,20,30,0"},
        {"colour x y bare-hex", "255,0,0,0"},
        {"colour x y letter-first", "0,0,0,0"},
        {"colour x y two-digits", "0,0,0,0"},
        // The lookup order.
        {"colour popup-message.banner tip text", "3,3,3,0"},
        {"colour other.banner popup-message.banner text", "2,2,2,0"},
        {"colour a.b content text-link", "4,4,4,0"},
        // Fonts: an unknown face takes the base font name; sizes are held within 1 to 200.
        {"font x y text", "Verdana 11 700 underline"},
        {"font x y unknown-face", "Tahoma 12 400"},
        {"font x y huge", "Arial 200 400"},
        {"font x y tiny", "Arial 1 400 italic"},
        // Metrics held within -4096..4096.
        {"metric x y border", "4096"},
        {"metric x y inset", "-4096"},
        // Images.
        {"image x y background", "6x4"},
        {"image x y background.top-left", "2x3"},
        {"image x y missing", "0x0"},
        {"image x y no-such-image", "none"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.arguments);
        const CommandOutput out = Qvl("--theme '" + Scheme("edge") + "' " + c.arguments);
        EXPECT_EQ(out.code, 0);
        EXPECT_EQ(out.text, std::string(c.answer) + "\n");
    }
}

TEST(QvlScheme, VerboseTellsWhichKeyAnswered)
{
    const CommandOutput suffix =
        Qvl("--verbose --theme '" + Scheme("edge") + "' colour q.banner popup-message.banner text");
    EXPECT_EQ(suffix.code, 0);
    EXPECT_NE(suffix.text.find("tried: q.banner.text, banner.text\n"), std::string::npos) << suffix.text;
    EXPECT_NE(suffix.text.find("answered by: banner.text (kept under the whole key"), std::string::npos);
    EXPECT_EQ(LastLine(suffix.text), "2,2,2,0");

    const CommandOutput unknown =
        Qvl("--theme '" + Scheme("edge") + "' --verbose colour popup.list tip.content nothing");
    EXPECT_NE(unknown.text.find("tried: popup.list.nothing, list.nothing, nothing, tip.content.nothing, "
                                "content.nothing, nothing\n"),
              std::string::npos)
        << unknown.text;
    EXPECT_NE(unknown.text.find("answered by: no key, red, kept under tip.content.nothing\n"), std::string::npos);
    EXPECT_EQ(LastLine(unknown.text), "255,0,0,0");

    const CommandOutput font = Qvl("--verbose --theme '" + Scheme("edge") + "' font x y no-such-font");
    EXPECT_NE(font.text.find("answered by: no key, the fall-back font\n"), std::string::npos) << font.text;
    EXPECT_EQ(LastLine(font.text), "tahoma 13 700 underline italic");
}

TEST(QvlScheme, RefusesWrongUsageAndMissingThemes)
{
    EXPECT_EQ(Qvl("colour x y text").code, 2);  // no theme
    EXPECT_EQ(Qvl("--theme '" + Scheme("edge") + "' shade x y text").code, 2);
    EXPECT_EQ(Qvl("--theme '" + Scheme("edge") + "' colour x y").code, 2);
    EXPECT_EQ(Qvl("--theme /no/such/theme colour x y text").code, 1);
    // A folder without a scheme answers the defaults and says the scheme did not load.
    const CommandOutput empty = Qvl("--theme '" + std::string(QVL_TEST_DATA) + "/drawing' colour x y text");
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.text, "255,0,0,0\n");

    // The command is listed on a line of its own.
    const CommandOutput help = RunCommand("'" QVL_APP_DIR "/qvl' help");
    EXPECT_NE(help.text.find("\n  scheme     prints what a theme's scheme answers"), std::string::npos) << help.text;
}

}  // namespace
