// The headless screen end to end: the program runs the theme "skincheck" on virtual timers with
// an input script and a dump folder. The tray icon and its tip are in tray.txt, tray clicks
// reach the theme's callbacks, a ContextMenu shown from the tray is listed in menu.txt while it
// is open, and the input script's events reach the menu's nested loop, which answers the
// chosen item (also one of a sub-menu), or 0 when the menu is dismissed.
#include <gtest/gtest.h>

#include "tests/themerun/ThemeRunFixture.h"

namespace themerun {
namespace {

class SkinThemeRun : public ThemeRun {
protected:
    // The lines of a dump file, split at tabs.
    std::vector<std::vector<std::string>> DumpRows(const std::string& dump, const std::string& file) const
    {
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(Read("dumps/" + dump + "/" + file));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            rows.push_back(fields);
        }
        return rows;
    }
};

TEST_F(SkinThemeRun, TrayClicksAndTheTrayMenuAreDrivenByTheInputScript)
{
    WriteSettings("skincheck");
    Write("input.txt", "# the skin check's events\n"
                       "wait 50\n"
                       "tray left-click\n"
                       "tray double-click\n"
                       "dump idle\n"
                       "tray right-click\n"
                       "wait 10\n"
                       "dump menu\n"
                       "menu-choose Views|Sport\n"
                       "no such event\n"
                       "tray right-click\n"
                       "menu-dismiss\n"
                       "tray right-click\n"
                       "menu-choose Exit\n");
    const int code = RunProgram(
        {}, {"QVL_VIRTUAL_TIMERS=1", "QVL_HEADLESS_INPUT=" + Path("input.txt"), "QVL_HEADLESS_DUMP=" + Path("dumps")});
    ASSERT_EQ(code, 0) << Read("stderr");

    // A double click starts with a click of its own, as on the desktop.
    EXPECT_EQ(ScriptLines(),
              (std::vector<std::string>{"ready", "tray left-click", "tray left-click", "tray double-click",
                                        "menu chose 22", "menu chose 0", "menu chose 99", "quit"}));

    // The main window and the tray icon with its tip.
    const auto windows = DumpRows("idle", "windows.txt");
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_GE(windows[0].size(), 12u);
    EXPECT_EQ(windows[0][1], "1");  // type
    EXPECT_EQ(windows[0][2], "QuilvoLite");  // class name
    const auto tray = DumpRows("idle", "tray.txt");
    ASSERT_EQ(tray.size(), 1u);
    EXPECT_EQ(tray[0][0], "0");
    EXPECT_EQ(tray[0][1], "Quilvo Lite skin check");

    // No menu while idle; the open menu's items in order while it runs, "Top" inserted first,
    // with their texts as the menu shows them.
    EXPECT_TRUE(DumpRows("idle", "menu.txt").empty());
    const auto menu = DumpRows("menu", "menu.txt");
    std::vector<std::string> texts;
    for (const auto& row : menu) {
        ASSERT_GE(row.size(), 2u);
        texts.push_back(row[1]);
    }
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Top");
    EXPECT_EQ(texts[1], "Now and next");
    EXPECT_EQ(texts[2], "Views");
    EXPECT_EQ(menu[0][0], "5");
    EXPECT_EQ(menu[1][0], "10");

    // The unknown line is logged and skipped.
    bool bSkipped = false;
    for (const std::string& line : LogTexts())
        bSkipped = bSkipped || line.find("no such event") != std::string::npos;
    EXPECT_TRUE(bSkipped);
}

}  // namespace
}  // namespace themerun
