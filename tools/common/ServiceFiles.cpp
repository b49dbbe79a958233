// Writing the service's reference files.
#include "tools/common/ServiceFiles.h"

#include "foundation/KRXML.h"

namespace {

// Little-endian numbers and counted texts, as the archive encoding holds them.
class CArchiveBytes {
public:
    CArchiveBytes& U32(uint32_t v)
    {
        // Writes the least significant byte first, so 5 becomes 05 00 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(uint8_t(v >> shift));
        return *this;
    }
    CArchiveBytes& Str(const std::string& s)
    {
        // A text is its byte count as a 32-bit number followed by its bytes, with no terminator;
        // an empty text is four zero bytes.
        U32(uint32_t(s.size()));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<uint8_t>& Get() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

std::vector<uint8_t> EncodeChannelsFile(const std::vector<ServiceChannel>& channels)
{
    CArchiveBytes out;
    out.U32(uint32_t(channels.size()));
    // An empty list is the count alone, without the following 5 that a non-empty file carries.
    if (channels.empty())
        return std::move(out.Get());
    out.U32(5);
    // Each channel is its id, its name, then its short name and category as an escaped XML
    // fragment held in one counted text.
    for (const ServiceChannel& ch : channels)
        out.U32(ch.uID)
            .Str(ch.strName)
            .Str("<i><short-name>" + KRXML::EscapeText(ch.strShortName) + "</short-name><category>" +
                 KRXML::EscapeText(ch.strCategory) + "</category></i>");
    return std::move(out.Get());
}

std::vector<uint8_t> EncodeCategoryFile(const std::vector<GuideCategory>& categories)
{
    CArchiveBytes out;
    out.U32(uint32_t(categories.size()));
    if (categories.empty())
        return std::move(out.Get());
    out.U32(1);
    for (const GuideCategory& c : categories)
        out.U32(c.nID).Str(c.pszName).U32(0).U32(0);
    return std::move(out.Get());
}

std::vector<uint8_t> EncodeKeywordsFile(const std::vector<std::string>& words)
{
    CArchiveBytes out;
    // Unlike the other two files, the keyword list has no second word after the count, and an
    // empty list is just four zero bytes.
    out.U32(uint32_t(words.size()));
    for (const std::string& word : words)
        out.Str(word);
    return std::move(out.Get());
}

std::string RegionFile(uint32_t uRegionID, const std::string& name, const std::vector<ServiceChannel>& region,
                       const std::vector<ServiceChannel>& extra)
{
    auto lines = [](const std::vector<ServiceChannel>& channels) {
        std::string text;
        for (const ServiceChannel& ch : channels)
            text += "      <channel id=\"" + std::to_string(ch.uID) + "\" name=\"" + KRXML::EscapeText(ch.strName) +
                    "\"/>\n";
        return text;
    };
    std::string xml = "<?xml version=\"1.0\"?>\n<regions>\n  <region id=\"" + std::to_string(uRegionID) + "\" name=\"" +
                      KRXML::EscapeText(name) + "\">\n    <channels>\n" + lines(region) +
                      "    </channels>\n  </region>\n";
    // The include block is written only when there are extra channels. Ids are plain numbers, so
    // only names are escaped.
    if (!extra.empty())
        xml += "  <include>\n    <channels>\n" + lines(extra) + "    </channels>\n  </include>\n";
    return xml + "</regions>\n";
}
