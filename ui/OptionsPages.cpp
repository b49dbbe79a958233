// The options sheet's pages.
#include "ui/OptionsPages.h"

#include <algorithm>

#include "foundation/FileUtils.h"
#include "foundation/Log.h"
#include "foundation/TextFold.h"
#include "listings/Regions.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "ui/OptionsSheetHost.h"

using plat::ISheetControls;
using plat::SheetControl;
using plat::SheetControlKind;
using plat::SheetItem;
using plat::SheetPage;

namespace {

// Words for the views in the sheet's texts, indexed by view number from 0.
const char* const kViewWords[COptionsValues::kViews] = {"One", "Two", "Three"};

std::string ViewField(int nView, const char* pszPart)
{
    // Field names count views from 1: ViewField(0, "name") is "view-1-name".
    return "view-" + std::to_string(nView + 1) + "-" + pszPart;
}

SheetControl Label(const std::string& text)
{
    // Labels have no field, so handlers cannot address them later.
    return {SheetControlKind::Label, "", text};
}

SheetControl Control(SheetControlKind kind, const std::string& field, const std::string& text = "")
{
    return {kind, field, text};
}

SheetControl GroupEnd()
{
    return {SheetControlKind::GroupEnd, "", ""};
}

uint32_t HotKeyValue(const COptionsHotKey& key)
{
    // Packs the modifiers into the high byte and the key into the low byte: modifiers 2 and key 65
    // give 2 * 256 + 65 = 577; bits above each byte are dropped.
    return (key.uMods & 0xFF) * 256 + (key.uKey & 0xFF);
}

COptionsHotKey HotKeyOf(uint32_t uValue)
{
    // The inverse of HotKeyValue: 577 gives modifiers 2 and key 65; bits above the low 16 are
    // ignored.
    return {(uValue / 256) % 256, uValue % 256};
}

// The items of the categories, in their order, each holding its id.
std::vector<SheetItem> CategoryItems(const std::vector<CCategoryPtr>& categories)
{
    std::vector<SheetItem> items;
    for (const CCategoryPtr& pCategory : categories)
        items.push_back({pCategory->GetName(), pCategory->GetID(), false, ""});
    return items;
}

bool HoldsSpaceOrControl(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Space, everything below it, and DEL all count.
        return u <= 0x20 || u == 0x7F;
    });
}

// Field names shared by each page's Layout and its handlers; a name changed in one place must be
// changed in the other.
constexpr char kRegionList[] = "user-selected-region-id";
constexpr char kIncludeDigital[] = "user-selected-include-digital";
constexpr char kWhatsOnHotKey[] = "whatson-hotkey";
constexpr char kShowJustStarting[] = "show-just-starting-programmes-popup";
constexpr char kCategoryList[] = "starting-now-include-category";
constexpr char kMinutesBefore[] = "starting-now-minutes-offset";
constexpr char kReminderMinutes[] = "reminder-minutes-before";
constexpr char kStartAtLogin[] = "start-at-login";
constexpr char kTimeout[] = "connection-timeout";
constexpr char kProxyEnabled[] = "connection-proxy-enabled";
constexpr char kProxyPort[] = "connection-proxy-port";
constexpr char kProxyServer[] = "connection-proxy-server-name";
constexpr char kProxyUser[] = "connection-proxy-user";
constexpr char kProxyPassword[] = "connection-proxy-password";
constexpr char kLogView[] = "log";
constexpr char kReloadLog[] = "reload-log";

}  // namespace

// ---- Every page ----

void COptionsPage::Refuse(ISheetControls& controls, const std::string& strField, const std::string& strText)
{
    // The warning is modal, and focus moves to the refused field only afterwards, when a field is
    // named.
    plat::MessageBox(0, strText, m_host.GetApplicationName(), plat::MB_OK | plat::MB_ICONWARNING);
    if (!strField.empty())
        controls.SetFocus(strField);
}

std::vector<CCategoryPtr> COptionsPage::Categories()
{
    // OfferedCategories picks from the category list in the order GetSortedCategories gives.
    return OfferedCategories(CCategoryList::Instance().GetSortedCategories());
}

// ---- Select Region ----

