// What the popups need from the layers above the windowing: the theme script's tooltip HTML
// for a programme, its menu for a programme and its recommend callbacks (the view manager and
// the application), the options sheet, and the settings store. The application installs one at
// start-up; without one a popup shows no programme tips, offers no menu, recommends nothing and
// leaves options links to the default link handling.
#pragma once
#include <string>

#include "listings/Programme.h"
#include "platform/MessageQueue.h"

class CSettingsStore;

class IPopupServices {
public:
    // The HTML the theme gives as the tooltip of a programme (the view manager's
    // onGetHTMLForProgrammeTip); false when there is none. It may run script, which may show or
    // close popups: the popup asking stays alive until its message has been handled.
    virtual bool GetProgrammeTip(const CProgrammePtr& pProgramme, std::string& strHTML) = 0;
    // Hands the programme to the theme to recommend (the view manager's onRecommendProgramme).
    virtual bool RecommendProgramme(const CProgrammePtr& pProgramme) = 0;
    // Recommends the program itself (app.onRecommendQuilvoLite).
    virtual bool RecommendToFriend() = 0;
    // A right click on a programme of a popup: the theme's menu for it (the view manager's
    // onProgrammeContextMenu), which may run a menu loop and change the programme's markers.
    // The popup asking stays alive until its message has been handled. False when nothing
    // handled it (the default).
    virtual bool ProgrammeContextMenu(const CProgrammePtr&) { return false; }

    // Whether an options sheet is open now, and bringing it to the front.
    virtual bool IsOptionsSheetOpen() = 0;
    virtual void BringOptionsSheetToFront() = 0;
    // Shows the options sheet owned by the window, starting on the page, and waits for it;
    // true when it was closed with OK.
    virtual bool ShowOptionsSheet(plat::HWND hwndOwner, int nPage) = 0;

    // The settings the popups read and save after the options sheet's OK; null for none (the
    // defaults apply and nothing is saved).
    virtual CSettingsStore* GetSettings() = 0;

protected:
    ~IPopupServices() = default;
};

// The process's services for popups; null removes them. The object must outlive every popup.
void SetPopupServices(IPopupServices* pServices);
IPopupServices* GetPopupServices();
