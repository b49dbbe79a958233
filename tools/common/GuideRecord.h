// A programme of an XMLTV guide as a listings record: its title, the schedule description in
// the layout the programme's details are read from (the episode line, the text, the people
// section and the parenthesised qualifiers), its category and its keywords.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/XmltvReader.h"

struct GuideRecord {
    std::string strTitle;
    std::string strDescription;
    uint16_t nCategoryID = 0;
    std::vector<std::string> keywords;  // categories that are not the record's, and keywords
};

inline constexpr size_t kMaxGuideTitle = 256;
inline constexpr size_t kMaxGuideText = 4096;  // the description's text part
inline constexpr size_t kMaxGuideName = 128;  // one person, keyword or qualifier
inline constexpr size_t kMaxGuideKeywords = 16;

// The text in the language asked for ("en" matches "en" and "en-GB", without regard to case),
// else the first; null when the list is empty.
const xmltv::Text* PickText(const std::vector<xmltv::Text>& texts, std::string_view lang);

// The record of a programme, its texts in the language asked for ("" for the first of each).
GuideRecord MakeGuideRecord(const xmltv::Programme& programme, std::string_view lang);
