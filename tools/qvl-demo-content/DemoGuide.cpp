// Writing the demo guide. Each channel's day runs from 06:00 to 06:00 local time, programme
// after programme, chosen by a small deterministic generator from the shows that suit the
// time of day and the channel; so one date always gives the same guide.
#include "DemoGuide.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "foundation/KRXML.h"
#include "platform/Clock.h"
#include "tools/common/XmltvTime.h"

namespace {

// WriteProgramme indexes kCategory by these values, so the order of kinds must match that table.
enum EKind { News, Children, Lifestyle, Documentary, Quiz, Drama, Soap, Comedy, Entertainment, Film, Sport, Music };

struct Show {
    const char* title;
    EKind kind;
    uint16_t minutes;
    const char* blurb;
};

// Every kind has at least one show here, so Pick never draws from an empty list.
const Show kShows[] = {
    {"Morning Headlines", News, 60, "The day's news, weather and travel."},
    {"News at Noon", News, 30, "The latest national and international news."},
    {"Evening News", News, 30, "The day's main stories, with sport and weather."},
    {"Late News", News, 30, "The news before bedtime."},
    {"Fun Factory", Children, 30, "Cartoons, games and a science experiment."},
    {"Little Explorers", Children, 30, "Puppets visit a farm to meet the lambs."},
    {"Cartoon Corner", Children, 30, "Classic cartoons back to back."},
    {"The Garden Hour", Lifestyle, 60, "Planting for spring and a visit to a walled garden."},
    {"Kitchen Heroes", Lifestyle, 30, "Three cooks, one basket and thirty minutes."},
    {"Road Trip", Lifestyle, 60, "Two friends drive from coast to coast."},
    {"Wild Coasts", Documentary, 60, "Seals, puffins and the tides of the northern isles."},
    {"Stars Over Us", Documentary, 60, "How the first stars lit up the universe."},
    {"Old Stones", Documentary, 60, "The history hidden in a country churchyard."},
    {"Question Time Out", Quiz, 30, "Quick-fire general knowledge for four teams."},
    {"The Long Case", Drama, 60, "A detective reopens a cold case in a quiet town."},
    {"Harbour Lane", Soap, 30, "Tensions rise at the caf\xC3\xA9 as a secret comes out."},
    {"Laugh Track", Comedy, 30, "Sketches and stand-up from new comedians."},
    {"Saturday Spectacular", Entertainment, 90, "Songs, games and surprises."},
    {"Night at the Pictures", Film, 120, "A heist goes wrong in a rain-soaked city."},
    {"The Last Lighthouse", Film, 105, "A keeper and a stranger wait out the storm of the century."},
    {"Rain on Mercer Street", Film, 95, "Two strangers share an umbrella and a secret."},
    {"Match Day Live", Sport, 120, "Live coverage of the league's top game."},
    {"Cricket Highlights", Sport, 60, "The best of the day's play."},
    {"Live Lounge Sessions", Music, 60, "Bands play live in the studio."},
};

// The XMLTV category of each EKind, in enum order.
const char* const kCategory[] = {"News", "Children", "Lifestyle",     "Documentary", "Game show", "Drama",
                                 "Soap", "Comedy",   "Entertainment", "Movie",       "Sports",    "Music"};
const char* const kPeople[] = {"Ada Brennan", "Tom Okafor",   "Mia Lindqvist", "Raj Patel",  "Nora Quinn",
                               "Sam Adeyemi", "Lena Fischer", "Owen Price",    "Ivy Moreau", "Karl Novak"};
const char* const kCharacters[] = {"Inspector Hale", "Mrs Dale", "The Stranger", "Captain Reed", "Dr Moss"};
// Names of the first twenty channels; ChannelID and KindsFor rely on these positions.
const char* const kNames[] = {"Quilvo One",   "Quilvo Two",     "Channel North",       "Channel South", "Harbour TV",
                              "Metro",        "Film Four Ever", "Newsline 24",         "Sports Arena",  "Kids Zone",
                              "Music Box",    "Discovery Lane", "Comedy Central Plus", "Drama House",   "Lifestyle",
                              "Quiz Channel", "History Hour",   "Nature World",        "Late Show",     "Community TV"};

// A fixed integer hash with no state: the same x always gives the same value, which keeps one
// date's guide the same on every run.
uint32_t Mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

// What suits a channel at an hour of the local day.
std::vector<EKind> KindsFor(uint32_t channel, int hour)
{
    // Positions in kNames, repeating every twenty channels: channel 27 follows the rules of
    // Newsline 24 (index 7). These rules apply only in their hours; outside them the general
    // schedule below is used.
    const uint32_t special = channel < 20 ? channel : channel % 20;
    if (special == 7)
        return {News};  // Newsline 24
    if (special == 9 && hour >= 6 && hour < 19)
        return {Children};  // Kids Zone
    if (special == 10 && (hour >= 20 || hour < 2))
        return {Music};  // Music Box
    if (special == 6 && (hour >= 13 || hour < 2))
        return {Film};  // Film Four Ever
    if (special == 8 && hour >= 12 && hour < 22)
        return {Sport};  // Sports Arena
    // Children is two of the three entries, so a draw by seed modulo 3 picks it two times in
    // three.
    if (hour >= 6 && hour < 9)
        return {Children, News, Children};
    if (hour < 12 && hour >= 9)
        return {Lifestyle, Documentary, Quiz};
    if (hour == 12)
        return {News};
    if (hour >= 13 && hour < 17)
        return {Drama, Soap, Documentary, Lifestyle};
    if (hour == 17)
        return {Quiz, Soap};
    if (hour == 18)
        return {News};
    if (hour >= 19 && hour < 22)
        return {Drama, Comedy, Entertainment, Film, Soap};
    if (hour == 22)
        return {News};
    if (hour == 23 || hour == 0)
        return {Film, Comedy, Music};
    // Hours 1 to 5 fall here.
    return {Documentary, Lifestyle};  // overnight repeats
}

// News takes the bulletin of the hour instead of a random one: hour 13 gives "News at Noon", hour
// 22 "Late News". Other kinds take seed modulo the number of their shows.
const Show& Pick(EKind kind, int hour, uint32_t seed)
{
    std::vector<const Show*> fits;
    for (const Show& s : kShows)
        if (s.kind == kind)
            fits.push_back(&s);
    if (kind == News) {
        // The news of that time of day.
        const char* title = hour < 10   ? "Morning Headlines"
                            : hour < 15 ? "News at Noon"
                            : hour < 21 ? "Evening News"
                                        : "Late News";
        for (const Show* s : fits)
            if (std::string(s->title) == title)
                return *s;
    }
    return *fits[seed % fits.size()];
}

std::string ChannelID(uint32_t index)
{
    // Past the named twenty, index 20 becomes "Channel 21".
    const std::string name = index < 20 ? kNames[index] : "Channel " + std::to_string(index + 1);
    std::string id;
    // Spaces become hyphens and ASCII capitals lower case: "Film Four Ever" gives "film-four-ever"
    // before the suffix.
    for (char c : name)
        id += c == ' ' ? '-' : char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return id + ".demo.quilvo";
}

// "YYYYMMDDhhmmss +hhmm" in local time.
std::string LocalTime(int64_t utc)
{
    std::tm local{};
    plat::UtcToLocal(utc, local);
    const int64_t wall = xmltv::CivilToUnix(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday),
                                            unsigned(local.tm_hour), unsigned(local.tm_min), unsigned(local.tm_sec));
    // The wall clock read as if it were UTC, minus the real UTC: 07:00 local at 06:00 UTC gives 60
    // minutes, written "+0100"; -300 gives "-0500".
    const int offset = int((wall - utc) / 60);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d %c%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  std::abs(offset) / 60, std::abs(offset) % 60);
    return text;
}

