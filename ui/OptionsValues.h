// The options sheet's private record of the values it edits: read from the settings and the
// proxy settings when the sheet is made, changed by its pages, written back on OK. Also the
// rules the pages share: which categories are never offered, the names a view gets for its
// category, and how a typed number is read.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "listings/Category.h"

class CSettingsStore;

// The file of the proxy settings in the folder "user-settings".
inline constexpr char kProxySettingsFile[] = "proxy_settings.dat";

struct COptionsHotKey {
    uint32_t uMods = 0;  // HOTKEYF_* flags: Shift 1, Ctrl 2, Alt 4, extended 8
    uint32_t uKey = 0;  // virtual-key code
    bool operator==(const COptionsHotKey&) const = default;
};

class COptionsValues {
public:
    static constexpr int kViews = 3;

    bool bCancelled = false;
    uint32_t uRegionID = 0;
    bool bIncludeDigital = true;
    uint32_t uConnectionTimeout = 30;
    bool bProxyEnabled = false;
    uint32_t uProxyPort = 0;
    std::string strProxyServer;
    std::string strProxyUser;
    std::string strProxyPassword;
    std::array<COptionsHotKey, kViews> viewHotKeys{{{3, 77}, {3, 83}, {3, 79}}};
    COptionsHotKey whatsOnHotKey{3, 87};
    std::array<std::string, kViews> viewNames{"Movies On Today", "Sports On Today", "Soaps On Today"};
    std::array<uint32_t, kViews> viewCategoryIDs{2, 8, 4};
    bool bShowJustStarting = true;
    uint32_t uMinutesBefore = 0;
    uint32_t uReminderMinutes = 5;  // how long before a reminded programme its reminder shows
    bool bStartAtLogin = false;  // the desktop's autostart entry, not a setting

    // Fills the record: the user's values from the settings, the proxy values from the proxy
    // store when there is one (else they keep their defaults), and whether each category is
    // included in the just-starting popup.
    void Load(const CSettingsStore& settings, const CSettingsStore* pProxy,
              const std::vector<CCategoryPtr>& categories);
    // Writes every value back: the settings in their order, a setting for each category that
    // is offered, and the proxy values into the proxy store, the password scrambled. The
    // stores are not saved here.
    void Store(CSettingsStore& settings, CSettingsStore& proxy, const std::vector<CCategoryPtr>& categories) const;

    // Whether the category is included in the just-starting popup (true when it is not known).
    bool IsIncluded(const std::string& strCategory) const;
    void SetIncluded(const std::string& strCategory, bool bIncluded);
    void ClearIncluded() { m_included.clear(); }
    // Whether the record knows the category at all.
    bool HasIncluded(const std::string& strCategory) const;

private:
    std::map<std::string, bool> m_included;  // by the category's folded name
};

// The categories the sheet offers: those of the list, in its order, less the ones that are
// never offered (14, and 33, the default category "Unknown").
std::vector<CCategoryPtr> OfferedCategories(const std::vector<CCategoryPtr>& categories);
bool IsCategoryOffered(uint32_t uCategoryID);

// The name a view gets when its category is chosen; null for a category without one.
const char* DefaultViewName(uint32_t uCategoryID);

// A number as a person typed it: the text trimmed, an optional sign, then decimal digits up to
// the first other character; no digits count as 0. The value saturates instead of wrapping.
int64_t ReadTypedNumber(std::string_view text);
