// The options sheet.
#include "ui/OptionsSheet.h"

#include <algorithm>
#include <atomic>

#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "images/Image.h"
#include "images/ThemeImages.h"
#include "listings/ProgrammeDB.h"
#include "listings/ProgrammeDBManager.h"
#include "listings/Regions.h"
#include "platform/Autostart.h"
#include "ui/OptionsSheetHost.h"

namespace {

// Set by the constructor and read by IsOpen; Cleanup clears it only while it still holds this
// sheet, so an older sheet's cleanup never clears a newer sheet's registration.
std::atomic<COptionsSheet*> g_pOpenSheet{nullptr};
// Set by Show just before Run and cleared right after it, so BringOpenSheetToFront does nothing
// while the sheet is built but not yet running, or after it has closed.
plat::CPropertySheet* g_pShownSheet = nullptr;  // the open sheet while it is shown (UI thread)

// Caps each side of the icon buffer: a 512x300 frame gives a 256x256 buffer.
constexpr int kLargestIcon = 256;

// The theme's application icon, frame 0, as premultiplied pixels; nothing when the theme has none.
void ThemeIcon(plat::SheetLayout& layout)
{
    CImagePtr pImage;
    // A missing image, a null pointer or an image with no frames returns early and leaves the
    // layout without an icon.
    if (!GetThemeImage("Application-icon.png", pImage, false) || !pImage || pImage->GetFrameCount() == 0)
        return;
    const CImageFrame* pFrame = pImage->GetFrame(0);
    const int width = std::min(pFrame->bitmap.width, kLargestIcon);
    const int height = std::min(pFrame->bitmap.height, kLargestIcon);
    if (width <= 0 || height <= 0)
        return;
    // The buffer is zeroed, so any pixel DrawFrame does not touch stays 0; the stride of width*4
    // bytes holds one uint32_t per pixel with the rows packed.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
    plat::Surface surface{reinterpret_cast<uint8_t*>(pixels.data()), width, height, width * 4};
    // A failed draw returns before the layout is touched, so the layout never gets a partial icon.
    if (!pImage->DrawFrame(0, surface, {0, 0, width, height}, false, 255))
        return;
    layout.iconPixels = std::move(pixels);
    layout.iconSize = {width, height};
}

}  // namespace

COptionsSheet::COptionsSheet(IOptionsSheetHost& host) : m_host(host)
{
    // The sheet counts as open from here on, before its values are read, until Cleanup runs.
    g_pOpenSheet.store(this);
    // The order of the pages is the page index that OnPageActive, OnPageLeaving and
    // OnControlChanged receive, and that Show clamps to kPages - 1.
    m_pages.push_back(std::make_unique<COptionsRegionPage>(m_values, m_host));
    m_pages.push_back(std::make_unique<COptionsGeneralPage>(m_values, m_host));
    m_pages.push_back(std::make_unique<COptionsJustStartingPage>(m_values, m_host));
    m_pages.push_back(std::make_unique<COptionsConnectionPage>(m_values, m_host));
    m_pages.push_back(std::make_unique<COptionsLogPage>(m_values, m_host));

    // The proxy values come from their own file, when it loads.
    CSettingsStore proxy;
    const std::string folder = m_host.GetFolder("user-settings");
    // An empty folder or a failed load passes nullptr, and Load then leaves the proxy fields as
    // they were.
    const bool bProxy = !folder.empty() && proxy.Load(folder + kProxySettingsFile);
    m_values.Load(m_host.GetSettingsStore(), bProxy ? &proxy : nullptr,
                  CCategoryList::Instance().GetSortedCategories());
    // Whether the program starts at login is read from the platform, not from the settings store.
    m_values.bStartAtLogin = plat::StartsAtLogin();
}

COptionsSheet::~COptionsSheet()
{
    Cleanup();
}

bool COptionsSheet::IsOpen()
{
    return g_pOpenSheet.load() != nullptr;
}

void COptionsSheet::BringOpenSheetToFront()
{
    if (g_pShownSheet)
        g_pShownSheet->BringToFront();
}

plat::SheetLayout COptionsSheet::Layout() const
{
    plat::SheetLayout layout;
    layout.caption = kCaption;
    for (const auto& pPage : m_pages)
        layout.pages.push_back(pPage->Layout());
    ThemeIcon(layout);
    return layout;
}

