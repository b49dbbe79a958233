// The listings server's guide import, in-process: what one import of the test guide writes,
// what a second and a changed one write, and sources that fail, stall or grow.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <thread>

#include "GuideImport.h"
#include "LineUpStore.h"
#include "foundation/KRXML.h"
#include "listings/UpdateFile.h"
#include "platform/Clock.h"
#include "tests/support/ScratchFolder.h"
#include "tests/xmltv/GuideFixture.h"

namespace fs = std::filesystem;

namespace {

// Midnight UTC, so day + n * 3600 in Expected is hour n of that day, and day + 25 * h reaches into
// the day that @D1@ fills in.
constexpr int64_t kDay = 1796083200;  // 2026-12-01 00:00 UTC

// Every file of a folder with its bytes, the import's own folder left out.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    // Holds each file's path relative to the folder, with '/' separators, mapped to its bytes.
    // Whole content trees can then be compared with one EXPECT_EQ.
    std::map<std::string, std::string> files;
    // The non-error_code iterator throws if the folder does not exist. Callers only snapshot
    // content after an import has written it.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).generic_string();
        // rfind with position 0 is a prefix test. Anything under "import/" is skipped, so
        // snapshots cover only the content that is served.
        if (entry.is_regular_file() && relative.rfind("import/", 0) != 0)
            files[relative] = ReadFileBytes(entry.path().string());
    }
    return files;
}

// One programme read back from an update file: channel number, start and end in seconds, and
// title. The defaulted == lets whole vectors be compared, and operator<< below lets gtest print a
// mismatch.
struct Listed {
    uint32_t channel;
    int64_t start, end;
    std::string title;
    bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& l)
{
    return out << l.channel << " " << l.start << "-" << l.end << " " << l.title;
}

// The test guide as the program must list it, by channel number (in order of first appearance).
std::vector<Listed> Expected(int64_t day)
{
    // Worked example: "The Long Case" runs from 8:00 to 9:30, so its end is day + 34200.
    // ReadUpdates gets that from a stored length of 90 minutes, which is 5400 s.
    const int64_t h = 3600;
    return {
        {1, day + 6 * h, day + 7 * h, "Morning Cartoons"},
        {1, day + 7 * h, day + 8 * h, "Breakfast News"},  // no stop: up to the next start
        {1, day + 8 * h, day + 9 * h + 1800, "The Long Case"},
        {1, day + 9 * h + 2700, day + 10 * h + 1800, "Tags <b>Bold</b> & Co"},  // "Old Slot" overlapped
        {1, day + 23 * h, day + 25 * h, "Night at the Pictures"},
        {2, day + 22 * h, day + 23 * h, "ニュース7"},
        {2, day + 23 * h, day + 23 * h + 1800, "天気予報"},
        {3, day + 21 * h, day + 22 * h + 1800, "Ночной фильм"},
    };
}

// Reads every file in updates/ whatever its name. content ends in '/', so content + "updates" is a
// path inside it.
std::vector<Listed> ReadUpdates(const std::string& content)
{
    std::vector<Listed> listed;
    for (const auto& entry : fs::directory_iterator(content + "updates")) {
        for (const ChannelPlan& plan : ReadUpdateFile(entry.path().string()))
            for (const PlannedProgramme& p : plan.programmes)
                listed.push_back({plan.uChannelID, p.uStart, p.uStart + p.nDuration * 60, p.strTitle});
    }
    // Sorting by channel, then by start, makes the result independent of the order in which the
    // directory lists its files.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.channel, a.start) < std::tie(b.channel, b.start);
    });
    return listed;
}

// Each test gets its own scratch folder. scratch is declared before content, so it exists when
// content is made from it; reordering these members would build content from an unmade folder.
class GuideImportTest : public ::testing::Test {
protected:
    // Only sources, content and logos are set here. Anything a test puts in options, such as
    // limits, stays in force for every later Import of that test.
    GuideImportReport Import(std::vector<std::string> sources)
    {
        options.sources = std::move(sources);
        options.strContent = content;
        // With logos off, no channel-images files appear to disturb snapshot comparisons.
        options.bLogos = false;
        return ImportGuides(options);
    }

