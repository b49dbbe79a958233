// The listings server run in-process, asked through the request manager as an update run asks.
#include "ListingsServer.h"

#include "TestServices.h"
#include "foundation/FileUtils.h"
#include "foundation/SettingsStore.h"
#include "tests/support/ScopedFakeClock.h"
#include "update/RequestManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Collects one entry per request id; a repeated id overwrites its earlier data, failure text or
// time. The failure's third argument is ignored.
class Collect : public IRequestCallback {
public:
    std::map<int, std::string> data, failed;
    std::map<int, int> written;
    bool OnGotData(int id, const char* bytes, size_t length) override
    {
        data[id] = std::string(bytes, length);
        return true;
    }
    void OnRequestFailed(int id, const std::string& text, int32_t) override { failed[id] = text; }
    void OnServerTime(int id, int64_t unixSeconds) override { times[id] = unixSeconds; }
    std::map<int, int64_t> times;
};

// Reads four bytes at offset at as a little-endian value, starting from the highest byte at at +
// 3; bytes 05 00 00 00 give 5. Casting each char to uint8_t before widening keeps a negative char
// from filling the high bits with ones.
uint32_t Le32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

class ListingsServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Content is laid out as files/<folder key>/... for listed files and updates/<a>-<b>.up
        // for updates; readme.txt does not follow that naming.
        content = services.folders["app-folder"] + "content/";
        Put("files/app-folder/category", "categories");
        // The explicit length 9 keeps the zero byte inside the string.
        Put("files/channel-images-folder/5.ch", std::string("\x89PNG\0logo", 9));
        Put("files/themes-folder/Default/theme.velasc", "app.run();");
        Put("updates/5-1.up", "five one");
        Put("updates/5-2.up", "five two!");
        Put("updates/7-1.up", "seven");
        Put("updates/readme.txt", "not an update");

        // The log callback may run on the server's threads, so lines are appended under lock.
        server = std::make_unique<CListingsServer>(content, [this](const std::string& line) {
            std::lock_guard<std::mutex> g(lock);
            log.push_back(line);
        });
        // Port 0 lets the system choose a free port, which Bind returns.
        port = server->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        // Run blocks on its own thread until Stop.
        thread = std::thread([this] { server->Run(); });
        // The server's address is written under nodial in the app folder, and the request manager
        // created next is pointed at this server through that setting.
        services.Write("app-folder", "nodial", "127.0.0.1:" + std::to_string(port));
        manager = std::make_unique<CRequestManager>(nullptr, settings, "test");
        manager->SetCallback(&owner);
    }
    void TearDown() override
    {
        // The manager goes first so its connections close before the server stops.
        manager.reset();
        server->Stop();
        if (thread.joinable())
            thread.join();
    }

    void Put(const std::string& relative, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(content + relative).parent_path());
        std::ofstream(content + relative, std::ios::binary) << bytes;
    }

    // Clears data and failed, but not times, then waits up to 10 s for the transport to go idle; a
    // timeout is not itself a failure, and later expectations catch missing answers.
    void Run(const std::vector<CUpdateRequest>& requests)
    {
        owner.data.clear();
        owner.failed.clear();
        manager->MakeRequests(requests);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!manager->IsTransportIdle() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
    }

    // The bytes of a gzip download, unpacked the way the update run unpacks them.
    std::string Unpack(const std::string& packed)
    {
        // Each call overwrites x.cmp and x.cmp.out in the updates folder.
        const std::string path = services.folders["updates-folder"] + "x.cmp";
        std::ofstream(path, std::ios::binary) << packed;
        std::string plain;
        EXPECT_TRUE(DecompressFile(path, path + ".out"));
        EXPECT_TRUE(ReadWholeFile(path + ".out", plain));
        return plain;
    }

    static CUpdateRequest Request(bool bStatic, CUpdateRequest::EMethod method, const std::string& path,
                                  const std::string& body = {})
    {
        CUpdateRequest r;
        r.m_bStatic = bStatic;
        r.m_eMethod = method;
        r.m_strPath = path;
        r.m_Body = body;
        return r;
    }

    TestServices services;
    CSettingsStore settings;
    Collect owner;
    std::string content;
    std::unique_ptr<CListingsServer> server;
    int port = 0;
    std::thread thread;
    std::unique_ptr<CRequestManager> manager;
    std::mutex lock;
    std::vector<std::string> log;
};

