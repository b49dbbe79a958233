#include "platform/MessageBox.h"

#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "tests/support/EnvironmentGuard.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(MessageBoxTest, DefaultAnswers)
{
    struct {
        uint32_t flags;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_OK | MB_DEFBUTTON3, IDOK},  // no third button: the first
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultAnswer(c.flags), c.answer) << std::hex << c.flags;
}

namespace {
int g_desktopCalls = 0;
int DesktopBox(uintptr_t, const std::string&, const std::string&, uint32_t, const MessageBoxExtras&)
{
    ++g_desktopCalls;
    return IDIGNORE;
}
}  // namespace

TEST(MessageBoxTest, HeadlessAnswersFromTheQueueThenTheDefault)
{
    g_desktopCalls = 0;
    CEnvironmentGuard environment;
    environment.Set("QVL_PLATFORM", "headless");
    EXPECT_EQ(CurrentBackend(), Backend::Headless);
    std::vector<std::string> logged;
    SetMessageBoxLogHook([&](const std::string& line) { logged.push_back(line); });
    SetDesktopMessageBoxImpl(DesktopBox);  // not used by the headless backend

    QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBox(0, "Delete it?", "Quilvo Lite", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(0, "Delete it?", "Quilvo Lite", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBox(0, "Done", "Quilvo Lite", MB_OK), IDOK);
    EXPECT_EQ(g_desktopCalls, 0);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[2], "Quilvo Lite: Done");
    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Delete it?");
    EXPECT_EQ(shown[1].flags, MB_YESNO | MB_DEFBUTTON2);
    EXPECT_EQ(shown[2].answer, IDOK);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());

    environment.Set("QVL_PLATFORM", "desktop");
    EXPECT_EQ(MessageBox(0, "x", "y", MB_OK), IDIGNORE);
    EXPECT_EQ(g_desktopCalls, 1);
    SetDesktopMessageBoxImpl(nullptr);  // no desktop backend built: the headless one answers
    EXPECT_EQ(MessageBox(0, "x", "y", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    SetMessageBoxLogHook(nullptr);
    TakeShownMessageBoxes();
}

namespace {
const char* const kCountingText = "Closing in <T> second(s). <t>";

// The texts a countdown from `from` shows, in order, down to 1 (or just `from` below 2).
std::vector<std::string> CountedTexts(uint32_t from)
{
    std::vector<std::string> texts;
    for (uint32_t left = from;; --left) {
        texts.push_back(CountdownText(kCountingText, left));
        if (left < 2)
            return texts;
    }
}
}  // namespace

TEST(MessageBoxTest, CountdownTextReplacesEveryMarkInAnyCase)
{
    EXPECT_EQ(CountdownText(kCountingText, 10), "Closing in 10 second(s). 10");
    EXPECT_EQ(CountdownText("<T><T", 0), "0<T");
    EXPECT_EQ(CountdownText("no mark", 3), "no mark");
}

// Headless with nobody to answer, a box with a countdown stays open for its seconds on the
// queues' virtual clock, showing each number, and then answers its default button.
TEST(MessageBoxTest, HeadlessCountdownClosesWithTheDefaultOnTheVirtualClock)
{
    CEnvironmentGuard environment;
    environment.Set("QVL_PLATFORM", "headless");
    TakeShownMessageBoxes();
    SetVirtualTimerClock(true, 5000);
    struct {
        uint32_t seconds;
        uint32_t flags;
        int answer;
        uint64_t elapsed;
    } cases[] = {
        {10, MB_YESNO | MB_DEFBUTTON2, IDNO, 10000},
        {3, MB_OKCANCEL, IDOK, 3000},
        {1, MB_YESNO, IDYES, 1000},  // closes at the first tick
        {0, MB_YESNO | MB_DEFBUTTON2, IDNO, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        MessageBoxExtras extras;
        extras.flags = MessageBoxExtras::kCountdown;
        extras.seconds = c.seconds;
        const uint64_t start = QueueTickCount();
        EXPECT_EQ(MessageBox(0, kCountingText, "Quilvo Lite", c.flags, extras), c.answer);
        EXPECT_EQ(QueueTickCount() - start, c.elapsed);
        const auto shown = TakeShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].texts, CountedTexts(c.seconds));
        EXPECT_EQ(shown[0].text, shown[0].texts.back());
        EXPECT_EQ(shown[0].answer, c.answer);
    }
    // A queued answer answers at once, countdown or not.
    QueueMessageBoxAnswer(IDYES);
    MessageBoxExtras extras;
    extras.flags = MessageBoxExtras::kCountdown;
    extras.seconds = 10;
    const uint64_t start = QueueTickCount();
    EXPECT_EQ(MessageBox(0, kCountingText, "Quilvo Lite", MB_YESNO | MB_DEFBUTTON2, extras), IDYES);
    EXPECT_EQ(QueueTickCount(), start);
    SetVirtualTimerClock(false);
    TakeShownMessageBoxes();
}

TEST(MessageBoxTest, KeepInWorkAreaMovesTheBoxBackInside)
{
    const Rect area{0, 0, 1280, 760};
    struct {
        int x, y, width, height;
        Rect placed;
    } cases[] = {
        {100, 100, 300, 150, {100, 100, 400, 250}},  // inside: where asked
        {1200, 100, 300, 150, {980, 100, 1280, 250}},  // past the right edge: moved left
        {100, 700, 300, 150, {100, 610, 400, 760}},  // past the bottom: moved up
        {-50, -20, 300, 150, {0, 0, 300, 150}},  // left of and above the area: to its corner
        {-50, -20, 1400, 900, {-120, -140, 1280, 760}},  // larger than the area: right and bottom win
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepInWorkArea(c.x, c.y, c.width, c.height, area), c.placed) << c.x << "," << c.y;
}
