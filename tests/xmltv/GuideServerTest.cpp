// The whole chain on 127.0.0.1: qvl-listings-server imports the test guide, a fresh installation
// selects region 1 and runs qvl update against it, and qvl lists what it absorbed; a second
// update fetches no listings, and a changed guide, imported again on SIGHUP, brings exactly the
// changed channel.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/Clock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ListingsServer.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchFolder.h"
#include "tests/xmltv/GuideFixture.h"
#include "tools/common/XmltvTime.h"

namespace fs = std::filesystem;

namespace {

// Splits at each newline. A trailing newline adds no empty entry, and an empty text gives an empty
// vector, so counts of server lines and output rows match what was printed.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Formats a Unix time as the ISO form that qvl takes and prints, with seconds always 00. For
// example, day + 9*3600 + 1800 gives that day at T09:30:00Z, because t / 86400 picks the civil
// date and t % 86400 / 3600 and t % 3600 / 60 give hour 9 and minute 30.
std::string Iso(int64_t t)
{
    int64_t year = 0;
    unsigned month = 0, day = 0;
    xmltv::UnixDayToCivil(t / 86400, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:00Z", int(year), month, day, int(t % 86400 / 3600),
                  int(t % 3600 / 60));
    return text;
}

// Each test gets its own scratch folder holding a copied installation, the guide file, the server
// log and the home and data folders that qvl uses.
class GuideServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Rounds the current time down to midnight UTC, so every programme the fixture places at
        // day + N hours falls on today's UTC date. For example, a clock of 100000 gives a day of
        // 86400.
        day = plat::NowUnix() / 86400 * 86400;
        scratch.Write("guide.xml", GuideFixture(day));
        // The installation: a copy of the app folder, the user's folders under the test's home.
        fs::create_directories(app + "themes/default");
        // Only these four files are copied into the installation, so the test sees exactly what
        // qvl needs from its app folder and nothing of the build tree.
        for (const char* name : {"qvl", "libkrdcagg.so", "paths.dat", "themes/default/theme.velasc"})
            fs::copy_file(std::string(QVL_APP_DIR "/") + name, app + name);
        // Every qvl run gets this prefix: HOME and XDG_DATA_HOME point into the scratch folder so
        // no real user settings or database are touched, and TZ=UTC makes the human-readable times
        // below print in UTC.
        qvl = "HOME=" + ShellQuoted(scratch / "home") + " XDG_DATA_HOME=" + ShellQuoted(scratch / "data") + " TZ=UTC " +
              ShellQuoted(app + "qvl") + " ";
    }

    // Uses a fatal assertion inside a void helper. That only leaves this function, so the caller
    // wraps it in ASSERT_NO_FATAL_FAILURE to stop the test too. The server has no address until
    // its import finishes, hence the polling for a non-empty address.
    void StartServer()
    {
        server = std::make_unique<CListingsServer>(
            QVL_APP_DIR "/qvl-listings-server", scratch / "content", log,
            std::vector<std::string>{"--xmltv", scratch / "guide.xml", "--region-name", "Test Guide"});
        // Importing the guide may take longer than the server's own wait.
        ASSERT_TRUE(WaitFor([&] { return !Address().empty(); }, std::chrono::seconds(60))) << ReadFileBytes(log);
    }
    std::string Address() const { return server->Address(); }
    std::vector<std::string> ServerLines() const { return Lines(server->Requests()); }
    // Collects the listings downloads that the server logged from line `from` onward. Callers pass
    // the line count taken just before an update so that only that update's requests count.
    std::vector<std::string> Downloads(size_t from) const
    {
        std::vector<std::string> got;
        const auto lines = ServerLines();
        // The request prefix is 21 characters long, so substr(21, ...) keeps the query text after
        // "b=" up to the blank before the HTTP version.
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind("GET /sl/sl.dll?a=g&b=", 0) == 0)
                got.push_back(lines[i].substr(21, lines[i].find(' ', 21) - 21));
        return got;
    }
    // Merges stderr into stdout so that both the exit code and any error message end up in one
    // text for the failure output.
    CommandOutput Qvl(const std::string& args) { return RunCommand(qvl + args + " 2>&1"); }

    CScratchFolder scratch;
    std::string app = scratch / "app/";
    std::string log = scratch / "server.log";
    std::string qvl;
    int64_t day = 0;
    // Held by pointer so that it starts only when StartServer is called, after SetUp has written
    // the guide it imports.
    std::unique_ptr<CListingsServer> server;
};

