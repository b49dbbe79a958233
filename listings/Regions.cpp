/*
 * Reads the theme's region.dat into named regions with their channels, a map from alias ids to
 * region ids, and a shared list of additional channels, then answers lookups and rebuilds the
 * channel line-up from them. LoadRegionXML fetches the text and hands it to Parse, which fills
 * m_regions, m_aliases and m_additional. FindRegion resolves an id; GetRegionChannels, ResetRegion
 * and CheckSelectedRegion all go through it. CheckSelectedRegion ties the stored setting to the
 * file at start-up: it loads the file, then clears a setting that names no region or resets the
 * line-up to the named region.
 */
#include "listings/Regions.h"

#include <algorithm>
#include <memory>

#include "foundation/Exceptions.h"
#include "foundation/KRXML.h"
#include "foundation/Log.h"
#include "foundation/NameHash.h"
#include "foundation/SettingsStore.h"
#include "listings/ChannelManager.h"
#include "listings/ListingsFileReader.h"

namespace {

using KRXML::CElement;

// Element names of the file compare without regard to case.
const CElement* FindChildElement(const CElement* pParent, std::string_view name)
{
    // The first child with a matching name wins, so a second "channels" element under the same
    // parent is never read.
    for (const CElement* pChild : pParent->GetChildren())
        if (NamesEqual(pChild->m_strName, name))
            return pChild;
    return nullptr;
}

// The "channel" elements under the element's "channels" that carry an id other than 0;
// strWhose names the list in the log ("London region", "additional").
std::vector<CRegions::Channel> ReadChannels(const CElement* pParent, const std::string& strWhose)
{
    std::vector<CRegions::Channel> channels;
    const CElement* pChannels = FindChildElement(pParent, "channels");
    if (!pChannels)
        return channels;
    for (const CElement* pChannel : pChannels->GetChildren()) {
        if (!NamesEqual(pChannel->m_strName, "channel"))
            continue;
        const char* pszName = pChannel->GetAttribute("name");
        // A channel without a name attribute gets an empty name and is still kept when its id is
        // usable.
        CRegions::Channel channel{pszName ? pszName : "", 0};
        // A channel is left out, with a log line, when GetAttributeInt reports failure or the id
        // read is 0.
        if (pChannel->GetAttributeInt("id", channel.uID) && channel.uID != 0) {
            LogInfo("CRegions::LoadRegionXML() - Found %s channel %u-%s", strWhose.c_str(), channel.uID,
                    channel.strName.c_str());
            channels.push_back(std::move(channel));
        } else {
            LogInfo("CRegions::LoadRegionXML() - Unable to get channel ID for %s channel %s", strWhose.c_str(),
                    channel.strName.c_str());
        }
    }
    return channels;
}

}  // namespace

bool CRegions::LoadRegionXML()
{
    LogInfo("CRegions::LoadRegionXML()");
    // A successful load is never repeated. A failed one leaves m_bLoaded false, so the next call
    // reads the file again.
    if (m_bLoaded)
        return true;
    std::string strText;
    if (!m_theme.ReadText("region.dat", strText))
        return false;
    m_bLoaded = Parse(strText);
    return m_bLoaded;
}

