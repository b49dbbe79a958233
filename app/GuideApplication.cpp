// Start-up and shut-down of Quilvo Lite.
#include "app/GuideApplication.h"

#include <algorithm>

#include "app/BuildInfo.h"
#include "app/ClockCheck.h"
#include "crash/CrashHandler.h"
#include "drawing/DrawDC.h"
#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "images/ThemeImages.h"
#include "listings/CategoryFile.h"
#include "listings/ChannelManager.h"
#include "listings/DateTime.h"
#include "listings/ProgrammeDBManager.h"
#include "listings/Regions.h"
#include "listings/UserMarkers.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "script/DrawContextObject.h"
#include "script/GeometryObjects.h"
#include "script/ImageObject.h"
#include "script/PopupFunctions.h"
#include "script/SystemObject.h"
#include "script/ThemeObject.h"
#include "script/theme/Theme.h"
#include "ui/SchemeManager.h"
#include "ui/WindowSection.h"

CGuideApplication::CGuideApplication(const std::string& applicationFolder)
    : CScriptApplication(applicationFolder), m_pConnectionWatcher(std::make_unique<CInternetConnectionWatcher>())
{}

CGuideApplication::~CGuideApplication()
{
    // Resetting here destroys the watcher before the members declared after it, which would
    // otherwise be destroyed first.
    m_pConnectionWatcher.reset();
}

bool CGuideApplication::Initialise()
{
    // Broadcasts of "QVL_Exit" from other copies reach every window of this thread, or the loop
    // itself while there is none; one that arrives during start-up waits in the queue.
    plat::PostBroadcastsToThreadWindows(m_broadcasts, plat::GetCurrentThreadId());
    // Run creates the engine before calling Initialise. If creation failed, the guide functions
    // are skipped, and RunTheme later only warns.
    if (m_pScriptEngine)
        DefineGuideFunctions(*m_pScriptEngine);
    // A failed start-up runs no theme. Run still calls Shutdown afterwards.
    if (!StartUp())
        return false;
    RunTheme();
    return true;
}

CScriptEngine* CGuideApplication::CreateScriptEngine()
{
    auto* pEngine = new CThemeScriptEngine;
    // Each definition runs only if the ones before it succeeded. Any failure deletes the
    // half-built engine and returns null, and Run then skips DefineScriptClasses.
    if (pEngine->Create(*m_pRuntime) && DefineSystemObject(*pEngine) && DefineThemeObject(*pEngine) &&
        DefineGeometryClasses(*pEngine) && DefineImageClass(*pEngine) && DefineDrawContextClass(*pEngine) &&
        DefinePopupFunctions(*pEngine))
        return pEngine;
    delete pEngine;
    return nullptr;
}

// Runs the loaded theme's main script; a working theme returns from it only after app.run().
void CGuideApplication::RunTheme()
{
    if (!m_pScriptEngine) {
        LogWarning("CGuideApplication::RunTheme: there is no script engine to run the theme");
        return;
    }
    try {
        std::string theme;
        // When the setting is missing, theme holds the default and it is written back so the
        // setting exists from then on.
        if (!GetSettings().GetString("user-selected-theme", theme, "default"))
            GetSettings().SetString("user-selected-theme", theme);
        // themePath only names the script in the engine's reports; the text itself comes from the
        // theme already loaded into CTheme.
        const std::string themePath = GetFolder("themes-folder") + theme;
        std::string script;
        if (!CTheme::Instance().ReadText("theme.velasc", script)) {
            LogInfo("Couldn't load theme '%s'", theme.c_str());
            return;
        }
        if (!m_pScriptEngine->RunText(script, themePath + "/theme.velasc")) {
            // The engine's report, on one line: it names the file and the line.
            std::string error = m_pScriptEngine->GetLastError();
            std::replace(error.begin(), error.end(), '\n', ' ');
            LogWarning("The theme '%s' failed to run: %s", theme.c_str(), error.c_str());
            ShowMessage("Error, Run failed");
        }
    } catch (CBaseException* e) {
        const std::string text = e->GetText();
        e->Delete();
        LogWarning("%s", text.c_str());
        ShowMessage("Quilvo Lite encountered the following fatal error:\n\n'" + text + "'");
    }
}

void CGuideApplication::ReportText(const std::string& text)
{
    LogDetail("%s", text.c_str());
}

