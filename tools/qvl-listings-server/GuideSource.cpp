// Reading guides from files, addresses and programs.
#include "GuideSource.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/Exceptions.h"
#include "platform/ProgramOutput.h"

namespace {

// The size of each read from a file or a program, and of each inflate output buffer: 256 KiB.
constexpr size_t kPiece = 256 * 1024;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// What every source's bytes go through: gzip is inflated (several members one after another
// too), and the guide's size is held to the cap.
class CPieces {
public:
    // Passes a source's bytes on to the consumer, inflating gzip along the way, and counts the
    // bytes against the cap. It holds the consumer by reference, so the consumer must outlive it.
    CPieces(const CGuideSource::Consumer& consumer, uint64_t nMaxBytes) : m_consumer(consumer), m_nMax(nMaxBytes) {}
    ~CPieces()
    {
        // zlib state is released only if inflateInit2 succeeded.
        if (m_bInflating)
            inflateEnd(&m_z);
    }

    bool Take(const char* data, size_t length)
    {
        // The first bytes are held until there are two of them, enough to tell gzip from plain
        // text. A first piece of one byte is stored, and the call returns true and waits.
        if (m_eMode == EMode::Unknown) {
            m_strHead.append(data, length);
            if (m_strHead.size() < 2)
                return true;
            // 0x1F followed by 0x8B is the gzip magic number.
            const bool bGzip = uint8_t(m_strHead[0]) == 0x1F && uint8_t(m_strHead[1]) == 0x8B;
            m_eMode = bGzip ? EMode::Gzip : EMode::Plain;
            if (bGzip) {
                // A window size of 15 plus 16 asks zlib to expect a gzip header and trailer.
                if (inflateInit2(&m_z, 15 + 16) != Z_OK)
                    return Fail("out of memory");
                m_bInflating = true;
            }
            std::string head;
            head.swap(m_strHead);
            // The held bytes go through Take again, now that the mode is known.
            return Take(head.data(), head.size());
        }
        if (m_eMode == EMode::Plain)
            return Pass(data, length);
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_z.avail_in = uInt(length);
        char out[kPiece];
        while (m_z.avail_in > 0) {
            m_z.next_out = reinterpret_cast<Bytef*>(out);
            m_z.avail_out = sizeof out;
            // Z_BUF_ERROR only means that no progress was possible, so it is not treated as
            // damage.
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return Fail(std::string("damaged gzip data: ") + (m_z.msg ? m_z.msg : "inflate failed"));
            if (!Pass(out, sizeof out - m_z.avail_out))
                return false;
            // Remembered for End, because the data may stop only right after a member has ended.
            m_bEnded = rc == Z_STREAM_END;
            // Input left over after a member ends is the next member, so the stream is reset and
            // inflated again. Otherwise, no progress with output room to spare means all input was
            // taken.
            if (m_bEnded && m_z.avail_in > 0)
                inflateReset(&m_z);  // the next member
            else if (rc == Z_BUF_ERROR && m_z.avail_out != 0)
                break;
        }
        return true;
    }

    // The end of the source: a cut gzip stream is an error.
    bool End()
    {
        // A source of fewer than two bytes is passed on as plain text, and an empty source as
        // nothing at all.
        if (m_eMode == EMode::Unknown) {
            m_eMode = EMode::Plain;
            return Pass(m_strHead.data(), m_strHead.size());
        }
        if (m_eMode == EMode::Gzip && !m_bEnded)
            return Fail("the gzip data ends early");
        return true;
    }

    const std::string& Error() const { return m_strError; }
    uint64_t Bytes() const { return m_nBytes; }

private:
    enum class EMode { Unknown, Plain, Gzip };

    bool Pass(const char* data, size_t length)
    {
        // An empty piece never reaches the consumer.
        if (length == 0)
            return true;
        m_nBytes += length;
        // The cap counts inflated bytes. The message rounds the cap down to whole MiB, so a cap of
        // 100 MiB plus one byte is reported as 100 MiB.
        if (m_nBytes > m_nMax)
            return Fail("the guide is larger than " + std::to_string(m_nMax >> 20) + " MiB");
        return m_consumer(data, length);
    }
    bool Fail(std::string error)
    {
        m_strError = std::move(error);
        return false;
    }

