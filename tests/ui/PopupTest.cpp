// Popups on the headless screen with timers on the queue's virtual clock: the tooltip window
// (text, place by the pointer, frame, overflow line, closing on movement), the popup message
// and the programme list popup (place at the tray's corner, fading in and out, pausing under
// the pointer, one of each, closing by posting and deletion after the dispatch, widths, heights
// and item counts held to the work area and to bounds, links and notifications), programme
// texts shown exactly as they are, and the lookup address.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SettingsStore.h"
#include "listings/Programme.h"
#include "platform/HeadlessScreen.h"
#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/OpenURL.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "script/theme/FileSource.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/SkinFixtures.h"
#include "ui/PopupMessage.h"
#include "ui/PopupProgrammeList.h"
#include "ui/PopupServices.h"
#include "ui/ProgrammeLookup.h"
#include "ui/TooltipWindow.h"
#include "ui/WindowDump.h"

namespace {

// The text with every run of spaces and line breaks made one space (wrapped lines compare as
// one).
std::string OneSpaced(const std::string& strText)
{
    // Builds the result one character at a time: a space or line break is skipped when the result
    // is empty or already ends in a space, and is otherwise written as one space. Tabs and '\r'
    // are kept as they are. Example: " a\n\n b " gives "a", then ' ' for the first '\n', skips the
    // second '\n' and the ' ', adds "b" and a trailing ' ', which the loop below takes off,
    // leaving "a b".
    std::string strResult;
    for (const char c : strText) {
        const bool bSpace = c == ' ' || c == '\n';
        if (bSpace && (strResult.empty() || strResult.back() == ' '))
            continue;
        strResult += bSpace ? ' ' : c;
    }
    // Runs were already collapsed, so at most one trailing space is left here.
    while (!strResult.empty() && strResult.back() == ' ')
        strResult.pop_back();
    return strResult;
}

// Packs x into the low 16 bits and y into the high 16 bits, the layout mouse messages carry in
// lParam. Each coordinate is masked to 16 bits, so x = -1 becomes 0xFFFF. Example: (3, 2) gives
// 0x00020003.
plat::LPARAM PointParam(int x, int y)
{
    return static_cast<plat::LPARAM>((y & 0xFFFF) << 16 | (x & 0xFFFF));
}

// Every programme starts at the same fixed second, so the times the popups show do not depend on
// the clock. Tests pass only the fields they look at and keep the defaults for the rest.
CProgrammePtr MakeProgramme(const std::string& strTitle, uint32_t uProgrammeID = 77, uint32_t uChannelID = 5,
                            uint32_t uCategoryID = 12, const std::string& strDescription = "A description.")
{
    const uint32_t uStart = 1893456000;  // 2030-01-01
    // The end is 3600 seconds (one hour) after the start; the last three arguments are left null,
    // empty and zero.
    return std::make_shared<CProgramme>(strTitle, strDescription, uCategoryID, uStart, uStart + 3600, uProgrammeID,
                                        uChannelID, nullptr, std::vector<uint16_t>{}, 0);
}

// What popups ask of the layers above, written down; the callbacks may run code of the test.
class CFakeServices : public IPopupServices {
public:
    // Records the call first and runs onTip before filling the text, so a callback can replace the
    // popup while it is asking. It reports success only when strTip is not empty.
    bool GetProgrammeTip(const CProgrammePtr& pProgramme, std::string& strHTML) override
    {
        calls.push_back("tip " + pProgramme->GetTitle());
        if (onTip)
            onTip();
        strHTML = strTip;
        return !strHTML.empty();
    }
    // Always answers true; onRecommend runs inside the click that asked, which is what lets tests
    // replace or close popups mid-click.
    bool RecommendProgramme(const CProgrammePtr& pProgramme) override
    {
        calls.push_back("recommend " + pProgramme->GetTitle());
        if (onRecommend)
            onRecommend();
        return true;
    }
    // Shares onRecommend with RecommendProgramme, so one callback covers both the item's picture
    // and the link below the list.
    bool RecommendToFriend() override
    {
        calls.push_back("recommend to a friend");
        if (onRecommend)
            onRecommend();
        return true;
    }
    // Called for a right click on an item; onMenu may show another list while the click is still
    // running.
    bool ProgrammeContextMenu(const CProgrammePtr& pProgramme) override
    {
        calls.push_back("menu " + pProgramme->GetTitle());
        if (onMenu)
            onMenu();
        return true;
    }
    // When true, options links only bring the sheet forward and never call ShowOptionsSheet.
    bool IsOptionsSheetOpen() override { return bSheetOpen; }
    void BringOptionsSheetToFront() override { calls.push_back("sheet to front"); }
    // Records the page asked for and writes a marker setting, so a test can tell from the saved
    // file whether the settings were stored after the sheet returned bSheetOK.
    bool ShowOptionsSheet(plat::HWND, int nPage) override
    {
        calls.push_back("sheet " + std::to_string(nPage));
        settings.SetBool("changed-by-the-sheet", true);
        return bSheetOK;
    }
    // The store the popups save through; SetUp loads it from a fresh scratch folder so the file
    // starts empty for each test.
    CSettingsStore* GetSettings() override { return &settings; }

    // Every request in the order it came, written as "<kind> <title>" or a fixed phrase.
    std::vector<std::string> calls;
    std::function<void()> onTip, onRecommend, onMenu;
    // Not empty, so tip requests succeed unless a test clears it.
    std::string strTip = "<b>Programme tip</b>";
    bool bSheetOpen = false;
    bool bSheetOK = true;
    CSettingsStore settings;
};

class PopupTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before the first test.
    static void SetUpTestSuite() { KRDC_Startup("...", 0, 0); }