bool COptionsSheet::Show(int nPage)
{
    // For example, Show(7) starts on page 4 and Show(-1) starts on page 0.
    const int nStart = std::clamp(nPage, 0, kPages - 1);
    LogDetail("OptionsSheet::Show");
    LogInfo("Options: showing the options sheet on page %d", nStart);
    const plat::SheetLayout layout = Layout();
    LogDetail("OptionsSheet - create all property sheet");
    std::unique_ptr<plat::CPropertySheet> pSheet = plat::CreatePropertySheet(layout, *this);
    // The page callbacks come in during Run and act only while m_pSheet is set, so it must be set
    // before Run and cleared right after it.
    m_pSheet = pSheet.get();
    g_pShownSheet = m_pSheet;
    const int nResult = pSheet->Run(nStart);
    g_pShownSheet = nullptr;
    m_pSheet = nullptr;
    pSheet.reset();
    // Run returns -1 on failure and 1 on OK; a cancel recorded by OnCancel still stops the store
    // even when Run returns 1.
    if (nResult == -1)
        LogWarning("OptionsSheet - error creating property sheet: %s", FormatLastError().c_str());
    else if (nResult == 1 && !m_values.bCancelled)
        StoreValues();
    Cleanup();
    return nResult == 1;
}

void COptionsSheet::OnPageActive(int nPage)
{
    // A page index out of range, or a callback that arrives while no sheet is running, is ignored;
    // for leaving, true lets the page change go ahead.
    if (nPage < 0 || nPage >= int(m_pages.size()) || !m_pSheet)
        return;
    LogDetail("OptionsSheet::%s - PSN_SETACTIVE", m_pages[size_t(nPage)]->LogName());
    m_pages[size_t(nPage)]->OnActive(*m_pSheet);
}

bool COptionsSheet::OnPageLeaving(int nPage)
{
    if (nPage < 0 || nPage >= int(m_pages.size()) || !m_pSheet)
        return true;
    LogDetail("OptionsSheet::%s - PSN_KILLACTIVE", m_pages[size_t(nPage)]->LogName());
    return m_pages[size_t(nPage)]->OnLeaving(*m_pSheet);
}

void COptionsSheet::OnControlChanged(int nPage, const std::string& strField)
{
    if (nPage >= 0 && nPage < int(m_pages.size()) && m_pSheet)
        m_pages[size_t(nPage)]->OnChanged(*m_pSheet, strField);
}

void COptionsSheet::OnCancel()
{
    m_values.bCancelled = true;
}

void COptionsSheet::StoreValues()
{
    CSettingsStore& settings = m_host.GetSettingsStore();
    // The old region and digital choice are read before Store overwrites them, with the same
    // defaults Load uses (0 and true), so a change can be detected afterwards.
    uint32_t uOldRegion = 0;
    bool bOldInclude = true;
    settings.GetUInt("user-selected-region-id", uOldRegion, 0);
    settings.GetBool("user-selected-include-digital", bOldInclude, true);

    CSettingsStore proxy;
    const std::string folder = m_host.GetFolder("user-settings");
    // With an empty folder nothing is loaded, Save is never tried, and the warning below is
    // logged.
    if (!folder.empty())
        proxy.Load(folder + kProxySettingsFile);
    m_values.Store(settings, proxy, CCategoryList::Instance().GetSortedCategories());
    if (folder.empty() || !proxy.Save())
        LogWarning("Options: Could not save proxy settings file");
    std::string strFailure;
    // The platform setting is written only when the wanted state differs from the current one.
    if (m_values.bStartAtLogin != plat::StartsAtLogin() && !plat::SetStartAtLogin(m_values.bStartAtLogin, strFailure))
        LogWarning("Options: Could not change the start at log-in: %s", strFailure.c_str());

    // When both the region and the digital choice are unchanged, the update run keeps going and
    // the listings bounds are kept.
    if (m_values.uRegionID == uOldRegion && m_values.bIncludeDigital == bOldInclude)
        return;
    // The line-up changes: an update run still fetching the old one ends first, and the span
    // of the old line-up's listings is forgotten with it.
    m_host.StopUpdating();
    CRegions regions;
    // The region is reset only when the region XML loads, but the listings bounds are forgotten
    // either way.
    if (regions.LoadRegionXML())
        regions.ResetRegion(m_values.uRegionID, m_values.bIncludeDigital);
    if (CProgrammeDBFlat* pDatabase = CProgrammeDBManager::Instance().GetDatabase())
        pDatabase->ForgetListingsBounds();
}

void COptionsSheet::Cleanup()
{
    if (m_bCleanedUp)
        return;
    m_bCleanedUp = true;
    LogDetail("OptionsSheet::Cleanup");
    COptionsSheet* pThis = this;
    // This only clears the pointer when it still holds this sheet; m_bCleanedUp makes the
    // destructor's call after Show do nothing.
    g_pOpenSheet.compare_exchange_strong(pThis, nullptr);
}
