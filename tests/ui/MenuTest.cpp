// Menus: item paths that make and find submenus, literal "&", item states, and a menu shown
// from a window, whose items the window's sections may change as it opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/HeadlessScreen.h"
#include "platform/Menu.h"
#include "platform/MessageQueue.h"
#include "ui/CommandUI.h"
#include "ui/Menu.h"
#include "ui/WindowSection.h"

namespace {

std::vector<std::string> Texts(plat::HMENU hMenu)
{
    std::vector<std::string> texts;
    // Each item is read by position, with "-" for a separator. The text comes back as stored, so
    // "R&D" reads as "R&&D".
    for (int i = 0; i < plat::GetMenuItemCount(hMenu); ++i) {
        const uint32_t uState = plat::GetMenuState(hMenu, uint32_t(i), plat::MF_BYPOSITION);
        texts.push_back(uState & plat::MF_SEPARATOR ? "-"
                                                    : plat::GetMenuString(hMenu, uint32_t(i), plat::MF_BYPOSITION));
    }
    return texts;
}

uint32_t State(plat::HMENU hMenu, uint32_t uCommand)
{
    // Looking items up by command also searches submenus: command 13 lies under Views but is found
    // from the top menu.
    return plat::GetMenuState(hMenu, uCommand, plat::MF_BYCOMMAND);
}

TEST(MenuTest, PathsMakeEachSubmenuOnceMatchedWithoutCase)
{
    CMenu menu;
    // A path is split at "|". Each part but the last is a submenu, found without regard to case or
    // else made. The first spelling is the one kept.
    EXPECT_TRUE(menu.AppendItem("Views|Daily|Now", 11));
    EXPECT_TRUE(menu.AppendItem("views|DAILY|Later", 12));
    // A third argument of false greys the item, and a fourth of true checks it, as the states of
    // items 13 and 14 show.
    EXPECT_TRUE(menu.AppendItem("Views|Tom & Jerry", 13, false));
    EXPECT_TRUE(menu.AppendItem("Quit", 14, true, true));
    EXPECT_TRUE(menu.AppendItem("R&D|A&&B", 15));
    EXPECT_TRUE(menu.AppendItem("r&d|More", 16));

    const plat::HMENU hTop = menu.GetHandle();
    EXPECT_EQ(Texts(hTop), (std::vector<std::string>{"Views", "Quit", "R&&D"}));
    const plat::HMENU hViews = plat::GetSubMenu(hTop, 0);
    ASSERT_NE(hViews, 0u);
    EXPECT_EQ(Texts(hViews), (std::vector<std::string>{"Daily", "Tom && Jerry"}));
    EXPECT_EQ(Texts(plat::GetSubMenu(hViews, 0)), (std::vector<std::string>{"Now", "Later"}));
    // A literal "&" is stored doubled, so "A&&B" becomes "A&&&&B".
    EXPECT_EQ(Texts(plat::GetSubMenu(hTop, 2)), (std::vector<std::string>{"A&&&&B", "More"}));
    EXPECT_TRUE(State(hTop, 13) & plat::MF_GRAYED);
    EXPECT_TRUE(State(hTop, 14) & plat::MF_CHECKED);

    EXPECT_TRUE(menu.HasSubMenu("VIEWS|daily"));
    EXPECT_FALSE(menu.HasSubMenu("Views|Weekly"));
    EXPECT_FALSE(menu.HasSubMenu("Quit"));  // an item, not a submenu
    EXPECT_EQ(Texts(hViews).size(), 2u);  // asking made nothing
    // Unlike HasSubMenu, GetSubMenu makes every missing submenu along the path.
    const plat::HMENU hTools = menu.GetSubMenu("Tools|Extra");
    ASSERT_NE(hTools, 0u);
    EXPECT_TRUE(menu.HasSubMenu("Tools|Extra"));
    EXPECT_EQ(menu.GetSubMenu("tools|EXTRA"), hTools);
    EXPECT_EQ(CMenu::EscapeText("&a&&b&"), "&&a&&&&b&&");
}

TEST(MenuTest, ItemStatesInsertionsAndRemoval)
{
    CMenu menu;
    for (uint32_t uCommand : {21u, 22u, 23u})
        ASSERT_TRUE(menu.AppendItem("Sort|By " + std::to_string(uCommand), uCommand));
    ASSERT_TRUE(menu.AppendItem("Top", 30));
    const plat::HMENU hTop = menu.GetHandle();

    // The first two arguments are the ends of the range in either order, and the third is the item
    // checked. For example, (23, 21, 22) checks 22 and clears 21.
    menu.CheckRadio(23, 21, 22);  // first and last in either order
    EXPECT_TRUE(State(hTop, 22) & plat::MF_CHECKED);
    EXPECT_FALSE(State(hTop, 21) & plat::MF_CHECKED);
    menu.CheckRadio(21, 23, 23);
    EXPECT_FALSE(State(hTop, 22) & plat::MF_CHECKED);
    EXPECT_TRUE(State(hTop, 23) & plat::MF_CHECKED);
    menu.Enable(21, false);
    EXPECT_TRUE(State(hTop, 21) & plat::MF_GRAYED);
    menu.Enable(21, true);
    EXPECT_FALSE(State(hTop, 21) & plat::MF_GRAYED);
    menu.Check(30, true);
    EXPECT_TRUE(State(hTop, 30) & plat::MF_CHECKED);
    menu.SetDefaultItem(30);
    EXPECT_TRUE(State(hTop, 30) & plat::MF_DEFAULT);

    // Position 0 puts the item first, and 99 is past the end, so that item is appended.
    // InsertSeparator with a path puts the separator at position 1 inside "Sort".
    EXPECT_TRUE(menu.InsertItem("First & foremost", 31, 0));
    EXPECT_TRUE(menu.InsertSeparator(1));
    EXPECT_TRUE(menu.InsertItem("Last", 32, 99));
    EXPECT_TRUE(menu.InsertSeparator("Sort", 1));
    EXPECT_EQ(Texts(hTop), (std::vector<std::string>{"First && foremost", "-", "Sort", "Top", "Last"}));
    EXPECT_EQ(Texts(plat::GetSubMenu(hTop, 2)), (std::vector<std::string>{"By 21", "-", "By 22", "By 23"}));
    menu.RemoveAll();
    EXPECT_EQ(plat::GetMenuItemCount(hTop), 0);
}

// A window whose sections have their say about two commands while a menu opens; the main
// window section has a say about a third.
class MenuWindow : public CWindowSection {
public:
    MenuWindow() : CWindowSection(WT_DIALOG, "menu owner") {}
    bool UpdateCommandUI(CCommandUI& commandUI) override
    {
        // Every command is recorded. Commands 11 and 14 are answered here, and returning false
        // passes the others on, so command 12 is answered by the main window.
        asked.push_back(commandUI.GetCommand());
        if (commandUI.GetCommand() == 11) {
            commandUI.Enable(false);
            return true;
        }
        if (commandUI.GetCommand() == 14) {
            commandUI.SetText("E&xit now");
            commandUI.SetCheck(true);
            return true;
        }
        return false;
    }
    std::vector<uint32_t> asked;
};

class MainWindow : public CWindowSection {
public:
    MainWindow() : CWindowSection(WT_MAIN, "main") {}
    bool UpdateCommandUI(CCommandUI& commandUI) override
    {
        if (commandUI.GetCommand() != 12)
            return false;
        commandUI.SetCheck(true);
        return true;
    }
};

TEST(MenuTest, ShowingAMenuOffersItsItemsAndAnswersTheChoice)
{
    plat::SetVirtualTimerClock(true, 1000);
    {
        MainWindow main;
        MenuWindow window;
        ASSERT_TRUE(main.Create({0, 0, 50, 50}, 0));
        ASSERT_TRUE(window.Create({100, 100, 300, 300}, 0));
        // The main window's handle lets the menu ask it about commands the owner leaves
        // unanswered. It is reset to 0 below, before the main window is destroyed.
        CWindowSection::SetMainWindowHandle(main.GetHWND());
        CMenu menu;
        menu.AppendItem("Views|Daily|Now", 11);
        menu.AppendItem("Views|Daily|Later", 12);
        menu.AppendItem("Quit", 14);

        plat::StartInputScript({"menu-choose Views|Daily|Later"});
        // The script picks items by their texts. Show returns the chosen command, 12.
        EXPECT_EQ(menu.Show(window, {10, 20}), 12u);
        // The top menu was offered as it opened, then each submenu on the way.
        EXPECT_EQ(window.asked, (std::vector<uint32_t>{14, 11, 12}));
        const plat::HMENU hTop = menu.GetHandle();
        EXPECT_TRUE(State(hTop, 11) & plat::MF_GRAYED);
        EXPECT_TRUE(State(hTop, 12) & plat::MF_CHECKED);  // the main window's answer
        EXPECT_TRUE(State(hTop, 14) & plat::MF_CHECKED);
        // Text set through SetText keeps its single "&", unlike text given to AppendItem.
        EXPECT_EQ(Texts(hTop), (std::vector<std::string>{"Views", "E&xit now"}));
        // A null message follows, so that the menu closes properly.
        plat::MSG msg;
        ASSERT_TRUE(plat::PeekMessage(msg, window.GetHWND(), 0, 0, plat::PM_REMOVE));
        // Show leaves a null message queued for the owner window once a choice is made.
        EXPECT_EQ(msg.message, plat::WM_NULL);

        plat::StartInputScript({"menu-dismiss"});
        // Dismissing the menu returns 0.
        EXPECT_EQ(menu.Show(window, {10, 20}), 0u);
        plat::StopInputScript();
        CWindowSection::SetMainWindowHandle(0);
    }
    plat::MSG msg;
    // Messages left after the windows are destroyed are drained so that they cannot reach the next
    // test.
    while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE)) {}
    plat::SetVirtualTimerClock(false);
}

}  // namespace
