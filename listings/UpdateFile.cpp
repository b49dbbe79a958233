// Decoding of listings update files.
#include "listings/UpdateFile.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/DeploymentKeys.h"
#include "foundation/Exceptions.h"
#include "foundation/FileUtils.h"
#include "foundation/Log.h"
#include "foundation/Tea.h"
#include "platform/PathText.h"

namespace {

// Header of a packed file: a zero word where a channel count would be, then the file version in 4
// bytes and the packed flag in 1.
constexpr size_t kHeaderSize = 9;
// Inflating starts with room for this many times the packed size (listings text packs to about a
// fifth) and doubles the room, starting again, while it is too small.
constexpr size_t kFirstInflateRatio = 8;
// Together with kFirstInflateRatio this sets the first room: 20000 packed bytes start at 160000,
// while 5000 would give 40000 and is raised to this floor.
constexpr size_t kFirstInflateBuffer = 61440;
constexpr uint32_t kMaxKeywordCount = 65535;

[[noreturn]] void Corrupt()
{
    throw new CExtraInfoException(3, "File is corrupt");
}

// Little-endian fields of a byte range that never reads past its end.
class CPayloadReader {
public:
    CPayloadReader(const uint8_t* pData, size_t nLength) : m_p(pData), m_nLeft(nLength) {}

