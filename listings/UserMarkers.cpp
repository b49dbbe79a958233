/*
 * Builds user markers of three kinds (one showing, every showing of a title, a keyword search),
 * each named uniquely by the shared marker manager and given its type's template icon through
 * NewMarker; none is added to the manager. GetUserMarkerKind tells them apart again by what they
 * match. StartUserMarkers readies the manager: it reloads the templates, installs the keyword list
 * and a channel-name lookup, then points the store at the markers folder and loads it, or keeps
 * markers only in memory when no folder is found.
 */
#include "listings/UserMarkers.h"

#include <cstdio>

#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "foundation/Log.h"
#include "listings/ChannelManager.h"
#include "listings/DateTime.h"
#include "listings/MarkerManager.h"
#include "listings/ProgrammeDBManager.h"

namespace {

constexpr unsigned kSearchedTexts =
    CMarker::kSearchTitle | CMarker::kSearchScheduleDescription | CMarker::kSearchDescription;

// The name goes through UniqueName, so a clash gives a different name. The icon is copied only
// when the type's template has a non-empty one; otherwise the marker's default icon stays.
CMarkerPtr NewMarker(int nTypeID, const std::string& strName)
{
    CMarkerManager& manager = CMarkerManager::Instance();
    auto pMarker = std::make_shared<CMarker>();
    pMarker->m_nTypeID = nTypeID;
    pMarker->m_strName = manager.UniqueName(strName);
    if (const auto pTemplate = manager.GetTemplate(nTypeID); pTemplate && !pTemplate->m_strIcon.empty())
        pMarker->m_icon = pTemplate->m_strIcon;
    return pMarker;
}

}  // namespace

CMarkerPtr MakeShowingMarker(int nTypeID, const CProgramme& programme)
{
    return MakeShowingMarker(nTypeID, programme.GetChannelID(), programme.GetStartTime(), programme.GetTitle());
}

CMarkerPtr MakeShowingMarker(int nTypeID, uint32_t uChannelID, uint32_t uStart, const std::string& strTitle)
{
    const CDateTime start{int64_t(uStart)};
    char when[64];
    // The month is shown with one added, so it counts from zero. The name reads "<title> at
    // YYYY-MM-DD HH:MM" in the local fields CDateTime gives.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", start.GetYear(), start.GetMonth() + 1, start.GetDay(),
                  start.GetHour(), start.GetMinute());
    CMarkerPtr pMarker = NewMarker(nTypeID, strTitle + " at " + when);
    pMarker->m_strTitle = strTitle;
    pMarker->m_blob = strTitle;
    pMarker->m_bAllChannels = false;
    pMarker->m_channels = {uChannelID};
    pMarker->m_time.m_nKind = MarkerTime::kExactStart;
    pMarker->m_time.m_nStart = uStart;
    return pMarker;
}

CMarkerPtr MakeTitleMarker(int nTypeID, const std::string& strTitle)
{
    CMarkerPtr pMarker = NewMarker(nTypeID, strTitle);
    pMarker->m_strTitle = strTitle;
    pMarker->m_blob = strTitle;
    return pMarker;
}

CMarkerPtr MakeSearchMarker(int nTypeID, const std::string& strExpression)
{
    // Blank or whitespace-only text is refused here, before the parser sees it.
    if (strExpression.find_first_not_of(" \t\r\n") == std::string::npos)
        throw new CExtraInfoException(3, "A search expression needs at least one keyword to be valid");
    auto pMarker = std::make_shared<CMarker>();
    pMarker->m_uSearchTexts = kSearchedTexts;
    pMarker->SetSearchTerms(strExpression);  // throws before anything is named
    // The second marker exists only to borrow its unique name and icon, and it is made only after
    // the terms compiled.
    CMarkerPtr pNamed = NewMarker(nTypeID, strExpression);
    pMarker->m_strName = pNamed->m_strName;
    pMarker->m_nTypeID = nTypeID;
    pMarker->m_icon = pNamed->m_icon;
    pMarker->m_blob = strExpression;
    return pMarker;
}

UserMarkerKind GetUserMarkerKind(const CMarker& marker)
{
    // Order matters: search terms win over everything else, and a showing also has a title, so the
    // showing test must come before the title test.
    if (!marker.GetSearchTerms().empty())
        return UserMarkerKind::kSearch;
    if (marker.m_time.m_nKind == MarkerTime::kExactStart && !marker.m_bAllChannels)
        return UserMarkerKind::kShowing;
    if (!marker.m_strTitle.empty())
        return UserMarkerKind::kTitle;
    return UserMarkerKind::kOther;
}

CMarkerStore::LoadResult StartUserMarkers(const CFolderPaths& folders)
{
    CMarkerManager& manager = CMarkerManager::Instance();
    // Templates are cleared before loading, so a second start replaces them rather than adding to
    // them.
    manager.RemoveAllTemplates();
    manager.LoadTemplates(folders);
    CMarker::Names names;
    names.m_pKeywords = &CProgrammeDBManager::Instance().GetKeywords();
    // The lookup runs at match time and answers "" when there is no channel manager or the id is
    // unknown.
    names.m_channelName = [](uint32_t uID) {
        const std::shared_ptr<CChannelManager> pChannels = CChannelManager::Get();
        const CChannelPtr pChannel = pChannels ? pChannels->GetChannel(uID) : nullptr;
        return pChannel ? pChannel->GetName() : std::string();
    };
    manager.SetNames(std::move(names));
    std::string strFolder;
    try {
        if (!folders.FindFolder("marker-templates-folder", strFolder))
            strFolder.clear();
    } catch (CBaseException* e) {
        LogWarning("StartUserMarkers Failed to find the markers folder because %s", e->GetText());
        e->Delete();
        strFolder.clear();
    }
    if (strFolder.empty()) {
        LogWarning("StartUserMarkers: there is no markers folder; markers last until the program ends");
        manager.SetStorePath("");
        // With no store path, markers left from an earlier start are dropped as well.
        manager.RemoveAllMarkers();
        return CMarkerStore::LoadResult::kMissing;
    }
    manager.SetStorePath(strFolder + CMarkerStore::kFileName);
    return manager.LoadMarkers();
}
