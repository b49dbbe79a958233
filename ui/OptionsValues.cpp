// The options sheet's values, their settings and the rules the pages share.
#include "ui/OptionsValues.h"

#include <algorithm>
#include <limits>

#include "foundation/SettingsStore.h"
#include "foundation/TextFold.h"
#include "platform/PathText.h"

namespace {

// Index i names view i's settings: for example, "view-2" gives "view-2-name", "view-2-id",
// "view-2-hotkey-mods" and "view-2-hotkey-vk".
const char* const kViewKeys[COptionsValues::kViews] = {"view-1", "view-2", "view-3"};

std::string CategoryKey(uint32_t uCategoryID)
{
    // For example, category ID 7 gives "starting-now-include-category-7".
    return "starting-now-include-category-" + std::to_string(uCategoryID);
}

void LoadHotKey(const CSettingsStore& settings, const std::string& prefix, COptionsHotKey& key)
{
    // The key's current values act as the defaults, so a missing setting keeps whatever the record
    // held before.
    const COptionsHotKey defaults = key;
    settings.GetUInt(prefix + "-hotkey-mods", key.uMods, defaults.uMods);
    settings.GetUInt(prefix + "-hotkey-vk", key.uKey, defaults.uKey);
}

void StoreHotKey(CSettingsStore& settings, const std::string& prefix, const COptionsHotKey& key)
{
    settings.SetUInt(prefix + "-hotkey-mods", key.uMods);
    settings.SetUInt(prefix + "-hotkey-vk", key.uKey);
}

}  // namespace

void COptionsValues::Load(const CSettingsStore& settings, const CSettingsStore* pProxy,
                          const std::vector<CCategoryPtr>& categories)
{
    if (pProxy) {
        pProxy->GetBool("connection-proxy-enabled", bProxyEnabled, false);
        pProxy->GetUInt("connection-proxy-port", uProxyPort, 0);
        // The password may be stored plainly (older files) or scrambled; both read alike.
        pProxy->GetString("connection-proxy-server-name", strProxyServer, "");
        pProxy->GetString("connection-proxy-user", strProxyUser, "");
        pProxy->GetString("connection-proxy-password", strProxyPassword, "");
    }
    settings.GetUInt("user-selected-region-id", uRegionID, 0);
    settings.GetBool("user-selected-include-digital", bIncludeDigital, true);
    settings.GetUInt("connection-timeout", uConnectionTimeout, 30);
    LoadHotKey(settings, "whatson", whatsOnHotKey);
    for (int i = 0; i < kViews; ++i) {
        LoadHotKey(settings, kViewKeys[i], viewHotKeys[i]);
        // The default is copied first because viewNames[i] is also the output, and GetString
        // writes into it.
        const std::string defaultName = viewNames[i];
        settings.GetString(std::string(kViewKeys[i]) + "-name", viewNames[i], defaultName.c_str());
        // A missing ID keeps the record's current value.
        settings.GetUInt(std::string(kViewKeys[i]) + "-id", viewCategoryIDs[i], viewCategoryIDs[i]);
    }
    settings.GetBool("show-just-starting-programmes-popup", bShowJustStarting, true);
    settings.GetUInt("starting-now-minutes-offset", uMinutesBefore, 0);
    settings.GetUInt("reminder-minutes-before", uReminderMinutes, 5);
    // The map is cleared first, so choices for categories no longer offered do not survive a
    // reload.
    m_included.clear();
    // The choices are read by category ID but kept by name, and a missing setting means included.
    for (const CCategoryPtr& pCategory : OfferedCategories(categories)) {
        bool bIncluded = true;
        settings.GetBool(CategoryKey(pCategory->GetID()), bIncluded, true);
        SetIncluded(pCategory->GetName(), bIncluded);
    }
}

// Both stores are only written here; saving them is left to the caller.
void COptionsValues::Store(CSettingsStore& settings, CSettingsStore& proxy,
                           const std::vector<CCategoryPtr>& categories) const
{
    settings.SetUInt("user-selected-region-id", uRegionID);
    settings.SetBool("user-selected-include-digital", bIncludeDigital);
    settings.SetUInt("connection-timeout", uConnectionTimeout);
    StoreHotKey(settings, "whatson", whatsOnHotKey);
    for (int i = 0; i < kViews; ++i)
        StoreHotKey(settings, kViewKeys[i], viewHotKeys[i]);
    for (int i = 0; i < kViews; ++i)
        settings.SetString(std::string(kViewKeys[i]) + "-name", viewNames[i]);
    for (int i = 0; i < kViews; ++i)
        settings.SetUInt(std::string(kViewKeys[i]) + "-id", viewCategoryIDs[i]);
    // Only offered categories are written, each under its ID; a name with no entry in the map is
    // written as included.
    for (const CCategoryPtr& pCategory : OfferedCategories(categories))
        settings.SetBool(CategoryKey(pCategory->GetID()), IsIncluded(pCategory->GetName()));
    settings.SetBool("show-just-starting-programmes-popup", bShowJustStarting);
    settings.SetUInt("starting-now-minutes-offset", uMinutesBefore);
    settings.SetUInt("reminder-minutes-before", uReminderMinutes);

    proxy.SetBool("connection-proxy-enabled", bProxyEnabled);
    proxy.SetUInt("connection-proxy-port", uProxyPort);
    proxy.SetString("connection-proxy-server-name", strProxyServer);
    proxy.SetString("connection-proxy-user", strProxyUser);
    // The password never stands in the file as written.
    proxy.SetString("connection-proxy-password", strProxyPassword, true);
}