SheetPage COptionsRegionPage::Layout() const
{
    return {"Select Region",
            {Label("Select the appropriate region for your Television viewing, this will add the correct BBC and ITV "
                   "region for your area (use the scroll bar if needed):"),
             Control(SheetControlKind::SortedList, kRegionList),
             Control(SheetControlKind::Check, kIncludeDigital, "&Add additional Freeview Digital channels")}};
}

void COptionsRegionPage::OnActive(ISheetControls& controls)
{
    controls.SetChecked(kIncludeDigital, m_values.bIncludeDigital);
    CRegions regions;
    // Regions are loaded again each time the page becomes active.
    regions.LoadRegionXML();
    std::vector<SheetItem> items;
    for (const CRegions::Region& region : regions.GetRegions())
        items.push_back({region.strName, region.uID, false, ""});
    // The list is sorted by name, as a sorted list box keeps it.
    std::stable_sort(items.begin(), items.end(),
                     [](const SheetItem& a, const SheetItem& b) { return CompareFolded(a.text, b.text) < 0; });
    controls.SetItems(kRegionList, items);
    // Falls back to the first entry, or to none (-1) on an empty list, when the saved id is 0 or
    // is not found.
    int nSelect = items.empty() ? -1 : 0;
    if (m_values.uRegionID != 0) {
        // The saved region is matched by its folded name after the sort, because the sort has
        // changed the positions.
        if (const CRegions::Region* pRegion = regions.FindRegion(m_values.uRegionID)) {
            for (size_t i = 0; i < items.size(); ++i) {
                if (textfold::EqualFolded(items[i].text, pRegion->strName)) {
                    nSelect = int(i);
                    break;
                }
            }
        }
    }
    controls.SetSelection(kRegionList, nSelect);
}

bool COptionsRegionPage::OnLeaving(ISheetControls& controls)
{
    const int nSelected = controls.GetSelection(kRegionList);
    const std::vector<SheetItem> items = controls.GetItems(kRegionList);
    // A missing selection is refused with no field to focus, and the page stays open.
    if (nSelected < 0 || size_t(nSelected) >= items.size()) {
        Refuse(controls, "", options_text::kNoRegion);
        return false;
    }
    // The region id comes from the selected item's data, not from its position.
    m_values.uRegionID = items[size_t(nSelected)].data;
    m_values.bIncludeDigital = controls.IsChecked(kIncludeDigital);
    return true;
}

// ---- General ----

SheetPage COptionsGeneralPage::Layout() const
{
    // Each view's labels put "&" on a different letter, so each control gets its own access key.
    static const char* const nameLabels[] = {
        "&Name (menu and popup):", "Name (&menu and popup):", "N&ame (menu and popup):"};
    static const char* const categoryLabels[] = {
        "&Category to Display:", "Ca&tegory to Display:", "Cate&gory to Display:"};
    static const char* const keyLabels[] = {"&Keyboard Shortcut:", "K&eyboard Shortcut:", "Key&board Shortcut:"};
    SheetPage page{"General", {}};
    // Each view gets a group holding a name edit, a category drop list and a hot key, with the
    // fields view-N-name, view-N-id and view-N-hotkey.
    for (int i = 0; i < COptionsValues::kViews; ++i) {
        page.controls.push_back(Control(SheetControlKind::Group, "", std::string("View ") + kViewWords[i]));
        page.controls.push_back(Label(nameLabels[i]));
        page.controls.push_back(Control(SheetControlKind::Edit, ViewField(i, "name")));
        page.controls.push_back(Label(categoryLabels[i]));
        page.controls.push_back(Control(SheetControlKind::DropList, ViewField(i, "id")));
        page.controls.push_back(Label(keyLabels[i]));
        page.controls.push_back(Control(SheetControlKind::HotKey, ViewField(i, "hotkey")));
        page.controls.push_back(GroupEnd());
    }
    page.controls.push_back(Label("&What's On Now View Keyboard Shortcut:"));
    page.controls.push_back(Control(SheetControlKind::HotKey, kWhatsOnHotKey));
    page.controls.push_back(Control(SheetControlKind::Check, kStartAtLogin, "Start Quilvo Lite when I &log in"));
    return page;
}

