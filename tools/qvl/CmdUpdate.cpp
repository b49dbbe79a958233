// qvl update: one update run of the user's installation from a terminal, waiting until the
// listings it fetched are absorbed.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "listings/ProgrammeDBManager.h"
#include "listings/Regions.h"
#include "listings/UniqueList.h"
#include "listings/UpdateFile.h"
#include "platform/Instance.h"
#include "platform/Names.h"
#include "platform/Process.h"
#include "platform/ProgramOutput.h"
#include "script/theme/Theme.h"
#include "tools/qvl/Command.h"
#include "tools/qvl/Installation.h"
#include "update/AbsorbIntoDatabase.h"
#include "update/CheckForUpdates.h"
#include "update/UpdateServices.h"

namespace {

// Declared ahead so that kUpdate can name it as its handler.
int RunUpdate(const qvl::Arguments& args);

const qvl::Command kUpdate = {
    "update",
    "[--server HOST:PORT] [--verbose]",
    "runs one update of the installation's listings and files",
    "Asks the listings servers (those of servers.xml in the program's folder, or HOST:PORT; a\n"
    "\"nodial\" file in the program's folder takes precedence over both) for the file list and\n"
    "for the listings updates of the selected region's channels, installs what changed and\n"
    "waits until the listings are absorbed. Program files are handed to QuilvoLiteUpgrader,\n"
    "which closes a running program and installs them. Prints a progress line and a summary\n"
    "(channels, days of listings, files absorbed); --verbose prints each step and each file\n"
    "instead. Exits with 1 when anything failed.",
    RunUpdate,
};

const qvl::CommandRegistration kRegistration(kUpdate);

// Connects the update machinery to the tool: folder queries go to the shared CFolderPaths under
// m_lock, since ReloadFolders can rewrite it while others read it, and two flags tell RunUpdate
// whether program files were handed to the upgrader.
class UpdateServices : public IUpdateServices {
public:
    explicit UpdateServices(CFolderPaths& paths) : m_paths(paths) {}

    std::string GetFolder(const std::string& key) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_paths.GetFolder(key);
    }
    bool FindFolder(const std::string& key, std::string& path) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_paths.FindFolder(key, path);
    }
    void StartUpgraderAndExit() override
    {
        // Set before the spawn, so RunUpdate skips the line-up reload and the second run even when
        // the upgrader could not be started.
        m_bHandedOver = true;
        // GetFolder takes m_lock itself, so it is called here without holding it.
        const std::string upgrader = GetFolder("app-folder") + plat::kUpgraderName;
        std::printf("program files downloaded; starting %s to install them\n", upgrader.c_str());
        if (!plat::SpawnDetached(upgrader, {})) {
            std::fprintf(stderr, "qvl: cannot start %s: %s\n", upgrader.c_str(), FormatLastError().c_str());
            // Spawn failure makes RunUpdate report a failed run through UpgradeFailed; on success
            // the exit message is broadcast instead.
            m_bUpgradeFailed = true;
            return;
        }
        plat::BroadcastMessage(plat::kExitMessageName);
    }
    void SetUpdating(bool) override {}
    plat::HWND GetMainWindowHandle() const override { return 0; }  // failures go to the console
    void ReloadFolders()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        qvl::LoadFolders(m_paths);
    }
    bool UpgradeFailed() const { return m_bUpgradeFailed; }
    bool HandedOver() const { return m_bHandedOver; }

private:
    std::mutex m_lock;
    CFolderPaths& m_paths;
    // Both flags are read and written without m_lock, hence atomic.
    std::atomic<bool> m_bUpgradeFailed{false};
    std::atomic<bool> m_bHandedOver{false};
};

// What a terminal sees of the run: one line drawn over itself (on a terminal only), or with
// --verbose every stage and every file on a line of its own.
class CProgress {
public:
    // Whether standard output is a terminal is checked once; off a terminal the redrawn line is
    // never printed.
    explicit CProgress(bool bVerbose) : m_bVerbose(bVerbose), m_bTerminal(plat::StandardOutputIsTerminal()) {}

    // Handed out so that other printers, such as the error sink in RunOnce, hold the same lock and
    // their lines do not interleave with a half-drawn progress line.
    std::mutex& Lock() { return m_lock; }
    void Stage(const char* text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_strStage = text;
        if (m_bVerbose)
            std::printf("%s\n", text);
        Draw();
    }
    // Every reported file counts, whatever its result; its channel counts only when
    // ParseUpdateFileName recognises the name, and the set keeps each channel once.
    void Absorbed(const std::string& name, const std::string& result)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_nFiles;
        uint32_t channel = 0, update = 0;
        if (ParseUpdateFileName(name, channel, update))
            m_channels.insert(channel);
        if (m_bVerbose)
            std::printf("%s: %s\n", name.c_str(), result.c_str());
        Draw();
    }
    // A line of its own, after the progress line is cleared.
    void Say(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Clear();
        std::printf("%s\n", text.c_str());
        Draw();
    }
    void Finish()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Clear();
    }
    size_t Files() const { return m_nFiles; }
    size_t Channels() const { return m_channels.size(); }

