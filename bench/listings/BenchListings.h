// The listings of listings_bench and listings_profile: 300 channels x 14 days of programmes made
// the same way on every run, and the update file of one channel's rows.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "listings/UpdateFile.h"
#include "tools/common/UpdateFileWriter.h"

namespace bench_listings {

// Channels are numbered 1 to kChannels, and each channel's rows cover kDays days from the first
// day given to MakeListings.
constexpr int kChannels = 300;
constexpr int kDays = 14;

// One programme as both benchmarks use it: start and end are Unix seconds, and each row's end is
// the next row's start on the same channel; category is 1 to 20, there are 0 to 3 keywords below
// 500, and id counts up from 1 across all channels.
struct Row {
    uint32_t channel, start, end;
    std::string title, description;
    uint16_t category;
    uint32_t id;
    std::vector<uint16_t> keywords;
};

// A realistic day: programmes of 15 minutes to 2 hours, about 30 a day, descriptions of 200 to
// 600 bytes with an episode line, the people section and a qualifier list.
inline std::vector<Row> MakeListings(uint32_t uFirstDay)
{
    // A fixed seed makes every call draw the same sequence, so the same first day always gives the
    // same listings; the order of the pick calls below is part of that, and adding or moving one
    // changes every later row.
    std::mt19937 random(20261211);
    static const char* kWords[] = {"the",   "house",  "island", "detective", "garden", "night",  "kitchen", "storm",
                                   "river", "secret", "family", "journey",   "market", "winter", "city",    "doctor"};
    static const char* kNames[] = {"Ann Lee", "Bo Ek",   "Cy Dunn",  "Di Hart", "Ed Moss",  "Flo Tan",
                                   "Gus Ray", "Hal Orr", "Ivy Shaw", "Jo Kent", "Kim Park", "Lu Chen"};
    // Indexes are picked uniformly, so 30 and 60 minutes are three times as likely as 15 or 120;
    // the mean is 585 / 11, about 53 minutes, which gives about 27 programmes a day.
    static const uint16_t kMinutes[] = {15, 30, 30, 30, 45, 45, 60, 60, 60, 90, 120};
    // The generator's 32-bit output taken modulo n, a value in [0, n).
    auto pick = [&](size_t n) { return size_t(random() % n); };
    std::vector<std::string> titles;
    // A trailing index keeps all 3000 titles distinct, while titles still recur across rows and
    // channels.
    for (int i = 0; i < 3000; ++i)
        titles.push_back(std::string(kWords[pick(16)]) + " " + kWords[pick(16)] + " " + std::to_string(i));
    std::vector<Row> rows;
    uint32_t id = 1;
    for (int c = 1; c <= kChannels; ++c) {
        // Only the start is checked against the range, so the last programme can run past the
        // final day; a 120-minute one starting at 23:30 ends 90 minutes after it.
        for (uint32_t t = uFirstDay; t < uFirstDay + kDays * 86400;) {
            Row row;
            row.channel = uint32_t(c);
            row.start = t;
            row.end = t + kMinutes[pick(11)] * 60u;
            row.title = titles[pick(titles.size())];
            row.category = uint16_t(1 + pick(20));
            row.id = id++;
            std::string text =
                "Series " + std::to_string(1 + pick(9)) + ", episode " + std::to_string(1 + pick(20)) + ". ";
            // Words are added until this length is reached, so the prose can overshoot it by one
            // word; about one word in nine ends a sentence.
            const size_t length = 200 + pick(300);
            while (text.size() < length)
                text += std::string(kWords[pick(16)]) + (pick(9) ? " " : ". ");
            text += "\rDirector: " + std::string(kNames[pick(12)]) + "\rStarring: " + kNames[pick(12)] + ", " +
                    kNames[pick(12)] + ", " + kNames[pick(12)] + "\r(Subtitles, Widescreen)";
            row.description = std::move(text);
            for (size_t k = pick(4); k > 0; --k)
                row.keywords.push_back(uint16_t(pick(500)));
            t = row.end;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// The update file of one channel's rows.
inline std::vector<uint8_t> EncodeChannel(const std::vector<Row>& rows, size_t from, size_t to)
{
    ChannelPlan plan;
    // The range [from, to) must not be empty and must hold one channel's rows; the channel comes
    // from its first row.
    plan.uChannelID = rows[from].channel;
    for (size_t i = from; i < to; ++i) {
        const Row& r = rows[i];
        PlannedProgramme& programme = plan.programmes.emplace_back();
        programme.bStartValid = true;
        programme.uStart = r.start;
        // Every generated length is a whole number of minutes, so nothing is lost here: 5400
        // seconds become 90.
        programme.nDuration = uint16_t((r.end - r.start) / 60);
        programme.strTitle = r.title;
        programme.nCategoryID = r.category;
        programme.strDescription = r.description;
        programme.keywords = r.keywords;
        programme.uProgrammeID = r.id;
    }
    return EncodeUpdateFile({plan}, 6);
}

}  // namespace bench_listings
