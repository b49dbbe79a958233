// The XMLTV reader over expat's events.
#include "tools/common/XmltvReader.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "tools/common/GuideText.h"
#include "tools/common/XmltvTime.h"

namespace xmltv {

namespace {

// A parsed start or stop above this value, or below zero, makes CheckTime answer OutOfRange.
constexpr int64_t kLastListingsTime = 0x7FFFFFFF;

// The two single-byte encodings that guides declare beyond those expat knows: code points of
// bytes 0x80 to 0x9F of windows-1252 (-1: not a character) and the eight places where
// ISO-8859-15 differs from ISO-8859-1.
constexpr int kWindows1252[32] = {0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, -1,     0x017D, -1,
                                  -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};
constexpr std::pair<int, int> kLatin9[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                           {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};

// Compares encoding names ignoring ASCII case, with '_' and '-' taken as equal, and both names
// must end together. For example, "CP1252" matches "cp1252", and "latin_9" matches "latin-9".
bool SameName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20) && !(*a == '_' && *b == '-') && !(*a == '-' && *b == '_'))
            return false;
    return *a == *b;
}

// expat calls this for encodings it lacks. A filled 256-entry map lets expat decode windows-1252
// and ISO-8859-15 itself. Any other name answers XML_STATUS_ERROR, which makes the parse fail.
int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    const bool b1252 = SameName(name, "windows-1252") || SameName(name, "cp1252");
    const bool bLatin9 = SameName(name, "iso-8859-15") || SameName(name, "latin-9") || SameName(name, "latin9");
    if (!b1252 && !bLatin9)
        return XML_STATUS_ERROR;
    // Starts from the identity map, which is ISO-8859-1, then overwrites only the bytes where the
    // named encoding differs.
    for (int i = 0; i < 256; ++i)
        info->map[i] = i;
    if (b1252)
        for (int i = 0; i < 32; ++i)
            info->map[0x80 + i] = kWindows1252[i];
    else
        for (auto [byte, code] : kLatin9)
            info->map[byte] = code;
    // No convert function is given, because every byte maps to a single code point.
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// expat passes attributes as a null-ended array of name and value pairs, so names sit at even
// indexes.
const char* Attribute(const XML_Char** attributes, const char* name)
{
    for (size_t i = 0; attributes[i]; i += 2)
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}

// A missing attribute gives an empty text. A present one is cut at the point guidetext::CutPoint
// gives for nMax.
std::string AttributeText(const XML_Char** attributes, const char* name, size_t nMax)
{
    const char* value = Attribute(attributes, name);
    if (!value)
        return {};
    std::string_view text(value);
    return std::string(text.substr(0, guidetext::CutPoint(text, nMax)));
}

// Whether the programme's time is usable: parsed and within what listings can hold.
ESkip CheckTime(const std::string& text, int64_t& out, bool& bGood)
{
    // bGood carries the answer, because success returns ESkip::Count, which is not a skip reason.
    bGood = false;
    if (!ParseTime(text, out))
        return ESkip::BadTime;
    if (out < 0 || out > kLastListingsTime)
        return ESkip::OutOfRange;
    bGood = true;
    return ESkip::Count;
}

// EContext is the depth-2 element being read. ESub is the programme child at depth 3 whose depth-4
// children are read.
enum class EContext { None, Channel, Programme };
enum class ESub { None, Credits, Rating, StarRating };

}  // namespace

// ESkip::Count only marks success in EndProgramme, so it has no name and falls through to "?".
const char* SkipName(ESkip reason)
{
    switch (reason) {
    case ESkip::NoChannel:
        return "no channel";
    case ESkip::BadTime:
        return "bad time";
    case ESkip::OutOfRange:
        return "time out of range";
    case ESkip::NoTitle:
        return "no title";
    case ESkip::TooMany:
        return "too many programmes";
    case ESkip::NoLength:
        return "no stop";
    case ESkip::NotPositive:
        return "no length";
    case ESkip::Count:
        break;
    }
    return "?";
}