TEST_F(ListingsServerTest, StaticInterfaceListsAndServesEveryFileCompressed)
{
    Run({Request(true, CUpdateRequest::EMethod::Get, "filelist.dat")});
    ASSERT_EQ(owner.data.count(0), 1u) << owner.failed[0];
    const std::string xml = Unpack(owner.data[0]);
    LightXML::CElementPtr root(LightXML::ParseText(xml.data(), xml.size()));
    CLightElement* files = root->FindPath("files");
    ASSERT_NE(files, nullptr) << xml;
    // Three entries: only files under files/ are listed, not the updates.
    ASSERT_EQ(files->GetChildren().size(), 3u);

    struct Expect {
        const char* folder;
        const char* name;
        const char* source;
    } expected[] = {{"", "category", "files/app-folder/category"},
                    {"channel-images-folder", "5.ch", "files/channel-images-folder/5.ch"},
                    {"themes-folder", "Default/theme.velasc", "files/themes-folder/Default/theme.velasc"}};
    std::vector<CUpdateRequest> downloads;
    for (size_t i = 0; i < 3; ++i) {
        const CLightElement* e = files->GetChildren()[i];
        const Expect& x = expected[i];
        const std::string source = content + x.source;
        EXPECT_STREQ(e->GetAttribute("extractfolder"), x.folder);
        EXPECT_STREQ(e->GetAttribute("extractname"), x.name);
        uint32_t bytes = 0, crc = 0, high = 0, low = 0, fileCrc = 0;
        ASSERT_TRUE(e->GetAttributeInt("bytes", bytes) && e->GetAttributeInt("CRC", crc) &&
                    e->GetAttributeInt("ft-high", high) && e->GetAttributeInt("ft-low", low));
        ASSERT_TRUE(GetFileCRC(source, fileCrc));
        EXPECT_EQ(crc, fileCrc) << x.name;
        EXPECT_EQ(bytes, std::filesystem::file_size(source)) << x.name;
        plat::FileInfo info;
        ASSERT_TRUE(plat::GetFileInfo(source, info));
        // ft-high and ft-low are the high and low 32 bits of the file's 64-bit last-write time.
        EXPECT_EQ((uint64_t(high) << 32) | low, info.lastWrite) << x.name;
        const std::string hashname = e->GetAttribute("hashname");
        // A hashname holds no slash, backslash or dot, so it can only name a file in one folder.
        EXPECT_EQ(hashname.find_first_of("/\\."), std::string::npos) << hashname;
        downloads.push_back(Request(true, CUpdateRequest::EMethod::Get, hashname));
    }
    // A hashname absent from the list, expected to fail as index 3.
    downloads.push_back(Request(true, CUpdateRequest::EMethod::Get, "0000000000000000"));

    Run(downloads);
    for (size_t i = 0; i < 3; ++i) {
        std::string plain;
        ASSERT_TRUE(ReadWholeFile(content + expected[i].source, plain));
        // Downloads arrive compressed, and unpacking them gives back the original bytes.
        EXPECT_EQ(Unpack(owner.data[int(i)]), plain) << expected[i].name;
    }
    // The only server answered 404: it is dropped and the request fails.
    EXPECT_EQ(owner.failed[3], kAllServersFailed);
}