    const CGuideSource::Consumer& m_consumer;
    uint64_t m_nMax;
    uint64_t m_nBytes = 0;
    EMode m_eMode = EMode::Unknown;
    std::string m_strHead;
    z_stream m_z{};
    bool m_bInflating = false;
    bool m_bEnded = false;
    std::string m_strError;
};

void InitCurl()
{
    // The static is initialised exactly once per process, even when the first calls come from
    // several threads at the same time. Its result is not used.
    static const bool bDone = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)bDone;
}

// A curl transfer of an address into a consumer, with the limits: only http and https, a few
// redirects, a time-out for the whole transfer and one for a stall.
bool Transfer(const std::string& url, size_t (*write)(char*, size_t, size_t, void*), void* target,
              uint32_t nTimeoutSeconds, uint32_t nStallSeconds, std::string& error)
{
    InitCurl();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        error = "cannot start a transfer";
        return false;
    }
    // curl writes a detailed message into this buffer, and the buffer is preferred over the
    // generic text for the code.
    char message[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Both the first request and every redirect are held to http and https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An HTTP status of 400 or higher fails the transfer instead of passing the error page on as a
    // guide.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // An empty string makes curl offer every encoding it supports and decode the reply itself.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "qvl-listings-server");
    // Connecting may take no longer than either limit.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(std::min(nStallSeconds, nTimeoutSeconds)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(nTimeoutSeconds));
    // Less than one byte per second for nStallSeconds counts as a stall and ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(nStallSeconds));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, target);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        error = *message ? message : curl_easy_strerror(rc);
        return false;
    }
    return true;
}

}  // namespace

CGuideSource::CGuideSource(std::string source) : m_strSource(std::move(source))
{
    if (StartsWith(m_strSource, "cmd:")) {
        m_eKind = EKind::Command;
        m_strTarget = m_strSource.substr(4);
    } else if (StartsWith(m_strSource, "http://") || StartsWith(m_strSource, "https://")) {
        m_eKind = EKind::Http;
        m_strTarget = m_strSource;
    } else {
        m_eKind = EKind::File;
        m_strTarget = StartsWith(m_strSource, "file://") ? m_strSource.substr(7) : m_strSource;
    }
}

std::string CGuideSource::Name() const
{
    std::string name;
    if (m_eKind == EKind::Http) {
        // For an address, the name is the host: the text between "://" and the first ':', '/', '?'
        // or '#'. Any user part before the last '@' is then removed.
        const size_t host = m_strTarget.find("://") + 3;
        name = m_strTarget.substr(host, m_strTarget.find_first_of(":/?#", host) - host);
        const size_t at = name.rfind('@');
        if (at != std::string::npos)
            name.erase(0, at + 1);
    } else if (m_eKind == EKind::Command) {
        std::vector<std::string> words;
        SplitCommand(m_strTarget, words);
        // For a command, the name is the first word, or the whole text when the command cannot be
        // split, taken without its folder.
        name = words.empty() ? m_strTarget : words[0];
        name = name.substr(name.rfind('/') + 1);
    } else {
        // For a file, the name is taken without its folder, and each ending is removed in turn;
        // "guide.xml.gz" loses ".gz" and then ".xml". A name that is only an ending keeps it.
        name = m_strTarget.substr(m_strTarget.rfind('/') + 1);
        for (const char* ending : {".gz", ".xml", ".xmltv"})
            if (name.size() > std::strlen(ending) &&
                name.compare(name.size() - std::strlen(ending), std::string::npos, ending) == 0)
                name.erase(name.size() - std::strlen(ending));
    }
    // Any empty result falls back to the whole source text.
    return name.empty() ? m_strSource : name;
}

