/*
 * Turns the marker list into an XML document and back, and keeps it on disk with a backup copy.
 * ToText writes every non-standard marker through WriteMarker: name, type and time always, and the
 * other fields only when they are set. FromText parses the document and rebuilds each marker with
 * ReadMarker, dropping unreadable ones with a warning instead of failing. Save copies the current
 * file to the backup path before writing. Load falls back to that backup when the live file is
 * missing or unreadable, moving an unreadable file aside first.
 */
#include "listings/MarkerStore.h"

#include <cerrno>
#include <cstdlib>

#include "foundation/Exceptions.h"
#include "foundation/FileUtils.h"
#include "foundation/KRXML.h"
#include "foundation/Log.h"
#include "platform/File.h"

namespace {

constexpr const char* kRootName = "markers";
// Written on save; FromText does not check it.
constexpr const char* kVersion = "1";

// A whole decimal number of the attribute within [nMin, nMax]; false when it is missing or not one.
bool ReadNumber(const KRXML::CElement& element, const char* pszName, int64_t nMin, int64_t nMax, int64_t& nOut)
{
    const char* pszValue = element.GetAttribute(pszName);
    if (!pszValue || !*pszValue)
        return false;
    char* pszEnd = nullptr;
    errno = 0;
    // errno is cleared before the base-10 parse, so overflow shows in errno and trailing text
    // fails the end check. Both "12abc" and "99999999999999999999" are refused.
    const long long nValue = std::strtoll(pszValue, &pszEnd, 10);
    if (errno != 0 || *pszEnd != '\0' || nValue < nMin || nValue > nMax)
        return false;
    nOut = nValue;
    return true;
}

std::string IdList(const std::set<uint32_t>& ids)
{
    std::string text;
    for (const uint32_t id : ids)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

bool ReadIdList(const char* pszText, std::set<uint32_t>& ids)
{
    ids.clear();
    // A missing attribute gives an empty set and true. The caller tells "all" from "none" by
    // whether the attribute exists.
    if (!pszText)
        return true;
    const std::string text = pszText;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        char* pszEnd = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(item.c_str(), &pszEnd, 10);
        // An empty item, as in "1,,2" or ",1", or a value above UINT32_MAX fails the whole list. A
        // trailing comma, as in "1,2,", ends the loop without an empty item and is accepted.
        if (item.empty() || errno != 0 || *pszEnd != '\0' || value > UINT32_MAX)
            return false;
        ids.insert(uint32_t(value));
        at = end + 1;
    }
    return true;
}

void WriteMarker(const CMarker& marker, KRXML::CElement& element)
{
    element.SetAttribute("name", marker.m_strName);
    element.SetAttribute("type", std::to_string(marker.m_nTypeID));
    if (marker.m_blob)
        element.AddChild("blob")->m_strValue = *marker.m_blob;
    if (marker.m_icon)
        element.SetAttribute("icon", *marker.m_icon);
    if (!marker.m_strTitle.empty())
        element.AddChild("title")->m_strValue = marker.m_strTitle;
    // An empty restricting set still writes an empty attribute. ReadIdList reads it back as an
    // empty set with the restriction kept, so it matches no programme.
    if (!marker.m_bAllCategories)
        element.SetAttribute("categories", IdList(marker.m_categories));
    if (!marker.m_bAllChannels)
        element.SetAttribute("channels", IdList(marker.m_channels));
    const MarkerTime& time = marker.m_time;
    // The time element is always written, holding only the attributes its kind uses. kDayAndTime
    // adds its day and falls through to the hour and minute.
    KRXML::CElement* pTime = element.AddChild("time");
    pTime->SetAttribute("kind", std::to_string(int(time.m_nKind)));
    switch (time.m_nKind) {
    case MarkerTime::kDaysOfWeek:
        pTime->SetAttribute("days", std::to_string(unsigned(time.m_uDays)));
        if (time.m_bWindow) {
            pTime->SetAttribute("from", std::to_string(time.m_nWindowFrom));
            pTime->SetAttribute("to", std::to_string(time.m_nWindowTo));
        }
        break;
    case MarkerTime::kExactStart:
        pTime->SetAttribute("start", std::to_string(time.m_nStart));
        break;
    case MarkerTime::kDayAndTime:
        pTime->SetAttribute("day", std::to_string(time.m_nDayOfWeek));
        [[fallthrough]];
    case MarkerTime::kTimeOfDay:
        pTime->SetAttribute("hour", std::to_string(time.m_nHour));
        pTime->SetAttribute("minute", std::to_string(time.m_nMinute));
        break;
    }
    if (marker.m_series)
        element.SetAttribute("series", std::to_string(*marker.m_series));
    if (marker.m_episode)
        element.SetAttribute("episode", std::to_string(*marker.m_episode));
    // The texts mask is saved only together with search terms; without terms, load restores the
    // default mask.
    if (!marker.GetSearchTerms().empty()) {
        KRXML::CElement* pSearch = element.AddChild("search");
        pSearch->SetAttribute("texts", std::to_string(marker.m_uSearchTexts));
        pSearch->m_strValue = marker.GetSearchTerms();
    }
}

// The marker of an element; false with the reason when it is unreadable.
bool ReadMarker(const KRXML::CElement& element, CMarker& marker, std::string& strError)
{
    const char* pszName = element.GetAttribute("name");
    int64_t nType = 0;
    // A name and a 32-bit type are required; every other field keeps the CMarker default when
    // absent.
    if (!pszName || !*pszName || !ReadNumber(element, "type", INT32_MIN, INT32_MAX, nType)) {
        strError = "a marker without a name or type";
        return false;
    }
    marker.m_strName = pszName;
    marker.m_nTypeID = int(nType);
    if (const KRXML::CElement* pBlob = element.FindChild("blob"))
        marker.m_blob = pBlob->m_strValue;
    if (const char* pszIcon = element.GetAttribute("icon"))
        marker.m_icon = std::string(pszIcon);
    if (const KRXML::CElement* pTitle = element.FindChild("title"))
        marker.m_strTitle = pTitle->m_strValue;
    // The presence of the attribute, not its content, decides the all-categories and all-channels
    // flags.
    marker.m_bAllCategories = !element.GetAttribute("categories");
    marker.m_bAllChannels = !element.GetAttribute("channels");
    if (!ReadIdList(element.GetAttribute("categories"), marker.m_categories) ||
        !ReadIdList(element.GetAttribute("channels"), marker.m_channels)) {
        strError = "marker '" + marker.m_strName + "' has a bad list of categories or channels";
        return false;
    }
    // Without a time element the marker keeps the default kind kDaysOfWeek with every day allowed.
    if (const KRXML::CElement* pTime = element.FindChild("time")) {
        MarkerTime& time = marker.m_time;
        int64_t nKind = 0, nValue = 0;
        // The kind is checked to 0..3 before the enum cast, so the switch below always sees a
        // declared kind.
        if (!ReadNumber(*pTime, "kind", 0, 3, nKind)) {
            strError = "marker '" + marker.m_strName + "' has a bad time";
            return false;
        }
        time.m_nKind = MarkerTime::Kind(nKind);
        bool bGood = true;
        // A failed attribute clears bGood but the others are still read, and a single bad-time
        // error is reported after the switch.
        auto read = [&](const char* pszAttribute, int64_t nMin, int64_t nMax, auto& target) {
            if (ReadNumber(*pTime, pszAttribute, nMin, nMax, nValue))
                target = static_cast<std::remove_reference_t<decltype(target)>>(nValue);
            else
                bGood = false;
        };
        switch (time.m_nKind) {
        case MarkerTime::kDaysOfWeek:
            read("days", 0, 0x7F, time.m_uDays);
            // The window exists when "from" is present; "to" is then required too, both in 0..1440
            // minutes.
            time.m_bWindow = pTime->GetAttribute("from") != nullptr;
            if (time.m_bWindow) {
                read("from", 0, 24 * 60, time.m_nWindowFrom);
                read("to", 0, 24 * 60, time.m_nWindowTo);
            }
            break;
        case MarkerTime::kExactStart:
            read("start", 0, UINT32_MAX, time.m_nStart);
            break;
        case MarkerTime::kDayAndTime:
            read("day", 0, 6, time.m_nDayOfWeek);
            [[fallthrough]];
        case MarkerTime::kTimeOfDay:
            read("hour", 0, 23, time.m_nHour);
            read("minute", 0, 59, time.m_nMinute);
            break;
        }
        if (!bGood) {
            strError = "marker '" + marker.m_strName + "' has a bad time";
            return false;
        }
    }
    int64_t nNumber = 0;
    // A series or episode that is out of range or unreadable is left unset rather than rejecting
    // the marker.
    if (ReadNumber(element, "series", 0, UINT16_MAX, nNumber))
        marker.m_series = uint16_t(nNumber);
    if (ReadNumber(element, "episode", 0, UINT16_MAX, nNumber))
        marker.m_episode = uint16_t(nNumber);
    if (const KRXML::CElement* pSearch = element.FindChild("search")) {
        // Terms compile in SetSearchTerms' default kWholeWords mode, since no mode is stored.
        // Terms that fail to compile reject the whole marker.
        if (ReadNumber(*pSearch, "texts", 0, UINT32_MAX, nNumber))
            marker.m_uSearchTexts = unsigned(nNumber);
        try {
            marker.SetSearchTerms(pSearch->m_strValue);
        } catch (CBaseException* e) {
            strError = "marker '" + marker.m_strName + "' has search terms that do not compile: " + e->GetText();
            e->Delete();
            return false;
        }
    }
    return true;
}

}  // namespace

