// The HTTP client against servers of the test on 127.0.0.1.
#include "update/transport/HttpClient.h"

#include "TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One reported outcome, flattened so successes and failures sit in one list: ok tells which
// callback made it, and thread and insidePoll record where it ran, so a test can check the
// delivery mode.
struct Outcome {
    int id = 0;
    bool ok = false;
    long status = 0;
    std::string body;
    int code = 0;
    std::string address;
    std::thread::id thread;
    bool insidePoll = false;
};

// Records what the client reports. insidePoll is raised by the test around its Poll calls.
class Recorder : public IHttpCallback {
public:
    // Atomic because the test thread sets it around Poll, while callbacks may read it on the
    // client's own thread when delivery is not in Poll.
    std::atomic<bool> insidePoll{false};
    // Add calls it after releasing m_lock, so it may issue new requests on the client, even ones
    // reported back on the same thread, without locking the recorder's own std::mutex a second
    // time.
    std::function<void(const Outcome&)> onOutcome;  // runs inside the callback

    // The body is built from data and length rather than as a C string, so bodies holding zero
    // bytes, such as kGzipBytes, compare whole.
    bool OnGotFile(int id, long status, const char* data, size_t length) override
    {
        // The initializer follows Outcome's field order: a success has code 0 and an empty
        // address.
        Outcome o{id, true, status, std::string(data, length), 0, {}, std::this_thread::get_id(), insidePoll};
        return Add(o);
    }
    bool OnRequestError(int id, const std::string& address, int code) override
    {
        // The address is kept as the client reports it, so FailuresCarryStableCodes can check that
        // it matches the requested address, even after redirects.
        Outcome o{id, false, 0, {}, code, address, std::this_thread::get_id(), insidePoll};
        return Add(o);
    }
    void OnServerDate(int id, int64_t unixSeconds) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dates[id] = unixSeconds;
        // It comes just before the request's data.
        datedBeforeData[id] =
            std::none_of(m_outcomes.begin(), m_outcomes.end(), [id](const Outcome& o) { return o.id == id; });
    }
    bool OnRequestProgress(int id, uint64_t total, uint64_t received) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only the latest (total, received) pair is kept per request; for /big both should end at
        // 1048576.
        lastProgress[id] = {total, received};
        return true;
    }

    // Returns a copy taken under the lock, so a caller can iterate while callbacks keep adding.
    std::vector<Outcome> Outcomes()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_outcomes;
    }
    // Returns the first outcome with this id. When none exists it records a non-fatal failure and
    // returns a default Outcome (ok false, code 0), so the test goes on and reports its own
    // mismatches.
    Outcome ById(int id)
    {
        for (const Outcome& o : Outcomes())
            if (o.id == id)
                return o;
        ADD_FAILURE() << "no outcome for request " << id;
        return {};
    }

    std::map<int, std::pair<uint64_t, uint64_t>> lastProgress;
    std::map<int, int64_t> dates;  // the server's time by request, as OnServerDate heard it
    std::map<int, bool> datedBeforeData;

private:
    // m_outcomes is updated in an inner scope so the lock is released before onOutcome runs.
    bool Add(const Outcome& o)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_outcomes.push_back(o);
        }
        if (onOutcome)
            onOutcome(o);
        return true;
    }
    std::mutex m_lock;
    std::vector<Outcome> m_outcomes;
};

// Polls until the client is idle; false when that takes longer than the limit.
bool PollUntilIdle(IHttpClient* client, Recorder& rec, std::chrono::milliseconds limit = 10s)
{
    // A steady_clock deadline, so changes to the wall clock do not shorten or stretch the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Raised only for the length of Poll, so every outcome recorded inside Poll carries
        // insidePoll true.
        rec.insidePoll = true;
        bool idle = client->Poll();
        rec.insidePoll = false;
        // Idle is checked before the deadline, so a run whose last request finishes in the final
        // Poll still counts as done.
        if (idle)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        // A short pause between polls keeps the loop from spinning on a busy core.
        std::this_thread::sleep_for(5ms);
    }
}

// The client is released through its Destroy method rather than delete; unique_ptr calls it at
// scope end, even while requests are still pending.
struct ClientDeleter {
    void operator()(IHttpClient* c) const { c->Destroy(); }
};
using ClientPtr = std::unique_ptr<IHttpClient, ClientDeleter>;

// The defaults are four connections, delivery inside Poll and no proxy; CreateHttpClient takes
// deliverInPoll last, after the proxy credentials.
ClientPtr MakeClient(Recorder& rec, int connections = 4, bool deliverInPoll = true, const std::string& proxy = {},
                     int proxyPort = 0, const std::string& user = {}, const std::string& password = {})
{
    return ClientPtr(CreateHttpClient(&rec, connections, proxy, proxyPort, user, password, deliverInPoll));
}

