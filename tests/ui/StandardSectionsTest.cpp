// The standard sections in a window on the headless screen, with timers on the queue's virtual
// clock: links (clicks, double clicks, releases elsewhere, focus, cursors, the auto-repeat
// schedule), text sections (layout, placement, fonts and colours by state, inline tooltips,
// activation by command), icon links and animations.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/ui/SkinFixtures.h"
#include "ui/AnimationSection.h"
#include "ui/IconLinkSection.h"
#include "ui/TextSection.h"
#include "ui/WindowSection.h"

namespace {

// Colours of the test scheme, one for each key the sections draw text with.
const uint32_t kText = Rgb(10, 20, 30), kTextLink = Rgb(0, 0, 220), kTextHover = Rgb(220, 0, 0);
// The scheme loaded in SetUp gives these same values to the keys text, text-link, text-hover,
// text-disabled and link-hover. A painted pixel can then be matched against the colour key a
// section chose.
const uint32_t kTextDisabled = Rgb(0, 160, 0), kLinkHover = Rgb(250, 0, 250);

// A panel that writes down what its children tell it, with the queue's time.
class CRecordingPanel : public CSection {
public:
    explicit CRecordingPanel(CSection* pParent) : CSection(pParent, "panel") {}
    bool OnChildNotify(CSection* pChild, int nCode) override
    {
        // Each note pairs the queue's current tick with the child's code, which is the number
        // given to a link's constructor. The auto-repeat test subtracts consecutive ticks to get
        // the intervals.
        notes.push_back({plat::QueueTickCount(), nCode});
        return true;
    }
    // The panel only appends, in arrival order. The tests clear the list between phases.
    std::vector<std::pair<uint64_t, int>> notes;
};

plat::LPARAM PointParam(int x, int y)
{
    // Packs the point as a window message carries it: y in the high 16 bits, x in the low 16, each
    // masked so a negative coordinate keeps only its low half. For example x 12 and y 30 give
    // 0x001E000C.
    return static_cast<plat::LPARAM>((y & 0xFFFF) << 16 | (x & 0xFFFF));
}

class StandardSectionsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before the first SetUp.
    static void SetUpTestSuite() { KRDC_Startup("...", 0, 0); }

    void SetUp() override
    {
        // With the virtual clock on, waiting for a timer jumps the queue's time forward instead of
        // sleeping. The millisecond schedules checked below are therefore exact and take no real
        // time.
        plat::SetVirtualTimerClock(true, 1000);
        plat::MSG msg;
        // Peeking without removing makes this thread's message queue before the window or any
        // timer needs it.
        plat::PeekMessage(msg, 0, 0, 0, plat::PM_NOREMOVE);
        // Besides the colours, the scheme defines a bold font for a hovered or focused link and an
        // underlined one for hovered text. It also sets the framed class's padding of 2 and border
        // of 1, together 3 pixels on each side of a framed section.
        ASSERT_TRUE(m_scheme.Load(R"(
            <color id="text" color="10,20,30"/><color id="text-link" color="0,0,220"/>
            <color id="text-hover" color="220,0,0"/><color id="text-disabled" color="0,160,0"/>
            <color id="link-hover" color="250,0,250"/><color id="background" color="white"/>
            <font id="text" face="DejaVu Sans" size="10"/><font id="text-link" face="DejaVu Sans" size="10"/>
            <font id="text-link-hover" face="DejaVu Sans" size="10" weight="700"/>
            <font id="text-hover" face="DejaVu Sans" size="10" underline="1"/>
            <metric id="framed.padding" size="2"/><metric id="framed.border" size="1"/>)"));
        // The window is 300 by 200 at the origin. m_panel was already built as its child by the
        // member initialisers, which run in declaration order.
        ASSERT_TRUE(m_window.Create({0, 0, 300, 200}, 0));
    }
    void TearDown() override
    {
        // The focus is cleared first, so no section is left as the focus once the window goes.
        CSection::SetFocus(nullptr);
        m_window.Close();
        // Messages queued by closing are dispatched while the virtual clock is still on; only then
        // is the real clock restored.
        Pump();
        plat::SetVirtualTimerClock(false);
    }

    // Dispatches what is queued now.
    static void Pump()
    {
        plat::MSG msg;
        while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE))
            plat::DispatchMessage(msg);
    }
    // Dispatches messages, the virtual clock jumping to each timer, until the condition holds
    // or the clock has run that long.
    template <typename F>
    static void RunUntil(F done, uint32_t uMaxMilliseconds = 60000)
    {
        // A timer of the thread's own ends the wait when nothing else would come.
        const uint64_t uEnd = plat::QueueTickCount() + uMaxMilliseconds;
        // This tick comes to the loop like any other message, after which the clock stands at or
        // past uEnd and the loop stops.
        const uintptr_t uDeadline = plat::SetTimer(0, 0, uMaxMilliseconds);
        plat::MSG msg;
        // The loop stops when the condition holds, when the clock reaches uEnd, or when GetMessage
        // returns false.
        while (!done() && plat::QueueTickCount() < uEnd && plat::GetMessage(msg))
            plat::DispatchMessage(msg);
        // The guard timer is killed whether or not it fired, so it never ticks into a later wait.
        plat::KillTimer(0, uDeadline);
    }

    // Paints a section alone on a white canvas.
    static CCanvas PaintAlone(CSection& section)
    {
        CCanvas canvas(300, 200);
        // Only this section draws into the canvas, so the pixel checks cannot pick up the panel or
        // other sections.
        canvas.Paint([&](CDrawDC& dc) { section.Paint(dc); });
        return canvas;
    }

    CTestScheme m_scheme;
    CWindowSection m_window{CWindowSection::WT_TOPMOST, "window"};
    // Declared after m_window so it is built after its parent and destroyed before it.
    CRecordingPanel m_panel{&m_window};
};

