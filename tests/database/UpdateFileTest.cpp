// Decoding listings update files: every layout the service has sent, and files that lie.
#include <gtest/gtest.h>

#include "UpdateFileBytes.h"
#include "foundation/Exceptions.h"
#include "listings/UpdateFile.h"

namespace {

constexpr uint32_t kEvening = 1954958400;  // 2031-12-13T20:00:00Z

std::vector<TestChannel> Sample()
{
    // The description has entities and a <br>, and keyword 65000 sits near the top of the 16-bit
    // range.
    TestProgramme news{kEvening, 30, "News", 4, "Headlines &amp; weather<br>Then &lt;sport&gt;", {3, 65000}, 777};
    TestProgramme film{kEvening + 1800, 125, "Film", 9, "A film.", {}, 778};
    // Channel 202 has no programmes, so an empty channel is decoded too.
    return {{101, {news, film}}, {202, {}}};
}

// Whether decoding throws the corrupt-file failure.
bool IsCorrupt(const std::vector<uint8_t>& bytes)
{
    // Only a CBaseException with code 3 and this exact text counts as corrupt. The exception is
    // released with Delete, and any other exception type propagates and fails the test.
    try {
        DecodeUpdateFile(bytes);
        return false;
    } catch (CBaseException* e) {
        const bool corrupt = e->m_nCode == 3 && std::string(e->GetText()) == "File is corrupt";
        e->Delete();
        return corrupt;
    }
}

TEST(UpdateFile, DecodesEveryFileAndArchiveVersion)
{
    struct Case {
        uint32_t fileVersion;
        bool packed;
        uint32_t archiveVersion;
    } cases[] = {{8, true, 8}, {8, false, 8}, {2, true, 3}, {2, false, 2}, {0, true, 1}, {8, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << c.fileVersion << " packed " << c.packed << " archive "
                                        << c.archiveVersion);
        const ListingsPlan plan =
            DecodeUpdateFile(UpdateFile(Payload(Sample(), c.archiveVersion), c.fileVersion, c.packed));
        ASSERT_EQ(plan.size(), 2u);
        EXPECT_EQ(plan[0].uChannelID, 101u);
        EXPECT_EQ(plan[1].uChannelID, 202u);
        EXPECT_TRUE(plan[1].programmes.empty());
        ASSERT_EQ(plan[0].programmes.size(), 2u);
        const PlannedProgramme& news = plan[0].programmes[0];
        EXPECT_TRUE(news.bStartValid);
        EXPECT_EQ(news.uStart, kEvening);
        EXPECT_EQ(news.nDuration, 30);
        EXPECT_EQ(news.strTitle, "News");
        EXPECT_EQ(news.nCategoryID, 4);
        EXPECT_EQ(plan[0].programmes[1].uStart, kEvening + 1800);
        EXPECT_EQ(plan[0].programmes[1].nDuration, 125);
        // Keyword lists from archive version 2, programme ids from 3, entities kept from 4.
        EXPECT_EQ(news.keywords, c.archiveVersion > 1 ? std::vector<uint16_t>({3, 65000}) : std::vector<uint16_t>());
        EXPECT_EQ(news.uProgrammeID, c.archiveVersion >= 3 ? 777u : 0u);
        // Archive versions below 4 decode entities and turn <br> into a carriage return. From
        // version 4, the text is kept as sent.
        EXPECT_EQ(news.strDescription, c.archiveVersion < 4 ? "Headlines & weather\rThen <sport>"
                                                            : "Headlines &amp; weather<br>Then &lt;sport&gt;");
    }
}

TEST(UpdateFile, AFileWithoutTheHeaderIsAPayload)
{
    // Bytes without the marker, version and packed-flag header are decoded as a bare payload.
    const ListingsPlan plan = DecodeUpdateFile(Payload(Sample(), 8));
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].programmes[1].strTitle, "Film");
    // A payload with a channel count of 0 stops before the archive version and decodes to an empty
    // plan.
    EXPECT_TRUE(DecodeUpdateFile(UpdateFile(Payload({}, 8), 8, true)).empty());
}

