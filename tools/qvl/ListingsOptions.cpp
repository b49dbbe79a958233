/*
 * Shared support for the listings commands: parsing options, times and numbers, choosing a
 * line-up, and printing programmes. A command calls TakeListingsOption on each argument to fill a
 * ListingsOptions. LoadListingsLineUp then fills the missing folders from the installation and
 * picks the line-up in this order: the --channel ids, then the selected region's channels, then
 * the ids of the schedule files. ParseNumber and ParseTime turn user text into 32-bit values.
 * ProgrammeLine prints one tab-separated line per programme, using Field to clean the title.
 */
#include "tools/qvl/ListingsOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "foundation/SettingsStore.h"
#include "listings/ChannelGroups.h"
#include "listings/DateTime.h"
#include "listings/Programme.h"
#include "listings/Regions.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "script/theme/Theme.h"
#include "tools/qvl/Installation.h"

namespace qvl {

namespace {

// Every channel with a schedule file ("<id>.dat"), by id.
std::vector<CChannelAssignmentPtr> ScheduleFileChannels(const std::string& strScheduleFolder)
{
    std::vector<uint32_t> ids;
    for (const plat::FileInfo& info : plat::FindFiles(strScheduleFolder + "*.dat")) {
        uint32_t id = 0;
        // substr drops the four-character ".dat", so "42.dat" gives 42, while "news.dat" fails
        // ParseNumber and is skipped.
        if (!info.isDirectory && ParseNumber(info.name.substr(0, info.name.size() - 4), id))
            ids.push_back(id);
    }
    // Ascending id order whatever order FindFiles returns.
    std::sort(ids.begin(), ids.end());
    std::vector<CChannelAssignmentPtr> lineUp;
    for (uint32_t id : ids)
        lineUp.push_back(std::make_shared<CChannelAssignment>(0, id, "", ""));
    return lineUp;
}

// The selected region's line-up; empty when no region is selected or it cannot be loaded.
std::vector<CChannelAssignmentPtr> RegionLineUp(CFolderPaths& paths)
{
    const std::string settingsFolder = FolderOfKey(paths, "user-settings");
    CSettingsStore settings;
    settings.SetFolderPaths(&paths);
    uint32_t uRegion = 0;
    // No settings folder, an unreadable settings.dat, no stored region or region 0 all give an
    // empty line-up, so the caller falls back to schedule files.
    if (settingsFolder.empty() || !settings.Load(settingsFolder + "settings.dat") ||
        !settings.GetUInt("user-selected-region-id", uRegion, 0) || uRegion == 0)
        return {};
    std::string theme;
    settings.GetString("user-selected-theme", theme, "default");
    try {
        // A theme that fails to load is raised as an exception, so it shares the catch below and
        // its fallback message.
        if (!CTheme::Instance().LoadNamedTheme(paths, theme))
            throw new CExtraInfoException(14, "Theme does not exist");
        CRegions().CheckSelectedRegion(settings);
    } catch (CBaseException* e) {
        std::fprintf(stderr, "qvl: no region line-up (%s); listing every channel with a schedule file\n", e->GetText());
        e->Delete();
        return {};
    }
    CChannelAssignmentList list;
    // Taken from the channel groups singleton after the region check, then copied out of the list.
    CChannelGroups::Instance().FillAssignmentList(list);
    std::vector<CChannelAssignmentPtr> lineUp;
    for (size_t i = 0; i < list.GetCount(); ++i)
        lineUp.push_back(list.GetAt(i));
    return lineUp;
}

}  // namespace

bool TakeListingsOption(const Arguments& args, size_t& i, ListingsOptions& options, bool& bBad)
{
    const std::string& arg = args[i];
    // Maps each folder option to the field it fills; with nullptr, --channel is the only other
    // option taken.
    std::string* pFolder = arg == "--schedule-folder"  ? &options.strScheduleFolder
                           : arg == "--pending-folder" ? &options.strPendingFolder
                           : arg == "--app-folder"     ? &options.strAppFolder
                                                       : nullptr;
    if (!pFolder && arg != "--channel")
        return false;
    // An option given as the last argument has no value: it is still consumed (true) but marked
    // bad, and i is not advanced.
    if (i + 1 >= args.size()) {
        bBad = true;
        return true;
    }
    const std::string& value = args[++i];
    // Stored through WithSlash, as ScheduleFileChannels appends "*.dat" straight to the schedule
    // folder.
    if (pFolder) {
        *pFolder = WithSlash(value);
    } else {
        uint32_t id = 0;
        // A bad --channel value sets bBad but still counts as taken, so the caller can report
        // usage after its loop.
        if (ParseNumber(value, id))
            options.channels.push_back(id);
        else
            bBad = true;
    }
    return true;
}

bool ParseNumber(const std::string& text, uint32_t& value)
{
    // At most ten digits keeps strtoull far from overflow; only digits pass, so signs, spaces and
    // "" fail.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
    value = uint32_t(n);
    // Ten digits can exceed 32 bits: "4294967296" sets value to 0 and answers false, so value
    // means nothing on false.
    return n <= UINT32_MAX;
}

bool ParseTime(const std::string& text, uint32_t& out)
{
    // rfind at position 0 tests for the "now" prefix.
    if (text.rfind("now", 0) == 0) {
        int64_t t = plat::NowUnix();
        if (text.size() > 3) {
            // The shortest offset form is six characters, e.g. "now+1h": the sign, at least one
            // digit and the unit.
            if ((text[3] != '+' && text[3] != '-') || text.size() < 6)
                return false;
            uint32_t n = 0;
            // The digits lie between the sign and the unit letter: for "now+90m", substr(4, 2) is
            // "90", so t moves 90 * 60 = 5400 seconds later.
            if (!ParseNumber(text.substr(4, text.size() - 5), n))
                return false;
            const char unit = text.back();
            const int64_t scale = unit == 'd' ? 86400 : unit == 'h' ? 3600 : unit == 'm' ? 60 : unit == 's' ? 1 : 0;
            // Any unit other than d, h, m or s gives a scale of 0 and fails.
            if (!scale)
                return false;
            t += (text[3] == '+' ? 1 : -1) * int64_t(n) * scale;
        }
        // The result must fit an unsigned 32-bit Unix time; an offset reaching before 1970 goes
        // negative and fails.
        if (t < 0 || t > int64_t(UINT32_MAX))
            return false;
        out = uint32_t(t);
        return true;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
    // %n records how far the scan got, so any text after the "Z" fails the size check; the form
    // with seconds is tried first.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 ||
        size_t(n) != text.size()) {
        // The failed first scan may have set s or n, so both are reset before trying the form
        // without seconds.
        s = 0;
        n = 0;
        if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &n) != 5 ||
            size_t(n) != text.size())
            return false;
    }
    // Coarse range checks on each field before the time is built.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    // FromUtc takes the month counted from 0, hence mo - 1: "2024-03-05T10:00Z" passes 2.
    const CDateTime time = CDateTime::FromUtc(y, mo - 1, d, h, mi, s);
    if (!time.IsValid() || time.GetTime() < 0 || time.GetTime() > int64_t(UINT32_MAX))
        return false;
    out = uint32_t(time.GetTime());
    return true;
}

