#include "listings/ProgrammeDetails.h"

#include <algorithm>

#include "foundation/NameHash.h"
#include "foundation/RegExp.h"
#include "platform/PathText.h"

namespace {

constexpr std::string_view kWhitespace = " \t\r\n\v\f";

// A decimal number as the C library's atoi reads it (leading white space, a sign, digits),
// saturated to 32 bits; end receives the position after the digits.
int ReadInt(std::string_view text, size_t pos, size_t* end = nullptr)
{
    while (pos < text.size() && kWhitespace.find(text[pos]) != std::string_view::npos)
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    int64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = std::min<int64_t>(value * 10 + (text[pos] - '0'), int64_t(1) << 32);
        ++pos;
    }
    if (end)
        *end = pos;
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Where the episode line's "Series" is: the last one that begins before the first line break
// (end), as rfind from end - 1 finds it, but found forwards from one 'S' to the next rather than
// compared at every byte backwards.
size_t FindSeries(std::string_view text, size_t end)
{
    constexpr std::string_view kSeries = "Series";
    size_t last = std::string_view::npos;
    for (size_t at = text.find('S'); at != std::string_view::npos && at < end; at = text.find('S', at + 1))
        if (text.substr(at, kSeries.size()) == kSeries)
            last = at;
    return last;
}

// Finds ". " followed by a line break (CR, or else LF). Answers its position and where the
// text after the line break begins (past ". ", the break and an LF that follows a CR).
bool FindSentenceBreak(const std::string& text, size_t& at, size_t& after)
{
    at = text.find(". \r");
    if (at == std::string::npos)
        at = text.find(". \n");
    if (at == std::string::npos)
        return false;
    after = at + 3;
    if (text[at + 2] == '\r' && after < text.size() && text[after] == '\n')
        ++after;
    return true;
}

// The first match of the pattern in the text, or empty. A pattern too costly to match counts
// as no match.
std::string FirstMatch(const CRegExp& pattern, const std::string& text, size_t group = 0)
{
    CRegExpMatch match;
    try {
        if (pattern.Search(text, match))
            return match.GetText(group);
    } catch (const CRegExpException&) {}
    return {};
}

std::string WithoutCommas(std::string text)
{
    std::erase(text, ',');
    return text;
}

// Where each role label first appears from "from" on, without regard to ASCII case. Every label
// ends in ':', so one walk over the colons of the text finds them all: a label's first
// appearance is the one that ends at the first colon it ends at.
std::array<size_t, kRoleLabels.size()> FindRoleLabels(std::string_view text, size_t from)
{
    static_assert(std::all_of(kRoleLabels.begin(), kRoleLabels.end(),
                              [](std::string_view label) { return !label.empty() && label.back() == ':'; }));
    std::array<size_t, kRoleLabels.size()> first;
    first.fill(std::string_view::npos);
    size_t left = kRoleLabels.size();
    for (size_t colon = text.find(':', from); colon != std::string_view::npos && left > 0;
         colon = text.find(':', colon + 1)) {
        const size_t end = colon + 1;
        for (size_t nRole = 0; nRole < kRoleLabels.size(); ++nRole) {
            const std::string_view label = kRoleLabels[nRole];
            if (first[nRole] == std::string_view::npos && end >= from + label.size() &&
                NamesEqual(text.substr(end - label.size(), label.size()), label)) {
                first[nRole] = end - label.size();
                --left;
            }
        }
    }
    return first;
}

// For each role label, in the order of kRoleLabels, the comma-separated names that follow its
// first appearance from "from" on, up to the end of its line: add(role index, name).
template <class Add>
void ReadPeople(std::string_view text, size_t from, Add add)
{
    const std::array<size_t, kRoleLabels.size()> found = FindRoleLabels(text, from);
    for (size_t nRole = 0; nRole < kRoleLabels.size(); ++nRole) {
        if (found[nRole] == std::string_view::npos)
            continue;
        size_t pos = found[nRole] + std::string_view(kRoleLabels[nRole]).size();
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        const size_t lineEnd = std::min(text.find('\r', pos), text.size());
        std::string_view line = text.substr(pos, lineEnd - pos);
        for (;;) {
            const size_t comma = line.find(',');
            std::string name = Trim(line.substr(0, comma));
            if (!name.empty())
                add(nRole, std::move(name));
            if (comma == std::string_view::npos)
                break;
            line.remove_prefix(comma + 1);
        }
    }
}

// Where the people section of the text after the episode line begins: "Director:", or else
// "Starring:" (or the "Guest Starring:" it ends); npos when there is none. Both labels end in
// ':', which descriptions seldom hold, so only the places before a colon are compared.
size_t FindPeople(std::string_view rest)
{
    constexpr std::string_view kDirector = "Director:", kStarring = "Starring:";
    size_t starring = std::string_view::npos;
    for (size_t colon = rest.find(':'); colon != std::string_view::npos; colon = rest.find(':', colon + 1)) {
        const size_t end = colon + 1;
        if (end >= kDirector.size() && rest.substr(end - kDirector.size(), kDirector.size()) == kDirector)
            return end - kDirector.size();
        if (starring == std::string_view::npos && end >= kStarring.size() &&
            rest.substr(end - kStarring.size(), kStarring.size()) == kStarring)
            starring = end - kStarring.size();
    }
    if (starring != std::string_view::npos && starring >= 6 && rest.substr(starring - 6, 6) == "Guest ")
        starring -= 6;
    return starring;
}

}  // namespace

