// What the options sheet needs from the application: the settings, folders by key, the
// application's name for its message boxes, and stopping an update run before the line-up
// changes under it.
#pragma once
#include <string>

class CSettingsStore;

class IOptionsSheetHost {
public:
    virtual CSettingsStore& GetSettingsStore() = 0;
    // The folder of the key, ending in "/"; "" when there is none.
    virtual std::string GetFolder(const std::string& strKey) = 0;
    virtual std::string GetApplicationName() = 0;
    // A new region is about to become the line-up: an update run fetching for the old one
    // stops first (it is waited for); the theme starts a new one.
    virtual void StopUpdating() = 0;

protected:
    ~IOptionsSheetHost() = default;
};