private:
    // Called with m_lock held. Prints the line without a newline and records its length, so Clear
    // can blank exactly that much: "updating: downloading, 3 files absorbed" records 39.
    void Draw()
    {
        if (m_bVerbose || !m_bTerminal)
            return;
        Clear();
        const std::string line =
            "updating: " + m_strStage + (m_nFiles ? ", " + std::to_string(m_nFiles) + " files absorbed" : "");
        std::printf("%s", line.c_str());
        m_nDrawn = line.size();
        std::fflush(stdout);
    }
    // Carriage return, spaces, carriage return leaves the cursor at the start of a blank line;
    // with nothing drawn it prints nothing.
    void Clear()
    {
        if (m_nDrawn == 0)
            return;
        std::printf("\r%s\r", std::string(m_nDrawn, ' ').c_str());
        m_nDrawn = 0;
    }

    bool m_bVerbose;
    bool m_bTerminal;
    std::mutex m_lock;
    std::string m_strStage;
    size_t m_nDrawn = 0;
    size_t m_nFiles = 0;
    std::set<uint32_t> m_channels;
};

// Makes the selected region the line-up, as the program does at start-up (which forgets a
// region that the theme's region file does not have, in memory only here).
void LoadLineUp(CFolderPaths& paths, CSettingsStore& settings, uint32_t region, CProgress& progress)
{
    // Region 0 is the default when no region is stored, and then no theme or line-up is loaded.
    if (region == 0) {
        progress.Say("no region selected: fetching files only");
        return;
    }
    // Written to the in-memory store only; this command never saves the settings.
    settings.SetUInt("user-selected-region-id", region);
    std::string theme;
    settings.GetString("user-selected-theme", theme, "default");
    try {
        // A failed theme load is thrown as an exception so that it shares the handler with the
        // failures of CheckSelectedRegion.
        if (!CTheme::Instance().LoadNamedTheme(paths, theme))
            throw new CExtraInfoException(14, "Theme does not exist");
        CRegions().CheckSelectedRegion(settings);
    } catch (CBaseException* e) {
        // The progress line is cleared first so the message starts at the beginning of the line.
        progress.Finish();
        std::fprintf(stderr, "qvl: no line-up for region %u (%s): fetching files only\n", region, e->GetText());
        e->Delete();
    }
}

// One update run, printing its progress and failures; false when it failed.
bool RunOnce(IAbsorbTarget& target, const CSettingsStore& settings, const std::vector<std::string>& servers,
             CProgress& progress)
{
    CCheckForUpdates checker(target, settings);
    checker.SetServerHosts(servers);
    // Takes the progress lock so an error message is never written while the progress line is
    // being drawn.
    checker.SetErrorSink([&](int32_t, const std::string& text) {
        std::lock_guard<std::mutex> guard(progress.Lock());
        std::fprintf(stderr, "qvl: update: %s\n", text.c_str());
    });
    if (!checker.StartUpdate()) {
        std::fprintf(stderr, "qvl: cannot start the update\n");
        return false;
    }
    progress.Stage("asking for updates");
    using EStage = CCheckForUpdates::EStage;
    EStage stage = EStage::Starting;
    // Polls with WaitUntilFinished(100) and reports only changes into Downloading or Finished,
    // each once; the stage is read again after the last wait, so Finished is still seen when the
    // run ends.
    for (bool finished = false; !finished;) {
        finished = checker.WaitUntilFinished(100);
        const EStage now = checker.GetStage();
        if (now != stage && (now == EStage::Downloading || now == EStage::Finished))
            progress.Stage(now == EStage::Downloading ? "downloading" : "downloads over");
        stage = now;
    }
    // A failure to start has already returned false above; here the checker's own result decides.
    return !checker.Failed();
}