CProgrammeDetails::CProgrammeDetails(const std::string& strRaw)
{
    for (const char* label : kRoleLabels)
        m_people.emplace_back(label, std::vector<std::string>());
    Parse(strRaw);
}

void CProgrammeDetails::AppendPeople(const std::string& strRaw, std::vector<std::string>& names)
{
    // Where the text after the episode line begins, found as Parse finds it.
    const size_t firstBreak = strRaw.find('\r');
    const size_t series =
        firstBreak != std::string::npos && firstBreak > 0 ? FindSeries(strRaw, firstBreak) : std::string::npos;
    size_t restStart = 0, at = 0, after = 0;
    if (series != std::string::npos) {
        size_t numberEnd = 0;
        const uint16_t nSeries = static_cast<uint16_t>(ReadInt(strRaw, series + 6, &numberEnd));
        if (nSeries != 0 && numberEnd < strRaw.size() && strRaw[numberEnd] == ',') {
            const size_t episode = strRaw.find("episode", numberEnd);
            if (episode == std::string::npos)
                return;  // all description, no people
            restStart = std::min(strRaw.find('\r', episode), strRaw.size());
        } else if (FindSentenceBreak(strRaw, at, after)) {
            restStart = after;
        }
    } else if (FindSentenceBreak(strRaw, at, after)) {
        restStart = after;
    }
    const std::string_view rest = std::string_view(strRaw).substr(restStart);
    const size_t people = FindPeople(rest);
    if (people != std::string_view::npos)
        ReadPeople(rest, people, [&names](size_t, std::string name) { names.push_back(std::move(name)); });
}

const std::vector<std::string>& CProgrammeDetails::GetPeople(std::string_view role) const
{
    static const std::vector<std::string> kNone;
    for (const auto& [label, names] : m_people)
        if (NamesEqual(label, role))
            return names;
    return kNone;
}