    CScratchFolder scratch;
    std::string content = scratch / "content/";
    GuideImportOptions options;
};

TEST_F(GuideImportTest, OneImportWritesTheLineUpAndEachChannelsWholeRange)
{
    scratch.Write("guide.xml", GuideFixture(kDay));
    const GuideImportReport report = Import({scratch / "guide.xml"});
    ASSERT_TRUE(report.bImported) << report.strError;
    EXPECT_EQ(report.nChannels, 3u);
    // Eight programmes are kept: the five skipped (bad time, out of range, no title, no length)
    // and the duplicate make up the rest of the guide.
    EXPECT_EQ(report.nProgrammes, 8u);
    EXPECT_EQ(report.nUpdateFiles, 3u);
    EXPECT_EQ(report.nDuplicates, 1u);
    // Only the text from "; skipped" onward is fixed here. The first part of the summary line is
    // free to change.
    EXPECT_EQ(report.Line().substr(report.Line().find("; skipped")),
              "; skipped 5 programmes (2 bad time, 1 time out of range, 1 no title, 1 no length); "
              "1 duplicates counted once")
        << report.Line();
    EXPECT_EQ(ReadUpdates(content), Expected(kDay));

    // One update file per channel, and the reference files beside them.
    const auto files = Snapshot(content);
    // Update files are named channel number, dash, a count for that channel. The next test shows a
    // changed channel 2 going from 2-1 to 2-2.
    for (const char* name : {"updates/1-1.up", "updates/2-1.up", "updates/3-1.up", "files/app-folder/category",
                             "files/app-folder/keywords", "files/channels-folder/channels"})
        EXPECT_EQ(files.count(name), 1u) << name;
    KRXML::CElement* region = nullptr;
    const std::string& regionText = files.at("files/default-theme-folder/region.dat");
    ASSERT_TRUE(KRXML::ParseText(regionText.data(), ptrdiff_t(regionText.size()), false, region));
    // owner takes the parsed root, so it is released when the test ends, even when an ASSERT below
    // returns early.
    KRXML::CElementPtr owner(region);
    // FindPath takes element names separated by '|', from the root down.
    const KRXML::CElement* channels = region->FindPath("regions|region|channels");
    ASSERT_NE(channels, nullptr) << regionText;
    EXPECT_EQ(std::string(region->FindPath("regions|region")->GetAttribute("name")), "guide");
    std::vector<std::string> names;
    for (const KRXML::CElement* c : channels->GetChildren())
        names.push_back(std::string(c->GetAttribute("id")) + " " + c->GetAttribute("name"));
    // Channels are numbered in the order they first appear in the guide, and their display names
    // keep their UTF-8 text.
    EXPECT_EQ(names, (std::vector<std::string>{"1 North One", "2 東京テレビ", "3 Late Night"}));

    // The keyword list holds the categories that are not a programme's own.
    const std::string& keywords = files.at("files/app-folder/keywords");
    // "Thriller" is a second category of "Night at the Pictures", and "天気" is the category of
    // "天気予報", which maps to no category number.
    EXPECT_NE(keywords.find("Thriller"), std::string::npos);
    EXPECT_NE(keywords.find("天気"), std::string::npos);
}

