// The request manager against listings servers of the test on 127.0.0.1.
#include "update/RequestManager.h"

#include "TestServer.h"
#include "TestServices.h"
#include "foundation/SettingsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace std::chrono_literals;

namespace {

// Records what the manager tells its owner; optionally consumes data itself.
class Owner : public IRequestCallback {
public:
    // When true, OnGotData keeps the body under the request id and returns true, which tells the
    // manager the owner has taken the data. Tests that check a written file leave it false.
    bool consume = false;
    // Keyed by request id. The tests read id 0 as the first request handed to MakeRequests and 1
    // as the second. failed holds only the latest text for an id.
    std::map<int, std::string> consumed, failed;
    // Reading a missing id through operator[] gives 0, so a test can expect a count of 1 without
    // checking that the key exists. failures counts every OnRequestFailed call, so a repeated
    // failure of one request shows as 2 even though failed keeps a single text.
    std::map<int, int> failures, written, retries;

    // The data is copied only when consume is set. Otherwise the return of false leaves the data
    // with the manager.
    bool OnGotData(int id, const char* data, size_t length) override
    {
        if (consume)
            consumed[id] = std::string(data, length);
        return consume;
    }
    void OnFileWritten(int id) override { ++written[id]; }
    // The numeric code is dropped here. Tests that care about a code see it through the text, for
    // example "404" or "1028".
    void OnRequestFailed(int id, const std::string& text, int32_t) override
    {
        failed[id] = text;
        ++failures[id];
    }
    // Only the number of retries per id is kept. The tests compare it with the moves they expect,
    // such as 1 for a single failing server.
    void OnRetry(int id, int32_t) override { ++retries[id]; }
};

// A listings server: records every request line and answers from a table of statuses.
class Listings {
public:
    // Any status other than 200 is sent without a body. For example, Listings(500) answers every
    // path with a bare 500, and Listings(404) answers every path with a bare 404.
    explicit Listings(int status = 200) : m_status(status)
    {
        // A single handler serves both GET and POST. It runs on the server's own threads, so
        // m_seen is only touched under m_lock.
        auto handler = [this](const httplib::Request& rq, httplib::Response& r) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                // One line per request: the method, the target, and the body after a space when
                // there is one. For example, "POST /sl/sl.dll a=q&b=7,3". Tests compare whole
                // vectors of these lines.
                m_seen.push_back(rq.method + " " + rq.target + (rq.body.empty() ? "" : " " + rq.body));
            }
            r.status = m_status;
            // The body repeats the target, so a consumer can tell which path reached which server.
            // For example, "data for /sl/sl.dll" comes back for a dynamic post.
            if (m_status == 200)
                r.set_content("data for " + rq.target, "application/octet-stream");
        };
        // The pattern ".*" matches every path, so the static and dynamic subdirs both land in the
        // handler.
        web.server.Get(".*", handler);
        web.server.Post(".*", handler);
        web.Start();
    }
    ~Listings() { web.Stop(); }  // before the handler's lock and list go
    // Returns a copy taken under the lock, so the caller can compare it while server threads might
    // still append to the list.
    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_seen;
    }
    std::string Url() const { return web.Base(); }
    // Gives host and port without a scheme, the form the tests write into the "nodial" file.
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(web.Port()); }

    TestServer web;

private:
    // Const and set before Start, so the handler reads it without the lock.
    const int m_status;
    std::mutex m_lock;
    std::vector<std::string> m_seen;
};

// Parses the text and returns only the element at path "servers". The element holds a reference of
// its own, so it stays valid after root releases the parsed tree on return.
LightXML::CElementPtr ServerList(const std::string& xml)
{
    LightXML::CElementPtr root(LightXML::ParseText(xml.data(), xml.size()));
    CLightElement* servers = root->FindPath("servers");
    servers->AddRef();  // outlives the root
    return LightXML::CElementPtr(servers);
}

// The url is used as both name and url. A "static" server gets the static subdir and any other
// type gets the dynamic one, which is why Listings records paths such as "GET
// /sl/static-qvl-10/filelist.dat".
std::string ServerElement(const char* type, const std::string& url)
{
    return "<server type=\"" + std::string(type) + "\" name=\"" + url + "\" url=\"" + url + "\"" +
           (std::string(type) == "static" ? " subdir=\"/sl/static-qvl-10/\"" : " subdir=\"/sl/sl.dll\"") + " />";
}

