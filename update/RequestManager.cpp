// The request manager: server lists, picking, sending, writing and retrying.
#include "update/RequestManager.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <unordered_map>

#include "foundation/DeploymentKeys.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStore.h"
#include "foundation/FileUtils.h"
#include "foundation/Log.h"
#include "foundation/NameHash.h"
#include "foundation/SettingsStore.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "update/UpdateServices.h"

namespace {

// Keeps a static and a dynamic list of listings servers and routes each request of a run either to
// its explicit address or to a server picked at random from its list. MakeRequests resets the run
// state and issues every request, using each request's index in m_pending as its transport id. The
// transport reports back through OnGotFile, OnRequestError, OnServerDate and OnRequestProgress. On
// a failure a server-based request drops its server from the list and is sent again to a newly
// picked one. Finish sets a request's method to None, which marks it done and makes later errors
// for that id be ignored.
constexpr char kStaticSubdir[] = "/sl/static-qvl-10/";
constexpr char kDynamicSubdir[] = "/sl/sl.dll";

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again; for example "a$version$b" with "1" becomes "a1b".
void ReplaceAll(std::string& text, std::string_view what, std::string_view with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Used as the default server picker until SetRandomSource replaces it.
uint32_t DefaultRandom()
{
    // Each thread seeds its own generator once from std::random_device, so threads never share
    // generator state.
    thread_local std::minstd_rand generator{std::random_device{}()};
    return generator();
}

}  // namespace

// The transport is created with delivery in Poll, so every callback into this object happens
// inside IsTransportIdle or the destructor's wait.
CRequestManager::CRequestManager(const CLightElement* servers, const CSettingsStore& settings,
                                 const std::string& userAgent)
    : m_random(DefaultRandom)
{
    LoadQVServersInfo(servers);

    // The count is clamped to 1..16, so a setting of 0 gives one connection and 40 gives sixteen.
    uint32_t connections = 1;
    settings.GetUInt("update-concurrent-connections", connections, 1);
    m_nConnections = std::clamp<uint32_t>(connections, 1, 16);
    uint32_t timeout = 30;
    settings.GetUInt("connection-timeout", timeout, 30);

    // Proxy values are read only when the "user-settings" folder is known and its file loads;
    // otherwise the defaults leave the proxy off.
    bool proxyEnabled = false;
    uint32_t proxyPort = 0;
    std::string proxyServer, proxyUser, proxyPassword;
    const std::string userSettings = GetServicesFolder("user-settings");
    CSettingsStore proxy;
    if (!userSettings.empty() && proxy.Load(userSettings + "proxy_settings.dat")) {
        proxy.GetBool("connection-proxy-enabled", proxyEnabled, false);
        proxy.GetUInt("connection-proxy-port", proxyPort, 0);
        proxy.GetString("connection-proxy-server-name", proxyServer, "");
        proxy.GetString("connection-proxy-user", proxyUser, "");
        proxy.GetString("connection-proxy-password", proxyPassword, "");
    }
    // A host that holds a space or a control character, or a port outside 1..65535, is no proxy
    // (the options sheet refuses both; a file written by hand may still hold them).
    const bool proxyValid = proxyPort >= 1 && proxyPort <= 65535 &&
                            std::none_of(proxyServer.begin(), proxyServer.end(),
                                         [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
    // The proxy port defaults to 0, so an enabled proxy whose file has no port is refused with
    // this warning and no proxy is used.
    if (proxyEnabled && !proxyServer.empty() && !proxyValid)
        LogWarning("The proxy settings are not valid (host or port %u); no proxy is used", proxyPort);
    if (proxyEnabled && !proxyServer.empty() && proxyValid) {
        LogInfo("Using proxy \"%s\" : \"%u\"", proxyServer.c_str(), proxyPort);
        m_pClient =
            CreateHttpClient(this, int(m_nConnections), proxyServer, int(proxyPort), proxyUser, proxyPassword, true);
    } else {
        LogInfo("NOT using proxy");
        // Without a proxy, no credentials are passed either, so no transfer gets authentication.
        m_pClient = CreateHttpClient(this, int(m_nConnections), {}, 0, {}, {}, true);
    }
    // The transport reads the time-out and user agent when it prepares each transfer, so both must
    // be set before the first request.
    m_pClient->SetTimeout(timeout);
    m_pClient->SetUserAgent(userAgent);
}

// Destroy deletes the client, so it comes only after the transport reports nothing pending.
CRequestManager::~CRequestManager()
{
    CancelAllRequests();
    // Once CancelAll has bumped the generation, the I/O thread releases the transfers still
    // running and counts them off; Poll turns true only after that.
    while (!m_pClient->Poll())
        plat::Sleep(50);
    m_pClient->Destroy();
}

// When a "nodial" file exists, the element is ignored entirely and each host in the file serves
// both kinds.
void CRequestManager::LoadQVServersInfo(const CLightElement* servers)
{
    LogInfo("LoadQVServersInfo");
    const std::string appFolder = GetServicesFolder("app-folder");
    const std::string noDial = appFolder.empty() ? std::string() : appFolder + "nodial";
    if (!noDial.empty() && plat::FileExists(noDial)) {
        std::vector<std::string> hosts;
        std::string text;
        if (ReadWholeFile(noDial, text)) {
            // The loop runs once past the last newline so a last line without '\n' is still read;
            // for "a\n b \n" the hosts are "a" and "b", and the empty tail is skipped.
            for (size_t start = 0; start <= text.size();) {
                size_t end = text.find('\n', start);
                if (end == std::string::npos)
                    end = text.size();
                std::string host = Trim(std::string_view(text).substr(start, end - start));
                if (!host.empty())
                    hosts.push_back(std::move(host));
                start = end + 1;
            }
        }
        // An unreadable or blank file still yields one host, so the lists are never empty on this
        // path.
        if (hosts.empty())
            hosts.push_back(kDefaultListingsHost);
        m_staticServers.clear();
        m_dynamicServers.clear();
        for (const std::string& host : hosts) {
            // Name and url are both the host, and the fixed subdir of each kind is appended to it
            // when addresses are built.
            m_staticServers.push_back({CServerInfo::EType::Static, host, host, kStaticSubdir});
            m_dynamicServers.push_back({CServerInfo::EType::Dynamic, host, host, kDynamicSubdir});
        }
        return;
    }
    // If the dynamic pass throws, the static list stays as filled and the dynamic list keeps
    // whatever was added before the throw.
    try {
        FillList(m_staticServers, servers, CServerInfo::EType::Static);
        FillList(m_dynamicServers, servers, CServerInfo::EType::Dynamic);
    } catch (CBaseException* e) {
        LogWarning("CRequestManager::LoadQVServersInfo - Something failed whilst trying to load servers: %s",
                   e->GetText());
        e->Delete();
    }
}

// Clears the list first, so a null element leaves it empty.
void CRequestManager::FillList(std::vector<CServerInfo>& list, const CLightElement* servers,
                               CServerInfo::EType wantedType)
{
    list.clear();
    if (!servers)
        return;
    for (const CLightElement* child : servers->GetChildren()) {
        const char* name = child->GetAttribute("name");
        const char* url = child->GetAttribute("url");
        if (!name || !url)
            continue;
        const char* typeText = child->GetAttribute("type");
        CServerInfo::EType type;
        // A child needs a name, a url and a recognised type, and must be of the wanted kind to be
        // added.
        if (typeText && NamesEqual(typeText, "static"))
            type = CServerInfo::EType::Static;
        else if (typeText && NamesEqual(typeText, "dynamic"))
            type = CServerInfo::EType::Dynamic;
        else if (typeText && NamesEqual(typeText, "zipcode"))
            type = CServerInfo::EType::Zipcode;
        else
            continue;  // a server of no known kind serves nothing of ours
        if (type != wantedType)
            continue;
        const char* subdir = child->GetAttribute("subdir");
        CServerInfo info{type, name, url, subdir ? subdir : ""};
        // The placeholder is replaced by "1" in both url and subdir, so "x/$version$/" becomes
        // "x/1/".
        ReplaceAll(info.m_strURL, "$version$", "1");
        ReplaceAll(info.m_strSubdir, "$version$", "1");
        LogInfo("Adding server '%s%sto the list of available servers", info.m_strURL.c_str(), info.m_strSubdir.c_str());
        list.push_back(std::move(info));
    }
}

// Only the kind's current index is updated; requests already sent keep the server they recorded in
// m_strServer.
bool CRequestManager::PickServer(bool bStatic)
{
    const std::vector<CServerInfo>& list = List(bStatic);
    if (list.empty()) {
        LogWarning("Failed to pick a new server from the list");
        return false;
    }
    // A modulo maps the random number onto the list: 7 with three servers picks index 1.
    Picked(bStatic) = m_random() % list.size();
    LogInfo(bStatic ? "Picked static server %s" : "Picked dynamic server %s", list[Picked(bStatic)].m_strName.c_str());
    return true;
}

// Requests of a previous run are dropped here, so their ids must no longer be in use by the
// transport.
void CRequestManager::MakeRequests(const std::vector<CUpdateRequest>& requests)
{
    // m_retries runs parallel to m_pending, one counter per id.
    m_pending.clear();
    m_retries.clear();
    m_nFinished = 0;
    PickServer(true);
    PickServer(false);
    // Reserving once keeps the vector from reallocating while requests are appended.
    m_pending.reserve(requests.size());
    for (const CUpdateRequest& request : requests) {
        m_pending.push_back(request);
        m_retries.push_back(0);
        // The id passed is the index of the request just appended.
        MakeSingleRequest(m_pending.back(), int(m_pending.size() - 1));
    }
}

// Builds the address from the request's explicit base or from the kind's currently picked server,
// and sends it with the request's method.
void CRequestManager::MakeSingleRequest(CUpdateRequest& request, int id)
{
    // An explicit base address, or a request that does not use the servers, bypasses the lists and
    // the subdir.
    if (!request.m_strURL.empty() || !request.m_bUseServers) {
        Send(request, request.m_strURL + request.m_strPath, id);
        return;
    }
    const std::vector<CServerInfo>& list = List(request.m_bStatic);
    // With no server left the request fails at once with value 0.
    if (list.empty()) {
        // The request keeps its place (ids are indexes) and counts as finished.
        if (m_pOwner)
            m_pOwner->OnRequestFailed(id, kAllServersFailed, 0);
        Finish(id);
        return;
    }
    // The server is remembered so that a later failure can remove exactly this one from the list.
    const CServerInfo& server = list[Picked(request.m_bStatic)];
    const std::string address = server.m_strURL + server.m_strSubdir + request.m_strPath;
    request.m_strServer = server.m_strURL;
    if (request.m_bStatic) {
        LogInfo("CRequestManager::MakeSingleRequest Static %s", address.c_str());
        request.m_eMethod = CUpdateRequest::EMethod::Get;  // static files are only ever fetched
        m_pClient->Get(address, id, request.m_bNoCache);
        return;
    }
    const std::string plain = request.m_strURL + request.m_strPath;
    switch (request.m_eMethod) {
    case CUpdateRequest::EMethod::Head:
        LogInfo("CRequestManager::MakeSingleRequest Dynamic HEAD %s", plain.c_str());
        break;
    case CUpdateRequest::EMethod::Get:
        LogInfo("CRequestManager::MakeSingleRequest Dynamic GET %s", plain.c_str());
        break;
    case CUpdateRequest::EMethod::Post:
        LogInfo("CRequestManager::MakeSingleRequest Dynamic POST %s", address.c_str());
        break;
    case CUpdateRequest::EMethod::None:
        break;
    }
    // Dynamic requests keep their own method, including a None method, which Send reports as a
    // failure.
    Send(request, address, id);
}

// Dispatches by method; only the None method reaches the default case.
void CRequestManager::Send(const CUpdateRequest& request, const std::string& address, int id)
{
    switch (request.m_eMethod) {
    case CUpdateRequest::EMethod::Head:
        m_pClient->Head(address, id);
        break;
    case CUpdateRequest::EMethod::Get:
        m_pClient->Get(address, id, request.m_bNoCache);
        break;
    case CUpdateRequest::EMethod::Post:
        m_pClient->Post(address, request.m_Body.data(), request.m_Body.size(), id, request.m_bNoCache);
        break;
    // A request with no method is reported as failed without reaching the transport.
    default:
        LogWarning("CRequestManager::MakeSingleRequest - request %d has no method", id);
        if (m_pOwner)
            m_pOwner->OnRequestFailed(id, "Request has no method", 0);
        Finish(id);
        break;
    }
}

void CRequestManager::CancelAllRequests()
{
    m_pClient->CancelAll();
}

bool CRequestManager::IsTransportIdle()
{
    return m_pClient->Poll();
}

// The method doubles as the done flag, so each request is counted at most once however many paths
// call this.
void CRequestManager::Finish(int id)
{
    CUpdateRequest& request = m_pending[size_t(id)];
    if (request.m_eMethod != CUpdateRequest::EMethod::None) {
        request.m_eMethod = CUpdateRequest::EMethod::None;
        ++m_nFinished;
    }
}

// The transport calls this only for answers with status 200 to 299, which is why the status is not
// checked here.
bool CRequestManager::OnGotFile(int id, long status, const char* data, size_t length)
{
    // An id outside the current run is ignored.
    if (id < 0 || size_t(id) >= m_pending.size())
        return true;
    CUpdateRequest& request = m_pending[size_t(id)];
    const std::string plain = request.m_strURL + request.m_strPath;
    if (request.m_eMethod == CUpdateRequest::EMethod::Head)
        LogInfo("CRequestManager::OnGotFile HEAD %s", plain.c_str());
    else
        LogInfo("CRequestManager::OnGotFile %s bytes:%zu", plain.c_str(), length);

    // The owner gets the data first; only when it declines and the request asks for a file is the
    // destination written.
    if (!(m_pOwner && m_pOwner->OnGotData(id, data, length)) && request.m_bSaveToFile) {
        try {
            CFileStore file(request.m_strDestination, storeWrite);
            file.Write(data, uint32_t(length));
            file.Close();
        } catch (CBaseException* e) {
            const std::string text = "Failed to write " + request.m_strDestination + " because " + e->GetText();
            LogWarning("%s", text.c_str());
            e->Delete();
            plat::DeleteFile(request.m_strDestination);  // never leave a partial file behind
            if (m_pOwner)
                m_pOwner->OnRequestFailed(id, text, 0);
            Finish(id);
            return true;
        }
        if (m_pOwner)
            m_pOwner->OnFileWritten(id);
    }
    // Returning true tells the transport the answer was handled in every case.
    Finish(id);
    return true;
}

// Forwarded only for ids of the current run; the transport sends it just before OnGotFile of the
// same answer.
void CRequestManager::OnServerDate(int id, int64_t unixSeconds)
{
    if (m_pOwner && id >= 0 && size_t(id) < m_pending.size())
        m_pOwner->OnServerTime(id, unixSeconds);
}

// Chooses between sending again and failing for good, and always returns true.
bool CRequestManager::OnRequestError(int id, const std::string& address, int code)
{
    const std::string codeText = std::to_string(code);
    LogWarning("Failed to get file %s because of error: (%d) %s", address.c_str(), code,
               ConnectionErrorText(code).c_str());
    // Errors for ids outside the run, or for requests already finished, are dropped.
    if (id < 0 || size_t(id) >= m_pending.size())
        return true;
    CUpdateRequest& request = m_pending[size_t(id)];
    if (request.m_eMethod == CUpdateRequest::EMethod::None)
        return true;

    int32_t value = 0;
    std::string failure = codeText;
    // Requests that do not use the servers, and SingleTry requests, fail at once with the code as
    // text and value 0.
    if (request.m_bUseServers && request.m_eKind != ERequestKind::SingleTry) {
        value = request.m_nUserValue;
        const bool bStatic = request.m_bStatic;
        const bool explicitAddress = !request.m_strURL.empty();
        if (explicitAddress) {
            // Sent again to the same address, a bounded number of times.
            if (m_retries[size_t(id)] < kMaxAddressRetries && !List(bStatic).empty()) {
                ++m_retries[size_t(id)];
                LogInfo("\t... retrying on file %s because of error", address.c_str());
                if (m_pOwner)
                    m_pOwner->OnRetry(id, request.m_nUserValue);
                MakeSingleRequest(request, id);
                return true;
            }
        } else {
            // The failing server is found by the url the request last used, so the first entry
            // with that url is removed; if another request already removed it, nothing is erased.
            std::vector<CServerInfo>& list = List(bStatic);
            LogInfo("Trying to remove %s", request.m_strServer.c_str());
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const CServerInfo& s) { return s.m_strURL == request.m_strServer; });
            if (it != list.end()) {
                LogInfo(bStatic ? "Removing static server %s because of error; %s"
                                : "Removing dynamic server %s because of error; %s",
                        it->m_strURL.c_str(), codeText.c_str());
                list.erase(it);
            }
            // With three servers, one is removed and the next pick is taken modulo two; an empty
            // list ends the request with the all-servers message.
            if (PickServer(bStatic)) {
                LogInfo("\t... retrying on file %s because of error", address.c_str());
                if (m_pOwner)
                    m_pOwner->OnRetry(id, request.m_nUserValue);
                MakeSingleRequest(request, id);
                return true;
            }
            failure = kAllServersFailed;
        }
    }
    // Failures after retries carry the request's user value; the failure text stays the numeric
    // code unless every server was dropped.
    if (m_pOwner)
        m_pOwner->OnRequestFailed(id, failure, value);
    Finish(id);
    return true;
}

// The total is dropped; the owner hears only the bytes received.
bool CRequestManager::OnRequestProgress(int id, uint64_t total, uint64_t received)
{
    if (m_pOwner)
        m_pOwner->OnProgress(id, received);
    return true;
}

// The table is loaded once under a mutex, so concurrent first calls read the file only once.
std::string ConnectionErrorText(int code)
{
    static std::mutex lock;
    static bool loaded = false;
    static std::unordered_map<int, std::string> texts;

    std::lock_guard<std::mutex> guard(lock);
    if (!loaded) {
        const std::string appFolder = GetServicesFolder("app-folder");
        if (!appFolder.empty()) {
            // The flag is set only when the folder is known, so a call made before the services
            // exist tries the file again later.
            loaded = true;
            LightXML::CElementPtr root(LightXML::ParseFile(appFolder + "connection-errors.dat"));
            if (CLightElement* errors = root ? root->FindPath("errors") : nullptr) {
                for (const CLightElement* child : errors->GetChildren()) {
                    int32_t id = 0;
                    const char* message = child->GetAttribute("message");
                    // Entries without a message or with id 0 are skipped, and a duplicate id keeps
                    // its first message.
                    if (message && child->GetAttributeInt("id", id) && id != 0)
                        texts.emplace(id, message);
                }
            }
        }
    }
    auto it = texts.find(code);
    // An unknown code 7 gives "Unknown error 7".
    return it != texts.end() ? it->second : "Unknown error " + std::to_string(code);
}
