// Where a guide comes from: a file (plain or gzip), an http: or https: address, or
// "cmd:COMMAND", a program whose standard output is the guide (a tv_grab_* grabber). A source
// is read as it arrives and handed on in pieces, already inflated when it was gzip; each read
// has a size cap and time-outs, so a source that stalls or grows without end fails instead of
// holding the server.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SourceLimits {
    uint64_t nMaxBytes = 2048ull << 20;  // of the guide, after inflating
    uint32_t nTimeoutSeconds = 3600;  // the whole read
    uint32_t nStallSeconds = 300;  // without any byte arriving
};

class CGuideSource {
public:
    enum class EKind { File, Http, Command };

    explicit CGuideSource(std::string source);

    const std::string& Source() const { return m_strSource; }
    EKind Kind() const { return m_eKind; }
    // A short name: the file's name without its endings, the host, or the program's name.
    std::string Name() const;

    // Takes each piece; false stops the read.
    using Consumer = std::function<bool(const char* data, size_t length)>;
    // Reads the whole source; false, with the reason, when it could not be read to its end
    // (the consumer refusing a piece among the reasons, with an empty reason then).
    bool Read(const Consumer& consumer, const SourceLimits& limits, std::string& error) const;

    // The words of a command as a shell would split them: blanks separate, quotes ('...' and
    // "...") and backslashes keep. False when the command needs a shell to run (pipes,
    // redirections, variables, ...), which then runs it as "sh -c COMMAND".
    static bool SplitCommand(const std::string& command, std::vector<std::string>& words);

private:
    bool ReadFile(const Consumer& consumer, const SourceLimits& limits, std::string& error) const;
    bool ReadHttp(const Consumer& consumer, const SourceLimits& limits, std::string& error) const;
    bool ReadCommand(const Consumer& consumer, const SourceLimits& limits, std::string& error) const;

    std::string m_strSource;
    EKind m_eKind = EKind::File;
    std::string m_strTarget;  // the path, address or command
};

// A small file named by a guide, such as a channel's logo: a local path or "file://" name
// (only when bAllowLocal), or an http(s) address. False when it cannot be had within the size
// and the time given.
bool FetchSmallFile(const std::string& where, bool bAllowLocal, size_t nMaxBytes, uint32_t nTimeoutSeconds,
                    std::string& bytes);