// A GET of path. The destination may stay empty where the owner consumes the body or where the
// request is expected to fail before any write.
CUpdateRequest Static(const std::string& path, const std::string& destination = {})
{
    CUpdateRequest r;
    r.m_strPath = path;
    r.m_strDestination = destination;
    r.m_eMethod = CUpdateRequest::EMethod::Get;
    return r;
}

// With m_bSaveToFile off, the body is meant for OnGotData rather than a file. These requests go to
// the dynamic server list and post their text unchanged.
CUpdateRequest DynamicPost(const std::string& body)
{
    CUpdateRequest r;
    r.m_bStatic = false;
    r.m_eMethod = CUpdateRequest::EMethod::Post;
    r.m_Body = body;
    r.m_bSaveToFile = false;
    return r;
}

// Checks IsTransportIdle every 5 ms. Returning false after the limit lets ASSERT_TRUE end a test
// that would otherwise hang. The default of 15 s allows about 3000 checks.
bool PollUntilIdle(CRequestManager& manager, std::chrono::milliseconds limit = 15s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!manager.IsTransportIdle()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class RequestManagerTest : public ::testing::Test {
protected:
    // The callback and random source are set before the manager is returned, so no request can go
    // out without them. The test body holds the manager, so it is destroyed before the fixture's
    // owner and settings that it points to.
    std::unique_ptr<CRequestManager> Make(const LightXML::CElementPtr& servers = {})
    {
        auto m =
            std::make_unique<CRequestManager>(servers.get(), settings, ListingsUserAgent("Quilvo Lite", "1.0", "29"));
        m->SetCallback(&owner);
        // The lambda reads pick each time it is called. A test can therefore set pick after Make
        // and still steer the next choice: 0 takes the first server of a list and 1 the second.
        m->SetRandomSource([this] { return pick; });
        return m;
    }

    // Declared first, so it is destroyed last. The tests write the "nodial" file into its
    // app-folder before Make, and the manager reads it there.
    TestServices services;
    CSettingsStore settings;
    Owner owner;
    uint32_t pick = 0;  // what the random source answers
};

// The test expects type matching to ignore case ("Static", "DYNAMIC"). Entries lacking a name, url
// or type, and the unknown type "zipcode", are dropped. The order of the rest is kept, and
// $version$ becomes 1 in both url and subdir.
TEST_F(RequestManagerTest, ServerListsFromElement)
{
    auto list = ServerList("<servers>"
                           "<server type='Static' name='s1' url='http://a/$version$/' subdir='/x$version$/' />"
                           "<server type='DYNAMIC' name='d1' url='http://b' subdir='/sl/sl.dll' />"
                           "<server type='zipcode' name='z' url='http://c' />"
                           "<server type='static' url='http://no-name' />"
                           "<server type='static' name='no-url' />"
                           "<server name='no-type' url='http://d' />"
                           "<server type='static' name='s2' url='http://e' />"
                           "</servers>");
    auto m = Make(list);
    // Of the four static candidates, only s1 and s2 carry type, name and url together.
    ASSERT_EQ(m->GetStaticServers().size(), 2u);
    EXPECT_EQ(m->GetStaticServers()[0].m_strName, "s1");
    EXPECT_EQ(m->GetStaticServers()[0].m_strURL, "http://a/1/");
    EXPECT_EQ(m->GetStaticServers()[0].m_strSubdir, "/x1/");
    EXPECT_EQ(m->GetStaticServers()[1].m_strURL, "http://e");
    ASSERT_EQ(m->GetDynamicServers().size(), 1u);
    EXPECT_EQ(m->GetDynamicServers()[0].m_strURL, "http://b");
}

// A setting of 0 is raised to 1 and 40 is cut to 16. Values in between, such as 7, are kept.
TEST_F(RequestManagerTest, ConnectionCountIsBrought1To16)
{
    // A fresh manager is made for each value, so each one reads the setting when it is built.
    for (auto [setting, expected] : {std::pair{0u, 1u}, {1u, 1u}, {7u, 7u}, {40u, 16u}}) {
        settings.SetUInt("update-concurrent-connections", setting);
        EXPECT_EQ(Make()->GetConnections(), expected) << setting;
    }
}

// Each host in "nodial" becomes both a static and a dynamic server. Both kinds of request must
// therefore reach the chosen host's two subdirs.
TEST_F(RequestManagerTest, NoDialHostsServeBothKindsOfRequest)
{
    Listings one, two;
    // The text has a leading CRLF and a space, a blank line, and LF endings. The expectations
    // below show that only the two host lines survive.
    services.Write("app-folder", "nodial", "\r\n " + one.HostPort() + "\r\n\n" + two.HostPort() + "\n");
    auto m = Make();
    ASSERT_EQ(m->GetStaticServers().size(), 2u);
    ASSERT_EQ(m->GetDynamicServers().size(), 2u);
    // The entry keeps the host:port form exactly as written in the file.
    EXPECT_EQ(m->GetStaticServers()[1].m_strURL, two.HostPort());

    const std::string dest = services.folders["updates-folder"] + "filelist.dat";
    pick = 1;  // the second server of each list
    // The static request is id 0 and is saved to dest. The dynamic post is id 1.
    m->MakeRequests({Static("filelist.dat", dest), DynamicPost("a=q&b=7,3")});
    ASSERT_TRUE(PollUntilIdle(*m));
    // Nothing reached the first host, which shows that pick 1 chose the second server for the
    // static request and for the dynamic one.
    EXPECT_TRUE(one.Seen().empty());
    EXPECT_EQ(two.Seen(),
              (std::vector<std::string>{"GET /sl/static-qvl-10/filelist.dat", "POST /sl/sl.dll a=q&b=7,3"}));
    EXPECT_EQ(services.Read(dest), "data for /sl/static-qvl-10/filelist.dat");
    EXPECT_EQ(owner.written[0], 1);
    // Both requests count as finished, including the post whose body went to an owner that did not
    // consume it.
    EXPECT_EQ(m->GetFinishedCount(), 2u);
    EXPECT_TRUE(owner.failed.empty());

    // An empty file falls back to the built-in host.
    services.Write("app-folder", "nodial", "");
    // The server list is reloaded with no element, so only the emptied "nodial" file is left to go
    // by.
    m->LoadQVServersInfo(nullptr);
    ASSERT_EQ(m->GetStaticServers().size(), 1u);
    EXPECT_FALSE(m->GetStaticServers()[0].m_strURL.empty());
}

// Listings(500) is listed first and pick stays 0, so the post meets the failing server, is retried
// once on the good one, and the failing server leaves the dynamic list.
TEST_F(RequestManagerTest, FailingServerIsDroppedAndRequestMovesOn)
{
    Listings bad(500), good;
    auto list = ServerList("<servers>" + ServerElement("dynamic", bad.Url()) + ServerElement("dynamic", good.Url()) +
                           "</servers>");
    auto m = Make(list);
    owner.consume = true;
    m->MakeRequests({DynamicPost("a=q&b=1,0")});  // pick 0: the bad server first
    ASSERT_TRUE(PollUntilIdle(*m));
    EXPECT_EQ(bad.Seen().size(), 1u);
    // One OnRetry marks the move from the 500 server to the good one. No OnRequestFailed is
    // expected, because the request succeeded.
    EXPECT_EQ(owner.retries[0], 1);
    // The body shows that the retry reached the good server at the dynamic subdir.
    EXPECT_EQ(owner.consumed[0], "data for /sl/sl.dll");
    EXPECT_TRUE(owner.failed.empty());
    ASSERT_EQ(m->GetDynamicServers().size(), 1u);
    EXPECT_EQ(m->GetDynamicServers()[0].m_strURL, good.Url());
}

// The static requests share one server answering 500 and one refusing connections. The post has
// only the refusing one. Every request must still end with exactly one OnRequestFailed.
TEST_F(RequestManagerTest, EveryServerFailingFailsEachRequestOnce)
{
    Listings bad(500);
    // A port taken from a server that has already stopped, so a connection attempt there is
    // refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort());
    auto list = ServerList("<servers>" + ServerElement("static", bad.Url()) + ServerElement("static", refused) +
                           ServerElement("dynamic", refused) + "</servers>");
    // Four connections let all four requests be in flight at once, so several of them meet the
    // same failing servers together.
    settings.SetUInt("update-concurrent-connections", 4);
    auto m = Make(list);
    const std::string dest = services.folders["updates-folder"];
    m->MakeRequests({Static("a", dest + "a"), Static("b", dest + "b"), Static("c", dest + "c"), DynamicPost("a=q")});
    ASSERT_TRUE(PollUntilIdle(*m));
    ASSERT_EQ(owner.failed.size(), 4u);
    for (int id = 0; id < 4; ++id) {
        EXPECT_EQ(owner.failed[id], kAllServersFailed) << id;
        EXPECT_EQ(owner.failures[id], 1) << id;
    }
    EXPECT_TRUE(owner.written.empty());
    // Both failing static servers have been dropped, which is what the second batch below runs
    // into.
    EXPECT_TRUE(m->GetStaticServers().empty());
    EXPECT_EQ(m->GetFinishedCount(), 4u);

    // With the lists empty, requests fail at once and keep their ids.
    owner.failed.clear();
    // No polling is done before the check, so the test expects both failures to be reported inside
    // MakeRequests. The new batch numbers its ids from 0 again.
    m->MakeRequests({Static("x"), Static("y")});
    EXPECT_EQ(owner.failed, (std::map<int, std::string>{{0, kAllServersFailed}, {1, kAllServersFailed}}));
    EXPECT_TRUE(m->IsTransportIdle());
}

// The destination's parent folder is never created, so the download succeeds but writing the file
// must fail the request.
TEST_F(RequestManagerTest, UnwritableDestinationFailsTheRequest)
{
    Listings web;
    services.Write("app-folder", "nodial", web.HostPort());
    auto m = Make();
    const std::string dest = services.folders["updates-folder"] + "no-such-folder/file";
    m->MakeRequests({Static("file", dest)});
    ASSERT_TRUE(PollUntilIdle(*m));
    ASSERT_EQ(owner.failures[0], 1);
    // rfind with position 0 tests for a prefix. Only "Failed to write <dest> because " is fixed;
    // the reason after it is not checked.
    EXPECT_EQ(owner.failed[0].rfind("Failed to write " + dest + " because ", 0), 0u) << owner.failed[0];
    EXPECT_TRUE(owner.written.empty());
    EXPECT_EQ(m->GetFinishedCount(), 1u);
}

// Both requests name an explicit address that answers 404. The one that may use servers is retried
// at that address kMaxAddressRetries times, and the one with m_bUseServers off is tried once.
TEST_F(RequestManagerTest, ExplicitAddressRetriesAreBounded)
{
    Listings missing(404), web;
    services.Write("app-folder", "nodial", web.HostPort());
    auto m = Make();
    CUpdateRequest r = Static("/thing");
    r.m_strURL = missing.Url();
    CUpdateRequest once = r;
    once.m_bUseServers = false;  // never retried
    m->MakeRequests({r, once});
    ASSERT_TRUE(PollUntilIdle(*m));
    // The count is 1 + kMaxAddressRetries from the first request, plus 1 from the second.
    EXPECT_EQ(missing.Seen().size(), 1 + kMaxAddressRetries + 1);
    EXPECT_EQ(owner.retries[0], int(kMaxAddressRetries));
    EXPECT_EQ(owner.retries.count(1), 0u);
    // Each failure text is the HTTP status written as a number.
    EXPECT_EQ(owner.failed, (std::map<int, std::string>{{0, "404"}, {1, "404"}}));
    // The "nodial" host never sees a request, so an explicit address never falls over to the
    // server lists.
    EXPECT_TRUE(web.Seen().empty());
    EXPECT_EQ(m->GetStaticServers().size(), 1u);  // no server is blamed for an explicit address
}

TEST_F(RequestManagerTest, TimeoutSettingReachesTheTransport)
{
    // Declared before stall, so it is destroyed after the server whose handler waits on it.
    Gate gate;
    TestServer stall;
    stall.server.Get(".*", [&](const httplib::Request&, httplib::Response& r) { gate.Wait(); });
    stall.Start();
    // A time-out of 1 lets the stalled GET give up well inside the 6 s that PollUntilIdle is
    // given.
    settings.SetUInt("connection-timeout", 1);
    auto m = Make();
    CUpdateRequest r = Static("/slow");
    r.m_strURL = stall.Base();
    r.m_bUseServers = false;
    m->MakeRequests({r});
    ASSERT_TRUE(PollUntilIdle(*m, 6s));
    // The failure text is the code 1028 written as a number. ConnectionErrorText maps that code to
    // the time-out message in the last test.
    EXPECT_EQ(owner.failed[0], "1028");
    // Opened only after the assertions, so the stalled handler returns and stall's destructor can
    // join its thread.
    gate.Open();
}

// The proxy first answers 407 with a Basic challenge. Only a retry carrying Proxy-Authorization is
// served and recorded with its target, credentials and user agent.
TEST_F(RequestManagerTest, ProxySettingsReachTheTransport)
{
    std::mutex lock;
    std::vector<std::string> seen;
    TestServer proxy;
    proxy.server.Get(".*", [&](const httplib::Request& rq, httplib::Response& r) {
        if (!rq.has_header("Proxy-Authorization")) {
            r.status = 407;
            r.set_header("Proxy-Authenticate", "Basic realm=\"test\"");
            return;
        }
        // The lock is needed because the handler runs on a server thread while the test reads
        // seen.
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(rq.target + " " + rq.get_header_value("Proxy-Authorization") + " " +
                       rq.get_header_value("User-Agent"));
        r.set_content("ok", "text/plain");
    });
    proxy.Start();
    {
        // The proxy settings are saved to their own file in user-settings before Make, so the
        // manager finds them when it is built.
        CSettingsStore file;
        file.Load(services.folders["user-settings"] + "proxy_settings.dat");
        file.SetBool("connection-proxy-enabled", true);
        file.SetUInt("connection-proxy-port", uint32_t(proxy.Port()));
        file.SetString("connection-proxy-server-name", "127.0.0.1");
        file.SetString("connection-proxy-user", "joe");
        file.SetString("connection-proxy-password", "secret", true);
        ASSERT_TRUE(file.Save());
    }
    // Names under the reserved ".invalid" domain never resolve, so the request can only succeed
    // through the proxy.
    services.Write("app-folder", "nodial", "listings.invalid");
    owner.consume = true;
    auto m = Make();
    m->MakeRequests({Static("filelist.dat")});
    ASSERT_TRUE(PollUntilIdle(*m));
    EXPECT_EQ(owner.consumed[0], "ok");
    // Taken before reading seen, because the handler's thread writes it.
    std::lock_guard<std::mutex> g(lock);
    // The target is the full URL, as a proxy receives it. The user agent is built from the three
    // values passed to ListingsUserAgent in Make.
    EXPECT_EQ(seen, (std::vector<std::string>{"http://listings.invalid/sl/static-qvl-10/filelist.dat "
                                              "Basic am9lOnNlY3JldA== Quilvo Lite Listings Agent 1.0 (Build 29)"}));
}

// A proxy file written by hand may hold a port past 65535 (which would wrap to another port) or
// a host with a space: no proxy is used then, and the request goes direct.
TEST_F(RequestManagerTest, InvalidProxySettingsAreNotUsed)
{
    std::atomic<int> seen{0};
    TestServer proxy;
    proxy.server.Get(".*", [&](const httplib::Request&, httplib::Response& r) {
        ++seen;
        r.set_content("ok", "text/plain");
    });
    proxy.Start();
    TestServer direct;
    direct.server.Get(".*",
                      [&](const httplib::Request&, httplib::Response& r) { r.set_content("direct", "text/plain"); });
    direct.Start();
    services.Write("app-folder", "nodial", "127.0.0.1:" + std::to_string(direct.Port()));
    const struct {
        uint32_t port;
        std::string host;
    } cases[] = {{uint32_t(proxy.Port()) + 65536, "127.0.0.1"}, {uint32_t(proxy.Port()), "127.0.0.1 x"}};
    for (const auto& c : cases) {
        // Labels any failure inside the pass with that pass's port and host.
        SCOPED_TRACE(std::to_string(c.port) + " " + c.host);
        {
            CSettingsStore file;
            file.Load(services.folders["user-settings"] + "proxy_settings.dat");
            file.SetBool("connection-proxy-enabled", true);
            file.SetUInt("connection-proxy-port", c.port);
            file.SetString("connection-proxy-server-name", c.host);
            ASSERT_TRUE(file.Save());
        }
        // The owner is shared by both passes, so its maps are cleared before each pass.
        owner.consume = true;
        owner.consumed.clear();
        owner.failed.clear();
        // A new manager for each pass reads the proxy file that was just saved.
        auto m = Make();
        m->MakeRequests({Static("filelist.dat")});
        ASSERT_TRUE(PollUntilIdle(*m));
        // On failure, the message carries the first failure text, so the reason the direct request
        // failed is visible.
        ASSERT_EQ(owner.consumed.size(), 1u) << (owner.failed.empty() ? "" : owner.failed.begin()->second);
        EXPECT_EQ(owner.consumed[0], "direct");
    }
    // Neither invalid setting ever sent a request to the proxy.
    EXPECT_EQ(seen.load(), 0);
}

TEST_F(RequestManagerTest, ErrorTextsComeFromTheShippedTable)
{
    // Known codes get their texts from the table. An unknown code such as 77777 gets "Unknown
    // error" followed by the number.
    EXPECT_EQ(ConnectionErrorText(404), "The file was not found on the listings server (HTTP 404).");
    EXPECT_EQ(ConnectionErrorText(1028), "The connection timed out.");
    EXPECT_EQ(ConnectionErrorText(77777), "Unknown error 77777");
}

}  // namespace
