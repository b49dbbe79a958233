// Script windows in a running program: the application runs the test theme "windowcheck" in this
// process, headless, with its program folder, home and runtime folders in a fresh temporary
// folder. The theme drives its windows through the test's own script functions and records
// what it saw; the log shows what the program did.
#include <gtest/gtest.h>
#include <js/Array.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "app/GuideApplication.h"
#include "app/WindowSectionForJS.h"
#include "foundation/Log.h"
#include "platform/HeadlessScreen.h"
#include "platform/Input.h"
#include "platform/Instance.h"
#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "script/JSObject.h"
#include "script/ProgrammeObject.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScratchFolder.h"
#include "tools/qvl-listings-server/ListingsServer.h"
#include "ui/PopupMessage.h"
#include "ui/PopupProgrammeList.h"
#include "ui/PopupServices.h"
#include "ui/TransientWindow.h"
#include "ui/WindowSection.h"
#include "update/RequestManager.h"

namespace fs = std::filesystem;

namespace {

// Texts the theme passed to record(), in call order. SetUp empties it, and Run returns it once the
// application is gone. Run itself never clears it, so a test that calls Run twice must clear it in
// between, as the failed-update test does.
std::vector<std::string> g_records;

// Joins the thread while answering what it sends to this one, as the message loop would.
void WaitAnsweringSentMessages(std::thread& thread)
{
    // The sender's SendMessage waits until this thread answers it, so a plain thread.join() here
    // would leave both threads waiting. The joiner thread does the blocking join, and this thread
    // waits in plat::Thread::Join instead, which answers sends meanwhile.
    plat::Thread joiner([&thread] { thread.join(); });
    joiner.Join();
}

// record(text): what the script saw.
bool Record(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // args.get(0) is undefined when the script passed nothing, so record() with no argument still
    // appends whatever JSValueToText makes of undefined.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    g_records.push_back(JSValueToText(cx, args.get(0)));
    args.rval().setUndefined();
    return true;
}

// testSend(window, message, wParam, lParam) and testPost(...): the message the system would give.
bool TestSend(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // All four arguments go through JSValueToInt, the first as the window handle. The LRESULT the
    // window answers is handed back to the script as a double.
    const plat::LRESULT result = plat::SendMessage(JSValueToInt(cx, args.get(0)), JSValueToInt(cx, args.get(1)),
                                                   JSValueToInt(cx, args.get(2)), JSValueToInt(cx, args.get(3)));
    args.rval().setNumber(double(result));
    return true;
}

bool TestPost(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The script gets PostMessage's success as a boolean. The message itself is handled later,
    // when a message loop on this thread fetches it.
    args.rval().setBoolean(plat::PostMessage(JSValueToInt(cx, args.get(0)), JSValueToInt(cx, args.get(1)),
                                             JSValueToInt(cx, args.get(2)), JSValueToInt(cx, args.get(3))));
    return true;
}

// testBroadcast(name): a registered message broadcast to every top-level window ("QVL_Exit" from
// another copy, "TaskbarCreated" from the shell), as the broadcast listener hands it on, without
// reaching the real copies of this user.
bool TestBroadcast(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The name is turned into its registered message id, and that id is posted with wParam and
    // lParam both 0. It goes only to the windows of the calling thread, which is how other
    // processes stay untouched.
    args.rval().setBoolean(plat::PostToThreadWindows(
        plat::GetCurrentThreadId(), plat::RegisterWindowMessage(JSValueToText(cx, args.get(0))), 0, 0));
    return true;
}

// testSendErrorMessage(window, text) and testSendBalloonMessage(window, text, address): what a
// component on another thread hands to the script.
bool TestSendErrorMessage(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const plat::HWND hwnd = JSValueToInt(cx, args.get(0));
    const std::string text = JSValueToText(cx, args.get(1));
    // The record points into text, a local of this function. The pointer stays valid for the whole
    // send because the sender is joined before the function returns.
    CErrorMessageRecord record;
    record.pszText = text.c_str();
    // The send comes from a separate thread, so the window gets a message from another thread.
    // This thread answers it while it waits in WaitAnsweringSentMessages.
    std::thread sender([&] { plat::SendMessage(hwnd, MSG_ERROR_MESSAGE, plat::WPARAM(&record), 0); });
    WaitAnsweringSentMessages(sender);
    args.rval().setUndefined();
    return true;
}

bool TestSendBalloonMessage(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const plat::HWND hwnd = JSValueToInt(cx, args.get(0));
    const std::string text = JSValueToText(cx, args.get(1));
    const std::string address = JSValueToText(cx, args.get(2));
    // As with the error report, both pointers refer to this function's locals, and those outlive
    // the sender because it is joined below.
    CBalloonMessageRecord record;
    record.pszText = text.c_str();
    record.pszAddress = address.c_str();
    // Unlike testStartSender, this call does not return until the window has answered the balloon
    // report.
    std::thread sender([&] { plat::SendMessage(hwnd, MSG_BALLOON_MESSAGE, plat::WPARAM(&record), 0); });
    WaitAnsweringSentMessages(sender);
    args.rval().setUndefined();
    return true;
}

// testStartSender(window, "error" or "balloon", text, [address]): a thread of the program that
// sends the report to the window and then ends; testStopSender(ms) joins it as stopping an
// update joins the update's worker, answering what it sends meanwhile, and answers whether it
// ended within that time.
std::unique_ptr<plat::Thread> g_pSender;

bool TestStartSender(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // This returns without waiting. The new thread's send stays pending until this thread answers
    // it, for example in a message loop or while testStopSender waits.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const plat::HWND hwnd = JSValueToInt(cx, args.get(0));
    // Any second argument other than exactly "balloon" sends an error report.
    const bool bBalloon = JSValueToText(cx, args.get(1)) == "balloon";
    std::string text = JSValueToText(cx, args.get(2));
    // Without a fourth argument the address is an empty string.
    std::string address = args.length() > 3 ? JSValueToText(cx, args.get(3)) : std::string();
    // [=] copies text, address, hwnd and the flag into the thread's function. The record's
    // pointers therefore point at those copies, which live as long as the thread, not at this
    // call's locals. The new thread takes g_pSender's place.
    g_pSender = std::make_unique<plat::Thread>([=] {
        if (bBalloon) {
            CBalloonMessageRecord record;
            record.pszText = text.c_str();
            record.pszAddress = address.c_str();
            plat::SendMessage(hwnd, MSG_BALLOON_MESSAGE, plat::WPARAM(&record), 0);
        } else {
            CErrorMessageRecord record;
            record.pszText = text.c_str();
            plat::SendMessage(hwnd, MSG_ERROR_MESSAGE, plat::WPARAM(&record), 0);
        }
    });
    args.rval().setUndefined();
    return true;
}

bool TestStopSender(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // When no sender was ever started, the answer is true without waiting. Otherwise JoinFor waits
    // up to the given milliseconds, and its result is the answer.
    const bool bJoined = !g_pSender || g_pSender->JoinFor(uint32_t(JSValueToInt(cx, args.get(0))));
    args.rval().setBoolean(bJoined);
    return true;
}

// testVisible(window handle)
bool TestVisible(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setBoolean(plat::IsWindowVisible(JSValueToInt(cx, args.get(0))));
    return true;
}

// Shared by the text-returning functions. Returning false when JSNewText yields null makes the
// engine treat the call as failed instead of returning a value.
bool SetTextResult(JSContext* cx, const JS::CallArgs& args, const std::string& text)
{
    JSString* str = JSNewText(cx, text);
    if (!str)
        return false;
    args.rval().setString(str);
    return true;
}

// testUpdateRect(window handle): what waits to be painted, "l,t,r,b", or "nothing".
bool TestUpdateRect(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    plat::Rect rect;
    // Both a window with no pending paint and one whose pending rect is empty answer "nothing".
    // For example, a freshly shown 200x100 client gives "0,0,200,100", as the show-redraw-cursor
    // test expects.
    if (!plat::GetUpdateRect(JSValueToInt(cx, args.get(0)), rect) || rect.IsEmpty())
        return SetTextResult(cx, args, "nothing");
    return SetTextResult(cx, args,
                         std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) +
                             "," + std::to_string(rect.bottom));
}