    size_t Left() const { return m_nLeft; }
    // Every read goes through Take, so a field that would run past the end throws Corrupt instead
    // of reading outside the range.
    const uint8_t* Take(size_t n)
    {
        if (n > m_nLeft)
            Corrupt();
        const uint8_t* p = m_p;
        m_p += n;
        m_nLeft -= n;
        return p;
    }
    uint8_t U8() { return *Take(1); }
    uint16_t U16()
    {
        const uint8_t* p = Take(2);
        return uint16_t(p[0] | p[1] << 8);
    }
    uint32_t U32()
    {
        const uint8_t* p = Take(4);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    std::string String()
    {
        const int32_t nCount = int32_t(U32());
        // A length of zero or below gives an empty string and consumes only the 4 length bytes.
        if (nCount <= 0)
            return {};
        const uint8_t* p = Take(size_t(nCount));
        return std::string(reinterpret_cast<const char*>(p), size_t(nCount));
    }
    // A count of items each taking at least nMinSize bytes: more than can fit is corrupt.
    uint32_t Count(size_t nMinSize)
    {
        const uint32_t n = U32();
        // Dividing instead of multiplying cannot overflow: with 100 bytes left and items of at
        // least 8 bytes, counts above 12 are rejected before anything is reserved.
        if (nMinSize && n > m_nLeft / nMinSize)
            Corrupt();
        return n;
    }

private:
    const uint8_t* m_p;
    size_t m_nLeft;
};

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days from 1970-01-01 to the date (proleptic Gregorian).
int64_t DaysFromCivil(int y, unsigned m, unsigned d)
{
    // Counting years from March puts the leap day at the end of the year; 1970-01-01 comes to
    // 719468 days from the epoch used here, so it maps to 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// The 7-byte time: day of month, month 0-11, year, hour, minute, valid flag. False for an
// unset time or fields that name no moment representable in 32 unsigned bits.
bool ReadPlannedTime(CPayloadReader& in, uint32_t& uTime)
{
    const unsigned nDay = in.U8();
    const unsigned nMonth = in.U8();
    const unsigned nYear = in.U16();
    const unsigned nHour = in.U8();
    const unsigned nMinute = in.U8();
    const bool bValid = in.U8() != 0;
    static const unsigned kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!bValid || nYear < 1970 || nMonth > 11 || nHour > 23 || nMinute > 59 || nDay < 1)
        return false;
    // February gets a 29th day only in leap years, so day 29 of month 1 in 2023 is rejected.
    if (nDay > kDaysInMonth[nMonth] + (nMonth == 1 && IsLeapYear(int(nYear)) ? 1 : 0))
        return false;
    const int64_t seconds = DaysFromCivil(int(nYear), nMonth + 1, nDay) * 86400 + nHour * 3600 + nMinute * 60;
    // Years start at 1970, so only the upper bound can trip, for dates beyond 32 unsigned bits of
    // seconds.
    if (seconds < 0 || seconds > int64_t(UINT32_MAX))
        return false;
    uTime = uint32_t(seconds);
    return true;
}

void ReplaceAll(std::string& text, const char* from, const char* to)
{
    const size_t nFrom = std::strlen(from), nTo = std::strlen(to);
    // Searching again after the inserted text keeps it from being rescanned: "&amp;" becomes "&",
    // and the search resumes past that "&".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + nTo))
        text.replace(at, nFrom, to);
}

PlannedProgramme ReadPlannedProgramme(CPayloadReader& in, uint32_t uVersion)
{
    PlannedProgramme p;
    p.bStartValid = ReadPlannedTime(in, p.uStart);
    p.nDuration = in.U16();
    // The unused fields (this word, the version-1 string and the two 16-bit words) are read only
    // to move past them, so the read order must match the archive layout.
    in.U32();
    p.strTitle = in.String();
    p.nCategoryID = in.U16();
    if (uVersion == 1)
        in.String();
    p.strDescription = in.String();
    in.U16();
    in.U16();
    if (uVersion > 1) {
        const uint32_t nKeywords = in.Count(2);
        // Count(2) already bounds the count by the bytes left; this adds a fixed cap on top.
        if (nKeywords > kMaxKeywordCount)
            Corrupt();
        p.keywords.reserve(nKeywords);
        for (uint32_t i = 0; i < nKeywords; ++i)
            p.keywords.push_back(in.U16());
    }
    if (uVersion >= 3)
        p.uProgrammeID = in.U32();
    if (uVersion < 4) {
        ReplaceAll(p.strDescription, "<br>", "\r");
        ReplaceAll(p.strDescription, "&amp;", "&");
        ReplaceAll(p.strDescription, "&gt;", ">");
        ReplaceAll(p.strDescription, "&lt;", "<");
    }
    return p;
}

// The fewest bytes a programme of the archive version takes.
size_t MinProgrammeSize(uint32_t uVersion)
{
    // The base is 27 bytes: time 7, duration 2, a 4-byte word, title length 4, category 2,
    // description length 4 and two 2-byte words. Version 3, for example, adds the keyword count
    // and the ID, giving 35.
    size_t n = 7 + 2 + 4 + 4 + 2 + 4 + 2 + 2;
    if (uVersion == 1)
        n += 4;
    if (uVersion > 1)
        n += 4;
    if (uVersion >= 3)
        n += 4;
    return n;
}

struct Inflated {
    std::unique_ptr<uint8_t[]> p;
    size_t n = 0;
};

// A zlib stream (its check value included) inflated whole; bytes after the stream's end are
// ignored. Larger than kMaxInflatedUpdateSize or damaged: Corrupt.
Inflated Inflate(const uint8_t* pData, size_t nLength)
{
    struct FreeDecompressor {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    // One decompressor per thread, made on first use and kept for later calls on that thread.
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        throw std::bad_alloc();
    size_t room = std::clamp(nLength * kFirstInflateRatio, kFirstInflateBuffer, kMaxInflatedUpdateSize);
    for (;;) {
        Inflated out{std::make_unique_for_overwrite<uint8_t[]>(room)};
        size_t used = 0;
        const libdeflate_result rc =
            libdeflate_zlib_decompress_ex(decompressor.get(), pData, nLength, out.p.get(), room, &used, &out.n);
        if (rc == LIBDEFLATE_SUCCESS)
            return out;
        // Only a buffer that is too small is retried. From 61440 the room goes to 122880, then
        // 245760, and so on up to kMaxInflatedUpdateSize; a stream that still does not fit there
        // is corrupt.
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || room >= kMaxInflatedUpdateSize)
            Corrupt();
        room = std::min(room * 2, kMaxInflatedUpdateSize);
    }
}

}  // namespace

ListingsPlan DecodeUpdatePayload(const uint8_t* pData, size_t nLength)
{
    CPayloadReader in(pData, nLength);
    ListingsPlan plan;
    // Each channel takes at least 8 bytes (its ID and its programme count). A zero count returns
    // an empty plan without reading the version.
    const uint32_t nChannels = in.Count(8);
    if (nChannels == 0)
        return plan;
    // One archive version, read after the channel count, applies to every programme of every
    // channel.
    const uint32_t uVersion = in.U32();
    if (uVersion > kUpdateArchiveVersion)
        Corrupt();
    plan.reserve(nChannels);
    for (uint32_t c = 0; c < nChannels; ++c) {
        ChannelPlan& channel = plan.emplace_back();
        channel.uChannelID = in.U32();
        const uint32_t nProgrammes = in.Count(MinProgrammeSize(uVersion));
        channel.programmes.reserve(nProgrammes);
        for (uint32_t i = 0; i < nProgrammes; ++i)
            channel.programmes.push_back(ReadPlannedProgramme(in, uVersion));
    }
    return plan;
}

ListingsPlan DecodeUpdateFile(std::vector<uint8_t> bytes)
{
    try {
        if (bytes.size() < 4)
            Corrupt();
        CPayloadReader header(bytes.data(), bytes.size());
        // A nonzero first word is a channel count, so the whole file is an unpacked payload with
        // no header.
        if (header.U32() != 0)
            return DecodeUpdatePayload(bytes.data(), bytes.size());
        const uint32_t uFileVersion = header.U32();
        const bool bPacked = header.U8() != 0;
        // Accepted file versions are 0 to 2 and kUpdateFileVersion.
        if (uFileVersion != kUpdateFileVersion && uFileVersion > 2)
            Corrupt();
        uint8_t* pBody = bytes.data() + kHeaderSize;
        const size_t nBody = bytes.size() - kHeaderSize;
        if (!bPacked)
            return DecodeUpdatePayload(pBody, nBody);
        // The body is deciphered in place before inflating. The current file version uses
        // kUpdateFileKey and every other accepted version uses kUpdateFileKeyOld.
        TeaDecipherBuffer(pBody, nBody, uFileVersion == kUpdateFileVersion ? kUpdateFileKey : kUpdateFileKeyOld);
        const Inflated payload = Inflate(pBody, nBody);
        return DecodeUpdatePayload(payload.p.get(), payload.n);
    } catch (const std::bad_alloc&) {
        Corrupt();
    }
}

ListingsPlan ReadUpdateFile(const std::string& strPath)
{
    try {
        std::vector<uint8_t> bytes;
        // A file larger than the largest inflated size is refused before decoding.
        if (!ReadWholeFile(strPath, bytes) || bytes.size() > kMaxInflatedUpdateSize)
            Corrupt();
        return DecodeUpdateFile(std::move(bytes));
    } catch (CBaseException* e) {
        e->Delete();
        LogWarning("File %s seems to be corrupt", strPath.c_str());
        Corrupt();
    } catch (const std::bad_alloc&) {
        LogWarning("File %s seems to be corrupt", strPath.c_str());
        Corrupt();
    }
}

namespace {

// The decimal number at the start of the text; false when there is none or it passes 32 bits.
bool ReadNumber(const std::string& text, size_t& at, uint32_t& value)
{
    const size_t from = at;
    uint64_t n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // n is at most UINT32_MAX before each step, so n * 10 + 9 fits in 64 bits; "4294967296"
        // fails on its last digit.
        n = n * 10 + unsigned(text[at++] - '0');
        if (n > UINT32_MAX)
            return false;
    }
    value = uint32_t(n);
    return at > from;
}

}  // namespace

