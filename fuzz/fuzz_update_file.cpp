// Feeds arbitrary bytes to the listings update-file decoder: the first byte picks the whole
// file as downloaded (odd), or the rest as a payload packed the way the service packs it (even),
// so that the payload reader is reached through inflation. Nothing may crash, leak or read out
// of bounds; whatever decodes must respect the limits. make_seeds writes a seed of each kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/Exceptions.h"
#include "listings/UpdateFile.h"
#include "tools/common/UpdateFileWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if (!(data[0] & 1))
        file = PackUpdateFile(file, 1);
    try {
        for (const ChannelPlan& channel : DecodeUpdateFile(std::move(file)))
            for (const PlannedProgramme& programme : channel.programmes)
                if (programme.keywords.size() > 65535)
                    std::abort();
    } catch (CBaseException* e) {
        e->Delete();
    }
    return 0;
}