void CGuideApplication::NameChanged(const std::string& name)
{
    SetCrashReportApplicationName(name);
}

void CGuideApplication::CheckClock(int64_t remoteTime)
{
    // A new check is built on each call. Its owner is the main window, which is 0 until the script
    // names one, and any remote time earlier than the build day is rejected.
    CClockCheck check(
        GetName(), GetMainWindowHandle(), [this](const std::string& text) { ShowMessage(text); }, BuildDayStart());
    check.Run(remoteTime);
}

void CGuideApplication::OnServerTime(int64_t serverTime, int64_t localTime)
{
    {
        // These three fields are shared with OnIdle on the windows' thread. A second report before
        // the loop goes idle overwrites the first, so only the newest time is checked.
        std::lock_guard<std::mutex> guard(m_serverTimeLock);
        m_bServerTimePending = true;
        m_nServerTime = serverTime;
        m_nServerTimeLocal = localTime;
    }
    // Wakes the loop, which then goes idle and looks.
    plat::PostThreadMessage(m_nWindowsThread, plat::WM_NULL, 0, 0);
}

bool CGuideApplication::OnIdle(uint32_t count)
{
    int64_t serverTime = 0, localTime = 0;
    {
        std::lock_guard<std::mutex> guard(m_serverTimeLock);
        // Clearing the flag under the lock means each reported time is checked at most once.
        if (m_bServerTimePending) {
            m_bServerTimePending = false;
            serverTime = m_nServerTime;
            localTime = m_nServerTimeLocal;
        }
    }
    // The server's time as it is now: the check comes a little after the answer.
    if (serverTime != 0)
        CheckClock(serverTime + (plat::NowUnix() - localTime));
    // For example, if the server said 1000 when the local clock read 990 and the loop goes idle at
    // local 995, CheckClock receives 1005. The base's answer decides whether RunMessageLoop keeps
    // calling OnIdle before new activity arrives.
    return CScriptApplication::OnIdle(count);
}

bool CGuideApplication::StartUp()
{
    // The crash handler comes first, before logging is open: its own lines reach no file.
    SetCrashReportApplicationName(GetName());
    SetCrashReportVersion(ProductVersion(), BuildNumber());
    InstallCrashHandler();
    // The base constructor has already shown this error with ShowMessage.
    if (!m_strConstructionError.empty())
        return false;  // already shown
    try {
        CSettingsStore& settings = GetSettings();
        uint32_t level = 1;
        bool console = false;
        // When these settings are absent, the log uses level 1 and no console.
        settings.GetUInt("log-verbose-level", level, 1);
        settings.GetBool("log-show-console", console, false);
        InitLogging("Quilvo Lite", "", GetFolder("log-folder") + "QuilvoLite.log", level, console);
        SetMaxLogSize(200);

        LogInfo("Application starting up...");
        LogInfo("Quilvo Lite version %s, build number %s", ProductVersion(), BuildNumber());
        LogInfo("Quilvo Lite was built on %s", BuildDateText().c_str());
        // The folder tables and the settings were read before the log was open.
        std::vector<std::string> problems = GetPaths().GetLoadProblems();
        problems.push_back(settings.GetLoadProblem());
        for (const std::string& problem : problems)
            if (!problem.empty())
                LogWarning("%s", problem.c_str());
        CDateTime::LoadLocaleTexts();
        LogTimeZone();
        // This runs on every start but only acts the first time.
        MigrateHotKeySettings();

        uint32_t fontAddition = 0;
        settings.GetUInt("gui-font-size-addition", fontAddition, 0);
        KRDC_Startup("...", 0, 0);
        KRDC_SetFontAddition(static_cast<int>(fontAddition));

        std::string theme;
        // The same default-and-store rule as in RunTheme, applied before the theme is loaded.
        if (!settings.GetString("user-selected-theme", theme, "default"))
            settings.SetString("user-selected-theme", theme);
        try {
            CTheme::Instance().LoadNamedTheme(GetPaths(), theme);
            // The theme's colour scheme. Start-up goes on without one: lookups then answer what
            // could be read and the scheme's defaults for the rest.
            LogInfo("Loading scheme from the theme file");
            CSchemeManager::Instance().LoadScheme(CTheme::Instance().GetPackage());
            SetImageSources(ThemeImageSources());
        } catch (CBaseException* e) {
            const std::string text = e->GetText();
            e->Delete();
            LogWarning("%s", text.c_str());
            ShowMessage("Quilvo Lite encountered the following fatal error:\n\n'" + text + "'");
            return false;
        }

        CChannelManager::SetFolderPaths(&GetPaths());
        LoadCategories(GetPaths().DataFilePath("category"));
        CRegions().CheckSelectedRegion(settings);

        ProgrammeDBHooks hooks;
        // Both lambdas capture this. The database is closed in Shutdown, and on the failure below,
        // before the application object is destroyed.
        hooks.isUpdating = [this] { return IsUpdating(); };
        hooks.onListingsAbsorbed = [this] { OnListingsProcessFinished(); };
        CProgrammeDBManager::Instance().SetDataFolder(GetFolder("data-folder"));
        if (!CProgrammeDBManager::Instance().Start(GetFolder("schedule-folder"), GetFolder("pending-schedules-folder"),
                                                   GetFolder("app-folder"), std::move(hooks))) {
            LogWarning("Couldn't initialise programme database");
            // A failed Start still closes the manager before start-up reports failure.
            CProgrammeDBManager::Instance().Close();
            return false;
        }
        StartUserMarkers(GetPaths());
        return true;
    } catch (CBaseException* e) {
        ShowMessage(e->GetText());
        e->Delete();
        return false;
    }
}