    void SetUp() override
    {
        // Timers run on the queue's virtual clock, so RunFor can jump from timer to timer instead
        // of waiting in real time.
        plat::SetVirtualTimerClock(true, 1000);
        plat::MSG msg;
        // Looks at the thread's queue once, removing nothing, before any screen, window or timer
        // is set up.
        plat::PeekMessage(msg, 0, 0, 0, plat::PM_NOREMOVE);
        // A 1280x800 screen with the taskbar at the bottom; placement checks assume this, and
        // TearDown puts it back after tests that move the taskbar.
        ASSERT_TRUE(plat::ConfigureHeadlessScreen("1280x800", "bottom"));
        // The pointer starts in the top-left corner, away from the popups, which stand at a corner
        // next to the taskbar; tests put it back here to leave a popup.
        plat::SetCursorPos(5, 5);
        // The scheme gives every value the checks rely on: tip border 1 and padding 2, tip alpha
        // 230, the tip frame's white and navy, popup border 1 and padding 4 (a frame of 5), green
        // item backgrounds for the paint checks, and 14 by 14 pictures.
        ASSERT_TRUE(m_scheme.Load(
            R"(
            <color id="text" color="10,20,30"/><color id="text-link" color="0,0,220"/>
            <color id="text-hover" color="220,0,0"/><color id="background" color="250,250,250"/>
            <font id="text" face="DejaVu Sans" size="9"/><font id="text-link" face="DejaVu Sans" size="9"/>
            <font id="html.html-base" face="DejaVu Sans" size="9"/><metric id="zoom-level" size="0"/>
            <metric id="tip.border" size="1"/><metric id="tip.padding" size="2"/><metric id="tip.alpha" size="230"/>
            <color id="tip.highlight" color="255,255,255"/><color id="tip.lowlight" color="0,0,128"/>
            <metric id="popup.border" size="1"/><metric id="popup.padding" size="4"/>
            <metric id="vertical.spacing" size="4"/>
            <color id="item.background" color="0,200,0"/><color id="item-odd.background" color="0,200,0"/>
            <image id="info-image" filename="info.png"/><image id="recommend" filename="recommend.png"/>)",
            {{"info.png", SolidPng(14, 14, Rgb(0, 120, 0))}, {"recommend.png", SolidPng(14, 14, Rgb(200, 120, 0))}}));
        // A new folder per test, so the options-link test reads only what that test saved.
        m_settingsFolder = std::make_unique<CScratchFolder>();
        m_services.settings.Load(*m_settingsFolder / "settings.dat");
        // Popups reach the layers above only through this pointer; TearDown clears it before
        // m_services goes away.
        SetPopupServices(&m_services);
        RegisterTooltipWindow();
        // Each test then sees only the addresses its own clicks opened.
        plat::ClearOpenedURLs();
    }
    void TearDown() override
    {
        // Focus is dropped and every window closed, and Pump then handles the posted close
        // messages, so the live count below can reach zero.
        CSection::SetFocus(nullptr);
        CloseAllWindows();
        Pump();
        EXPECT_EQ(CTransientWindow::GetLiveCount(), 0u) << "every popup and tooltip deleted itself";
        SetTooltipFactory(nullptr);
        SetPopupServices(nullptr);
        // Undoes any taskbar change a test made, such as the loop over taskbar sides.
        plat::ConfigureHeadlessScreen("1280x800", "bottom");
        plat::SetVirtualTimerClock(false);
    }

    // Dispatches what is queued now.
    static void Pump()
    {
        // Keeps going until the queue is empty, so messages posted while dispatching, such as a
        // popup's own deletion, are handled in the same call. It never waits for a timer that is
        // not yet due.
        plat::MSG msg;
        while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE))
            plat::DispatchMessage(msg);
    }
    // Dispatches messages, the virtual clock jumping from timer to timer, for that long.
    static void RunFor(uint32_t uMilliseconds)
    {
        // The deadline timer gives GetMessage something to return at the end even when no popup
        // timer is due, so the loop cannot block. Example: RunFor(10) at tick 1000 ends at 1010,
        // with the deadline timer also due at 1010. A quit message ends the loop early.
        const uint64_t uEnd = plat::QueueTickCount() + uMilliseconds;
        const uintptr_t uDeadline = plat::SetTimer(0, 0, uMilliseconds);
        plat::MSG msg;
        while (plat::QueueTickCount() < uEnd && plat::GetMessage(msg))
            plat::DispatchMessage(msg);
        plat::KillTimer(0, uDeadline);
        // Anything queued by the last timer, such as a posted close, is handled before returning.
        Pump();
    }
    // The section's rectangle is relative to its window, so the window's screen origin is added;
    // the centre is rounded down by integer division. Example: a window at left 100 with a section
    // spanning 10 to 110 gives x = 160.
    static plat::Point ScreenCentre(CSection& section)
    {
        const plat::Rect window = section.GetWindow()->GetWindowRect();
        const plat::Rect& rect = section.GetRect();
        return {window.left + (rect.left + rect.right) / 2, window.top + (rect.top + rect.bottom) / 2};
    }
    // The pointer moves onto the section (over its window).
    static void MoveOnto(CSection& section)
    {
        // Sets the cursor and also sends a mouse move, so code that reads either one sees the
        // pointer on the section. The message's point is taken from the window rectangle's corner.
        const plat::Point pt = ScreenCentre(section);
        plat::SetCursorPos(pt.x, pt.y);
        const plat::Rect window = section.GetWindow()->GetWindowRect();
        plat::SendMessage(section.GetHWND(), plat::WM_MOUSEMOVE, 0, PointParam(pt.x - window.left, pt.y - window.top));
    }
    // Moves onto the section first so any hover state is in place, then sends the press and the
    // release. SendMessage runs the handlers before returning, so anything the click posts waits
    // for the next Pump.
    static void Click(CSection& section)
    {
        MoveOnto(section);
        const plat::Rect window = section.GetWindow()->GetWindowRect();
        const plat::Point pt = ScreenCentre(section);
        const plat::LPARAM lParam = PointParam(pt.x - window.left, pt.y - window.top);
        plat::SendMessage(section.GetHWND(), plat::WM_LBUTTONDOWN, 1, lParam);
        plat::SendMessage(section.GetHWND(), plat::WM_LBUTTONUP, 0, lParam);
    }
    // A right click on the section, pressed and released where it is.
    static void RightClick(CSection& section)
    {
        // Same order as Click, with the right button's press and release.
        MoveOnto(section);
        const plat::Rect window = section.GetWindow()->GetWindowRect();
        const plat::Point pt = ScreenCentre(section);
        const plat::LPARAM lParam = PointParam(pt.x - window.left, pt.y - window.top);
        plat::SendMessage(section.GetHWND(), plat::WM_RBUTTONDOWN, 2, lParam);
        plat::SendMessage(section.GetHWND(), plat::WM_RBUTTONUP, 0, lParam);
    }
    // Defaults of 240 pixels wide, 3000 ms on screen and no close link; the message carries an
    // "options:0" link. The returned popup deletes itself after Close or fading, so callers never
    // delete it.
    static CPopupMessage* ShowMessage(int nWidth = 240, uint32_t uTime = 3000, const std::string& strClose = "")
    {
        CPopupMessage::Params params;
        params.strBannerHTML = "<b>Quilvo Lite</b>";
        params.strMessageHTML = "Choose your region to get listings. <a href=\"options:0\">Options</a>";
        params.strClassName = "popup";
        params.uDisplayTime = uTime;
        params.nWidth = nWidth;
        params.strCloseText = strClose;
        return CPopupMessage::Show(params);
    }
    // One item per programme named "Channel <id>", all sharing one logo; the last two fields, the
    // marker picture and its tip, are left empty.
    static CPopupProgrammeList* ShowList(const std::vector<CProgrammePtr>& programmes, CImagePtr pLogo = nullptr)
    {
        CPopupProgrammeList::Params params;
        params.strBannerHTML = "<b>On now</b>";
        params.strClassName = "popup";
        for (const CProgrammePtr& pProgramme : programmes)
            params.items.push_back(
                {pProgramme, "Channel " + std::to_string(pProgramme->GetChannelID()), pLogo, nullptr, ""});
        return CPopupProgrammeList::Show(params);
    }
    // Titles "Programme 0", "Programme 1" and so on, with the index as programme ID and channels
    // cycling 1 to 7. Example: index 8 gets channel 8 % 7 + 1 = 2.
    static std::vector<CProgrammePtr> Programmes(size_t nCount)
    {
        std::vector<CProgrammePtr> programmes;
        for (size_t i = 0; i < nCount; ++i)
            programmes.push_back(MakeProgramme("Programme " + std::to_string(i), uint32_t(i), uint32_t(i % 7 + 1)));
        return programmes;
    }
    // The work area of the screen holding the origin, which is the screen minus the taskbar.
    static plat::Rect WorkArea() { return plat::GetWorkAreaAt({0, 0}); }
    // A popup's handle stops being a window only once its deletion has been dispatched.
    static bool IsGone(plat::HWND hwnd) { return !plat::IsWindow(hwnd); }

    CTestScheme m_scheme;
    // Created in SetUp so each test gets a new, empty folder.
    std::unique_ptr<CScratchFolder> m_settingsFolder;
    CFakeServices m_services;
};