TEST_F(StandardSectionsTest, AClickIsAReleaseOverTheLinkAndADoubleClickIsASecondOne)
{
    CTextSection link(&m_panel, 7, "Next", "");
    // A rect smaller than the text is grown to the text's size, as the size test shows. GetRect
    // below therefore gives the link's real extent.
    link.SetRect({10, 10, 0, 0});
    const plat::Point inside{link.GetRect().left + 2, link.GetRect().top + 2};
    const plat::Point outside{link.GetRect().right + 5, link.GetRect().top + 2};

    link.OnLButtonDown(inside);
    // The release lands 5 pixels right of the link, so the press ends without a notification.
    link.OnLButtonUp(outside);
    EXPECT_TRUE(m_panel.notes.empty()) << "released elsewhere: no click";

    link.OnLButtonDown(inside);
    link.OnLButtonUp(inside);
    // The release after the press notifies once with code 7. The double click then notifies a
    // second time without any new press.
    link.OnLButtonDblClk(inside);
    ASSERT_EQ(m_panel.notes.size(), 2u);
    EXPECT_EQ(m_panel.notes[0].second, 7);
    EXPECT_EQ(m_panel.notes[1].second, 7);

    // Through the window: the press on the link and the release beside it cancel the click.
    m_panel.notes.clear();
    // Hit testing from the window reaches the link only through the panel, so the panel is
    // stretched over the whole client area.
    m_panel.SetRect(m_window.GetClientRect());
    plat::SendMessage(m_window.GetHWND(), plat::WM_LBUTTONDOWN, 1, PointParam(inside.x, inside.y));
    plat::SendMessage(m_window.GetHWND(), plat::WM_LBUTTONUP, 0, PointParam(outside.x, outside.y));
    EXPECT_TRUE(m_panel.notes.empty());
    plat::SendMessage(m_window.GetHWND(), plat::WM_LBUTTONDOWN, 1, PointParam(inside.x, inside.y));
    plat::SendMessage(m_window.GetHWND(), plat::WM_LBUTTONUP, 0, PointParam(inside.x, inside.y));
    EXPECT_EQ(m_panel.notes.size(), 1u);

    // A hidden or disabled link tells nobody.
    m_panel.notes.clear();
    link.SetVisible(false);
    // OnClick is called directly here, skipping the press and release, to check the visible and
    // enabled guards alone.
    link.OnClick();
    link.SetVisible(true);
    link.Enable(false);
    link.OnClick();
    EXPECT_TRUE(m_panel.notes.empty());
}

