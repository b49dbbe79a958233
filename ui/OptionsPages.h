// The five pages of the options sheet: what each shows, how it fills its controls from the
// values record, reacts to its check boxes and lists, and checks and copies its controls back
// when it is left. They work through the sheet's controls (plat::ISheetControls), whichever
// backend draws them, and refuse with a message box.
#pragma once
#include <string>
#include <vector>

#include "listings/Category.h"
#include "platform/PropertySheet.h"
#include "ui/OptionsValues.h"

class IOptionsSheetHost;

class COptionsPage {
public:
    COptionsPage(COptionsValues& values, IOptionsSheetHost& host) : m_values(values), m_host(host) {}
    virtual ~COptionsPage() = default;

    // The page's title and controls.
    virtual plat::SheetPage Layout() const = 0;
    // The page is shown: its controls get the values.
    virtual void OnActive(plat::ISheetControls& controls) = 0;
    // The page is left: false (after a message box) keeps the user on it.
    virtual bool OnLeaving(plat::ISheetControls& controls) = 0;
    // A check box, list or button of the page was used.
    virtual void OnChanged(plat::ISheetControls&, const std::string&) {}
    // The name of the page procedure in the log.
    virtual const char* LogName() const = 0;

protected:
    // Shows the refusal (a warning box with the application's name) and puts the focus on
    // the field at fault, when there is one.
    void Refuse(plat::ISheetControls& controls, const std::string& strField, const std::string& strText);
    // The categories of the program that the pages offer.
    static std::vector<CCategoryPtr> Categories();

    COptionsValues& m_values;
    IOptionsSheetHost& m_host;
};

// "Select Region": the regions of "region.dat", and whether the extra digital channels come too.
class COptionsRegionPage final : public COptionsPage {
public:
    using COptionsPage::COptionsPage;
    plat::SheetPage Layout() const override;
    void OnActive(plat::ISheetControls& controls) override;
    bool OnLeaving(plat::ISheetControls& controls) override;
    const char* LogName() const override { return "RegionWndProc"; }
};

// "General": the three views' names, categories and hot keys, and the what's-on-now hot key.
class COptionsGeneralPage final : public COptionsPage {
public:
    using COptionsPage::COptionsPage;
    plat::SheetPage Layout() const override;
    void OnActive(plat::ISheetControls& controls) override;
    bool OnLeaving(plat::ISheetControls& controls) override;
    void OnChanged(plat::ISheetControls& controls, const std::string& strField) override;
    const char* LogName() const override { return "GeneralWndProc"; }

private:
    std::vector<CCategoryPtr> m_categories;  // as the drop-down lists hold them
};

// "Just Starting": whether the popup shows, for which categories, and how early.
class COptionsJustStartingPage final : public COptionsPage {
public:
    using COptionsPage::COptionsPage;
    plat::SheetPage Layout() const override;
    void OnActive(plat::ISheetControls& controls) override;
    bool OnLeaving(plat::ISheetControls& controls) override;
    void OnChanged(plat::ISheetControls& controls, const std::string& strField) override;
    const char* LogName() const override { return "OptionsPageJustStartingWndProc"; }

private:
    void EnableControls(plat::ISheetControls& controls, bool bEnabled);
    bool m_bCreated = false;  // the category list is filled once, as the page is made
};

// "Connection": the time-out and the proxy.
class COptionsConnectionPage final : public COptionsPage {
public:
    using COptionsPage::COptionsPage;
    plat::SheetPage Layout() const override;
    void OnActive(plat::ISheetControls& controls) override;
    bool OnLeaving(plat::ISheetControls& controls) override;
    void OnChanged(plat::ISheetControls& controls, const std::string& strField) override;
    const char* LogName() const override { return "ConnectionWndProc"; }

private:
    void EnableControls(plat::ISheetControls& controls, bool bEnabled);
};

// "Log": the program's log, scrolled to its end, and a button that reads it again.
class COptionsLogPage final : public COptionsPage {
public:
    using COptionsPage::COptionsPage;
    plat::SheetPage Layout() const override;
    void OnActive(plat::ISheetControls& controls) override;
    bool OnLeaving(plat::ISheetControls&) override { return true; }
    void OnChanged(plat::ISheetControls& controls, const std::string& strField) override;
    const char* LogName() const override { return "LogWndProc"; }

private:
    void ReadLog(plat::ISheetControls& controls);
};

// The refusal texts of the pages.
namespace options_text {
inline constexpr char kNoRegion[] = "Sorry, you must select a region before.\n\nPlease try again.";
inline constexpr char kViewNameStart[] = "You must type a name for View ";
inline constexpr char kViewNameEnd[] =
    ", please try again.\n\nThis name is used in the icon menu and at the top of the list.";
inline constexpr char kMinutesBefore[] = "The Minutes Before number was invalid.\n\nPlease try again and type a valid "
                                         "number between 0 and 60 (inclusive) into the box.";
inline constexpr char kTimeout[] = "The Connection Timeout value was invalid.\n\nPlease try again and type a number "
                                   "between 0 and 360 (0 means it will never time out).";
inline constexpr char kProxyPort[] =
    "The Proxy Port number was invalid.\n\nPlease try again and type a valid port number into the box.";
inline constexpr char kProxyServerEmpty[] =
    "The Proxy Server Name was empty.\n\nPlease try again and type the correct proxy server name.\nIf you do not "
    "know what this might be, please ask your IT administrator for the information.";
inline constexpr char kProxyServerInvalid[] =
    "The Proxy Server Name may not hold spaces or control characters.\n\nPlease try again and type the correct "
    "proxy server name.\nIf you do not know what this might be, please ask your IT administrator for the "
    "information.";
}  // namespace options_text
