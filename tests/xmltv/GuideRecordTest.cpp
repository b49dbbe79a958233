// Guide programmes made into listings records: the description is read back with the
// program's own details parser, so each part has to land where the program looks for it.
#include <gtest/gtest.h>

#include "listings/ProgrammeDetails.h"
#include "tests/xmltv/GuideFixture.h"
#include "tools/common/GuideCategories.h"
#include "tools/common/GuideRecord.h"
#include "tools/common/GuideText.h"

namespace {

using Names = std::vector<std::string>;

// The fixture guide is parsed once, on the first call. Programmes are found by title in any
// language. A missing title fails an EXPECT and returns an empty programme, so the test goes on.
const xmltv::Programme& FixtureProgramme(const std::string& title)
{
    static CCollected guide = [] {
        CCollected c;
        // The same day number as kDay in the import tests.
        EXPECT_EQ(ReadGuide(GuideFixture(1796083200), c), "");
        return c;
    }();
    const xmltv::Programme* p = guide.Find(title);
    EXPECT_NE(p, nullptr) << title;
    static xmltv::Programme none;
    return p ? *p : none;
}

TEST(GuideRecord, EveryPartOfADramaIsReadBackByTheProgramme)
{
    const GuideRecord record = MakeGuideRecord(FixtureProgramme("The Long Case"), "");
    EXPECT_EQ(record.strTitle, "The Long Case");
    EXPECT_EQ(record.nCategoryID, kCategoryDramas);  // "Crime" and "Krimi" are drama too
    // None of the drama's categories is left over as a keyword, because each of them maps to
    // drama.
    EXPECT_TRUE(record.keywords.empty());

    // MakeGuideRecord packs every part into strDescription, and CProgrammeDetails parses them back
    // out. Each check below is a place where the parser looks.
    const CProgrammeDetails details(record.strDescription);
    EXPECT_EQ(details.GetEpisodeName(), "The Quiet Town");
    // The episode details join the episode name with series and episode text that includes the
    // total number of episodes.
    EXPECT_EQ(details.GetEpisodeDetails(), "The Quiet Town. Series 3, episode 5 of 10.");
    EXPECT_EQ(details.GetSeriesNumber(), 3);
    EXPECT_EQ(details.GetEpisodeNumber(), 5);
    EXPECT_EQ(details.GetDescription(), "Detectives reopen a cold case.");
    EXPECT_EQ(details.GetPeople(kRoleDirector), Names{"Ada Brennan"});
    // Roles shown in parentheses follow each name, and the presenter counts among the stars.
    EXPECT_EQ(details.GetPeople(kRoleStarring), (Names{"Tom Okafor (Inspector Hale)", "Owen Price (presenter)"}));
    EXPECT_EQ(details.GetPeople(kRoleGuestStarring), Names{"Nora Quinn (Mrs Dale)"});
    EXPECT_EQ(details.GetPeople(kRoleWriter), Names{"Raj Patel"});
    // The qualifiers come in this order: year, subtitles, star rating, certificate, repeat.
    EXPECT_EQ(details.GetQualifiers(), "2019, Subtitles, 4 Star, 15, Repeat");
    EXPECT_EQ(details.GetYear(), 2019);
    EXPECT_EQ(details.GetStarRating(), 4);
    EXPECT_EQ(details.GetCertificate(), "15");

    // In German: the German title and text, the rest the same.
    const GuideRecord german = MakeGuideRecord(FixtureProgramme("The Long Case"), "de");
    EXPECT_EQ(german.strTitle, "Der lange Fall");
    EXPECT_EQ(CProgrammeDetails(german.strDescription).GetDescription(), "Ermittler rollen einen alten Fall neu auf.");
    EXPECT_EQ(CProgrammeDetails(german.strDescription).GetEpisodeNumber(), 5);
}

TEST(GuideRecord, TitlesCategoriesAndKeywordsOfTheFixture)
{
    // lang picks the title and description of that language when the guide has one. Keywords are
    // categories that are not the programme's own category.
    struct Case {
        const char* title;
        const char* lang;
        const char* recordTitle;
        uint16_t category;
        Names keywords;
        const char* description;
    } cases[] = {
        {"Morning Cartoons", "de", "Morgen-Trickfilme", kCategoryChildrens, {"Animation"}, ""},
        {"Breakfast News", "", "Breakfast News", kCategoryNews, {}, ""},
        {"Night at the Pictures", "", "Night at the Pictures", kCategoryMovies, {"Thriller"}, ""},
        {"ニュース7", "", "ニュース7", kCategoryNews, {}, ""},
        {"ニュース7", "en-GB", "News at Seven", kCategoryNews, {}, ""},
        {"天気予報", "", "天気予報", kUnknownCategoryID, {"天気"}, ""},
        {"Ночной фильм", "ru", "Ночной фильм", kCategoryMovies, {}, "Фильм о городе."},
        {"Tags <b>Bold</b> & Co",
         "",
         "Tags <b>Bold</b> & Co",
         kCategoryGameShows,
         {},
         "Markup <script>alert(1)</script> stays text."},
    };
    // The description is checked as read back through the parser. Markup in the fixture must come
    // back as the same literal text.
    for (const Case& c : cases) {
        const GuideRecord r = MakeGuideRecord(FixtureProgramme(c.title), c.lang);
        EXPECT_EQ(r.strTitle, c.recordTitle) << c.title;
        EXPECT_EQ(r.nCategoryID, c.category) << c.title;
        EXPECT_EQ(r.keywords, c.keywords) << c.title;
        EXPECT_EQ(CProgrammeDetails(r.strDescription).GetDescription(), c.description) << c.title;
    }
}

// Builds a programme titled "Title". An empty sub or desc adds no entry at all rather than an
// empty one.
xmltv::Programme Make(std::vector<std::pair<std::string, std::string>> episodeNums, const std::string& sub,
                      const std::string& desc, std::vector<xmltv::Credit> credits = {})
{
    xmltv::Programme p;
    p.titles.push_back({"", "Title"});
    if (!sub.empty())
        p.subTitles.push_back({"", sub});
    if (!desc.empty())
        p.descs.push_back({"", desc});
    p.episodeNums = std::move(episodeNums);
    p.credits = std::move(credits);
    return p;
}

TEST(GuideRecord, EpisodeLinesAndTextsThatCouldMisleadTheParser)
{
    const std::vector<xmltv::Credit> star = {{"actor", "Ann Lee", "", false}};
    // xmltv_ns numbers count from zero: "0.0." is series 1, episode 1, and " . 11 / 12 . " is
    // episode 12. Onscreen text is kept as written and parsed to no numbers. Series words in a
    // sub-title or text stay text. Line breaks and commas are removed so they cannot split fields;
    // for example "Lee, Ann\r" becomes "Lee Ann".
    struct Case {
        const char* name;
        xmltv::Programme programme;
        const char* episodeName;
        uint16_t series, episode;
        const char* description;
        Names stars;
    } cases[] = {
        {"season and episode", Make({{"xmltv_ns", "0.0."}}, "", "Text."), "", 1, 1, "Text.", {}},
        {"episode alone", Make({{"xmltv_ns", " . 11 / 12 . "}}, "Pilot", "Text."), "Pilot.", 0, 12, "Text.", {}},
        {"part in the qualifiers", Make({{"xmltv_ns", "..1/3"}}, "", "Text."), "", 0, 2, "Text.", {}},
        {"on screen as written", Make({{"onscreen", "S02E07"}}, "Sub", "Text."), "Sub. S02E07", 0, 0, "Text.", {}},
        {"sub-title alone", Make({}, "World Series Final", "Text."), "World Series Final", 0, 0, "Text.", {}},
        {"a series word in the text",
         Make({}, "", "Series 2, the story so far.", star),
         "",
         0,
         0,
         "Series 2, the story so far.",
         {"Ann Lee"}},
        {"a text that ends in parentheses", Make({}, "", "The story (part one)"), "", 0, 0, "The story (part one)", {}},
        {"line breaks and commas in texts",
         Make({}, "Two\r\nlines", "First.\rSecond.\n", {{"actor", "Lee, Ann\r", "Her, self", false}}),
         "Two lines",
         0,
         0,
         "First. Second.",
         {"Lee Ann (Her self)"}},
        {"guests alone are the stars",
         Make({}, "", "Chat.", {{"guest", "Sam Adeyemi", "", false}}),
         "",
         0,
         0,
         "Chat.",
         {"Sam Adeyemi"}},
    };
    for (const Case& c : cases) {
        const GuideRecord r = MakeGuideRecord(c.programme, "");
        const CProgrammeDetails d(r.strDescription);
        EXPECT_EQ(d.GetEpisodeName(), c.episodeName) << c.name;
        EXPECT_EQ(d.GetSeriesNumber(), c.series) << c.name;
        EXPECT_EQ(d.GetEpisodeNumber(), c.episode) << c.name;
        // The raw description is printed on failure, to show where a part landed.
        EXPECT_EQ(d.GetDescription(), c.description) << c.name << ": " << r.strDescription;
        EXPECT_EQ(d.GetPeople(kRoleStarring), c.stars) << c.name;
    }
}

TEST(GuideRecord, CategoryWordsOfSeveralLanguages)
{
    struct Case {
        const char* text;
        uint16_t id;
    } cases[] = {
        {"Movie", kCategoryMovies},
        {"FILM", kCategoryMovies},
        {"Spielfilm", kCategoryMovies},
        {"Movie / Drama", kCategoryMovies},
        {"News", kCategoryNews},
        {"Nachrichten", kCategoryNews},
        {"Actualités", kCategoryNews},
        {"News / Current affairs", kCategoryNews},
        {"Sports", kCategorySports},
        {"Fußball", kCategorySports},
        {"Deportes", kCategorySports},
        {"Drama", kCategoryDramas},
        {"Crime drama", kCategoryDramas},
        {"Series", kCategorySeries},
        {"Science fiction", kCategoryScienceFiction},
        {"Science", kCategoryScience},
        {"Sitcom", kCategorySitcoms},
        {"Comedy", kCategoryComedies},
        {"Documentary", kCategoryDocumentaries},
        {"Dokumentation", kCategoryDocumentaries},
        {"Documentaire", kCategoryDocumentaries},
        {"Nature", kCategoryNature},
        {"History", kCategoryHistory},
        {"Children", kCategoryChildrens},
        {"Children's / Youth programmes", kCategoryChildrens},
        {"Kinder", kCategoryChildrens},
        {"Animation", kCategoryAnimations},
        {"Music", kCategoryMusic},
        {"Entertainment", kCategoryEntertainment},
        {"Talk show", kCategoryTalkShows},
        {"Reality", kCategoryReality},
        {"Soap", kCategorySoaps},
        {"Soap opera", kCategorySoaps},
        {"Cookery", kCategoryCookery},
        {"Travel", kCategoryTravel},
        {"Lifestyle", kCategoryMagazines},
        {"Game show", kCategoryGameShows},
        {"Quiz", kCategoryQuizShows},
        {"Filmmusik", 0},
        {"Newsletter", 0},
        {"Something else", 0},
        {"Художественный фильм", kCategoryMovies},
        {"Новости", kCategoryNews},
        {"アニメ", kCategoryAnimations},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CategoryOfGuideText(c.text), c.id) << c.text;
}

// Clean trims the ends, turns line breaks, tabs and controls into single spaces, replaces bad
// bytes, and cuts at max bytes on a character boundary. "ααα" is 6 bytes, so 5 keeps 4 bytes,
// "αα"; "日本語" is 9 bytes, so 7 keeps 6.
TEST(GuideText, CleaningKeepsValidUtf8OnOneLineWithinItsLength)
{
    struct Case {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"  plain  text ", 100, "plain text"},
        {"a\r\nb\tc\x01"
         "d",
         100, "a b c d"},
        {"caf\xE9", 100, "caf\xEF\xBF\xBD"},
        {"\xED\xA0\x80", 100, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xC2\x85next", 100, "next"},  // C1 control
        {"ααα", 5, "αα"},  // no half character
        {"日本語", 7, "日本"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guidetext::Clean(c.in, c.max), c.out) << c.in;

    // A stream cut inside a sequence is repaired as if it came whole.
    guidetext::CUtf8Repair repair;
    std::string out;
    const std::string text = "ü\x01日\xFF";
    // Feeding one byte at a time splits every multi-byte character across calls.
    for (char c : text)
        repair.Feed(&c, 1, out);
    repair.Finish(out);
    EXPECT_EQ(out, "ü 日\xEF\xBF\xBD");
    // Two repairs: the control byte became a space, and the final bad byte was replaced.
    EXPECT_EQ(repair.Repairs(), 2u);
}

}  // namespace