bool LoadListingsLineUp(ListingsOptions& options, std::vector<CChannelAssignmentPtr>& lineUp)
{
    // Cleared first, and every false return comes before anything is added, so a failure leaves
    // lineUp empty.
    lineUp.clear();
    const bool bAllGiven =
        !options.strScheduleFolder.empty() && !options.strPendingFolder.empty() && !options.strAppFolder.empty();
    CFolderPaths paths;
    // A missing installation is tolerated only when all three folders were given as options.
    const bool bInstalled = LoadFolders(paths);
    if (!bInstalled && !bAllGiven)
        return false;
    if (bInstalled) {
        for (auto [pFolder, key] : {std::pair{&options.strScheduleFolder, "schedule-folder"},
                                    std::pair{&options.strPendingFolder, "pending-schedules-folder"},
                                    std::pair{&options.strAppFolder, "app-folder"}}) {
            // Folders given as options win; each one still empty is filled from its key, and an
            // unknown key fails the load.
            if (pFolder->empty() && (*pFolder = FolderOfKey(paths, key)).empty())
                return false;
        }
    }
    // Explicit --channel ids replace any lookup, in the order given and with duplicates kept.
    if (!options.channels.empty()) {
        for (uint32_t id : options.channels)
            lineUp.push_back(std::make_shared<CChannelAssignment>(0, id, "", ""));
        return true;
    }
    if (bInstalled)
        lineUp = RegionLineUp(paths);
    // Also the path without an installation, and when the region gives no channels.
    if (lineUp.empty())
        lineUp = ScheduleFileChannels(options.strScheduleFolder);
    return true;
}

std::string Field(std::string text)
{
    // Tabs and line breaks would split the tab-separated line, so each becomes a space: "News\tat
    // Ten" gives "News at Ten".
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

std::string ProgrammeLine(const CProgramme& programme)
{
    return std::to_string(programme.GetChannelID()) + "\t" + programme.GetStart().GetISO8601() + "\t" +
           programme.GetEnd().GetISO8601() + "\t" + Field(programme.GetTitle()) + "\t" +
           std::to_string(programme.GetCategoryID()) + "\t" + std::to_string(programme.GetProgrammeID());
}

}  // namespace qvl