int LocalHour(int64_t utc)
{
    std::tm local{};
    plat::UtcToLocal(utc, local);
    return local.tm_hour;
}

std::string Esc(const char* text)
{
    return KRXML::EscapeText(text);
}

// Builds one programme element in a string and writes it with one fwrite; seed picks the
// sub-title, people, year, episode and ratings, and hour marks repeats.
void WriteProgramme(FILE* out, const std::string& channel, int64_t start, int64_t stop, const Show& show, uint32_t seed,
                    int hour)
{
    std::string x = "  <programme start=\"" + LocalTime(start) + "\" stop=\"" + LocalTime(stop) + "\" channel=\"" +
                    channel + "\">\n    <title lang=\"en\">" + Esc(show.title) + "</title>\n";
    // Drama, soap and comedy count as series: they get a sub-title and an episode number.
    const bool bSeries = show.kind == Drama || show.kind == Soap || show.kind == Comedy;
    if (bSeries)
        x += "    <sub-title lang=\"en\">" + Esc(kCharacters[seed % 5]) + "</sub-title>\n";
    x += "    <desc lang=\"en\">" + Esc(show.blurb) + "</desc>\n";
    const size_t people = sizeof kPeople / sizeof *kPeople;
    if (show.kind == Film || show.kind == Drama) {
        x += "    <credits>\n      <director>" + Esc(kPeople[seed % people]) + "</director>\n";
        // Two actors: with seed 0, characters 0 and 1 played by people 3 and 5.
        for (uint32_t i = 0; i < 2; ++i)
            x += "      <actor role=\"" + Esc(kCharacters[(seed + i) % 5]) + "\">" +
                 Esc(kPeople[(seed + 3 + i * 2) % people]) + "</actor>\n";
        x += "    </credits>\n";
    } else if (show.kind == News || show.kind == Lifestyle || show.kind == Quiz) {
        x += "    <credits>\n      <presenter>" + Esc(kPeople[seed % people]) + "</presenter>\n    </credits>\n";
    }
    if (show.kind == Film)
        x += "    <date>" + std::to_string(1970 + seed % 50) + "</date>\n";
    x += "    <category lang=\"en\">" + std::string(kCategory[show.kind]) + "</category>\n";
    if (bSeries)
        x += "    <episode-num system=\"xmltv_ns\">" + std::to_string(seed % 5) + "." + std::to_string(seed % 12) +
             "/12.</episode-num>\n";
    // Programmes starting from 01:00 to before 06:00 local are marked as repeats.
    if (hour >= 1 && hour < 6)
        x += "    <previously-shown/>\n";
    x += "    <subtitles type=\"teletext\"/>\n";
    if (show.kind == Film)
        x += "    <rating system=\"BBFC\">\n      <value>" + std::string(seed % 2 ? "15" : "PG") +
             "</value>\n    </rating>\n    <star-rating>\n      <value>" + std::to_string(seed % 5 + 1) +
             "/5</value>\n    </star-rating>\n";
    x += "  </programme>\n";
    std::fwrite(x.data(), 1, x.size(), out);
}

}  // namespace