// testCursorShape(): the system cursor's shape by name.
bool TestCursorShape(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Only six shapes have names here.
    switch (plat::GetCursor()) {
    case plat::IDC_ARROW:
        return SetTextResult(cx, args, "arrow");
    case plat::IDC_HAND:
        return SetTextResult(cx, args, "hand");
    case plat::IDC_WAIT:
        return SetTextResult(cx, args, "wait");
    case plat::IDC_NO:
        return SetTextResult(cx, args, "no");
    case plat::IDC_SIZEWE:
        return SetTextResult(cx, args, "size-we");
    case plat::IDC_SIZENS:
        return SetTextResult(cx, args, "size-ns");
    default:
        // Any other cursor comes back as its number in decimal, so an unexpected shape still shows
        // in the records.
        return SetTextResult(cx, args, std::to_string(plat::GetCursor()));
    }
}

// testInput(lines): the input script from here on (the headless screen's events, delivered by
// whichever loop waits next).
bool TestInput(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::vector<std::string> lines;
    // The array is rooted because reading its elements can run script and so trigger garbage
    // collection. A first argument that is not an object leaves it null, and the list stays empty.
    JS::RootedObject array(cx, args.get(0).isObject() ? &args.get(0).toObject() : nullptr);
    uint32_t uLength = 0;
    // When the length cannot be read, no lines are gathered at all.
    if (array && JS::GetArrayLength(cx, array, &uLength)) {
        for (uint32_t i = 0; i < uLength; ++i) {
            JS::RootedValue line(cx);
            // An element that JS_GetElement fails to read is left out, so the lines after it move
            // up one place.
            if (JS_GetElement(cx, array, i, &line))
                lines.push_back(JSValueToText(cx, line));
        }
    }
    // Called with whatever was gathered, an empty list included.
    plat::StartInputScript(lines);
    args.rval().setUndefined();
    return true;
}

