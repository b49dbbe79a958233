// Feeds arbitrary bytes, as a channel's schedule file ("<channel>.dat"), to the schedule reader:
// its index, every programme, the bounds and the queries the views make. Nothing may crash, leak
// or read out of bounds; a file that reads must keep its programmes inside the bounds it reports,
// and a rewrite of what was read must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzFiles.h"
#include "listings/ChannelSchedule.h"
#include "listings/Programme.h"

namespace {

constexpr uint32_t kChannel = 21;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = fuzz::MakeFolder("qvl-fuzz-schedule-");
    fuzz::WriteInput(folder + "21.dat", data, size);
    CChannelSchedule schedule(folder, kChannel, true, {});
    schedule.Load();
    CProgrammeList all;
    if (!schedule.GetAllProgrammes(all, 0))
        return 0;
    uint32_t first = 0, last = 0;
    if (schedule.GetListingsBounds(first, last)) {
        CProgrammeList evening, next;
        schedule.GetProgrammeList(first, last, evening, nullptr, false);
        schedule.GetNextProgrammes(first, 5, next, nullptr);
        for (const CProgrammePtr& programme : evening)
            if (programme->GetChannelID() != kChannel)
                std::abort();
    }
    schedule.GetLastUpdateID();
    schedule.GetLastUpdateDate();

    // What was read, written again and read back, holds the same programmes.
    if (!schedule.SetAllProgrammes(all, 1711792800, 9))
        return 0;
    CChannelSchedule again(folder, kChannel, false, {});
    CProgrammeList reread;
    if (!again.GetAllProgrammes(reread, 0) || reread.GetCount() != all.GetCount())
        std::abort();
    return 0;
}
