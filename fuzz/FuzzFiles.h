// What the fuzz targets that read files share: a folder of the process's own and the input
// written there as the file a reader opens (plainly: a fuzz run writes a file per input).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/File.h"

namespace fuzz {

// A new folder in the temporary folder, made once per prefix and process, ending in "/".
inline std::string MakeFolder(const std::string& prefix)
{
    std::string path = plat::CreateTempFile(plat::TempFolder(), prefix);
    plat::DeleteFile(path);
    if (!plat::CreateDirectory(path))
        std::abort();
    return path + "/";
}

inline void WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
}

}  // namespace fuzz
