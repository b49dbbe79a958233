/*
 * Converts schedule headers, index entries and programme records between their in-memory structs
 * and the little-endian byte layouts of the schedule file, and computes the index checksum.
 * Records are written in two steps. LayOutScheduleRecord writes the plain bytes, then
 * ScrambledPart selects everything after the format word for TEA encryption with
 * kScheduleRecordKey, either one record at a time or many records in one cipher pass. Decoding
 * reverses this in place. Text and keyword lengths are capped to fit 16-bit counts, and
 * ScheduleRecordLength and LayOutScheduleRecord apply the same caps so that a buffer sized by the
 * one fits what the other writes.
 */
#include "listings/ScheduleFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "foundation/CRC.h"
#include "foundation/DeploymentKeys.h"
#include "foundation/Tea.h"
#include "listings/Programme.h"

namespace {

// This is the largest value a 16-bit count field can hold.
constexpr size_t kMaxCount = 0xFFFF;

uint32_t Get32(const uint8_t* p)
{
    // The top byte is cast to uint32_t first because a byte of 0x80 or more shifted left by 24 as
    // an int would overflow the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The length of text that fits a 16-bit count, ending on a UTF-8 character boundary.
size_t FittingLength(const std::string& text)
{
    if (text.size() <= kMaxCount)
        return text.size();
    size_t length = kMaxCount;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) until the byte at length starts a
    // character, so the cut falls before that character rather than inside it.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

// The index checksum's table (tables[0]) and the tables that take it eight bytes at a step:
// tables[k][i] is the register after byte i and then k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeIndexTables()
{
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB6u : r << 1;
        // tables[0] is the plain one-byte step: the byte is placed in the top of the register and
        // shifted out through eight polynomial steps.
        tables[0][i] = r;
    }
    for (size_t k = 1; k < tables.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] << 8) ^ tables[0][tables[k - 1][i] >> 24];
    return tables;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kIndexTables = MakeIndexTables();

}  // namespace

ScheduleHeader DecodeScheduleHeader(const uint8_t* p)
{
    return ScheduleHeader{Get32(p), Get32(p + 4), Get32(p + 8), Get32(p + 12), Get32(p + 16), Get32(p + 20)};
}

void EncodeScheduleHeader(const ScheduleHeader& h, uint8_t* p)
{
    Put32(p, h.version);
    Put32(p + 4, h.indexCrc);
    Put32(p + 8, h.reserved);
    Put32(p + 12, h.lastUpdateId);
    Put32(p + 16, h.lastUpdateTime);
    Put32(p + 20, h.entryCount);
}

std::vector<ScheduleIndexEntry> DecodeScheduleIndex(const uint8_t* p, size_t nEntries)
{
    std::vector<ScheduleIndexEntry> index(nEntries);
    // The entry's words are the file's, in its order: on a little-endian processor the bytes are
    // the entries as they lie in memory.
    static_assert(std::is_trivially_copyable_v<ScheduleIndexEntry> &&
                  sizeof(ScheduleIndexEntry) == kScheduleIndexEntrySize);
    // Little-endian hosts copy the entries directly, relying on the static_assert above. The copy
    // is skipped for zero entries, where index.data() may be null.
    if constexpr (std::endian::native == std::endian::little) {
        if (nEntries)
            std::memcpy(index.data(), p, nEntries * kScheduleIndexEntrySize);
    } else {
        for (auto& e : index) {
            e = ScheduleIndexEntry{Get32(p), Get32(p + 4), Get32(p + 8), Get32(p + 12), Get32(p + 16)};
            p += kScheduleIndexEntrySize;
        }
    }
    return index;
}

std::vector<uint8_t> EncodeScheduleIndex(const std::vector<ScheduleIndexEntry>& index)
{
    std::vector<uint8_t> bytes(index.size() * kScheduleIndexEntrySize);
    EncodeScheduleIndexInto(index, bytes.data());
    return bytes;
}

void EncodeScheduleIndexInto(const std::vector<ScheduleIndexEntry>& index, uint8_t* p)
{
    for (const auto& e : index) {
        Put32(p, e.start);
        Put32(p + 4, e.end);
        Put32(p + 8, e.updated);
        Put32(p + 12, e.offset);
        Put32(p + 16, e.length);
        p += kScheduleIndexEntrySize;
    }
}

uint32_t ScheduleIndexChecksum(uint32_t uVersion, const uint8_t* pBytes, size_t nLength)
{
    if (uVersion == 2)
        return CalculateCRC(pBytes, nLength);
    const auto& t = kIndexTables;
    uint32_t r = 0;
    size_t i = 0;
    // Eight bytes per step. The first four are XORed into the register, and each register byte is
    // then advanced by the number of bytes that still follow it in the step (7, 6, 5 and 4). The
    // last four bytes are taken directly with 3, 2, 1 and 0 following zero bytes. A one-entry
    // index of 20 bytes takes two such steps and then four single bytes.
    for (; i + 8 <= nLength; i += 8) {
        const uint8_t* p = pBytes + i;
        r ^= uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        r = t[7][r >> 24] ^ t[6][(r >> 16) & 0xFF] ^ t[5][(r >> 8) & 0xFF] ^ t[4][r & 0xFF] ^ t[3][p[4]] ^ t[2][p[5]] ^
            t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < nLength; ++i)
        r = (r << 8) ^ t[0][(r >> 24) ^ pBytes[i]];
    return r;
}

