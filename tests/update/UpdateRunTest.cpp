// Whole update runs against listings servers on 127.0.0.1: the in-process listings service for
// the ordinary cases, and hand-made peers for failing and hostile servers.
#include "ListingsServer.h"

#include "TestServer.h"
#include "TestServices.h"
#include "foundation/FileUtils.h"
#include "foundation/Log.h"
#include "foundation/MainWindowMessages.h"
#include "foundation/SettingsStore.h"
#include "listings/ProgrammeDB.h"
#include "listings/ProgrammeDBManager.h"
#include "platform/File.h"
#include "platform/MessageQueue.h"
#include "tests/support/LogLines.h"
#include "tests/support/RunCommand.h"
#include "update/AbsorbIntoDatabase.h"
#include "update/CheckForUpdates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The rest of the program as an update run sees it.
class FakeTarget : public IAbsorbTarget {
public:
    // Channels are returned exactly as set, duplicates included. The first test gives 5 twice.
    std::vector<uint32_t> GetUserChannels() override { return channels; }
    // operator[] gives 0 for a channel the test has not set.
    uint32_t GetChannelLastUpdateID(uint32_t channel) override { return lastUpdate[channel]; }
    // Always false, so no update is treated as already waiting.
    bool IsUpdateFileQueued(uint32_t, uint32_t) override { return false; }
    // Keeps only the file name and checks that the file still exists at the moment it is handed
    // over.
    void AbsorbFile(const std::string& path) override
    {
        absorbed.push_back(fs::path(path).filename().string());
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    // These counters let tests check how often each reload was asked for, such as keywords staying
    // at 1 on a run where the keyword file did not change.
    void ReloadCategories() override { ++categories; }
    void ReloadKeywords() override { ++keywords; }
    void ClearImageCache() override { ++images; }
    void ReapplyRegion(uint32_t, bool) override { ++regions; }
    void ReloadFolderPaths() override { ++paths; }

    std::vector<uint32_t> channels;
    std::map<uint32_t, uint32_t> lastUpdate;
    std::vector<std::string> absorbed;
    int categories = 0, keywords = 0, images = 0, regions = 0, paths = 0;
};

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The app folder's path ends with a slash, so the first parent_path only drops the slash.
        // For example, "/s/app-folder/" gives "/s/app-folder" and then "/s", the scratch root.
        root = fs::path(services.folders["app-folder"]).parent_path().parent_path().string() + "/";
        for (const char* key : {"pending-schedules-folder", "backup-files-folder", "channel-images-folder"}) {
            fs::create_directories(root + key);
            services.folders[key] = root + key + "/";
        }
        // The folder the in-process service serves from. Put creates it piece by piece as files
        // are added.
        content = root + "content/";
    }
    void TearDown() override
    {
        // The service and its thread exist only after StartListings, so tests without it have
        // nothing to stop or join.
        if (listings) {
            listings->Stop();
            thread.join();
        }
    }

    // Content of the in-process listings service.
    void Put(const std::string& relative, const std::string& bytes)
    {
        // Parents are created first, so nested paths such as "files/app-folder/docs/guide/a.txt"
        // can be written.
        fs::create_directories(fs::path(content + relative).parent_path());
        std::ofstream(content + relative, std::ios::binary) << bytes;
    }
    void StartListings()
    {
        // The service calls the callback for each request it answers, from its own thread, so the
        // lines are appended under the lock.
        listings = std::make_unique<CListingsServer>(content, [this](const std::string& line) {
            std::lock_guard<std::mutex> g(lock);
            requests.push_back(line);
        });
        // Port 0 lets the system pick a free port. ASSERT_GT in this void helper ends only the
        // helper, not the test.
        port = listings->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        thread = std::thread([this] { listings->Run(); });
        // "nodial" points every run of this test at the service's port.
        services.Write("app-folder", "nodial", "127.0.0.1:" + std::to_string(port));
    }
    // One whole run; the reports it sent.
    std::vector<std::string> Run()
    {
        std::vector<std::string> reports;
        CCheckForUpdates checker(target, settings, "test");
        // The random source always answers 0, so the first server of each list is tried first.
        checker.SetRandomSource([] { return 0u; });
        checker.SetErrorSink([&](int32_t, const std::string& text) { reports.push_back(text); });
        // The call waits with a limit of 60000. The state is then read from the checker before it
        // is destroyed at the end of Run.
        EXPECT_TRUE(checker.StartUpdate());
        EXPECT_TRUE(checker.WaitUntilFinished(60000));
        EXPECT_FALSE(services.IsUpdating());
        failed = checker.Failed();
        handedOver = checker.HandedOver();
        return reports;
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> g(lock);
        // exchange leaves the list empty, so each call returns only the lines recorded since the
        // previous call.
        return std::exchange(requests, {});
    }
    std::vector<std::string> UpdatesLeft()
    {
        std::vector<std::string> names;
        for (const auto& f : plat::FindFiles(services.folders["updates-folder"] + "*"))
            names.push_back(f.name);
        return names;
    }

    TestServices services;
    CSettingsStore settings;
    FakeTarget target;
    std::string root, content;
    int port = 0;
    std::unique_ptr<CListingsServer> listings;
    std::thread thread;
    std::mutex lock;
    std::vector<std::string> requests;
    bool failed = false, handedOver = false;
};

