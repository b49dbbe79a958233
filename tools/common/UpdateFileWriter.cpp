// Writing listings update files.
#include "tools/common/UpdateFileWriter.h"

#include <zlib.h>

#include <ctime>
#include <new>
#include <string>

#include "foundation/DeploymentKeys.h"
#include "foundation/Tea.h"
#include "platform/Clock.h"

namespace {

// Little-endian numbers and counted texts, as the service's binary files hold them.
class CBytes {
public:
    // Wider numbers are built from narrower ones, low byte first. For example, U32(0x01020304)
    // writes 04 03 02 01.
    void U8(uint32_t v) { m_bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    // A text is its byte count as a U32 followed by its bytes, with no terminator. For example,
    // "ab" gives 02 00 00 00 61 62.
    void Text(const std::string& s)
    {
        U32(uint32_t(s.size()));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    }
    // Day of month, month 0-11, year, hour, minute (UTC), valid flag; all zero when not valid.
    void Time(uint32_t t, bool bValid)
    {
        std::tm tm{};
        // A time the conversion rejects is written like an invalid one, so this field is seven
        // bytes on both paths.
        if (!bValid || !plat::UtcToUtcTm(int64_t(t), tm)) {
            for (int i = 0; i < 7; ++i)
                U8(0);
            return;
        }
        U8(uint32_t(tm.tm_mday));
        U8(uint32_t(tm.tm_mon));
        // Seconds are not written, so start times are kept to the minute.
        U16(uint32_t(tm.tm_year + 1900));
        U8(uint32_t(tm.tm_hour));
        U8(uint32_t(tm.tm_min));
        U8(1);
    }
    std::vector<uint8_t>& Get() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

std::vector<uint8_t> EncodeUpdatePayload(const ListingsPlan& plan)
{
    CBytes out;
    out.U32(uint32_t(plan.size()));
    // An empty plan is only the zero count, with no version after it.
    if (plan.empty())
        return out.Get();
    out.U32(kUpdateArchiveVersion);
    for (const ChannelPlan& channel : plan) {
        out.U32(channel.uChannelID);
        out.U32(uint32_t(channel.programmes.size()));
        for (const PlannedProgramme& p : channel.programmes) {
            out.Time(p.uStart, p.bStartValid);
            out.U16(p.nDuration);
            // These zeros, and the two U16 zeros below, hold the places of fields the reader
            // skips, so later fields stay at their offsets.
            out.U32(0);
            out.Text(p.strTitle);
            out.U16(p.nCategoryID);
            out.Text(p.strDescription);
            out.U16(0);
            out.U16(0);
            out.U32(uint32_t(p.keywords.size()));
            for (uint16_t k : p.keywords)
                out.U16(k);
            out.U32(p.uProgrammeID);
        }
    }
    // Moving out of Get's reference hands over the buffer without a copy.
    return std::move(out.Get());
}

std::vector<uint8_t> PackUpdateFile(const std::vector<uint8_t>& payload, int nLevel)
{
    CBytes header;
    // The header is two U32s and one byte, nine bytes in all, and it stays plain.
    header.U32(0);
    header.U32(kUpdateFileVersion);
    header.U8(1);
    std::vector<uint8_t> file = std::move(header.Get());
    const size_t nHeader = file.size();
    // compressBound is the worst-case compressed size. size then comes back as the real length,
    // and the vector is trimmed to it below.
    uLongf size = compressBound(uLong(payload.size()));
    file.resize(nHeader + size);
    // With room for the worst case, only memory can run short.
    if (compress2(file.data() + nHeader, &size, payload.data(), uLong(payload.size()), nLevel) != Z_OK)
        throw std::bad_alloc();
    file.resize(nHeader + size);
    // Only the compressed bytes after the header are enciphered.
    TeaEncipherBuffer(file.data() + nHeader, size, kUpdateFileKey);
    return file;
}

std::vector<uint8_t> EncodeUpdateFile(const ListingsPlan& plan, int nLevel)
{
    return PackUpdateFile(EncodeUpdatePayload(plan), nLevel);
}