// testProgramme(title, channel name): a script Programme of a programme on now on that channel.
bool TestProgramme(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The counter is static, so it keeps counting across calls and across tests in the same
    // process. Each programme gets a fresh id from 1000 upward, used both for its own ids and for
    // its channel assignment.
    static uint32_t s_uNextID = 1000;
    const uint32_t uID = s_uNextID++;
    // Seconds since the epoch, truncated to 32 bits. The programme's two times are 600 seconds
    // before and 1800 seconds after this; at now = 10000 they are 9400 and 11800.
    const uint32_t uNow = uint32_t(time(nullptr));
    auto pAssignment = std::make_shared<const CChannelAssignment>(uID, uID, "", JSValueToText(cx, args.get(1)));
    auto pProgramme = std::make_shared<CProgramme>(JSValueToText(cx, args.get(0)), "A programme.", 1, uNow - 600,
                                                   uNow + 1800, uID, uID, pAssignment, std::vector<uint16_t>{}, 0);
    return ProgrammeValue(cx, pProgramme, args.rval());
}

CProgrammePtr ProgrammeArgument(JSContext* cx, const JS::CallArgs& args)
{
    // Anything but an object gives a null programme. For an object, the result is whatever
    // ProgrammeOfObject finds in it.
    return args.get(0).isObject() ? ProgrammeOfObject(&args.get(0).toObject()) : nullptr;
}

// testProgrammeTip(programme): what a popup item hears when it asks for the programme's tip,
// "true TEXT" or "false TEXT".
bool TestProgrammeTip(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // When no popup services are registered, the answer is "false no services". Otherwise
    // GetProgrammeTip fills text, and its return value picks the prefix.
    std::string text = "no services";
    bool bAnswer = false;
    if (IPopupServices* pServices = GetPopupServices())
        bAnswer = pServices->GetProgrammeTip(ProgrammeArgument(cx, args), text);
    return SetTextResult(cx, args, (bAnswer ? "true " : "false ") + text);
}

// testRecommendProgramme(programme) and testRecommendToFriend(): the popups' recommend links.
bool TestRecommendProgramme(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    IPopupServices* pServices = GetPopupServices();
    // Without popup services the answer is false, and nothing is called.
    args.rval().setBoolean(pServices && pServices->RecommendProgramme(ProgrammeArgument(cx, args)));
    return true;
}

bool TestRecommendToFriend(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    IPopupServices* pServices = GetPopupServices();
    // Same rule as testRecommendProgramme: without services the answer is false.
    args.rval().setBoolean(pServices && pServices->RecommendToFriend());
    return true;
}

// testPopupList(): the titles of the programme list popup there is, or "none".
bool TestPopupList(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CPopupProgrammeList* pPopup = CPopupProgrammeList::GetCurrent();
    if (!pPopup)
        return SetTextResult(cx, args, "none");
    std::string text;
    // Titles are joined with ", " and wrapped in brackets. A list holding Film and News gives
    // "[Film, News]", and a popup with no items gives "[]".
    for (const auto& pItem : pPopup->GetList().GetItems())
        text += (text.empty() ? "" : ", ") + pItem->GetProgramme()->GetTitle();
    return SetTextResult(cx, args, "[" + text + "]");
}

// testPopupMessage(): the popup message there is as "banner | message | close text" (plain
// texts), or "none"; testPopupWidth(): its window's width (0 for none).
bool TestPopupMessage(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CPopupMessage* pPopup = CPopupMessage::GetCurrent();
    if (!pPopup)
        return SetTextResult(cx, args, "none");
    // A popup without a close link shows "-" in the third part, as in "Second | Narrow | -".
    return SetTextResult(cx, args,
                         pPopup->GetBanner().GetPlainText() + " | " + pPopup->GetMessage().GetPlainText() + " | " +
                             (pPopup->GetCloseLink() ? pPopup->GetCloseLink()->GetPlainText() : "-"));
}

bool TestPopupWidth(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CPopupMessage* pPopup = CPopupMessage::GetCurrent();
    // Zero also stands for "no popup", so it cannot be told apart from a zero-width window.
    args.rval().setInt32(pPopup ? pPopup->GetWindowRect().Width() : 0);
    return true;
}

// testSectionAt(window name, path): the screen point in the middle of the section that the path
// names from the visible window of that name, "X Y" for the input script; the path's names,
// separated by "/", each name a child of the one before (the first a child of the window).
// Otherwise a text in brackets that names what is missing, which the input script skips and logs.
bool TestSectionAt(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const std::string strWindow = JSValueToText(cx, args.get(0));
    const std::string strPath = JSValueToText(cx, args.get(1));
    // Only the first open window that has the name and is visible is searched. When the path fails
    // in it, the function returns without trying later windows of the same name.
    for (CWindowSection* pWindow : GetOpenWindows()) {
        if (pWindow->GetName() != strWindow || !pWindow->IsWindowVisible())
            continue;
        CSection* pSection = pWindow;
        // The path "list/row" goes: start 0, slash 4, name "list", start 5. Then find gives npos,
        // slash is clamped to 8, name "row", and start 9 ends the loop. An empty path, or one
        // ending in "/", looks for a child with an empty name.
        for (size_t start = 0; start <= strPath.size();) {
            // find answers npos once no slash is left, and min clamps it to the end, so the last
            // name runs to the end of the path.
            const size_t slash = std::min(strPath.find('/', start), strPath.size());
            const std::string name = strPath.substr(start, slash - start);
            CSection* pFound = nullptr;
            std::string strChildren;
            for (CSection* pChild : pSection->GetChildren()) {
                strChildren += (strChildren.empty() ? "" : ", ") + pChild->GetName();
                // The first child with the name is kept, while the loop goes on listing every
                // child's name for the bracketed answer.
                if (!pFound && pChild->GetName() == name)
                    pFound = pChild;
            }
            if (!pFound)  // an input line that says what is there
                return SetTextResult(cx, args, "(no " + name + " in " + strChildren + ")");
            pSection = pFound;
            start = slash + 1;
        }
        plat::Point origin{0, 0};
        // Offsets the section's rect by the screen position of the window's client origin. With
        // origin (100,50) and rect 10,20,30,40 the answer is "120 80", using integer halves.
        plat::ClientToScreen(pWindow->GetHWND(), origin);
        const plat::Rect& rect = pSection->GetRect();
        return SetTextResult(cx, args,
                             std::to_string(origin.x + (rect.left + rect.right) / 2) + " " +
                                 std::to_string(origin.y + (rect.top + rect.bottom) / 2));
    }
    // When no visible window has that name, the answer is "", not a bracketed text.
    return SetTextResult(cx, args, "");
}