int RunUpdate(const qvl::Arguments& args)
{
    std::vector<std::string> servers;
    bool bVerbose = false;
    // --server may repeat, each HOST:PORT appended in order; a trailing --server without a value,
    // or any other argument, is a usage error.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--server" && i + 1 < args.size())
            servers.push_back(args[++i]);
        else if (args[i] == "--verbose")
            bVerbose = true;
        else
            return qvl::UsageError(kUpdate);
    }
    CProgress progress(bVerbose);

    CFolderPaths paths;
    if (!qvl::LoadFolders(paths))
        return qvl::kExitFailure;
    UpdateServices services(paths);
    const std::string settingsFolder = qvl::FolderOfKey(paths, "user-settings");
    const std::string scheduleFolder = qvl::FolderOfKey(paths, "schedule-folder");
    const std::string pendingFolder = qvl::FolderOfKey(paths, "pending-schedules-folder");
    const std::string appFolder = qvl::FolderOfKey(paths, "app-folder");
    // All four folders are needed; FolderOfKey yields an empty string for one it cannot find.
    if (settingsFolder.empty() || scheduleFolder.empty() || pendingFolder.empty() || appFolder.empty())
        return qvl::kExitFailure;
    CSettingsStore settings;
    settings.SetFolderPaths(&paths);
    settings.Load(settingsFolder + "settings.dat");
    uint32_t region = 0;
    settings.GetUInt("user-selected-region-id", region, 0);
    LoadLineUp(paths, settings, region, progress);

    std::atomic<bool> bAbsorbFailed{false};
    ProgrammeDBHooks hooks;
    // Takes the file name after the last '/'. Any result other than "absorbed" fails the run;
    // without --verbose Absorbed prints nothing, so the failure is said on a line of its own.
    hooks.onFileProcessed = [&](const std::string& path, const std::string& result) {
        const size_t slash = path.find_last_of('/');
        progress.Absorbed(path.substr(slash == std::string::npos ? 0 : slash + 1), result);
        if (result != "absorbed") {
            bAbsorbFailed = true;
            if (!bVerbose)
                progress.Say(path.substr(slash == std::string::npos ? 0 : slash + 1) + ": " + result);
        }
    };
    CProgrammeDBManager& manager = CProgrammeDBManager::Instance();
    std::string dataFolder;
    // The return is ignored: dataFolder stays empty when the table has no such key.
    paths.FindFolder("data-folder", dataFolder);  // older tables have none: the app folder's copy
    manager.SetDataFolder(dataFolder);
    manager.Start(scheduleFolder, pendingFolder, appFolder, std::move(hooks));
    // The target's callback reloads the shared folder table through services, under its lock.
    CDatabaseAbsorbTarget target([&services] { services.ReloadFolders(); });
    // The user's channels before the run, compared after it to see whether the line-up changed.
    const std::vector<uint32_t> channelsBefore = target.GetUserChannels();
    bool bFailed = !RunOnce(target, settings, servers, progress);
    // A first run may bring a new region file, and with it a line-up whose listings a second
    // run fetches: apply the selected region again from whatever region file is now installed.
    if (!bFailed && !services.HandedOver() && region != 0)
        LoadLineUp(paths, settings, region, progress);
    // A second run happens only after a successful first one with no hand-over to the upgrader,
    // and only when the user's channels differ from those before.
    if (!bFailed && !services.HandedOver() && target.GetUserChannels() != channelsBefore) {
        progress.Say("the line-up changed: asking for its listings");
        bFailed = !RunOnce(target, settings, servers, progress);
    }
    bFailed = bFailed || services.UpgradeFailed();
    uint32_t uFirst = 0, uLast = 0;
    if (CProgrammeDBFlat* database = manager.GetDatabase()) {
        // Absorption can still be running after the downloads end; waiting here lets the bounds,
        // the file count and bAbsorbFailed include every file.
        while (database->IsAbsorberBusy())
            plat::Sleep(100);
        database->GetListingsBounds(uFirst, uLast);
    }
    // The database is closed and the shared lists released before the summary; the counts were
    // already taken by the hook.
    manager.Close();
    CUniqueProgrammeList::ReleaseShared();
    CUniquePersonList::ReleaseShared();
    // Checked only now, after the absorber has finished, because the hook can set it until then.
    bFailed = bFailed || bAbsorbFailed;
    progress.Finish();
    // "20 channels, 7 days, 140 files": what this run brought, and how far the listings reach.
    const uint32_t days = uLast > uFirst ? (uLast - uFirst + 43200) / 86400 : 0;
    auto count = [](size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    // When no file was absorbed the summary is "no new listings", whatever the channel and day
    // counts are.
    const std::string summary = progress.Files() == 0 ? "no new listings"
                                                      : count(progress.Channels(), "channel") + ", " +
                                                            count(days, "day") + ", " + count(progress.Files(), "file");
    std::printf("%s: %s\n", bFailed ? "update failed" : "update finished", summary.c_str());
    return bFailed ? qvl::kExitFailure : qvl::kExitOk;
}

}  // namespace