TEST_F(StandardSectionsTest, APressFocusesTheLinkAndActivatingTheFocusedLinkClicksIt)
{
    // Built without a code, the section is a plain label: no tab stop and, below, an arrow cursor.
    CTextSection label(&m_panel, "Label");
    CTextSection link(&m_panel, 9, "Go", "");
    label.SetRect({0, 0, 0, 0});
    link.SetRect({0, 40, 0, 0});
    EXPECT_FALSE(label.IsTabStop());
    EXPECT_TRUE(link.IsTabStop());

    // Command 10 only clicks the link that has the focus.
    EXPECT_TRUE(link.HandleCommand(kCommandActivateItem));
    // The command counts as handled, but the link has no focus yet, so nothing is notified.
    EXPECT_TRUE(m_panel.notes.empty());
    // (2, 42) lies inside the link, whose top is 40. The press alone moves the focus to it.
    link.OnLButtonDown({2, 42});
    EXPECT_EQ(CSection::GetFocus(), &link);
    // Cancelling the press keeps the focus on the link; the command then clicks it and the panel
    // gets code 9.
    link.OnPressCancelled();
    EXPECT_TRUE(link.HandleCommand(kCommandActivateItem));
    ASSERT_EQ(m_panel.notes.size(), 1u);
    EXPECT_EQ(m_panel.notes[0].second, 9);
}

TEST_F(StandardSectionsTest, CursorsAndColoursFollowTheState)
{
    CTextSection label(&m_panel, "Label");
    CTextSection link(&m_panel, 3, "Link", "");
    EXPECT_EQ(label.GetCursorKind(), kCursorArrow);
    EXPECT_EQ(link.GetCursorKind(), kCursorHand);

    // One row per state. bHover is applied through OnMouseEnter and bFocus through SetFocus; the
    // expected font key, colour key and painted colour follow.
    struct Case {
        const char* name;
        bool bLink, bEnabled, bHover, bFocus;
        const char* font;
        const char* colourKey;
        uint32_t colour;
    } kCases[] = {
        {"label", false, true, false, false, "text", "text", kText},
        {"label under the pointer", false, true, true, false, "text", "text", kText},
        {"disabled label", false, false, false, false, "text", "text-disabled", kTextDisabled},
        {"link", true, true, false, false, "text-link", "text-link", kTextLink},
        {"link under the pointer", true, true, true, false, "text-link-hover", "text-hover", kTextHover},
        {"focused link", true, true, false, true, "text-link-hover", "text-hover", kTextHover},
        {"disabled link", true, false, false, false, "text-link", "text-disabled", kTextDisabled},
        {"disabled link under the pointer", true, false, true, false, "text-link", "text-disabled", kTextDisabled},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case builds a new section, so hover, focus and enabled state never carry over
        // between cases.
        auto made = c.bLink ? std::make_unique<CTextSection>(&m_panel, 3, "Mmmm", "")
                            : std::make_unique<CTextSection>(&m_panel, "Mmmm");
        CTextSection& section = *made;
        section.SetRect({5, 5, 0, 0});
        section.Enable(c.bEnabled);
        if (c.bHover)
            section.OnMouseEnter();
        if (c.bFocus)
            CSection::SetFocus(&section);
        EXPECT_STREQ(section.GetFontKey(), c.font);
        EXPECT_STREQ(section.GetColourKey(), c.colourKey);
        // Labels always show the arrow. Links show the hand while enabled and the hand-stop while
        // disabled.
        EXPECT_EQ(section.GetCursorKind(), !c.bLink ? kCursorArrow : c.bEnabled ? kCursorHand : kCursorHandStop);
        // The text is drawn in that colour and no other of the scheme's text colours.
        const CCanvas canvas = PaintAlone(section);
        const plat::Rect rect = section.GetRect();
        // More than 3 pixels of the expected colour must fall inside the section's rect.
        EXPECT_GT(canvas.Count(rect, c.colour, 40), 3);
        // Every other text colour of the scheme must be absent. For example, a disabled link drawn
        // in link blue fails here.
        for (uint32_t other : {kText, kTextLink, kTextHover, kTextDisabled}) {
            if (other != c.colour) {
                EXPECT_EQ(canvas.Count(rect, other, 40), 0);
            }
        }
        // The focus is cleared before the section is destroyed at the end of the iteration.
        CSection::SetFocus(nullptr);
    }
}