// testInputRunning(): whether the input script has events left.
bool TestInputRunning(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setBoolean(plat::IsInputScriptRunning());
    return true;
}

// testTransientWindows(): how many tooltips and popups are alive.
bool TestTransientWindows(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setNumber(double(CTransientWindow::GetLiveCount()));
    return true;
}

// testPressHotKey(system modifiers, key)
bool TestPressHotKey(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The modifiers and the key are passed through as plain integers, and PressHotKey's result
    // comes back as a boolean.
    args.rval().setBoolean(plat::PressHotKey(JSValueToInt(cx, args.get(0)), JSValueToInt(cx, args.get(1))));
    return true;
}

// testReadFile(path): the file's text, "" when it cannot be read.
bool TestReadFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Does the same conversion as SetTextResult, written inline.
    JSString* str = JSNewText(cx, ReadFileBytes(JSValueToText(cx, args.get(0))));
    if (!str)
        return false;
    args.rval().setString(str);
    return true;
}

// testSetCursor(x, y): where the mouse is on the screen.
bool TestSetCursor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Both coordinates go through JSValueToInt and are passed straight on; the script gets
    // undefined back.
    plat::SetCursorPos(JSValueToInt(cx, args.get(0)), JSValueToInt(cx, args.get(1)));
    args.rval().setUndefined();
    return true;
}

// testTrayState(window): the window's notification-area icon and balloon as a text.
bool TestTrayState(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The window's section is found through the "section-ptr" property on its handle. A handle
    // without that property answers "no window".
    const auto* pWindow =
        reinterpret_cast<const CWindowSection*>(plat::GetProp(JSValueToInt(cx, args.get(0)), "section-ptr"));
    std::string text = "no window";
    if (pWindow) {
        const CWindowSection::TrayState& tray = pWindow->GetTrayState();
        // With an icon, the answer looks like: icon 2px "Quilvo Lite", balloon "Title" "Text"
        // 60000 ms flags 0. The size is the icon's width, or 0 when there is no icon image.
        // Without a tray icon the answer is "none".
        text = pWindow->IsTrayIconPresent()
                   ? "icon " + std::to_string(tray.pIcon ? tray.pIcon->GetSize().cx : 0) + "px \"" + tray.strTip +
                         "\", balloon \"" + tray.strBalloonTitle + "\" \"" + tray.strBalloonText + "\" " +
                         std::to_string(tray.uBalloonTimeout) + " ms flags " + std::to_string(tray.uBalloonFlags)
                   : "none";
    }
    JSString* str = JSNewText(cx, text);
    if (!str)
        return false;
    args.rval().setString(str);
    return true;
}

// The numbers are the lengths the engine reports for each function; calls are not held to them,
// and missing arguments read as undefined. JS_FS_END ends the list.
const JSFunctionSpec kTestFunctions[] = {JS_FN("testSetCursor", TestSetCursor, 2, 0),
                                         JS_FN("testTrayState", TestTrayState, 1, 0),
                                         JS_FN("record", Record, 1, 0),
                                         JS_FN("testSend", TestSend, 4, 0),
                                         JS_FN("testPost", TestPost, 4, 0),
                                         JS_FN("testBroadcast", TestBroadcast, 1, 0),
                                         JS_FN("testSendErrorMessage", TestSendErrorMessage, 2, 0),
                                         JS_FN("testSendBalloonMessage", TestSendBalloonMessage, 3, 0),
                                         JS_FN("testPressHotKey", TestPressHotKey, 2, 0),
                                         JS_FN("testReadFile", TestReadFile, 1, 0),
                                         JS_FN("testStartSender", TestStartSender, 3, 0),
                                         JS_FN("testStopSender", TestStopSender, 1, 0),
                                         JS_FN("testVisible", TestVisible, 1, 0),
                                         JS_FN("testUpdateRect", TestUpdateRect, 1, 0),
                                         JS_FN("testCursorShape", TestCursorShape, 0, 0),
                                         JS_FN("testInput", TestInput, 1, 0),
                                         JS_FN("testInputRunning", TestInputRunning, 0, 0),
                                         JS_FN("testProgramme", TestProgramme, 2, 0),
                                         JS_FN("testProgrammeTip", TestProgrammeTip, 1, 0),
                                         JS_FN("testRecommendProgramme", TestRecommendProgramme, 1, 0),
                                         JS_FN("testRecommendToFriend", TestRecommendToFriend, 0, 0),
                                         JS_FN("testPopupList", TestPopupList, 0, 0),
                                         JS_FN("testPopupMessage", TestPopupMessage, 0, 0),
                                         JS_FN("testPopupWidth", TestPopupWidth, 0, 0),
                                         JS_FN("testSectionAt", TestSectionAt, 2, 0),
                                         JS_FN("testTransientWindows", TestTransientWindows, 0, 0),
                                         JS_FS_END};

