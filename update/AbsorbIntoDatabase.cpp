// The update run over the programme database and the shared lists it refreshes.
#include "update/AbsorbIntoDatabase.h"

#include <algorithm>

#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "foundation/Log.h"
#include "images/Image.h"
#include "listings/CategoryFile.h"
#include "listings/ChannelGroups.h"
#include "listings/ProgrammeDBManager.h"
#include "listings/Regions.h"
#include "update/UpdateServices.h"

std::vector<uint32_t> CDatabaseAbsorbTarget::GetUserChannels()
{
    CChannelAssignmentList list;
    CChannelGroups::Instance().FillAssignmentList(list);
    std::vector<uint32_t> channels;
    for (size_t i = 0; i < list.GetCount(); ++i) {
        const uint32_t channel = list.GetAt(i)->GetChannelID();
        if (std::find(channels.begin(), channels.end(), channel) == channels.end())
            channels.push_back(channel);
    }
    return channels;
}

uint32_t CDatabaseAbsorbTarget::GetChannelLastUpdateID(uint32_t channel)
{
    CProgrammeDBFlat* database = CProgrammeDBManager::Instance().GetDatabase();
    return database ? database->GetChannelLastUpdateID(channel) : 0;
}

bool CDatabaseAbsorbTarget::IsUpdateFileQueued(uint32_t channel, uint32_t update)
{
    CProgrammeDBFlat* database = CProgrammeDBManager::Instance().GetDatabase();
    return database && database->IsUpdateFileQueued(channel, update);
}

void CDatabaseAbsorbTarget::AbsorbFile(const std::string& path)
{
    if (CProgrammeDBFlat* database = CProgrammeDBManager::Instance().GetDatabase())
        database->AbsorbFile(path);
    else
        LogWarning("QV No programme database to absorb %s; it waits in the pending folder", path.c_str());
}

void CDatabaseAbsorbTarget::ReloadCategories()
{
    IUpdateServices* services = GetUpdateServices();
    if (!services)
        return;
    std::string data;
    services->FindFolder("data-folder", data);
    if (!LoadCategories(CFolderPaths::ChooseDataFile(data, services->GetFolder("app-folder"), "category")))
        LogWarning("QV Failed to reload the categories");
}

void CDatabaseAbsorbTarget::ReloadKeywords()
{
    CProgrammeDBManager::Instance().ReloadKeywords();
}

void CDatabaseAbsorbTarget::ClearImageCache()
{
    ::ClearImageCache();
}

void CDatabaseAbsorbTarget::ReapplyRegion(uint32_t regionID, bool includeDigital)
{
    // The region file that was just installed is read afresh; without it nothing changes.
    CRegions regions;
    if (!regions.LoadRegionXML())
        return;
    regions.ResetRegion(regionID, includeDigital);
    // The span of the listings was the old line-up's.
    if (CProgrammeDBFlat* database = CProgrammeDBManager::Instance().GetDatabase())
        database->ForgetListingsBounds();
}

void CDatabaseAbsorbTarget::ReloadFolderPaths()
{
    if (m_reloadFolders)
        m_reloadFolders();
}