// A gzip stream with a zero byte in it, as a listings server delivers its files.
const std::string kGzipBytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x00\x00", 13);

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& s = web.server;
        // Echoes User-Agent and Cache-Control so the test sees the headers that were sent; an
        // absent header reads as empty, leaving the body ending in "|".
        s.Get("/hello", [](const httplib::Request& rq, httplib::Response& r) {
            r.set_content("hello " + rq.get_header_value("User-Agent") + "|" + rq.get_header_value("Cache-Control"),
                          "text/plain");
        });
        // Marked gzip-encoded, yet the test expects the raw bytes back, so the client must not
        // decode the body.
        s.Get("/file.gz", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("Content-Encoding", "gzip");
            r.set_content(kGzipBytes, "application/octet-stream");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& r) {
            // 1 << 20 is 1048576 bytes, large enough for progress to be reported.
            r.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
        });
        s.Post("/echo",
               [](const httplib::Request& rq, httplib::Response& r) { r.set_content("got " + rq.body, "text/plain"); });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
        // Query parameters choose the Date header, the status and a redirect target; without them
        // the handler answers 200 "dated" with a fixed Date.
        s.Get("/dated", [](const httplib::Request& rq, httplib::Response& r) {
            r.set_header("Date", rq.has_param("date") ? rq.get_param_value("date") : "Tue, 15 Nov 1994 08:12:31 GMT");
            r.status = rq.has_param("status") ? std::stoi(rq.get_param_value("status")) : 200;
            if (rq.has_param("to"))
                r.set_redirect(rq.get_param_value("to"));
            else
                r.set_content("dated", "text/plain");
        });
        s.Get("/broken", [](const httplib::Request&, httplib::Response& r) { r.status = 500; });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/hello"); });
        // Redirects to itself without end, so the client must give up after a limited number of
        // redirects.
        s.Get("/loop", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/loop"); });
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& r) {
            // Blocks the server worker until the gate opens; only a timeout or a cancel ends the
            // client's request first.
            gate.Wait();
            r.set_content("late", "text/plain");
        });
        s.Get("/hold", [this](const httplib::Request&, httplib::Response& r) {
            // Counts handlers running at once: compare_exchange_weak raises maxInFlight to now
            // only while now is larger, and retries with the fresh peak when another handler
            // changed it. The 300 ms hold makes requests that the client runs together overlap at
            // the server.
            int now = ++inFlight;
            int peak = maxInFlight.load();
            while (now > peak && !maxInFlight.compare_exchange_weak(peak, now)) {}
            std::this_thread::sleep_for(300ms);
            --inFlight;
            r.set_content("held", "text/plain");
        });
        web.Start();
    }
    void TearDown() override
    {
        // The gate opens before Stop so no stalled handler is left blocked while the server shuts
        // down.
        gate.Open();
        web.Stop();
    }

    TestServer web;
    Gate gate;
    // Atomic because /hold handlers run on the server's worker threads.
    std::atomic<int> inFlight{0}, maxInFlight{0};
};

// Seven requests of different methods on one client, each expected to succeed with 200 and to be
// delivered inside Poll on the test thread.
TEST_F(HttpClientTest, MethodsDeliverBodiesUntouchedInsidePoll)
{
    Recorder rec;
    auto client = MakeClient(rec);
    client->SetUserAgent(ListingsUserAgent("Quilvo Lite", "1.0", "29"));
    // 3003 bytes: "a=q" followed by 3000 'b' characters.
    const std::string post = "a=q" + std::string(3000, 'b');
    client->Get(web.Base() + "/hello", 1, false);
    // A true third argument adds "Cache-Control: no-cache", seen at the end of request 2's body;
    // request 1 sends none.
    client->Get(web.Base() + "/hello", 2, true);
    client->Head(web.Base() + "/hello", 3);
    client->Post(web.Base() + "/echo", post.data(), post.size(), 4, false);
    client->Get(web.Base() + "/file.gz", 5, false);
    client->Get(web.Base() + "/moved", 6, false);
    client->Get(web.Base() + "/big", 7, false);
    ASSERT_TRUE(PollUntilIdle(client.get(), rec));

    ASSERT_EQ(rec.Outcomes().size(), 7u);
    for (const Outcome& o : rec.Outcomes()) {
        EXPECT_TRUE(o.ok) << o.id << " failed with " << o.code;
        EXPECT_EQ(o.status, 200) << o.id;
        EXPECT_TRUE(o.insidePoll) << o.id;
        EXPECT_EQ(o.thread, std::this_thread::get_id()) << o.id;
    }
    EXPECT_EQ(rec.ById(1).body, "hello Quilvo Lite Listings Agent 1.0 (Build 29)|");
    EXPECT_EQ(rec.ById(2).body, "hello Quilvo Lite Listings Agent 1.0 (Build 29)|no-cache");
    // A HEAD answer carries no body.
    EXPECT_EQ(rec.ById(3).body, "");
    EXPECT_EQ(rec.ById(4).body, "got " + post);
    EXPECT_EQ(rec.ById(5).body, kGzipBytes);
    // The redirect from /moved is followed, so request 6 reports /hello's body with status 200.
    EXPECT_EQ(rec.ById(6).body, "hello Quilvo Lite Listings Agent 1.0 (Build 29)|");
    EXPECT_EQ(rec.ById(7).body.size(), 1u << 20);
    // At the end both total and received equal the full 1048576-byte body.
    EXPECT_EQ(rec.lastProgress[7], std::make_pair(uint64_t(1) << 20, uint64_t(1) << 20));
}