// One Programme object is reused for the whole document, so each <programme> must start from these
// cleared fields.
void Programme::Clear()
{
    strChannel.clear();
    nStart = nStop = 0;
    bStop = false;
    for (auto* list : {&titles, &subTitles, &descs, &categories, &keywords})
        list->clear();
    episodeNums.clear();
    credits.clear();
    strDate.clear();
    bSubtitles = bSigned = false;
    ratings.clear();
    starRatings.clear();
    bPreviouslyShown = bPremiere = bNew = bLastChance = false;
    nLine = 0;
}

// Holds everything that lives across expat's callbacks: the parser, the depth and context of the
// current element, where character data goes, and the channel or programme being built. expat is
// given its address as user data, and make_unique in the constructor keeps that address fixed.
struct CReader::State {
    CReader& owner;
    ISink& sink;
    Limits limits;
    XML_Parser parser = nullptr;
    std::string strAbort;  // our own reason for stopping expat
    // Once set, Feed and Finish answer false at once.
    bool bFailed = false;

    // The encoding is known once the start of the document has been seen.
    bool bSniffed = false;
    // When bRepair is true, input passes through repair into strRepaired before expat sees it.
    // strHead buffers the input until Sniff decides.
    bool bRepair = false;
    std::string strHead;
    guidetext::CUtf8Repair repair;
    std::string strRepaired;
    size_t nSinceGreater = 0;  // bytes since the last '>'

    size_t nDepth = 0;
    EContext eContext = EContext::None;
    ESub eSub = ESub::None;
    // Character data goes to pText, which Collect sets. nTextDepth is the depth of the element
    // that owns it, and OnEnd clears pText when that element closes.
    std::string* pText = nullptr;
    size_t nTextDepth = 0;
    // Takes the text of list items past nMaxListItems, so their text is read and dropped.
    std::string strDiscard;
    Channel channel;
    Programme programme;
    // The start and stop attribute texts, parsed only when the programme ends.
    std::string strStart, strStop;

    State(CReader& o, ISink& s, Limits l) : owner(o), sink(s), limits(l) {}

    // Only the first reason is kept, so a later Abort cannot replace it. XML_FALSE stops the
    // parser without the option to resume.
    void Abort(std::string reason)
    {
        if (strAbort.empty())
            strAbort = std::move(reason);
        XML_StopParser(parser, XML_FALSE);
    }

    void Collect(std::string& target)
    {
        pText = &target;
        nTextDepth = nDepth;
    }

    // Answers null once the list holds nMaxListItems, and the caller then drops the item.
    // Otherwise it answers a new default item at the list's end.
    template <class T>
    T* Add(std::vector<T>& list)
    {
        if (list.size() >= limits.nMaxListItems)
            return nullptr;
        return &list.emplace_back();
    }

    void CollectText(std::vector<Text>& list, const XML_Char** attributes)
    {
        Text* text = Add(list);
        if (!text) {
            strDiscard.clear();
            Collect(strDiscard);
            return;
        }
        text->strLang = AttributeText(attributes, "lang", 64);
        Collect(text->strText);
    }

    void StartChannelChild(const XML_Char* name, const XML_Char** attributes)
    {
        if (std::strcmp(name, "display-name") == 0)
            CollectText(channel.names, attributes);
        else if (std::strcmp(name, "icon") == 0 && channel.strIcon.empty())
            channel.strIcon = AttributeText(attributes, "src", 2048);
    }