TEST_F(StandardSectionsTest, TextSectionsTakeTheirTextsSizeAndTheirElementsFrame)
{
    CTextSection plain(&m_panel, "Listings for today");
    CTextSection framed(&m_panel, "Listings for today");
    framed.SetClassName("framed");
    plain.SetRect({20, 30, 21, 31});
    // Both sections get a 1 by 1 rect at (20, 30); SetRect keeps the corner and replaces the size
    // with the measured one.
    framed.SetRect({20, 30, 21, 31});

    CDrawDC* dc = m_window.GetMeasureDC();
    ASSERT_NE(dc, nullptr);
    dc->SelectFont(plain.GetSchemeFont("text"));
    const plat::Size text = dc->MeasureText("Listings for today");
    // A plain text section is its text's width plus 4 and its height plus 2.
    EXPECT_EQ(plain.GetRect(), (plat::Rect{20, 30, 20 + text.cx + 4, 30 + text.cy + 2}));
    // The framed class adds 3 pixels on each side: 2 of padding and 1 of border, 6 in each
    // direction.
    EXPECT_EQ(framed.GetRect(), (plat::Rect{20, 30, 20 + text.cx + 4 + 6, 30 + text.cy + 2 + 6}));
    // The preferred width is the bare text width, without the 4 extra pixels SetRect adds; framed
    // adds only its 6.
    EXPECT_EQ(plain.GetPreferredWidth(*dc), text.cx);
    EXPECT_EQ(framed.GetPreferredWidth(*dc), text.cx + 6);
    EXPECT_EQ(framed.GetPreferredHeight(*dc), text.cy + 6);
    EXPECT_EQ(framed.GetPlainText(), "Listings for today");

    // Placement helpers keep that size.
    const int w = plain.GetRect().Width(), h = plain.GetRect().Height();
    // PlaceRightAligned(250, 5) puts the right edge at 250 and the top at 5, keeping width w and
    // height h.
    plain.PlaceRightAligned(250, 5);
    EXPECT_EQ(plain.GetRect(), (plat::Rect{250 - w, 5, 250, 5 + h}));
    plain.PlaceBottomRight(250, 190);
    EXPECT_EQ(plain.GetRect(), (plat::Rect{250 - w, 190 - h, 250, 190}));
    // Centred within 0 to 300: for a width of 100 the left edge is (300 - 100) / 2 = 100, with the
    // top at 7.
    plain.PlaceCentredHorizontally(0, 300, 7);
    EXPECT_EQ(plain.GetRect(), (plat::Rect{(300 - w) / 2, 7, (300 - w) / 2 + w, 7 + h}));
    // Centred within 100 to 200 at left 3: for a height of 20 the top is 100 + (100 - 20) / 2 =
    // 140.
    plain.PlaceCentredVertically(100, 200, 3);
    EXPECT_EQ(plain.GetRect(), (plat::Rect{3, 100 + (100 - h) / 2, 3 + w, 100 + (100 - h) / 2 + h}));
    // PlaceAt takes the width it is given, 40 here, and keeps the measured height.
    plain.PlaceAt(4, 6, 40);
    EXPECT_EQ(plain.GetRect(), (plat::Rect{4, 6, 44, 6 + h}));
    // PlaceLeft's third argument is an upper bound: 1000 leaves the natural width w, and 30 below
    // cuts it to 30.
    plain.PlaceLeft(4, 6, 1000);
    EXPECT_EQ(plain.GetRect(), (plat::Rect{4, 6, 4 + w, 6 + h}));
    plain.PlaceLeft(4, 6, 30);
    EXPECT_EQ(plain.GetRect(), (plat::Rect{4, 6, 34, 6 + h}));

    // Wrapped text keeps its width and grows downwards; with a fixed height it keeps that too.
    CTextSection wrapped(&m_panel, "News weather and sport from around the region, then the week ahead");
    wrapped.SetWrap(true);
    // A wrapping section keeps the width it is given, 80, and its height grows to hold at least
    // three lines of the reference text's height.
    wrapped.SetRect({0, 0, 80, 1});
    EXPECT_EQ(wrapped.GetRect().Width(), 80);
    EXPECT_GE(wrapped.GetRect().Height(), 3 * text.cy);
    // With a fixed height the given rect is taken as it stands, height 20 included.
    wrapped.SetFixedHeight(true);
    wrapped.SetRect({0, 0, 80, 20});
    EXPECT_EQ(wrapped.GetRect(), (plat::Rect{0, 0, 80, 20}));
    // A new text is measured again.
    plain.SetRect({0, 0, 0, 0});
    // SetText measures again, so the rect widens past the old width w.
    plain.SetText("A much longer text than before");
    EXPECT_GT(plain.GetRect().Width(), w);
}

