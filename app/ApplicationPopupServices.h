// What the popups ask of the application: the theme script's tooltip HTML for a programme and
// its recommend callbacks (through the view manager and `app`), the settings store, and the
// options sheet. The sheet is not part of the program yet: asking for it is logged and never
// ends with OK.
#pragma once
#include "ui/PopupServices.h"

class CScriptApplication;

class CApplicationPopupServices : public IPopupServices {
public:
    explicit CApplicationPopupServices(CScriptApplication& application) : m_application(application) {}

    bool GetProgrammeTip(const CProgrammePtr& pProgramme, std::string& strHTML) override;
    bool RecommendProgramme(const CProgrammePtr& pProgramme) override;
    bool RecommendToFriend() override;
    bool IsOptionsSheetOpen() override { return false; }
    void BringOptionsSheetToFront() override {}
    // Logs that the sheet is missing; false.
    bool ShowOptionsSheet(plat::HWND hwndOwner, int nPage) override;
    CSettingsStore* GetSettings() override;

private:
    CScriptApplication& m_application;
};
