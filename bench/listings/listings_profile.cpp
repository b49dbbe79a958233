// listings_profile MODE FOLDER: the pieces of listings_bench one at a time, for a profiler such as
// valgrind --tool=callgrind. "make" writes the benchmark's 300 update files into FOLDER/src;
// "absorb" copies them to FOLDER/pending and absorbs them into an empty FOLDER/schedules;
// "nownext" and "evening" open the database on FOLDER/schedules and ask the benchmark's cold
// question once, or TIMES times each on a newly opened database, for a sampling profiler such as
// perf (run "absorb" first, the same day as "make").
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/listings/BenchListings.h"
#include "listings/ProgrammeDB.h"
#include "listings/UniqueList.h"
#include "listings/UpdateFile.h"
#include "platform/Clock.h"

using namespace bench_listings;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: listings_profile make|absorb|nownext|evening FOLDER [TIMES]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const std::string mode = argv[1];
    const fs::path root = argv[2];
    const uint32_t now = uint32_t(plat::NowUnix());
    const uint32_t firstDay = now / 86400 * 86400;
    const std::string schedules = (root / "schedules").string() + "/";
    const std::string pending = (root / "pending").string() + "/";
    std::vector<CChannelAssignmentPtr> lineUp;
    for (int c = 1; c <= kChannels; ++c)
        lineUp.push_back(std::make_shared<CChannelAssignment>(uint32_t(c), uint32_t(c), "", ""));
    std::mutex lock;
    std::condition_variable done;
    size_t finished = 0;
    ProgrammeDBHooks h;
    h.fillLineUp = [&](CChannelAssignmentList& list) {
        for (const auto& a : lineUp)
            list.Add(a);
    };
    h.onFileProcessed = [&](const std::string&, const std::string&) {
        std::lock_guard g(lock);
        ++finished;
        done.notify_all();
    };
    auto makeMap = [&] {
        ChannelProgrammeMap map;
        for (const auto& a : lineUp)
            map.emplace_back(a, CProgrammeList());
        return map;
    };
    if (mode == "make") {
        fs::remove_all(root);
        fs::create_directories(root / "src");
        std::vector<Row> rows = MakeListings(firstDay);
        for (size_t from = 0; from < rows.size();) {
            size_t to = from;
            while (to < rows.size() && rows[to].channel == rows[from].channel)
                ++to;
            const std::vector<uint8_t> bytes = EncodeChannel(rows, from, to);
            std::ofstream((root / "src" / UpdateFileName(rows[from].channel, 1)).string(), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            from = to;
        }
        return 0;
    }
    if (mode == "absorb") {
        fs::remove_all(root / "schedules");
        fs::remove_all(root / "pending");
        fs::create_directories(root / "schedules");
        fs::copy(root / "src", root / "pending");
        std::vector<std::string> files;
        for (int c = 1; c <= kChannels; ++c)
            files.push_back(pending + UpdateFileName(uint32_t(c), 1));
        CProgrammeDBFlat db(schedules, pending, h);
        for (const auto& f : files)
            db.AbsorbFile(f);
        std::unique_lock g(lock);
        done.wait(g, [&] { return finished == files.size(); });
        g.unlock();
        db.Close();
        CUniqueProgrammeList::ReleaseShared();
        CUniquePersonList::ReleaseShared();
        return 0;
    }
    const int times = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    size_t n = 0;
    for (int i = 0; i < times; ++i) {
        CProgrammeDBFlat db(schedules, pending, h);
        ChannelProgrammeMap map = makeMap();
        if (mode == "nownext")
            db.GetNextProgsChannelProgrammesMap(map, now, 2);
        else
            db.GetChannelProgrammeMap(map, firstDay + 2 * 86400 + 18 * 3600, firstDay + 2 * 86400 + 23 * 3600);
        n = 0;
        for (auto& [a, l] : map)
            n += l.GetCount();
    }
    std::printf("%zu\n", n);
    return 0;
}
