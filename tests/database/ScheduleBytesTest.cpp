// The files an absorb writes, byte for byte: two channels absorbed from update files and then
// partly replaced by a second update an hour later (programmes kept, replaced, cut by overlaps
// and dropped as ended), compared with reference copies kept in tests/data/schedule-bytes. The
// references were written by the database before its absorb and rewrite were made faster, so
// any change in how records are kept, scrambled, ordered or indexed shows here, as does a
// change in what the unique lists gather. QVL_WRITE_SCHEDULE_REFERENCE=<folder> writes the
// files there instead of comparing them.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DatabaseFixture.h"
#include "UpdateFileBytes.h"
#include "foundation/FileUtils.h"
#include "listings/UniqueList.h"
#include "tests/support/ScopedFakeClock.h"

namespace {

// Sunday 6 December 2026 12:00 UTC.
constexpr uint32_t kNow = 1796558400;
constexpr uint32_t kHour = 3600;

// A small fixed generator, so the listings are the same on every machine.
class CSequence {
public:
    explicit CSequence(uint32_t uSeed) : m_u(uSeed) {}
    uint32_t Next(uint32_t n)
    {
        m_u = m_u * 1103515245u + 12345u;
        return (m_u >> 8) % n;
    }

private:
    uint32_t m_u;
};

// Descriptions of every shape the records meet: empty, short, long past a page, with the
// episode line, the people section (every role), qualifiers and non-ASCII text.
std::string Description(CSequence& random, int i)
{
    static const char* kWords[] = {"storm", "garden", "café", "river", "night", "Zürich", "market", "doctor"};
    static const char* kNames[] = {"Ann Lee", "Bo Ek", "Cy Dunn", "Di Hart", "Ed Moss", "Flo Tan", "Zoë Quist"};
    if (i % 7 == 3)
        return "";
    std::string text = i % 3 ? "Series " + std::to_string(1 + random.Next(9)) + ", episode " +
                                   std::to_string(1 + random.Next(20)) + ". "
                             : "";
    const size_t length = (i % 11 == 5) ? 5000 : 20 + random.Next(500);
    while (text.size() < length)
        text += std::string(kWords[random.Next(8)]) + (random.Next(7) ? " " : ". ");
    if (i % 4 != 1) {
        text += "\rDirector: " + std::string(kNames[random.Next(7)]);
        text += "\rStarring: " + std::string(kNames[random.Next(7)]) + ", " + kNames[random.Next(7)];
        if (i % 5 == 0)
            text += "\rGuest Starring: " + std::string(kNames[random.Next(7)]);
        if (i % 6 == 0)
            text += "\rWriter: " + std::string(kNames[random.Next(7)]) +
                    "\rExecutive Producer: " + kNames[random.Next(7)] + "\rProducer: " + kNames[random.Next(7)];
        text += "\r(Subtitles, Widescreen, " + std::to_string(1960 + random.Next(60)) + ")";
    }
    return text;
}

// count programmes from the start, back to back but for a gap now and then.
TestChannel Listings(uint32_t channel, uint32_t start, int count, uint32_t seed, const std::string& prefix)
{
    CSequence random(seed);
    static const uint16_t kMinutes[] = {5, 15, 30, 30, 45, 60, 60, 90, 120, 185};
    TestChannel c;
    c.id = channel;
    uint32_t t = start;
    for (int i = 0; i < count; ++i) {
        TestProgramme p;
        p.start = t;
        p.minutes = kMinutes[random.Next(10)];
        p.title = prefix + " " + std::to_string(i) + (i % 9 == 4 ? " – späť" : "");
        if (i % 13 == 7)
            p.title.clear();
        p.category = uint16_t(random.Next(40));
        p.description = Description(random, i);
        for (uint32_t k = random.Next(5); k > 0; --k)
            p.keywords.push_back(uint16_t(random.Next(700)));
        p.id = 1000 * channel + uint32_t(i);
        p.validStart = i % 17 != 16;  // now and then a programme the file leaves without a start
        t += p.minutes * 60u + (i % 10 == 9 ? 20 * 60u : 0u);
        c.programmes.push_back(std::move(p));
    }
    return c;
}

class ScheduleBytes : public DatabaseTest {
protected:
    // Hands the update file to the absorber and waits for it.
    void Absorb(CProgrammeDBFlat& db, const std::vector<TestChannel>& channels, uint32_t updateID)
    {
        const std::string path = Pending() + "1-" + std::to_string(updateID) + ".up";
        WriteFile(path, UpdateFile(Payload(channels, 8), 8, true));
        const size_t before = m_results.size();
        db.AbsorbFile(path);
        const std::vector<std::string> results = WaitForResults(before + 1);
        ASSERT_EQ(results.size(), before + 1);
        ASSERT_EQ(results.back(), "1-" + std::to_string(updateID) + ".up: absorbed");
    }

    // Compares the schedule folder's file with its reference, or writes the reference.
    void Check(const std::string& name, const std::string& reference)
    {
        SCOPED_TRACE(name + " against " + reference);
        const std::string actual = ReadFile(Schedules() + name);
        ASSERT_FALSE(actual.empty());
        if (const char* folder = std::getenv("QVL_WRITE_SCHEDULE_REFERENCE")) {
            WriteFileBytes(std::string(folder) + "/" + reference, actual);
            return;
        }
        const std::string expected = ReadFile(std::string(QVL_TEST_DATA) + "/schedule-bytes/" + reference);
        ASSERT_FALSE(expected.empty()) << "no reference";
        ASSERT_EQ(actual.size(), expected.size());
        size_t first = 0;
        while (first < actual.size() && actual[first] == expected[first])
            ++first;
        EXPECT_EQ(first, actual.size()) << "the first difference is at byte " << first;
    }
};

TEST_F(ScheduleBytes, AbsorbedFilesMatchTheReferencesByteForByte)
{
    CScopedFakeClock clock(kNow);
    CProgrammeDBFlat& db = Open({7, 8});

    // Three days from yesterday on channel 7, a short day on channel 8.
    Absorb(db, {Listings(7, kNow - 26 * kHour, 120, 7, "Seven"), Listings(8, kNow + 2 * kHour, 9, 8, "Eight")}, 31);
    Check("7.dat", "7-first.dat");
    Check("8.dat", "8-first.dat");

    // An hour later: channel 7 gets a new afternoon that starts inside a stored programme and
    // ends inside another, plus one programme at the very start of a stored one; what ended
    // more than a day ago goes. Channel 8 is not in the file and keeps its bytes.
    clock.Advance(kHour);
    db.FlushProgrammeCaches();
    TestChannel afternoon = Listings(7, kNow + 3 * kHour + 600, 14, 77, "New");
    TestChannel exact = Listings(7, 0, 1, 78, "Exact");
    exact.programmes[0].start = afternoon.programmes.back().start + 20 * kHour;
    CProgrammeList stored;
    db.GetProgrammeList(std::make_shared<CChannelAssignment>(0, 7, "", ""), exact.programmes[0].start,
                        exact.programmes[0].start + 1, stored, false);
    ASSERT_FALSE(stored.IsEmpty());
    exact.programmes[0].start = stored.GetAt(0)->GetStartTime();
    afternoon.programmes.push_back(exact.programmes[0]);
    Absorb(db, {afternoon}, 32);
    Check("7.dat", "7-second.dat");
    Check("8.dat", "8-first.dat");

    db.Close();
    Check("people.uq", "people.uq");
    Check("programmes.uq", "programmes.uq");
}

}  // namespace