TEST_F(StandardSectionsTest, InlineTooltipsLeaveTheText)
{
    // The ETip and DTip parts come out of the text, together with the trailing spaces. The ETip
    // part is the tooltip while the link is enabled.
    CTextSection link(&m_panel, 4, "Record <ETip>Records the programme</ETip><DTip>Nothing to record</DTip>  ", "");
    EXPECT_EQ(link.GetText(), "Record");
    EXPECT_EQ(link.GetTooltipText(), "Records the programme");
    link.Enable(false);
    // Disabled, the link shows its DTip part as its tooltip instead.
    EXPECT_EQ(link.GetTooltipText(), "Nothing to record");
    // An ETip tag with no closing tag still cuts the text where it starts.
    link.SetText("Again<ETip>Once more");
    EXPECT_EQ(link.GetText(), "Again");

    // The icon link parses its text the same way.
    CIconLinkSection icon(&m_panel, "", "", 5, "Icon <ETip>tip</ETip>", "");
    EXPECT_EQ(icon.GetText(), "Icon");
    EXPECT_EQ(icon.GetTooltipText(), "tip");
}

// Programme texts are shown as they stand: tooltip tags in them are text, and the section's
// tooltips and size follow as for any new text.
TEST_F(StandardSectionsTest, ARawTextKeepsItsTooltipTagsAsText)
{
    CTextSection title(&m_panel, 8, "Film<ETip>Details</ETip>", "");
    title.SetRect({0, 0, 0, 0});
    const int nWidth = title.GetRect().Width();
    const std::string strRaw = "Film <ETip>not a tip</ETip> <DTip>nor this";
    // SetRawText keeps the tags in the text. The tooltip stays the one parsed from the earlier
    // text, and the width is measured again for the longer string.
    title.SetRawText(strRaw);
    EXPECT_EQ(title.GetText(), strRaw);
    EXPECT_EQ(title.GetPlainText(), strRaw);
    EXPECT_EQ(title.GetTooltipText(), "Details");
    EXPECT_GT(title.GetRect().Width(), nWidth);
}