void COptionsGeneralPage::OnActive(ISheetControls& controls)
{
    // The offered categories are read again on each activation and kept in m_categories.
    m_categories = Categories();
    const std::vector<SheetItem> items = CategoryItems(m_categories);
    controls.SetHotKey(kWhatsOnHotKey, HotKeyValue(m_values.whatsOnHotKey));
    controls.SetChecked(kStartAtLogin, m_values.bStartAtLogin);
    for (int i = 0; i < COptionsValues::kViews; ++i) {
        controls.SetHotKey(ViewField(i, "hotkey"), HotKeyValue(m_values.viewHotKeys[size_t(i)]));
        controls.SetText(ViewField(i, "name"), m_values.viewNames[size_t(i)]);
        controls.SetItems(ViewField(i, "id"), items);
        // The entry named as the view's category is; none when the category is not offered.
        const std::string name = CCategoryList::Instance().GetCategory(m_values.viewCategoryIDs[size_t(i)])->GetName();
        // The selection stays -1 when no offered category has the name of the view's category.
        int nSelect = -1;
        for (size_t n = 0; n < items.size() && nSelect < 0; ++n)
            if (textfold::EqualFolded(items[n].text, name))
                nSelect = int(n);
        controls.SetSelection(ViewField(i, "id"), nSelect);
    }
}

void COptionsGeneralPage::OnChanged(ISheetControls& controls, const std::string& strField)
{
    for (int i = 0; i < COptionsValues::kViews; ++i) {
        // Only a view's category list reacts here; other fields are ignored.
        if (strField != ViewField(i, "id"))
            continue;
        const int nSelected = controls.GetSelection(strField);
        const std::vector<SheetItem> items = controls.GetItems(strField);
        if (nSelected < 0 || size_t(nSelected) >= items.size())
            return;
        // Choosing a category replaces whatever was typed in the view's name field with the
        // category's default name, but only when DefaultViewName gives one.
        if (const char* pszName = DefaultViewName(items[size_t(nSelected)].data))
            controls.SetText(ViewField(i, "name"), pszName);
    }
}

bool COptionsGeneralPage::OnLeaving(ISheetControls& controls)
{
    // Hot keys and the login choice are stored before the names are checked, so they stay in
    // m_values even when a name is refused.
    m_values.whatsOnHotKey = HotKeyOf(controls.GetHotKey(kWhatsOnHotKey));
    m_values.bStartAtLogin = controls.IsChecked(kStartAtLogin);
    for (int i = 0; i < COptionsValues::kViews; ++i)
        m_values.viewHotKeys[size_t(i)] = HotKeyOf(controls.GetHotKey(ViewField(i, "hotkey")));
    for (int i = 0; i < COptionsValues::kViews; ++i) {
        const std::string name = Trim(controls.GetText(ViewField(i, "name")));
        // A name of spaces only counts as empty; the message names the view with its word, such as
        // "One".
        if (name.empty()) {
            Refuse(controls, ViewField(i, "name"),
                   options_text::kViewNameStart + std::string(kViewWords[i]) + options_text::kViewNameEnd);
            return false;
        }
        m_values.viewNames[size_t(i)] = name;
        const int nSelected = controls.GetSelection(ViewField(i, "id"));
        const std::vector<SheetItem> items = controls.GetItems(ViewField(i, "id"));
        // With no selection, the view keeps its earlier category.
        if (nSelected >= 0 && size_t(nSelected) < items.size())
            m_values.viewCategoryIDs[size_t(i)] = items[size_t(nSelected)].data;
    }
    return true;
}

// ---- Just Starting ----

SheetPage COptionsJustStartingPage::Layout() const
{
    // The group carries a field of its own, whose check state OnChanged and OnLeaving read as the
    // popup switch; the spins' 0 and 60 match the range OnLeaving accepts.
    return {"Just Starting",
            {Control(SheetControlKind::Group, kShowJustStarting, "&Show Just Starting Popup"),
             Label("Select the programme &categories you wish to view:"),
             Control(SheetControlKind::CheckList, kCategoryList, "Category"),
             Label("Display &Minutes Before Programme Starts:"),
             {SheetControlKind::Spin, kMinutesBefore, "", 0, 60},
             GroupEnd(),
             Label("&Remind Me Minutes Before a Reminded Programme:"),
             {SheetControlKind::Spin, kReminderMinutes, "", 0, 60}}};
}