size_t CountStarting(const std::vector<std::string>& lines, const std::string& start)
{
    // rfind(start, 0) == 0 tests whether a line begins with start.
    return size_t(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

TEST_F(UpdateRunTest, FreshInstallationGetsItsFilesAndListingsThenNothingNew)
{
    Put("files/app-folder/category", "category list");
    Put("files/app-folder/keywords", "keyword list");
    Put("files/channel-images-folder/5.ch", "logo five");
    Put("files/channel-images-folder/9.ch", "logo nine");  // not one of the user's channels
    Put("updates/5-1.up", "five one");
    Put("updates/5-2.up", "five two");
    Put("updates/7-1.up", "seven one");
    Put("updates/9-1.up", "nine one");
    Put("files/app-folder/notes.txt", "new notes");  // replaces a file, keeping a backup
    Put("files/app-folder/docs/guide/a.txt", "guide");  // into folders that do not exist yet
    services.Write("app-folder", "notes.txt", "old notes");
    // With "nodial" the run compares times: the installed copy is older than the served one.
    fs::last_write_time(services.folders["app-folder"] + "notes.txt",
                        fs::last_write_time(content + "files/app-folder/notes.txt") - std::chrono::hours(24));
    StartListings();
    // Channel 5 is listed twice. The absorbed count of 3 below shows that its updates are taken
    // once each.
    target.channels = {5, 7, 5};

    EXPECT_TRUE(Run().empty());
    EXPECT_FALSE(failed);
    const std::string app = services.folders["app-folder"];
    const std::string images = services.folders["channel-images-folder"];
    EXPECT_EQ(services.Read(app + "category"), "category list");
    EXPECT_EQ(services.Read(app + "keywords"), "keyword list");
    EXPECT_EQ(services.Read(images + "5.ch"), "logo five");
    // Channel 9 is not in the line-up, so neither its logo nor its update is fetched.
    EXPECT_FALSE(fs::exists(images + "9.ch"));
    EXPECT_EQ(target.categories, 1);
    EXPECT_EQ(target.keywords, 1);
    EXPECT_EQ(target.images, 1);
    EXPECT_EQ(services.Read(app + "notes.txt"), "new notes");
    EXPECT_EQ(services.Read(services.folders["backup-files-folder"] + "notes.txt"), "old notes");
    EXPECT_EQ(services.Read(app + "docs/guide/a.txt"), "guide");
    // A file that did not exist before gets no backup.
    EXPECT_FALSE(fs::exists(services.folders["backup-files-folder"] + "docs/guide/a.txt"));
    // The installed copy carries the service's time, so a by-time check finds it current.
    plat::FileInfo installed, served;
    ASSERT_TRUE(plat::GetFileInfo(app + "keywords", installed));
    ASSERT_TRUE(plat::GetFileInfo(content + "files/app-folder/keywords", served));
    // Both times are divided by 10000000 before comparing, so differences below that grain are
    // ignored.
    EXPECT_EQ(installed.lastWrite / 10000000, served.lastWrite / 10000000);

    // Each channel's updates in order, and only the channels asked about.
    std::vector<std::string> fives, sevens;
    for (const std::string& name : target.absorbed)
        (name[0] == '5' ? fives : sevens).push_back(name);
    EXPECT_EQ(fives, (std::vector<std::string>{"5-1.up", "5-2.up"}));
    EXPECT_EQ(sevens, (std::vector<std::string>{"7-1.up"}));
    EXPECT_EQ(target.absorbed.size(), 3u);
    EXPECT_EQ(services.Read(services.folders["pending-schedules-folder"] + "5-2.up"), "five two");
    // Only the run's markers stay behind; the next run starts by removing them.
    EXPECT_EQ(UpdatesLeft(), (std::vector<std::string>{"check.dat", "filelist.dat"}));
    // Drops the first run's request lines, so the next call sees only the second run's.
    Requests();

    // The second run asks from the last updates on and downloads nothing.
    target.lastUpdate = {{5, 2}, {7, 1}};
    target.absorbed.clear();
    EXPECT_TRUE(Run().empty());
    EXPECT_FALSE(failed);
    const auto second = Requests();
    // Only two requests are expected: the file list and one update-list post. Each line carries
    // the status after the path.
    EXPECT_EQ(second.size(), 2u) << ::testing::PrintToString(second);
    EXPECT_EQ(CountStarting(second, "GET /sl/static-qvl-10/filelist.dat 200"), 1u);
    EXPECT_EQ(CountStarting(second, "POST /sl/sl.dll 200"), 1u);
    EXPECT_TRUE(target.absorbed.empty());
    EXPECT_EQ(target.keywords, 1);
}

// Servers come from servers.xml once "nodial" is removed. Each port gets a static and a dynamic
// entry, in the order given.
TEST_F(UpdateRunTest, RequestsMoveToTheServerThatAnswersAndFailOnceWhenNoneDoes)
{
    Put("files/app-folder/category", "category list");
    Put("updates/5-1.up", "five one");
    StartListings();
    fs::remove(services.folders["app-folder"] + "nodial");
    target.channels = {5};
    auto serversXml = [&](const std::vector<int>& ports) {
        std::string xml = "<servers>";
        for (int p : ports) {
            const std::string host = "http://127.0.0.1:" + std::to_string(p);
            xml += "<server type='static' name='s' url='" + host + "' subdir='/sl/static-qvl-10/'/>";
            xml += "<server type='dynamic' name='d' url='" + host + "' subdir='/sl/sl.dll'/>";
        }
        services.Write("app-folder", "servers.xml", xml + "</servers>");
    };

    // Without "nodial" files are compared by CRC: an older copy with the listed CRC is current.
    Put("files/app-folder/same.txt", "same");
    services.Write("app-folder", "same.txt", "same");
    fs::last_write_time(services.folders["app-folder"] + "same.txt",
                        fs::last_write_time(content + "files/app-folder/same.txt") - std::chrono::hours(24));

    // The random source answers 0, so every request first meets the refusing port and must move to
    // the service.
    serversXml({ClosedPort(), port});  // the first server is picked first
    EXPECT_TRUE(Run().empty());
    EXPECT_FALSE(failed);
    EXPECT_EQ(services.Read(services.folders["app-folder"] + "category"), "category list");
    const auto served = Requests();
    EXPECT_EQ(std::count_if(served.begin(), served.end(),
                            [](const std::string& l) { return l.rfind("GET /sl/static-qvl-10/", 0) == 0; }),
              2)
        << ::testing::PrintToString(served);  // the file list and the category file
    EXPECT_EQ(target.absorbed, (std::vector<std::string>{"5-1.up"}));

    fs::remove(services.folders["app-folder"] + "category");
    // Two calls to ClosedPort may return the same port or different ones; either way, both refuse.
    serversXml({ClosedPort(), ClosedPort()});
    const auto reports = Run();
    EXPECT_TRUE(failed);
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.size(), 2u);  // one per request at most
    for (const std::string& text : reports)
        EXPECT_EQ(text, kAllServersFailed);
    EXPECT_FALSE(fs::exists(services.folders["app-folder"] + "category"));
    // After a failed run the updates folder is emptied, unlike the successful runs that keep their
    // markers.
    EXPECT_TRUE(UpdatesLeft().empty());
}

// A peer of the test's own making: the file list and files it is given, an update list of
// fixed records, and update files whose handlers may hold back.
class Peer {
public:
    struct File {
        std::string body;
        // When set, the handler waits on this gate before answering, up to the gate's own limit.
        Gate* stall = nullptr;
    };
    std::map<std::string, File> files;  // by hashname
    std::map<std::string, std::function<std::string()>> updates;  // by "channel,update"
    std::string updateList;

    Peer()
    {
        // The capture is the name after the static subdir. A name not in files gets a bare 404.
        server.server.Get(R"(/sl/static-qvl-10/(.+))", [this](const httplib::Request& rq, httplib::Response& r) {
            auto it = files.find(rq.matches[1].str());
            if (it == files.end()) {
                r.status = 404;
                return;
            }
            if (it->second.stall)
                it->second.stall->Wait();
            r.set_content(it->second.body, "application/octet-stream");
        });
        // Every POST gets the same update list, whatever its body.
        server.server.Post("/sl/sl.dll", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(updateList, "application/octet-stream");
        });
        // Parameter b is looked up as "channel,update". The function runs on the server thread for
        // each request, so test code can block or open gates there.
        server.server.Get("/sl/sl.dll", [this](const httplib::Request& rq, httplib::Response& r) {
            auto it = updates.find(rq.get_param_value("b"));
            if (it == updates.end())
                r.status = 404;
            else
                r.set_content(it->second(), "application/octet-stream");
        });
        server.Start();
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(server.Port()); }

    // Declared after files and updates, so the server stops before the maps its handlers read are
    // destroyed.
    TestServer server;
};