    void StartProgrammeChild(const XML_Char* name, const XML_Char** attributes)
    {
        Programme& p = programme;
        if (std::strcmp(name, "title") == 0)
            CollectText(p.titles, attributes);
        else if (std::strcmp(name, "sub-title") == 0)
            CollectText(p.subTitles, attributes);
        else if (std::strcmp(name, "desc") == 0)
            CollectText(p.descs, attributes);
        else if (std::strcmp(name, "category") == 0)
            CollectText(p.categories, attributes);
        else if (std::strcmp(name, "keyword") == 0)
            CollectText(p.keywords, attributes);
        else if (std::strcmp(name, "episode-num") == 0) {
            // Past the limit, the episode number is dropped and its text is not collected.
            if (auto* e = Add(p.episodeNums)) {
                e->first = AttributeText(attributes, "system", 64);
                Collect(e->second);
            }
        } else if (std::strcmp(name, "credits") == 0)
            eSub = ESub::Credits;
        else if (std::strcmp(name, "date") == 0)
            Collect(p.strDate);
        else if (std::strcmp(name, "subtitles") == 0) {
            // A type of "deaf-signed" sets bSigned. Any other type, or none, sets bSubtitles.
            const char* type = Attribute(attributes, "type");
            (type && std::strcmp(type, "deaf-signed") == 0 ? p.bSigned : p.bSubtitles) = true;
        } else if (std::strcmp(name, "rating") == 0) {
            // eSub is set only when the rating was added. Otherwise the <value> of a dropped
            // rating would be collected into the previous rating through back().
            if (auto* r = Add(p.ratings)) {
                r->first = AttributeText(attributes, "system", 64);
                eSub = ESub::Rating;
            }
        } else if (std::strcmp(name, "star-rating") == 0) {
            // The same guard as for ratings: a dropped star rating never enables value collection.
            if (Add(p.starRatings))
                eSub = ESub::StarRating;
        } else if (std::strcmp(name, "previously-shown") == 0)
            p.bPreviouslyShown = true;
        else if (std::strcmp(name, "premiere") == 0)
            p.bPremiere = true;
        else if (std::strcmp(name, "new") == 0)
            p.bNew = true;
        else if (std::strcmp(name, "last-chance") == 0)
            p.bLastChance = true;
    }

    // Reads depth-4 elements under <credits>, <rating> or <star-rating>, following the eSub that
    // StartProgrammeChild set.
    void StartSubChild(const XML_Char* name, const XML_Char** attributes)
    {
        static constexpr const char* kRoles[] = {"director", "actor",  "writer",    "adapter",     "producer",
                                                 "composer", "editor", "presenter", "commentator", "guest"};
        // Only the listed role names make credits, and other elements under <credits> are ignored.
        if (eSub == ESub::Credits) {
            for (const char* role : kRoles) {
                if (std::strcmp(name, role) != 0)
                    continue;
                if (Credit* c = Add(programme.credits)) {
                    c->strRole = role;
                    c->strCharacter = AttributeText(attributes, "role", 512);
                    const char* guest = Attribute(attributes, "guest");
                    c->bGuest = guest && std::strcmp(guest, "yes") == 0;
                    Collect(c->strName);
                }
                // Stops at the matching role whether or not the credit was added.
                return;
            }
        } else if (std::strcmp(name, "value") == 0 && pText == nullptr) {
            // A second <value> in the same rating collects into the same back() entry, so its text
            // is appended to the first one's.
            if (eSub == ESub::Rating)
                Collect(programme.ratings.back().second);
            else if (eSub == ESub::StarRating)
                Collect(programme.starRatings.back());
        }
    }

