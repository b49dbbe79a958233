// Where the update run installs the files of the list, and the order it fetches them in.
#include "update/FileList.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

#include "foundation/Log.h"
#include "foundation/PackagedInstall.h"
#include "platform/Names.h"
#include "platform/PathText.h"
#include "update/UpdateServices.h"

// An entry naming a folder the services don't know gets an empty path rather than falling back to
// another folder; with no folder named, package files always use "app-folder", and so do data
// files when "data-folder" is not found.
std::string InstalledPath(const CFileListEntry& entry)
{
    // Without update services there is no folder to resolve, so every entry gets an empty path.
    IUpdateServices* services = GetUpdateServices();
    if (!services)
        return {};
    std::string folder, path;
    if (!entry.m_strExtractFolder.empty()) {
        if (!services->FindFolder(entry.m_strExtractFolder, folder))
            return {};
    } else if (IsPackageFile(entry.m_strExtractName) || !services->FindFolder("data-folder", folder)) {
        // Program files stay with the program; data files go where the table keeps downloaded
        // data, which is the program's folder too unless the table says otherwise.
        if (!services->FindFolder("app-folder", folder))
            return {};
    }
    // When the name would leave the folder, InstalledPathIn fails and the caller gets an empty
    // string, not a partial path.
    return entry.InstalledPathIn(folder, path) ? path : std::string();
}

CFileList::LoadResult LoadServedFileList(CFileList& list, const std::string& path)
{
    // A successful load passes without a log line; only failed and unsafe results are logged, each
    // with the list's own failure text.
    const CFileList::LoadResult result = list.Load(path);
    if (result == CFileList::LoadResult::failed)
        LogWarning("QV Failed to load file list %s because %s", path.c_str(), list.Failure().c_str());
    else if (result == CFileList::LoadResult::unsafe)
        LogWarning("QV Refusing file list %s: %s", path.c_str(), list.Failure().c_str());
    return result;
}

std::vector<CFileListEntry> OrderForDownload(std::vector<CFileListEntry> chosen)
{
    using Row = std::function<bool(std::string_view)>;
    const auto named = [](const char* wanted) -> Row {
        return [wanted](std::string_view name) { return NamesEqual(name, wanted); };
    };
    const auto extension = [](const char* wanted) -> Row {
        return [wanted](std::string_view name) { return NamesEqual(ExtensionOf(name), wanted); };
    };
    const std::array<Row, 9> rows = {
        named(plat::kUpgraderName),
        named(plat::kLauncherName),
        [](std::string_view name) {
            return plat::IsProgramFile(name) && !plat::IsExecutableName(name) &&
                   !NamesEqual(ExtensionOf(name), "qvltheme");
        },
        [](std::string_view name) { return plat::IsExecutableName(name); },
        extension("qvltheme"),
        extension("qvl"),
        extension("h"),
        named("channels"),
        named("keywords"),
    };

    std::vector<CFileListEntry> ordered;
    ordered.reserve(chosen.size());
    // Each row moves its matches to the tail with a stable partition on the negated test, appends
    // them, then erases them, so a file taken by an earlier row is never seen by a later one and
    // each group keeps the list's order.
    for (const Row& row : rows) {
        auto moved = std::stable_partition(chosen.begin(), chosen.end(),
                                           [&](const CFileListEntry& e) { return !row(e.m_strExtractName); });
        std::move(moved, chosen.end(), std::back_inserter(ordered));
        chosen.erase(moved, chosen.end());
    }
    // What no row matched is split into other files, kept in place, and listings moved behind
    // them.
    auto listings = std::stable_partition(chosen.begin(), chosen.end(), [](const CFileListEntry& e) {
        return !NamesEqual(ExtensionOf(e.m_strExtractName), "up");
    });
    const auto number = [](const CFileListEntry& e) {
        const size_t dash = e.m_strExtractName.find('-');
        // For "news-12.up", strtol reads "12.up" and stops at the dot, giving 12; a name without a
        // dash, or with no digits after it, counts as 0, and the stable sort keeps equal numbers
        // in list order.
        return dash == std::string::npos ? 0L : std::strtol(e.m_strExtractName.c_str() + dash + 1, nullptr, 10);
    };
    std::stable_sort(listings, chosen.end(),
                     [&](const CFileListEntry& a, const CFileListEntry& b) { return number(a) < number(b); });
    std::move(chosen.begin(), chosen.end(), std::back_inserter(ordered));
    return ordered;
}
