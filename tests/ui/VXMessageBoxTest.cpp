// The timed message box on the headless screen: its parameter checks, and the countdown of the
// clock check's question on the virtual clock.
#include "ui/VXMessageBox.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/Log.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "platform/MessageQueue.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScratchFolder.h"

namespace {

class VXMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.Set("QVL_PLATFORM", "headless");
        InitLogging("", "", m_folder / "test.log", 1, false);
        plat::TakeShownMessageBoxes();
    }
    void TearDown() override
    {
        InitLogging("", "", "", 0, false);
        plat::SetVirtualTimerClock(false);
        plat::TakeShownMessageBoxes();
    }

    std::vector<std::string> Logged() const { return ReadLogTexts(m_folder / "test.log"); }

    CEnvironmentGuard m_environment;
    CScratchFolder m_folder;
};

}  // namespace

// Invalid parameters answer -1 with EINVAL, log the reason and show nothing.
TEST_F(VXMessageBoxTest, InvalidParametersShowNothing)
{
    uint32_t value = 0;
    VX_MSGBOX_PARAMS wrongSize;
    wrongSize.cbSize = sizeof(VX_MSGBOX_PARAMS);  // the size here, not the record's 28
    VX_MSGBOX_PARAMS noValue;
    noValue.uFlags = VX_MSGBOX_CHECKBOX;
    noValue.pcszCheckBoxText = "Don't ask again";
    VX_MSGBOX_PARAMS noText;
    noText.uFlags = VX_MSGBOX_CHECKBOX;
    noText.puValue = &value;
    VX_MSGBOX_PARAMS both;
    both.uFlags = VX_MSGBOX_CENTER | VX_MSGBOX_SET_POS | VX_MSGBOX_TIMEOUT;
    struct {
        const VX_MSGBOX_PARAMS* params;
        const char* reason;
    } cases[] = {
        {nullptr, "Invalid pointer given"},
        {&wrongSize, "Invalid pointer given"},
        {&noValue, "Invalid puValue or pcszCheckBoxText"},
        {&noText, "Invalid puValue or pcszCheckBoxText"},
        {&both, "VX_MSGBOX_SET_POS and VX_MSGBOX_CENTER - mutually exclusive!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        plat::SetLastError(0);
        EXPECT_EQ(VXMessageBox(0, "Text", "Quilvo Lite", plat::MB_YESNO, c.params), -1);
        EXPECT_EQ(plat::GetLastError(), EINVAL);
        const std::vector<std::string> logged = Logged();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back(), std::string("WARNING: VXMessageBox: ") + c.reason);
    }
    EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());
}

// The clock check's question: ten seconds with No as the default, each number shown in turn.
TEST_F(VXMessageBoxTest, TenSecondCountdownAnswersNoAfterTenSeconds)
{
    plat::SetVirtualTimerClock(true, 1000);
    VX_MSGBOX_PARAMS params;
    params.uFlags = VX_MSGBOX_TIMEOUT;
    params.uSeconds = 10;
    const uint64_t start = plat::QueueTickCount();
    EXPECT_EQ(
        VXMessageBox(0, "Closing in <T> second(s).", "Quilvo Lite", plat::MB_YESNO | plat::MB_DEFBUTTON2, &params),
        plat::IDNO);
    EXPECT_EQ(plat::QueueTickCount() - start, 10000u);
    const auto shown = plat::TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    std::vector<std::string> expected;
    for (int left = 10; left >= 1; --left)
        expected.push_back("Closing in " + std::to_string(left) + " second(s).");
    EXPECT_EQ(shown[0].texts, expected);
    EXPECT_EQ(shown[0].caption, "Quilvo Lite");
    EXPECT_EQ(shown[0].answer, plat::IDNO);
}

// Every other extra is accepted (a position off the screen included); a check box nobody clicks
// leaves its value alone.
TEST_F(VXMessageBoxTest, ValidExtrasShowTheBox)
{
    for (uint32_t initial : {0u, 1u}) {
        uint32_t value = initial;
        VX_MSGBOX_PARAMS params;
        params.uFlags = VX_MSGBOX_CHECKBOX | VX_MSGBOX_CENTER_TEXT | VX_MSGBOX_RIGHT_BUTTONS | VX_MSGBOX_SET_POS;
        params.pcszCheckBoxText = "Don't ask again";
        params.puValue = &value;
        params.x = 5000;
        plat::QueueMessageBoxAnswer(plat::IDCANCEL);
        EXPECT_EQ(VXMessageBox(0, "Text", "Quilvo Lite", plat::MB_OKCANCEL, &params), plat::IDCANCEL);
        EXPECT_EQ(value, initial);
    }
    EXPECT_EQ(plat::TakeShownMessageBoxes().size(), 2u);
}