// The Date of a successful answer reaches the callback as a time, just before the data; a
// failed answer's, one that does not read as a time, and one left behind by a redirect do not.
TEST_F(HttpClientTest, TheServersDateComesBeforeTheData)
{
    Recorder rec;
    auto client = MakeClient(rec);
    client->Get(web.Base() + "/dated", 1, false);
    client->Head(web.Base() + "/dated?date=Sun,%2006%20Nov%202044%2008:49:37%20GMT", 2);
    client->Get(web.Base() + "/dated?status=404", 3, false);
    client->Get(web.Base() + "/dated?date=soon", 4, false);
    client->Get(web.Base() + "/dated?to=/hello", 5, false);
    client->Get(web.Base() + "/hello", 6, false);
    ASSERT_TRUE(PollUntilIdle(client.get(), rec));
    ASSERT_EQ(rec.Outcomes().size(), 6u);
    // Only requests 1 and 2 appear: 3 failed with 404, 4's Date does not parse, and 5's Date came
    // on the redirect answer, which is left behind for the /hello answer that sets none, as does
    // 6's.
    EXPECT_EQ(rec.dates, (std::map<int, int64_t>{{1, 784887151}, {2, 2362034977}}));
    EXPECT_TRUE(rec.datedBeforeData[1]);
    EXPECT_TRUE(rec.datedBeforeData[2]);
    // A 404 answer is reported through OnRequestError, not as data.
    EXPECT_FALSE(rec.ById(3).ok);
}

TEST_F(HttpClientTest, FailuresCarryStableCodes)
{
    // A port expected to have no listener, so the connection attempt fails.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    const struct {
        std::string address;
        int code;
    } cases[] = {
        {web.Base() + "/missing", 404},
        {web.Base() + "/broken", 500},
        {web.Base() + "/loop", 1047},  // too many redirects
        {refused, 1007},  // cannot connect
        {"ftp://127.0.0.1/x", 1001},  // protocol not allowed
    };
    Recorder rec;
    auto client = MakeClient(rec);
    // Ids run 0 to 4 in case order; the second loop rebuilds the same id for each case.
    int id = 0;
    for (const auto& c : cases)
        client->Get(c.address, id++, false);
    ASSERT_TRUE(PollUntilIdle(client.get(), rec));
    id = 0;
    for (const auto& c : cases) {
        Outcome o = rec.ById(id++);
        EXPECT_FALSE(o.ok) << c.address;
        EXPECT_EQ(o.code, c.code) << c.address;
        EXPECT_EQ(o.address, c.address);
    }
}

TEST_F(HttpClientTest, ConnectionsBoundConcurrency)
{
    // Six /hold requests each held 300 ms; with one connection they run one after another, with
    // three in two rounds of three.
    for (int connections : {1, 3}) {
        maxInFlight = 0;
        Recorder rec;
        auto client = MakeClient(rec, connections);
        for (int i = 0; i < 6; ++i)
            client->Get(web.Base() + "/hold", i, false);
        ASSERT_TRUE(PollUntilIdle(client.get(), rec));
        EXPECT_EQ(rec.Outcomes().size(), 6u);
        // Equality, not a bound: the client must reach the connection limit as well as never
        // exceed it.
        EXPECT_EQ(maxInFlight, connections);
    }
}

TEST_F(HttpClientTest, StallingServerTimesOut)
{
    Recorder rec;
    auto client = MakeClient(rec);
    // The expectations below require this request to end within 5 s, although /stall never answers
    // before TearDown.
    client->SetTimeout(1);
    const auto start = std::chrono::steady_clock::now();
    client->Get(web.Base() + "/stall", 1, false);
    ASSERT_TRUE(PollUntilIdle(client.get(), rec));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The gate stays closed, so only the timeout can end the request.
    EXPECT_EQ(rec.ById(1).code, 1028);
}