    // Dispatches by depth. Depth 1 must be <tv>, depth 2 opens a channel or programme, and depths
    // 3 and 4 are their children. Deeper elements only count toward nMaxDepth.
    void OnStart(const XML_Char* name, const XML_Char** attributes)
    {
        if (++nDepth > limits.nMaxDepth) {
            Abort("elements nested deeper than " + std::to_string(limits.nMaxDepth));
            return;
        }
        if (nDepth == 1) {
            // The element name in the message is cut to 64 bytes.
            if (std::strcmp(name, "tv") != 0)
                Abort(std::string("not an XMLTV guide: the top element is <") +
                      std::string(std::string_view(name).substr(0, 64)) + ">");
        } else if (nDepth == 2) {
            if (std::strcmp(name, "channel") == 0) {
                eContext = EContext::Channel;
                // The id is read with one byte over nMaxIDLength. This lets EndChannel tell an id
                // longer than the limit from one exactly at it.
                channel.strID = AttributeText(attributes, "id", limits.nMaxIDLength + 1);
                channel.names.clear();
                channel.strIcon.clear();
            } else if (std::strcmp(name, "programme") == 0) {
                eContext = EContext::Programme;
                programme.Clear();
                // The line of the <programme> start tag travels with the programme to the sink.
                programme.nLine = XML_GetCurrentLineNumber(parser);
                programme.strChannel = AttributeText(attributes, "channel", limits.nMaxIDLength + 1);
                strStart = AttributeText(attributes, "start", 64);
                const char* stop = Attribute(attributes, "stop");
                // bStop records that a stop attribute is present even when its text is empty, so
                // such a stop still goes through CheckTime.
                programme.bStop = stop != nullptr;
                strStop = AttributeText(attributes, "stop", 64);
            }
        } else if (nDepth == 3) {
            if (eContext == EContext::Channel)
                StartChannelChild(name, attributes);
            else if (eContext == EContext::Programme)
                StartProgrammeChild(name, attributes);
        } else if (nDepth == 4 && eContext == EContext::Programme) {
            StartSubChild(name, attributes);
        }
    }

    void EndChannel()
    {
        // Channels with an empty or over-long id, and all channels past nMaxChannels, are dropped
        // without telling the sink.
        if (channel.strID.empty() || channel.strID.size() > limits.nMaxIDLength ||
            owner.m_nChannels >= limits.nMaxChannels)
            return;
        ++owner.m_nChannels;
        sink.OnChannel(channel);
    }

    void EndProgramme()
    {
        Programme& p = programme;
        // reason stays Count while every check passes. Each later check runs only if the earlier
        // ones passed, and the empty branches keep the reason CheckTime set.
        ESkip reason = ESkip::Count;
        bool bGood = false;
        if (p.strChannel.empty() || p.strChannel.size() > limits.nMaxIDLength)
            reason = ESkip::NoChannel;
        else if (reason = CheckTime(strStart, p.nStart, bGood); !bGood) {
        } else if (p.bStop && (reason = CheckTime(strStop, p.nStop, bGood), !bGood)) {
        } else if (std::none_of(p.titles.begin(), p.titles.end(), [](const Text& t) {
                       // A title made only of spaces, tabs and line breaks counts as missing.
                       return t.strText.find_first_not_of(" \t\r\n") != std::string::npos;
                   }))
            reason = ESkip::NoTitle;
        else if (owner.m_nProgrammes >= limits.nMaxProgrammes)
            reason = ESkip::TooMany;
        // Skipped programmes go to OnSkipped and do not count toward nMaxProgrammes.
        if (reason != ESkip::Count) {
            sink.OnSkipped(reason, p);
            return;
        }
        ++owner.m_nProgrammes;
        sink.OnProgramme(p);
    }

    // The text target closes first, then the section or element is finished. nDepth drops last, so
    // every check here sees the closing element's own depth.
    void OnEnd()
    {
        if (pText && nDepth == nTextDepth)
            pText = nullptr;
        // Closing any depth-3 element ends a credits, rating or star-rating section.
        if (nDepth == 3)
            eSub = ESub::None;
        if (nDepth == 2) {
            if (eContext == EContext::Channel)
                EndChannel();
            else if (eContext == EContext::Programme)
                EndProgramme();
            eContext = EContext::None;
        }
        --nDepth;
    }

    void OnText(const XML_Char* text, int length)
    {
        // expat may hand one text over in several calls, so nMaxText limits their sum, and the
        // rest is dropped.
        if (!pText || pText->size() >= limits.nMaxText)
            return;
        pText->append(text, std::min(size_t(length), limits.nMaxText - pText->size()));
    }

