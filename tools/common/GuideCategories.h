// The programme categories our listings service serves (the "category" file, numbered as the
// service numbers them) and the words that guides use for them: a guide's category text is
// mapped to one of these ids, or to "Unknown" (id 33, the program's default category) when no
// word of the table matches.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

struct GuideCategory {
    uint16_t nID;
    const char* pszName;
};

// The service's ids of the categories that guide words and the demo listings map to; the
// options' default views are Movies (2), Sports (8) and Soaps (4).
enum GuideCategoryID : uint16_t {
    kCategoryMovies = 2,
    kCategoryNews = 3,
    kCategorySoaps = 4,
    kCategoryDocumentaries = 5,
    kCategoryDramas = 6,
    kCategoryQuizShows = 7,
    kCategorySports = 8,
    kCategoryGameShows = 9,
    kCategoryMusic = 10,
    kCategoryTalkShows = 11,
    kCategorySitcoms = 12,
    kCategoryNature = 13,
    kCategorySeries = 15,
    kCategoryAnimations = 17,
    kCategoryMagazines = 18,
    kCategoryCookery = 19,
    kCategoryComedies = 20,
    kCategoryChildrens = 21,
    kCategoryEntertainment = 23,
    kCategoryGardening = 24,
    kCategoryTravel = 28,
    kCategoryFashion = 29,
    kCategoryScienceFiction = 30,
    kCategoryEducation = 35,
    kCategoryHistory = 36,
    kCategoryScience = 37,
    kCategoryReality = 51,
};

inline constexpr uint16_t kUnknownCategoryID = 33;

// The service's category table, by id: Movies (2), News, Soaps, Documentaries, ... Reality
// Shows (51); it has no 14, 26, 33 ("Unknown", which the program adds itself) or 41 to 47.
const std::vector<GuideCategory>& GuideCategories();

// The category of a guide's category text ("Movie", "Film", "News / Current affairs",
// "Nachrichten", "Sport", "Children's", "Dokumentation", ...): the id of the table word that
// comes first in the text as a whole word, compared without regard to case or accents; 0 when
// no word matches.
uint16_t CategoryOfGuideText(std::string_view text);