// ---- The lookup address ----

TEST(ProgrammeLookupTest, TheWholeNameIsPercentEncodedWithTheRecordsIdentifiers)
{
    // PercentEncode keeps only letters, digits and "-_.~"; every other byte, UTF-8 ones included,
    // becomes %XX in upper case. Example: é is the bytes C3 A9, so "Caf%C3%A9". An empty name
    // stays empty.
    const struct {
        const char* pszName;
        const char* pszEncoded;
    } cases[] = {
        {"Film Four", "Film%20Four"},
        {"News & Weather", "News%20%26%20Weather"},
        {"a=b?c#d/e+f%", "a%3Db%3Fc%23d%2Fe%2Bf%25"},
        {"Caf\xC3\xA9 \xE2\x80\x94 Live", "Caf%C3%A9%20%E2%80%94%20Live"},
        {"<b>x</b>", "%3Cb%3Ex%3C%2Fb%3E"},
        {"Keep-these_.~09AZaz", "Keep-these_.~09AZaz"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentEncode(c.pszName), c.pszEncoded) << c.pszName;

    // The address carries channel 101 as c, category 33 as g, the programme ID as p and the
    // encoded title as n; 4000000000 is above the signed 32-bit range, so p shows it is written
    // unsigned.
    const CProgrammePtr pProgramme = MakeProgramme("The News & Weather", 4000000000u, 101, 33);
    EXPECT_EQ(MakeProgrammeLookupAddress(*pProgramme),
              "https://info.quilvolite.net/QVLookup.asp?c=101&g=33&p=4000000000&n=The%20News%20%26%20Weather&r=n");
}

// ---- The tooltip window ----

TEST(ProgrammeItemTest, DescriptionsAreShownOnOneLine)
{
    // Each '\r' and each '\n' becomes one space, so "\r\n" gives two spaces, as between "three"
    // and "four".
    EXPECT_EQ(CProgrammeItemSection::OneLine("one\rtwo\nthree\r\nfour"), "one two three  four");
    EXPECT_EQ(CProgrammeItemSection::OneLine("plain"), "plain");
}

TEST(TooltipTextTest, KeyTagsLeaveTheText)
{
    // Only "<k=" opens a key tag, which is dropped up to its '>'; "<kbd>" stays. An unclosed "<k="
    // drops everything after it, as in "cut <k=open".
    EXPECT_EQ(CTooltipWindow::StripKeyTags("<k=12>Title<k=x> and <b>more</b>"), "Title and <b>more</b>");
    EXPECT_EQ(CTooltipWindow::StripKeyTags("no tags <kbd>here</kbd>"), "no tags <kbd>here</kbd>");
    EXPECT_EQ(CTooltipWindow::StripKeyTags("cut <k=open"), "cut ");
}

// The window is the content plus the frame on both sides plus 2: 208 by 58. It stands 3 right of
// and 21 below the pointer, so (100, 100) gives (103, 121). At x 1200 the right edge would pass
// 1280, so it is moved to end at 1280. At y 720 the bottom would be 799, past 760, so it goes
// above with its bottom at 718.
TEST(TooltipPlacementTest, RightOfAndBelowThePointerUnlessTheWorkAreaEnds)
{
    const plat::Rect work{0, 0, 1280, 760};
    const ElementInsets frame{3, 3, 3, 3};
    const plat::Size content{200, 50};  // the window: 200 + 6 + 2 by 50 + 6 + 2
    const struct {
        plat::Point pt;
        plat::Rect expected;
        const char* pszWhy;
    } cases[] = {
        {{100, 100}, {103, 121, 103 + 208, 121 + 58}, "right of and below the pointer"},
        {{1200, 100}, {1280 - 208, 121, 1280, 121 + 58}, "right-aligned to the work area"},
        {{100, 720}, {103, 717 - 58 + 1, 103 + 208, 717 + 1}, "above the pointer near the bottom"},
        {{1270, 750}, {1280 - 208, 747 - 58 + 1, 1280, 747 + 1}, "above and left in the bottom-right corner"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTooltipWindow::PlaceTooltip(c.pt, content, frame, work), c.expected) << c.pszWhy;

    // Too tall to fit above either: it stays below.
    const plat::Rect tall = CTooltipWindow::PlaceTooltip({100, 300}, {200, 500}, frame, work);
    // Placed above, the 508-high window would start at 300 - 2 - 508 = -210, outside the work
    // area, so it keeps the below position at 321 even though that overflows.
    EXPECT_EQ(tall.top, 300 + 22 - 1);
}

TEST_F(PopupTest, ATooltipShowsItsHTMLByThePointerWithTheSchemesAlphaAndGoesWhenTheMouseMovesOverIt)
{
    // A topmost owner window at (100, 100) to (400, 300) gives the label somewhere on screen to
    // hover.
    CWindowSection window(CWindowSection::WT_TOPMOST, "owner");
    ASSERT_TRUE(window.Create({100, 100, 400, 300}, 0));
    window.Show(plat::SW_SHOWNORMAL);
    CSection label(&window, "label");
    label.SetRect({10, 10, 110, 40});
    label.SetTooltip("<k=1><b>Bold</b> tip");
    // The owner is never activated, so without this the label would show no tooltip.
    label.SetShowTooltipWhenInactive(true);

    MoveOnto(label);
    // Long enough on the virtual clock for the hover delay to pass and the tooltip to open.
    RunFor(500);
    CWindowSection* pTooltip = GetInterfaceState().pTooltipWindow;
    ASSERT_NE(pTooltip, nullptr);
    EXPECT_EQ(pTooltip->GetName(), "tooltip");
    EXPECT_EQ(pTooltip->GetWindowType(), CWindowSection::WT_TOOLTIP);
    EXPECT_EQ(pTooltip->GetPlainText(), "Bold tip");
    // 230 is the scheme's tip.alpha.
    EXPECT_EQ(pTooltip->GetAlpha(), 230);
    EXPECT_TRUE(pTooltip->IsWindowVisible());
    const plat::Rect rect = pTooltip->GetWindowRect();
    const plat::Point pt = plat::GetCursorPos();
    // The same offsets as the placement checks: 3 right of and 21 below the pointer.
    EXPECT_EQ(rect.left, pt.x + 4 - 1);
    EXPECT_EQ(rect.top, pt.y + 22 - 1);

    // Moving over it asks it to close; it is gone once that message has been handled.
    const plat::HWND hwndTip = pTooltip->GetHWND();
    // The tooltip's own mouse move starts its closing: the interface state forgets it at once, but
    // the window is deleted only when the posted close message is dispatched.
    plat::SendMessage(hwndTip, plat::WM_MOUSEMOVE, 0, PointParam(2, 2));
    EXPECT_EQ(GetInterfaceState().pTooltipWindow, nullptr);
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 1u) << "still there while its message runs";
    Pump();
    EXPECT_TRUE(IsGone(hwndTip));
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 0u);
}

TEST_F(PopupTest, ATooltipTallerThanItsLimitEndsWithTheOverflowLine)
{
    CWindowSection window(CWindowSection::WT_TOPMOST, "owner");
    ASSERT_TRUE(window.Create({0, 0, 100, 100}, 0));
    std::string strLong;
    for (int i = 0; i < 60; ++i)
        strLong += "Line " + std::to_string(i) + "<br>";
    // Sixty broken lines are far taller than the limit, so the content is cut and the overflow
    // line shown.
    CTooltipWindow* pTooltip = CTooltipWindow::Show(window, strLong, {300, 100});
    ASSERT_NE(pTooltip, nullptr);
    EXPECT_TRUE(pTooltip->IsOverflowShown());
    const plat::Rect client = pTooltip->GetClientRect();
    // The client area stays within the content limit plus room for the frame and the overflow
    // line, and the content ends inside it.
    EXPECT_LE(client.Height(), CTooltipWindow::kMaxContentHeight + 20);
    EXPECT_LE(pTooltip->GetContent().GetRect().bottom, client.bottom);
    pTooltip->Close();

    CTooltipWindow* pShort = CTooltipWindow::Show(window, "Short", {300, 100});
    ASSERT_NE(pShort, nullptr);
    EXPECT_FALSE(pShort->IsOverflowShown());
    pShort->Close();
}

// The frame's top edge is painted in tip.highlight (white) and its bottom and right edges in
// tip.lowlight (navy); Near allows for small rounding in the paint.
TEST_F(PopupTest, TheTooltipFrameIsPaintedInTheSchemesLightAndDarkColours)
{
    CWindowSection window(CWindowSection::WT_TOPMOST, "owner");
    ASSERT_TRUE(window.Create({0, 0, 100, 100}, 0));
    CTooltipWindow* pTooltip = CTooltipWindow::Show(window, "Framed", {300, 100});
    ASSERT_NE(pTooltip, nullptr);
    const plat::Rect client = pTooltip->GetClientRect();
    CCanvas canvas(client.Width(), client.Height());
    canvas.Paint([&](CDrawDC& dc) { pTooltip->Paint(dc); });
    EXPECT_TRUE(Near(canvas.At(client.Width() / 2, 0), Rgb(255, 255, 255)));
    EXPECT_TRUE(Near(canvas.At(client.Width() / 2, client.Height() - 1), Rgb(0, 0, 128)));
    EXPECT_TRUE(Near(canvas.At(client.Width() - 1, client.Height() / 2), Rgb(0, 0, 128)));
    pTooltip->Close();
}

// ---- Placement and fading ----

TEST_F(PopupTest, PopupsStandAtTheWorkAreasCornerByTheTaskbarAndFadeIn)
{
    // Which work-area corner each taskbar side gives: a top taskbar moves the popup to the top, a
    // left one moves it to the left, and the bottom and right sides both keep the bottom-right
    // corner.
    const struct {
        const char* pszTaskbar;
        bool bRight, bBottom;
    } cases[] = {{"bottom", true, true}, {"top", true, false}, {"left", false, true}, {"right", true, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(plat::ConfigureHeadlessScreen("1280x800", c.pszTaskbar));
        CPopupMessage* pPopup = ShowMessage();
        ASSERT_NE(pPopup, nullptr);
        const plat::Rect work = WorkArea();
        const plat::Rect rect = pPopup->GetWindowRect();
        EXPECT_EQ(c.bRight ? rect.right : rect.left, c.bRight ? work.right : work.left) << c.pszTaskbar;
        EXPECT_EQ(c.bBottom ? rect.bottom : rect.top, c.bBottom ? work.bottom : work.top) << c.pszTaskbar;
        EXPECT_TRUE(pPopup->IsWindowVisible());
        EXPECT_TRUE(pPopup->IsPerPixelAlpha());
        EXPECT_EQ(pPopup->GetWindowType(), CWindowSection::WT_DIALOG);
        EXPECT_EQ(pPopup->GetName(), "popup-message");

        // Faded in from 0 in steps of 15, one a millisecond.
        EXPECT_EQ(pPopup->GetAlpha(), 0);
        // The first fade timer after 10 ms adds one step of 15; at that rate 255 is reached after
        // 17 steps, well within the next 300 ms.
        RunFor(10);  // timers tick at 10 ms at the fastest
        EXPECT_EQ(pPopup->GetAlpha(), 15);
        RunFor(300);
        EXPECT_EQ(pPopup->GetAlpha(), 255);
        // Closed and pumped so the next case starts with no popup of this kind.
        pPopup->Close();
        Pump();
    }
}

// Both kinds of popup are marked as standing next to the tray and carry their banner's lines as
// their caption, which the desktop shows as a notification where it cannot place windows.
TEST_F(PopupTest, PopupsAreMarkedAsTrayPopupsAndCaptionedWithTheirBannersLines)
{
    // The caption keeps the banner's text with the tags dropped, each <br> made a line break and
    // entities decoded, so "&amp;" becomes "&".
    CPopupMessage::Params message;
    message.strBannerHTML = "<b>Update Listings Now</b><br>Wednesday &amp; after";
    message.strMessageHTML = "Your listings are being updated already.";
    message.nWidth = 240;
    message.uDisplayTime = 3000;
    CPopupProgrammeList::Params list;
    list.strBannerHTML = "<font size=\"3\"><b>What's On Now</b></font><br>Wednesday, 10:40";
    PopupProgrammeItem item;
    item.pProgramme = MakeProgramme("News", 1, 1);
    item.strChannelName = "Channel 1";
    list.items.push_back(item);
    const struct {
        std::function<CPopupWindow*()> show;
        const char* pszLines;
    } cases[] = {{[&] { return CPopupMessage::Show(message); }, "Update Listings Now\nWednesday & after"},
                 {[&] { return CPopupProgrammeList::Show(list); }, "What's On Now\nWednesday, 10:40"}};
    for (const auto& c : cases) {
        CPopupWindow* pPopup = c.show();
        ASSERT_NE(pPopup, nullptr);
        EXPECT_EQ(plat::GetWindowText(pPopup->GetHWND()), c.pszLines);
        // A non-zero value of this property marks the window as standing next to the tray.
        EXPECT_NE(plat::GetProp(pPopup->GetHWND(), plat::kTrayPopupProperty), 0u);
        pPopup->Close();
        Pump();
    }
}

// Traced from the checks: the display time of 3000 ms ends between 2990 and 3005, and the fade
// then takes 12 off the alpha every 20 ms: 255, 243 after 20 ms, 219 after 40 more.
TEST_F(PopupTest, APopupFadesOutAfterItsTimeInStepsOf12AndDeletesItself)
{
    CPopupMessage* pPopup = ShowMessage(240, 3000);
    ASSERT_NE(pPopup, nullptr);
    const plat::HWND hwnd = pPopup->GetHWND();
    RunFor(2990);
    EXPECT_FALSE(pPopup->IsFadingOut());
    EXPECT_EQ(pPopup->GetAlpha(), 255);
    RunFor(15);  // the display time is over
    ASSERT_TRUE(pPopup->IsFadingOut());
    EXPECT_EQ(pPopup->GetFadeOutAlpha(), 255);
    RunFor(20);
    EXPECT_EQ(pPopup->GetFadeOutAlpha(), 243);
    RunFor(40);
    EXPECT_EQ(pPopup->GetFadeOutAlpha(), 219);
    EXPECT_EQ(pPopup->GetAlpha(), 219);
    // 255 / 12 = 21 more ticks bring it to 0 (never below), and then it is gone.
    RunFor(20 * 20);
    EXPECT_TRUE(IsGone(hwnd));
    EXPECT_EQ(CPopupMessage::GetCurrent(), nullptr);
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 0u);
}

