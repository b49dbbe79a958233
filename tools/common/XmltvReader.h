// A streaming reader of XMLTV guides: the document is given in pieces as it arrives, and each
// channel and programme is handed on as soon as its element ends, so a guide of any size is
// read in bounded memory. Guides are outside data: every size, count and depth is limited,
// entity declarations (and with them the entity expansion attacks) are refused, bytes that are
// not UTF-8 in a UTF-8 guide are repaired instead of failing the guide, and a programme that
// cannot be used is skipped and counted by its reason.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xmltv {

// A text in a language (lang attribute, "" when not given).
struct Text {
    std::string strLang;
    std::string strText;
};

struct Channel {
    std::string strID;
    std::vector<Text> names;  // the display-names, in order
    std::string strIcon;  // the first icon's src
};

struct Credit {
    std::string strRole;  // the element name: director, actor, writer, presenter, guest, ...
    std::string strName;
    std::string strCharacter;  // actor's role attribute
    bool bGuest = false;  // actor with guest="yes"
};

struct Programme {
    std::string strChannel;
    int64_t nStart = 0;  // UTC seconds, within [0, 2^31)
    bool bStop = false;
    int64_t nStop = 0;
    std::vector<Text> titles, subTitles, descs, categories, keywords;
    std::vector<std::pair<std::string, std::string>> episodeNums;  // system, text
    std::vector<Credit> credits;
    std::string strDate;
    bool bSubtitles = false, bSigned = false;
    std::vector<std::pair<std::string, std::string>> ratings;  // system, value
    std::vector<std::string> starRatings;  // "3/5"
    bool bPreviouslyShown = false, bPremiere = false, bNew = false, bLastChance = false;
    unsigned long nLine = 0;  // where its element starts

    void Clear();
};

// Why a programme was skipped.
enum class ESkip {
    NoChannel,  // no channel attribute, or one longer than a channel id may be
    BadTime,  // a start or stop that is not a time (a date like "0000", an offset like "+9999")
    OutOfRange,  // a time before 1970 or after 2038-01-19, which listings cannot hold
    NoTitle,
    TooMany,  // beyond the limit of programmes of one guide
    NoLength,  // the last programme of its channel without a stop (for the importer)
    NotPositive,  // stop not after start, to the minute (for the importer)
    Count
};
const char* SkipName(ESkip reason);

struct Limits {
    size_t nMaxDepth = 16;  // element nesting
    size_t nMaxText = 16 * 1024;  // bytes of one element's text kept (more is cut)
    size_t nMaxToken = 1 << 20;  // bytes of one tag with its attributes, or between two '>'
    size_t nMaxIDLength = 256;  // channel ids
    size_t nMaxListItems = 64;  // titles, categories, credits, ... of one programme kept
    size_t nMaxChannels = 100000;  // channels of one guide
    uint64_t nMaxProgrammes = 20000000;  // programmes of one guide
};

// What the reader hands on. Channel and programme objects are reused: copy what is kept.
class ISink {
public:
    virtual ~ISink() = default;
    virtual void OnChannel(const Channel& channel) = 0;
    virtual void OnProgramme(const Programme& programme) = 0;
    virtual void OnSkipped(ESkip reason, const Programme& programme) {}
};

class CReader {
public:
    explicit CReader(ISink& sink, Limits limits = {});
    ~CReader();
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    // Parses the next piece; false once the document is found malformed (Error says where and
    // why) or a limit of the whole document was passed. Later calls then do nothing.
    bool Feed(const char* data, size_t length);
    // The end of the document; false when it is malformed or incomplete.
    bool Finish();
    // "line L, column C: what" (empty while all is well).
    const std::string& Error() const { return m_strError; }

    uint64_t Channels() const { return m_nChannels; }
    uint64_t Programmes() const { return m_nProgrammes; }
    // Bytes that were not UTF-8 (or were control characters) in a UTF-8 guide, replaced.
    size_t Repairs() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_strError;
    uint64_t m_nChannels = 0, m_nProgrammes = 0;
};

}  // namespace xmltv
