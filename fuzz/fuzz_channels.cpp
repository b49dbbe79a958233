// Feeds arbitrary bytes, as a downloaded "channels" file, to the channel manager's reader.
// Nothing may crash, leak or read out of bounds, and no name is longer than the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzFiles.h"
#include "listings/ChannelManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = fuzz::MakeFolder("qvl-fuzz-channels-");
    fuzz::WriteInput(folder + "channels", data, size);
    CChannelManager manager({folder, folder + "images/", ""});
    manager.Load();
    for (const CChannelPtr& pChannel : manager.GetChannels())
        if (pChannel->GetName().size() > size || pChannel->GetShortName().size() > size)
            std::abort();
    return 0;
}
