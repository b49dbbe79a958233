// Feeds arbitrary bytes, as a theme's "region.dat", to the region reader: the regions, and the
// channels of each. Nothing may crash, leak or read out of bounds, and every region listed can
// be asked for its channels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "listings/Regions.h"
#include "script/theme/Theme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        const std::string made = fuzz::MakeFolder("qvl-fuzz-region-");
        plat::CreateDirectory(made + "theme");
        fuzz::WriteInput(made + "theme/theme.velasc", nullptr, 0);
        return made;
    }();
    fuzz::WriteInput(folder + "theme/region.dat", data, size);
    CTheme theme;
    theme.LoadTheme(folder + "theme");
    CRegions regions(theme);
    if (regions.LoadRegionXML())
        for (const CRegions::Region& region : regions.GetRegions()) {
            std::vector<CRegions::Channel> channels;
            if (!regions.GetRegionChannels(region.uID, true, channels))
                std::abort();
        }
    return 0;
}
