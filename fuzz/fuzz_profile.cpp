// Feeds arbitrary bytes, as a profile (INI) file, to the profile reader. Nothing may crash, leak
// or read out of bounds; a value found is trimmed and no longer than the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/ProfileFile.h"
#include "fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::MakeFolder("qvl-fuzz-profile-") + "profile.ini";
    fuzz::WriteInput(path, data, size);
    CProfileFile profile;
    profile.Load(path);
    // The first line's words as a section and key, so that found values are reached.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string line = text.substr(0, text.find('\n'));
    const size_t space = line.find(' ');
    const std::string section = line.substr(0, space), key = space == std::string::npos ? "" : line.substr(space + 1);
    for (const auto& [s, k] : {std::pair{section, key}, std::pair{std::string("Settings"), std::string("Theme")}}) {
        std::string value;
        int number = 0;
        bool flag = false;
        if (profile.GetString(s, k, value) &&
            (value.size() > size || (!value.empty() && (value.front() == ' ' || value.back() == ' '))))
            std::abort();
        profile.GetInt(s, k, number);
        profile.GetBool(s, k, flag);
    }
    return 0;
}
