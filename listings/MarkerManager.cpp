/*
 * Keeps the process's marker templates and markers behind the one recursive lock s_lock. Template
 * files are parsed without the lock, and each finished template is inserted under it, keyed by id
 * so that a later file replaces an earlier one. Markers live in a vector kept in add order, which
 * matching, removal and lookup walk under the lock. LoadMarkers and SaveMarkers do their file work
 * through CMarkerStore outside the lock, only swapping the list in or copying it out under it.
 */
#include "listings/MarkerManager.h"

#include <algorithm>
#include <cstring>

#include "foundation/FileUtils.h"
#include "foundation/FolderPaths.h"
#include "foundation/KRXML.h"
#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/File.h"

namespace {

// The line on which the content of the nth "code" element of the file starts (1 = the first).
int CodeLine(const std::string& text, int nth)
{
    // Counts only "<code" followed by '>' or whitespace; for "<codex" the decrement undoes the
    // loop's increment, so it is not counted. When no nth tag exists the answer is 1.
    size_t at = 0;
    for (int seen = 0;; ++seen) {
        at = text.find("<code", at);
        if (at == std::string::npos)
            return 1;
        at += 5;
        if (at < text.size() && (text[at] == '>' || std::strchr(" \t\r\n", text[at]))) {
            if (seen == nth)
                break;
        } else {
            --seen;  // "<codex" or the like
        }
    }
    // The line of the tag's closing '>' is where the content starts. For "<a>\n<code>\nx" and nth
    // 0, one newline precedes that '>', giving 2.
    const size_t end = text.find('>', at);
    return 1 + int(std::count(text.begin(), text.begin() + (end == std::string::npos ? at : end + 1), '\n'));
}

bool ReadBool(const KRXML::CElement& element, const char* name, bool fallback)
{
    const char* value = element.GetAttribute(name);
    if (!value)
        return fallback;
    const std::string text = value;
    // "true" and "yes" give true and "false" and "no" give false; anything else goes by atoi, so
    // "1" is true while "0" or "maybe" is false.
    return text == "true" || text == "yes" || (text != "false" && text != "no" && std::atoi(value) != 0);
}

}  // namespace

// One lock covers the templates, markers, names and store path of the instance. It is recursive so
// that UniqueName can call FindMarker while already holding it.
std::recursive_mutex CMarkerManager::s_lock;

CMarkerManager& CMarkerManager::Instance()
{
    static CMarkerManager manager;
    return manager;
}

int CMarkerManager::LoadTemplates(const std::string& strFolder)
{
    int loaded = 0;
    // The folder is joined directly to the file name, so it must end in a separator. Directories
    // that match the pattern are skipped.
    for (const plat::FileInfo& file : plat::FindFiles(strFolder + "*.qvmarker"))
        if (!file.isDirectory)
            loaded += LoadTemplateFile(strFolder + file.name);
    return loaded;
}

int CMarkerManager::LoadTemplates(const CFolderPaths& folders)
{
    int loaded = 0;
    // The user's folder comes second, so its templates overwrite shipped ones with the same id in
    // m_templates.
    for (const char* key : {"app-marker-templates-folder", "marker-templates-folder"}) {
        std::string folder;
        try {
            // A folder that is not configured is skipped quietly. One whose lookup throws is
            // logged and skipped, and the other key is still tried.
            if (!folders.FindFolder(key, folder))
                continue;
        } catch (CBaseException* e) {
            LogWarning("CMarkerManager::LoadTemplates Failed to find the folder '%s' because %s", key, e->GetText());
            e->Delete();
            continue;
        }
        loaded += LoadTemplates(folder);
    }
    return loaded;
}

