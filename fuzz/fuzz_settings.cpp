// Feeds arbitrary bytes, as "settings.dat", to the settings store. Nothing may crash, leak or read
// out of bounds; whatever loads is saved and loads again as the same settings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/SettingsStore.h"
#include "fuzz/FuzzFiles.h"

namespace {

// The same settings, in whatever order.
bool Same(std::vector<CSettingsStore::Setting> a, std::vector<CSettingsStore::Setting> b)
{
    auto byName = [](const CSettingsStore::Setting& x, const CSettingsStore::Setting& y) { return x.name < y.name; };
    std::sort(a.begin(), a.end(), byName);
    std::sort(b.begin(), b.end(), byName);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].value != b[i].value)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = fuzz::MakeFolder("qvl-fuzz-settings-");
    fuzz::WriteInput(folder + "settings.dat", data, size);
    plat::DeleteFile(folder + "saved.dat");
    plat::DeleteFile(folder + "saved.dat.old");
    std::vector<CSettingsStore::Setting> loaded;
    {
        CSettingsStore store(0);
        store.Load(folder + "settings.dat");
        loaded = store.List();
        // The same table under another name, so the input stays as it was.
        CSettingsStore copy(0);
        copy.Load(folder + "saved.dat");
        for (const CSettingsStore::Setting& setting : loaded) {
            if (setting.type == "uint")
                copy.SetUInt(setting.name, uint32_t(std::strtoul(setting.value.c_str(), nullptr, 10)));
            else if (setting.type == "bool")
                copy.SetBool(setting.name, setting.value != "0");
            else
                copy.SetString(setting.name, setting.value, setting.type == "string-enc");
        }
        if (!loaded.empty() && !copy.Save())
            std::abort();
    }
    if (loaded.empty())
        return 0;
    CSettingsStore again(0);
    again.Load(folder + "saved.dat");
    if (!Same(loaded, again.List()))
        std::abort();
    return 0;
}
