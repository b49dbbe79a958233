/*
 * Turns the binary "channels" file into channel objects and keeps them both in file order and by
 * id behind one mutex; a single process-wide manager is created lazily. Get builds that manager
 * under g_processLock from the folders registered with SetFolderPaths, and Load then reads the
 * file, writes the logos embedded in older file versions, moves logos out of the old folder, and
 * parses each entry's extra text into a short name, a live URL and a category. Readers lock m_lock
 * and receive copies of the shared pointers. Drop discards the manager, so the next Get reads the
 * file again.
 */
#include "listings/ChannelManager.h"

#include <algorithm>

#include "foundation/Exceptions.h"
#include "foundation/FileUtils.h"
#include "foundation/FolderPaths.h"
#include "foundation/KRXML.h"
#include "foundation/Log.h"
#include "foundation/NameHash.h"
#include "listings/ListingsFileReader.h"
#include "platform/File.h"

namespace {

// Channels files up to this version embed each channel's logo.
constexpr uint32_t kLastVersionWithImages = 4;

// Guards g_pFolderPaths and g_pProcessManager; it is separate from each manager's own m_lock.
std::mutex g_processLock;
// Not owned: the table given to SetFolderPaths must stay valid for any later Get that creates a
// manager.
const CFolderPaths* g_pFolderPaths = nullptr;
std::shared_ptr<CChannelManager> g_pProcessManager;

struct ChannelDetails {
    std::string strShortName;
    std::string strLiveURL;
    std::string strCategory;
};

// The extra text of a channel entry: an "i" element with "short-name", "live-url" and
// "category", or, when it is not XML, the short name itself.
ChannelDetails ParseExtra(const std::string& strExtra)
{
    ChannelDetails details;
    KRXML::CElement* pParsed = nullptr;
    // Text that does not parse as XML becomes the short name as it stands, e.g. "News 24".
    if (!KRXML::ParseText(strExtra.data(), static_cast<ptrdiff_t>(strExtra.size()), false, pParsed)) {
        details.strShortName = strExtra;
        return details;
    }
    KRXML::CElementPtr pRoot(pParsed);
    // Without an "i" child all three details stay empty, the short name included.
    if (KRXML::CElement* pItem = pRoot->FindChild("i")) {
        const auto text = [&](const char* name) {
            const KRXML::CElement* pChild = pItem->FindChild(name);
            // A missing child gives an empty text.
            return pChild ? pChild->m_strValue : std::string();
        };
        details.strShortName = text("short-name");
        details.strLiveURL = text("live-url");
        details.strCategory = text("category");
    }
    return details;
}

}  // namespace

CChannelManager::CChannelManager(Folders folders) : m_folders(std::move(folders)) {}

std::vector<CChannelManager::Entry> CChannelManager::ReadChannelsFile()
{
    if (m_folders.strChannels.empty())
        throw new CExtraInfoException(14, "there is no channels folder");
    CListingsFileReader file(m_folders.strChannels + "channels");
    const uint32_t nCount = file.ReadU32();
    // An empty file has no version word; version 0 then counts as a version with images, which is
    // harmless because no entry is read.
    const uint32_t uVersion = nCount ? file.ReadU32() : 0;
    // Versions 0 to 4 carry a length-prefixed logo in each entry, which raises the least per-entry
    // size given to CheckCount from 12 to 16.
    const bool bImages = uVersion <= kLastVersionWithImages;
    file.CheckCount(nCount, bImages ? 16 : 12);
    std::vector<Entry> entries;
    entries.reserve(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        Entry entry;
        entry.uID = file.ReadU32();
        entry.strName = file.ReadString();
        entry.strExtra = file.ReadString();
        if (bImages) {
            // The logo bytes are always read, even when they cannot be written, so the reader
            // stays aligned with the next entry.
            const std::vector<uint8_t> image = file.ReadBytes(file.ReadU32());
            const std::string strImage = m_folders.strImages + std::to_string(entry.uID) + ".ch";
            // An empty logo or an empty images folder writes nothing and logs nothing; only a
            // failed folder creation or a failed write is logged.
            if (!image.empty() && !m_folders.strImages.empty() &&
                !(CreateFolderChain(m_folders.strImages) &&
                  plat::WriteFileReplacing(strImage, image.data(), image.size())))
                LogWarning("Couldn't write the image of channel %u to %s because %s", entry.uID, strImage.c_str(),
                           FormatLastError().c_str());
        }
        entries.push_back(std::move(entry));
    }
    file.CheckAtEnd();
    return entries;
}

// Logos once lived in another folder: copy each into the images folder, and delete the old
// one only once its copy is in place somewhere else.
void CChannelManager::MoveOldImages()
{
    // Without both folders there is nothing to move from or to.
    if (m_folders.strOldImages.empty() || m_folders.strImages.empty())
        return;
    for (const plat::FileInfo& info : plat::FindFiles(m_folders.strOldImages + "*.ch")) {
        if (info.isDirectory)
            continue;
        const std::string strFrom = m_folders.strOldImages + info.name;
        const std::string strTo = m_folders.strImages + info.name;
        // When both paths name the same file, deleting the "old" one would delete the only copy.
        if (plat::IsSameFile(strFrom, strTo))
            continue;
        // The old file is deleted only when both the folder creation and the copy succeed, so any
        // failure leaves the original in place.
        if (CreateFolderChain(m_folders.strImages) && CopyFileReplacing(strFrom, strTo))
            plat::DeleteFile(strFrom);
        else
            LogWarning("Couldn't move channel image %s to %s because %s", strFrom.c_str(), strTo.c_str(),
                       FormatLastError().c_str());
    }
}

