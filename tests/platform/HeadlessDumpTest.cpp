// Dumps of the headless screen in their exact formats, and the tray and menu state they show.
#include "WindowTestSupport.h"

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

#include <cerrno>

using namespace plat;

namespace {

// The last lines of a text, each without its line end.
std::vector<std::string> LastLines(const std::string& text, size_t count)
{
    // Splits on '\n' only, so a last piece without a line end is dropped: "a\nb" gives just {"a"}.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // Keeps the last count lines: with five lines and count 1, only the fifth is left. Erasing is
    // skipped when there are count lines or fewer.
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - ptrdiff_t(count));
    return lines;
}

}  // namespace

// Sets up three windows, two tray icons, a box and a menu. The script then dumps before any key,
// dumps again while the key's menu is open, and tries to dump to a path that climbs out of the
// folder.
TEST_F(HeadlessWindowTest, ADumpWritesEveryFileInItsExactFormat)
{
    CScratchFolder folder;
    SetDumpFolder(folder.Path());
    const HWND main = Make({10, 20, 410, 320});
    // Tab, newline and backslash come back escaped as \t, \n and \\, which keeps one window per
    // line with tab-separated fields.
    SetWindowText(main, "Guide\tnow\nand \\ then");
    SetWindowTypeAndName(main, 1, "main");
    const HWND popup = Make({900, 500, 1180, 760}, WS_EX_LAYERED | WS_EX_TOPMOST, "PlainWindow");
    // 128 appears as the popup's alpha column, where unlayered windows show 255.
    SetLayeredWindowAttributes(popup, 128, LWA_ALPHA);
    SetWindowTypeAndName(popup, 4, "reminder");
    // Its expected row has 0 where the others have 1, and the dump hook never sees it.
    const HWND hidden = Make({0, 0, 5, 5}, 0, "RecordingWindow", 0, WS_POPUP);

    NOTIFYICONDATA icon;
    icon.hwnd = main;
    icon.id = 1;
    icon.flags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    icon.callbackMessage = WM_TRAYCALLBACK;
    icon.iconSize = {24, 24};
    icon.iconPixels.assign(24 * 24, 0xFF0000FFu);
    icon.tip = "Quilvo Lite\nTonight";
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
    // Same window with a new id makes a second icon, row 1 in tray.txt. Without NIF_ICON, its size
    // shows as 0x0.
    icon.id = 2;
    icon.flags = NIF_TIP | NIF_INFO;
    icon.tip = "second";
    icon.balloonTitle = "New listings";
    icon.balloonText = "C:\\path\tand more";
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));

    // No script is running yet, so the box closes at once with its default. Its row in boxes.txt
    // then ends in 2, not the 0 of a box still open.
    MessageBox(main, "Line one\nline two", "Quilvo Lite", MB_YESNOCANCEL | MB_DEFBUTTON3);

    std::vector<std::pair<HWND, std::string>> hooked;
    // The hook is called once per dumped window, with that dump's folder ending in a slash.
    SetWindowDumpHook([&](HWND hwnd, const std::string& dir) { hooked.emplace_back(hwnd, dir); });
    HMENU views = CreatePopupMenu();
    AppendMenu(views, MF_STRING | MFT_RADIOCHECK | MF_CHECKED, 21, "&Daily");
    const HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING | MF_DEFAULT, 10, "&Open && go");
    AppendMenu(menu, MF_SEPARATOR, 0, "");
    AppendMenu(menu, MF_POPUP, views, "&Views");
    AppendMenu(menu, MF_STRING | MF_GRAYED, 30, "E&xit");
    // A key opens the menu modally. "dump open" then runs inside TrackPopupMenu's own loop, which
    // is why open/menu.txt lists items and before/menu.txt is empty.
    WindowRecorder::OnMessage() = [&](HWND hwnd, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_KEYDOWN)
            TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, hwnd);
        return kDefault;
    };
    // "menu-dismiss" closes the menu, so "quit" reaches the outer RunLoop.
    StartInputScript({"dump before", "key a", "dump open", "menu-dismiss", "dump ../escape", "quit"});
    RunLoop();
    SetWindowDumpHook(nullptr);

    // Each row holds: handle, type, class, name, left, top, width, height, a column that is 0 only
    // for the hidden window, alpha, a column set only for the layered topmost popup, and the
    // escaped title. Width and height come from the rect: 410-10=400 and 320-20=300.
    const std::string windows = std::to_string(main) +
                                "\t1\tRecordingWindow\tmain\t10\t20\t400\t300\t1\t255\t0\t"
                                "Guide\\tnow\\nand \\\\ then\n" +
                                std::to_string(popup) +
                                "\t4\tPlainWindow\treminder\t900\t500\t280\t260\t1\t128\t1\t\n" +
                                std::to_string(hidden) + "\t0\tRecordingWindow\t\t0\t0\t5\t5\t0\t255\t0\t\n";
    EXPECT_EQ(folder.Read("before/windows.txt"), windows);
    // One row per icon in the order added, numbered from 0: tip, balloon title, balloon text
    // escaped like titles, and icon size.
    EXPECT_EQ(folder.Read("before/tray.txt"), "0\tQuilvo Lite\\nTonight\t\t\t24x24\n"
                                              "1\tsecond\tNew listings\tC:\\\\path\\tand more\t0x0\n");
    EXPECT_EQ(folder.Read("before/menu.txt"), "");
    // Single & markers are dropped and && becomes &. A submenu's own row has id 0 and "popup". Its
    // items follow with their path joined by |.
    EXPECT_EQ(folder.Read("open/menu.txt"), "10\tOpen & go\tdefault\n"
                                            "0\t\tseparator\n"
                                            "0\tViews\tpopup\n"
                                            "21\tViews|Daily\tchecked,radio\n"
                                            "30\tExit\tgrayed\n");
    EXPECT_EQ(LastLines(folder.Read("open/boxes.txt"), 1),
              std::vector<std::string>{"Quilvo Lite\tLine one\\nline two\tYes,No,Cancel\t2"});
    // The ".." dump name is refused: nothing is written outside the dump folder.
    EXPECT_FALSE(FileExists(folder / "../escape"));
    using Hooked = std::vector<std::pair<HWND, std::string>>;
    // Only the two dumps that succeeded call the hook, and hidden is never included.
    EXPECT_EQ(hooked, (Hooked{{main, folder / "before/"},
                              {popup, folder / "before/"},
                              {main, folder / "open/"},
                              {popup, folder / "open/"}}));  // visible ones only

    // With the dump folder cleared, WriteDump has nowhere to write and returns false.
    SetDumpFolder("");
    EXPECT_FALSE(WriteDump("nowhere"));
    DestroyMenu(menu);
}