void COptionsJustStartingPage::OnActive(ISheetControls& controls)
{
    // The category list is built once for each page object, so checks changed on an earlier visit
    // survive a return to the page.
    if (!m_bCreated) {
        m_bCreated = true;
        LogDetail("OptionsPageJustStartingWndProc - WM_INITDIALOG");
        std::vector<SheetItem> items;
        for (const CCategoryPtr& pCategory : Categories()) {
            SheetItem item{pCategory->GetName(), pCategory->GetID(), false, ""};
            // Checked only for a category the record includes by name.
            item.checked = m_values.HasIncluded(item.text) && m_values.IsIncluded(item.text);
            // Each item gets a field of its own, such as "starting-now-include-category-7" for id
            // 7.
            item.field = std::string(kCategoryList) + "-" + std::to_string(item.data);
            items.push_back(std::move(item));
        }
        std::stable_sort(items.begin(), items.end(),
                         [](const SheetItem& a, const SheetItem& b) { return CompareFolded(a.text, b.text) < 0; });
        controls.SetItems(kCategoryList, items);
    }
    // These values are shown from m_values on every activation.
    controls.SetChecked(kShowJustStarting, m_values.bShowJustStarting);
    controls.SetText(kMinutesBefore, std::to_string(m_values.uMinutesBefore));
    controls.SetText(kReminderMinutes, std::to_string(m_values.uReminderMinutes));
    EnableControls(controls, m_values.bShowJustStarting);
}

void COptionsJustStartingPage::EnableControls(ISheetControls& controls, bool bEnabled)
{
    // The reminder spin is not touched; OnLeaving reads and checks it whatever the switch.
    controls.SetEnabled(kCategoryList, bEnabled);
    controls.SetEnabled(kMinutesBefore, bEnabled);
}

void COptionsJustStartingPage::OnChanged(ISheetControls& controls, const std::string&)
{
    // Any change re-reads the switch, whatever field changed.
    m_values.bShowJustStarting = controls.IsChecked(kShowJustStarting);
    EnableControls(controls, m_values.bShowJustStarting);
}

bool COptionsJustStartingPage::OnLeaving(ISheetControls& controls)
{
    // The record is cleared first, then filled from every listed item, checked or not.
    m_values.ClearIncluded();
    for (const SheetItem& item : controls.GetItems(kCategoryList))
        m_values.SetIncluded(item.text, item.checked);
    m_values.bShowJustStarting = controls.IsChecked(kShowJustStarting);
    const std::string reminder = Trim(controls.GetText(kReminderMinutes));
    const int64_t nReminder = ReadTypedNumber(reminder);
    // The reminder is checked first and whatever the switch, 0 to 60 inclusive; an empty field is
    // refused before its number counts.
    if (reminder.empty() || nReminder < 0 || nReminder > 60) {
        Refuse(controls, kReminderMinutes, options_text::kMinutesBefore);
        return false;
    }
    m_values.uReminderMinutes = uint32_t(nReminder);
    // With the popup off, the minutes-before field is neither checked nor stored and keeps its old
    // value.
    if (!m_values.bShowJustStarting)
        return true;
    const std::string text = Trim(controls.GetText(kMinutesBefore));
    const int64_t nMinutes = ReadTypedNumber(text);
    // Accepts 0 to 60: "45" passes, while "61" and "" are refused.
    if (text.empty() || nMinutes < 0 || nMinutes > 60) {
        Refuse(controls, kMinutesBefore, options_text::kMinutesBefore);
        return false;
    }
    m_values.uMinutesBefore = uint32_t(nMinutes);
    return true;
}

// ---- Connection ----

SheetPage COptionsConnectionPage::Layout() const
{
    return {"Connection",
            {Control(SheetControlKind::Group, "", "General"), Label("Connection &Timeout:"),
             Control(SheetControlKind::DigitsEdit, kTimeout), Label("seconds (type 0 to never timeout)"), GroupEnd(),
             Control(SheetControlKind::Group, kProxyEnabled, "&Use Proxy Server"),
             Label("If you connect to the Internet through a company connection and you are having 'internet "
                   "connection problems' with Quilvo Lite, you may need to tick the \"Use Proxy Server\" box above and "
                   "ask your IT administrator for the proxy server details below."),
             Label("&Port Number:"), Control(SheetControlKind::DigitsEdit, kProxyPort), Label("&Server Name:"),
             Control(SheetControlKind::Edit, kProxyServer), Label("User &Name:"),
             Control(SheetControlKind::Edit, kProxyUser), Label("P&assword:"),
             Control(SheetControlKind::Edit, kProxyPassword), GroupEnd()}};
}

