// The window section behind a script `Window`.
#include "app/WindowSectionForJS.h"

#include <variant>

#include "app/ScriptApplication.h"
#include "foundation/Log.h"
#include "platform/Instance.h"
#include "platform/Names.h"
#include "platform/WindowMessages.h"
#include "script/WindowObject.h"
#include "update/CheckForUpdates.h"
#include "update/RequestManager.h"

namespace {

// Posted to itself to hand the oldest queued report to the script once the sender has been
// answered.
constexpr uint32_t kDeliverReport = plat::WM_APP + 2;

// Answers the app object as the script application; null when there is no app object or it is of
// another class, since a dynamic_cast of a pointer gives null then.
CScriptApplication* Application()
{
    return dynamic_cast<CScriptApplication*>(CAppObject::Get());
}

using Argument = std::variant<int32_t, std::string>;

// Calls app.<name>(arguments) without a collection afterwards. False when the function is
// missing or failed, or the script is not running any more; *pbResult is whether it answered
// true.
bool CallApp(const char* pszName, std::initializer_list<Argument> arguments = {}, bool* pbResult = nullptr)
{
    CAppObject* pApp = CAppObject::Get();
    // Both the engine and the script object `app` must exist; without either, nothing is called
    // and the answer is false.
    CScriptEngine* pEngine = pApp ? pApp->GetScriptEngine() : nullptr;
    if (!pEngine || !pApp->GetAppObject())
        return false;
    // The arguments are built and the function is called inside the engine's scope.
    CScriptEngine::CEnter enter(*pEngine);
    JSContext* cx = pEngine->GetContext();
    JS::RootedValueVector argv(cx);
    for (const Argument& argument : arguments) {
        JS::RootedValue value(cx);
        // An int32 argument becomes a script number and a string becomes a new script string. If a
        // string cannot be made or an append fails, the call is dropped with false before any
        // script runs.
        if (const int32_t* pNumber = std::get_if<int32_t>(&argument)) {
            value.setInt32(*pNumber);
        } else if (JSString* text = JSNewText(cx, std::get<std::string>(argument))) {
            value.setString(text);
        } else {
            return false;
        }
        if (!argv.append(value))
            return false;
    }
    // Rooted so that `app` stays alive across the call.
    JS::RootedObject app(cx, pApp->GetAppObject());
    // The answer and *pbResult are those of CallFunction; pbResult may be null when the caller
    // does not want the script's answer.
    return pEngine->CallFunction(app, pszName, pbResult, argv);
}

std::string Text(const char* pszText)
{
    // Maps null to "", because building a std::string from a null pointer is undefined.
    return pszText ? pszText : "";
}

void SaveSettings()
{
    // Does nothing when the app object is not a CScriptApplication.
    if (CScriptApplication* pApp = Application())
        pApp->GetSettings().Save();
}

}  // namespace

CWindowSectionForJS::CWindowSectionForJS(CJSWindow& window) : CWindowSection(WT_MAIN, "JSWindows"), m_window(window)
{
    SetTooltip("Hello, I'm a test tooltip");
}

bool CWindowSectionForJS::OnSetCursor(const plat::Point& pt)
{
    // The base's answer decides. When no inner section applied a cursor, the window's own cursor
    // kind is applied. Either way the message counts as handled.
    if (!CWindowSection::OnSetCursor(pt))
        ApplyCursor();
    return true;
}

CWindowSectionForJS::~CWindowSectionForJS()
{
    Close();  // while this class's destroy handling still exists
}

bool CWindowSectionForJS::KeepMainWindowOpen(CWindowSection& window)
{
    // Only the one main window section is kept open, matched by address.
    if (&window != GetMainWindowSection())
        return false;
    LogInfo("CWindowSectionForJS: Ignored a request to close the main window; the program goes on running "
            "in the notification area");
    return true;
}

void CWindowSectionForJS::OnDestroy()
{
    CWindowSection::OnDestroy();
    // Runs after the base's destroy handling, so the window object drops its timers once the
    // window is gone.
    m_window.ForgetTimers();
}

