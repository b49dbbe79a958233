// qvl markers list | add ... | remove NAME: the user's markers file, the one the program reads
// at start-up and writes after each change.
#include <cstdio>
#include <ctime>
#include <string>

#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "listings/MarkerManager.h"
#include "listings/UserMarkers.h"
#include "tools/qvl/Command.h"
#include "tools/qvl/Installation.h"
#include "tools/qvl/ListingsOptions.h"

namespace {

int RunMarkers(const qvl::Arguments& args);

const qvl::Command kMarkers = {
    "markers",
    "list | add title TYPE TITLE | add showing TYPE CHANNEL START TITLE | add search TYPE EXPR | remove NAME",
    "lists, adds and removes the user's markers (favourites, reminders, saved searches)",
    "The markers live in the file user-markers.xml of the folder marker-templates-folder, which\n"
    "the program reads when it starts; change them while it is not running, or it writes its own\n"
    "list over the change with its next change. list prints a line a marker: name, type id,\n"
    "what it matches (title, showing or search), the title, the channel id, the start\n"
    "(YYYY-MM-DD HH:MM UTC) and the search expression, tab-separated. TYPE is a marker type id\n"
    "(1 favourite, 2 keyword search, 3 reminder in the shipped types). START is written as for\n"
    "qvl db. A search expression that does not compile is refused with the parser's message.\n"
    "Reminders of one showing expired more than a day ago are removed when the file is read.",
    RunMarkers,
};

// Returns UsageError's exit code, so every check below can end with return Usage().
int Usage()
{
    return qvl::UsageError(kMarkers);
}

// Kinds outside the three handled cases are printed as "other" rather than refused.
const char* KindName(UserMarkerKind kind)
{
    switch (kind) {
    case UserMarkerKind::kShowing:
        return "showing";
    case UserMarkerKind::kTitle:
        return "title";
    case UserMarkerKind::kSearch:
        return "search";
    default:
        return "other";
    }
}

std::string StartText(const CMarker& marker)
{
    // Only a marker with an exact start has a start column; every other marker gets an empty field
    // so the tab-separated columns still line up.
    if (marker.m_time.m_nKind != MarkerTime::kExactStart)
        return "";
    const time_t start = time_t(marker.m_time.m_nStart);
    struct tm parts {};
    // The start is printed in UTC with gmtime_r, not local time, matching the help text; e.g. a
    // start of 0 prints as 1970-01-01 00:00.
    gmtime_r(&start, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min);
    return text;
}

int List()
{
    // The list was filled by StartUserMarkers in RunMarkers, which must run before this.
    for (const CMarkerPtr& pMarker : CMarkerManager::Instance().GetMarkers()) {
        const CMarker& marker = *pMarker;
        std::string channels;
        // A marker for all channels leaves the channel column empty; otherwise its ids are joined
        // with commas, e.g. 3 and 17 give "3,17".
        if (!marker.m_bAllChannels)
            for (const uint32_t id : marker.m_channels)
                channels += (channels.empty() ? "" : ",") + std::to_string(id);
        // Free-text fields (name, title, search terms) pass through qvl::Field; ids, kind and
        // start are written as they are.
        const std::string line = qvl::Field(marker.m_strName) + "\t" + std::to_string(marker.m_nTypeID) + "\t" +
                                 KindName(GetUserMarkerKind(marker)) + "\t" + qvl::Field(marker.m_strTitle) + "\t" +
                                 channels + "\t" + StartText(marker) + "\t" + qvl::Field(marker.GetSearchTerms()) +
                                 "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return qvl::kExitOk;
}

int Add(const qvl::Arguments& args)
{
    uint32_t uType = 0;
    // args[0] is "add", args[1] the kind and args[2] the type id, so at least four words are
    // needed; each kind below then checks its exact count (title and search 4, showing 6).
    if (args.size() < 4 || !qvl::ParseNumber(args[2], uType))
        return Usage();
    CMarkerPtr pMarker;
    const std::string& kind = args[1];
    if (kind == "title" && args.size() == 4) {
        pMarker = MakeTitleMarker(int(uType), args[3]);
    } else if (kind == "showing" && args.size() == 6) {
        uint32_t uChannel = 0, uStart = 0;
        // The start is parsed by qvl::ParseTime, so it takes the same forms as qvl db.
        if (!qvl::ParseNumber(args[3], uChannel) || !qvl::ParseTime(args[4], uStart))
            return Usage();
        pMarker = MakeShowingMarker(int(uType), uChannel, uStart, args[5]);
    } else if (kind == "search" && args.size() == 4) {
        // A search expression that does not compile throws a CBaseException pointer; its text is
        // printed and the exception released with Delete before the failure exit.
        try {
            pMarker = MakeSearchMarker(int(uType), args[3]);
        } catch (CBaseException* e) {
            std::fprintf(stderr, "qvl markers: %s\n", e->GetText());
            e->Delete();
            return qvl::kExitFailure;
        }
    } else {
        return Usage();
    }
    CMarkerManager& manager = CMarkerManager::Instance();
    // The change is written at once with SaveMarkers; if the write fails the command fails, and
    // the file keeps its old content.
    manager.AddMarker(pMarker);
    if (!manager.SaveMarkers()) {
        std::fprintf(stderr, "qvl markers: the markers file '%s' could not be written\n",
                     manager.GetStorePath().c_str());
        return qvl::kExitFailure;
    }
    // Prints the name the new marker was given, which is the NAME that remove takes.
    std::printf("%s\n", pMarker->m_strName.c_str());
    return qvl::kExitOk;
}

int Remove(const qvl::Arguments& args)
{
    if (args.size() != 2)
        return Usage();
    CMarkerManager& manager = CMarkerManager::Instance();
    // Markers are looked up by their name; a null result means none has it.
    const CMarkerPtr pMarker = manager.FindMarker(args[1]);
    if (!pMarker) {
        std::fprintf(stderr, "qvl markers: there is no marker named '%s'\n", args[1].c_str());
        return qvl::kExitFailure;
    }
    manager.RemoveMarker(pMarker);
    if (!manager.SaveMarkers()) {
        std::fprintf(stderr, "qvl markers: the markers file '%s' could not be written\n",
                     manager.GetStorePath().c_str());
        return qvl::kExitFailure;
    }
    return qvl::kExitOk;
}

int RunMarkers(const qvl::Arguments& args)
{
    // The action and the argument count of list are checked before any folder or file is touched,
    // so a usage mistake reads nothing.
    if (args.empty())
        return Usage();
    const std::string& action = args[0];
    if (action != "list" && action != "add" && action != "remove")
        return Usage();
    if (action == "list" && args.size() != 1)
        return Usage();
    CFolderPaths paths;
    // Without a marker-templates-folder there is nowhere to read or write the markers file, so the
    // command fails here.
    if (!qvl::LoadFolders(paths) || qvl::FolderOfKey(paths, "marker-templates-folder").empty())
        return qvl::kExitFailure;
    // The damaged-file notice is only for add and remove, which write a new file; list just prints
    // what could be loaded.
    if (StartUserMarkers(paths) == CMarkerStore::LoadResult::kDamaged && action != "list") {
        // Its damaged file is kept aside; a change now starts a new list, which is said.
        std::fprintf(stderr, "qvl markers: the markers file was damaged and has been kept aside as '%s'\n",
                     CMarkerStore(CMarkerManager::Instance().GetStorePath()).GetDamagedPath().c_str());
    }
    if (action == "list")
        return List();
    // Only add or remove can reach this point after the checks above.
    return action == "add" ? Add(args) : Remove(args);
}

const qvl::CommandRegistration kRegistration(kMarkers);

}  // namespace