// While the box waits, its row ends with 0. After "answer 2" the row ends with the 2 the script
// gave.
TEST_F(HeadlessWindowTest, ABoxStillOpenIsDumpedWithoutAnAnswer)
{
    CScratchFolder folder;
    SetDumpFolder(folder.Path());
    const HWND w = Make({0, 0, 10, 10});
    WindowRecorder::OnMessage() = [](HWND hwnd, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_KEYDOWN)
            MessageBox(hwnd, "Sure?", "Ask", MB_OKCANCEL);
        return kDefault;
    };
    // Keys go to the foreground window, so w must hold it for "key a" to open the box.
    SetForegroundWindow(w);
    StartInputScript({"key a", "dump asking", "answer 2", "dump answered", "quit"});
    RunLoop();
    EXPECT_EQ(LastLines(folder.Read("asking/boxes.txt"), 1), std::vector<std::string>{"Ask\tSure?\tOK,Cancel\t0"});
    EXPECT_EQ(LastLines(folder.Read("answered/boxes.txt"), 1), std::vector<std::string>{"Ask\tSure?\tOK,Cancel\t2"});
}

// Tip, balloon title and balloon text are cut to 127, 63 and 255 bytes at most, backing off so a
// two-byte character is never split. For example, 126 't' plus two bytes is 128 bytes; 127 would
// end mid-character, so 126 remain.
TEST_F(HeadlessWindowTest, TrayIconsKeepCutTextsAndRefuseBadIcons)
{
    const HWND w = Make({0, 0, 10, 10});
    NOTIFYICONDATA icon;
    icon.hwnd = w;
    icon.id = 1;
    icon.flags = NIF_TIP | NIF_INFO | NIF_ICON;
    const std::string e = "\xC3\xA9";  // two bytes
    icon.tip = std::string(126, 't') + e;
    icon.balloonTitle = std::string(62, 'h') + e;
    icon.balloonText = std::string(254, 'x') + e + "more";
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
    auto icons = GetTrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, std::string(126, 't'));  // 127 bytes would split the character
    EXPECT_EQ(icons[0].balloonTitle, std::string(62, 'h'));
    EXPECT_EQ(icons[0].balloonText, std::string(254, 'x'));
    icon.tip = std::string(125, 't') + e;
    icon.flags = NIF_TIP;
    // NIF_TIP alone changes only the tip, and exactly 127 bytes need no cut.
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, icon));
    EXPECT_EQ(GetTrayIcons()[0].tip, icon.tip);  // exactly 127 bytes stay
    EXPECT_EQ(GetTrayIcons()[0].balloonText, std::string(254, 'x'));  // untouched without NIF_INFO

    // Adding an id that exists fails with EEXIST. Modifying an unknown id fails, and so does
    // adding for a handle that is no window.
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, icon));
    EXPECT_EQ(GetLastError(), EEXIST);
    icon.id = 9;
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, icon));
    icon.hwnd = 0x7FFFFFF0;
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, icon));

    // Pixels must number exactly width times height, with each side from 1 to 256, or both sides
    // zero. So 257x1, 575 pixels for 24x24, a negative side and a single zero side are all
    // refused.
    struct {
        Size size;
        size_t pixels;
        bool accepted;
    } shapes[] = {
        {{24, 24}, 576, true},  {{16, 16}, 256, true},  {{0, 0}, 0, true},    {{256, 1}, 256, true},
        {{257, 1}, 257, false}, {{24, 24}, 575, false}, {{-1, 24}, 0, false}, {{24, 0}, 0, false},
    };
    icon.hwnd = w;
    icon.id = 1;
    icon.flags = NIF_ICON;
    for (const auto& shape : shapes) {
        icon.iconSize = shape.size;
        icon.iconPixels.assign(shape.pixels, 0x80808080u);
        EXPECT_EQ(Shell_NotifyIcon(NIM_MODIFY, icon), shape.accepted) << shape.size.cx << "x" << shape.size.cy;
    }
    EXPECT_EQ(GetTrayIcons()[0].iconSize, (Size{256, 1}));  // the last accepted
    // The size the tray asks for stays 24 whatever sizes the icons were given.
    EXPECT_EQ(GetTrayIconSize(), 24);

    icon.flags = NIF_INFO;
    icon.balloonText = "";
    // NIF_INFO with an empty text clears the whole balloon, title included.
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, icon));
    EXPECT_EQ(GetTrayIcons()[0].balloonTitle, "");  // an empty text takes the balloon away
    // Destroying the window removes its icons without a NIM_DELETE.
    DestroyWindow(w);
    EXPECT_TRUE(GetTrayIcons().empty());  // a window's icons go with it
}

