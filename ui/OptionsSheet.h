// The options sheet: the program's one settings dialog, "Quilvo Lite Options", with the pages
// "Select Region", "General", "Just Starting", "Connection" and "Log". It copies the settings it
// edits into a private record when it is made, lets the pages edit and check that record, and
// on OK writes every value back (the proxy values into "proxy_settings.dat"); a new region or
// digital choice makes the region's channels the line-up. One sheet is open at a time.
#pragma once
#include <memory>
#include <vector>

#include "platform/PropertySheet.h"
#include "ui/OptionsPages.h"
#include "ui/OptionsValues.h"

class IOptionsSheetHost;

class COptionsSheet final : private plat::ISheetHandler {
public:
    static constexpr int kPages = 5;
    static constexpr char kCaption[] = "Quilvo Lite Options";

    // Records itself as the open sheet and reads the values.
    explicit COptionsSheet(IOptionsSheetHost& host);
    ~COptionsSheet();
    COptionsSheet(const COptionsSheet&) = delete;
    COptionsSheet& operator=(const COptionsSheet&) = delete;

    // Shows the sheet modally from page min(page, 4), stores the values on OK and cleans up;
    // true when it was closed with OK. The settings store is not saved here.
    bool Show(int nPage);

    // Whether a sheet exists now; callers make no second one while it does.
    static bool IsOpen();
    // Brings the open sheet to the front, when it is shown.
    static void BringOpenSheetToFront();

    const COptionsValues& GetValues() const { return m_values; }
    // What the sheet shows: its caption, pages and icon.
    plat::SheetLayout Layout() const;

private:
    void OnPageActive(int nPage) override;
    bool OnPageLeaving(int nPage) override;
    void OnControlChanged(int nPage, const std::string& strField) override;
    void OnCancel() override;

    void StoreValues();
    void Cleanup();

    IOptionsSheetHost& m_host;
    COptionsValues m_values;
    std::vector<std::unique_ptr<COptionsPage>> m_pages;
    plat::CPropertySheet* m_pSheet = nullptr;  // while it runs
    bool m_bCleanedUp = false;
};
