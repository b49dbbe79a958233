// The demo listings as an XMLTV guide: a week of believable days on twenty channels (news in
// the morning, at noon and in the evening, children's programmes in the morning, films late),
// in the local time of the machine with its offset. The listings server imports it for the
// default run, and the same writer makes large guides for the import benchmark.
#pragma once
#include <cstdint>
#include <string>

struct DemoGuideOptions {
    int64_t nFirstDay = 0;  // any time on the first local day
    uint32_t nDays = 7;
    uint32_t nChannels = 20;  // past the twenty named ones, "Channel N"
    // When set (a folder's absolute path, ending in '/'), each named channel gets an <icon> of
    // "file://" + folder + its number (1 to 20) + ".png"; the caller draws the pictures.
    std::string strLogoFolder;
};

// Writes the guide; false, with the reason, when the file cannot be written.
bool WriteDemoGuide(const std::string& path, const DemoGuideOptions& options, std::string& error);
