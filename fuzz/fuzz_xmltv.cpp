// Feeds arbitrary bytes to the XMLTV reader, in pieces whose size the first byte chooses, and
// makes every programme it hands on into a listings record. The reader must fail or succeed
// alike whatever the pieces, and hand on the same programmes; every record's title and
// description must be valid UTF-8 without line breaks in the title, and the programme's own
// details parser must take the description.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "listings/ProgrammeDetails.h"
#include "tools/common/GuideRecord.h"
#include "tools/common/XmltvReader.h"
#include "tools/common/XmltvTime.h"

namespace {

bool ValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = uint8_t(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

class CCheck : public xmltv::ISink {
public:
    std::vector<std::string> seen;

    void OnChannel(const xmltv::Channel& channel) override { seen.push_back("c" + channel.strID); }
    void OnProgramme(const xmltv::Programme& p) override
    {
        if (p.nStart < 0 || p.nStart > 0x7FFFFFFF || (p.bStop && (p.nStop < 0 || p.nStop > 0x7FFFFFFF)))
            std::abort();
        for (const char* lang : {"", "en"}) {
            const GuideRecord r = MakeGuideRecord(p, lang);
            if (!ValidUtf8(r.strTitle) || !ValidUtf8(r.strDescription) ||
                r.strTitle.find_first_of("\r\n\t") != std::string::npos || r.strTitle.size() > kMaxGuideTitle)
                std::abort();
            for (const std::string& k : r.keywords)
                if (!ValidUtf8(k))
                    std::abort();
            const CProgrammeDetails details(r.strDescription);
            (void)details.GetYear();
            (void)details.GetStarRating();
            (void)details.GetCertificate();
        }
        seen.push_back("p" + p.strChannel + std::to_string(p.nStart) + (p.titles.empty() ? "" : p.titles[0].strText));
    }
};

bool Read(const uint8_t* data, size_t size, size_t piece, CCheck& sink)
{
    xmltv::Limits limits;
    limits.nMaxText = 512;
    limits.nMaxToken = 4096;
    limits.nMaxListItems = 8;
    limits.nMaxProgrammes = 64;
    xmltv::CReader reader(sink, limits);
    for (size_t at = 0; at < size; at += piece)
        if (!reader.Feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at)))
            return false;
    return reader.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = size_t(data[0] % 64) + 1;
    ++data;
    --size;
    CCheck whole, pieces;
    const bool bWhole = Read(data, size, size + 1, whole);
    const bool bPieces = Read(data, size, piece, pieces);
    if (bWhole != bPieces || (bWhole && whole.seen != pieces.seen))
        std::abort();
    int64_t utc = 0;
    xmltv::ParseTime(std::string_view(reinterpret_cast<const char*>(data), std::min<size_t>(size, 32)), utc);
    return 0;
}