// The program with the test's functions in its theme engine.
class WindowCheckApplication : public CGuideApplication {
public:
    using CGuideApplication::CGuideApplication;

protected:
    CScriptEngine* CreateScriptEngine() override
    {
        // When the base class makes no engine, null is passed through and no functions are
        // defined.
        CScriptEngine* pEngine = CGuideApplication::CreateScriptEngine();
        if (pEngine)
            pEngine->DefineFunctions(kTestFunctions);
        return pEngine;
    }
};

class WindowThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // m_root is the parent of the scratch folder, and it holds the program folder "app", the
        // home folder and the runtime folder "run".
        fs::create_directories(m_root / "run");
        fs::create_directories(m_root / "app/themes");
        // Only these two data files and the two themes below are copied into the program folder.
        for (const char* name : {"paths.dat", "connection-errors.dat"})
            fs::copy_file(fs::path(QVL_APP_DIR) / name, m_root / "app" / name);
        for (const char* theme : {"windowcheck", "viewcheck"})
            fs::copy(fs::path(QVL_TEST_DATA "/themes") / theme, m_root / "app/themes" / theme,
                     fs::copy_options::recursive);
        m_environment.Set("HOME", (m_root / "home").string());
        // With XDG_DATA_HOME unset, the data folder falls back to HOME's .local/share. That is
        // where Run writes settings.dat and where LogTexts reads the log.
        m_environment.Unset("XDG_DATA_HOME");
        m_environment.Set("XDG_RUNTIME_DIR", (m_root / "run").string());
        m_environment.Set("QVL_PLATFORM", "headless");
        // Clears what an earlier test in the same process recorded.
        g_records.clear();
    }
    void TearDown() override
    {
        // These are process-wide states that tests switch on: the log, the virtual timer clock,
        // the input script and the last sender thread. They are reset so that the next test starts
        // without them.
        InitLogging("", "", "", 0, false);
        plat::SetVirtualTimerClock(false);
        plat::StopInputScript();
        g_pSender.reset();
    }

    // Runs the scenario with the log at level 2; answers what the script recorded.
    std::vector<std::string> Run(const std::string& scenario, const std::string& moreSettings = "")
    {
        // Theme and scenario are placed into the XML as they are. moreSettings is appended as raw
        // setting elements, as the popup and update tests do.
        Write("home/.local/share/QuilvoLite/settings/settings.dat",
              "<ApplicationSettings>"
              "<setting name=\"log-verbose-level\" type=\"uint\" value=\"2\"/>"
              "<setting name=\"user-selected-theme\" type=\"string\" value=\"" +
                  m_strTheme +
                  "\"/>"
                  "<setting name=\"windowcheck-scenario\" type=\"string\" value=\"" +
                  scenario + "\"/>" + moreSettings + "</ApplicationSettings>");
        {
            // The block destroys the application before the records are returned. What the theme
            // records while shutting down is therefore included, and its transient windows are
            // gone by then, as the popup-functions test checks.
            WindowCheckApplication application((m_root / "app").string() + "/");
            EXPECT_TRUE(application.Run());
        }
        return g_records;
    }

    void Write(const std::string& relative, const std::string& text) const { m_folder.Write(relative, text); }

    // The texts of the log's lines, without their date, time, process and thread columns.
    std::vector<std::string> LogTexts() const
    {
        // The log sits under the HOME that SetUp points into the temporary folder.
        return ReadLogTexts((m_root / "home/.local/share/QuilvoLite/logs/QuilvoLite.log").string());
    }
    size_t LogCount(const std::string& text) const
    {
        const auto texts = LogTexts();
        // Counts only lines that equal the text exactly, unlike ReportCount, which matches parts
        // of lines.
        return size_t(std::count(texts.begin(), texts.end(), text));
    }

    CScratchFolder m_folder;
    // Declared after m_folder so that m_folder exists when this initializer reads its path.
    const fs::path m_root = fs::path(m_folder.Path()).parent_path();
    CEnvironmentGuard m_environment;
    // ViewThemeTest's constructor changes this before any test calls Run.
    std::string m_strTheme = "windowcheck";
};

// The theme "viewcheck": the view manager, the popups' functions and their re-entrancy.
class ViewThemeTest : public WindowThemeTest {
protected:
    // The constructor runs before SetUp and Run, so the settings name this theme.
    ViewThemeTest() { m_strTheme = "viewcheck"; }