bool COptionsValues::IsIncluded(const std::string& strCategory) const
{
    auto it = m_included.find(textfold::FoldText(strCategory));
    // A category that was never set counts as included.
    return it == m_included.end() || it->second;
}

void COptionsValues::SetIncluded(const std::string& strCategory, bool bIncluded)
{
    // Names are keyed by their folded form, so two names that fold alike share one entry.
    m_included[textfold::FoldText(strCategory)] = bIncluded;
}

bool COptionsValues::HasIncluded(const std::string& strCategory) const
{
    // Unlike IsIncluded, this tells an unset category apart from one set to included.
    return m_included.count(textfold::FoldText(strCategory)) != 0;
}

bool IsCategoryOffered(uint32_t uCategoryID)
{
    // Leaves out ID 14 and the list's default category.
    return uCategoryID != 14 && uCategoryID != CCategoryList::kDefaultCategoryID;
}

std::vector<CCategoryPtr> OfferedCategories(const std::vector<CCategoryPtr>& categories)
{
    // Null entries are skipped, and the order of the input is kept.
    std::vector<CCategoryPtr> offered;
    for (const CCategoryPtr& pCategory : categories)
        if (pCategory && IsCategoryOffered(pCategory->GetID()))
            offered.push_back(pCategory);
    return offered;
}

const char* DefaultViewName(uint32_t uCategoryID)
{
    // The table is built on the first call; an ID not in it gives nullptr, which callers must
    // check for.
    static const std::map<uint32_t, const char*> names = {
        {2, "Movies On Today"},
        {3, "News On Today"},
        {4, "Soaps On Today"},
        {5, "Documentaries On Today"},
        {6, "Dramas On Today"},
        {7, "Quiz Shows On Today"},
        {8, "Sports On Today"},
        {9, "Game Shows On Today"},
        {10, "Music Programmes On Today"},
        {11, "Talk Shows On Today"},
        {12, "Sitcoms On Today"},
        {13, "Nature Programmes On Today"},
        {15, "Series On Today"},
        {16, "Kids Dramas On Today"},
        {17, "Animations On Today"},
        {18, "Magazine Programmes On Today"},
        {19, "Cookery Programmes On Today"},
        {20, "Comedies On Today"},
        {21, "Childrens Proghrammes On Today"},
        {22, "Consumer Programmes On Today"},
        {23, "Entertainment Programmes On Today"},
        {24, "Gardening Programmes On Today"},
        {25, "Health Programmes On Today"},
        {27, "DIY Programmes On Today"},
        {28, "Travel Programmes On Today"},
        {29, "Fashion Programmes On Today"},
        {30, "Science Fiction Series On Today"},
        {31, "Adult Entertainment Programmes On Today"},
        {32, "Special Interest Programmes On Today"},
        {34, "Religious Programmes On Today"},
        {35, "Education Programmes On Today"},
        {36, "History Documentaries On Today"},
        {37, "Scientific Documentaries On Today"},
        {38, "Political Programmes On Today"},
        {39, "Motoring Programmes On Today"},
        {40, "Technology Programmes On Today"},
        {48, "Arts On Today"},
        {49, "Business and Finance On Today"},
        {50, "Chat Shows On Today"},
        {51, "Reality Shows On Today"},
    };
    auto it = names.find(uCategoryID);
    return it == names.end() ? nullptr : it->second;
}

// For example, "  -42x" becomes -42, since reading stops at the first non-digit; "", "abc" and a
// lone "-" all give 0.
int64_t ReadTypedNumber(std::string_view text)
{
    const std::string trimmed = Trim(text);
    size_t i = 0;
    bool bNegative = false;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-'))
        bNegative = trimmed[i++] == '-';
    // A cap on the running value, so that multiplying by 10 and adding a digit cannot overflow
    // int64_t.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 10;
    int64_t value = 0;
    for (; i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9'; ++i)
        value = value >= kLimit ? kLimit : value * 10 + (trimmed[i] - '0');
    return bNegative ? -value : value;
}
