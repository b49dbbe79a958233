// What the popups and the options sheet ask of the application.
#include "app/ApplicationPopupServices.h"

#include "app/ScriptApplication.h"
#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "ui/LinkTargets.h"
#include "ui/OptionsSheet.h"

// The opener lambda captures this, so the destructor must clear it before the object goes.
CApplicationPopupServices::CApplicationPopupServices(CScriptApplication& application) : m_application(application)
{
    // "options:N" in any other HTML opens the sheet as the popups' links do.
    SetOptionsSheetOpener([this](int nPage) {
        // Only one sheet is shown at a time: a second "options:N" link raises the open sheet
        // instead.
        if (IsOptionsSheetOpen()) {
            BringOptionsSheetToFront();
            return;
        }
        // The sheet has no owner window here, and the settings are saved only when the sheet
        // reports OK.
        if (ShowOptionsSheet(0, nPage) && !m_application.GetSettings().Save())
            LogWarning("The settings could not be saved after the options sheet");
    });
}

CApplicationPopupServices::~CApplicationPopupServices()
{
    // This stops the opener, which captures this, from being called on a destroyed object.
    SetOptionsSheetOpener(nullptr);
}

bool CApplicationPopupServices::GetProgrammeTip(const CProgrammePtr& pProgramme, std::string& strHTML)
{
    return m_application.GetViewManager().GetProgrammeTip(pProgramme, strHTML);
}

bool CApplicationPopupServices::RecommendProgramme(const CProgrammePtr& pProgramme)
{
    return m_application.GetViewManager().RecommendProgramme(pProgramme);
}

bool CApplicationPopupServices::ProgrammeContextMenu(const CProgrammePtr& pProgramme)
{
    return m_application.GetViewManager().ProgrammeContextMenu(pProgramme);
}

bool CApplicationPopupServices::RecommendToFriend()
{
    return m_application.RecommendToFriend();
}

bool CApplicationPopupServices::IsOptionsSheetOpen()
{
    return COptionsSheet::IsOpen();
}

void CApplicationPopupServices::BringOptionsSheetToFront()
{
    COptionsSheet::BringOpenSheetToFront();
}

// The owner handle is not used. The sheet lives in this stack frame with this object as its host.
bool CApplicationPopupServices::ShowOptionsSheet(plat::HWND, int nPage)
{
    if (COptionsSheet::IsOpen())
        return false;
    COptionsSheet sheet(*this);
    return sheet.Show(nPage);
}

// GetSettings and GetSettingsStore return the same application store, one as a pointer and one as
// a reference.
CSettingsStore* CApplicationPopupServices::GetSettings()
{
    return &m_application.GetSettings();
}

CSettingsStore& CApplicationPopupServices::GetSettingsStore()
{
    return m_application.GetSettings();
}

std::string CApplicationPopupServices::GetFolder(const std::string& strKey)
{
    // Folder errors arrive as a thrown CBaseException pointer. It is logged and released with
    // Delete, and an empty path is returned, so the caller continues.
    try {
        return m_application.GetFolder(strKey);
    } catch (CBaseException* e) {
        LogWarning("Options: no folder %s (%s)", strKey.c_str(), e->GetText());
        e->Delete();
        return {};
    }
}

std::string CApplicationPopupServices::GetApplicationName()
{
    return m_application.GetName();
}

void CApplicationPopupServices::StopUpdating()
{
    m_application.StopUpdating();
}