// Held down, an auto-repeat link clicks after 500 ms, then every 250 ms for ten ticks, then
// every 125 ms, and so on down to every 10 ms; letting go stops it and starts the schedule again.
TEST_F(StandardSectionsTest, AutoRepeatHalvesItsIntervalEveryTenthTickDownTo10Ms)
{
    CTextSection link(&m_panel, 6, "Scroll", "");
    link.SetAutoRepeat(true);
    link.SetRect({10, 10, 0, 0});
    // The pointer must be over the link: ticks while it is away click nothing, as shown below.
    link.OnMouseEnter();
    const uint64_t uPressed = plat::QueueTickCount();
    link.OnLButtonDown({12, 12});
    // Runs until 75 clicks, within the default 60000 ms cap.
    RunUntil([&] { return m_panel.notes.size() >= 75; });
    ASSERT_EQ(m_panel.notes.size(), 75u);

    std::vector<uint64_t> expected;
    // Eight groups of ten intervals. Only the first 74 are used, because click 0 is the 500 ms
    // initial delay.
    for (uint32_t interval : {250u, 125u, 62u, 31u, 15u, 10u, 10u, 10u})
        for (int i = 0; i < 10; ++i)
            expected.push_back(interval);
    uint64_t uLast = uPressed;
    for (size_t i = 0; i < 75; ++i) {
        // Click 0 comes 500 ms after the press. Clicks 1 to 10 come every 250 ms, 11 to 20 every
        // 125, 21 to 30 every 62, 31 to 40 every 31, 41 to 50 every 15, then every 10. Each step
        // halves with integer division: 125 / 2 gives 62, 31 / 2 gives 15, and 15 / 2 would give
        // 7, which is held at 10.
        const uint64_t uWanted = i == 0 ? 500 : expected[i - 1];
        EXPECT_EQ(m_panel.notes[i].first - uLast, uWanted) << "click " << i;
        uLast = m_panel.notes[i].first;
    }

    // The pointer away from the link: ticks go on but click nothing.
    link.OnMouseLeave();
    const size_t nClicks = m_panel.notes.size();
    const uint64_t uLeft = plat::QueueTickCount();
    // 100 ms at the 10 ms interval is about ten ticks, and none of them clicks.
    RunUntil([&] { return plat::QueueTickCount() >= uLeft + 100; });
    EXPECT_EQ(m_panel.notes.size(), nClicks);

    // Cancelling the press stops the timer and starts the schedule again.
    link.OnPressCancelled();
    EXPECT_EQ(link.GetRepeatInterval(), CLinkSection::kInitialRepeatInterval);
    EXPECT_EQ(link.GetRepeatCount(), 0);
    m_panel.notes.clear();
    link.OnMouseEnter();
    const uint64_t uAgain = plat::QueueTickCount();
    // A new press after the reset starts the schedule over: the first click at 500 ms, the next
    // 250 ms later.
    link.OnLButtonDown({12, 12});
    RunUntil([&] { return m_panel.notes.size() >= 2; });
    ASSERT_EQ(m_panel.notes.size(), 2u);
    EXPECT_EQ(m_panel.notes[0].first - uAgain, 500u);
    EXPECT_EQ(m_panel.notes[1].first - m_panel.notes[0].first, 250u);

    // Disabling cancels the press too.
    link.Enable(false);
    m_panel.notes.clear();
    const uint64_t uDisabled = plat::QueueTickCount();
    // The cap and the condition both end the wait after 1000 ms, well past the 500 ms first click
    // of a live press.
    RunUntil([&] { return plat::QueueTickCount() >= uDisabled + 1000; }, 1000);
    EXPECT_TRUE(m_panel.notes.empty());
    EXPECT_EQ(link.GetRepeatCount(), 0);
}

// A section that goes while its timers run leaves none behind in its window.
TEST_F(StandardSectionsTest, SectionsTakeTheirTimersWithThem)
{
    // Counts the timers the window already has, so only the two added here are compared.
    const size_t nBefore = m_window.GetTimerCount();
    {
        CTextSection link(&m_panel, 6, "Scroll", "");
        link.SetAutoRepeat(true);
        link.SetRect({10, 10, 0, 0});
        link.OnLButtonDown({12, 12});
        CAnimationSection animation(&m_panel, 0);
        animation.SetImage(MakeFrames(4, 4, {{Rgb(1, 1, 1), 50}, {Rgb(2, 2, 2), 50}}));
        animation.StartAnimation();
        // One timer for the link's auto-repeat and one for the animation's 50 ms frames.
        EXPECT_EQ(m_window.GetTimerCount(), nBefore + 2);
    }
    EXPECT_EQ(m_window.GetTimerCount(), nBefore);
    // 1000 ms covers many 50 ms frame times and the link's 500 ms first repeat.
    RunUntil([] { return false; }, 1000);  // nothing fires on the sections that went
}