std::string CMarkerStore::ToText(const std::vector<CMarkerPtr>& markers)
{
    KRXML::CElementPtr root(new KRXML::CElement());
    KRXML::CElement* pMarkers = root->AddChild(kRootName);
    pMarkers->SetAttribute("version", kVersion);
    // Null pointers and standard markers are never written, so standard markers do not survive a
    // save and load.
    for (const CMarkerPtr& pMarker : markers)
        if (pMarker && !pMarker->m_bStandard)
            WriteMarker(*pMarker, *pMarkers->AddChild("marker"));
    // Read back by expat: a tab or line break in a name or title is kept, a character XML cannot
    // carry (which a theme script may pass on) is left out rather than making the file unreadable.
    std::string text;
    root->WriteChildren(text, xmlIndented, xmlControlsForExpat);
    return text;
}

bool CMarkerStore::FromText(const std::string& strText, std::vector<CMarkerPtr>& markers, std::string& strError)
{
    markers.clear();
    KRXML::CElement* parsed = nullptr;
    try {
        // A thrown CBaseException* supplies the reason. The return value is not checked, only
        // whether an element came back.
        KRXML::ParseText(strText.data(), ptrdiff_t(strText.size()), true, parsed);
    } catch (CBaseException* e) {
        strError = e->GetText();
        e->Delete();
        return false;
    }
    if (!parsed) {
        strError = "the file is not an XML document";
        return false;
    }
    KRXML::CElementPtr root(parsed);
    const KRXML::CElement* pMarkers = root->FindChild(kRootName);
    if (!pMarkers) {
        strError = std::string("the file has no ") + kRootName + " element";
        return false;
    }
    // Children other than marker are ignored. An unreadable marker is logged and left out, and the
    // document still counts as read.
    for (const KRXML::CElement* element : pMarkers->GetChildren()) {
        if (element->m_strName != "marker")
            continue;
        auto pMarker = std::make_shared<CMarker>();
        std::string strWhy;
        if (ReadMarker(*element, *pMarker, strWhy))
            markers.push_back(std::move(pMarker));
        else
            LogWarning("CMarkerStore::FromText Left out %s", strWhy.c_str());
    }
    return true;
}

