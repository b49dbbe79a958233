// The demo guide that we ship: made by our demo generator, valid XMLTV, believable days.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <set>

#include "tests/support/RunCommand.h"
#include "tests/support/ScratchFolder.h"
#include "tests/xmltv/GuideFixture.h"

namespace {

constexpr const char* kShipped = QVL_SOURCE_DIR "/tools/qvl-demo-content/demo-guide.xml.gz";

std::string Gunzip(const std::string& path)
{
    std::string text;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return text;
    char buffer[65536];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    gzclose(file);
    return text;
}

TEST(DemoGuide, TheShippedGuideIsWhatTheGeneratorWritesForItsDate)
{
    CScratchFolder scratch;
    const CommandOutput made = RunCommand("TZ=UTC '" QVL_APP_DIR "/qvl-demo-content' --xmltv '" +
                                          scratch / "guide.xml" + "' --date 2027-01-04");
    ASSERT_EQ(made.code, 0) << made.text;
    const std::string shipped = Gunzip(kShipped);
    ASSERT_FALSE(shipped.empty());
    EXPECT_TRUE(scratch.Read("guide.xml") == shipped)
        << "write it again: TZ=UTC qvl-demo-content --xmltv demo-guide.xml --date 2027-01-04; gzip -n -9";
}

// With --logos the named channels' logos are drawn into the folder and the guide names them with
// an <icon> each, as file addresses the listings server may fetch; the rest of the guide is the
// same.
TEST(DemoGuide, LogosAreDrawnAndNamedByTheChannels)
{
    CScratchFolder scratch;
    const std::string make = "TZ=UTC '" QVL_APP_DIR "/qvl-demo-content' --xmltv '";
    ASSERT_EQ(RunCommand(make + scratch / "plain.xml" + "' --date 2027-01-04").code, 0);
    const CommandOutput made =
        RunCommand(make + scratch / "guide.xml" + "' --date 2027-01-04 --logos '" + scratch / "logos" + "'");
    ASSERT_EQ(made.code, 0) << made.text;
    std::string guide = scratch.Read("guide.xml");
    for (int n = 1; n <= 20; ++n) {
        const std::string icon = "    <icon src=\"file://" + scratch / "logos" + "/" + std::to_string(n) + ".png\"/>\n";
        const size_t at = guide.find(icon);
        ASSERT_NE(at, std::string::npos) << icon;
        guide.erase(at, icon.size());
        EXPECT_EQ(scratch.Read("logos/" + std::to_string(n) + ".png").substr(0, 8), "\x89PNG\r\n\x1a\n") << n;
    }
    EXPECT_TRUE(guide == scratch.Read("plain.xml"));
}

TEST(DemoGuide, TvValidateFileAcceptsIt)
{
    if (RunCommand("command -v tv_validate_file").code != 0 ||
        RunCommand("test -f /usr/share/xmltv/xmltv.dtd").code != 0)
        GTEST_SKIP() << "xmltv-util is not installed (scripts/bootstrap installs it)";
    CScratchFolder scratch;
    scratch.Write("guide.xml", Gunzip(kShipped));
    const CommandOutput check =
        RunCommand("tv_validate_file --dtd-file /usr/share/xmltv/xmltv.dtd '" + scratch / "guide.xml" + "' 2>&1");
    EXPECT_EQ(check.code, 0) << check.text;
    EXPECT_NE(check.text.find("Validated ok"), std::string::npos) << check.text;
}

TEST(DemoGuide, NewsInTheEveningChildrenInTheMorningFilmsLate)
{
    CCollected guide;
    ASSERT_EQ(ReadGuide(Gunzip(kShipped), guide), "");
    EXPECT_EQ(guide.channels.size(), 20u);
    EXPECT_TRUE(guide.skipped.empty());
    // Times are UTC in the shipped guide. On the general channel every day has its evening news
    // and children's programmes in the morning; films start at seven in the evening or later
    // except on the film channel; each channel's days follow on without gaps or overlaps.
    std::map<int64_t, std::set<std::string>> oneDays;
    std::map<std::string, int64_t> ends;
    for (const xmltv::Programme& p : guide.programmes) {
        const int hour = int(p.nStart % 86400 / 3600);
        const std::string category = p.categories.empty() ? "" : p.categories[0].strText;
        if (p.strChannel == "quilvo-one.demo.quilvo") {
            if (category == "News" && hour == 18)
                oneDays[p.nStart / 86400].insert("evening news");
            if (category == "Children" && hour >= 6 && hour < 9)
                oneDays[p.nStart / 86400].insert("morning children");
        }
        if (category == "Movie" && p.strChannel != "film-four-ever.demo.quilvo") {
            EXPECT_TRUE(hour >= 19 || hour < 2) << p.titles[0].strText << " at " << hour;
        }
        if (ends.count(p.strChannel)) {
            EXPECT_EQ(p.nStart, ends[p.strChannel]) << p.strChannel << " " << p.titles[0].strText;
        }
        ends[p.strChannel] = p.nStop;
    }
    ASSERT_EQ(oneDays.size(), 7u);
    for (const auto& [day, seen] : oneDays)
        EXPECT_EQ(seen, (std::set<std::string>{"evening news", "morning children"})) << day;
}

}  // namespace