TEST_F(ListingsServerTest, DynamicInterfaceAnswersNewerUpdatesAndServesThem)
{
    // Each b=<a>,<b> pair names an installed update; the answer holds one 12-byte record (three
    // little-endian uint32) per newer update: 5,1 gives 5, 2 and 9, the size of "five two!"; 7,0
    // gives 7, 1 and 5 for "seven"; 9,0 has none and x,1 is skipped, so 24 bytes.
    Run({Request(false, CUpdateRequest::EMethod::Post, "", "a=q&b=5,1&b=7,0&b=9,0&b=x,1")});
    ASSERT_EQ(owner.data.count(0), 1u) << owner.failed[0];
    const std::string& records = owner.data[0];
    ASSERT_EQ(records.size(), 24u);
    EXPECT_EQ((std::array{Le32(records, 0), Le32(records, 4), Le32(records, 8)}), (std::array<uint32_t, 3>{5, 2, 9}));
    EXPECT_EQ((std::array{Le32(records, 12), Le32(records, 16), Le32(records, 20)}),
              (std::array<uint32_t, 3>{7, 1, 5}));

    // a=g fetches one update, which arrives uncompressed.
    Run({Request(false, CUpdateRequest::EMethod::Get, "?a=g&b=5,2"),
         Request(false, CUpdateRequest::EMethod::Get, "?a=g&b=7,1")});
    EXPECT_EQ(owner.data[0], "five two!");
    EXPECT_EQ(owner.data[1], "seven");

    Run({Request(false, CUpdateRequest::EMethod::Post, "", "a=q&b=5,2&b=7,1")});
    EXPECT_EQ(owner.data[0], "");  // nothing newer

    // No update 5-9 exists, so the server answers 404.
    Run({Request(false, CUpdateRequest::EMethod::Get, "?a=g&b=5,9")});
    EXPECT_EQ(owner.failed[0], kAllServersFailed);
    // The server logs a request once its answer has gone, so the line may come a moment later.
    const auto end = std::chrono::steady_clock::now() + 5s;
    std::string last;
    do {
        std::this_thread::sleep_for(5ms);
        std::lock_guard<std::mutex> g(lock);
        last = log.back();
    } while (last != "GET /sl/sl.dll?a=g&b=5,9 404 0" && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(last, "GET /sl/sl.dll?a=g&b=5,9 404 0");
}

// Answers carry no Date unless a clock offset was given; then every answer's Date is the
// server's clock moved by it, which the request manager hands on with the answer.
TEST_F(ListingsServerTest, AClockOffsetPutsTheShiftedTimeOnEveryAnswer)
{
    Run({Request(true, CUpdateRequest::EMethod::Get, "filelist.dat")});
    ASSERT_EQ(owner.data.count(0), 1u);
    EXPECT_TRUE(owner.times.empty());

    const CScopedFakeClock clock(1797000000);
    // The third offset is 10 years of 365 days, 315360000 seconds.
    for (const int64_t offset : {int64_t(-90), int64_t(4500), int64_t(10) * 365 * 86400}) {
        SCOPED_TRACE(offset);
        manager.reset();  // its kept-alive connections would hold the server's workers
        server->Stop();
        thread.join();
        // This server is made without a log callback.
        server = std::make_unique<CListingsServer>(content);
        server->SetClockOffset(offset);
        port = server->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server->Run(); });
        services.Write("app-folder", "nodial", "127.0.0.1:" + std::to_string(port));
        manager = std::make_unique<CRequestManager>(nullptr, settings, "test");
        manager->SetCallback(&owner);
        owner.times.clear();
        Run({Request(true, CUpdateRequest::EMethod::Get, "filelist.dat"),
             Request(false, CUpdateRequest::EMethod::Post, "", "a=q&b=5,1")});
        // The static and dynamic answers both carry the shifted time: with offset 4500 each reads
        // 1797004500.
        EXPECT_EQ(owner.times, (std::map<int, int64_t>{{0, 1797000000 + offset}, {1, 1797000000 + offset}}));
    }
}

TEST_F(ListingsServerTest, TheStaticTreeWrittenToAFolderIsWhatTheStaticInterfaceServes)
{
    const std::string tree = services.folders["app-folder"] + "static/";
    // content is app-folder/content/, so this puts a stale file in the tree folder before it is
    // written; the final listing expects it gone.
    Put("../static/0123456789abcdef", "a file no longer listed");
    std::string error;
    ASSERT_TRUE(server->WriteStaticTree(tree, error)) << error;
    Run({Request(true, CUpdateRequest::EMethod::Get, "filelist.dat")});
    std::string written;
    ASSERT_TRUE(ReadWholeFile(tree + "filelist.dat", written));
    // Compared after unpacking, so only the contents have to match.
    EXPECT_EQ(Unpack(written), Unpack(owner.data[0]));

    // Each listed file under its hashname, as the server sends it; nothing else.
    const std::string xml = Unpack(written);
    LightXML::CElementPtr root(LightXML::ParseText(xml.data(), xml.size()));
    std::vector<CUpdateRequest> downloads;
    std::vector<std::string> names{"filelist.dat"};
    for (const CLightElement* e : root->FindPath("files")->GetChildren()) {
        names.push_back(e->GetAttribute("hashname"));
        downloads.push_back(Request(true, CUpdateRequest::EMethod::Get, names.back()));
    }
    Run(downloads);
    for (size_t i = 0; i < downloads.size(); ++i) {
        std::string file;
        ASSERT_TRUE(ReadWholeFile(tree + names[i + 1], file)) << names[i + 1];
        EXPECT_EQ(Unpack(file), Unpack(owner.data[int(i)])) << names[i + 1];
    }
    std::vector<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(tree))
        present.push_back(entry.path().filename().string());
    std::sort(present.begin(), present.end());
    std::sort(names.begin(), names.end());
    // The sorted listing must equal exactly filelist.dat plus the hashnames, so the stale file was
    // removed and nothing else was added.
    EXPECT_EQ(present, names);
}

}  // namespace