struct Entry {
    std::string hashname, extractname, folder;
    // The bytes that should end up installed. Its size and CRC go into the file list.
    std::string content;  // the file as installed
};

// The bytes are written to a temporary file in folder, compressed through CompressFile, and read
// back from the same path before the file is removed.
std::string Gzip(const std::string& folder, const std::string& bytes)
{
    const std::string path = folder + "gzip.tmp";
    WriteFileBytes(path, bytes);
    EXPECT_TRUE(CompressFile(path));
    std::string out = ReadFileBytes(path);
    fs::remove(path);
    return out;
}

std::string FileListXml(const std::vector<Entry>& entries)
{
    std::string xml = "<files>";
    // Each entry's size and CRC are those of its content. The file times are always zero.
    for (const Entry& e : entries)
        xml += "<file hashname=\"" + e.hashname + "\" extractname=\"" + e.extractname + "\" extractfolder=\"" +
               e.folder + "\" bytes=\"" + std::to_string(e.content.size()) + "\" CRC=\"" +
               std::to_string(CalculateCRC(e.content.data(), e.content.size())) + "\" ft-high=\"0\" ft-low=\"0\"/>";
    return xml + "</files>";
}

void WriteUInt32(std::string& out, uint32_t v)
{
    // Appends v least significant byte first. For example, 5 becomes the bytes 05 00 00 00.
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

TEST_F(UpdateRunTest, HostileServersInstallNothingOutsideTheirFolderAndNothingCorrupt)
{
    // Keeps the stall case short: the stalled file must fail through the time-out rather than the
    // gate's 20 s limit.
    settings.SetUInt("connection-timeout", 1);
    const std::string app = services.folders["app-folder"];
    const std::string payload = "payload";
    struct Case {
        const char* what;
        Entry entry;
        std::string served;  // empty: the entry's content, gzip-compressed
        bool stall = false;
        bool installs = false;
    };
    // The truncated case cuts 6 bytes off this stream. The CRC case compresses "paylaod", which
    // has the same length as "payload", so only the CRC disagrees.
    const std::string good = Gzip(root, payload);
    const std::vector<Case> cases = {
        {"a sound file", {"h1", "data", "", payload}, "", false, true},
        {"hashname outside the folder", {"../x", "data", "", payload}, ""},
        {"extractname outside the folder", {"h1", "../../x", "", payload}, ""},
        {"HTML instead of gzip", {"h1", "data", "", payload}, "<html><body>Moved</body></html>"},
        {"truncated gzip", {"h1", "data", "", payload}, good.substr(0, good.size() - 6)},
        {"CRC mismatch", {"h1", "data", "", payload}, Gzip(root, "paylaod")},
        {"stall past the time-out", {"h1", "data", "", payload}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the peer, so the gate outlives the handler that may wait on it.
        Gate gate;
        Peer peer;
        peer.files["filelist.dat"].body = Gzip(root, FileListXml({c.entry}));
        // An empty served string selects the good stream. Only the stall case hands the handler a
        // gate.
        peer.files[c.entry.hashname] = {c.served.empty() ? good : c.served, c.stall ? &gate : nullptr};
        services.Write("app-folder", "nodial", peer.Host());

        const auto reports = Run();
        // Opened once the run is over, so a still-stalled handler returns before the peer stops.
        gate.Open();
        EXPECT_EQ(failed, !c.installs);
        EXPECT_EQ(reports.empty(), c.installs);
        EXPECT_EQ(fs::exists(app + "data"), c.installs);
        if (c.installs) {
            EXPECT_EQ(services.Read(app + "data"), payload);
        }
        EXPECT_FALSE(fs::exists(root + "x"));
        // A hashname of "../x" in the updates folder would land at root + "x". An extractname of
        // "../../x" from the app folder would land one level above root, at this path.
        EXPECT_FALSE(fs::exists(fs::path(root).parent_path().parent_path() / "x"));
        for (const std::string& left : UpdatesLeft())
            EXPECT_TRUE(left == "check.dat" || left == "filelist.dat") << left;
        // Clears the one good install, so the next case starts without a "data" file.
        fs::remove(app + "data");
    }
}

// Three connections let all three update downloads be in flight at once, so the handlers' gates
// decide the order in which they arrive.
TEST_F(UpdateRunTest, UpdatesOfAChannelArrivingOutOfOrderAreAbsorbedInOrder)
{
    // Update 2 arrives first, then 3, then 1: both wait, and both follow 1 in order.
    settings.SetUInt("update-concurrent-connections", 3);
    Peer peer;
    Gate second, third;
    // An empty file list, so only the updates are exercised.
    peer.files["filelist.dat"].body = Gzip(root, "<files></files>");
    for (uint32_t update : {1u, 2u, 3u}) {
        // Each record is three 32-bit values. The first two are the channel and the update number,
        // which come back as parameter b.
        WriteUInt32(peer.updateList, 5);
        WriteUInt32(peer.updateList, update);
        WriteUInt32(peer.updateList, 6);
    }
    // Update 2 answers at once and opens the gate that update 3 waits on.
    peer.updates["5,2"] = [&] {
        second.Open();
        return std::string("five 2");
    };
    // Update 3 waits for 2, answers 150 ms later, and then frees update 1.
    peer.updates["5,3"] = [&] {
        second.Wait();
        std::this_thread::sleep_for(150ms);
        third.Open();
        return std::string("five 3");
    };
    // Update 1 waits for 3 and then 150 ms more, so it arrives last.
    peer.updates["5,1"] = [&] {
        third.Wait();
        std::this_thread::sleep_for(150ms);
        return std::string("five 1");
    };
    services.Write("app-folder", "nodial", peer.Host());
    target.channels = {5};

    EXPECT_TRUE(Run().empty());
    // Both gates are opened after the run in case a handler never ran, so no handler is left
    // waiting while the peer stops.
    second.Open();
    third.Open();
    EXPECT_FALSE(failed);
    EXPECT_EQ(target.absorbed, (std::vector<std::string>{"5-1.up", "5-2.up", "5-3.up"}));
}

TEST_F(UpdateRunTest, ProgramFilesInstallTheNewUpgraderAndHandOver)
{
    Put("files/app-folder/QuilvoLiteUpgrader", "new upgrader");
    Put("files/app-folder/libquilvolite.so", "new library");
    Put("files/app-folder/category", "category list");
    Put("updates/5-1.up", "five one");
    StartListings();
    target.channels = {5};

    EXPECT_TRUE(Run().empty());
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(services.upgrades, 1);
    const std::string app = services.folders["app-folder"];
    const std::string updates = services.folders["updates-folder"];
    EXPECT_EQ(services.Read(app + "QuilvoLiteUpgrader"), "new upgrader");
    // The installed upgrader must carry the owner's execute bit.
    EXPECT_NE(fs::status(app + "QuilvoLiteUpgrader").permissions() & fs::perms::owner_exec, fs::perms::none);
    // Nothing else is put to use: the upgrader does that once the program has gone.
    EXPECT_FALSE(fs::exists(app + "libquilvolite.so"));
    EXPECT_FALSE(fs::exists(app + "category"));
    EXPECT_EQ(target.categories, 0);
    EXPECT_TRUE(target.absorbed.empty());
    // The test expects check.dat to hold its own path.
    EXPECT_EQ(services.Read(updates + "check.dat"), updates + "check.dat");
    EXPECT_EQ(UpdatesLeft().size(), 5u) << ::testing::PrintToString(UpdatesLeft());
}

// A packaged installation leaves its program files to the package manager: offered a newer
// main library, upgrader, launcher and folder table beside new data files and listings, the run
// installs the data files in the user's data folder (leaving the package's program folder as
// it was), absorbs the listings, hands nothing over, and says once in the log what it skipped
// and why. The same offer to a copy that updates itself (above) hands over to the upgrader.
TEST_F(UpdateRunTest, PackagedInstallationTakesListingsAndDataButLeavesProgramFiles)
{
    Put("files/app-folder/QuilvoLiteUpgrader", "new upgrader");
    Put("files/app-folder/QuilvoLite", "new launcher");
    Put("files/app-folder/libquilvolite.so", "new library");
    Put("files/app-folder/paths.dat", "<paths/>");
    Put("files/app-folder/category", "category list");
    Put("files/app-folder/keywords", "keyword list");
    Put("files/channel-images-folder/5.ch", "logo five");
    Put("updates/5-1.up", "five one");
    Put("updates/5-2.up", "five two");
    StartListings();
    target.channels = {5};
    const std::string app = services.folders["app-folder"];
    // The data folder is where a packaged installation's data files are expected to go.
    const std::string data = root + "user-data/";
    fs::create_directories(data);
    services.folders["data-folder"] = data;
    services.Write("app-folder", "libquilvolite.so", "installed library");
    services.Write("app-folder", "category", "installed categories");
    // An empty file named "packaged" in the app folder marks the installation as packaged.
    services.Write("app-folder", "packaged", "");
    const std::string log = root + "update.log";
    // The run's log goes to a file at level 1, so the skip message can be read back below.
    InitLogging("", "", log, 1, false);

    EXPECT_TRUE(Run().empty());
    // Logging is switched back off before the file is read.
    InitLogging("", "", "", 0, false);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(handedOver);
    EXPECT_EQ(services.upgrades, 0);
    EXPECT_EQ(services.Read(app + "libquilvolite.so"), "installed library");
    EXPECT_EQ(services.Read(app + "category"), "installed categories");
    for (const char* name : {"QuilvoLiteUpgrader", "QuilvoLite", "paths.dat", "keywords"})
        EXPECT_FALSE(fs::exists(app + name)) << name;
    EXPECT_EQ(services.Read(data + "category"), "category list");
    EXPECT_EQ(services.Read(data + "keywords"), "keyword list");
    EXPECT_EQ(services.Read(services.folders["channel-images-folder"] + "5.ch"), "logo five");
    EXPECT_EQ(target.categories, 1);
    EXPECT_EQ(target.keywords, 1);
    // paths.dat was skipped, so the folder paths are never reloaded.
    EXPECT_EQ(target.paths, 0);
    EXPECT_EQ(target.absorbed, (std::vector<std::string>{"5-1.up", "5-2.up"}));
    // None of the program files was even fetched: the file list and the three data files.
    const std::vector<std::string> first = Requests();
    // The four requests are the file list plus category, keywords and 5.ch.
    EXPECT_EQ(CountStarting(first, "GET /sl/static-qvl-10/"), 4u) << ::testing::PrintToString(first);

    const std::vector<std::string> lines = ReadLogTexts(log);
    const std::string skipped = "QV Packaged installation (it holds the marker file 'packaged'): program files are "
                                "updated with the package, not by this run; skipped 4: ";
    // The skip is logged exactly once, as a single line.
    ASSERT_EQ(CountStarting(lines, skipped), 1u) << ::testing::PrintToString(lines);
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(skipped, 0) == 0; });
    // Appending ", " to the line lets the launcher's name with a trailing comma match even when it
    // ends the list, without matching the start of the upgrader's longer name.
    for (const char* name : {"QuilvoLiteUpgrader", "QuilvoLite, ", "libquilvolite.so", "paths.dat"})
        EXPECT_NE((*line + ", ").find(name), std::string::npos) << name;

    // A later run finds the user's copies current and fetches nothing again.
    target.lastUpdate = {{5, 2}};
    target.absorbed.clear();
    EXPECT_TRUE(Run().empty());
    // The data files copied to the data folder on the first run are found current, so only the
    // file list is fetched.
    EXPECT_EQ(CountStarting(Requests(), "GET /sl/static-qvl-10/"), 1u);  // the file list alone
    EXPECT_EQ(target.categories, 1);
}