    // Decides from the start of the document whether it is UTF-8 (repaired on the way in):
    // true once it knows.
    bool Sniff(bool bEnd)
    {
        // Only the first kilobyte counts, so that the answer does not depend on how the
        // document was cut into pieces.
        std::string_view head(strHead);
        head = head.substr(0, 1024);
        // A UTF-16 byte order mark, or '<' beside a zero byte, means UTF-16. expat then decodes
        // the input itself, without repair.
        if (head.size() >= 2 && ((uint8_t(head[0]) == 0xFE && uint8_t(head[1]) == 0xFF) ||
                                 (uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xFE) ||
                                 (head[0] == 0 && head[1] == '<') || (head[0] == '<' && head[1] == 0))) {
            bRepair = false;  // UTF-16
            return true;
        }
        std::string_view start = head;
        // A UTF-8 byte order mark is passed over before looking for the declaration.
        if (start.substr(0, 3) == "\xEF\xBB\xBF")
            start.remove_prefix(3);
        const bool bDeclaration = start.substr(0, 5) == "<?xml";
        const size_t close = start.find("?>");
        // Waits for more input while under 1024 bytes and either fewer than five bytes are in or
        // the declaration has not closed. At the end of input, or at 1024 bytes, it decides with
        // what it has.
        if (!bEnd && head.size() < 1024 && (start.size() < 5 || (bDeclaration && close == std::string_view::npos)))
            return false;
        bRepair = true;
        // Without a declaration, or with one not closed in the first kilobyte, the document is
        // taken as UTF-8.
        if (!bDeclaration || close == std::string_view::npos)
            return true;
        const std::string_view decl = start.substr(0, close);
        // Only a declared name other than utf-8 or utf8 turns repair off. For example,
        // encoding="ISO-8859-15" leaves the bytes to expat and OnUnknownEncoding. A missing name
        // or an unclosed quote keeps repair on.
        const size_t at = decl.find("encoding");
        if (at != std::string_view::npos) {
            const size_t quote = decl.find_first_of("\"'", at);
            // The closing quote must be the same character as the opening one.
            const size_t end = quote == std::string_view::npos ? quote : decl.find(decl[quote], quote + 1);
            if (end != std::string_view::npos) {
                const std::string name(decl.substr(quote + 1, end - quote - 1));
                bRepair = SameName(name.c_str(), "utf-8") || SameName(name.c_str(), "utf8");
            }
        }
        return true;
    }

    // Marks the document failed: "line L, column C: why".
    std::string Failure()
    {
        bFailed = true;
        char where[64];
        // expat counts columns from 0, so one is added. Lines already count from 1.
        std::snprintf(where, sizeof where, "line %lu, column %lu: ", XML_GetCurrentLineNumber(parser),
                      XML_GetCurrentColumnNumber(parser) + 1);
        // A reason of this code's own wins over expat's error text.
        return where + (strAbort.empty() ? std::string(XML_ErrorString(XML_GetErrorCode(parser))) : strAbort);
    }

    bool Parse(const char* data, size_t length, bool bFinal)
    {
        const char* feed = data;
        size_t size = length;
        // On the final piece, repair.Finish adds its end-of-input output, so that output is parsed
        // too.
        if (bRepair) {
            strRepaired.clear();
            repair.Feed(data, length, strRepaired);
            if (bFinal)
                repair.Finish(strRepaired);
            feed = strRepaired.data();
            size = strRepaired.size();
        }
        // XML_Parse takes an int length, which is why Feed cuts its input into pieces.
        return XML_Parse(parser, feed, int(size), bFinal) == XML_STATUS_OK;
    }

    // expat is a C library, so exceptions must not pass through it. Running out of memory in a
    // handler becomes an Abort with that reason.
    static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<State*>(data);
        try {
            self->OnStart(name, attributes);
        } catch (const std::bad_alloc&) {
            self->Abort("out of memory");
        }
    }
    static void XMLCALL End(void* data, const XML_Char*)
    {
        auto* self = static_cast<State*>(data);
        try {
            self->OnEnd();
        } catch (const std::bad_alloc&) {
            self->Abort("out of memory");
        }
    }
    static void XMLCALL Chars(void* data, const XML_Char* text, int length)
    {
        auto* self = static_cast<State*>(data);
        try {
            self->OnText(text, length);
        } catch (const std::bad_alloc&) {
            self->Abort("out of memory");
        }
    }
    // Any entity declaration aborts the parse, whatever its name or value.
    static void XMLCALL EntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<State*>(data)->Abort("entity declarations are not allowed");
    }
};