TEST_F(StandardSectionsTest, AnimationsShowEachFrameForItsTime)
{
    CAnimationSection animation(&m_panel, 0);
    animation.SetRect({10, 10, 30, 30});
    const uint32_t red = Rgb(255, 0, 0), green = Rgb(0, 255, 0), blue = Rgb(0, 0, 255);

    // Frames without display times: only frame 0, and no timer.
    const size_t nTimers = m_window.GetTimerCount();
    // Frames whose display times are all 0 do not start an animation.
    animation.SetImage(MakeFrames(4, 4, {{red, 0}, {green, 0}, {blue, 0}}));
    animation.StartAnimation();
    EXPECT_FALSE(animation.IsAnimating());
    EXPECT_EQ(m_window.GetTimerCount(), nTimers);
    RunUntil([] { return false; }, 2000);
    EXPECT_EQ(animation.GetCurrentFrame(), 0);
    EXPECT_TRUE(Near(PaintAlone(animation).At(20, 20), red));

    // Times of 100, 200 and 300 ms, round and round.
    animation.SetImage(MakeFrames(4, 4, {{red, 100}, {green, 200}, {blue, 300}}));
    animation.StartAnimation();
    EXPECT_TRUE(animation.IsAnimating());
    std::vector<std::pair<uint64_t, int>> changes;
    const uint64_t uStart = plat::QueueTickCount();
    int nShown = 0;
    // After each dispatched message the lambda checks the frame and records the elapsed time
    // whenever the frame has changed.
    RunUntil([&] {
        if (animation.GetCurrentFrame() != nShown) {
            nShown = animation.GetCurrentFrame();
            changes.push_back({plat::QueueTickCount() - uStart, nShown});
        }
        return changes.size() >= 4;
    });
    ASSERT_EQ(changes.size(), 4u);
    // Frame 0 shows for 100 ms, so frame 1 appears at 100. It shows for 200, so frame 2 appears at
    // 300. Frame 2 shows for 300, so frame 0 returns at 600, and frame 1 appears again at 700.
    EXPECT_EQ(changes[0], (std::pair<uint64_t, int>{100, 1}));
    EXPECT_EQ(changes[1], (std::pair<uint64_t, int>{300, 2}));
    EXPECT_EQ(changes[2], (std::pair<uint64_t, int>{600, 0}));
    EXPECT_EQ(changes[3], (std::pair<uint64_t, int>{700, 1}));
    EXPECT_TRUE(Near(PaintAlone(animation).At(20, 20), green));

    // A frame without a time ends the animation there; a new image stops a running one.
    animation.SetImage(MakeFrames(4, 4, {{red, 50}, {green, 0}, {blue, 50}}));
    animation.StartAnimation();
    RunUntil([] { return false; }, 1000);
    EXPECT_EQ(animation.GetCurrentFrame(), 1);
    EXPECT_FALSE(animation.IsAnimating());
    animation.SetImage(MakeFrames(4, 4, {{red, 50}, {green, 50}}));
    animation.StartAnimation();
    // Setting an image while the animation runs stops it and removes its timer, so the window's
    // count goes back to nTimers.
    animation.SetImage(MakeFrames(4, 4, {{blue, 50}}));
    EXPECT_FALSE(animation.IsAnimating());
    EXPECT_EQ(m_window.GetTimerCount(), nTimers);
}

TEST_F(StandardSectionsTest, AClickableAnimationIsOutlinedUnderThePointer)
{
    // The nonzero code 12 makes the animation clickable, which gives it the hand cursor below.
    CAnimationSection animation(&m_panel, 12);
    animation.SetClassName("framed");
    animation.SetImage(MakeFrames(10, 8, {{Rgb(0, 0, 0), 0}}));
    CDrawDC* dc = m_window.GetMeasureDC();
    // The 10 by 8 image plus 3 pixels of padding and border on each side gives 16 by 14.
    EXPECT_EQ(animation.GetPreferredWidth(*dc), 16);
    EXPECT_EQ(animation.GetPreferredHeight(*dc), 14);
    animation.PlaceAt(20, 20, 16);
    EXPECT_EQ(animation.GetRect(), (plat::Rect{20, 20, 36, 34}));
    EXPECT_EQ(animation.GetCursorKind(), kCursorHand);
    // (23, 23) is the content's top-left pixel, 3 pixels inside the rect; before hover it shows
    // the image's black.
    EXPECT_TRUE(Near(PaintAlone(animation).At(23, 23), Rgb(0, 0, 0)));
    // Under the pointer an outline in the link-hover colour is drawn on the content's edge, from
    // (23, 23) to (23 + 10 - 1, 23 + 8 - 1) = (32, 30). The inside, such as (26, 26), stays black.
    animation.OnMouseEnter();
    const CCanvas canvas = PaintAlone(animation);
    EXPECT_TRUE(Near(canvas.At(23, 23), kLinkHover));  // the content's top-left corner
    EXPECT_TRUE(Near(canvas.At(32, 30), kLinkHover));  // its bottom-right, the image's size away
    EXPECT_TRUE(Near(canvas.At(26, 26), Rgb(0, 0, 0)));

    // An image without pixels is drawn as nothing.
    animation.SetImage(std::make_shared<CImage>());
    animation.OnMouseLeave();
    const CCanvas empty = PaintAlone(animation);
    // The content area of 10 by 8 pixels from (23, 23) holds no black at all.
    EXPECT_EQ(empty.Count({23, 23, 33, 31}, Rgb(0, 0, 0)), 0);
}

