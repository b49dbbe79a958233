// The tools' update-file writer: what it writes decodes to the plan it was given, at any
// compression level, with the header of the newest version.
#include "tools/common/UpdateFileWriter.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kEvening = 1954958400;  // 2031-12-13T20:00:00Z

// Every programme gets a valid start, category 7 and a description with CR LF, a lone CR, UTF-8
// and markup characters, so any change to line endings or escaping breaks the round trip.
PlannedProgramme Programme(uint32_t start, uint16_t minutes, std::string title, std::vector<uint16_t> keywords,
                           uint32_t id)
{
    PlannedProgramme p;
    p.bStartValid = true;
    p.uStart = start;
    p.nDuration = minutes;
    p.strTitle = std::move(title);
    p.nCategoryID = 7;
    p.strDescription = "Episode 2.\r\nA caf\xC3\xA9 & <friends>\r(Subtitles)";
    p.keywords = std::move(keywords);
    p.uProgrammeID = id;
    return p;
}

void ExpectSame(const ListingsPlan& decoded, const ListingsPlan& plan)
{
    ASSERT_EQ(decoded.size(), plan.size());
    for (size_t c = 0; c < plan.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(decoded[c].uChannelID, plan[c].uChannelID);
        ASSERT_EQ(decoded[c].programmes.size(), plan[c].programmes.size());
        for (size_t i = 0; i < plan[c].programmes.size(); ++i) {
            const PlannedProgramme& got = decoded[c].programmes[i];
            const PlannedProgramme& want = plan[c].programmes[i];
            EXPECT_EQ(got.bStartValid, want.bStartValid) << i;
            // A programme whose start is not valid must decode with start 0, whatever its uStart
            // held: the start is only carried when it is valid.
            EXPECT_EQ(got.uStart, want.bStartValid ? want.uStart : 0u) << i;
            EXPECT_EQ(got.nDuration, want.nDuration) << i;
            EXPECT_EQ(got.strTitle, want.strTitle) << i;
            EXPECT_EQ(got.nCategoryID, want.nCategoryID) << i;
            EXPECT_EQ(got.strDescription, want.strDescription) << i;
            EXPECT_EQ(got.keywords, want.keywords) << i;
            EXPECT_EQ(got.uProgrammeID, want.uProgrammeID) << i;
        }
    }
}

TEST(UpdateFileWriter, WritesWhatTheReaderReadsBack)
{
    PlannedProgramme unset = Programme(kEvening, 30, "No start", {}, 3);
    unset.bStartValid = false;
    // There are 300 keywords, more than 255, counting down from 65535 to the top of the 16-bit
    // range.
    std::vector<uint16_t> many(300);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = uint16_t(65535 - i);
    // The plans are: three channels, one of them empty and one with edge values (start 0, duration
    // 65535, an empty title, id 0xFFFFFFFF); then a single channel; then no channels at all.
    const ListingsPlan plans[] = {
        {{101, {Programme(kEvening, 30, "News", {3, 65000}, 777), Programme(kEvening + 1800, 125, "Film", {}, 778)}},
         {202, {}},
         {303, {unset, Programme(0, 65535, "", many, 0xFFFFFFFFu), Programme(kEvening + 59 * 60, 1, "Late", {1}, 9)}}},
        {{7, {Programme(kEvening, 60, "Only", {}, 1)}}},
        {},
    };
    for (const ListingsPlan& plan : plans) {
        SCOPED_TRACE(plan.size());
        // The bare payload is checked without the file's header and compression.
        ExpectSame(DecodeUpdatePayload(EncodeUpdatePayload(plan).data(), EncodeUpdatePayload(plan).size()), plan);
        for (int level : {1, 6, 9}) {
            const std::vector<uint8_t> file = EncodeUpdateFile(plan, level);
            ASSERT_GE(file.size(), 9u);
            // At levels 1, 6 and 9 alike, the first nine bytes are four zeros, the version's low
            // byte, three zeros and then 1.
            EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 9),
                      (std::vector<uint8_t>{0, 0, 0, 0, uint8_t(kUpdateFileVersion), 0, 0, 0, 1}));
            ExpectSame(DecodeUpdateFile(file), plan);
        }
    }
    // An empty plan is the bare channel count.
    EXPECT_EQ(EncodeUpdatePayload({}), (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace
