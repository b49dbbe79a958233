// The application services of an update test: a fresh folder per test with the folders
// "app-folder", "user-settings" and "updates-folder" inside it, removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/ScratchFolder.h"
#include "update/UpdateServices.h"

class TestServices : public IUpdateServices {
public:
    // Each folder path ends with a slash, so callers append names directly, for example
    // folders["updates-folder"] + "filelist.dat".
    TestServices()
    {
        for (const char* key : {"app-folder", "user-settings", "updates-folder"}) {
            std::filesystem::create_directories(m_folder / key);
            folders[key] = m_folder / key + "/";
        }
        // The connection error table is copied beside the test's app files, so ConnectionErrorText
        // finds it there.
        std::filesystem::copy_file(QVL_APP_DIR "/connection-errors.dat", m_folder / "app-folder/connection-errors.dat");
    }

    // An unknown key gives an empty string, which FindFolder turns into false.
    std::string GetFolder(const std::string& key) override
    {
        auto it = folders.find(key);
        return it == folders.end() ? std::string() : it->second;
    }
    bool FindFolder(const std::string& key, std::string& path) override
    {
        path = GetFolder(key);
        return !path.empty();
    }
    // Only counts calls; nothing is started, so tests check upgrades.
    void StartUpgraderAndExit() override { ++upgrades; }
    void SetUpdating(bool updating) override { m_bUpdating = updating; }
    bool IsUpdating() const { return m_bUpdating; }
    void SetMainWindowHandle(plat::HWND hwnd) { m_hMainWindow = hwnd; }
    plat::HWND GetMainWindowHandle() const override { return m_hMainWindow; }

    // folders.at throws for a key that has not been set up, rather than writing into an unexpected
    // path.
    void Write(const std::string& key, const std::string& name, const std::string& text)
    {
        WriteFileBytes(folders.at(key) + name, text);
    }
    std::string Read(const std::string& path) { return ReadFileBytes(path); }

    // Public, so fixtures can add more keys such as "pending-schedules-folder" and "data-folder".
    std::map<std::string, std::string> folders;
    int upgrades = 0;

private:
    CScratchFolder m_folder;
    // These are atomic because the update's worker thread can set them while the test thread
    // reads.
    std::atomic<bool> m_bUpdating{false};
    std::atomic<plat::HWND> m_hMainWindow{0};
};