// One programme whose start is given as the seven raw bytes.
std::vector<uint8_t> WithRawStart(uint8_t day, uint8_t month, uint16_t year, uint8_t hour, uint8_t minute,
                                  uint8_t valid)
{
    Bytes b;
    // One channel, archive version 8, channel id 5, one programme.
    b.U32(1).U32(8).U32(5).U32(1);
    b.U8(day).U8(month).U16(year).U8(hour).U8(minute).U8(valid);
    // After the start come duration 60, the unused 32-bit field, title T, category 1, an empty
    // description, the two 16-bit fields, no keywords and programme id 1.
    b.U16(60).U32(0).Str("T").U16(1).Str("").U16(0).U16(0).U32(0).U32(1);
    return b.Get();
}

// A start field out of range marks the start as invalid instead of making the file corrupt; the
// programme is still returned.
TEST(UpdateFile, StartTimesAreCheckedFieldByField)
{
    struct Case {
        uint8_t day, month;
        uint16_t year;
        uint8_t hour, minute, valid;
        bool ok;
        uint32_t start;
    } cases[] = {
        {1, 0, 1970, 0, 0, 1, true, 0},           {29, 1, 2028, 23, 59, 1, true, 1835481540},  // a leap day
        {29, 1, 2027, 12, 0, 1, false, 0},  // not a leap year
        {31, 3, 2030, 12, 0, 1, false, 0},  // 31 April
        {7, 2, 2106, 6, 28, 1, false, 0},  // past the 32-bit range
        {7, 1, 2106, 6, 28, 1, true, 4294967280},  // just inside it
        {1, 12, 2030, 12, 0, 1, false, 0},  // month 12
        {1, 5, 2030, 24, 0, 1, false, 0},         {1, 5, 2030, 12, 60, 1, false, 0},
        {0, 5, 2030, 12, 0, 1, false, 0},         {1, 5, 1969, 12, 0, 1, false, 0},
        {1, 5, 2030, 12, 0, 0, false, 0},  // the file left it unset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.day) << "/" << int(c.month) << "/" << c.year << " " << int(c.hour)
                                        << ":" << int(c.minute));
        const std::vector<uint8_t> payload = WithRawStart(c.day, c.month, c.year, c.hour, c.minute, c.valid);
        // The payload decoder is called directly, without a file header.
        const ListingsPlan plan = DecodeUpdatePayload(payload.data(), payload.size());
        ASSERT_EQ(plan.size(), 1u);
        ASSERT_EQ(plan[0].programmes.size(), 1u);
        EXPECT_EQ(plan[0].programmes[0].bStartValid, c.ok);
        if (c.ok) {
            EXPECT_EQ(plan[0].programmes[0].uStart, c.start);
        }
    }
}