TEST_F(GuideImportTest, ASecondImportWritesOnlyWhatChangedAndChannelsKeepTheirNumbers)
{
    scratch.Write("guide.xml", GuideFixture(kDay));
    ASSERT_TRUE(Import({scratch / "guide.xml"}).bImported);
    const auto first = Snapshot(content);
    // The write time proves the channels file was not rewritten, and not merely rewritten with the
    // same bytes.
    const auto firstTimes = fs::last_write_time(content + "files/channels-folder/channels");

    // The same guide again: no update file, no file rewritten.
    const GuideImportReport same = Import({scratch / "guide.xml"});
    ASSERT_TRUE(same.bImported) << same.strError;
    EXPECT_EQ(same.nUpdateFiles, 0u);
    EXPECT_EQ(Snapshot(content), first);
    EXPECT_EQ(fs::last_write_time(content + "files/channels-folder/channels"), firstTimes);

    // A new channel listed first and a changed programme on the second channel: the new one
    // gets the next number, only the changed channel a new update, which replaces its old one.
    std::string guide = GuideFixture(kDay);
    // Only the title of the second channel's programme changes, so only that channel should get a
    // new update.
    guide.replace(guide.find("天気予報"), std::string("天気予報").size(), "天気");
    // The new channel comes first in the document, yet it must get number 4: existing channels
    // keep the numbers saved in the line-up store.
    guide.insert(guide.find("<channel id=\"north.example\">"),
                 "<channel id=\"new.example\"><display-name>Newcomer</display-name></channel>\n");
    // A 12:00–13:00 programme for the new channel, inserted just before the closing </tv>.
    guide.insert(guide.rfind("</tv>"), "<programme start=\"" + DayText(kDay) + "120000 +0000\" stop=\"" +
                                           DayText(kDay) +
                                           "130000 +0000\" channel=\"new.example\"><title>Hello</title></programme>\n");
    scratch.Write("guide.xml", guide);
    const GuideImportReport changed = Import({scratch / "guide.xml"});
    ASSERT_TRUE(changed.bImported) << changed.strError;
    // Two update files: one for the changed channel 2 and one for the new channel 4.
    EXPECT_EQ(changed.nUpdateFiles, 2u);
    const auto after = Snapshot(content);
    EXPECT_EQ(after.count("updates/2-1.up"), 0u);
    // The new update has the next count for channel 2, and the old 2-1 file is gone rather than
    // left beside it.
    EXPECT_EQ(after.count("updates/2-2.up"), 1u);
    // Unchanged channels keep byte-identical update files.
    EXPECT_EQ(after.at("updates/1-1.up"), first.at("updates/1-1.up"));
    EXPECT_EQ(after.at("updates/3-1.up"), first.at("updates/3-1.up"));
    EXPECT_EQ(after.count("updates/4-1.up"), 1u);
    EXPECT_NE(after.at("files/default-theme-folder/region.dat").find("id=\"4\" name=\"Newcomer\""), std::string::npos);
}

TEST_F(GuideImportTest, AFailedSourceLeavesTheContentAsItWasServed)
{
    scratch.Write("guide.xml", GuideFixture(kDay));
    ASSERT_TRUE(Import({scratch / "guide.xml"}).bImported);
    const auto served = Snapshot(content);

    std::string broken = GuideFixture(kDay);
    // 12 is the length of "</programme>". Breaking the tag that closes "Breakfast News" gives the
    // mismatched-tag error at the line and column the fixture's layout puts it.
    broken.replace(broken.find("</programme>", broken.find("Breakfast News")), 12, "</programm>");
    scratch.Write("broken.xml", broken);
    // A valid source listed first. Its channel must still not be imported when a later source in
    // the same import fails.
    scratch.Write("more.xml", "<tv><channel id=\"more.example\"/></tv>");
    struct Case {
        std::vector<std::string> sources;
        std::string error;
    } cases[] = {
        {{scratch / "more.xml", scratch / "broken.xml"}, scratch / "broken.xml: line 29, column 5: mismatched tag"},
        {{scratch / "missing.xml"}, scratch / "missing.xml: cannot open"},
        {{"cmd:sh -c 'echo \"<tv>\"; exit 3'"}, "cmd:sh -c 'echo \"<tv>\"; exit 3': sh exited with 3"},
        {{"cmd:/no/such/grabber"}, "cmd:/no/such/grabber: cannot start /no/such/grabber"},
    };
    for (const Case& c : cases) {
        const GuideImportReport report = Import(c.sources);
        EXPECT_FALSE(report.bImported);
        EXPECT_EQ(report.strError.substr(0, c.error.size()), c.error) << report.strError;
        // 15 is the length of "import failed: ", the start of the summary line for every failure.
        EXPECT_EQ(report.Line().substr(0, 15), "import failed: ");
        // Every failure must leave the served content exactly as the first import wrote it.
        EXPECT_EQ(Snapshot(content), served) << c.error;
    }
    CLineUpStore store;
    std::string error;
    ASSERT_TRUE(store.Load(content + kImportFolder + "lineup", error)) << error;
    // Even the line-up store gives no number to a channel from a failed import.
    EXPECT_EQ(store.Find("more.example"), nullptr);  // numbers are given only by imports that succeed
}