TEST_F(PopupTest, ThePointerOverAFadingPopupHoldsItUnlessTheMessageHasACloseLink)
{
    // Without a close link: opaque again and kept while the pointer rests on it.
    CPopupMessage* pPopup = ShowMessage(240, 1000);
    ASSERT_NE(pPopup, nullptr);
    // 100 ms past the 1000 ms display time, so the fade has begun and the alpha has dropped.
    RunFor(1100);
    ASSERT_TRUE(pPopup->IsFadingOut());
    ASSERT_LT(pPopup->GetAlpha(), 255);
    MoveOnto(pPopup->GetMessage());
    // With the pointer on the message the popup returns to full alpha and stays, however long it
    // waits.
    RunFor(25);
    EXPECT_EQ(pPopup->GetAlpha(), 255);
    RunFor(5000);
    EXPECT_EQ(CPopupMessage::GetCurrent(), pPopup);
    EXPECT_EQ(pPopup->GetAlpha(), 255);
    // Away from it, the fade goes on and ends it.
    plat::SetCursorPos(5, 5);
    RunFor(600);
    EXPECT_EQ(CPopupMessage::GetCurrent(), nullptr);

    // With a close link the pointer does not hold it.
    CPopupMessage* pClosable = ShowMessage(240, 1000, "Close");
    ASSERT_NE(pClosable, nullptr);
    // The fade has just begun when the pointer arrives; with a close link it goes on and ends the
    // popup within 600 ms anyway.
    RunFor(1050);
    MoveOnto(pClosable->GetMessage());
    RunFor(600);
    EXPECT_EQ(CPopupMessage::GetCurrent(), nullptr);

    // The programme list always pauses under the pointer.
    CPopupProgrammeList* pList = ShowList(Programmes(3));
    ASSERT_NE(pList, nullptr);
    // The pointer is on the list before the display time ends, and 10 seconds later the list is
    // still current at full alpha.
    MoveOnto(pList->GetList());
    RunFor(10000);
    EXPECT_EQ(CPopupProgrammeList::GetCurrent(), pList);
    EXPECT_EQ(pList->GetAlpha(), 255);
    plat::SetCursorPos(5, 5);
    RunFor(600);
    EXPECT_FALSE(IsPopupListShowing());
}

TEST_F(PopupTest, DrivenByTheInputScriptTheListShowsTheThemesTipAndStaysUnderThePointerUntilItLeaves)
{
    // Runs the script's lines to their end on the thread's own loop; the 50 ms timer keeps
    // GetMessage returning while the script waits, so the loop can see that the script has
    // finished.
    const auto run = [](const std::vector<std::string>& lines) {
        plat::StartInputScript(lines);
        // A timer of the thread's own wakes the loop when the script ends with nothing else due.
        const uintptr_t uTick = plat::SetTimer(0, 0, 50);
        plat::MSG msg;
        while (plat::IsInputScriptRunning() && plat::GetMessage(msg))
            plat::DispatchMessage(msg);
        plat::KillTimer(0, uTick);
    };
    CPopupProgrammeList* pPopup = ShowList(Programmes(3));
    ASSERT_NE(pPopup, nullptr);
    // The middle of the second item's info picture, in screen coordinates, where the script moves
    // the pointer.
    const plat::Point pt = ScreenCentre(pPopup->GetList().GetItems()[1]->GetInfo());
    run({"mouse-move " + std::to_string(pt.x) + " " + std::to_string(pt.y), "wait 500"});
    // Exactly one request, for the item under the pointer; its HTML fills the tooltip shown in the
    // popup even though the popup is inactive.
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"tip Programme 1"});
    auto* pTooltip = dynamic_cast<CTooltipWindow*>(GetInterfaceState().pTooltipWindow);
    ASSERT_NE(pTooltip, nullptr) << "the info picture's tip shows in the inactive popup";
    EXPECT_EQ(pTooltip->GetPlainText(), "Programme tip");

    run({"wait 6000"});
    EXPECT_EQ(CPopupProgrammeList::GetCurrent(), pPopup) << "held under the pointer";
    // Once the pointer leaves, the list fades and goes, and its tooltip is deleted with it.
    run({"mouse-move 10 10", "wait 6000"});
    EXPECT_FALSE(IsPopupListShowing());
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 0u) << "the tooltip went with it";
}

// ---- One of each, closing by posting ----

TEST_F(PopupTest, ShowingAnotherPopupOfAKindClosesTheFirstAfterTheDispatch)
{
    CPopupMessage* pFirst = ShowMessage();
    CPopupProgrammeList* pList = ShowList(Programmes(2));
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pList, nullptr);
    const plat::HWND hwndFirst = pFirst->GetHWND();
    // A second message hides the first at once but only posts its deletion, so the first's handle
    // stays valid until Pump.
    CPopupMessage* pSecond = ShowMessage();
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(CPopupMessage::GetCurrent(), pSecond);
    EXPECT_FALSE(plat::IsWindowVisible(hwndFirst)) << "hidden at once";
    EXPECT_TRUE(plat::IsWindow(hwndFirst)) << "deleted only from the queue";
    EXPECT_EQ(CPopupProgrammeList::GetCurrent(), pList) << "the other kind stays";
    Pump();
    EXPECT_TRUE(IsGone(hwndFirst));
    // The second message and the list are the two left.
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 2u);

    const plat::HWND hwndList = pList->GetHWND();
    // A second list replaces the first list in the same way, while the message stays.
    CPopupProgrammeList* pSecondList = ShowList(Programmes(1));
    ASSERT_NE(pSecondList, nullptr);
    EXPECT_TRUE(IsPopupListShowing());
    Pump();
    EXPECT_TRUE(IsGone(hwndList));
    EXPECT_EQ(CPopupProgrammeList::GetCurrent(), pSecondList);
    // The second message and the second list.
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 2u);
}

TEST_F(PopupTest, TheCloseLinkAndTheCloseTargetCloseThePopupOnlyAfterTheirClickReturned)
{
    // Shown with the "Close" link text, which gives the message a close link section.
    CPopupMessage* pPopup = ShowMessage(240, 0, "Close");
    ASSERT_NE(pPopup, nullptr);
    ASSERT_NE(pPopup->GetCloseLink(), nullptr);
    EXPECT_EQ(pPopup->GetCloseLink()->GetPlainText(), "Close");
    const plat::HWND hwnd = pPopup->GetHWND();
    // The popup stops being current as the click runs, but its window lives until the posted close
    // message is dispatched.
    Click(*pPopup->GetCloseLink());
    EXPECT_EQ(CPopupMessage::GetCurrent(), nullptr);
    EXPECT_TRUE(plat::IsWindow(hwnd));
    Pump();
    EXPECT_TRUE(IsGone(hwnd));

    CPopupMessage* pSecond = ShowMessage(240, 0);
    ASSERT_NE(pSecond, nullptr);
    const plat::HWND hwndSecond = pSecond->GetHWND();
    // Following the "close" target closes the popup the same way, by posting, even without a close
    // link.
    pSecond->GetMessage().FollowLink("close");
    EXPECT_TRUE(plat::IsWindow(hwndSecond));
    Pump();
    EXPECT_TRUE(IsGone(hwndSecond));
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 0u);
}