bool CGuideSource::SplitCommand(const std::string& command, std::vector<std::string>& words)
{
    // Splits a command into words the way a POSIX shell treats quotes and backslashes. It returns
    // false for anything that needs the shell itself (pipes, redirections, variables, globs, an
    // unclosed quote), or when there are no words. ReadCommand then runs the text through /bin/sh
    // instead.
    words.clear();
    std::string word;
    bool bWord = false;
    char quote = 0;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quote == '\'') {
            // Inside single quotes every character is literal until the closing quote.
            if (c == '\'')
                quote = 0;
            else
                word += c;
        } else if (quote == '"') {
            // Inside double quotes, a backslash escapes only '"', '\', '$' and '`'. A bare '$' or
            // '`' needs the shell, so the split fails.
            if (c == '"')
                quote = 0;
            else if (c == '\\' && i + 1 < command.size() && std::strchr("\"\\$`", command[i + 1]))
                word += command[++i];
            else if (c == '$' || c == '`')
                return false;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            // An opening quote starts a word, so '' on its own gives one empty word.
            quote = c;
            bWord = true;
        } else if (c == '\\') {
            // Outside quotes, a backslash takes the next character literally; a backslash at the
            // very end adds nothing.
            if (i + 1 < command.size())
                word += command[++i];
            bWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (bWord)
                words.push_back(std::move(word));
            word.clear();
            bWord = false;
        } else if (std::strchr("|&;<>()$`*?[]{}~#", c) && !(c == '#' && bWord) && !(c == '~' && bWord)) {
            return false;  // the shell's own syntax
        } else {
            word += c;
            bWord = true;
        }
    }
    if (quote)
        return false;
    if (bWord)
        words.push_back(std::move(word));
    return !words.empty();
}

bool CGuideSource::Read(const Consumer& consumer, const SourceLimits& limits, std::string& error) const
{
    error.clear();
    switch (m_eKind) {
    case EKind::File:
        return ReadFile(consumer, limits, error);
    case EKind::Http:
        return ReadHttp(consumer, limits, error);
    case EKind::Command:
        return ReadCommand(consumer, limits, error);
    }
    // Reached only for a kind outside the three handled above.
    return false;
}

bool CGuideSource::ReadFile(const Consumer& consumer, const SourceLimits& limits, std::string& error) const
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(m_strTarget.c_str(), "rb"), std::fclose);
    if (!file) {
        error = "cannot open " + m_strTarget + ": " + std::strerror(errno);
        return false;
    }
    CPieces pieces(consumer, limits.nMaxBytes);
    std::vector<char> buffer(kPiece);
    // The time limit is checked only between pieces, after each piece has been passed on.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limits.nTimeoutSeconds);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        if (!pieces.Take(buffer.data(), n)) {
            error = pieces.Error();
            return false;
        }
        if (std::chrono::steady_clock::now() > end) {
            error = "reading took longer than " + std::to_string(limits.nTimeoutSeconds) + " s";
            return false;
        }
    }
    if (std::ferror(file.get())) {
        error = "cannot read " + m_strTarget;
        return false;
    }
    // End runs only after the file was read without error, so a cut gzip stream is caught here.
    if (!pieces.End()) {
        error = pieces.Error();
        return false;
    }
    return true;
}

bool CGuideSource::ReadHttp(const Consumer& consumer, const SourceLimits& limits, std::string& error) const
{
    CPieces pieces(consumer, limits.nMaxBytes);
    // The lambda captures nothing, so it converts to the plain function pointer that Transfer
    // expects.
    auto write = [](char* data, size_t size, size_t count, void* target) -> size_t {
        auto* p = static_cast<CPieces*>(target);
        return p->Take(data, size * count) ? size * count : 0;  // 0 ends the transfer
    };
    if (!Transfer(m_strTarget, write, &pieces, limits.nTimeoutSeconds, limits.nStallSeconds, error)) {
        // When the cap or the consumer stopped the transfer, curl reports a write failure. pieces'
        // own error replaces it, and an empty one lets ReadSources use the reader's error instead.
        if (!pieces.Error().empty() || error.find("Failed writing") != std::string::npos)
            error = pieces.Error();
        return false;
    }
    if (!pieces.End()) {
        error = pieces.Error();
        return false;
    }
    return true;
}