int CMarkerManager::LoadTemplateFile(const std::string& strPath)
{
    LogInfo("Loading marker template file %s", strPath.c_str());
    std::string text;
    if (!ReadWholeFile(strPath, text)) {
        LogWarning("Failed to load file '%s'", strPath.c_str());
        return 0;
    }
    KRXML::CElement* parsed = nullptr;
    if (!KRXML::ParseText(text.data(), ptrdiff_t(text.size()), false, parsed)) {
        LogWarning("Failed to load marker template");
        return 0;
    }
    KRXML::CElementPtr root(parsed);
    const KRXML::CElement* templates = root->FindChild("markertemplates");
    if (!templates) {
        LogWarning("Failed to find 'markertemplates' in template");
        return 0;
    }

    // Counts code elements in document order, including those of skipped templates, so that it
    // stays the nth that CodeLine looks for in the raw text.
    int codeElements = 0;
    int loaded = 0;
    for (const KRXML::CElement* element : templates->GetChildren()) {
        if (element->m_strName != "template") {
            LogWarning("Failed to find 'template' in template file");
            continue;
        }
        auto pTemplate = std::make_shared<CMarkerTemplate>();
        CMarkerTemplate& type = *pTemplate;
        const char* name = element->GetAttribute("name");
        LogInfo("Loading marker type: %s", name ? name : "");
        int32_t id = 0;
        // A template needs a non-empty name and an integer id; otherwise it is skipped.
        if (!name || !*name || !element->GetAttributeInt("id", id)) {
            LogWarning("Marker either has no name or ID");
            codeElements += element->FindChild("code") ? 1 : 0;
            continue;
        }
        type.m_strName = name;
        type.m_nID = id;
        type.m_strFile = strPath;
        // The version stays 1 without the attribute, so a searchterms element is read only when
        // the template declares a version above 1.
        int32_t version = 1;
        if (element->GetAttributeInt("version", version))
            type.m_nVersion = version;
        type.m_bAllowMarkers = ReadBool(*element, "allow-markers", true);
        if (const char* icon = element->GetAttribute("icon"))
            type.m_strIcon = icon;
        // The attribute's term goes in first, before any terms from searchterms children.
        if (const char* term = element->GetAttribute("searchterm"); term && *term)
            type.m_searchTerms.push_back(term);

        for (const KRXML::CElement* child : element->GetChildren()) {
            if (child->m_strName == "code") {
                // Only the first code child is kept, but every one is counted.
                if (type.m_strCode.empty()) {
                    type.m_strCode = child->m_strValue;
                    type.m_nCodeLine = CodeLine(text, codeElements);
                }
                ++codeElements;
            } else if (child->m_strName == "keycommands") {
                for (const KRXML::CElement* command : child->GetChildren()) {
                    if (command->m_strName != "keycommand") {
                        LogWarning("Some other tag instead of keycommand found in '%s'", strPath.c_str());
                        continue;
                    }
                    const char* commandName = command->GetAttribute("command");
                    const char* code = command->GetAttribute("code");
                    // A missing command or code attribute becomes an empty string rather than
                    // dropping the entry.
                    type.m_keyCommands.push_back({commandName ? commandName : "", code ? code : ""});
                }
            } else if (child->m_strName == "searchterms" && type.m_nVersion > 1) {
                for (const KRXML::CElement* term : child->GetChildren())
                    if (term->m_strName == "searchterm" && !term->m_strValue.empty())
                        type.m_searchTerms.push_back(term->m_strValue);
            } else if (child->m_strName == "options") {
                for (const KRXML::CElement* option : child->GetChildren()) {
                    const char* optionName = option->GetAttribute("name");
                    // Options without a name are skipped; an absent type, default, min or max
                    // becomes an empty string.
                    if (!optionName)
                        continue;
                    auto attribute = [option](const char* key) {
                        const char* value = option->GetAttribute(key);
                        return std::string(value ? value : "");
                    };
                    type.m_options.push_back(
                        {optionName, attribute("type"), attribute("default"), attribute("min"), attribute("max"), ""});
                }
            }
        }
        type.LoadOptions();

        // Only the insert into the shared map holds the lock; the parsing above runs without it.
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        if (auto found = m_templates.find(type.m_nID); found != m_templates.end())
            LogInfo("Replacing marker ID %d, name '%s'", type.m_nID, found->second->m_strName.c_str());
        LogInfo("Loaded marker type '%s', version '%d', code starts on line '%d'", type.m_strName.c_str(),
                type.m_nVersion, type.m_nCodeLine);
        m_templates[type.m_nID] = std::move(pTemplate);
        ++loaded;
    }
    return loaded;
}

// Returns a snapshot in ascending id order.
std::vector<std::shared_ptr<const CMarkerTemplate>> CMarkerManager::GetTemplates() const
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    std::vector<std::shared_ptr<const CMarkerTemplate>> all;
    for (const auto& [id, pTemplate] : m_templates)
        all.push_back(pTemplate);
    return all;
}

std::shared_ptr<const CMarkerTemplate> CMarkerManager::GetTemplate(int nID) const
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    const auto found = m_templates.find(nID);
    return found == m_templates.end() ? nullptr : found->second;
}

void CMarkerManager::RemoveAllTemplates()
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    m_templates.clear();
}