TEST_F(PopupTest, ACallbackThatShowsANewListDuringAClickOrATipLeavesTheOldPopupAliveUntilItsDispatchReturned)
{
    // The recommend callback shows another list while the old popup's click is running.
    CPopupProgrammeList* pOld = ShowList(Programmes(3));
    ASSERT_NE(pOld, nullptr);
    const plat::HWND hwndOld = pOld->GetHWND();
    CPopupProgrammeList* pNew = nullptr;
    // The nested Pump stands for a message box or menu run from the callback: it dispatches the
    // old popup's close message, yet the old window must survive because its click has not
    // returned.
    m_services.onRecommend = [&] {
        pNew = ShowList(Programmes(2));
        // A nested loop (a message box, a script's menu) takes the old popup's close message.
        Pump();
        EXPECT_TRUE(plat::IsWindow(hwndOld)) << "its click is still running";
    };
    // The recommend picture of the second item, so the call names "Programme 1".
    Click(pOld->GetList().GetItems()[1]->GetRecommend());
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"recommend Programme 1"});
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(CPopupProgrammeList::GetCurrent(), pNew);
    Pump();
    EXPECT_TRUE(IsGone(hwndOld));
    // Only the new list is left once the old click returned and Pump ran.
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 1u);

    // The tip callback does the same while the hover timer of the info picture runs: the old
    // popup shows no tooltip and goes after the timer's message.
    m_services.calls.clear();
    CPopupProgrammeList* pNewer = nullptr;
    // A new list shown while the info picture's hover timer is asking for the tip.
    m_services.onTip = [&] { pNewer = ShowList(Programmes(1)); };
    const plat::HWND hwndNew = pNew->GetHWND();
    MoveOnto(pNew->GetList().GetItems()[0]->GetInfo());
    RunFor(500);
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"tip Programme 0"});
    ASSERT_NE(pNewer, nullptr);
    // The replaced popup shows no tooltip, and its window is gone after the final Pump in RunFor.
    EXPECT_EQ(GetInterfaceState().pTooltipWindow, nullptr);
    EXPECT_TRUE(IsGone(hwndNew));
    EXPECT_EQ(CPopupProgrammeList::GetCurrent(), pNewer);
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 1u);

    // The recommend link below the list, and a callback that closes every window.
    m_services.calls.clear();
    m_services.onTip = nullptr;
    // The callback closes every window while the link's click runs; the popup goes only after
    // Pump.
    m_services.onRecommend = [] { CloseAllWindows(); };
    Click(pNewer->GetRecommendLink());
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"recommend to a friend"});
    Pump();
    EXPECT_EQ(CTransientWindow::GetLiveCount(), 0u);
}

// ---- Links ----

TEST_F(PopupTest, OptionsLinksOpenTheSheetOnTheirPageAndSaveTheSettingsAfterOK)
{
    CPopupMessage* pPopup = ShowMessage(240, 0);
    ASSERT_NE(pPopup, nullptr);
    CHTMLSection& message = pPopup->GetMessage();
    const struct {
        const char* pszTarget;
        const char* pszCall;
    } cases[] = {
        {"options:2", "sheet 2"}, {"ViewLog", "sheet 4"}, {"EditProxyDetails", "sheet 3"}, {"options:0", "sheet 0"}};
    for (const auto& c : cases) {
        m_services.calls.clear();
        // True means the popup handled the target itself.
        EXPECT_TRUE(pPopup->OnHTMLLink(message, c.pszTarget)) << c.pszTarget;
        EXPECT_EQ(m_services.calls, std::vector<std::string>{c.pszCall}) << c.pszTarget;
    }
    // Saved after OK: the file holds what the sheet changed.
    EXPECT_NE(ReadFileBytes(*m_settingsFolder / "settings.dat").find("changed-by-the-sheet"), std::string::npos);

    // An open sheet comes to the front instead.
    m_services.calls.clear();
    // With a sheet already open, the link only brings it forward and opens no second one.
    m_services.bSheetOpen = true;
    EXPECT_TRUE(pPopup->OnHTMLLink(message, "options:1"));
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"sheet to front"});

    // Everything else is the section's own handling, and nothing closes the popup.
    for (const char* pszTarget : {"options:x", "http://example.com/", "file:///etc/passwd", "options"})
        EXPECT_FALSE(pPopup->OnHTMLLink(message, pszTarget)) << pszTarget;
    // After Pump the popup is still current: following links never closed it.
    Pump();
    EXPECT_EQ(CPopupMessage::GetCurrent(), pPopup);
}

TEST_F(PopupTest, TheNameOpensTheLookupPageAndTheRecommendPicturesAskTheServices)
{
    CPopupProgrammeList* pPopup =
        ShowList({MakeProgramme("Film Four", 9, 3, 21), MakeProgramme("Caf\xC3\xA9 Live", 10, 4, 22)});
    ASSERT_NE(pPopup, nullptr);
    // The name link of the second item opens its lookup address, with the UTF-8 title
    // percent-encoded byte by byte.
    Click(pPopup->GetList().GetItems()[1]->GetNameLink());
    EXPECT_EQ(
        plat::GetOpenedURLs(),
        std::vector<std::string>{"https://info.quilvolite.net/QVLookup.asp?c=4&g=22&p=10&n=Caf%C3%A9%20Live&r=n"});
    // The item's recommend picture and the link below the list each make one call, in click order.
    Click(pPopup->GetList().GetItems()[0]->GetRecommend());
    Click(pPopup->GetRecommendLink());
    EXPECT_EQ(m_services.calls, (std::vector<std::string>{"recommend Film Four", "recommend to a friend"}));
    Pump();
    EXPECT_EQ(CPopupProgrammeList::GetCurrent(), pPopup) << "none of them closes the popup";
}

// A right click anywhere on an item asks for the programme's menu, while the popup lives on;
// one outside the items asks nothing. An item with a marker icon shows it, tip and all, left of
// the info picture; one without has none.
TEST_F(PopupTest, ARightClickOnAnItemAsksForItsMenuAndMarkedItemsShowTheirIcon)
{
    CPopupProgrammeList::Params params;
    params.strBannerHTML = "<b>On now</b>";
    params.strClassName = "popup";
    params.items.push_back({MakeProgramme("Plain", 1, 1), "One", nullptr, nullptr, ""});
    // The fourth field is the marker picture, 14 by 14, and the fifth is its tip, given as HTML
    // with an entity.
    params.items.push_back({MakeProgramme("Marked", 2, 2), "Two", nullptr, MakeFrames(14, 14, {{Rgb(255, 200, 0), 0}}),
                            "Favourite &amp; more"});
    CPopupProgrammeList* pPopup = CPopupProgrammeList::Show(params);
    ASSERT_NE(pPopup, nullptr);
    const auto& items = pPopup->GetList().GetItems();
    // An item without a marker picture keeps the marker hidden.
    EXPECT_FALSE(items[0]->GetMarker().IsVisible());
    ASSERT_TRUE(items[1]->GetMarker().IsVisible());
    EXPECT_EQ(items[1]->GetMarker().GetRect().Width(), 14);
    // The marker sits after the start of the name link and ends before the info picture.
    EXPECT_LE(items[1]->GetMarker().GetRect().right, items[1]->GetInfo().GetRect().left);
    EXPECT_GT(items[1]->GetMarker().GetRect().left, items[1]->GetNameLink().GetRect().left);
    // The tip text is kept as given; the entity is not decoded here.
    EXPECT_EQ(items[1]->GetMarker().GetTooltipText(), "Favourite &amp; more");

    // The menu may show another list: the popup asking stays until its click has returned.
    m_services.onMenu = [] { ShowList(Programmes(1)); };
    RightClick(items[1]->GetDescription());
    RightClick(items[0]->GetTime());
    EXPECT_EQ(m_services.calls, (std::vector<std::string>{"menu Marked", "menu Plain"}));
    m_services.onMenu = nullptr;
    Pump();
    // After Pump the list shown by the second menu is current, and pPopup has gone.
    CPopupProgrammeList* pOther = CPopupProgrammeList::GetCurrent();
    ASSERT_NE(pOther, nullptr);
    ASSERT_NE(pOther, pPopup);
    // The recommend link and the banner are outside the items, so the count of calls stays at 2.
    RightClick(pOther->GetRecommendLink());
    RightClick(pOther->GetBanner());
    EXPECT_EQ(m_services.calls.size(), 2u) << "only items have a menu";
}

