// The clock check against a remote time, on a fake clock in chosen time zones: what it logs,
// which box it shows and whether the clock moves.
#include "app/ClockCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/BuildInfo.h"
#include "foundation/Log.h"
#include "listings/DateTime.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/MessageQueue.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScopedFakeClock.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/ScratchFolder.h"

namespace {

// A local time well after the build, at midday.
const int64_t kLocal = BuildDayStart() + 100 * 86400 + 12 * 3600;

class ClockCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.Set("QVL_PLATFORM", "headless");
        m_environment.Unset("QVL_HEADLESS_CLOCK_SYNCHRONISED");
        InitLogging("", "", m_folder / "check.log", 1, false);
        plat::TakeShownMessageBoxes();
        // A quit left behind by another test would close the question at once.
        for (plat::MSG msg; plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE);) {}
    }
    void TearDown() override
    {
        InitLogging("", "", "", 0, false);
        plat::SetVirtualTimerClock(false);
        plat::TakeShownMessageBoxes();
    }

    // Runs the check in the zone with the remote time that far from the local one; an answer,
    // when given, answers the question.
    void Check(const std::string& zone, int64_t remoteOffset, std::optional<int> answer = std::nullopt)
    {
        m_messages.clear();
        std::remove((m_folder / "check.log").c_str());
        CScopedTimeZone timeZone(zone);
        m_clock.SetNowUnix(kLocal);
        if (answer)
            plat::QueueMessageBoxAnswer(*answer);
        CClockCheck check(
            "Quilvo Lite", 0, [this](const std::string& text) { m_messages.push_back(text); }, BuildDayStart());
        check.Run(kLocal + remoteOffset);
        m_boxes = plat::TakeShownMessageBoxes();
    }

    std::vector<std::string> Logged() const { return ReadLogTexts(m_folder / "check.log"); }
    bool LoggedLine(const std::string& line) const
    {
        const std::vector<std::string> logged = Logged();
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    }

    CEnvironmentGuard m_environment;
    CScratchFolder m_folder;
    CScopedFakeClock m_clock{kLocal};
    std::vector<std::string> m_messages;
    std::vector<plat::ShownMessageBox> m_boxes;
};

}  // namespace

TEST_F(ClockCheckTest, EqualTimesLogTheComparisonAndNothingElse)
{
    Check("UTC", 0);
    const std::string now = CDateTime(kLocal).GetInternetDate();
    EXPECT_EQ(Logged(),
              (std::vector<std::string>{"** Automated time check against Internet Time", "   Local time:  " + now,
                                        "   Remote time: " + now, "   Minutes out:  0", "   Seconds out:  0"}));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(plat::NowUnix(), kLocal);
}

