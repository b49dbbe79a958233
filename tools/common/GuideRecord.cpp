// Writing a guide's programme as a schedule description. The layout is the one the programme's
// details parser reads, so each part is written where it looks for it:
//   - the episode line first, ending in CR LF: "Sub-title. Series 3, episode 5 of 10." or,
//     without a season, "Sub-title. Episode 5. " (the ". " before the CR marks its end); a
//     record without one but with a people section starts with an empty episode line ". ",
//     so that a word "Series" in the text is never read as a series number;
//   - the text on one line, then the people, one role a line, each line ending in CR:
//     "Director:", "Starring:", "Guest Starring:", "Writer:", "Producer:", in that order so
//     that searching for "Starring:" never lands inside "Guest Starring:";
//   - the qualifiers last, in parentheses: year, subtitles, stars, certificate, repeat, ...
// Guide texts are cleaned to one line first (guidetext::Clean), so they cannot break the
// layout with line breaks; commas leave names and parentheses leave qualifiers.
#include "tools/common/GuideRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/TextFold.h"
#include "tools/common/GuideCategories.h"
#include "tools/common/GuideText.h"

namespace {

bool SameLanguage(std::string_view a, std::string_view b, bool bPrimaryOnly)
{
    if (bPrimaryOnly) {
        a = a.substr(0, a.find_first_of("-_"));
        b = b.substr(0, b.find_first_of("-_"));
    }
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

std::string Name(const std::string& text)
{
    std::string name = guidetext::Clean(text, kMaxGuideName);
    std::replace(name.begin(), name.end(), ',', ' ');
    return guidetext::Clean(name, kMaxGuideName);
}

std::string Qualifier(const std::string& text)
{
    std::string q = guidetext::Clean(text, kMaxGuideName);
    for (char& c : q)
        if (c == ',' || c == '(' || c == ')')
            c = ' ';
    return guidetext::Clean(q, kMaxGuideName);
}

// One part of an xmltv_ns number, "n" or "n/total" counted from 0: the number counted from 1
// (0 when absent) and the total (0 when absent).
void NsPart(std::string_view part, unsigned& number, unsigned& total)
{
    number = total = 0;
    auto read = [](std::string_view text, unsigned& out) {
        size_t i = 0;
        while (i < text.size() && text[i] == ' ')
            ++i;
        unsigned value = 0;
        bool bDigits = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000; ++i) {
            value = value * 10 + unsigned(text[i] - '0');
            bDigits = true;
        }
        if (bDigits)
            out = value;
        return bDigits;
    };
    const size_t slash = part.find('/');
    unsigned n = 0;
    if (read(part.substr(0, slash), n))
        number = n + 1;
    if (slash != std::string_view::npos)
        read(part.substr(slash + 1), total);
}

struct Numbering {
    unsigned season = 0, episode = 0, episodes = 0, part = 0, parts = 0;
    std::string strOnScreen;
};

Numbering ReadNumbering(const xmltv::Programme& p)
{
    Numbering n;
    for (const auto& [system, text] : p.episodeNums) {
        if (system == "xmltv_ns" && n.season == 0 && n.episode == 0 && n.part == 0) {
            std::string_view rest(text);
            std::string_view parts[3];
            for (size_t i = 0; i < 3; ++i) {
                const size_t dot = rest.find('.');
                parts[i] = rest.substr(0, dot);
                rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
            }
            unsigned unused = 0;
            NsPart(parts[0], n.season, unused);
            NsPart(parts[1], n.episode, n.episodes);
            NsPart(parts[2], n.part, n.parts);
        } else if (system == "onscreen" && n.strOnScreen.empty()) {
            n.strOnScreen = guidetext::Clean(text, kMaxGuideName);
        }
    }
    return n;
}

std::string EpisodeLine(const xmltv::Programme& p, std::string_view lang, const Numbering& n)
{
    const xmltv::Text* sub = PickText(p.subTitles, lang);
    const std::string subTitle = sub ? guidetext::Clean(sub->strText, kMaxGuideTitle) : std::string();
    std::string numbers;
    const std::string of = n.episodes >= n.episode && n.episodes > 0 ? " of " + std::to_string(n.episodes) : "";
    if (n.season > 0 && n.episode > 0)
        return (subTitle.empty() ? "" : subTitle + ". ") + "Series " + std::to_string(n.season) + ", episode " +
               std::to_string(n.episode) + of + ".\r\n";
    if (n.episode > 0)
        numbers = "Episode " + std::to_string(n.episode) + of;
    else if (n.season > 0)
        numbers = "Season " + std::to_string(n.season);
    else
        numbers = n.strOnScreen;
    std::string line = subTitle;
    if (!numbers.empty())
        line += (line.empty() ? "" : ". ") + numbers;
    return line.empty() ? line : line + ". \r\n";
}

void AddLine(std::string& people, const char* label, const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    people += label;
    people += ' ';
    for (size_t i = 0; i < names.size(); ++i)
        people += (i ? ", " : "") + names[i];
    people += '\r';
}

std::string People(const xmltv::Programme& p)
{
    std::vector<std::string> directors, stars, guests, writers, producers;
    for (const xmltv::Credit& c : p.credits) {
        const std::string name = Name(c.strName);
        if (name.empty())
            continue;
        const std::string character = Name(c.strCharacter);
        if (c.strRole == "director")
            directors.push_back(name);
        else if (c.strRole == "guest" || (c.strRole == "actor" && c.bGuest))
            guests.push_back(character.empty() ? name : name + " (" + character + ")");
        else if (c.strRole == "actor")
            stars.push_back(character.empty() ? name : name + " (" + character + ")");
        else if (c.strRole == "presenter" || c.strRole == "commentator")
            stars.push_back(name + " (" + c.strRole + ")");
        else if (c.strRole == "writer" || c.strRole == "adapter")
            writers.push_back(name);
        else if (c.strRole == "producer")
            producers.push_back(name);
    }
    // The section is found by its "Director:" or "Starring:" line: guests alone are the stars,
    // and writers and producers only come with one of the two.
    if (directors.empty() && stars.empty())
        std::swap(stars, guests);
    if (directors.empty() && stars.empty())
        return {};
    std::string people;
    AddLine(people, "Director:", directors);
    AddLine(people, "Starring:", stars);
    AddLine(people, "Guest Starring:", guests);
    AddLine(people, "Writer:", writers);
    AddLine(people, "Producer:", producers);
    return people;
}

std::string Qualifiers(const xmltv::Programme& p, const Numbering& n)
{
    std::vector<std::string> items;
    // The year: "1999", "19990312", "1999-03-12".
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::string& date = p.strDate;
    if (date.size() >= 4 && std::all_of(date.begin(), date.begin() + 4, digit) && (date[0] == '1' || date[0] == '2') &&
        (date.size() == 4 || !digit(date[4]) || date.size() == 6 || date.size() >= 8))
        items.push_back(date.substr(0, 4));
    if (p.bSubtitles)
        items.emplace_back("Subtitles");
    if (p.bSigned)
        items.emplace_back("Signed");
    for (const std::string& star : p.starRatings) {
        // "3/5", "7.5/10", "3": stars out of five, rounded.
        char* end = nullptr;
        const double value = std::strtod(star.c_str(), &end);
        double best = 5;
        if (end && *end == '/')
            best = std::strtod(end + 1, nullptr);
        if (!(value > 0) || !(best > 0) || value > best || best > 100)
            continue;
        const int stars = int(std::lround(value / best * 5));
        if (stars >= 1)
            items.push_back(std::to_string(stars) + " Star");
        break;
    }
    for (const auto& [system, value] : p.ratings) {
        const std::string rating = Qualifier(value);
        if (!rating.empty()) {
            items.push_back(rating);
            break;
        }
    }
    if (n.part > 0)
        items.push_back("Part " + std::to_string(n.part) + (n.parts >= n.part ? " of " + std::to_string(n.parts) : ""));
    if (p.bPremiere)
        items.emplace_back("Premiere");
    if (p.bNew)
        items.emplace_back("New");
    if (p.bPreviouslyShown)
        items.emplace_back("Repeat");
    if (p.bLastChance)
        items.emplace_back("Last chance");
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The category texts in the language asked for, else all of them.
std::vector<const xmltv::Text*> CategoryTexts(const xmltv::Programme& p, std::string_view lang)
{
    std::vector<const xmltv::Text*> texts;
    for (bool bPrimary : {false, true}) {
        for (const xmltv::Text& t : p.categories)
            if (!lang.empty() && SameLanguage(t.strLang, lang, bPrimary))
                texts.push_back(&t);
        if (!texts.empty())
            return texts;
    }
    for (const xmltv::Text& t : p.categories)
        texts.push_back(&t);
    return texts;
}

}  // namespace

const xmltv::Text* PickText(const std::vector<xmltv::Text>& texts, std::string_view lang)
{
    if (texts.empty())
        return nullptr;
    if (!lang.empty())
        for (bool bPrimary : {false, true})
            for (const xmltv::Text& t : texts)
                if (SameLanguage(t.strLang, lang, bPrimary))
                    return &t;
    return &texts.front();
}

GuideRecord MakeGuideRecord(const xmltv::Programme& p, std::string_view lang)
{
    GuideRecord record;
    // The title in the language asked for, else the first with text in it.
    if (const xmltv::Text* title = PickText(p.titles, lang))
        record.strTitle = guidetext::Clean(title->strText, kMaxGuideTitle);
    for (size_t i = 0; record.strTitle.empty() && i < p.titles.size(); ++i)
        record.strTitle = guidetext::Clean(p.titles[i].strText, kMaxGuideTitle);

    const Numbering numbering = ReadNumbering(p);
    const std::string episode = EpisodeLine(p, lang, numbering);
    const xmltv::Text* desc = PickText(p.descs, lang);
    const std::string text = desc ? guidetext::Clean(desc->strText, kMaxGuideText) : std::string();
    const std::string people = People(p);
    const std::string qualifiers = Qualifiers(p, numbering);

    std::string& d = record.strDescription;
    d = episode.empty() && !people.empty() ? ". \r\n" : episode;
    d += text;
    if (!people.empty())
        d += (text.empty() ? "" : " ") + people;
    if (!qualifiers.empty() || !people.empty() || (!text.empty() && text.back() == ')'))
        d += "(" + qualifiers + ")";

    // The category: the first text that the table knows, in any language; the others of the
    // language asked for become keywords with the guide's keywords.
    for (const xmltv::Text& t : p.categories) {
        if (const uint16_t id = CategoryOfGuideText(t.strText)) {
            record.nCategoryID = id;
            break;
        }
    }
    if (record.nCategoryID == 0)
        record.nCategoryID = kUnknownCategoryID;
    std::vector<std::string> folded;
    auto addKeyword = [&](const std::string& raw) {
        const std::string word = guidetext::Clean(raw, kMaxGuideName);
        if (word.empty() || record.keywords.size() >= kMaxGuideKeywords)
            return;
        std::string key = textfold::FoldText(word);
        if (std::find(folded.begin(), folded.end(), key) != folded.end())
            return;
        folded.push_back(std::move(key));
        record.keywords.push_back(word);
    };
    for (const xmltv::Text* t : CategoryTexts(p, lang))
        if (CategoryOfGuideText(t->strText) != record.nCategoryID)
            addKeyword(t->strText);
    for (const xmltv::Text& t : p.keywords)
        if (lang.empty() || t.strLang.empty() || SameLanguage(t.strLang, lang, true))
            addKeyword(t.strText);
    return record;
}