void COptionsConnectionPage::OnActive(ISheetControls& controls)
{
    // Numbers are shown as decimal text in the digit-only edits.
    controls.SetText(kTimeout, std::to_string(m_values.uConnectionTimeout));
    controls.SetChecked(kProxyEnabled, m_values.bProxyEnabled);
    controls.SetText(kProxyPort, std::to_string(m_values.uProxyPort));
    controls.SetText(kProxyServer, m_values.strProxyServer);
    controls.SetText(kProxyUser, m_values.strProxyUser);
    controls.SetText(kProxyPassword, m_values.strProxyPassword);
    EnableControls(controls, m_values.bProxyEnabled);
}

void COptionsConnectionPage::EnableControls(ISheetControls& controls, bool bEnabled)
{
    // The timeout field is never disabled; only these four proxy fields follow the switch.
    for (const char* pszField : {kProxyPort, kProxyServer, kProxyUser, kProxyPassword})
        controls.SetEnabled(pszField, bEnabled);
}

void COptionsConnectionPage::OnChanged(ISheetControls& controls, const std::string&)
{
    m_values.bProxyEnabled = controls.IsChecked(kProxyEnabled);
    EnableControls(controls, m_values.bProxyEnabled);
}

bool COptionsConnectionPage::OnLeaving(ISheetControls& controls)
{
    const std::string timeout = Trim(controls.GetText(kTimeout));
    const int64_t nTimeout = ReadTypedNumber(timeout);
    // The timeout is 0 to 360 seconds, where 0 means none, as the label says.
    if (timeout.empty() || nTimeout < 0 || nTimeout > 360) {
        Refuse(controls, kTimeout, options_text::kTimeout);
        return false;
    }
    m_values.uConnectionTimeout = uint32_t(nTimeout);
    m_values.bProxyEnabled = controls.IsChecked(kProxyEnabled);
    // With the proxy off, its port, server and credentials are neither checked nor changed.
    if (!m_values.bProxyEnabled)
        return true;
    const std::string port = Trim(controls.GetText(kProxyPort));
    const int64_t nPort = ReadTypedNumber(port);
    // The port must be 1 to 65535; "0" and "70000" are refused.
    if (port.empty() || nPort < 1 || nPort > 65535) {
        Refuse(controls, kProxyPort, options_text::kProxyPort);
        return false;
    }
    const std::string server = Trim(controls.GetText(kProxyServer));
    if (server.empty()) {
        Refuse(controls, kProxyServer, options_text::kProxyServerEmpty);
        return false;
    }
    // The name goes to the transport as a host: nothing in it may end or split it.
    if (HoldsSpaceOrControl(server)) {
        Refuse(controls, kProxyServer, options_text::kProxyServerInvalid);
        return false;
    }
    // The proxy details are stored only after every check passes, so a refused page changes none
    // of them.
    m_values.uProxyPort = uint32_t(nPort);
    m_values.strProxyServer = server;
    m_values.strProxyUser = Trim(controls.GetText(kProxyUser));
    // The credentials are trimmed like the server name and may be empty.
    m_values.strProxyPassword = Trim(controls.GetText(kProxyPassword));
    return true;
}

// ---- Log ----

SheetPage COptionsLogPage::Layout() const
{
    return {"Log",
            {Label("The box below shows Quilvo Lite logging information which can be used in case of problems (use the "
                   "scroll bar if needed):"),
             Control(SheetControlKind::Button, kReloadLog, "&Reload Log"),
             Control(SheetControlKind::LogView, kLogView)}};
}

void COptionsLogPage::OnActive(ISheetControls& controls)
{
    // The log is read again on every activation.
    ReadLog(controls);
}

void COptionsLogPage::OnChanged(ISheetControls& controls, const std::string& strField)
{
    // The reload button reports through OnChanged with its field name.
    if (strField == kReloadLog)
        ReadLog(controls);
}

void COptionsLogPage::ReadLog(ISheetControls& controls)
{
    const std::string folder = m_host.GetFolder("log-folder");
    std::string text;
    // The file name is appended straight to the folder, so the folder text has to end in a
    // separator; a failed read leaves the view as it was.
    if (!folder.empty() && ReadWholeFile(folder + "QuilvoLite.log", text))
        controls.SetText(kLogView, text);
}