// Compresses text into a gzip stream in memory, for files and HTTP responses.
std::string Gzip(const std::string& text)
{
    // compressBound covers zlib's own worst case. The extra 64 bytes leave room for the gzip
    // header and trailer, so a single Z_FINISH call can finish the stream.
    std::string out(compressBound(uLong(text.size())) + 64, '\0');
    z_stream z{};
    // windowBits of 15 + 16 makes zlib write a gzip wrapper instead of the zlib one.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // total_out is the number of bytes written, so the string is cut down to the compressed
    // stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST_F(GuideImportTest, GuidesFromGzipFilesAddressesAndGrabberProgramsAllImportAlike)
{
    const std::string guide = GuideFixture(kDay);
    scratch.Write("guide.xml", guide);
    scratch.Write("guide.xml.gz", Gzip(guide));
    httplib::Server web;
    web.Get("/guide.xml.gz",
            [&](const httplib::Request&, httplib::Response& r) { r.set_content(Gzip(guide), "application/gzip"); });
    // The slow address sends four bytes and then nothing for 5 s, which is longer than the 2 s
    // stall limit set below.
    web.Get("/slow.xml", [&](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("text/xml", [](size_t, httplib::DataSink& sink) {
            sink.write("<tv>", 4);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            return false;
        });
    });
    // bind_to_any_port picks a free port and returns it. The server runs on its own thread until
    // stop, and join follows at the end.
    const int port = web.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { web.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    // The same guide comes from a gzip file, a gzip HTTP response, a plain command, and a command
    // with a pipe. Each must list exactly the same programmes.
    for (const std::string& source :
         {scratch / "guide.xml.gz", base + "/guide.xml.gz", "cmd:cat '" + scratch / "guide.xml" + "'",
          "cmd:gzip -dc < '" + scratch / "guide.xml.gz" + "' | cat"}) {
        // Clearing content makes each source a first import, so the update files are written again
        // and can be read back.
        fs::remove_all(content);
        const GuideImportReport report = Import({source});
        ASSERT_TRUE(report.bImported) << source << ": " << report.strError;
        EXPECT_EQ(ReadUpdates(content), Expected(kDay)) << source;
    }

    // A source that stalls, one that runs too long and one larger than the cap fail in time
    // (the limits are generous for a loaded machine).
    options.limits.nStallSeconds = 2;
    // Import leaves options.limits alone, so these limits apply to every case below.
    options.limits.nTimeoutSeconds = 4;
    const auto start = std::chrono::steady_clock::now();
    struct Case {
        std::string source;
        std::string error;
    } cases[] = {
        {"cmd:sleep 30", "cmd:sleep 30: sleep wrote nothing for 2 s"},
        {"cmd:sh -c 'echo \"<tv>\"; while :; do echo \"<x/>\"; sleep 0.1; done'", "ran longer than 4 s"},
        {base + "/slow.xml", base + "/slow.xml: "},
        {"cmd:sh -c 'echo \"<tv>\"; yes \"<x/>\"'", "the guide is larger than 1 MiB"},
        {"cmd:sh -c 'echo \"<tv/>\"; exec >&-; sleep 30'", "sh closed its output but ran on past 4 s"},
    };
    // 1 MiB is the size cap that the endless output of "yes" must hit. It is set before the loop,
    // so every case runs under it.
    options.limits.nMaxBytes = 1 << 20;
    for (const Case& c : cases) {
        const GuideImportReport report = Import({c.source});
        EXPECT_FALSE(report.bImported) << c.source;
        // The expected text may appear anywhere in the error. For the slow address only the source
        // prefix is fixed.
        EXPECT_NE(report.strError.find(c.error), std::string::npos) << report.strError;
    }
    // The cases include commands that would run 30 s or forever. Finishing within 20 s shows the
    // limits cut them off.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    web.stop();
    serving.join();
}

TEST_F(GuideImportTest, LogosAreImagesFromTheGuideAndLocalFilesOnlyForLocalGuides)
{
    // 26 bytes: the 8-byte PNG signature followed by an 18-character tail. That is enough to pass
    // as a picture where the text file does not.
    const std::string png("\x89PNG\r\n\x1A\n-rest-of-a-picture", 26);
    scratch.Write("logo.png", png);
    scratch.Write("secret.txt", "not a picture");
    httplib::Server web;
    web.Get("/logo.png", [&](const httplib::Request&, httplib::Response& r) { r.set_content(png, "image/png"); });
    web.Get("/big.png", [&](const httplib::Request&, httplib::Response& r) {
        // Adds 600 KiB, so this logo is larger than a logo may be.
        r.set_content(png + std::string(600 * 1024, 'x'), "image/png");
    });
    std::string guide;
    const auto port = web.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { web.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // guide is captured by reference, so the handler serves whatever text guide holds when a
    // request arrives, which is the one built below.
    web.Get("/guide.xml", [&](const httplib::Request&, httplib::Response& r) { r.set_content(guide, "text/xml"); });
    // Builds a channel whose id is also its display name, with one icon address.
    auto channel = [](const char* id, const std::string& icon) {
        return "<channel id=\"" + std::string(id) + "\"><display-name>" + id + "</display-name><icon src=\"" + icon +
               "\"/></channel>";
    };
    guide = "<tv>" + channel("local", "file://" + scratch / "logo.png") + channel("web", base + "/logo.png") +
            channel("text", scratch / "secret.txt") + channel("big", base + "/big.png") + "</tv>";
    scratch.Write("guide.xml", guide);
    options.sources = {scratch / "guide.xml"};
    options.strContent = content;
    const std::string logos = content + "files/channel-images-folder/";
    // ImportGuides is called directly because Import would turn logos off.
    GuideImportReport report = ImportGuides(options);
    ASSERT_TRUE(report.bImported) << report.strError;
    // Each accepted logo is stored as <channel number>.ch with its bytes unchanged.
    EXPECT_EQ(ReadFileBytes(logos + "1.ch"), png);
    EXPECT_EQ(ReadFileBytes(logos + "2.ch"), png);
    EXPECT_FALSE(fs::exists(logos + "3.ch"));  // not a picture
    EXPECT_FALSE(fs::exists(logos + "4.ch"));  // larger than a logo may be

    // The same guide from an address may not name local files: the local logo goes.
    options.sources = {base + "/guide.xml"};
    report = ImportGuides(options);
    ASSERT_TRUE(report.bImported) << report.strError;
    // Importing again from an address removes the earlier local logo instead of leaving it behind.
    EXPECT_FALSE(fs::exists(logos + "1.ch"));
    EXPECT_EQ(ReadFileBytes(logos + "2.ch"), png);
    web.stop();
    serving.join();
}

// SplitCommand returns true and fills words only for plain words, with single quotes, double
// quotes and backslash escapes handled. Pipes, redirection, variables, a leading tilde and an
// unclosed quote return false.
TEST(GuideSource, CommandsRunWithoutAShellWhereTheyCan)
{
    struct Case {
        const char* command;
        bool bPlain;
        std::vector<std::string> words;
    } cases[] = {
        {"tv_grab_zz --days 3 --config-file '/home/me/my grab.conf'",
         true,
         {"tv_grab_zz", "--days", "3", "--config-file", "/home/me/my grab.conf"}},
        {"grab \"a \\\"b\\\"\" c\\ d", true, {"grab", "a \"b\"", "c d"}},
        {"grab | gzip", false, {}},
        {"grab > out", false, {}},
        {"grab $HOME", false, {}},
        {"grab ~/x", false, {}},
        {"grab 'open", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        EXPECT_EQ(CGuideSource::SplitCommand(c.command, words), c.bPlain) << c.command;
        if (c.bPlain) {
            EXPECT_EQ(words, c.words) << c.command;
        }
    }
    // Name gives the program's base name for a command, the host without user or port for an
    // address, and the file name without its .xml.gz for a path.
    EXPECT_EQ(CGuideSource("cmd:/usr/bin/tv_grab_uk_freeview --days 7").Name(), "tv_grab_uk_freeview");
    EXPECT_EQ(CGuideSource("https://user@epg.example.org:8443/guide.xml.gz").Name(), "epg.example.org");
    EXPECT_EQ(CGuideSource("/srv/guides/guide.xml.gz").Name(), "guide");
}

}  // namespace