TEST_F(GuideServerTest, AGuideServedIsFetchedListedAndOnlyItsChangesFetchedAgain)
{
    // Everything below needs a running server. A failed start ends the test here instead of
    // running qvl against an empty address.
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // The import's line comes before the server listens.
    const auto first = ServerLines();
    // The first two lines must be the import report and then the listening line. rfind(..., 0) ==
    // 0 is a prefix test, so the exact port and any text after the counts may vary.
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0].rfind("imported 3 channels, 8 programmes", 0), 0u) << first[0];
    EXPECT_EQ(first[1].rfind("listening on http://127.0.0.1:", 0), 0u);

    // The update needs a region chosen first, stored here as an unsigned setting with id 1. The
    // update below then asks the server at its own address.
    ASSERT_EQ(Qvl("settings set user-selected-region-id 1 --type uint").code, 0);
    const CommandOutput update = Qvl("update --server " + Address());
    EXPECT_EQ(update.code, 0) << update.text;
    EXPECT_NE(update.text.find("update finished: 3 channels, 1 day, 3 files"), std::string::npos) << update.text;

    // Every programme with its UTC start, end and title, channel by channel.
    const CommandOutput list = Qvl("db list " + Iso(day) + " " + Iso(day + 2 * 86400));
    ASSERT_EQ(list.code, 0) << list.text;
    // Keeps channel, start, end and title, the first four of six tab-separated fields. Any row
    // with a different field count fails the test on the spot.
    std::vector<std::string> listed;
    for (const std::string& line : Lines(list.text)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 6u) << line;
        listed.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3]);
    }
    const int64_t h = 3600;
    // Eight programmes survive the import, as its log line said. Breakfast News has no stop time
    // in the guide yet ends here at 08:00, the start of the next programme. Night at the Pictures
    // runs past midnight to day + 25 h.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "1 " + Iso(day + 6 * h) + " " + Iso(day + 7 * h) + " Morning Cartoons",
                          "1 " + Iso(day + 7 * h) + " " + Iso(day + 8 * h) + " Breakfast News",
                          "1 " + Iso(day + 8 * h) + " " + Iso(day + 9 * h + 1800) + " The Long Case",
                          "1 " + Iso(day + 9 * h + 2700) + " " + Iso(day + 10 * h + 1800) + " Tags <b>Bold</b> & Co",
                          "1 " + Iso(day + 23 * h) + " " + Iso(day + 25 * h) + " Night at the Pictures",
                          "2 " + Iso(day + 22 * h) + " " + Iso(day + 23 * h) + " ニュース7",
                          "2 " + Iso(day + 23 * h) + " " + Iso(day + 23 * h + 1800) + " 天気予報",
                          "3 " + Iso(day + 21 * h) + " " + Iso(day + 22 * h + 1800) + " Ночной фильм",
                      }));

    // What is on at 09:00, for scripts and for people.
    const CommandOutput now = Qvl("db now --at " + Iso(day + 9 * h));
    // At 09:00 only channel 1 has something on: The Long Case, 08:00 to 09:30. The script form
    // prints it as tab-separated fields.
    EXPECT_NE(now.text.find("1\t" + Iso(day + 8 * h) + "\t" + Iso(day + 9 * h + 1800) + "\tThe Long Case"),
              std::string::npos)
        << now.text;
    const CommandOutput people = Qvl("now --at " + Iso(day + 9 * h));
    const auto rows = Lines(people.text);
    ASSERT_EQ(rows.size(), 3u) << people.text;
    // Columns: names (the widest, 東京テレビ, takes ten), on now, time left, next.
    const std::string gap(10 + 2 + 11 + 2, ' ');
    EXPECT_EQ(rows[0], "North One   08:00-09:30  The Long Case  30 min left  next 09:45  Tags <b>Bold</b> & Co");
    // In display columns, where each of 東京テレビ's five characters takes two, row 0 reaches "next" at
    // 12 + 11 + 2 + 13 + 2 + 11 + 2 = 53. A row with nothing on reaches it at 12 + 16 + 25 = 53,
    // so "next" lines up in all three rows.
    EXPECT_EQ(rows[1], "東京テレビ  (nothing on now)" + gap + "next 22:00  ニュース7");
    EXPECT_EQ(rows[2], "Late Night  (nothing on now)" + gap + "next 21:00  Ночной фильм");

    // Nothing changed: the second update downloads no listings.
    const size_t before = ServerLines().size();
    // The line count taken just before this update is the start for Downloads, so requests from
    // the first update are not counted again.
    const CommandOutput again = Qvl("update --server " + Address());
    EXPECT_EQ(again.code, 0) << again.text;
    // Requests other than listings downloads may still happen. Only the "a=g" downloads must be
    // absent.
    EXPECT_TRUE(Downloads(before).empty()) << ::testing::PrintToString(Downloads(before));
    EXPECT_NE(again.text.find("update finished: no new listings"), std::string::npos) << again.text;

    // The guide changes on one channel; SIGHUP imports it again, and the next update brings that
    // channel alone.
    std::string guide = GuideFixture(day);
    // Only channel 2's weather title changes, and it becomes a prefix of its old text.
    guide.replace(guide.find("天気予報"), std::string("天気予報").size(), "天気");
    scratch.Write("guide.xml", guide);
    // The count is taken before the signal, so the wait below only accepts an import line logged
    // after it, not the one from startup.
    const size_t beforeImport = ServerLines().size();
    server->Signal(SIGHUP);
    // The server reads the rewritten guide on SIGHUP. The update must wait for that import, or it
    // would still see the old listings.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto lines = ServerLines();
            return std::any_of(lines.begin() + long(beforeImport), lines.end(),
                               [](const std::string& l) { return l.rfind("imported ", 0) == 0; });
        },
        std::chrono::seconds(30)));
    const size_t beforeChanged = ServerLines().size();
    const CommandOutput changed = Qvl("update --server " + Address());
    EXPECT_EQ(changed.code, 0) << changed.text;
    // Comparing the whole vector proves both that one download happened and that no other channel
    // was fetched.
    EXPECT_EQ(Downloads(beforeChanged), std::vector<std::string>{"2,2"});
    const CommandOutput relisted = Qvl("db list " + Iso(day) + " " + Iso(day + 2 * 86400) + " --channel 2");
    // The tabs on both sides make this match a title field that is exactly 天気. Without them the
    // old title 天気予報 would match as well, since it starts with the new one.
    EXPECT_NE(relisted.text.find("\t天気\t"), std::string::npos) << relisted.text;
    EXPECT_EQ(relisted.text.find("天気予報"), std::string::npos) << relisted.text;
}

}  // namespace