std::string UpdateFileName(uint32_t uChannelID, uint32_t uUpdateID)
{
    return std::to_string(uChannelID) + "-" + std::to_string(uUpdateID) + ".up";
}

uint32_t UpdateIDFromFileName(const std::string& strName)
{
    // "12-345.up" gives 345. The suffix is not checked, and 0 also stands for a name that does not
    // parse.
    const std::string name = NameOf(strName);
    size_t at = 0;
    uint32_t uChannel = 0, uUpdate = 0;
    if (!ReadNumber(name, at, uChannel) || at >= name.size() || name[at] != '-')
        return 0;
    ++at;
    return ReadNumber(name, at, uUpdate) ? uUpdate : 0;
}

bool ParseUpdateFileName(const std::string& strName, uint32_t& uChannelID, uint32_t& uUpdateID)
{
    const std::string name = NameOf(strName);
    size_t at = 0;
    if (!ReadNumber(name, at, uChannelID) || at >= name.size() || name[at++] != '-' || !ReadNumber(name, at, uUpdateID))
        return false;
    // Nothing may follow the update number but ".up", compared with NamesEqual.
    return NamesEqual(std::string_view(name).substr(at), ".up");
}

std::vector<UpdateListRecord> DecodeUpdateList(const uint8_t* pData, size_t nLength)
{
    auto le32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    std::vector<UpdateListRecord> records;
    // Each record is three little-endian 32-bit words at offsets 0, 4 and 8 of a
    // kUpdateListRecordBytes block. A partial block at the end is ignored.
    records.reserve(nLength / kUpdateListRecordBytes);
    for (size_t at = 0; at + kUpdateListRecordBytes <= nLength; at += kUpdateListRecordBytes)
        records.push_back({le32(pData + at), le32(pData + at + 4), le32(pData + at + 8)});
    return records;
}