void CGuideApplication::LogTimeZone()
{
    plat::TimeZoneInfo zone;
    // Without zone information only this line is logged; start-up continues.
    if (!plat::GetTimeZoneInfo(zone)) {
        LogInfo("Couldn't get time zone information from the OS");
        return;
    }
    LogInfo("Time Zone '%s', daylight saving time '%s', standard bias '%d', daylight saving bias '%d'",
            zone.standardName.c_str(), zone.daylightName.c_str(), zone.standardBias, zone.daylightBias);
}

// The three views' hot keys were once named after movies, sports and soaps; carry them over
// the first time and drop the old names.
void CGuideApplication::MigrateHotKeySettings()
{
    CSettingsStore& settings = GetSettings();
    // The new key's presence marks the migration as done, so it happens once. A missing old key is
    // carried over as the listed default.
    if (settings.Exists("view-1-hotkey-mods"))
        return;
    struct Move {
        const char* from;
        const char* to;
        uint32_t defaultValue;
    };
    static const Move moves[] = {
        {"movies-hotkey-mods", "view-1-hotkey-mods", 3}, {"sports-hotkey-mods", "view-2-hotkey-mods", 3},
        {"soaps-hotkey-mods", "view-3-hotkey-mods", 3},  {"movies-hotkey-vk", "view-1-hotkey-vk", 77},
        {"sports-hotkey-vk", "view-2-hotkey-vk", 83},    {"soaps-hotkey-vk", "view-3-hotkey-vk", 79},
    };
    for (const Move& move : moves) {
        uint32_t value = 0;
        settings.GetUInt(move.from, value, move.defaultValue);
        settings.SetUInt(move.to, value);
    }
    // The old keys are removed only after every value has been copied.
    for (const Move& move : moves)
        settings.Remove(move.from);
}

bool CGuideApplication::Shutdown()
{
    LogInfo("...application shutting down");
    CloseAllWindows();
    LogInfo("Cleanup listing update");
    // Deleting the checker joins its worker before the settings are saved and the database closes.
    DeleteUpdateChecker();
    LogInfo("Shutdown basic systems");
    LogInfo("Shutting down categories");
    LogInfo("Shutting down channels");
    // The result of Save is not checked during shut-down.
    GetSettings().Save();
    LogInfo("Shutting down listings");
    CProgrammeDBManager::Instance().Close();
    LogInfo("Shutting down graphics");
    KRDC_Shutdown();
    LogInfo("Recreating file associations");
    LogInfo("Bye!");
    return true;
}

bool CGuideApplication::IsInternetAvailable()
{
    bool allowed = true;
    // A missing setting leaves allowed at its default of true and stores true.
    if (!GetSettings().GetBool("connection-allow-detection", allowed, true))
        GetSettings().SetBool("connection-allow-detection", true);
    if (!allowed)
        return false;
    // StopConnectionWatcher may have dropped the watcher, so it is made again on demand.
    if (!m_pConnectionWatcher)
        m_pConnectionWatcher = std::make_unique<CInternetConnectionWatcher>();
    return m_pConnectionWatcher->IsConnected();
}
