// The listings service over cpp-httplib. Every request looks at the content folder afresh, so
// content can change while the server runs; what it found is kept and only made again when the
// folder changed: checksums and compressed copies by file size and time, the gzip file list by
// the sizes and times of all files, the index of update files by the updates folder's time.
// Answers go out with TCP_NODELAY (an answer is written as head and body, and the second part
// must not wait for the client's delayed acknowledgement), and the worker pool is sized for
// keep-alive connections, each of which holds a worker while it is open.
#include "ListingsServer.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/CRC.h"
#include "foundation/FileUtils.h"
#include "foundation/LightXML.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/PathText.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxRequestBody = 1 << 20;
// httplib calls new_task_queue to make its pool with this many workers; each open keep-alive
// connection holds one.
constexpr size_t kWorkers = 64;
constexpr size_t kKeepAliveRequests = 10000;

// One file of the static interface.
struct Listed {
    std::string hashname;
    std::string folderKey;  // written as "" for "app-folder"
    std::string name;  // relative to its folder, "/"-separated
    std::string path;
    uint64_t bytes = 0;
    plat::FileTime time = 0;
    uint32_t crc = 0;
};

// One call of deflate at level 9; windowBits 15 + 16 makes zlib write a gzip header and trailer
// instead of a zlib one. The output is sized by deflateBound, so a single Z_FINISH pass can
// finish, and input over 1 GiB is refused so its size fits uInt.
bool Gzip(const std::string& in, std::string& out)
{
    z_stream z{};
    if (in.size() > (1u << 30) || deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&z, uLong(in.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Z_STREAM_END only comes once all input is taken and the trailer written; anything else is
    // false.
    return rc == Z_STREAM_END;
}

// The whole text must be decimal digits that fit 32 bits: "12x", "" and "4294967296" all fail, and
// from_chars takes no sign or leading blanks.
bool ParseNumber(std::string_view text, uint32_t& out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "X,Y" as two numbers.
bool ParsePair(std::string_view text, uint32_t& first, uint32_t& second)
{
    const size_t comma = text.find(',');
    return comma != std::string_view::npos && ParseNumber(text.substr(0, comma), first) &&
           ParseNumber(text.substr(comma + 1), second);
}

// Eight lowercase digits, padded with zeros: 0x1F gives "0000001f". Two of them make a
// 16-character hashname.
std::string Hex8(uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The time as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(int64_t unixSeconds)
{
    // The names are packed three letters each: tm_wday 2 starts at offset 6, "Tue".
    static const char days[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::tm t{};
    if (!plat::UtcToUtcTm(unixSeconds, t))
        return {};
    char text[40];
    std::snprintf(text, sizeof text, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT", days + 3 * t.tm_wday, t.tm_mday,
                  months + 3 * t.tm_mon, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

// Shared by the handlers on all worker threads. The lock guards the caches only for reading and
// storing; scans, file reads and compression mostly happen outside it, so two requests may compute
// the same thing and the later store wins.
struct CListingsServer::State {
    std::string content;
    std::function<void(const std::string&)> log;
    httplib::Server server;

    std::mutex lock;
    // The gzip file list and the files by hashname, as of the last scan.
    uint32_t uListSignature = 0;
    std::string listGzip;
    std::map<std::string, Listed> byHashname;
    // Update numbers and sizes of each channel, as of the updates folder's time.
    plat::FileTime updatesTime = 0;
    // Held by shared_ptr so a request keeps the index it got while another request replaces it.
    std::shared_ptr<const std::map<uint32_t, std::map<uint32_t, uint64_t>>> updates;
    struct Cached {
        uint64_t bytes = 0;
        plat::FileTime time = 0;
        uint32_t crc = 0;
    };
    std::map<std::string, Cached> checksums;  // by path
    std::map<std::string, std::string> packed;  // gzip copies by hashname

    std::vector<Listed> ScanFiles();
    bool Packed(const Listed& file, std::string& out);
    std::string FileList(const std::vector<Listed>& files);
    // Update numbers and sizes of every update file of each channel, ascending.
    std::map<uint32_t, std::map<uint32_t, uint64_t>> ScanUpdates();
    std::shared_ptr<const std::map<uint32_t, std::map<uint32_t, uint64_t>>> Updates();
    // The file of a hashname, checked against the disk; false when there is none.
    bool FindListed(const std::string& hashname, Listed& out);

    void ServeStatic(const httplib::Request& rq, httplib::Response& r);
    void ServeQuery(const httplib::Request& rq, httplib::Response& r);
    void ServeUpdate(const httplib::Request& rq, httplib::Response& r);
};

// Each folder under "files" gives a folder key, and every regular file below it gets a hashname:
// the CRC of "KEY/NAME" in hex followed by the CRC of its content, so the same name with changed
// content gets a new hashname. A content CRC is computed again only when the file's size or time
// changed.
std::vector<Listed> CListingsServer::State::ScanFiles()
{
    std::vector<Listed> files;
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(content + "files", ec)) {
        if (!folder.is_directory())
            continue;
        const std::string key = folder.path().filename().string();
        for (auto it = fs::recursive_directory_iterator(folder.path(), ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (ec || !it->is_regular_file() || it->path().filename().string()[0] == '.')
                continue;  // names starting with "." are files being written
            Listed f;
            f.folderKey = key == "app-folder" ? "" : key;
            f.name = fs::relative(it->path(), folder.path()).generic_string();
            f.path = it->path().string();
            plat::FileInfo info;
            if (!plat::GetFileInfo(f.path, info))
                continue;
            f.bytes = info.size;
            f.time = info.lastWrite;
            {
                std::lock_guard<std::mutex> g(lock);
                Cached& c = checksums[f.path];
                // A CRC of 0 counts as not yet computed, so a new, zeroed entry is always
                // checksummed.
                if (c.bytes != f.bytes || c.time != f.time || c.crc == 0) {
                    if (!GetFileCRC(f.path, c.crc))
                        continue;
                    c.bytes = f.bytes;
                    c.time = f.time;
                }
                f.crc = c.crc;
            }
            const std::string place = key + "/" + f.name;
            // The place uses the folder's real name, not folderKey: "app-folder/a/b.txt" is hashed
            // for a file whose extract folder is written as "".
            f.hashname = Hex8(CalculateCRC(place.data(), place.size())) + Hex8(f.crc);
            files.push_back(std::move(f));
        }
    }
    // Sorting by path makes the list and its signature independent of the order in which the
    // directory is read.
    std::sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) { return a.path < b.path; });
    return files;
}

// Compressed copies are keyed by hashname, which includes the content's CRC, so a changed file is
// compressed again under its new hashname. Entries are only ever added.
bool CListingsServer::State::Packed(const Listed& file, std::string& out)
{
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = packed.find(file.hashname);
        if (it != packed.end()) {
            out = it->second;
            return true;
        }
    }
    std::string plain;
    if (!ReadWholeFile(file.path, plain) || !Gzip(plain, out))
        return false;
    std::lock_guard<std::mutex> g(lock);
    packed[file.hashname] = out;
    return true;
}

// Sizes are written truncated to 32 bits and the file time is split into high and low 32-bit
// halves. Only the children of the nameless root are written, so the text starts at the files
// element.
std::string CListingsServer::State::FileList(const std::vector<Listed>& files)
{
    LightXML::CElementPtr root(new CLightElement(""));
    CLightElement* list = root->AddChild("files");
    for (const Listed& f : files) {
        CLightElement* e = list->AddChild("file");
        e->SetAttribute("hashname", f.hashname);
        e->SetAttribute("extractname", f.name);
        e->SetAttribute("extractfolder", f.folderKey);
        e->SetAttributeInt("bytes", uint32_t(f.bytes));
        e->SetAttributeInt("ft-high", uint32_t(f.time >> 32));
        e->SetAttributeInt("ft-low", uint32_t(f.time));
        e->SetAttributeInt("CRC", f.crc);
    }
    std::string xml;
    root->WriteChildren(xml, xmlIndented, xmlControlsAsReferences);
    return xml;
}

// "12-3.up" gives channels[12][3] = its size; names not of the form NUMBER-NUMBER, or folders, are
// skipped.
std::map<uint32_t, std::map<uint32_t, uint64_t>> CListingsServer::State::ScanUpdates()
{
    std::map<uint32_t, std::map<uint32_t, uint64_t>> channels;
    for (const plat::FileInfo& f : plat::FindFiles(content + "updates/*.up")) {
        uint32_t channel = 0, update = 0;
        const std::string stem = f.name.substr(0, f.name.size() - 3);
        const size_t dash = stem.find('-');
        if (f.isDirectory || dash == std::string::npos ||
            !ParseNumber(std::string_view(stem).substr(0, dash), channel) ||
            !ParseNumber(std::string_view(stem).substr(dash + 1), update))
            continue;
        channels[channel][update] = f.size;
    }
    return channels;
}

// "filelist.dat" scans the folder on every request and compresses the list again only when its
// signature changed; any other name is taken as a hashname.
void CListingsServer::State::ServeStatic(const httplib::Request& rq, httplib::Response& r)
{
    const std::string name = rq.matches[1];
    std::string body;
    if (name == "filelist.dat") {
        const std::vector<Listed> files = ScanFiles();
        std::string signature;
        for (const Listed& f : files)
            signature += f.hashname + std::to_string(f.time) + "/" + f.name + "\n";
        // The CRC of every hashname, time and name, XORed with the file count, so a change of
        // content, time, name or count changes the signature except on a CRC collision.
        const uint32_t uSignature = CalculateCRC(signature.data(), signature.size()) ^ uint32_t(files.size());
        std::lock_guard<std::mutex> g(lock);
        if (uSignature != uListSignature || listGzip.empty()) {
            if (!Gzip(FileList(files), listGzip)) {
                listGzip.clear();
                r.status = 500;
                return;
            }
            uListSignature = uSignature;
            // The hashname map is replaced together with the list, so hashnames from the list a
            // client just got are found.
            byHashname.clear();
            for (const Listed& f : files)
                byHashname[f.hashname] = f;
        }
        body = listGzip;
    } else {
        Listed file;
        if (!FindListed(name, file)) {
            r.status = 404;
            return;
        }
        if (!Packed(file, body)) {
            r.status = 500;
            return;
        }
    }
    r.set_content(std::move(body), "application/octet-stream");
}

// A remembered entry is used only while the file's size and time on disk still match; otherwise a
// full scan replaces the map, and a hashname whose content changed since is then not found.
bool CListingsServer::State::FindListed(const std::string& hashname, Listed& out)
{
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = byHashname.find(hashname);
        if (it != byHashname.end()) {
            plat::FileInfo info;
            if (plat::GetFileInfo(it->second.path, info) && info.size == it->second.bytes &&
                info.lastWrite == it->second.time) {
                out = it->second;
                return true;
            }
        }
    }
    const std::vector<Listed> files = ScanFiles();
    std::lock_guard<std::mutex> g(lock);
    byHashname.clear();
    for (const Listed& f : files)
        byHashname[f.hashname] = f;
    auto it = byHashname.find(hashname);
    if (it == byHashname.end())
        return false;
    out = it->second;
    return true;
}

// The index is reused while the updates folder's write time equals the one seen at the last scan.
// When the folder cannot be read, every call scans again.
std::shared_ptr<const std::map<uint32_t, std::map<uint32_t, uint64_t>>> CListingsServer::State::Updates()
{
    plat::FileInfo folder;
    const bool bFolder = plat::GetFileInfo(content + "updates", folder);
    {
        std::lock_guard<std::mutex> g(lock);
        if (updates && bFolder && folder.lastWrite == updatesTime)
            return updates;
    }
    auto scanned = std::make_shared<const std::map<uint32_t, std::map<uint32_t, uint64_t>>>(ScanUpdates());
    std::lock_guard<std::mutex> g(lock);
    updates = scanned;
    updatesTime = bFolder ? folder.lastWrite : 0;
    return scanned;
}

// "a=q&b=CHANNEL,LAST&b=...": for each channel asked about, a record (channel, update number,
// size; three little-endian 32-bit numbers) per update file newer than the one it has.
void CListingsServer::State::ServeQuery(const httplib::Request& rq, httplib::Response& r)
{
    std::string_view body = rq.body;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    bool query = false;
    // "start <= size" also visits the empty part after a final "&". Parts other than "a=q" and a
    // well-formed "b=" pair are ignored, so a bad pair asks about nothing.
    for (size_t start = 0; start <= body.size();) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view part = body.substr(start, end - start);
        uint32_t channel = 0, last = 0;
        if (part == "a=q")
            query = true;
        else if (part.substr(0, 2) == "b=" && ParsePair(part.substr(2), channel, last))
            asked.emplace_back(channel, last);
        start = end + 1;
    }
    if (!query) {
        r.status = 400;
        return;
    }
    const auto index = Updates();
    const auto& channels = *index;
    std::string records;
    // Records follow the order of the request and, within a channel, rising update numbers; a
    // channel without update files adds nothing.
    for (auto [channel, last] : asked) {
        auto it = channels.find(channel);
        if (it == channels.end())
            continue;
        for (auto [update, bytes] : it->second) {
            if (update <= last)
                continue;
            // Channel 5, update 2 of 300 bytes gives 05 00 00 00 02 00 00 00 2C 01 00 00; a size
            // over 32 bits is truncated.
            for (uint32_t v : {channel, update, uint32_t(bytes)})
                for (int shift = 0; shift < 32; shift += 8)
                    records.push_back(char((v >> shift) & 0xFF));
        }
    }
    r.set_content(std::move(records), "application/octet-stream");
}

// "?a=g&b=CHANNEL,UPDATE": that update file as it is.
void CListingsServer::State::ServeUpdate(const httplib::Request& rq, httplib::Response& r)
{
    uint32_t channel = 0, update = 0;
    // Both numbers are parsed, so the file name built below is only digits, a dash and ".up".
    if (rq.get_param_value("a") != "g" || !ParsePair(rq.get_param_value("b"), channel, update)) {
        r.status = 400;
        return;
    }
    std::string body;
    const std::string path = content + "updates/" + std::to_string(channel) + "-" + std::to_string(update) + ".up";
    if (!ReadWholeFile(path, body)) {
        // 404 when the update file is missing, 500 when it exists but cannot be read.
        r.status = plat::FileExists(path) ? 500 : 404;
        return;
    }
    r.set_content(std::move(body), "application/octet-stream");
}

CListingsServer::CListingsServer(std::string contentFolder, std::function<void(const std::string&)> log)
    : m_state(std::make_unique<State>())
{
    // The handlers capture this State by reference; it lives on the heap for as long as m_state
    // does.
    State& s = *m_state;
    s.content = WithSlash(std::move(contentFolder));
    s.log = std::move(log);
    s.server.set_payload_max_length(kMaxRequestBody);
    s.server.set_tcp_nodelay(true);
    s.server.set_keep_alive_max_count(kKeepAliveRequests);
    s.server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    s.server.Get(std::string(kStaticPrefix) + "([^/]+)",
                 [&s](const httplib::Request& rq, httplib::Response& r) { s.ServeStatic(rq, r); });
    s.server.Post(kDynamicPath, [&s](const httplib::Request& rq, httplib::Response& r) { s.ServeQuery(rq, r); });
    s.server.Get(kDynamicPath, [&s](const httplib::Request& rq, httplib::Response& r) { s.ServeUpdate(rq, r); });
    if (s.log) {
        s.server.set_logger([&s](const httplib::Request& rq, const httplib::Response& r) {
            s.log(rq.method + " " + rq.target + " " + std::to_string(r.status) + " " + std::to_string(r.body.size()));
        });
    }
}

void CListingsServer::SetClockOffset(int64_t seconds)
{
    // Every answer's Date header is the clock moved by the offset, so -3600 shows a time an hour
    // behind; a later call replaces this handler.
    m_state->server.set_post_routing_handler([seconds](const httplib::Request&, httplib::Response& r) {
        r.set_header("Date", HttpDate(plat::NowUnix() + seconds));
    });
}

// Writes the same files as plain files named by hashname, for serving as a static folder. A
// hashname already present is not written again, the list is written after all files, and any
// other plain file in the folder is then deleted, whether this wrote it or not.
bool CListingsServer::WriteStaticTree(const std::string& folder, std::string& error)
{
    State& s = *m_state;
    const std::string out = WithSlash(folder);
    if (!CreateFolderChain(out)) {
        error = "cannot make " + out;
        return false;
    }
    const std::vector<Listed> files = s.ScanFiles();
    std::map<std::string, bool> keep{{"filelist.dat", true}};
    for (const Listed& f : files) {
        keep[f.hashname] = true;
        if (plat::FileExists(out + f.hashname))
            continue;  // a hashname names one content
        std::string packed;
        if (!s.Packed(f, packed) || !plat::WriteFileReplacing(out + f.hashname, packed.data(), packed.size())) {
            error = "cannot write " + out + f.hashname;
            return false;
        }
    }
    std::string list;
    if (!Gzip(s.FileList(files), list) || !plat::WriteFileReplacing(out + "filelist.dat", list.data(), list.size())) {
        error = "cannot write " + out + "filelist.dat";
        return false;
    }
    for (const plat::FileInfo& f : plat::FindFiles(out + "*"))
        if (!f.isDirectory && !keep.count(f.name))
            plat::DeleteFile(out + f.name);
    return true;
}

CListingsServer::~CListingsServer()
{
    Stop();
}

// Port 0 lets httplib pick a free port and returns it; otherwise the given port, or -1 when
// binding fails.
int CListingsServer::Bind(const std::string& host, int port)
{
    if (port == 0)
        return m_state->server.bind_to_any_port(host);
    return m_state->server.bind_to_port(host, port) ? port : -1;
}

bool CListingsServer::Run()
{
    // Blocks while the server listens, until Stop is called.
    return m_state->server.listen_after_bind();
}

void CListingsServer::Stop()
{
    // Also called by the destructor, so the server stops before the State its handlers refer to is
    // freed.
    m_state->server.stop();
}