CReader::CReader(ISink& sink, Limits limits) : m_state(std::make_unique<State>(*this, sink, limits))
{
    State& s = *m_state;
    s.parser = XML_ParserCreate(nullptr);
    // A parser that cannot be created is reported as bad_alloc, so a constructed CReader always
    // holds a parser.
    if (!s.parser)
        throw std::bad_alloc();
    XML_SetUserData(s.parser, &s);
    XML_SetElementHandler(s.parser, State::Start, State::End);
    XML_SetCharacterDataHandler(s.parser, State::Chars);
    XML_SetEntityDeclHandler(s.parser, State::EntityDecl);
    XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUnknownEncodingHandler(s.parser, OnUnknownEncoding, nullptr);
}

CReader::~CReader()
{
    XML_ParserFree(m_state->parser);
}

size_t CReader::Repairs() const
{
    return m_state->repair.Repairs();
}

// Measures the longest run between '>' bytes, carried across calls in nSinceGreater, and refuses
// input past nMaxToken before expat sees it. For example, with a limit of 100, a 60-byte partial
// tag in one call followed by 50 more bytes before its '>' in the next call fails the second call.
bool CReader::Feed(const char* data, size_t length)
{
    State& s = *m_state;
    if (s.bFailed)
        return false;
    // The longest run without a '>' bounds what expat must hold at once (a tag with its
    // attributes); text is handed on as it comes and is cut to its own limit.
    size_t nLongest = 0;
    for (const char* at = data; at < data + length;) {
        const char* greater = static_cast<const char*>(std::memchr(at, '>', size_t(data + length - at)));
        if (!greater) {
            s.nSinceGreater += size_t(data + length - at);
            break;
        }
        nLongest = std::max(nLongest, s.nSinceGreater + size_t(greater - at));
        s.nSinceGreater = 0;
        at = greater + 1;
    }
    // The run still open at the end of this input counts too.
    nLongest = std::max(nLongest, s.nSinceGreater);
    bool bGood = true;
    if (nLongest > s.limits.nMaxToken) {
        // The parser is not stopped here. Failure reports this reason at expat's current position.
        s.strAbort = "more than " + std::to_string(s.limits.nMaxToken) + " bytes in one tag or text";
        bGood = false;
    } else if (!s.bSniffed) {
        // Before the encoding is known, input is only buffered. Once Sniff decides, the whole
        // buffer is parsed, and swapping with an empty string frees its memory.
        s.strHead.append(data, length);
        if (s.Sniff(false)) {
            s.bSniffed = true;
            bGood = s.Parse(s.strHead.data(), s.strHead.size(), false);
            std::string().swap(s.strHead);
        }
    } else {
        while (bGood && length > 0) {
            // expat counts in int.
            const size_t piece = std::min<size_t>(length, 1 << 28);
            bGood = s.Parse(data, piece, false);
            data += piece;
            length -= piece;
        }
    }
    if (!bGood)
        m_strError = s.Failure();
    return bGood;
}

bool CReader::Finish()
{
    State& s = *m_state;
    if (s.bFailed)
        return false;
    // Input too short for Sniff to decide is decided now with bEnd true. Its buffer is then sent
    // through Feed, which parses it as ordinary input.
    if (!s.bSniffed) {
        s.Sniff(true);
        s.bSniffed = true;
        std::string head;
        // Taking the buffer out of strHead frees it when head goes out of scope.
        head.swap(s.strHead);
        if (!Feed(head.data(), head.size()))
            return false;
    }
    // An empty final piece lets expat check that the document is complete.
    if (!s.Parse(nullptr, 0, true)) {
        m_strError = s.Failure();
        return false;
    }
    return true;
}

}  // namespace xmltv
