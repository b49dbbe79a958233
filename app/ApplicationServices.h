// The services of the running application, reached through GetApplicationServices(): folders
// by key, the programme database, the main window, the updating flag and the upgrade restart.
// The application object is the one instance; callers never own it. The update run reaches the
// part it needs through the narrow IUpdateServices of its own floor.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/MessageQueue.h"
#include "update/UpdateServices.h"

class CProgrammeDBFlat;

class CApplicationServices : public IUpdateServices {
public:
    // Becomes the object that GetApplicationServices answers.
    CApplicationServices();
    // Clears the accessor.
    virtual ~CApplicationServices();
    CApplicationServices(const CApplicationServices&) = delete;
    CApplicationServices& operator=(const CApplicationServices&) = delete;

    // Posts to the main window when one is set and still exists; otherwise drops the message.
    virtual void PostToMainWindow(uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
    // The programme database; null while it is not open.
    virtual CProgrammeDBFlat* GetProgrammeDatabase();
    // True while the update checker fetches updates; set by the update checker.
    virtual bool IsUpdating() const;
    void SetUpdating(bool updating) override;
    // Called when the absorber has gone quiet after absorbing listings: logs the new span.
    virtual void OnListingsProcessFinished();

    // The window that the theme script names as its main window; 0 until it does.
    void SetMainWindowHandle(plat::HWND hwnd);
    plat::HWND GetMainWindowHandle() const override;

private:
    std::atomic<plat::HWND> m_hMainWindow{0};
    std::atomic<bool> m_bUpdating{false};
};

// The application's services while the application exists, else nullptr.
CApplicationServices* GetApplicationServices();
