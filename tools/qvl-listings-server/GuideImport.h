// Importing XMLTV guides into a content folder, which the listings server then serves like any
// other content:
//   - the line-up: region 1 holds every channel of every source, in order of first appearance;
//     each channel keeps its number across imports (LineUpStore);
//   - listings: for each channel whose programmes changed, one update file with the next update
//     number holding the channel's whole imported range; unchanged channels get none;
//   - the channels file, the region file, the category and keyword lists and the logos, each
//     rewritten only when its bytes change.
// The guides are read as they arrive, each programme made into its listings record and put
// aside in a spool file in the content folder, so memory does not grow with the guide. Nothing
// in the content folder changes until every source has been read to its end: a source that
// fails (malformed, too large, too slow) leaves the content as it was served before.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "GuideSource.h"
#include "tools/common/XmltvReader.h"

struct GuideImportOptions {
    std::vector<std::string> sources;
    std::string strContent;  // the content folder
    std::string strRegionName;  // "" for the first source's name
    std::string strLang;  // the language of names, titles and texts; "" for the first
    SourceLimits limits;  // per source
    xmltv::Limits readerLimits;
    bool bLogos = true;  // fetch the channels' logos
};

struct GuideImportReport {
    bool bImported = false;
    std::string strError;  // why not
    uint64_t nChannels = 0, nProgrammes = 0, nUpdateFiles = 0, nDuplicates = 0, nRepairs = 0;
    std::array<uint64_t, size_t(xmltv::ESkip::Count)> skipped{};
    double dSeconds = 0;
    uint64_t nBytes = 0;  // of the guides, inflated

    // The one line the server logs for the import.
    std::string Line() const;
};

// Runs one import.
GuideImportReport ImportGuides(const GuideImportOptions& options);

// Where the import keeps its own files inside the content folder.
inline constexpr const char* kImportFolder = "import/";