// Writes every channel element first, then each channel's programmes day by day; false only when
// the file cannot be opened, written or closed.
bool WriteDemoGuide(const std::string& path, const DemoGuideOptions& options, std::string& error)
{
    // The deleter closes the file on every early return.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
               "<tv source-info-name=\"Quilvo Lite demo listings\" generator-info-name=\"qvl-demo-content\">\n",
               out.get());
    for (uint32_t c = 0; c < options.nChannels; ++c) {
        const std::string name = c < 20 ? kNames[c] : "Channel " + std::to_string(c + 1);
        std::string x = "  <channel id=\"" + ChannelID(c) + "\">\n    <display-name lang=\"en\">" + Esc(name.c_str()) +
                        "</display-name>\n";
        // Icons only for the twenty named channels, whose logo files are numbered 1 to 20.
        if (!options.strLogoFolder.empty() && c < 20)
            x += "    <icon src=\"" +
                 Esc(("file://" + options.strLogoFolder + std::to_string(c + 1) + ".png").c_str()) + "\"/>\n";
        x += "  </channel>\n";
        std::fwrite(x.data(), 1, x.size(), out.get());
    }
    // 06:00 local on the first day.
    std::tm first{};
    // first holds the local date of nFirstDay; its time of day is replaced for each day below.
    plat::UtcToLocal(options.nFirstDay, first);
    for (uint32_t c = 0; c < options.nChannels; ++c) {
        const std::string id = ChannelID(c);
        for (uint32_t day = 0; day < options.nDays; ++day) {
            std::tm local = first;
            local.tm_mday += int(day);
            local.tm_hour = 6;
            local.tm_min = local.tm_sec = 0;
            // -1 is the struct tm value for a daylight-saving flag that is not known, so the first
            // day's flag is not carried onto other dates.
            local.tm_isdst = -1;
            const int64_t dayStart = plat::LocalToUtc(local);
            local.tm_mday += 1;
            local.tm_isdst = -1;
            // The end is the next local day's 06:00, the same value the next day computes as its
            // start, so days join without gap or overlap.
            const int64_t dayEnd = plat::LocalToUtc(local);
            uint32_t count = 0;
            // count numbers the day's programmes and enters the seed, so each slot draws anew; t
            // advances to each programme's stop.
            for (int64_t t = dayStart; t < dayEnd; ++count) {
                const uint32_t seed = Mix(c * 7919u + day * 104729u + count);
                const int hour = LocalHour(t);
                const std::vector<EKind> kinds = KindsFor(c, hour);
                // seed chooses the kind and Mix(seed) the show within it, so the two choices come
                // from different values.
                const Show& show = Pick(kinds[seed % kinds.size()], hour, Mix(seed));
                // The last programme is cut at dayEnd: a 120-minute film starting at 05:00 stops
                // at 06:00.
                const int64_t stop = std::min<int64_t>(t + int64_t(show.minutes) * 60, dayEnd);
                WriteProgramme(out.get(), id, t, stop, show, seed, hour);
                t = stop;
            }
        }
    }
    std::fputs("</tv>\n", out.get());
    // release hands the file to fclose so the deleter does not close it again; fclose's result
    // also reports a failed final flush.
    if (std::ferror(out.get()) || std::fclose(out.release()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