void CMarkerManager::AddMarker(CMarkerPtr pMarker)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // Nothing checks for a duplicate pointer or name.
    m_markers.push_back(std::move(pMarker));
}

bool CMarkerManager::RemoveMarker(const CMarkerPtr& pMarker)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // Found by pointer identity, not by name, and only the first equal entry is erased.
    const auto found = std::find(m_markers.begin(), m_markers.end(), pMarker);
    if (found == m_markers.end())
        return false;
    m_markers.erase(found);
    return true;
}

std::vector<CMarkerPtr> CMarkerManager::GetMarkers() const
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // Returns a copy of the list, taken under the lock; the markers it points to are the same
    // objects.
    return m_markers;
}

void CMarkerManager::RemoveAllMarkers()
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    m_markers.clear();
}

void CMarkerManager::SetNames(CMarker::Names names)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    m_names = std::move(names);
}

bool CMarkerManager::Matches(const CMarker& marker, const CProgramme& programme) const
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // m_names is read under the same lock, so SetNames cannot swap it in the middle of a match.
    return marker.Matches(programme, m_names);
}

std::vector<CMarkerPtr> CMarkerManager::GetMatchingMarkers(const CProgramme& programme) const
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    std::vector<CMarkerPtr> matching;
    for (const CMarkerPtr& pMarker : m_markers)
        if (pMarker->Matches(programme, m_names))
            matching.push_back(pMarker);
    return matching;
}

void CMarkerManager::RemoveStandardMarkers()
{
    LogInfo("CMarkerManager::RemoveStandardMarkers");
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        // Walks from the end, so erasing index i never shifts an entry that has not been visited
        // yet.
        for (size_t i = m_markers.size(); i-- > 0;)
            if (m_markers[i]->m_bStandard)
                m_markers.erase(m_markers.begin() + ptrdiff_t(i));
    }
    LogInfo("CMarkerManager::RemoveStandardMarkers - done");
}

size_t CMarkerManager::RemoveExpiredMarkers()
{
    LogInfo("CMarkerManager::RemoveExpiredMarkers");
    size_t nRemoved = 0;
    {
        // The time is read once before locking, so every marker is judged against the same now.
        const int64_t now = plat::NowUnix();
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        for (size_t i = m_markers.size(); i-- > 0;)
            if (m_markers[i]->IsExpired(now)) {
                m_markers.erase(m_markers.begin() + ptrdiff_t(i));
                ++nRemoved;
            }
    }
    LogInfo("CMarkerManager::RemoveExpiredMarkers - done");
    return nRemoved;
}

CMarkerPtr CMarkerManager::FindMarker(const std::string& strName) const
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // Returns the first marker, in add order, whose name is exactly equal.
    for (const CMarkerPtr& pMarker : m_markers)
        if (pMarker->m_strName == strName)
            return pMarker;
    return nullptr;
}

std::string CMarkerManager::UniqueName(const std::string& strName) const
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    std::string strUnique = strName;
    // With "News" and "News (2)" taken, it tries "News (2)" and then returns "News (3)". Numbering
    // starts at 2 and always suffixes the original name.
    for (int n = 2; FindMarker(strUnique); ++n)
        strUnique = strName + " (" + std::to_string(n) + ")";
    return strUnique;
}

void CMarkerManager::SetStorePath(const std::string& strPath)
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    m_strStorePath = strPath;
}

std::string CMarkerManager::GetStorePath() const
{
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return m_strStorePath;
}

CMarkerStore::LoadResult CMarkerManager::LoadMarkers()
{
    // The path is read under the lock, but the file is read without it.
    const std::string strPath = GetStorePath();
    if (strPath.empty())
        return CMarkerStore::LoadResult::kMissing;
    std::vector<CMarkerPtr> markers;
    const CMarkerStore::LoadResult result = CMarkerStore(strPath).Load(markers);
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        // Replaces the list even on kMissing or kDamaged, where Load left it empty. A list
        // recovered from the backup also reports kLoaded, so removing expired markers then
        // rewrites the live file too.
        m_markers = std::move(markers);
    }
    // A damaged file stays aside; the empty list is written only by the next change.
    if (RemoveExpiredMarkers() > 0 && result == CMarkerStore::LoadResult::kLoaded)
        SaveMarkers();
    return result;
}

bool CMarkerManager::SaveMarkers() const
{
    const std::string strPath = GetStorePath();
    // Saves a snapshot taken by GetMarkers. An empty path writes nothing and reports success.
    return strPath.empty() || CMarkerStore(strPath).Save(GetMarkers());
}