void CChannelManager::Load()
{
    std::vector<Entry> entries;
    LogInfo("Loading channels");
    try {
        entries = ReadChannelsFile();
        LogInfo("%d channels loaded", static_cast<int>(entries.size()));
        LogInfo("Loading channels - done");
    } catch (CBaseException* e) {
        LogWarning("failed to load channels file '%schannels' because; %s", m_folders.strChannels.c_str(),
                   OneLineText(e->GetText()).c_str());
        e->Delete();
        // A failed read leaves the manager with no channels.
        entries.clear();
    }
    // Old logos are moved even when the channels file could not be read.
    MoveOldImages();

    std::vector<CChannelPtr> channels;
    std::unordered_map<uint32_t, CChannelPtr> byID;
    for (Entry& entry : entries) {
        ChannelDetails details = ParseExtra(entry.strExtra);
        auto pChannel = std::make_shared<CChannel>(entry.uID, std::move(entry.strName), std::move(details.strShortName),
                                                   std::move(details.strLiveURL), std::move(details.strCategory),
                                                   m_folders.strImages);
        // For a duplicate id the map keeps the last channel, while the list keeps every entry in
        // file order.
        byID[pChannel->GetID()] = pChannel;
        channels.push_back(std::move(pChannel));
    }
    LogInfo("Available %d channels ", static_cast<int>(channels.size()));
    // The list and the map are built without the lock and swapped in together.
    std::lock_guard<std::mutex> lock(m_lock);
    m_channels = std::move(channels);
    m_byID = std::move(byID);
}

CChannelPtr CChannelManager::GetChannel(uint32_t uID) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_byID.find(uID);
    return it != m_byID.end() ? it->second : nullptr;
}

CChannelPtr CChannelManager::GetChannelByName(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const CChannelPtr& pChannel : m_channels)
        if (NamesEqual(pChannel->GetName(), name))
            return pChannel;
    return nullptr;
}

std::vector<CChannelPtr> CChannelManager::GetChannels() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_channels;
}

CChannelPtr CChannelManager::AddChannel(uint32_t uID, std::string strName, std::string strShortName,
                                        std::string strLiveURL, std::string strCategory)
{
    auto pChannel = std::make_shared<CChannel>(uID, std::move(strName), std::move(strShortName), std::move(strLiveURL),
                                               std::move(strCategory), m_folders.strImages);
    std::lock_guard<std::mutex> lock(m_lock);
    // A channel of the same id gives way in the list too, so no channel is listed twice.
    const auto same = std::find_if(m_channels.begin(), m_channels.end(),
                                   [uID](const CChannelPtr& pOld) { return pOld->GetID() == uID; });
    // Replacing in place keeps the position: adding id 7 to a list holding ids 3, 7 and 9 gives 3,
    // the new 7, then 9.
    if (same != m_channels.end())
        *same = pChannel;
    else
        m_channels.push_back(pChannel);
    // The map always answers with the newest channel for the id.
    m_byID[uID] = pChannel;
    return pChannel;
}

void CChannelManager::MarkNewChannels(const std::set<uint32_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_lock);
    LogInfo("%d new channels", static_cast<int>(ids.size()));
    if (ids.empty())
        return;
    LogInfo("New channels...");
    // Ids that match no channel are ignored; the flag is set on the shared channel object, so
    // every holder of that pointer sees it.
    for (const CChannelPtr& pChannel : m_channels) {
        if (ids.count(pChannel->GetID())) {
            LogInfo("%s", pChannel->GetName().c_str());
            pChannel->SetNew(true);
        }
    }
}

void CChannelManager::SetFolderPaths(const CFolderPaths* pPaths)
{
    std::lock_guard<std::mutex> lock(g_processLock);
    // This affects only managers created afterwards; an existing manager keeps its folders until
    // Drop.
    g_pFolderPaths = pPaths;
}

std::shared_ptr<CChannelManager> CChannelManager::Get()
{
    std::lock_guard<std::mutex> lock(g_processLock);
    // The manager is created under g_processLock, so concurrent first calls build and load only
    // one.
    if (!g_pProcessManager) {
        Folders folders;
        if (g_pFolderPaths) {
            // An error from GetFolder is logged and leaves that folder and the ones after it
            // empty; without a channels folder, Load logs the failure and ends with no channels.
            try {
                folders.strChannels = g_pFolderPaths->GetFolder("channels-folder");
                folders.strImages = g_pFolderPaths->GetFolder("channel-images-folder");
                folders.strOldImages = g_pFolderPaths->GetFolder("quilvo-folder");
            } catch (CBaseException* e) {
                LogWarning("failed to load channels file because; %s", OneLineText(e->GetText()).c_str());
                e->Delete();
            }
        }
        g_pProcessManager = std::make_shared<CChannelManager>(std::move(folders));
        // Load runs under g_processLock, so other callers of Get wait until the channels are read
        // instead of seeing an empty manager.
        g_pProcessManager->Load();
    }
    return g_pProcessManager;
}

void CChannelManager::Drop()
{
    std::lock_guard<std::mutex> lock(g_processLock);
    // Holders of the old manager keep it alive and still see its channels; only the next Get reads
    // the file again.
    g_pProcessManager.reset();
}
