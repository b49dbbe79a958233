// The programme information service's lookup address.
#include "ui/ProgrammeLookup.h"

#include "foundation/DeploymentKeys.h"
#include "listings/Programme.h"

std::string PercentEncode(const std::string& strText)
{
    // Indexed by a byte's high and low four bits to give its two digits.
    static const char kHex[] = "0123456789ABCDEF";
    std::string strResult;
    strResult.reserve(strText.size() * 3);
    for (const char c : strText) {
        const auto u = static_cast<unsigned char>(c);
        // Only these bytes pass through unchanged; signed chars are read as unsigned so bytes of
        // 0x80 and above encode correctly.
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
            u == '_' || u == '~') {
            strResult += c;
        } else {
            strResult += '%';
            // E.g. "A&B" gives "A%26B".
            strResult += kHex[u >> 4];
            strResult += kHex[u & 0x0F];
        }
    }
    return strResult;
}

std::string MakeProgrammeLookupAddress(const CProgramme& programme)
{
    // The ids go in as decimal numbers; only the title needs encoding.
    return std::string("https://") + kInformationHost + "/QVLookup.asp?c=" + std::to_string(programme.GetChannelID()) +
           "&g=" + std::to_string(programme.GetCategoryID()) + "&p=" + std::to_string(programme.GetProgrammeID()) +
           "&n=" + PercentEncode(programme.GetTitle()) + "&r=n";
}