void CProgrammeDetails::Parse(const std::string& raw)
{
    // The episode line: "Name. Series 3, episode 5." on the first line, or a first sentence
    // ending in ". " and a line break.
    const size_t firstBreak = raw.find('\r');
    const size_t series =
        firstBreak != std::string::npos && firstBreak > 0 ? FindSeries(raw, firstBreak) : std::string::npos;
    size_t restStart = 0;
    size_t at = 0, after = 0;
    if (series != std::string::npos) {
        if (series > 2)
            m_strEpisodeName = raw.substr(0, series - 2);
        m_strEpisodeDetails = raw.substr(0, firstBreak - 1);
        size_t numberEnd = 0;
        m_nSeries = static_cast<uint16_t>(ReadInt(raw, series + 6, &numberEnd));
        if (m_nSeries != 0 && numberEnd < raw.size() && raw[numberEnd] == ',') {
            const size_t episode = raw.find("episode", numberEnd);
            if (episode == std::string::npos) {
                m_nSeries = 0;
                m_strDescription = raw;
                return;
            }
            m_nEpisode = static_cast<uint16_t>(ReadInt(raw, std::min(episode + 8, raw.size())));
            m_strSeries = std::to_string(m_nSeries);
            m_strEpisode = std::to_string(m_nEpisode);
            restStart = std::min(raw.find('\r', episode), raw.size());
        } else {
            m_nSeries = 0;
            if (FindSentenceBreak(raw, at, after)) {
                m_strEpisodeName = raw.substr(0, at);
                restStart = after;
            } else {
                m_strEpisodeName.clear();
                m_strEpisodeDetails.clear();
            }
        }
    } else if (FindSentenceBreak(raw, at, after)) {
        m_strEpisodeName = m_strEpisodeDetails = raw.substr(0, at);
        restStart = after;
    }

    // Episode markers in the episode name.
    const size_t special = m_strEpisodeName.find("Special Episode ");
    if (special != std::string::npos) {
        m_nEpisode = static_cast<uint16_t>(ReadInt(m_strEpisodeName, special + 16));
        if (m_nEpisode != 0) {
            m_bSpecialEpisode = true;
            m_strEpisodeName = Trim(std::string_view(m_strEpisodeName).substr(0, special));
        }
    } else if (const size_t marker = m_strEpisodeName.find("Episode "); marker != std::string::npos) {
        const uint16_t number = static_cast<uint16_t>(ReadInt(m_strEpisodeName, marker + 8));
        if (number != 0) {
            m_nEpisode = number;
            m_strEpisodeName = Trim(std::string_view(m_strEpisodeName).substr(0, marker));
        }
    }

    // The people section begins at the first "Director:", or else at the first "Starring:"
    // (at "Guest Starring:" when that is the label it ends).
    const std::string rest = raw.substr(restStart);
    size_t people = FindPeople(rest);
    const bool hasPeople = people != std::string::npos;
    if (hasPeople) {
        m_strDescription = Trim(std::string_view(rest).substr(0, people));
        ParsePeople(rest, people);
    } else {
        people = 0;
    }

    // Qualifiers: the text of a final parenthesised list.
    size_t end = rest.size();
    while (end > people && (rest[end - 1] == '\r' || rest[end - 1] == '\n'))
        --end;
    size_t open = std::string::npos;
    if (end > people && rest[end - 1] == ')') {
        open = rest.rfind('(', end - 1);
        if (open != std::string::npos && open >= people)
            m_strQualifiers = rest.substr(open + 1, end - 2 - open);
        else
            open = std::string::npos;
    }
    if (!hasPeople)
        m_strDescription =
            Trim(std::string_view(rest).substr(people, open == std::string::npos ? std::string::npos : open - people));

    if (!m_strEpisodeDetails.empty() && m_strEpisodeDetails.back() != '.')
        m_strEpisodeDetails += '.';

    if (m_nEpisode == 0) {
        static const CRegExp kPart("Part ([0-9]+)");
        const std::string part = FirstMatch(kPart, m_strQualifiers, 1);
        if (!part.empty()) {
            m_nEpisode = static_cast<uint16_t>(ReadInt(part, 0));
            m_strEpisode = std::to_string(m_nEpisode);
        }
    }
    ParseQualifierValues();
}

void CProgrammeDetails::ParsePeople(const std::string& text, size_t from)
{
    ReadPeople(text, from,
               [this](size_t nRole, std::string name) { m_people[nRole].second.push_back(std::move(name)); });
}

void CProgrammeDetails::ParseQualifierValues()
{
    static const CRegExp kStarRating("\\d Star");
    static const CRegExp kYear("(^|, )[1-2][0-9][0-9][0-9]($|, )");
    static const CRegExp kCertificate("(^|, )(U|UC|A|12|12A|15|PG|18|R18)($|, )");
    const std::string stars = FirstMatch(kStarRating, m_strQualifiers);
    if (!stars.empty())
        m_nStarRating = ReadInt(stars, 0);
    const std::string year = FirstMatch(kYear, m_strQualifiers);
    if (!year.empty())
        m_nYear = ReadInt(WithoutCommas(year), 0);
    m_strCertificate = Trim(WithoutCommas(FirstMatch(kCertificate, m_strQualifiers)));
}