    // The engine's reports that hold the text (without the message boxes that show them and the
    // script lines quoted after them).
    size_t ReportCount(const std::string& text) const
    {
        const auto texts = LogTexts();
        return size_t(std::count_if(texts.begin(), texts.end(), [&](const std::string& line) {
            // rfind(prefix, 0) == 0 tests whether a line starts with the prefix. A report that is
            // both logged and shown in a message box, with its script line quoted, is therefore
            // counted once.
            return line.find(text) != std::string::npos && line.rfind("Quilvo Lite Error: ", 0) != 0 &&
                   line.rfind("Error line:", 0) != 0;
        }));
    }
};

using Records = std::vector<std::string>;

TEST_F(WindowThemeTest, AWindowKeepsWhatTheScriptGivesIt)
{
    // The records come in call order, ending with what the theme records after its loop ends.
    EXPECT_EQ(Run("window"),
              (Records{"caption Listings, cursor 2", "client 0,0,200,100", "cursor at 5,7",
                       "tray: icon 2px \"Quilvo Lite\", balloon \"Title\" \"Text\" 60000 ms flags 0", "tray: none",
                       "timerStart: window.timerStart: Parameter incorrect, needs function",
                       "create: window.create needs a Rect", "parent: class 'Window' failed to create it's object",
                       "ignored parent: 0", "child made: true", "child tray click", "child handle 0", "quit",
                       "run returned"}));
}

TEST_F(WindowThemeTest, WindowTimersCallTheirFunctionUntilStopped)
{
    // Timers run on the virtual clock, which TearDown switches off again.
    plat::SetVirtualTimerClock(true, 5000);
    EXPECT_EQ(Run("timers"),
              (Records{"first timer 1", "tick 1 on main", "tick 2 on main", "tick 3 on main", "quit", "run returned"}));
}

TEST_F(WindowThemeTest, TheEndOfTheLogonIsRefusedOnlyByAnAnswerOtherThanTrue)
{
    EXPECT_EQ(Run("session"),
              (Records{"asked", "answering nothing: 0", "answering true: 1", "missing: 1", "quit", "run returned"}));
    // The end of the logon is asked about three times, and only the case without a function logs
    // the unhandled callback.
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnQueryEndSession"), 3u);
    EXPECT_EQ(LogCount("CWindowSectionForJS::onQueryEndSession: Callback Function app.onQueryEndSession was not "
                       "handled"),
              1u);
}

TEST_F(WindowThemeTest, SuspendSavesTheSettingsAndResumeTellsTheScript)
{
    EXPECT_EQ(Run("power"), (Records{"saved before: false", "suspend: 1", "saved at suspend: true", "resumed",
                                     "resume: 1", "quit", "run returned"}));
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnPowerChange PBT_APMSUSPEND"), 1u);
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnPowerChange PBT_APMRESUMESUSPEND"), 1u);
}

TEST_F(WindowThemeTest, ExitBroadcastToTwoWindowsEndsTheLoopOnce)
{
    // "second run ticked" comes after the first loop returned, so the single broadcast did not end
    // a second loop.
    EXPECT_EQ(Run("exit"), (Records{"quit", "run returned", "second run ticked", "quit"}));
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnUnhandledMessage: Received quit message"), 2u);
    EXPECT_EQ(LogCount("CScriptApplication::RunMessageLoop: Received quit message"), 0u);
}

TEST_F(WindowThemeTest, ExitBroadcastWithoutWindowsEndsTheLoop)
{
    // With no windows, it is the message loop itself, not a window, that logs the quit.
    EXPECT_EQ(Run("exit-without-windows"), (Records{"quit", "run returned"}));
    EXPECT_EQ(LogCount("CScriptApplication::RunMessageLoop: Received quit message"), 1u);
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnUnhandledMessage: Received quit message"), 0u);
}

TEST_F(WindowThemeTest, EveryScriptWindowTellsTheScriptOfANewTaskbar)
{
    EXPECT_EQ(Run("taskbar"), (Records{"taskbar restart", "taskbar restart", "quit", "run returned"}));
    // One log line per script window, matching the two records.
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnTaskBarRestart"), 2u);
}

TEST_F(WindowThemeTest, MessagesFromOtherThreadsReachTheScript)
{
    EXPECT_EQ(Run("messages"),
              (Records{"error message: disk full", "balloon message: New listings at http://listings.invalid/", "quit",
                       "run returned"}));
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnUnhandledMessage: Received error message"), 2u);
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnUnhandledMessage: Received got balloon message"), 2u);
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnUnhandledMessage: Callback Function app.onGotErrorMessage was not "
                       "handled"),
              1u);
    EXPECT_EQ(LogCount("CWindowSectionForJS::OnUnhandledMessage: Callback Function app.onGotMessage was not handled"),
              1u);
}

TEST_F(WindowThemeTest, AScriptMayStopTheSenderOfAReportFromInsideItsCallback)
{
    // Each sender had ended by the time the script's callback asked, so each report answers true.
    EXPECT_EQ(Run("stop-sender"),
              (Records{"error message: disk full, sender stopped: true",
                       "balloon message: New listings at http://listings.invalid/, sender stopped: true", "quit",
                       "run returned"}));
}

