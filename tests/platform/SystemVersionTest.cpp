// The system text of crash reports: the kernel from uname and the distribution's name from its
// os-release file, read as the format allows (quotes, escapes, comments, fall-backs).
#include "platform/SystemVersion.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

TEST(SystemVersion, DistributionNameFromOsRelease)
{
    struct Case {
        std::string content, name;
    };
    // The cases show the lookup: a non-empty PRETTY_NAME wins, otherwise NAME, followed by VERSION
    // when it is given, otherwise "". Comments, blank lines and a carriage return before the line
    // end are passed over.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=Unquoted\n", "Unquoted"},
        {"PRETTY_NAME=\"Escaped \\\"quote\\\" and \\\\ backslash\"\n", "Escaped \"quote\" and \\ backslash"},
        {"# a comment\n\nNAME=\"Arch Linux\"\r\n", "Arch Linux"},
        {"NAME=Foo\nVERSION=\"1 (x)\"\n", "Foo 1 (x)"},
        {"PRETTY_NAME=\"\"\nNAME=Fallback\n", "Fallback"},
        {"ID=nothing-to-show\n", ""},
    };
    CScratchFolder folder;
    for (const Case& c : cases) {
        folder.Write("os-release", c.content);
        EXPECT_EQ(plat::DistributionName(folder / "os-release"), c.name) << c.content;
    }
    // A missing file gives an empty name, not an error.
    EXPECT_EQ(plat::DistributionName(folder / "missing"), "");
}

TEST(SystemVersion, KernelThenDistribution)
{
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    const std::string text = plat::SystemVersionText();
    // The kernel part is built from uname's four fields, for example "Linux 6.1.0 (#1 SMP)
    // x86_64".
    const std::string kernel =
        std::string(names.sysname) + " " + names.release + " (" + names.version + ") " + names.machine;
    // rfind starting at 0 only matches at the start, so this checks that the text begins with the
    // kernel part.
    EXPECT_EQ(text.rfind(kernel, 0), 0u) << text;
    const std::string distribution = plat::DistributionName();
    // The distribution follows after "; " only when it has a name.
    EXPECT_EQ(text, distribution.empty() ? kernel : kernel + "; " + distribution);
}

}  // namespace