TEST_F(StandardSectionsTest, IconLinksSwapTheirPictureByState)
{
    const std::string folder = m_scheme.Folder().Path();
    m_scheme.Folder().Write("icon.png", SolidPng(12, 16, Rgb(255, 0, 0)));
    m_scheme.Folder().Write("hover.png", SolidPng(12, 16, Rgb(0, 255, 0)));
    m_scheme.Folder().Write("off.png", SolidPng(12, 16, Rgb(0, 0, 255)));
    // Normal and hover pictures, code 8 and the text Record; the disabled picture is set apart.
    CIconLinkSection icon(&m_panel, folder + "icon.png", folder + "hover.png", 8, "Record", "");
    icon.SetDisabledImage(folder + "off.png");
    // A minimum icon width of 20 makes the icon's slot wider than the 12-pixel picture.
    icon.SetMinIconWidth(20);

    CDrawDC* dc = m_window.GetMeasureDC();
    dc->SelectFont(icon.GetSchemeFont("text"));
    const plat::Size text = dc->MeasureText("Record");
    // The preferred width is the 20-pixel slot, the text and 8 more pixels. The height is the
    // taller of the 16-pixel picture and the text.
    EXPECT_EQ(icon.GetPreferredWidth(*dc), 20 + text.cx + 8);
    EXPECT_EQ(icon.GetPreferredHeight(*dc), std::max(16, text.cy));
    icon.PlaceAt(10, 10, icon.GetPreferredWidth(*dc));
    // The picture is centred in its slot: x = 10 + (20 - 12) / 2 = 14. y is centred in the
    // section's height the same way.
    EXPECT_EQ(icon.GetIconPosition(), (plat::Point{10 + 4, 10 + (icon.GetRect().Height() - 16) / 2}));

    // The centre of the 12 by 16 picture is 6 and 8 pixels from its corner.
    const plat::Point centre{icon.GetIconPosition().x + 6, icon.GetIconPosition().y + 8};
    EXPECT_TRUE(Near(PaintAlone(icon).At(centre.x, centre.y), Rgb(255, 0, 0)));
    icon.OnMouseEnter();
    EXPECT_STREQ(icon.GetFontKey(), "text-hover");
    EXPECT_STREQ(icon.GetColourKey(), "text-hover");
    EXPECT_TRUE(Near(PaintAlone(icon).At(centre.x, centre.y), Rgb(0, 255, 0)));
    // Disabled, the section draws the disabled picture and uses the disabled colour, and the
    // cursor becomes the hand-stop.
    icon.Enable(false);
    EXPECT_STREQ(icon.GetColourKey(), "text-disabled");
    EXPECT_EQ(icon.GetCursorKind(), kCursorHandStop);
    const CCanvas disabled = PaintAlone(icon);
    EXPECT_TRUE(Near(disabled.At(centre.x, centre.y), Rgb(0, 0, 255)));
    EXPECT_GT(disabled.Count(icon.GetRect(), kTextDisabled, 40), 3);

    // Without a disabled picture the normal one stays.
    icon.SetDisabledImage("");
    EXPECT_TRUE(Near(PaintAlone(icon).At(centre.x, centre.y), Rgb(255, 0, 0)));
    EXPECT_EQ(icon.GetPlainText(), "Record");
}

}  // namespace