size_t ScheduleRecordLength(const CProgramme& programme)
{
    // Must agree with LayOutScheduleRecord. For example, 3 keywords, a 5-byte title and a 10-byte
    // description give 42 + 6 + 5 + 10 = 63 bytes.
    return kScheduleRecordFixedSize + 2 * std::min(programme.GetKeywords().size(), kMaxCount) +
           FittingLength(programme.GetTitle()) + FittingLength(programme.GetScheduleDescription());
}

namespace {

// The record's bytes before scrambling; returns its length.
size_t LayOutScheduleRecord(const CProgramme& programme, uint8_t* p)
{
    const std::vector<uint16_t>& allKeywords = programme.GetKeywords();
    const size_t k = std::min(allKeywords.size(), kMaxCount);
    const size_t t = FittingLength(programme.GetTitle());
    const size_t d = FittingLength(programme.GetScheduleDescription());
    const size_t length = kScheduleRecordFixedSize + 2 * k + t + d;
    // Record layout: format at 0, start at 4, end at 8, category at 12, programme id at 14,
    // keyword, title and description counts at 22, 24 and 26, and the keywords from byte 40. The
    // title and description follow, each ending in a zero byte. Those two terminators account for
    // the 42 bytes of fixed size beyond byte 40.
    Put32(p, kScheduleRecordFormat);
    Put32(p + 4, programme.GetStartTime());
    Put32(p + 8, programme.GetEndTime());
    Put16(p + 12, static_cast<uint16_t>(programme.GetCategoryID()));
    Put32(p + 14, programme.GetProgrammeID());
    std::fill_n(p + 18, 4, 0);
    Put16(p + 22, static_cast<uint16_t>(k));
    Put16(p + 24, static_cast<uint16_t>(t));
    Put16(p + 26, static_cast<uint16_t>(d));
    std::fill_n(p + 28, 12, 0);
    uint8_t* q = p + 40;
    for (size_t i = 0; i < k; ++i, q += 2)
        Put16(q, allKeywords[i]);
    q = std::copy_n(programme.GetTitle().data(), t, q);
    *q++ = 0;
    q = std::copy_n(programme.GetScheduleDescription().data(), d, q);
    *q = 0;
    return length;
}

// Everything after the format word is scrambled.
TeaSpan ScrambledPart(uint8_t* pRecord, size_t nLength)
{
    // nLength is at least kScheduleRecordFixedSize here, so the subtraction cannot underflow.
    return TeaSpan{pRecord + 4, nLength - 4};
}

}  // namespace

void EncodeScheduleRecordInto(const CProgramme& programme, uint8_t* p)
{
    const size_t length = LayOutScheduleRecord(programme, p);
    const TeaSpan part = ScrambledPart(p, length);
    // The format word stays readable so that DecodeScheduleRecord can decide whether to decipher.
    TeaEncipherBuffer(part.p, part.nLength, kScheduleRecordKey);
}

void EncodeScheduleRecordsInto(std::span<const CProgramme* const> programmes, std::span<const ScheduleIndexEntry> index,
                               uint8_t* pData)
{
    // The caller must supply at least as many index entries as programmes, with offsets leaving
    // room for each record's ScheduleRecordLength.
    std::vector<TeaSpan> parts(programmes.size());
    for (size_t i = 0; i < programmes.size(); ++i) {
        uint8_t* record = pData + index[i].offset;
        parts[i] = ScrambledPart(record, LayOutScheduleRecord(*programmes[i], record));
    }
    TeaEncipherBuffers(parts, kScheduleRecordKey);
}

std::vector<uint8_t> EncodeScheduleRecord(const CProgramme& programme)
{
    std::vector<uint8_t> record(ScheduleRecordLength(programme));
    EncodeScheduleRecordInto(programme, record.data());
    return record;
}

bool DecodeScheduleRecord(uint8_t* pRecord, size_t nLength, ScheduleRecord& out)
{
    if (nLength < kScheduleRecordFixedSize)
        return false;
    out.format = Get32(pRecord);
    // Records with any other format word are read as they stand, without deciphering.
    if (out.format == kScheduleRecordFormat)
        TeaDecipherBuffer(pRecord + 4, nLength - 4, kScheduleRecordKey);
    const size_t k = Get16(pRecord + 22), t = Get16(pRecord + 24), d = Get16(pRecord + 26);
    // Counts are read only after deciphering. A length that disagrees with them rejects the
    // record, which guards the reads below from running past nLength.
    if (nLength != kScheduleRecordFixedSize + 2 * k + t + d)
        return false;
    out.start = Get32(pRecord + 4);
    out.end = Get32(pRecord + 8);
    out.categoryId = Get16(pRecord + 12);
    out.programmeId = Get32(pRecord + 14);
    const uint8_t* q = pRecord + 40;
    out.keywords.resize(k);
    for (size_t i = 0; i < k; ++i, q += 2)
        out.keywords[i] = Get16(q);
    out.title.assign(reinterpret_cast<const char*>(q), t);
    // The extra byte skips the title's terminating zero.
    q += t + 1;
    out.description.assign(reinterpret_cast<const char*>(q), d);
    return true;
}