// These are written by the window procedure, which can only reach globals, and read by the test;
// atomics keep those reads well defined.
std::atomic<int> g_reports{0};
std::atomic<int32_t> g_code{-1};

// Records the first int32 of the array that values points to, for MSG_UPDATE_ERROR only. Every
// message returns 0.
plat::LRESULT RecordUpdateError(plat::HWND, uint32_t message, plat::WPARAM values, plat::LPARAM)
{
    if (message == MSG_UPDATE_ERROR) {
        g_code = reinterpret_cast<const int32_t*>(values)[0];
        ++g_reports;
    }
    return 0;
}

TEST_F(UpdateRunTest, StoppingWhileTheRunWaitsOnItsReportToTheMainWindowEnds)
{
    // The only server refuses connections, so the run fails at once and tries to report to the
    // main window.
    services.Write("app-folder", "nodial", "127.0.0.1:" + std::to_string(ClosedPort()));
    target.channels = {5};
    g_reports = 0;
    g_code = -1;
    // The window record routes messages for this handle to RecordUpdateError.
    const plat::HWND hwnd = plat::CreateWindowRecord(RecordUpdateError);
    services.SetMainWindowHandle(hwnd);
    {
        CCheckForUpdates checker(target, settings, "test");
        ASSERT_TRUE(checker.StartUpdate());
        // The worker fails at once and waits in its report to this thread, which is not looking.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(g_reports, 0);
        checker.StopUpdate();
        EXPECT_EQ(g_reports, 1);  // answered while joining; nothing is sent once stopping
        EXPECT_EQ(g_code, 0);  // the text is a message, not a failure code
        EXPECT_TRUE(checker.Failed());
    }
    EXPECT_FALSE(services.IsUpdating());
    // The handle is cleared before the record goes, so services never hands out a destroyed
    // window.
    services.SetMainWindowHandle(0);
    plat::DestroyWindowRecord(hwnd);
}
// The program's own target over the programme database; only the line-up is the test's, a few
// channels of the demo region.
class DemoLineUp : public CDatabaseAbsorbTarget {
public:
    // Only the line-up is replaced. Absorbing goes through the program's own database target.
    std::vector<uint32_t> GetUserChannels() override { return {101, 102, 103}; }
};

