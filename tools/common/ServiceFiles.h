// The reference files a listings service serves beside the listings: the channels file, the
// category and keyword lists (the program's binary archive encoding) and the region file. For
// the tools that make content: the demo content and the listings server's guide import.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/GuideCategories.h"

struct ServiceChannel {
    uint32_t uID = 0;
    std::string strName;
    std::string strShortName;
    std::string strCategory;  // the channel's own category text, may be empty
};

// "channels": the count, archive version 5 (no embedded logos), then id, name and the extra
// XML ("<i><short-name>..</short-name><category>..</category></i>", texts escaped) of each.
std::vector<uint8_t> EncodeChannelsFile(const std::vector<ServiceChannel>& channels);
// "category": the count, archive version 1, then id, name and two empty fields of each.
std::vector<uint8_t> EncodeCategoryFile(const std::vector<GuideCategory>& categories);
// "keywords": the count, then each word.
std::vector<uint8_t> EncodeKeywordsFile(const std::vector<std::string>& words);
// "region.dat": one region with its channels, and the channels every region may include.
std::string RegionFile(uint32_t uRegionID, const std::string& name, const std::vector<ServiceChannel>& region,
                       const std::vector<ServiceChannel>& extra = {});