bool CGuideSource::ReadCommand(const Consumer& consumer, const SourceLimits& limits, std::string& error) const
{
    std::vector<std::string> args;
    // A command that cannot be split into words runs through /bin/sh -c.
    if (!SplitCommand(m_strTarget, args))
        args = {"/bin/sh", "-c", m_strTarget};
    plat::CProgramOutput program;
    if (!program.Start(args)) {
        // args is never empty here: SplitCommand returns true only when it found at least one
        // word, and otherwise args is the /bin/sh list.
        error = "cannot start " + args[0] + ": " + FormatLastError();
        return false;
    }
    CPieces pieces(consumer, limits.nMaxBytes);
    std::vector<char> buffer(kPiece);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limits.nTimeoutSeconds);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            error = args[0] + " ran longer than " + std::to_string(limits.nTimeoutSeconds) + " s";
            return false;  // the program is killed on the way out
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
        // Each read waits for the stall limit, or for the time that is left when that is shorter.
        // For example, with 5 s left and a 60 s stall limit, the read waits a little over 5 s.
        const bool bUntilEnd = left < int64_t(limits.nStallSeconds) * 1000;
        const uint32_t wait = uint32_t(bUntilEnd ? left : int64_t(limits.nStallSeconds) * 1000);
        size_t got = 0;
        const auto result = program.Read(buffer.data(), buffer.size(), wait, got);
        if (result == plat::CProgramOutput::ERead::End)
            break;
        if (result == plat::CProgramOutput::ERead::Failed) {
            error = "cannot read the output of " + args[0] + ": " + FormatLastError();
            return false;
        }
        if (result == plat::CProgramOutput::ERead::TimedOut) {
            // A wait that only used up the time left loops back, so the deadline check at the top
            // reports it.
            if (bUntilEnd)
                continue;  // the time is up: said above
            error = args[0] + " wrote nothing for " + std::to_string(limits.nStallSeconds) + " s";
            return false;
        }
        // Output is passed on only when the read returned data.
        if (!pieces.Take(buffer.data(), got)) {
            error = pieces.Error();
            return false;
        }
    }
    // Its output is closed; it has until the time is up to end.
    const auto left = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    // The wait is held to what is left of the time limit, clamped at zero.
    const int code = program.Wait(uint32_t(left));
    if (code == plat::CProgramOutput::kStillRunning) {
        error = args[0] + " closed its output but ran on past " + std::to_string(limits.nTimeoutSeconds) + " s";
        return false;  // the program is killed on the way out
    }
    if (code != 0) {
        // A negative code stands for an end by a signal.
        error = args[0] + (code < 0 ? std::string(" was ended by a signal") : " exited with " + std::to_string(code));
        return false;
    }
    // End runs only after a clean exit, so a cut gzip stream from a program that exited cleanly
    // still fails here.
    if (!pieces.End()) {
        error = pieces.Error();
        return false;
    }
    return true;
}

bool FetchSmallFile(const std::string& where, bool bAllowLocal, size_t nMaxBytes, uint32_t nTimeoutSeconds,
                    std::string& bytes)
{
    bytes.clear();
    // An address is fetched with curl within nMaxBytes. Anything else is read as a local absolute
    // path, and only when bAllowLocal is set. Any failure returns false, and bytes may then hold
    // part of the data.
    if (StartsWith(where, "http://") || StartsWith(where, "https://")) {
        struct Target {
            std::string* bytes;
            size_t max;
        } target{&bytes, nMaxBytes};
        auto write = [](char* data, size_t size, size_t count, void* p) -> size_t {
            auto* t = static_cast<Target*>(p);
            // Returning 0 ends the transfer as a failure once the next piece would pass the cap.
            if (t->bytes->size() + size * count > t->max)
                return 0;
            t->bytes->append(data, size * count);
            return size * count;
        };
        std::string error;
        // The one time limit serves as both the whole-transfer and the stall time-out.
        return Transfer(where, write, &target, nTimeoutSeconds, nTimeoutSeconds, error);
    }
    if (!bAllowLocal || where.empty())
        return false;
    const std::string path = StartsWith(where, "file://") ? where.substr(7) : where;
    // Only absolute paths are read; a relative path or an empty one is refused.
    if (path.empty() || path[0] != '/')
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return false;
    // Reading one byte past the cap shows a larger file as too large. With a 512 KiB cap, up to
    // 512 KiB + 1 bytes are read, and a full read fails.
    bytes.resize(nMaxBytes + 1);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    return bytes.size() <= nMaxBytes && !std::ferror(file.get());
}