TEST(UpdateFile, FilesThatLieAreCorrupt)
{
    const std::vector<uint8_t> good = UpdateFile(Payload(Sample(), 8), 8, true);
    ASSERT_FALSE(IsCorrupt(good));

    std::vector<std::vector<uint8_t>> bad;
    // Unpacked files with file versions 3, 5, 7 and 9 are rejected.
    for (uint32_t version : {3u, 5u, 7u, 9u})
        bad.push_back(UpdateFile(Payload(Sample(), 8), version, false));
    bad.push_back({});
    bad.push_back({0, 0, 0});
    bad.push_back(Bytes().U32(0).U32(8).Get());  // no packed flag
    // Dropping 12 bytes from the packed body leaves it unable to decipher and inflate in full.
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 12));  // cut short
    std::vector<uint8_t> oldKey = UpdateFile(Payload(Sample(), 8), 2, true);  // version 2's key...
    // Byte 4 is the low byte of the little-endian file version that follows the 4-byte marker, so
    // this turns version 2 into 8 and leaves a body enciphered with version 2's key.
    oldKey[4] = 8;  // ...under version 8
    bad.push_back(oldKey);
    bad.push_back(UpdateFile(Payload(Sample(), 9), 8, false));  // archive version 9
    // A channel count of 0xFFFFFFFF and a programme count of 0x10000000 are each followed by
    // nothing.
    bad.push_back(UpdateFile(Bytes().U32(0xFFFFFFFF).U32(8).U32(1).Get(), 8, false));  // channels
    bad.push_back(UpdateFile(Bytes().U32(1).U32(8).U32(1).U32(0x10000000).Get(), 8, false));  // programmes
    // A title longer than what is left.
    bad.push_back(UpdateFile(Bytes()
                                 .U32(1)
                                 .U32(8)
                                 .U32(1)
                                 .U32(1)
                                 .Time(kEvening)
                                 .U16(5)
                                 .U32(0)
                                 .U32(1000000)
                                 .Append(std::vector<uint8_t>(40, 'x'))
                                 .Get(),
                             8, false));
    // 70,000 keywords, all present.
    Bytes many;
    // All 70,000 keyword values are present, so the rejection comes from the count itself, not
    // from running out of bytes.
    many.U32(1).U32(8).U32(1).U32(1).Time(kEvening).U16(5).U32(0).Str("T").U16(1).Str("").U16(0).U16(0).U32(70000);
    for (int i = 0; i < 70000; ++i)
        many.U16(1);
    bad.push_back(UpdateFile(many.U32(1).Get(), 8, false));
    // A payload that inflates past the cap.
    bad.push_back(UpdateFile(std::vector<uint8_t>(kMaxInflatedUpdateSize + 1, 0), 8, true));

    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(IsCorrupt(bad[i]));
    }
}

TEST(UpdateFile, UpdateIDComesFromTheName)
{
    // The id is the number between the dash and the extension, and a missing number gives 0.
    EXPECT_EQ(UpdateIDFromFileName("/p/12-345.up"), 345u);
    EXPECT_EQ(UpdateIDFromFileName("12.up"), 0u);
    EXPECT_EQ(UpdateIDFromFileName("12-.up"), 0u);
    uint32_t channel = 0, update = 0;
    // The extension is matched regardless of case.
    EXPECT_TRUE(ParseUpdateFileName("/x/7-10.UP", channel, update));
    EXPECT_EQ(channel, 7u);
    EXPECT_EQ(update, 10u);
    // A trailing .tmp, a missing dash and a channel too large for 32 bits all fail to parse.
    EXPECT_FALSE(ParseUpdateFileName("7-10.up.tmp", channel, update));
    EXPECT_FALSE(ParseUpdateFileName("7.up", channel, update));
    EXPECT_FALSE(ParseUpdateFileName("99999999999-1.up", channel, update));
}

// The names the update run gives the files it fetches read back as the same numbers.
TEST(UpdateFile, NamesCarryTheChannelAndTheUpdate)
{
    // Zero and the largest 32-bit value check that both ends of the range round-trip.
    const std::pair<uint32_t, uint32_t> cases[] = {{101, 1}, {0, 0}, {4294967295u, 4294967295u}};
    for (const auto& [channel, update] : cases) {
        const std::string name = UpdateFileName(channel, update);
        uint32_t parsedChannel = 1, parsedUpdate = 1;
        EXPECT_TRUE(ParseUpdateFileName(name, parsedChannel, parsedUpdate)) << name;
        EXPECT_EQ(parsedChannel, channel);
        EXPECT_EQ(parsedUpdate, update);
        EXPECT_EQ(UpdateIDFromFileName("/pending/" + name), update);
    }
    EXPECT_EQ(UpdateFileName(12, 345), "12-345.up");
}

}  // namespace