void CWindowSectionForJS::OnTimer(uintptr_t uTimerId)
{
    CWindowSection::OnTimer(uTimerId);
    // The base's timer handling runs first, then the script timer function registered under the
    // same id.
    m_window.CallTimerFunction(uTimerId);
}

void CWindowSectionForJS::OnTaskBarRestart()
{
    LogInfo("CWindowSectionForJS::OnTaskBarRestart");
    if (!CallApp("onTaskBarRestart"))
        LogDetail("CWindowSectionForJS::OnTaskBarRestart: Callback Function app.onTaskBarRestart was not handled");
}

plat::LRESULT CWindowSectionForJS::OnQueryEndSession()
{
    LogInfo("CWindowSectionForJS::OnQueryEndSession");
    // Starts as refuse, but when the call fails it is set to allow, so the logon can end without a
    // script handler. When the call succeeds, the script's true or false answer stands.
    bool bAllow = false;
    if (!CallApp("onQueryEndSession", {}, &bAllow)) {
        LogDetail("CWindowSectionForJS::onQueryEndSession: Callback Function app.onQueryEndSession was not handled");
        bAllow = true;
    }
    // Settings are saved whatever the answer, before the answer is returned (1 allows, 0 refuses).
    SaveSettings();
    return bAllow ? 1 : 0;
}

plat::LRESULT CWindowSectionForJS::OnPowerChange(uint32_t uEvent)
{
    CScriptApplication* pApp = Application();
    switch (uEvent) {
    // On suspending, the connection watcher is stopped and the settings are saved. Resuming checks
    // the Internet again and tells the script. A low battery only saves. Every event, listed or
    // not, answers 1.
    case plat::PBT_APMSUSPEND:
        LogInfo("CWindowSectionForJS::OnPowerChange PBT_APMSUSPEND");
        if (pApp)
            pApp->StopConnectionWatcher();
        SaveSettings();
        break;
    case plat::PBT_APMRESUMESUSPEND:
        LogInfo("CWindowSectionForJS::OnPowerChange PBT_APMRESUMESUSPEND");
        if (pApp)
            pApp->IsInternetAvailable();  // makes the watcher again when detection is allowed
        if (!CallApp("onResumeFromStandby"))
            LogDetail("CWindowSectionForJS::OnPowerChange: Callback Function app.onResumeFromStandby was not handled");
        break;
    case plat::PBT_APMBATTERYLOW:
        LogInfo("CWindowSectionForJS::OnPowerChange PBT_APMBATTERYLOW");
        SaveSettings();
        break;
    default:
        break;
    }
    return 1;
}

void CWindowSectionForJS::OnHotKey(int nHotKeyId)
{
    CScriptEngine* pEngine = m_window.GetEngine();
    // With no engine the hot key is dropped. Otherwise the script gets its id as the single number
    // argument.
    if (!pEngine)
        return;
    CScriptEngine::CEnter enter(*pEngine);
    JS::RootedValueArray<1> argv(pEngine->GetContext());
    argv[0].setInt32(nHotKeyId);
    m_window.CallWindowFunction("onHotKey", argv);
}

void CWindowSectionForJS::CallWindowFunction(const char* pszName)
{
    // Tray events call the window object's function without arguments.
    m_window.CallWindowFunction(pszName, JS::HandleValueArray::empty());
}

void CWindowSectionForJS::OnTrayLeftDoubleClick()
{
    CallWindowFunction("onTrayLeftDoubleClick");
}
void CWindowSectionForJS::OnTrayMouseMove()
{
    CallWindowFunction("onTrayMouseMove");
}
void CWindowSectionForJS::OnTrayRightClick()
{
    CallWindowFunction("onTrayRightClick");
}
void CWindowSectionForJS::OnTrayLeftClick()
{
    CallWindowFunction("onTrayLeftClick");
}
void CWindowSectionForJS::OnTrayBalloonClick()
{
    CallWindowFunction("onTrayBalloonClick");
}
void CWindowSectionForJS::OnTrayBalloonTimeout()
{
    CallWindowFunction("onTrayBalloonTimeout");
}

