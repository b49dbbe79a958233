// The main of the test programs that run script: the script library is set up once for the
// whole program, before the first test, and shut down after the last. A program built with
// QVL_TEST_TIME_ZONE defined runs in that time zone, set before any thread starts.
#include <gtest/gtest.h>

#include "script/ScriptEngine.h"
#ifdef QVL_TEST_TIME_ZONE
#include "platform/Clock.h"
#endif

namespace {

struct ScriptLibrary : ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(InitScriptLibrary()); }
    void TearDown() override { ShutDownScriptLibrary(); }
};

}  // namespace

int main(int argc, char** argv)
{
#ifdef QVL_TEST_TIME_ZONE
    plat::SetTimeZone(QVL_TEST_TIME_ZONE);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ScriptLibrary);
    return RUN_ALL_TESTS();
}
