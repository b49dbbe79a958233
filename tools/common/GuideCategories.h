// The programme categories our listings service serves (the "category" file) and the words
// that guides use for them: a guide's category text is mapped to one of these ids, or to
// "Unknown" (id 33, the program's default category) when no word of the table matches.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

struct GuideCategory {
    uint16_t nID;
    const char* pszName;
};

inline constexpr uint16_t kUnknownCategoryID = 33;

// Film (1), News, Sport, Drama, Comedy, Documentary, Children, Music, Entertainment, Soap,
// Lifestyle and Quiz (12), in this order.
const std::vector<GuideCategory>& GuideCategories();

// The category of a guide's category text ("Movie", "Film", "News / Current affairs",
// "Nachrichten", "Sport", "Children's", "Dokumentation", ...): the id of the table word that
// comes first in the text as a whole word, compared without regard to case or accents; 0 when
// no word matches.
uint16_t CategoryOfGuideText(std::string_view text);
