// qvl settings list | get NAME | set NAME VALUE [--type TYPE]: the user's "settings.dat".
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "foundation/FolderPaths.h"
#include "foundation/NameHash.h"
#include "foundation/SettingsStore.h"
#include "tools/qvl/Command.h"
#include "tools/qvl/Installation.h"

namespace {

int Usage()
{
    return qvl::UsageError(*qvl::FindCommand("settings"));
}

// Only 1 to 10 decimal digits pass, so strtoull cannot overflow; "4294967296" passes the digit
// check but is rejected by the range test, with out set to the truncated 0.
bool ParseUInt(const std::string& text, uint32_t& out)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    out = uint32_t(value);
    return value <= 0xFFFFFFFFull;
}

bool ParseBool(const std::string& text, bool& out)
{
    // The assignment inside the return sets out to true and returns true in one step.
    for (const char* yes : {"1", "true", "yes", "on"})
        if (NamesEqual(text, yes))
            return out = true;
    for (const char* no : {"0", "false", "no", "off"})
        if (NamesEqual(text, no)) {
            out = false;
            return true;
        }
    return false;
}

// args holds "set NAME VALUE", optionally followed by "--type TYPE"; Run checked only that there
// are at least three, so the exact count is checked here.
int Set(CSettingsStore& store, const qvl::Arguments& args)
{
    const std::string& name = args[1];
    const std::string& value = args[2];
    // Without --type a setting keeps the type it has; a new one is a text.
    std::string type = "string";
    // The existing type is read first so that --type, checked next, overrides it.
    if (auto existing = store.Find(name))
        type = existing->type;
    // --type must be exactly the fourth and fifth words; four words, or five with another fourth
    // word, are usage errors.
    if (args.size() == 5 && args[3] == "--type")
        type = args[4];
    else if (args.size() != 3)
        return Usage();

    if (type == "uint") {
        uint32_t number = 0;
        if (!ParseUInt(value, number)) {
            std::fprintf(stderr, "qvl: '%s' is not an unsigned 32-bit number\n", value.c_str());
            return qvl::kExitUsage;
        }
        store.SetUInt(name, number);
    } else if (type == "bool") {
        bool flag = false;
        if (!ParseBool(value, flag)) {
            std::fprintf(stderr, "qvl: '%s' is not a truth value (1/0, true/false, yes/no, on/off)\n", value.c_str());
            return qvl::kExitUsage;
        }
        store.SetBool(name, flag);
    } else if (type == "string" || type == "string-enc") {
        // "string-enc" stores the same text with the flag set; the help text calls such values
        // scrambled.
        store.SetString(name, value, type == "string-enc");
    } else {
        std::fprintf(stderr, "qvl: unknown type '%s'\n", type.c_str());
        return qvl::kExitUsage;
    }
    // The file is written only after a value was stored; a rejected value or type returns earlier
    // and leaves settings.dat untouched.
    if (!store.Save()) {
        std::fprintf(stderr, "qvl: cannot save %s\n", store.GetPath().c_str());
        return qvl::kExitFailure;
    }
    return qvl::kExitOk;
}

int Run(const qvl::Arguments& args)
{
    if (args.empty())
        return Usage();
    const std::string& action = args[0];
    // Action and word count are checked before any folder is loaded, so a usage error touches no
    // files.
    if (!(action == "list" && args.size() == 1) && !(action == "get" && args.size() == 2) &&
        !(action == "set" && args.size() >= 3))
        return Usage();

    CFolderPaths paths;
    if (!qvl::LoadFolders(paths))
        return qvl::kExitFailure;
    // FolderOfKey yields an empty string when the folder cannot be found, and then the command
    // fails.
    const std::string folder = qvl::FolderOfKey(paths, "user-settings");
    if (folder.empty())
        return qvl::kExitFailure;
    CSettingsStore store;
    store.SetFolderPaths(&paths);
    store.Load(folder + "settings.dat");  // a missing file is an empty table

    if (action == "set")
        return Set(store, args);
    if (action == "get") {
        auto setting = store.Find(args[1]);
        if (!setting) {
            std::fprintf(stderr, "qvl: no setting '%s'\n", args[1].c_str());
            return qvl::kExitFailure;
        }
        std::printf("%s\n", setting->value.c_str());
        return qvl::kExitOk;
    }
    auto settings = store.List();
    // Sorted by name so that list prints in the same order every time.
    std::sort(settings.begin(), settings.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& setting : settings)
        std::printf("%s\t%s\t%s\n", setting.name.c_str(), setting.type.c_str(), setting.value.c_str());
    return qvl::kExitOk;
}

const qvl::Command kCommand{
    "settings", "list | get NAME | set NAME VALUE [--type uint|bool|string|string-enc]",
    "lists, reads or changes the user's settings.dat",
    "list prints each setting as name, type and value, tab-separated; scrambled values\n"
    "(string-enc) are shown in clear. set keeps a setting's type unless --type is given; a new\n"
    "setting is a string. Truth values: 1/0, true/false, yes/no, on/off.\n"
    "A running Quilvo Lite keeps its own copy of the settings and writes it back when it\n"
    "saves, so change settings while the program is not running.",
    Run};
const qvl::CommandRegistration kRegistration(kCommand);

}  // namespace