// What each difference does in each zone: set at once, the time-zone explanation, or the
// question (answered, or left to its countdown).
TEST_F(ClockCheckTest, TheDifferenceDecides)
{
    enum class Outcome { Set, Zone, AskedAndSet, AskedAndKept };
    struct {
        const char* zone;
        int64_t offset;
        std::optional<int> answer;
        Outcome outcome;
        const char* biasLine;  // nullptr: none logged
    } cases[] = {
        {"UTC", 30, {}, Outcome::Set, nullptr},
        // The remote time earlier than the local one: no wrap, the same 30 seconds.
        {"UTC", -30, {}, Outcome::Set, nullptr},
        {"UTC", 45 * 60, {}, Outcome::Set, nullptr},
        {"Etc/GMT-2", 45 * 60, {}, Outcome::Set, "   Bias out:  120"},
        {"UTC", 60, {}, Outcome::Set, nullptr},  // exactly a minute: no zone test
        // A British summer: no standard bias, an hour of daylight saving.
        {"Europe/London", 55 * 60, {}, Outcome::Zone, "   Bias out:  60"},
        {"Europe/London", -55 * 60, {}, Outcome::Zone, "   Bias out:  60"},
        {"Etc/GMT-1", 55 * 60, {}, Outcome::Zone, "   Bias out:  60"},
        {"Etc/GMT-1", 61 * 60, {}, Outcome::Zone, "   Bias out:  60"},
        {"Etc/GMT-1", 75 * 60, plat::IDYES, Outcome::AskedAndSet, "   Bias out:  60"},
        {"Etc/GMT-1", 75 * 60, plat::IDNO, Outcome::AskedAndKept, "   Bias out:  60"},
        {"UTC", -3 * 3600, plat::IDYES, Outcome::AskedAndSet, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.offset));
        Check(c.zone, c.offset, c.answer);
        const int64_t seconds = c.offset < 0 ? -c.offset : c.offset;
        EXPECT_TRUE(LoggedLine("   Minutes out:  " + std::to_string(seconds / 60)));
        EXPECT_TRUE(LoggedLine("   Seconds out:  " + std::to_string(seconds)));
        const std::vector<std::string> logged = Logged();
        const auto biasLines = std::count_if(logged.begin(), logged.end(),
                                             [](const std::string& l) { return l.rfind("   Bias out:", 0) == 0; });
        EXPECT_EQ(biasLines, c.biasLine ? 1 : 0);
        if (c.biasLine) {
            EXPECT_TRUE(LoggedLine(c.biasLine));
        }
        const bool asked = c.outcome == Outcome::AskedAndSet || c.outcome == Outcome::AskedAndKept;
        ASSERT_EQ(m_boxes.size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(m_boxes[0].caption, "Quilvo Lite");
            EXPECT_EQ(m_boxes[0].flags, plat::MB_YESNO | plat::MB_DEFBUTTON2);
            EXPECT_EQ(m_boxes[0].text, plat::CountdownText(CClockCheck::kQuestionText, 10));
        }
        EXPECT_EQ(m_messages, c.outcome == Outcome::Zone ? std::vector<std::string>{CClockCheck::kTimeZoneText}
                                                         : std::vector<std::string>{});
        const bool set = c.outcome == Outcome::Set || c.outcome == Outcome::AskedAndSet;
        EXPECT_EQ(plat::NowUnix(), set ? kLocal + c.offset : kLocal);
        EXPECT_EQ(LoggedLine("   System time automatically changed"), set);
    }
}

// Nobody answers: the question closes itself with No after its ten seconds, and the clock stays.
TEST_F(ClockCheckTest, TheQuestionsCountdownLeavesTheClock)
{
    plat::SetVirtualTimerClock(true, 1000);
    const uint64_t start = plat::QueueTickCount();
    Check("UTC", 75 * 60);
    EXPECT_EQ(plat::QueueTickCount() - start, 10000u);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].answer, plat::IDNO);
    EXPECT_EQ(m_boxes[0].texts.size(), 10u);
    EXPECT_TRUE(LoggedLine("   Minutes out:  75"));
    EXPECT_FALSE(LoggedLine("   System time automatically changed"));
    EXPECT_EQ(plat::NowUnix(), kLocal);
}

// A clock kept by a time service, and remote times that cannot be right, are left alone after
// the comparison is logged.
TEST_F(ClockCheckTest, ServiceKeptClocksAndUnbelievableTimesAreLeftAlone)
{
    struct {
        int64_t offset;
        bool synchronised;
        const char* line;
    } cases[] = {
        {75 * 60, true, "   Clock kept by the time service"},
        {30, true, "   Clock kept by the time service"},
        {10 * 365 * 86400LL, false, "   Remote time ignored: it is more than a year from the local clock"},
        {367 * 86400LL, false, "   Remote time ignored: it is more than a year from the local clock"},
        {-(kLocal - BuildDayStart()) - 60, false, "   Remote time ignored: it is before this program was built"},
    };
    plat::SetVirtualTimerClock(true, 1000);  // a question, were one asked, would not hold the test up
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m_environment.Set("QVL_HEADLESS_CLOCK_SYNCHRONISED", c.synchronised ? "1" : "0");
        Check("UTC", c.offset);
        const std::vector<std::string> logged = Logged();
        ASSERT_EQ(logged.size(), 6u);
        EXPECT_EQ(logged[3], "   Minutes out:  " + std::to_string((c.offset < 0 ? -c.offset : c.offset) / 60));
        EXPECT_EQ(logged[5], c.line);
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_TRUE(m_messages.empty());
        EXPECT_EQ(plat::NowUnix(), kLocal);
    }
}
