// What the popups and the options sheet ask of the application: the theme script's tooltip
// HTML for a programme and its recommend callbacks (through the view manager and `app`), the
// settings store, folders, the application's name, stopping an update run, and the options
// sheet itself, which the default handling of "options:N" links opens too.
#pragma once
#include "ui/OptionsSheetHost.h"
#include "ui/PopupServices.h"

class CScriptApplication;

class CApplicationPopupServices : public IPopupServices, public IOptionsSheetHost {
public:
    // Installs the opener of "options:N" links while the object lives.
    explicit CApplicationPopupServices(CScriptApplication& application);
    ~CApplicationPopupServices();

    bool GetProgrammeTip(const CProgrammePtr& pProgramme, std::string& strHTML) override;
    bool RecommendProgramme(const CProgrammePtr& pProgramme) override;
    bool RecommendToFriend() override;
    bool ProgrammeContextMenu(const CProgrammePtr& pProgramme) override;
    bool IsOptionsSheetOpen() override;
    void BringOptionsSheetToFront() override;
    // Shows the options sheet and waits for it; true after OK. The caller saves the settings.
    bool ShowOptionsSheet(plat::HWND hwndOwner, int nPage) override;
    CSettingsStore* GetSettings() override;

    CSettingsStore& GetSettingsStore() override;
    std::string GetFolder(const std::string& strKey) override;
    std::string GetApplicationName() override;
    void StopUpdating() override;

private:
    CScriptApplication& m_application;
};