std::string Output(const std::string& command)
{
    return RunCommand(command).text;
}

TEST_F(UpdateRunTest, DemoListingsAreAbsorbedIntoTheDatabaseAndListed)
{
    // The shipped demo script fills the content folder. A non-zero exit status fails the test
    // before anything is served.
    ASSERT_EQ(std::system(("'" QVL_APP_DIR "/qvl-demo-content' '" + content + "' > /dev/null").c_str()), 0);
    for (const char* key : {"channels-folder", "default-theme-folder", "schedule-folder"}) {
        fs::create_directories(root + key);
        services.folders[key] = root + key + "/";
    }
    const std::string schedules = services.folders["schedule-folder"];
    const std::string pending = services.folders["pending-schedules-folder"];
    const std::string app = services.folders["app-folder"];
    StartListings();
    CProgrammeDBManager& manager = CProgrammeDBManager::Instance();
    // The database manager is started on the test's schedule, pending and app folders before any
    // run.
    manager.Start(schedules, pending, app);
    DemoLineUp lineUp;
    auto runAndAbsorb = [&] {
        std::vector<std::string> reports;
        CCheckForUpdates checker(lineUp, settings, "test");
        checker.SetErrorSink([&](int32_t, const std::string& text) { reports.push_back(text); });
        EXPECT_TRUE(checker.StartUpdate());
        EXPECT_TRUE(checker.WaitUntilFinished(60000));
        EXPECT_FALSE(checker.Failed());
        // Absorbing goes on after the run has finished, so the lambda waits until the absorber is
        // idle before the database is read.
        while (manager.GetDatabase()->IsAbsorberBusy())
            std::this_thread::sleep_for(20ms);
        return reports;
    };

    EXPECT_TRUE(runAndAbsorb().empty());
    for (uint32_t channel : lineUp.GetUserChannels())
        EXPECT_EQ(manager.GetDatabase()->GetChannelLastUpdateID(channel), 7u) << channel;
    EXPECT_EQ(manager.GetDatabase()->GetChannelLastUpdateID(104), 0u);
    EXPECT_TRUE(fs::exists(services.folders["channel-images-folder"] + "101.ch"));
    EXPECT_FALSE(fs::exists(services.folders["channel-images-folder"] + "104.ch"));
    EXPECT_TRUE(fs::exists(services.folders["default-theme-folder"] + "region.dat"));
    EXPECT_TRUE(fs::exists(services.folders["channels-folder"] + "channels"));
    const auto first = Requests();
    // The 21 requests are the three channels with 7 updates each.
    EXPECT_EQ(std::count_if(first.begin(), first.end(),
                            [](const std::string& l) { return l.find("a=g") != std::string::npos; }),
              21);

    // The second run is told the last updates and fetches no listings.
    EXPECT_TRUE(runAndAbsorb().empty());
    const auto second = Requests();
    // The second run makes only two requests, the file list and the update-list post, because the
    // database already reports update 7 for each channel.
    EXPECT_EQ(second.size(), 2u) << ::testing::PrintToString(second);
    manager.Close();

    // What is on today, as qvl lists it from the schedule files.
    const std::string listed =
        Output("HOME='" + root + "' XDG_DATA_HOME='" + root +
               "' '" QVL_APP_DIR "/qvl' db list now-1h now+1h --channel 101 --schedule-folder '" + schedules +
               "' --pending-folder '" + pending + "' --app-folder '" + app + "' 2>/dev/null");
    EXPECT_NE(listed.find("101\t"), std::string::npos) << listed;
}