// A popup message asking for words, driven by the input script while it waits in its own loop:
// typed characters go into its field, Backspace takes the last character off, Return answers
// the text and Escape answers none; either way the popup goes.
TEST_F(PopupTest, APopupMessageAsksForALineOfText)
{
    CPopupMessage::Params params;
    params.strBannerHTML = "<b>Search</b>";
    params.strMessageHTML = "Words to look for";
    params.strClassName = "popup";
    params.nWidth = 240;
    params.strCloseText = "Cancel";
    // The field starts with "old", which the cases below edit.
    params.strInputText = "old";
    const struct {
        const char* name;
        std::vector<std::string> input;
        bool bAnswered;
        std::string strText;
    } cases[] = {
        {"typed", {"key n", "key w", "key Space", "key 4", "key Return"}, true, "oldnw 4"},
        {"erased", {"key Backspace", "key Backspace", "key x", "key Return"}, true, "ox"},
        {"emptied", {"key Backspace", "key Backspace", "key Backspace", "key Backspace", "key Return"}, true, ""},
        {"escaped", {"key x", "key Escape"}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::StartInputScript(c.input);
        // The marker text shows that an escaped question leaves the caller's string untouched.
        std::string strText = "unchanged";
        EXPECT_EQ(CPopupMessage::AskForText(params, strText), c.bAnswered);
        EXPECT_EQ(strText, c.bAnswered ? c.strText : "unchanged");
        // Pump dispatches the popup's deletion, after which no message is current.
        Pump();
        EXPECT_EQ(CPopupMessage::GetCurrent(), nullptr);
    }
}

// ---- Bounds ----

TEST_F(PopupTest, MessageWidthsAreHeldBetween100AndTheWorkAreaAndTimesAreBounded)
{
    // Widths below 100, negative ones included, become 100; widths above the work area's 1280
    // become 1280.
    EXPECT_EQ(CPopupMessage::ClampWidth(5, {0, 0, 1280, 760}), 100);
    EXPECT_EQ(CPopupMessage::ClampWidth(-40, {0, 0, 1280, 760}), 100);
    EXPECT_EQ(CPopupMessage::ClampWidth(300, {0, 0, 1280, 760}), 300);
    EXPECT_EQ(CPopupMessage::ClampWidth(1 << 30, {0, 0, 1280, 760}), 1280);

    const ElementInsets frame{5, 5, 5, 5};  // the test scheme's popup: border 1, padding 4
    // A width of 1 is held to 100, and the window adds the frame of 5 on each side: 110.
    CPopupMessage* pNarrow = ShowMessage(1);
    ASSERT_NE(pNarrow, nullptr);
    EXPECT_EQ(pNarrow->GetWindowRect().Width(), 100 + frame.left + frame.right);
    // Both the huge width and the largest time are held: the whole window, frame included, is as
    // wide as the work area, and the display time is bounded so its timer still runs.
    CPopupMessage* pWide = ShowMessage(2000000000, 0x7FFFFFFF);
    ASSERT_NE(pWide, nullptr);
    EXPECT_EQ(pWide->GetWindowRect().Width(), WorkArea().Width());
    EXPECT_TRUE(pWide->IsDisplayTimerRunning());
    // kMaxDisplayTime plus one more second, enough for the fade out, ends the popup.
    RunFor(CPopupWindow::kMaxDisplayTime + 1000);
    EXPECT_EQ(CPopupMessage::GetCurrent(), nullptr) << "the longest time still ends";
}

TEST_F(PopupTest, ListsKeepTheFirst500ItemsAndATallListIsHeldToTheWorkAreaAndScrollsWithTheWheel)
{
    // 620 programmes with red 77 by 37 logos; only the first 500 are kept, in order, so the last
    // is "Programme 499".
    CPopupProgrammeList* pPopup = ShowList(Programmes(620), MakeFrames(77, 37, {{Rgb(220, 0, 0), 0}}));
    ASSERT_NE(pPopup, nullptr);
    CProgrammeListSection& list = pPopup->GetList();
    ASSERT_EQ(list.GetItems().size(), CPopupProgrammeList::kMaxItems);
    EXPECT_EQ(list.GetItems().back()->GetNameLink().GetPlainText(), "Programme 499");

    const plat::Rect work = WorkArea();
    const plat::Rect rect = pPopup->GetWindowRect();
    // A list that tall is held to the work area, top and bottom.
    EXPECT_EQ(rect.top, work.top);
    EXPECT_EQ(rect.bottom, work.bottom);
    // The recommend link stays inside the window, below the list.
    const plat::Rect client = pPopup->GetClientRect();
    EXPECT_LE(pPopup->GetRecommendLink().GetRect().bottom, client.bottom);
    EXPECT_GE(pPopup->GetRecommendLink().GetRect().top, list.GetRect().bottom);
    ASSERT_GT(list.GetMaxScroll(), 0);

    // The wheel scrolls by items, within the list.
    CProgrammeItemSection& first = *list.GetItems()[0];
    const int nFirstTop = first.GetRect().top;
    // The distance from one item's top to the next, which the wheel scrolls by.
    const int nStep = list.GetItems()[1]->GetRect().top - nFirstTop;
    const plat::Point pt = ScreenCentre(list);
    // -240 in the high word of wParam is two notches of 120 down, so the list scrolls two items.
    plat::SendMessage(pPopup->GetHWND(), plat::WM_MOUSEWHEEL, plat::WPARAM(uint16_t(-240)) << 16,
                      PointParam(pt.x, pt.y));
    EXPECT_EQ(list.GetScrollOffset().y, 2 * nStep);
    EXPECT_EQ(first.GetRect().top, nFirstTop - 2 * nStep);
    // Three notches up from two items down would pass the top, so the offset stops at 0.
    plat::SendMessage(pPopup->GetHWND(), plat::WM_MOUSEWHEEL, plat::WPARAM(uint16_t(120 * 3)) << 16,
                      PointParam(pt.x, pt.y));
    EXPECT_EQ(list.GetScrollOffset().y, 0);
    // Items that the list cuts off paint nothing below it, parts and all.
    const auto nothingOfTheItemsBelowTheList = [&] {
        CCanvas canvas(client.Width(), client.Height());
        canvas.Paint([&](CDrawDC& dc) { pPopup->Paint(dc); });
        const plat::Rect inside = pPopup->GetElement().ContentRect(client);  // within the popup's frame
        const plat::Rect below{list.GetRect().left, list.GetRect().bottom, list.GetRect().left + 60, inside.bottom};
        return canvas.Count(below, Rgb(0, 200, 0), 40) == 0 && canvas.Count(below, Rgb(220, 0, 0), 40) == 0;
    };
    EXPECT_TRUE(nothingOfTheItemsBelowTheList());
    // Seven notches leave an item only partly inside the list, which must still be cut at the
    // list's edge.
    list.OnMouseWheel(-120 * 7);  // part of an item stands at the list's bottom edge
    EXPECT_TRUE(nothingOfTheItemsBelowTheList());
    // A thousand notches would pass the end, so the offset stops at the maximum, and the last
    // item's bottom meets the bottom of the list's content.
    list.OnMouseWheel(-120 * 1000);
    EXPECT_EQ(list.GetScrollOffset().y, list.GetMaxScroll());
    EXPECT_EQ(list.GetItems().back()->GetRect().bottom, list.GetElement().ContentRect(list.GetRect()).bottom);
}

// ---- Programme texts ----

TEST_F(PopupTest, ProgrammeAndChannelTextsShowExactlyAsTheyAreInTheListAndInTooltips)
{
    // Markup, a picture and a link in a title must all show as plain text, never as HTML.
    const std::string strTitle = "<b>Bold</b> & <img src=x> <a href=\"file:///etc/passwd\">x</a>";
    const std::string strInline = "Title<ETip>not a tip</ETip>";
    CPopupProgrammeList::Params params;
    params.strClassName = "popup";
    // The description's '\r' and '\n' must come out on one line.
    params.items.push_back(
        {MakeProgramme(strTitle, 1, 1, 1, "Line one\rline two\nthree"), "<i>Ch</i> & 4", nullptr, nullptr, ""});
    params.items.push_back({MakeProgramme(strInline, 2), "Two", nullptr, nullptr, ""});
    CPopupProgrammeList* pPopup = CPopupProgrammeList::Show(params);
    ASSERT_NE(pPopup, nullptr);
    const auto& items = pPopup->GetList().GetItems();
    ASSERT_EQ(items.size(), 2u);
    // Items alternate between "item" and "item-odd", which the scheme can colour apart.
    EXPECT_EQ(items[0]->GetName(), "item");
    EXPECT_EQ(items[1]->GetName(), "item-odd");
    EXPECT_EQ(items[0]->GetNameLink().GetPlainText(), strTitle);
    const std::string strDescription = items[0]->GetDescription().GetPlainText();
    EXPECT_EQ(strDescription.find_first_of("\r\n"), std::string::npos) << strDescription;
    EXPECT_NE(strDescription.find("line two three"), std::string::npos) << strDescription;
    EXPECT_EQ(items[1]->GetNameLink().GetPlainText(), strInline) << "no inline tooltip taken from a title";
    // In the tooltip the title's angle brackets are escaped, so it is shown as text and no inline
    // tip is taken from it.
    EXPECT_NE(items[1]->GetNameLink().GetTooltipText().find("Title&lt;ETip&gt;not a tip&lt;/ETip&gt;"),
              std::string::npos);

    // Tooltips: the name, the recommend picture and the logo show the texts as they stand.
    CWindowSection* pWindow = pPopup;
    // The name link's tooltip needs an active window, unlike the ones shown while the popup is
    // inactive.
    plat::SetForegroundWindow(pWindow->GetHWND());  // the name's tooltip shows in an active window
    const struct {
        CSection* pSection;
        std::string strExpected;
    } cases[] = {
        {&items[0]->GetNameLink(),
         "Get more information about " + strTitle + "\nGet more information about " + strTitle + " on Quilvo Library."},
        {&items[0]->GetRecommend(),
         "Recommend " + strTitle + " to a friend\nRecommend " + strTitle + " to a friend by sending them an email."},
        {&items[0]->GetLogo(), "<i>Ch</i> & 4"},
    };
    for (const auto& c : cases) {
        MoveOnto(*c.pSection);
        RunFor(500);
        auto* pTooltip = dynamic_cast<CTooltipWindow*>(GetInterfaceState().pTooltipWindow);
        ASSERT_NE(pTooltip, nullptr) << c.strExpected;
        // Wrapped lines differ only in spaces and line breaks, so both sides are compared after
        // OneSpaced.
        EXPECT_EQ(OneSpaced(pTooltip->GetPlainText()), OneSpaced(c.strExpected));
        EXPECT_TRUE(pTooltip->GetContent().DescribeLinks().empty()) << "no link from a programme's text";
        for (const HTMLBoxInfo& box : pTooltip->GetContent().DescribeBoxes())
            EXPECT_NE(box.kind, HTMLBoxKind::kImage) << "no picture from a programme's text";
        // Closing the tooltip, moving to the banner and pumping lets the next hover start afresh.
        CSection::CloseTooltip(true);
        MoveOnto(pPopup->GetBanner());
        Pump();
    }
    // Hovering over texts that contain a link opened no address.
    EXPECT_TRUE(plat::GetOpenedURLs().empty());
}

// ---- What a person sees ----

TEST_F(PopupTest, TheDefaultThemesProgrammeListDumpsItsPictureAndItsItemsInTurn)
{
    // The looks of the default theme, with logos made here.
    ASSERT_TRUE(CSchemeManager::Instance().LoadScheme(
        std::make_shared<CFolderFileSource>(std::string(QVL_SOURCE_DIR) + "/themes/default")));
    CPopupProgrammeList::Params params;
    params.strBannerHTML = "<table width=\"100%\" cellpadding=\"6\" cellspacing=\"0\"><tr><td><font size=\"3\">"
                           "<b>What's on now</b></font><br>Thursday evening</td></tr></table>";
    params.strClassName = "popup-programme-list";
    const char* titles[] = {"The Evening News", "Gardeners' Question Time", "Film: The Long Way Home",
                            "Match of the Day"};
    for (uint32_t i = 0; i < 4; ++i) {
        // A different logo colour per item: item 0 is Rgb(40, 90, 200) and item 3 is Rgb(190, 90,
        // 80).
        const uint32_t colour = Rgb(40 + 50 * i, 90, 200 - 40 * i);
        params.items.push_back({MakeProgramme(titles[i], i, i + 1, 10, "A programme worth watching tonight."),
                                "Channel " + std::to_string(i + 1), MakeFrames(77, 37, {{colour, 0}}), nullptr, ""});
    }
    CPopupProgrammeList* pPopup = CPopupProgrammeList::Show(params);
    ASSERT_NE(pPopup, nullptr);
    // Long enough for the 17 steps of 15 that bring the alpha to 255.
    RunFor(300);  // faded in
    CScratchFolder folder;
    // The dump writes a picture and a list of sections, each named after the window's handle.
    ASSERT_TRUE(WriteWindowDump(pPopup->GetHWND(), folder.Path()));
    const std::string strHandle = std::to_string(pPopup->GetHWND());
    const std::string strPng = folder.Read("window-" + strHandle + ".png");
    // A PNG file starts with one byte and then the letters "PNG".
    EXPECT_EQ(strPng.substr(1, 3), "PNG");
    const std::string strSections = folder.Read("window-" + strHandle + ".sections.txt");
    // The search starts after the last match, so the four items must appear in order. The tab
    // after "item" keeps "programme-list.item\t" from matching an "item-odd" line, and each item's
    // title must follow its section name.
    size_t nPos = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string strItem = std::string(i % 2 ? "item-odd" : "item") + "\t";
        nPos = strSections.find("programme-list." + strItem, nPos);
        ASSERT_NE(nPos, std::string::npos) << strSections;
        nPos = strSections.find(std::string("\t") + titles[i] + "\n", nPos);
        ASSERT_NE(nPos, std::string::npos) << titles[i] << "\n" << strSections;
    }
}

}  // namespace
