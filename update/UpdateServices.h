// What an update run needs from the program that runs it: folders by key, the updating flag,
// the window that hears its failures and the hand-over to the upgrader. The application
// implements it, and so do qvl's update command and the update tests; each instance becomes
// the one that GetUpdateServices answers while it lives.
#pragma once
#include <cstdint>
#include <string>

#include "platform/MessageQueue.h"

class IUpdateServices {
public:
    // Becomes the object that GetUpdateServices answers.
    IUpdateServices();
    // Clears the accessor when it still answers this object.
    virtual ~IUpdateServices();
    IUpdateServices(const IUpdateServices&) = delete;
    IUpdateServices& operator=(const IUpdateServices&) = delete;

    // The folder of a key, created when missing; empty for a key that names no folder. Throws
    // the folder error (CExtraInfoException) when the folder can be neither found nor made.
    virtual std::string GetFolder(const std::string& key) = 0;
    virtual bool FindFolder(const std::string& key, std::string& path) = 0;
    // Starts the upgrader and, once it runs, asks every running copy to exit.
    virtual void StartUpgraderAndExit() = 0;
    // Set by the update checker while it fetches updates: the only state that the update
    // worker shares with the main thread.
    virtual void SetUpdating(bool updating) = 0;
    // The window that hears update failures (MSG_UPDATE_ERROR); 0 for none.
    virtual plat::HWND GetMainWindowHandle() const = 0;
    // A listings server's clock: the Date of the first successful answer of a run (seconds
    // since 1970 UTC) and the local clock when it arrived. Heard once a run, on the worker
    // thread. The application checks its clock against it; a program that does not, ignores it.
    virtual void OnServerTime(int64_t serverTime, int64_t localTime) {}
};

// The update services while an implementation exists, else nullptr.
IUpdateServices* GetUpdateServices();
// The folder of a key through those services; empty when there are none, or, after a warning,
// when the folder is not available.
std::string GetServicesFolder(const char* key);