TEST_F(UpdateRunTest, QvlUpdateFetchesTheRegionThenItsListingsAndFailsWithoutAServer)
{
    // qvl updates the installation beside it: a copy of the app folder, with the user's folders
    // under the test's own home.
    ASSERT_EQ(std::system(("'" QVL_APP_DIR "/qvl-demo-content' '" + content + "' > /dev/null").c_str()), 0);
    StartListings();
    const std::string app = root + "qvl-app/";
    fs::create_directories(app + "themes/default");
    // Only these four files are copied, which is what the copy of the installation beside qvl is
    // given.
    for (const char* name : {"qvl", "libkrdcagg.so", "paths.dat", "themes/default/theme.velasc"})
        fs::copy_file(std::string(QVL_APP_DIR "/") + name, app + name);
    const std::string qvl = "HOME='" + root + "' XDG_DATA_HOME='" + root + "data' '" + app + "qvl' ";
    // A region is chosen first, so the update has a region whose line-up it can fetch.
    ASSERT_EQ(std::system((qvl + "settings set user-selected-region-id 1 --type uint > /dev/null").c_str()), 0);

    const std::string out =
        Output(qvl + "update --verbose --server 127.0.0.1:" + std::to_string(port) + " 2>&1; echo rc=$?");
    EXPECT_NE(out.find("the line-up changed"), std::string::npos) << out;
    size_t absorbed = 0;
    // The search resumes one past each hit, so every ": absorbed" line is counted once.
    for (size_t at = out.find(": absorbed"); at != std::string::npos; at = out.find(": absorbed", at + 1))
        ++absorbed;
    // 20 channels times 7 days gives 140 absorbed lines.
    EXPECT_EQ(absorbed, 20u * 7u);  // the region's 16 channels and its 4 extra ones, a week each
    // The summary closes the output.
    EXPECT_NE(out.find("update finished: 20 channels, 7 days, 140 files\nrc=0"), std::string::npos) << out;
    EXPECT_NE(Output(qvl + "db now").find("101\t"), std::string::npos);

    // Without --verbose: no line per file, and the summary of a run that brought nothing.
    const std::string failed =
        Output(qvl + "update --server 127.0.0.1:" + std::to_string(ClosedPort()) + " 2>&1; echo rc=$?");
    EXPECT_NE(failed.find(kAllServersFailed), std::string::npos) << failed;
    EXPECT_EQ(failed.find(": absorbed"), std::string::npos) << failed;
    EXPECT_NE(failed.find("update failed: no new listings\nrc=1"), std::string::npos) << failed;
}

}  // namespace