bool CRegions::Parse(const std::string& strText)
{
    CElement* pParsed = nullptr;
    try {
        // Parse failures arrive as heap-allocated CBaseException pointers, which must be released
        // with Delete once their text is logged.
        KRXML::ParseText(strText.data(), static_cast<ptrdiff_t>(strText.size()), true, pParsed);
    } catch (CBaseException* e) {
        LogWarning("CRegions::LoadRegionXML() - the theme's region.dat couldn't be read with the following error: %s",
                   OneLineText(e->GetText()).c_str());
        e->Delete();
        return false;
    }
    KRXML::CElementPtr pRoot(pParsed);
    // A null tree is treated the same as a file without a "regions" element.
    const CElement* pRegions = pRoot ? FindChildElement(pRoot.get(), "regions") : nullptr;
    if (!pRegions) {
        LogWarning(
            "CRegions::LoadRegionXML() - the theme's region.dat appears to be invalid, no 'regions' tag was found");
        return false;
    }

    for (const CElement* pChild : pRegions->GetChildren()) {
        // Each "include" element appends its channels to m_additional, so several of them are
        // concatenated in file order.
        if (NamesEqual(pChild->m_strName, "include")) {
            std::vector<Channel> channels = ReadChannels(pChild, "additional");
            m_additional.insert(m_additional.end(), channels.begin(), channels.end());
            continue;
        }
        if (!NamesEqual(pChild->m_strName, "region"))
            continue;
        Region region;
        pChild->GetAttributeInt("id", region.uID);
        const char* pszAlias = pChild->GetAttribute("alt-id");
        // A region with a non-empty alt-id becomes only an alias: its name and channels are not
        // read, and a later alias for the same id overwrites it. For example, id 5 with alt-id 3
        // makes FindRegion(5) return region 3, unless a region with id 5 itself exists.
        if (pszAlias && *pszAlias) {
            m_aliases[region.uID] = xmlmodel::ParseUnsigned(pszAlias);
            continue;
        }
        const char* pszName = pChild->GetAttribute("name");
        region.strName = pszName ? pszName : "";
        region.channels = ReadChannels(pChild, region.strName + " region");
        // Names are compared with NamesEqual. A later region with the same name takes the earlier
        // one's place in the list rather than being appended.
        auto same = std::find_if(m_regions.begin(), m_regions.end(),
                                 [&](const Region& r) { return NamesEqual(r.strName, region.strName); });
        if (same != m_regions.end())
            *same = std::move(region);
        else
            m_regions.push_back(std::move(region));
    }
    // Success does not require any regions; an empty "regions" element still counts as loaded.
    return true;
}

// A region of the file is found by its own id even when an alias of the same id names another
// (so every listed region can be asked for); other ids through their alias.
const CRegions::Region* CRegions::FindRegion(uint32_t uRegionID) const
{
    for (const Region& region : m_regions)
        if (region.uID == uRegionID)
            return &region;
    // Only one alias step is followed. If 5 maps to 3 and 3 maps to 1, FindRegion(5) looks for a
    // region with id 3 and returns null when none exists.
    const auto alias = m_aliases.find(uRegionID);
    if (alias == m_aliases.end())
        return nullptr;
    for (const Region& region : m_regions)
        if (region.uID == alias->second)
            return &region;
    return nullptr;
}

bool CRegions::GetRegionChannels(uint32_t uRegionID, bool bInclude, std::vector<Channel>& channels) const
{
    const Region* pRegion = FindRegion(uRegionID);
    if (!pRegion)
        return false;
    // The output vector is overwritten, not appended to. The region's channels come first and the
    // additional ones follow.
    channels = pRegion->channels;
    if (bInclude)
        channels.insert(channels.end(), m_additional.begin(), m_additional.end());
    return true;
}

void CRegions::ResetRegion(uint32_t uRegionID, bool bInclude, CChannelGroups& groups)
{
    LogInfo("Resetting region channels");
    std::vector<Channel> channels;
    if (!GetRegionChannels(uRegionID, bInclude, channels))
        return;
    // An unknown region returns above, before the manager is dropped, so the current channels stay
    // untouched in that case.
    CChannelManager::Drop();
    const std::shared_ptr<CChannelManager> pManager = CChannelManager::Get();
    std::vector<CChannelAssignmentPtr> lineup;
    for (const Channel& channel : channels) {
        pManager->AddChannel(channel.uID, channel.strName, channel.strName, "", "Entertainment");
        // The assignment's number text is the channel id in decimal: id 101 gives "101".
        lineup.push_back(std::make_shared<const CChannelAssignment>(0, channel.uID, std::to_string(channel.uID), ""));
        LogInfo("Added channel %u - %s to lineup", channel.uID, channel.strName.c_str());
    }
    groups.SetGroup(kMyChannelsGroup, std::move(lineup));
}

void CRegions::CheckSelectedRegion(CSettingsStore& settings, CChannelGroups& groups)
{
    uint32_t uRegionID = 0;
    bool bInclude = true;
    // These defaults apply when the settings lack the keys: no region selected, and extra channels
    // included.
    settings.GetUInt("user-selected-region-id", uRegionID, 0);
    settings.GetBool("user-selected-include-digital", bInclude, true);
    LoadRegionXML();
    // The load result is ignored. If the file cannot be read, no id resolves, so a stored
    // selection such as 7 is reset to 0. An id of 0 passes only when some region or alias has id
    // 0, and then nothing is reset below.
    if (!RegionExists(uRegionID)) {
        LogInfo("Region selected (%u) no longer exists, a new region needs to be selected...", uRegionID);
        settings.SetUInt("user-selected-region-id", 0);
        return;
    }
    if (uRegionID != 0)
        ResetRegion(uRegionID, bInclude, groups);
}