TEST_F(HttpClientTest, CancelAllDropsEverythingAndClientGoesOn)
{
    Recorder rec;
    auto client = MakeClient(rec);
    for (int i = 0; i < 3; ++i)
        client->Get(web.Base() + "/stall", i, false);
    // The pause lets the requests reach the server, so CancelAll drops requests in flight and not
    // only queued ones.
    std::this_thread::sleep_for(100ms);  // let them reach the server
    // Cancelled requests produce no callback at all, and the client turns idle within 2 s although
    // the handlers are still blocked.
    client->CancelAll();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PollUntilIdle(client.get(), rec, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(rec.Outcomes().empty());

    // The same client keeps working after CancelAll.
    client->Get(web.Base() + "/hello", 9, false);
    ASSERT_TRUE(PollUntilIdle(client.get(), rec));
    EXPECT_TRUE(rec.ById(9).ok);

    // Left pending on purpose: the client is destroyed at scope end while /stall is blocked, and
    // TearDown then opens the gate.
    client->Get(web.Base() + "/stall", 10, false);  // destroyed while pending
}

TEST_F(HttpClientTest, CallbacksMayIssueRequests)
{
    // Both modes: the callback sends a follow-up request, as a retry does; the client must not
    // hold its lock while calling back.
    for (bool inPoll : {true, false}) {
        Recorder rec;
        auto client = MakeClient(rec, 2, inPoll);
        // Request 1 fails with 404 and its callback issues request 2, as a retry would; the test
        // then expects two outcomes.
        rec.onOutcome = [&](const Outcome& o) {
            if (o.id == 1)
                client->Get(web.Base() + "/hello", 2, false);
        };
        client->Get(web.Base() + "/missing", 1, false);
        ASSERT_TRUE(PollUntilIdle(client.get(), rec));
        ASSERT_EQ(rec.Outcomes().size(), 2u);
        EXPECT_TRUE(rec.ById(2).ok);
        for (const Outcome& o : rec.Outcomes()) {
            // Both outcomes arrive the same way: inside Poll on the test thread, or outside it on
            // another thread.
            EXPECT_EQ(o.insidePoll, inPoll);
            EXPECT_EQ(o.thread == std::this_thread::get_id(), inPoll);
        }
    }
}

TEST(HttpClientProxyTest, ProxyGetsRequestAndCredentials)
{
    std::mutex lock;
    std::vector<std::string> seen;
    TestServer proxy;
    // The pattern ".*" matches every path; a proxied request carries the absolute address, which
    // appears as rq.path and is echoed in the body.
    proxy.server.Get(".*", [&](const httplib::Request& rq, httplib::Response& r) {
        const std::string auth = rq.get_header_value("Proxy-Authorization");
        {
            std::lock_guard<std::mutex> g(lock);
            seen.push_back(auth);
        }
        // Requests without the expected credentials get 407 with a challenge; success needs the
        // client to send Proxy-Authorization, and seen.back() must hold the expected value.
        if (auth != "Basic am9lOnNlY3JldA==") {  // joe:secret
            r.status = 407;
            r.set_header("Proxy-Authenticate", "Basic realm=\"test\"");
            return;
        }
        r.set_content("via proxy " + rq.path, "text/plain");
    });
    proxy.Start();

    Recorder rec;
    auto client = MakeClient(rec, 1, true, "127.0.0.1", proxy.Port(), "joe", "secret");
    // The .invalid domain does not resolve, so a successful answer can only come through the
    // proxy.
    client->Get("http://listings.invalid/sl/static-qvl-10/filelist.dat", 1, false);
    ASSERT_TRUE(PollUntilIdle(client.get(), rec));
    Outcome o = rec.ById(1);
    ASSERT_TRUE(o.ok) << o.code;
    EXPECT_EQ(o.body, "via proxy http://listings.invalid/sl/static-qvl-10/filelist.dat");
    // Locked because server handler threads wrote seen.
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(seen.back(), "Basic am9lOnNlY3JldA==");
}

TEST_F(HttpClientTest, FetchOnceReportsBeforeReturning)
{
    Recorder rec;
    // FetchOnce reports synchronously: both outcomes exist as soon as the calls return, on the
    // calling thread, and the failure carries status 404 as its code.
    FetchOnce(web.Base() + "/hello", &rec);
    FetchOnce(web.Base() + "/missing", &rec);
    ASSERT_EQ(rec.Outcomes().size(), 2u);
    EXPECT_TRUE(rec.Outcomes()[0].ok);
    EXPECT_EQ(rec.Outcomes()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(rec.Outcomes()[1].code, 404);
}

}  // namespace