plat::LRESULT CWindowSectionForJS::OnUnhandledMessage(uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam)
{
    // Static, so the name is registered on the first unhandled message only and the value is
    // reused afterwards.
    static const uint32_t uExitMessage = plat::RegisterWindowMessage(plat::kExitMessageName);
    if (uMessage == uExitMessage) {
        // Every script window gets it; the quit message is posted once however often it is asked.
        LogInfo("CWindowSectionForJS::OnUnhandledMessage: Received quit message");
        plat::PostQuitMessage(0);
        return 0;
    }
    // The senders of these reports wait in their send until this returns. The script hears
    // them from the queue instead, so that it may stop or restart the sender from its callback:
    // deleting an update run joins its worker, which must not be waiting for us then.
    switch (uMessage) {
    case MSG_UPDATE_ERROR: {
        LogInfo("CWindowSectionForJS::OnUnhandledMessage: Received update error");
        // The record is read as int32 values, and only the first, the error code, is kept. A null
        // record queues nothing, yet the message still answers 1.
        if (const auto* pRecord = reinterpret_cast<const int32_t*>(wParam))
            QueueReport({MSG_UPDATE_ERROR, pRecord[0], {}, {}});
        return 1;
    }
    case MSG_ERROR_MESSAGE: {
        LogInfo("CWindowSectionForJS::OnUnhandledMessage: Received error message");
        const auto* pRecord = reinterpret_cast<const CErrorMessageRecord*>(wParam);
        // The texts are copied into the report now, because the report outlives this send. A null
        // record, or null texts, give empty strings.
        QueueReport({MSG_ERROR_MESSAGE, 0, Text(pRecord ? pRecord->pszText : nullptr), {}});
        return 1;
    }
    case MSG_BALLOON_MESSAGE: {
        LogInfo("CWindowSectionForJS::OnUnhandledMessage: Received got balloon message");
        const auto* pRecord = reinterpret_cast<const CBalloonMessageRecord*>(wParam);
        QueueReport({MSG_BALLOON_MESSAGE, 0, Text(pRecord ? pRecord->pszText : nullptr),
                     Text(pRecord ? pRecord->pszAddress : nullptr)});
        return 1;
    }
    case kDeliverReport:
        // The delivery message this window posted to itself; it answers 0.
        DeliverReport();
        return 0;
    default:
        return CWindowSection::OnUnhandledMessage(uMessage, wParam, lParam);
    }
}

void CWindowSectionForJS::QueueReport(PendingReport report)
{
    // Each queued report posts exactly one delivery message, and each delivery takes exactly one
    // report, oldest first. For example, two reports queued give two posts; the first delivery
    // hands over report one and the second delivery hands over report two.
    m_pendingReports.push_back(std::move(report));
    plat::PostMessage(GetHWND(), kDeliverReport, 0, 0);
}

void CWindowSectionForJS::DeliverReport()
{
    // A delivery whose report was already handed over by a nested loop finds the queue empty and
    // does nothing.
    if (m_pendingReports.empty())
        return;
    // Taken off first: the callback may run a nested loop that delivers the next one.
    const PendingReport report = std::move(m_pendingReports.front());
    m_pendingReports.pop_front();
    switch (report.uMessage) {
    case MSG_UPDATE_ERROR:
        // The script gets the numeric code followed by its text from ConnectionErrorText.
        if (!CallApp("onGotUpdateError", {report.nCode, ConnectionErrorText(report.nCode)}))
            LogDetail(
                "CWindowSectionForJS::OnUnhandledMessage: Callback Function app.onGotUpdateError was not handled");
        break;
    case MSG_ERROR_MESSAGE:
        if (!CallApp("onGotErrorMessage", {report.strText}))
            LogDetail(
                "CWindowSectionForJS::OnUnhandledMessage: Callback Function app.onGotErrorMessage was not handled");
        break;
    case MSG_BALLOON_MESSAGE:
        // The arguments are the balloon's text, then its address.
        if (!CallApp("onGotBalloonMessage", {report.strText, report.strAddress}))
            LogDetail("CWindowSectionForJS::OnUnhandledMessage: Callback Function app.onGotMessage was not handled");
        break;
    default:
        break;
    }
}
