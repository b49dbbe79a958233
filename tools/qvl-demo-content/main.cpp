// qvl-demo-content OUT: writes a content folder for qvl-listings-server with a region of demo
// channels, their logos, the category and keyword lists and seven days of listings from today
// (one update file per channel and day), so that a fresh installation has something to show.
// qvl-demo-content --xmltv FILE [--date YYYY-MM-DD] [--days N] [--channels N] [--logos FOLDER]:
// writes the demo listings as an XMLTV guide instead, from today (or the date given) in local
// time; with --logos, the named channels' logos as PNG files in FOLDER, named by the guide's
// <icon>s.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "drawing/DrawDC.h"
#include "foundation/FileUtils.h"
#include "images/PngWriter.h"
#include "listings/UpdateFile.h"
#include "platform/Clock.h"
#include "platform/PathText.h"
#include "platform/Surface.h"
#include "tools/common/GuideCategories.h"
#include "tools/common/ServiceFiles.h"
#include "tools/common/UpdateFileWriter.h"
#include "tools/common/XmltvTime.h"

#include "DemoGuide.h"

namespace {

constexpr uint32_t kDays = 7;
constexpr uint32_t kFirstChannel = 101;
constexpr uint32_t kRegionID = 1;

struct Channel {
    uint32_t id;
    std::string name, shortName, category;
    uint8_t r, g, b;
};

struct Show {
    const char* title;
    uint16_t category;
    uint16_t minutes;
    const char* blurb;
    std::vector<uint16_t> keywords;
};

const char* const kKeywords[] = {"football", "cricket", "cookery", "gardening", "wildlife", "history",  "science",
                                 "travel",   "crime",   "comedy",  "music",     "weather",  "politics", "space",
                                 "cars",     "quiz",    "family",  "animals",   "art",      "film"};
const char* const kPeople[] = {"Ada Brennan", "Tom Okafor",   "Mia Lindqvist", "Raj Patel",  "Nora Quinn",
                               "Sam Adeyemi", "Lena Fischer", "Owen Price",    "Ivy Moreau", "Karl Novak"};

const std::vector<Show>& Shows()
{
    static const std::vector<Show> shows = {
        {"Morning Headlines", kCategoryNews, 60, "The day's news, weather and travel.", {11, 12}},
        {"The Garden Hour", kCategoryGardening, 60, "Planting for spring and a visit to a walled garden.", {3}},
        {"Kitchen Heroes", kCategoryCookery, 30, "Three cooks, one basket and thirty minutes.", {2, 16}},
        {"Harbour Lane", kCategorySoaps, 30, "Tensions rise at the café as a secret comes out.", {16}},
        {"Wild Coasts", kCategoryNature, 60, "Seals, puffins and the tides of the northern isles.", {4, 17}},
        {"Match Day Live", kCategorySports, 120, "Live coverage of the league's top game.", {0}},
        {"The Long Case", kCategoryDramas, 60, "A detective reopens a cold case in a quiet town.", {8}},
        {"Laugh Track", kCategoryComedies, 30, "Sketches and stand-up from new comedians.", {9}},
        {"Question Time Out", kCategoryQuizShows, 30, "Quick-fire general knowledge for four teams.", {15}},
        {"Stars Over Us", kCategoryScience, 60, "How the first stars lit up the universe.", {6, 13}},
        {"Evening News", kCategoryNews, 30, "National and international news.", {12}},
        {"Night at the Pictures", kCategoryMovies, 120, "A heist goes wrong in a rain-soaked city.", {19, 8}},
        {"Fun Factory", kCategoryChildrens, 30, "Cartoons, games and a science experiment.", {16, 6}},
        {"Live Lounge Sessions", kCategoryMusic, 60, "Bands play live in the studio.", {10}},
        {"Road Trip", kCategoryTravel, 60, "Two friends drive from coast to coast.", {7, 14}},
        {"Saturday Spectacular", kCategoryEntertainment, 90, "Songs, games and surprises.", {16, 10}},
        {"Old Stones", kCategoryHistory, 60, "The history hidden in a country churchyard.", {5, 18}},
        {"Cricket Highlights", kCategorySports, 60, "The best of the day's play.", {1}},
    };
    return shows;
}

// A small deterministic generator, so that one date gives the same listings.
uint32_t Mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

// The schedule description: episode line, text, people and qualifiers.
std::string Description(const Show& show, uint32_t seed)
{
    std::string text;
    const bool series =
        show.category == kCategoryDramas || show.category == kCategorySoaps || show.category == kCategoryComedies;
    if (series)
        text += "Episode " + std::to_string(seed % 12 + 1) + ". Series " + std::to_string(seed % 5 + 1) + ", episode " +
                std::to_string(seed % 12 + 1) + ".\r\n";
    text += show.blurb;
    const size_t count = sizeof kPeople / sizeof *kPeople;
    if (show.category == kCategoryMovies || show.category == kCategoryDramas || show.category == kCategoryComedies) {
        text += std::string(" Director: ") + kPeople[seed % count] + "\r";
        text += std::string("Starring: ") + kPeople[(seed + 3) % count] + ", " + kPeople[(seed + 5) % count] + "\r";
    }
    std::string qualifiers = "Subtitles";
    if (show.category == kCategoryMovies)
        qualifiers += ", " + std::to_string(1970 + seed % 50) + ", " + std::to_string(seed % 5 + 1) + " Star, " +
                      (seed % 2 ? "15" : "PG");
    return text + "(" + qualifiers + ")";
}

// One channel's day of listings, one programme after another from midnight UTC.
ChannelPlan DayPlan(const Channel& channel, uint32_t dayStart, uint32_t day)
{
    ChannelPlan plan;
    plan.uChannelID = channel.id;
    uint32_t count = 0;
    for (uint32_t t = dayStart; t < dayStart + 86400; ++count) {
        const uint32_t seed = Mix(channel.id * 7919u + day * 104729u + count);
        const Show& show = Shows()[seed % Shows().size()];
        PlannedProgramme& programme = plan.programmes.emplace_back();
        programme.bStartValid = true;
        programme.uStart = t;
        programme.nDuration = uint16_t(std::min<uint32_t>(show.minutes, (dayStart + 86400 - t) / 60));
        programme.strTitle = show.title;
        programme.nCategoryID = show.category;
        programme.strDescription = Description(show, seed);
        programme.keywords = show.keywords;
        programme.uProgrammeID = channel.id * 100000u + day * 1000u + count;
        t += uint32_t(programme.nDuration) * 60;
    }
    return plan;
}

// A logo as wide as the popups' logo box (77 by 37 pixels): a rounded plate of the channel's
// colour with the channel's name on it, white on a dark colour and dark on a light one, in the
// largest of three sizes at which it fits (on more lines, whole words each).
bool WriteLogo(const std::string& path, const Channel& channel)
{
    constexpr int kWidth = 77, kHeight = 37, kInset = 4, kWidthInside = kWidth - 2 * kInset;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
    plat::Surface surface{pixels.data(), kWidth, kHeight, kWidth * 4};
    const uint32_t plate = uint32_t(channel.r) | uint32_t(channel.g) << 8 | uint32_t(channel.b) << 16;
    const bool light = channel.r * 299 + channel.g * 587 + channel.b * 114 > 150000;
    const uint32_t ink = light ? 0x332A22u : 0xFFFFFFu;  // red lowest: a dark slate, or white

    CDrawDC* dc = KRDC_CreateDC(nullptr, &surface, false);
    dc->FillRoundRect({0, 0, kWidth, kHeight}, plate, 6);
    plat::Size size;
    for (int points : {9, 8, 7}) {
        dc->SelectFontByName("Tahoma", points, true, false, false);
        int widestWord = 0;
        for (size_t start = 0; start < channel.name.size();) {
            const size_t end = std::min(channel.name.find(' ', start), channel.name.size());
            widestWord = std::max(widestWord, int(dc->MeasureText(channel.name.substr(start, end - start)).cx));
            start = end + 1;
        }
        size = dc->MeasureTextWrapped(kWidthInside, channel.name);
        if (widestWord <= kWidthInside && size.cy <= kHeight - 2)
            break;
    }
    dc->DrawTextWrapped(kInset, (kHeight - size.cy) / 2, channel.name, ink, kWidthInside, 1, kHeight);
    KRDC_DestroyDC(dc);
    return WritePngFile(path, surface, true);
}

// The twenty demo channels, each with a colour of its own for its logo.
std::vector<Channel> DemoChannels()
{
    const char* const names[] = {"Quilvo One",          "Quilvo Two",   "Channel North",  "Channel South",
                                 "Harbour TV",          "Metro",        "Film Four Ever", "Newsline 24",
                                 "Sports Arena",        "Kids Zone",    "Music Box",      "Discovery Lane",
                                 "Comedy Central Plus", "Drama House",  "Lifestyle",      "Quiz Channel",
                                 "History Hour",        "Nature World", "Late Show",      "Community TV"};
    std::vector<Channel> channels;
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t c = Mix(i + 1);
        channels.push_back({kFirstChannel + i, names[i], std::string(names[i]).substr(0, 8),
                            GuideCategories()[i % 12].pszName, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    return channels;
}

bool Write(const std::string& path, const std::string& bytes)
{
    if (!CreateFolderChain(FolderOf(path)) || !WriteTextFile(path, bytes)) {
        std::fprintf(stderr, "qvl-demo-content: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return Write(path, std::string(bytes.begin(), bytes.end()));
}

// --xmltv FILE [--date YYYY-MM-DD] [--days N] [--channels N] [--logos FOLDER]
int WriteGuide(int argc, char** argv)
{
    DemoGuideOptions options;
    options.nFirstDay = plat::NowUnix();
    std::string path;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        unsigned year = 0, month = 0, day = 0;
        if (arg == "--xmltv")
            path = value;
        else if (arg == "--date" && std::sscanf(value.c_str(), "%4u-%2u-%2u", &year, &month, &day) == 3)
            options.nFirstDay = xmltv::CivilToUnix(year, month, day, 12, 0, 0);
        else if (arg == "--days" && std::stoul("0" + value) > 0)
            options.nDays = uint32_t(std::stoul(value));
        else if (arg == "--channels" && std::stoul("0" + value) > 0)
            options.nChannels = uint32_t(std::min<unsigned long>(std::stoul(value), 100000));
        else if (arg == "--logos" && !value.empty())
            options.strLogoFolder = WithSlash(std::filesystem::absolute(value).lexically_normal().string());
        else
            path.clear(), i = argc;
    }
    if (path.empty() || argc % 2 == 0) {
        std::fprintf(stderr, "usage: qvl-demo-content --xmltv FILE [--date YYYY-MM-DD] [--days N] [--channels N] "
                             "[--logos FOLDER]\n");
        return 2;
    }
    if (!options.strLogoFolder.empty()) {
        // The named channels' logos, as the content folder has them, for the guide's <icon>s.
        bool ok = CreateFolderChain(options.strLogoFolder);
        KRDC_Startup("...", 0, 0);
        const std::vector<Channel> channels = DemoChannels();
        for (size_t i = 0; ok && i < channels.size() && i < options.nChannels; ++i)
            ok = WriteLogo(options.strLogoFolder + std::to_string(i + 1) + ".png", channels[i]);
        KRDC_Shutdown();
        if (!ok) {
            std::fprintf(stderr, "qvl-demo-content: cannot write the logos in %s\n", options.strLogoFolder.c_str());
            return 1;
        }
    }
    std::string error;
    if (!WriteDemoGuide(path, options, error)) {
        std::fprintf(stderr, "qvl-demo-content: %s\n", error.c_str());
        return 1;
    }
    std::printf("demo guide of %u channels, %u days in %s\n", options.nChannels, options.nDays, path.c_str());
    return 0;
}

}  // namespace

// fontconfig, through which the logos' names are drawn, keeps its configuration and caches for
// the whole process. Sanitized builds are told so here, as tests/lsan.supp tells them for the
// program, so that every test that makes demo content sees a clean exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--xmltv")
        return WriteGuide(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvl-demo-content OUT | --xmltv FILE [--date YYYY-MM-DD] [--days N] [--channels N] "
                             "[--logos FOLDER]\n");
        return 2;
    }
    const std::string out = WithSlash(argv[1]);
    const std::string files = out + "files/";

    const std::vector<Channel> channels = DemoChannels();

    std::vector<ServiceChannel> region, extra;
    bool ok = true;
    KRDC_Startup("...", 0, 0);  // for the names on the logos
    for (size_t i = 0; i < channels.size(); ++i) {
        const Channel& ch = channels[i];
        (i < 16 ? region : extra).push_back({ch.id, ch.name, ch.shortName, ch.category});
        ok = CreateFolderChain(files + "channel-images-folder") &&
             WriteLogo(files + "channel-images-folder/" + std::to_string(ch.id) + ".ch", ch) && ok;
    }
    KRDC_Shutdown();
    std::vector<ServiceChannel> all = region;
    all.insert(all.end(), extra.begin(), extra.end());
    ok = Write(files + "channels-folder/channels", EncodeChannelsFile(all)) && ok;
    ok = Write(files + "default-theme-folder/region.dat", RegionFile(kRegionID, "Demo Region", region, extra)) && ok;
    ok = Write(files + "app-folder/category", EncodeCategoryFile(GuideCategories())) && ok;
    std::vector<std::string> keywords(std::begin(kKeywords), std::end(kKeywords));
    ok = Write(files + "app-folder/keywords", EncodeKeywordsFile(keywords)) && ok;

    const uint32_t today = uint32_t(plat::NowUnix() / 86400 * 86400);
    for (const Channel& ch : channels)
        for (uint32_t day = 0; day < kDays; ++day)
            ok = Write(out + "updates/" + UpdateFileName(ch.id, day + 1),
                       EncodeUpdateFile({DayPlan(ch, today + day * 86400, day)})) &&
                 ok;
    if (!ok)
        return 1;
    std::printf("demo content for region %u, %zu channels, %u days from today in %s\n", kRegionID, channels.size(),
                kDays, out.c_str());
    return 0;
}