TEST_F(HeadlessWindowTest, MenuItemsAreFoundByCommandInSubmenusOrByPosition)
{
    const HMENU menu = CreatePopupMenu();
    const HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 1, "One"));
    ASSERT_TRUE(AppendMenu(menu, MF_POPUP, sub, "Sub"));
    ASSERT_TRUE(AppendMenu(sub, MF_STRING, 11, "A"));
    ASSERT_TRUE(AppendMenu(sub, MF_STRING, 12, "B"));
    ASSERT_TRUE(AppendMenu(sub, MF_STRING, 13, "C"));
    // By position, the separator goes before Sub, so menu reads One, separator, Sub.
    ASSERT_TRUE(InsertMenu(menu, 1, MF_BYPOSITION | MF_SEPARATOR, 0, ""));
    // MF_BYCOMMAND searches submenus: 12 is found in sub, and the new item goes before it, at
    // sub's position 1.
    ASSERT_TRUE(InsertMenu(menu, 12, MF_BYCOMMAND | MF_STRING, 15, "Before B"));  // into the submenu
    // 999 is not a menu handle, so the popup item is refused.
    EXPECT_FALSE(AppendMenu(menu, MF_POPUP, 999, "missing submenu"));

    EXPECT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(GetMenuItemID(menu, 0), 1u);
    EXPECT_EQ(GetMenuItemID(menu, 1), 0u);  // separator
    EXPECT_EQ(GetMenuItemID(menu, 2), kMenuItemNotFound);  // submenu
    EXPECT_EQ(GetSubMenu(menu, 2), sub);
    EXPECT_EQ(GetMenuString(sub, 1, MF_BYPOSITION), "Before B");

    // EnableMenuItem finds 12 through the parent menu and returns the item's previous state.
    EXPECT_EQ(EnableMenuItem(menu, 12, MF_GRAYED), uint32_t(MF_ENABLED));
    EXPECT_EQ(EnableMenuItem(menu, 12, MF_ENABLED), uint32_t(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(menu, 99, MF_GRAYED), kMenuItemNotFound);
    EXPECT_EQ(CheckMenuItem(menu, 1, MF_CHECKED), uint32_t(MF_UNCHECKED));
    EXPECT_EQ(GetMenuState(menu, 1, MF_BYCOMMAND), uint32_t(MF_CHECKED));

    ASSERT_TRUE(CheckMenuItem(sub, 13, MF_CHECKED) != kMenuItemNotFound);
    // The range is the run of positions between the items with ids 13 and 11: sub's positions 3
    // down to 0. So 15, at position 1, lies inside though its id does not, and 13 loses its check.
    ASSERT_TRUE(CheckMenuRadioItem(menu, 13, 11, 15, MF_BYCOMMAND));  // the range in either order
    EXPECT_EQ(GetMenuState(sub, 15, MF_BYCOMMAND), uint32_t(MF_CHECKED | MFT_RADIOCHECK));
    EXPECT_EQ(GetMenuState(sub, 13, MF_BYCOMMAND), 0u);
    // 11 and 12 span positions 0 to 2, and 13 sits at position 3.
    EXPECT_FALSE(CheckMenuRadioItem(menu, 11, 12, 13, MF_BYCOMMAND));  // outside the range
    EXPECT_FALSE(CheckMenuRadioItem(menu, 1, 12, 12, MF_BYCOMMAND));  // not in one menu

    // Position 2 is B (12), then command 11 is A at position 0. Setting A clears B, as checked
    // below.
    ASSERT_TRUE(SetMenuDefaultItem(sub, 2, true));
    ASSERT_TRUE(SetMenuDefaultItem(sub, 11, false));
    EXPECT_EQ(GetMenuState(sub, 2, MF_BYPOSITION) & MF_DEFAULT, 0u);  // one default at a time
    EXPECT_EQ(GetMenuState(sub, 0, MF_BYPOSITION) & MF_DEFAULT, uint32_t(MF_DEFAULT));
    // 11 lives in sub, not directly in menu, so menu gets no default.
    EXPECT_FALSE(SetMenuDefaultItem(menu, 11, false));  // the default is an item of the menu itself

    // Removing One leaves the separator and Sub.
    ASSERT_TRUE(RemoveMenu(menu, 0, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    // Position 1 is now Sub. Deleting it destroys sub too, unlike RemoveMenu below.
    ASSERT_TRUE(DeleteMenu(menu, 1, MF_BYPOSITION));  // destroys the submenu with it
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_TRUE(DestroyMenu(menu));
    // A destroyed handle cannot be destroyed again.
    EXPECT_FALSE(DestroyMenu(menu));
    // Removing a submenu's item leaves the submenu to its maker.
    const HMENU outer = CreatePopupMenu(), kept = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(outer, MF_POPUP, kept, "Kept"));
    ASSERT_TRUE(RemoveMenu(outer, 0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(kept));
    EXPECT_TRUE(DestroyMenu(outer));
    EXPECT_TRUE(DestroyMenu(kept));

    // With no input to answer it, a menu is dismissed as soon as its loop has nothing to do.
    const HWND w = Make({0, 0, 10, 10});
    const HMENU lone = CreatePopupMenu();
    AppendMenu(lone, MF_STRING, 5, "Only");
    // Posted before the menu opens, so the menu's loop must dispatch it before finding nothing
    // else to do.
    PostMessage(w, WM_USER, 0, 0);
    // Clears what was recorded so far, so the count below sees only the menu's dispatch.
    WindowRecorder::Take();
    // With no script, the menu closes with no choice, and TPM_RETURNCMD returns 0.
    EXPECT_EQ(TrackPopupMenu(lone, TPM_RETURNCMD, 0, 0, w), 0u);
    EXPECT_EQ(WindowRecorder::Take({WM_USER}).size(), 1u);  // dispatched inside the menu's loop
    DestroyMenu(lone);
}

// Runs in a child process of the test below, whose environment names the input script and the
// dump folder: the script starts when the loop first waits with a window made.
TEST(HeadlessFromTheEnvironment, ChildProcess)
{
    // The variable keeps this test from running in an ordinary run, where no script or dump folder
    // is set.
    if (GetEnv("QVL_TEST_HEADLESS_CHILD") != "1")
        GTEST_SKIP() << "runs as the child of TheVariablesDriveARun";
    ASSERT_TRUE(RegisterClass({"ChildWindow", 0, DefWindowProc}));
    const HWND hwnd = CreateWindowEx(0, "ChildWindow", "Child", WS_POPUP | WS_VISIBLE, 5, 6, 70, 80, 0, 0);
    ASSERT_NE(hwnd, 0u);
    Rect work = GetWorkAreaAt({0, 0});
    // The 640x480 screen loses a 40-pixel taskbar on the left, so the work area starts at x 40.
    EXPECT_EQ(work, (Rect{40, 0, 640, 480}));  // QVL_HEADLESS_SCREEN and QVL_HEADLESS_TASKBAR
    MSG msg;
    // The script's "quit" ends the loop with wParam 0.
    while (GetMessage(msg))
        DispatchMessage(msg);
    EXPECT_EQ(msg.wParam, 0u);
}

TEST(HeadlessFromTheEnvironment, TheVariablesDriveARun)
{
    CScratchFolder folder;
    // A byte-order mark, Windows line ends and a comment.
    folder.Write("input.txt", "\xEF\xBB\xBF# a run\r\nwait 10\r\ndump first\r\nquit\r\nwait 999999\r\n");
    // Strips every QVL_ variable from this process's environment, so only the settings listed next
    // reach the child.
    std::vector<std::string> env = EnvironmentWithout({"QVL_"});
    env.insert(env.end(), {"QVL_PLATFORM=headless", "QVL_TEST_HEADLESS_CHILD=1", "QVL_VIRTUAL_TIMERS=1",
                           "QVL_HEADLESS_INPUT=" + folder / "input.txt", "QVL_HEADLESS_DUMP=" + folder / "dumps",
                           "QVL_HEADLESS_SCREEN=640x480", "QVL_HEADLESS_TASKBAR=left"});
    // Runs this same executable, filtered to the child test, with the child's stderr captured to a
    // file.
    const pid_t child = StartProgram({ExecutablePath(), "--gtest_filter=HeadlessFromTheEnvironment.ChildProcess"}, env,
                                     folder / "stderr.txt");
    ASSERT_NE(child, 0);
    // The child's stderr is printed on failure or after 60 seconds.
    EXPECT_EQ(WaitForExit(child, std::chrono::seconds(60)), 0) << folder.Read("stderr.txt");
    const std::string windows = folder.Read("dumps/first/windows.txt");
    // CreateWindowEx took width and height, so 5, 6, 70, 80 show as given. "dump first" ran after
    // "wait 10", and "wait 999999" after the quit never ran.
    EXPECT_NE(windows.find("\t0\tChildWindow\t\t5\t6\t70\t80\t1\t255\t0\tChild\n"), std::string::npos) << windows;
    // The byte-order mark, CR line ends and comment line must all be taken as script lines, not
    // logged as bad events.
    EXPECT_EQ(folder.Read("stderr.txt").find("is not an event"), std::string::npos);
}