TEST_F(WindowThemeTest, TheMainWindowStaysWhenTheWindowManagerClosesIt)
{
    const Records records = Run("close");
    // Asserted first so that the indexed reads below stay within the vector. Only the first four
    // records are compared.
    ASSERT_EQ(records.size(), 6u) << ::testing::PrintToString(records);
    EXPECT_EQ(records[0], "other after close: 0");
    EXPECT_EQ(records[1], "main after close: true false");
    EXPECT_EQ(records[2], "shown main after close: true true");
    EXPECT_EQ(records[3], "unnamed after close: 0");
    EXPECT_EQ(LogCount("CWindowSectionForJS: Ignored a request to close the main window; the program goes on "
                       "running in the notification area"),
              2u);
}

TEST_F(WindowThemeTest, ShowRedrawAndCursorsReachTheWindow)
{
    plat::SetVirtualTimerClock(true, 5000);
    EXPECT_EQ(Run("show-redraw-cursor"),
              (Records{"before show: false", "after show: true, to paint 0,0,200,100", "painted: nothing",
                       "after redraw: 0,0,200,100", "painted again: nothing",
                       "cursors: 4 wait, 2 hand, 6 size-ns, 1 arrow", "quit", "run returned"}));
}

TEST_F(WindowThemeTest, ATimerDoesNotTickIntoTheModalLoopItsFunctionOpened)
{
    plat::SetVirtualTimerClock(true, 5000);
    EXPECT_EQ(Run("modal-timer"), (Records{"tick 1", "menu 1", "tick 2", "tick 3", "quit", "run returned"}));
}

TEST_F(WindowThemeTest, TheMenuLoopSurvivesCallbacksThatDestroyItsWindowOrDropTheMenu)
{
    plat::SetVirtualTimerClock(true, 5000);
    // The records show that the menu loop went on after its owner window was destroyed and after
    // the menu was dropped.
    EXPECT_EQ(Run("menu-reentrancy"), (Records{"owner destroyed", "owner gone: 0", "menu dropped", "menu dropped: 6",
                                               "tray menu: 0", "quit", "run returned"}));
}

TEST_F(ViewThemeTest, TheViewManagerCallsTheThemesFunctionsForThePopups)
{
    EXPECT_EQ(Run("view-manager"),
              (Records{"one object: true true",
                       "getViewManager(1) failed: getViewManager - Incorrect number of arguments (needed: 0, got: 1)",
                       "no function: false ",
                       "tip: true <b>Film</b> this is the view manager: true",
                       "a text for the tip failed: Class 'ViewManager' onGetHTMLForProgrammeTip needs a function "
                       "definition",
                       "kept: true <b>Film</b> this is the view manager: true, reads function",
                       "number: true 42",
                       "nothing: false ",
                       "failing: false ",
                       "replaced: true first, then true second",
                       "recommend without a function: false",
                       "a number to recommend failed: Class 'ViewManager' onRecommendProgramme needs a function "
                       "definition",
                       "recommending Film, this is the view manager: true",
                       "recommend: true, reads function",
                       "failing recommend: false",
                       "program without a function: false",
                       "recommending the program",
                       "program: true",
                       "quit",
                       "run returned"}));
    EXPECT_EQ(ReportCount("no tip today"), 1u);
    EXPECT_EQ(ReportCount("no mail today"), 1u);
    EXPECT_EQ(ReportCount("onRecommendQuilvoLite"), 0u);  // a missing function is not logged
}

TEST_F(ViewThemeTest, ThePopupFunctionsCheckWhatTheScriptHandsThem)
{
    EXPECT_EQ(
        Run("popup-functions"),
        (Records{"not a window: none", "a Window without its object failed: Variable passed is not a CJSWindow object",
                 "three arguments failed: showPopupProgrammeList - Incorrect number of arguments (needed: 4, "
                 "got: 3)",
                 "not an array: none false", "mixed: [Film, News] true",
                 "isPopupListShowing(1) failed: isPopupListShowing - Incorrect number of arguments (needed: 0, "
                 "got: 1)",
                 "huge: [News]", "asked again while making: [Film, News]", "message not a window: none",
                 "six arguments failed: showPopupMessage - Incorrect number of arguments (needed: 7, got: 6)",
                 "message: Banner | The message | Close, fits the screen: true",
                 "second message: Second | Narrow | -, width at least 100: true", "cursor 33,44", "options: false",
                 "options for no window: undefined", "options on page 'two': false", "quit", "run returned",
                 "popups after the run: 2, list [Film, News]"}));
    // Read after Run, when the application has been destroyed.
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 0u);  // the popups went with the program
    EXPECT_EQ(ReportCount("First parameter is not a Window"), 2u);
    EXPECT_EQ(ReportCount("Parameter is not an Array"), 1u);
    // The mixed list's number and object, then three of the huge list's holes and the rest counted.
    EXPECT_EQ(ReportCount("Object is not expected type 'Programme', you gave 'Object'"), 1u);
    EXPECT_EQ(ReportCount("Object is not an object, expected type 'Programme'"), 4u);
    // The huge list is cut to its first 500 elements, and the count it claimed appears in the
    // report.
    EXPECT_EQ(ReportCount("showPopupProgrammeList: only the first 500 of 4294967295 programmes are shown"), 1u);
    EXPECT_EQ(ReportCount("showPopupProgrammeList: 496 more elements that are not Programme objects were "
                          "left out"),
              1u);
    EXPECT_EQ(ReportCount("Variable is not an int, was (string)"), 2u);
    EXPECT_EQ(ReportCount("Variable passed is not a Window object"), 1u);
    // The sheet opened on the page asked for (0 for one that is no number); with no input to
    // drive it, each was cancelled.
    EXPECT_EQ(ReportCount("Options: showing the options sheet on page 2"), 1u);
    EXPECT_EQ(ReportCount("Options: showing the options sheet on page 0"), 1u);
    // Both options sheets were cancelled because the input script had nothing left.
    EXPECT_EQ(ReportCount("input: the options sheet was cancelled: no input is left"), 2u);
}

