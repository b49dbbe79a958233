// What the popups ask of the application.
#include "app/ApplicationPopupServices.h"

#include "app/ScriptApplication.h"
#include "foundation/Log.h"

bool CApplicationPopupServices::GetProgrammeTip(const CProgrammePtr& pProgramme, std::string& strHTML)
{
    return m_application.GetViewManager().GetProgrammeTip(pProgramme, strHTML);
}

bool CApplicationPopupServices::RecommendProgramme(const CProgrammePtr& pProgramme)
{
    return m_application.GetViewManager().RecommendProgramme(pProgramme);
}

bool CApplicationPopupServices::RecommendToFriend()
{
    return m_application.RecommendToFriend();
}

bool CApplicationPopupServices::ShowOptionsSheet(plat::HWND, int nPage)
{
    LogWarning("The options sheet is missing from this build: page %d cannot be shown", nPage);
    return false;
}

CSettingsStore* CApplicationPopupServices::GetSettings()
{
    return &m_application.GetSettings();
}
