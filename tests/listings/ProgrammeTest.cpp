/*
 * Checks how CProgrammeDetails splits a raw description and how CProgramme exposes its fields. The
 * raw text is read as an optional episode line at the start, then a description, then a people
 * section that begins at a role label, and finally a parenthesised group of qualifiers. The
 * qualifiers give a year, a star rating, a certificate and a part number. AppendPeople is compared
 * with the full parse to show that both read the people section alike. The CProgramme tests change
 * the shared category list, drive a fake clock, and clear the categories at the end.
 */
#include "listings/Programme.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/Clock.h"
#include "tests/support/ScopedFakeClock.h"

namespace {

using Names = std::vector<std::string>;

// One description is walked through every getter. The episode name is the text before ". Series",
// and the description stops at the first role label, even on the same line. The trailing group
// gives year 1999, 3 stars and certificate PG.
TEST(ProgrammeDetails, WorkedExample)
{
    const CProgrammeDetails d("The Big Day. Series 3, episode 5.\r\nText. Director: A\rStarring: B, C\r"
                              "(Subtitles, 1999, 3 Star, PG)");
    EXPECT_EQ(d.GetEpisodeName(), "The Big Day");
    EXPECT_EQ(d.GetEpisodeDetails(), "The Big Day. Series 3, episode 5.");
    EXPECT_EQ(d.GetSeriesNumber(), 3);
    EXPECT_EQ(d.GetEpisodeNumber(), 5);
    EXPECT_EQ(d.GetSeriesNumberText(), "3");
    EXPECT_EQ(d.GetEpisodeNumberText(), "5");
    EXPECT_FALSE(d.IsSpecialEpisode());
    EXPECT_EQ(d.GetDescription(), "Text.");
    EXPECT_EQ(d.GetPeople(kRoleDirector), Names{"A"});
    // GetPeople matches the role label whatever its letter case, and a role that is absent gives
    // an empty list.
    EXPECT_EQ(d.GetPeople("starring:"), (Names{"B", "C"}));
    EXPECT_EQ(d.GetPeople(kRoleGuestStarring), Names{});
    EXPECT_EQ(d.GetPeople("Narrator:"), Names{});
    EXPECT_EQ(d.GetQualifiers(), "Subtitles, 1999, 3 Star, PG");
    EXPECT_EQ(d.GetYear(), 1999);
    EXPECT_EQ(d.GetStarRating(), 3);
    EXPECT_EQ(d.GetCertificate(), "PG");
}

// Expected results for one raw description, where empty texts and zeros mean that part was not
// found.
struct DetailsCase {
    const char* raw;
    const char* episodeName;
    const char* episodeDetails;
    int series;
    int episode;
    bool special;
    const char* description;
    const char* qualifiers;
};

TEST(ProgrammeDetails, EpisodeLinesAndDescriptions)
{
    // Besides the "Series N, episode" form, a sentence break ". " followed by a line break also
    // ends an episode line, and the text before it becomes the episode name. "Special Episode N"
    // and "Episode N" are cut off the name and set the episode number, and the first form marks a
    // special only when N is not 0. Text matching none of these forms stays as description.
    const DetailsCase cases[] = {
        // No line break and no sentence break: everything but the qualifiers is description.
        {"A quiet film about bees. (Subtitles)", "", "", 0, 0, false, "A quiet film about bees.", "Subtitles"},
        // "Series" without a comma after its number.
        {"Big Night. Series 2 Special\r\nText.", "", "", 0, 0, false, "Big Night. Series 2 Special\r\nText.", ""},
        {"Big Match Special Episode 3. \r\nHighlights.", "Big Match", "Big Match Special Episode 3.", 0, 3, true,
         "Highlights.", ""},
        {"Finale Special Episode 0. \r\nEnd.", "Finale Special Episode 0", "Finale Special Episode 0.", 0, 0, false,
         "End.", ""},
        {"Night Shift Episode 4. \nLate.", "Night Shift", "Night Shift Episode 4.", 0, 4, false, "Late.", ""},
        // A sentence break ending in a lone CR: the description starts right after it.
        {"Title. \rDescription here", "Title", "Title.", 0, 0, false, "Description here", ""},
        {"Drama. (Part 2)", "", "", 0, 2, false, "Drama.", "Part 2"},
        {"Drama. (Part 2)\r\n\r\n", "", "", 0, 2, false, "Drama.", "Part 2"},
        // The series form with nothing after "episode": the number reads as 0.
        {"Show. Series 3, episode\r", "Show", "Show. Series 3, episod.", 3, 0, false, "", ""},
        // The series form without any "episode": the whole text is the description.
        {"Show. Series 3, the end\rText", "Show", "Show. Series 3, the en", 0, 0, false,
         "Show. Series 3, the end\rText", ""},
        {"Series 1, episode 2\rPlot (12A)", "", "Series 1, episode .", 1, 2, false, "Plot", "12A"},
        // The last "Series" of the first line is the episode line's; one after the first line
        // break is description.
        {"Series 9 of Series 3, episode 5.\rText", "Series 9 o", "Series 9 of Series 3, episode 5.", 3, 5, false,
         "Text", ""},
        {"Plot. \rSeries 3, episode 5.\rText", "Plot", "Plot.", 0, 0, false, "Series 3, episode 5.\rText", ""},
        {"", "", "", 0, 0, false, "", ""},
    };
    for (const DetailsCase& c : cases) {
        SCOPED_TRACE(c.raw);
        const CProgrammeDetails d(c.raw);
        EXPECT_EQ(d.GetEpisodeName(), c.episodeName);
        EXPECT_EQ(d.GetEpisodeDetails(), c.episodeDetails);
        EXPECT_EQ(d.GetSeriesNumber(), c.series);
        EXPECT_EQ(d.GetEpisodeNumber(), c.episode);
        EXPECT_EQ(d.IsSpecialEpisode(), c.special);
        EXPECT_EQ(d.GetDescription(), c.description);
        EXPECT_EQ(d.GetQualifiers(), c.qualifiers);
    }
    // The "(Part N)" qualifier fills the episode number text, as the series form does. The
    // "Episode N" form sets the number but leaves the text empty.
    EXPECT_EQ(CProgrammeDetails("Drama. (Part 2)").GetEpisodeNumberText(), "2");
    EXPECT_EQ(CProgrammeDetails("Night Shift Episode 4. \nLate.").GetEpisodeNumberText(), "");
}

TEST(ProgrammeDetails, PeopleSections)
{
    // "Starring:" is also found inside "Guest Starring:", so both lists hold the guests.
    const CProgrammeDetails withDirector("Plot.\rDirector: D\rGuest Starring: G1, G2\rStarring: S\r(1999)");
    // The description ends where the first role label begins, and the "(1999)" group after the
    // people is still read as qualifiers.
    EXPECT_EQ(withDirector.GetDescription(), "Plot.");
    EXPECT_EQ(withDirector.GetPeople(kRoleDirector), Names{"D"});
    EXPECT_EQ(withDirector.GetPeople(kRoleGuestStarring), (Names{"G1", "G2"}));
    EXPECT_EQ(withDirector.GetPeople(kRoleStarring), (Names{"G1", "G2"}));
    EXPECT_EQ(withDirector.GetYear(), 1999);

    // Without a director the section starts at "Guest Starring:", not inside it.
    const CProgrammeDetails guestsFirst("Plot.\rGuest Starring: G\rStarring: S");
    EXPECT_EQ(guestsFirst.GetDescription(), "Plot.");
    EXPECT_EQ(guestsFirst.GetPeople(kRoleGuestStarring), Names{"G"});

    // Names are trimmed, and empty entries left by stray commas are dropped. Once inside the
    // section, "WRITER:" in capitals still matches the writer role.
    const CProgrammeDetails crew("Plot.\rStarring:   A ,  B,C,\rWRITER: W\rExecutive Producer: E\r");
    EXPECT_EQ(crew.GetPeople(kRoleStarring), (Names{"A", "B", "C"}));
    EXPECT_EQ(crew.GetPeople(kRoleWriter), Names{"W"});
    EXPECT_EQ(crew.GetPeople(kRoleExecutiveProducer), Names{"E"});
    EXPECT_EQ(crew.GetPeople(kRoleProducer), Names{"E"});  // found inside "Executive Producer:"
    EXPECT_EQ(crew.GetDescription(), "Plot.");
}

// The person list's reading of the people section alone finds what the full parse finds: every
// role's names, role by role, wherever the episode line ends and the section begins.
TEST(ProgrammeDetails, PeopleAloneMatchTheFullParse)
{
    const char* const descriptions[] = {
        "",
        "Plot.\rDirector: D\rGuest Starring: G1, G2\rStarring: S\r(1999)",
        "Plot.\rGuest Starring: G\rStarring: S",
        "Plot.\rStarring:   A ,  B,C,\rWRITER: W\rExecutive Producer: E\r",
        "Name. Series 3, episode 5.\rDirector: A\rStarring: B, C\rProducer: P",
        "Series 3, episode 5 Director: A\rStarring: B",  // the director is in the episode line
        "Series 3 Director: B. \rStarring: C",  // no comma: the sentence break ends the line
        "Series 3, no ep Director: A\rStarring: B",  // no "episode": all description, no people
        "Director: A. \rStarring: B",  // the first sentence is the episode name
        "Director: A. \r\nStarring: B\r\nWriter: W",
        "Series 0, episode 2\rDirector: A",
        "Series 65536, episode 2\rDirector: A. \rStarring: S",  // the series number wraps to 0
        "Series 70000, episode 1\rDirector: Z",
        "Plot.\rdirector: a\rStarring: b\rwriter: w",  // the section starts at "Starring:"
        "Plot with Director: in it\rDirector: X, , Y ,\rStarring: \rWriter:W",
        "Special Episode 2. \rDirector: Ann Lee\rStarring: Zoë Quist, Bo Ek\r(Subtitles, 2001, 15)",
        "Plot.\nDirector: A\nStarring: B",  // no CR: each label reads to the end of the text
        "Guest Starring: G",
        "Starring: S",
        "Series 1, episode 1\r",
        "Series 9 of Series 3, episode 5.\rDirector: D",
        "Plot. \rSeries 3, episode 5.\rStarring: S",
    };
    // The expected list joins GetPeople over kRoleLabels in their order, so a name found under two
    // labels, such as guests under "Starring:", appears twice.
    for (const char* raw : descriptions) {
        SCOPED_TRACE(raw);
        const CProgrammeDetails details(raw);
        Names expected;
        for (const char* role : kRoleLabels)
            for (const std::string& name : details.GetPeople(role))
                expected.push_back(name);
        // Starting from a non-empty vector checks that AppendPeople adds after the entries already
        // there rather than clearing them.
        Names names = {"kept"};
        CProgrammeDetails::AppendPeople(raw, names);
        expected.insert(expected.begin(), "kept");
        EXPECT_EQ(names, expected);
    }
}

TEST(ProgrammeDetails, QualifierValues)
{
    const struct {
        const char* qualifiers;
        int year;
        int stars;
        const char* certificate;
    } cases[] = {
        {"(1999)", 1999, 0, ""},
        {"(21999)", 0, 0, ""},
        {"(Subtitles, 2004)", 2004, 0, ""},
        {"(Colour, 1999 remake)", 0, 0, ""},
        {"(4 Star, 15)", 0, 4, "15"},
        {"(Subtitles, UC)", 0, 0, "UC"},
        {"(12A, Widescreen)", 0, 0, "12A"},
        {"(R18, 3000)", 0, 0, "R18"},
        {"(Repeat)", 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qualifiers);
        // Each group is put after "Film. " so that it is the trailing qualifier group. In these
        // cases a year comes only from a four-digit entry standing alone, so "21999", "1999
        // remake" and "3000" give no year.
        const CProgrammeDetails d(std::string("Film. ") + c.qualifiers);
        EXPECT_EQ(d.GetYear(), c.year);
        EXPECT_EQ(d.GetStarRating(), c.stars);
        EXPECT_EQ(d.GetCertificate(), c.certificate);
    }
}

TEST(Programme, FieldsCategoryAndPlaceholders)
{
    // SetCategories replaces the contents of the shared list in which every CProgramme looks up
    // its category. The test clears the list again at the end.
    CCategoryList::Instance().SetCategories({std::make_shared<CCategory>(7, "Films")});
    const auto assignment = std::make_shared<CChannelAssignment>(0, 21, "21", "");
    const uint32_t start = 1711846800;  // 02:00 BST, 31 March 2024
    CProgramme film("Film", "A film. (1999)", 7, start, start + 95 * 60, 555, 21, assignment, {1, 9}, start - 10);
    EXPECT_EQ(film.GetCategory()->GetName(), "Films");
    // The duration is in minutes: 95 * 60 seconds lie between the start and the end.
    EXPECT_EQ(film.GetDuration(), 95);
    EXPECT_EQ(film.GetDurationSummary(), "1 hour and 35 minutes");
    // Keyword IDs 1 and 9 index the names given. ID 1 picks "b", and ID 9, past the end of the two
    // names, gives an empty text.
    EXPECT_EQ(film.GetKeywordNames({"a", "b"}), (Names{"b", ""}));
    EXPECT_EQ(film.GetDetails().GetYear(), 1999);
    EXPECT_EQ(film.GetChannelAssignment(), assignment);

    const CProgramme unknown("X", "", 999, start, start + 60, 1, 21, nullptr, {}, 0);
    // The unknown category ID 999 falls back to the category with ID 33, named "Unknown", even
    // though the list holds only "Films".
    EXPECT_EQ(unknown.GetCategory()->GetID(), 33u);
    EXPECT_EQ(unknown.GetCategory()->GetName(), "Unknown");

    {
        // With the clock one minute after the start, the programme is on, and 94 of its 95 minutes
        // remain.
        CScopedFakeClock clock(start + 60);
        EXPECT_TRUE(film.IsOnNow());
        EXPECT_FALSE(film.IsOld());
        EXPECT_EQ(film.GetTimeSummary(), "1 hour and 34 minutes left");
        // The clock is now 96 minutes after the start, past the end, so the programme is old and
        // no longer on.
        clock.Advance(95 * 60);
        EXPECT_TRUE(film.IsOld());
        EXPECT_FALSE(film.IsOnNow());
    }

    // A gap placeholder of exactly six hours keeps an empty title. One a minute longer gets a text
    // naming its local end: 02:00 BST plus 6 hours 1 minute is 08:01.
    CProgramme shortGap("", "", 33, start, start + 6 * 3600, 0, 21, nullptr, {}, 0);
    shortGap.MarkPlaceholder(CProgramme::kGapPlaceholder);
    EXPECT_EQ(shortGap.GetTitle(), "");
    CProgramme longGap("", "", 33, start, start + 6 * 3600 + 60, 0, 21, nullptr, {}, 0);
    longGap.MarkPlaceholder(CProgramme::kGapPlaceholder);
    EXPECT_EQ(longGap.GetPlaceholderKind(), CProgramme::kGapPlaceholder);
    EXPECT_EQ(longGap.GetTitle(), "Programmes start again on Sunday, March 31, 2024 at 08:01");
    CProgrammeList list;
    // The start lies just past the signed 32-bit limit and must still read as 2038.
    list.Add(std::make_shared<CProgramme>("after 2038", "", 1, 0x80000000u + 60, 0xF0000000u, 2, 21, nullptr,
                                          std::vector<uint16_t>{}, 0));
    EXPECT_EQ(list.GetAt(0)->GetStart().GetYear(), 2038);
    EXPECT_EQ(list.GetAt(0)->GetDuration(), 0xFFFF);  // too long for 16 bits: held at the most
    // Clearing the shared list leaves no category behind for later tests.
    CCategoryList::Instance().SetCategories({});
}

TEST(Programme, DetailsAreBuiltOnceAcrossThreads)
{
    const auto p = std::make_shared<CProgramme>("T", "Plot.\rStarring: A, B", 1, 100, 200, 1, 1, nullptr,
                                                std::vector<uint16_t>{}, 0);
    // Four threads call GetDetails at once on the same programme. Every pointer they get back must
    // be the same, so the details are parsed once and then shared.
    const CProgrammeDetails* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&p, &slot] { slot = &p->GetDetails(); });
    for (auto& t : threads)
        t.join();
    for (const auto* d : seen)
        EXPECT_EQ(d, seen[0]);
    EXPECT_EQ(seen[0]->GetPeople(kRoleStarring), (Names{"A", "B"}));
}

}  // namespace