TEST_F(ViewThemeTest, CallbacksFromInsideAPopupMayReplaceIt)
{
    plat::SetVirtualTimerClock(true, 5000);
    // The extra setting keeps the programme list popup on screen while the scenario's callbacks
    // replace it.
    EXPECT_EQ(Run("popup-reentrancy",
                  "<setting name=\"gui-popup-programme-list-on-screen-milliseconds\" type=\"uint\" value=\"600000\"/>"),
              (Records{"list: [Film, News]", "tip asked for Film", "after the tip: [News]", "recommend News",
                       "after recommending: [Late]", "recommend the program",
                       "after recommending the program: Thanks | Tell a friend | Close", "after close: none", "quit",
                       "run returned"}));
}

TEST_F(WindowThemeTest, HotKeysReachTheWindowThatRegisteredThem)
{
    EXPECT_EQ(Run("hotkeys"), (Records{"register: true", "taken: false", "shift: true", "no key: undefined",
                                       "not a window: undefined", "no native window: false false undefined",
                                       "press ctrl+m: true", "press shift+a: true", "hot key 7 on main",
                                       "hot key 9 on main", "quit", "run returned", "unregister: true then false"}));
    const auto log = LogTexts();
    // Matches part of a line, because the reason for the failure follows the text.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& t) {
                                return t.find("JavaScript registerHotKey for ID #8 failed because: ") !=
                                       std::string::npos;
                            }),
              1);
}

TEST_F(WindowThemeTest, StoppingWithoutAnUpdateWritesNothing)
{
    EXPECT_EQ(Run("stop-without-update"), (Records{"quit", "run returned"}));
    EXPECT_EQ(LogCount("QV Update listings stopped..."), 0u);
}

TEST_F(WindowThemeTest, AFailedUpdateIsReportedOnceToTheScriptWhichMayStopItThere)
{
    // Both scenarios run in one test. The records are cleared by hand each time, because SetUp ran
    // only once.
    for (const char* scenario : {"update-fails", "update-fails-unnamed"}) {
        SCOPED_TRACE(scenario);
        g_records.clear();
        Write("app/nodial", "127.0.0.1:1\n");  // nothing listens there
        const Records records = Run(scenario);
        ASSERT_EQ(records.size(), 4u) << ::testing::PrintToString(records);
        EXPECT_EQ(records[0], "updating: true");
        // Every server failed: the report carries no number, and its text comes from the table.
        EXPECT_EQ(records[1], "update error 0 " + ConnectionErrorText(0));
        EXPECT_EQ(records[2], "quit");
        EXPECT_EQ(LogCount("QV Checking for updates..."), 1u);
        EXPECT_EQ(LogCount("CWindowSectionForJS::OnUnhandledMessage: Received update error"), 1u);
        EXPECT_EQ(LogCount("QV Update listings stopped..."), 1u);
        // Removing the log makes the next pass count only the lines of its own run.
        fs::remove(m_root / "home/.local/share/QuilvoLite/logs/QuilvoLite.log");
    }
}

TEST_F(WindowThemeTest, AnUpdateAbsorbsListingsWhileTheProgramRuns)
{
    // A week of demo listings for the demo region, of which the server keeps channel 101's.
    const fs::path content = m_root / "content";
    // The generator's exit status must be 0, or the test stops here.
    ASSERT_EQ(std::system(("'" QVL_APP_DIR "/qvl-demo-content' '" + content.string() + "' > /dev/null").c_str()), 0);
    // Only files whose names start with "101-" are kept, so the server offers that channel's
    // updates alone.
    for (const auto& entry : fs::directory_iterator(content / "updates"))
        if (entry.path().filename().string().rfind("101-", 0) != 0)
            fs::remove(entry.path());
    // The theme needs the region file so the region chosen below exists.
    fs::copy_file(content / "files/default-theme-folder/region.dat", m_root / "app/themes/windowcheck/region.dat");
    CListingsServer server(content.string());
    // Port 0 lets the system choose a free port, and the port actually bound is returned; a value
    // of 0 or less fails the test.
    const int port = server.Bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    // The server runs on its own thread for the whole application run, and it is stopped and
    // joined only after Run returns.
    std::thread serving([&server] { server.Run(); });
    Write("app/nodial", "127.0.0.1:" + std::to_string(port) + "\n");

    // Region 1 is selected so that the update asks for the listings of the region copied above.
    const Records records = Run("update", "<setting name=\"user-selected-region-id\" type=\"uint\" value=\"1\"/>");
    server.Stop();
    serving.join();
    EXPECT_EQ(records, (Records{"updating seen true, listings absorbed", "quit", "run returned"}));
    // The folder's existence shows that listings were written to the home folder.
    EXPECT_TRUE(fs::exists(m_root / "home/.local/share/QuilvoLite/schedules"));
}

}  // namespace
