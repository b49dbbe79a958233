// Feeds arbitrary bytes, as a ".qvltheme" archive, to the theme package reader: its list of
// files and each file in it. Nothing may crash, leak or read out of bounds, and what is read
// stays within the package limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/DeploymentKeys.h"
#include "fuzz/FuzzFiles.h"
#include "script/theme/FileSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = fuzz::MakeFolder("qvl-fuzz-theme-");
    fuzz::WriteInput(folder + "fuzz.qvltheme", data, size);
    CArchiveFileSource archive(folder + "fuzz.qvltheme", true, kThemeArchiveKey);
    std::vector<std::string> names;
    archive.ListFiles(names);
    uint64_t total = 0;
    for (const std::string& name : names) {
        std::vector<uint8_t> bytes;
        if (!archive.LoadFile(name, bytes) || bytes.size() > kMaxPackageEntrySize)
            std::abort();
        total += bytes.size();
    }
    if (total > kMaxPackageSize)
        std::abort();
    return 0;
}