bool CMarkerStore::ReadFile(const std::string& strPath, std::vector<CMarkerPtr>& markers, std::string& strError) const
{
    std::string text;
    if (!ReadWholeFile(strPath, text)) {
        // The reason names the system error of the failed read.
        strError = "it cannot be read (" + FormatLastError() + ")";
        return false;
    }
    return FromText(text, markers, strError);
}

CMarkerStore::LoadResult CMarkerStore::Load(std::vector<CMarkerPtr>& markers)
{
    markers.clear();
    std::string strError;
    // A readable live file gives kLoaded, and no live file and no backup gives kMissing. An
    // unreadable live file is moved aside and the backup tried, giving kLoaded if it reads and
    // kDamaged if not.
    if (plat::FileExists(m_strPath)) {
        if (ReadFile(m_strPath, markers, strError)) {
            LogInfo("CMarkerStore::Load Read %zu markers from '%s'", markers.size(), m_strPath.c_str());
            return LoadResult::kLoaded;
        }
        // Kept for the user (or a support question) to look at; the next save writes a new file.
        const bool bKept = plat::MoveFileReplacing(m_strPath, GetDamagedPath());
        LogWarning("CMarkerStore::Load Failed to read the markers file '%s' because %s; %s", m_strPath.c_str(),
                   strError.c_str(),
                   bKept ? ("the damaged file was kept as '" + GetDamagedPath() + "'").c_str()
                         : "the damaged file could not be moved aside");
        markers.clear();
    } else if (!plat::FileExists(GetBackupPath())) {
        return LoadResult::kMissing;
    }
    // A save that stopped between the backup and the rename, or a damaged file: the backup.
    if (plat::FileExists(GetBackupPath())) {
        std::string strBackupError;
        if (ReadFile(GetBackupPath(), markers, strBackupError)) {
            LogWarning("CMarkerStore::Load Read %zu markers from the backup '%s'", markers.size(),
                       GetBackupPath().c_str());
            return LoadResult::kLoaded;
        }
        LogWarning("CMarkerStore::Load Failed to read the backup '%s' because %s", GetBackupPath().c_str(),
                   strBackupError.c_str());
        markers.clear();
    }
    // strError is set only by a failed live file, so a missing live file with an unreadable backup
    // still reports kMissing.
    return strError.empty() ? LoadResult::kMissing : LoadResult::kDamaged;
}

bool CMarkerStore::Save(const std::vector<CMarkerPtr>& markers) const
{
    const std::string text = ToText(markers);
    const size_t nSlash = m_strPath.rfind('/');
    // The folder part up to the last '/' is created first; a path with no '/' skips this step.
    if (nSlash != std::string::npos && !CreateFolderChain(m_strPath.substr(0, nSlash + 1))) {
        LogWarning("CMarkerStore::Save Failed to make the folder of '%s' because %s", m_strPath.c_str(),
                   FormatLastError().c_str());
        return false;
    }
    // The file as it was stays as the backup; the live name always holds a complete file.
    if (plat::FileExists(m_strPath) && !plat::CopyFileReplacing(m_strPath, GetBackupPath()))
        LogWarning("CMarkerStore::Save Failed to keep a backup of '%s' because %s", m_strPath.c_str(),
                   FormatLastError().c_str());
    // A failed backup copy above is only logged and this write still runs. Only a folder or write
    // failure returns false.
    if (!plat::WriteFileReplacing(m_strPath, text.data(), text.size())) {
        LogWarning("CMarkerStore::Save Failed to write '%s' because %s", m_strPath.c_str(), FormatLastError().c_str());
        return false;
    }
    return true;
}
