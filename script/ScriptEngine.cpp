/*
 * Embeds the JavaScript library for the theme script. InitScriptLibrary and ShutDownScriptLibrary
 * start and stop the library once per process, a CScriptRuntime owns one context, and
 * CScriptEngine binds itself to that context through Create, owns its global object, and compiles,
 * runs and calls script in it; the runtime must outlive the engine's Destroy, which still uses the
 * context. Each run of script goes through CRunning, whose count lets a watcher thread request an
 * interrupt every 50 ms of running; each interrupt first runs the queued callbacks, then asks
 * OnBranch whether to continue. Errors and warnings pass through ReportError, which maps lines of
 * the include-expanded text back to their files, into the virtual Report.
 */
#include "script/ScriptEngine.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Date.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/SourceText.h>
#include <js/Warnings.h>
#include <js/friend/ErrorMessages.h>
#include <jsfriendapi.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "foundation/FileUtils.h"
#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "script/IncludeExpander.h"
#include "script/theme/Theme.h"

namespace {

// Native stack that script may use before it gets "too much recursion" instead of a crash.
constexpr size_t kNativeStackQuota = 1024 * 1024;
// How often running script reaches a branch point when nothing else asks for one.
constexpr auto kBranchInterval = std::chrono::milliseconds(50);

// The global object's class: the standard global flags and the library's default hooks for a
// global.
const JSClass kGlobalClass = {"Global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The library starts once and stops once per process; after ShutDown it is never started again, so
// InitScriptLibrary answers false from then on. g_lockLibrary guards the state.
enum class LibraryState { Uninitialised, Running, ShutDown };
std::mutex g_lockLibrary;
LibraryState g_libraryState = LibraryState::Uninitialised;

// Callbacks being run at a branch point; a callback that makes script run again must not
// start a second drain inside the first.
int g_nDraining = 0;

// The cast keeps bytes above 127, as in UTF-8 text, out of the negative values that std::isspace
// does not accept.
void TrimRight(std::string& strText)
{
    while (!strText.empty() && std::isspace(static_cast<unsigned char>(strText.back())))
        strText.pop_back();
}

// UTF-16 to UTF-8 by way of a new script string; any failure clears the pending exception and
// gives an empty text, so a report never fails for its line text.
std::string ToUtf8(JSContext* cx, const char16_t* pChars, size_t nLength)
{
    JS::RootedString str(cx, JS_NewUCStringCopyN(cx, pChars, nLength));
    JS::UniqueChars utf8 = str ? JS_EncodeStringToUTF8(cx, str) : nullptr;
    if (!utf8)
        JS_ClearPendingException(cx);
    return utf8 ? utf8.get() : "";
}

// Scripts tell the time by the program's clock, which a run may fix (QVL_FAKE_NOW) or a headless
// run move with its virtual timers: Date.now() and new Date() ask the engine's time-precision hook,
// which answers the program's time in microseconds instead of refining the system's.
double ProgramClockMicros(double, JSContext*)
{
    // The value the engine would refine is ignored: the answer is always the program's clock.
    return double(plat::Clock().NowMicros());
}

}  // namespace

// Starts the library on the first call and installs the clock hook once; later calls only answer
// whether it runs. A JS_Init that fails leaves the state Uninitialised, so a later call tries
// again.
bool InitScriptLibrary()
{
    std::lock_guard<std::mutex> lock(g_lockLibrary);
    if (g_libraryState == LibraryState::Uninitialised && JS_Init()) {
        g_libraryState = LibraryState::Running;
        JS::SetReduceMicrosecondTimePrecisionCallback(ProgramClockMicros);
    }
    return g_libraryState == LibraryState::Running;
}

// The state ends ShutDown even when the library never started, so no runtime can start it after
// this.
void ShutDownScriptLibrary()
{
    std::lock_guard<std::mutex> lock(g_lockLibrary);
    if (g_libraryState == LibraryState::Running)
        JS_ShutDown();
    g_libraryState = LibraryState::ShutDown;
}

// ---- runtime --------------------------------------------------------------------------------

// Promise jobs that fail are handed back to the embedding to report, in the realm of their
// global object.
struct CScriptRuntime::CJobReporter : js::ScriptEnvironmentPreparer {
    JSContext* m_pContext = nullptr;

    // Runs a promise job in its global's realm. A job that fails is reported by the engine bound
    // to the context, or cleared when there is none, so no exception stays pending after the job.
    void invoke(JS::HandleObject global, Closure& closure) override
    {
        JSAutoRealm realm(m_pContext, global);
        if (closure(m_pContext))
            return;
        if (CScriptEngine* pEngine = CScriptEngine::FromContext(m_pContext))
            pEngine->ReportPendingException();
        else
            JS_ClearPendingException(m_pContext);
    }
};

// Every failure returns with m_pContext still null, and Create then refuses this runtime. A
// context whose job queues or self-hosted code cannot be set up is destroyed here; m_pContext is
// set only after the stack quota, the interrupt callback and the job reporter.
CScriptRuntime::CScriptRuntime(uint32_t uMaxHeapBytes)
{
    if (!InitScriptLibrary())
        return;
    JSContext* cx = JS_NewContext(uMaxHeapBytes);
    if (!cx)
        return;
    if (!js::UseInternalJobQueues(cx) || !JS::InitSelfHostedCode(cx)) {
        JS_DestroyContext(cx);
        return;
    }
    JS_SetNativeStackQuota(cx, kNativeStackQuota);
    // Without this callback, the interrupts that RequestBranch and the watcher request would never
    // reach OnInterrupt.
    JS_AddInterruptCallback(cx, CScriptEngine::OnInterrupt);
    m_pJobReporter = std::make_unique<CJobReporter>();
    m_pJobReporter->m_pContext = cx;
    js::SetScriptEnvironmentPreparer(cx, m_pJobReporter.get());
    m_pContext = cx;
}

CScriptRuntime::~CScriptRuntime()
{
    if (m_pContext)
        JS_DestroyContext(m_pContext);
}

// ---- engine ---------------------------------------------------------------------------------

// Marks script as running for the branch watcher. The start of the outermost run is its first
// branch point, and its end runs the promise jobs that the script left.
struct CScriptEngine::CRunning {
    // Only the run that lifts the count from 0 to 1 wakes the watcher, so that it starts timing,
    // and drains the callbacks queued while no script ran; a nested run returns at once.
    explicit CRunning(CScriptEngine& engine) : m_engine(engine)
    {
        {
            std::lock_guard<std::mutex> lock(m_engine.m_lockWatch);
            if (m_engine.m_nRunning++ != 0)
                return;
        }
        m_engine.m_cvWatch.notify_all();
        m_engine.DrainCallbacks();
    }
    ~CRunning()
    {
        // Promise jobs run only when the outermost run ends, while the count is still 1, so script
        // that a job runs through this engine counts as nested and does not run the jobs a second
        // time.
        if (m_engine.m_nRunning == 1)
            js::RunJobs(m_engine.m_pContext);
        std::lock_guard<std::mutex> lock(m_engine.m_lockWatch);
        --m_engine.m_nRunning;
    }
    CScriptEngine& m_engine;
};

CScriptEngine::CScriptEngine() = default;

CScriptEngine::~CScriptEngine()
{
    // Callbacks still queued are destroyed without being run.
    Destroy();
    std::lock_guard<std::mutex> lock(m_lockQueue);
    for (CQueuedCallback* pCallback : m_vecQueue)
        pCallback->Destroy();
}

// Includes are read as files at the path that IncludedPath makes from the name and the including
// file.
bool CScriptEngine::LoadInclude(const std::string& strName, const std::string& strIncludingPath, std::string& strText)
{
    return ReadWholeFile(IncludedPath(strName, strIncludingPath), strText);
}

// Reports go nowhere here; a derived engine gives them their output.
void CScriptEngine::Report(int, const std::string&) {}

// Called at each branch point after the queued callbacks ran; true lets the script go on, and
// false stops it, which OnWarning then keeps quiet.
bool CScriptEngine::OnBranch()
{
    return true;
}

// The phase is an index into kPhaseNames, so GCPhase must keep the order Begin, End, MarkEnd,
// FinalizeEnd.
bool CScriptEngine::OnGarbageCollection(GCPhase phase)
{
    if (!m_bLogGarbageCollection)
        return true;
    static const char* const kPhaseNames[] = {"JSGC_BEGIN", "JSGC_END", "JSGC_MARK_END", "JSGC_FINALIZE_END"};
    ReportFormat(0, "Garbage collector running; %s", kPhaseNames[static_cast<int>(phase)]);
    return true;
}

// Refuses a runtime without a context, an engine already created, and a context that already has
// an engine, so each context serves one engine. The standard classes are set up inside the
// global's realm, and any failure undoes the binding through Destroy.
bool CScriptEngine::Create(CScriptRuntime& runtime)
{
    JSContext* cx = runtime.GetContext();
    if (!cx || m_pContext || JS_GetContextPrivate(cx))
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_lockEngine);
    m_pContext = cx;
    JS_SetContextPrivate(cx, this);
    JS::SetWarningReporter(cx, OnWarning);
    JS_SetGCCallback(cx, OnGCStatus, this);
    JS_AddFinalizeCallback(cx, OnFinalizeStatus, this);

    JS::RealmOptions options;
    JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
    bool bCreated = global != nullptr;
    if (bCreated) {
        JSAutoRealm realm(cx, global);
        bCreated = JS::InitRealmStandardClasses(cx);
    }
    if (!bCreated) {
        JS_ClearPendingException(cx);
        Destroy();
        return false;
    }
    m_global.init(cx, global);
    m_script.init(cx);
    // The watcher starts only on success, and Destroy joins it only when joinable, so a failed
    // Create leaves no thread.
    m_threadWatcher = std::thread(&CScriptEngine::WatchBranches, this);
    return true;
}

void CScriptEngine::Destroy()
{
    if (!m_pContext)
        return;
    // The watcher stops first, so it cannot request an interrupt while the context is being
    // unbound.
    if (m_threadWatcher.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_lockWatch);
            m_bStopWatching = true;
        }
        m_cvWatch.notify_all();
        m_threadWatcher.join();
    }
    std::lock_guard<std::recursive_mutex> lock(m_lockEngine);
    JSContext* cx = m_pContext;
    JS_SetGCCallback(cx, nullptr, nullptr);
    JS_RemoveFinalizeCallback(cx, OnFinalizeStatus);
    JS::SetWarningReporter(cx, nullptr);
    // Prototypes and roots are dropped before the collection, since an object still rooted would
    // survive it.
    m_mapPrototypes.clear();
    if (m_script.initialized())
        m_script.reset();
    if (m_global.initialized())
        m_global.reset();
    // Nothing roots this engine's objects any more: collect them now, so that native objects
    // owned by script are deleted, and static ones unbound, while the engine still exists.
    JS_GC(cx);
    JS_SetContextPrivate(cx, nullptr);
    // RequestBranch reads m_pContext under this lock, so a thread queueing a callback either
    // finishes its request first or finds the engine gone.
    std::lock_guard<std::mutex> lockWatch(m_lockWatch);  // other threads may be queueing
    m_pContext = nullptr;
}

void CScriptEngine::Enter()
{
    m_lockEngine.lock();
    // The recursive lock lets Enter nest; each call pushes the realm it left, null when there is
    // no context, and the matching Leave goes back to it, so calls must pair, last in first out.
    m_vecRealms.push_back(m_pContext ? JS::EnterRealm(m_pContext, m_global) : nullptr);
}

void CScriptEngine::Leave()
{
    JS::Realm* pOldRealm = m_vecRealms.back();
    m_vecRealms.pop_back();
    if (m_pContext)
        JS::LeaveRealm(m_pContext, pOldRealm);
    m_lockEngine.unlock();
}

CScriptEngine* CScriptEngine::FromContext(JSContext* cx)
{
    // The private pointer that Create sets and Destroy clears; null for a null or unbound context.
    return cx ? static_cast<CScriptEngine*>(JS_GetContextPrivate(cx)) : nullptr;
}

// ---- compiling and running ------------------------------------------------------------------

bool CScriptEngine::Compile(const std::string& strText, const std::string& strFileName, int nLineOffset,
                            JS::MutableHandleScript script)
{
    // Kept for ReportError, which adds it to reported lines. Empty text is only reported, at level
    // 0, and still compiled.
    m_nLineOffset = nLineOffset;
    if (strText.empty())
        ReportFormat(0, "\tScript file '%s' did not have any content to execute", strFileName.c_str());
    CIncludeExpander expander(
        [this](const std::string& strName, const std::string& strIncludingPath, std::string& strIncluded) {
            return LoadInclude(strName, strIncludingPath, strIncluded);
        });
    std::string strExpanded;
    // An include that fails becomes the last error, reported at level 1, and nothing is compiled.
    if (!expander.Expand(strText, strFileName, strExpanded)) {
        m_strLastError = expander.GetError();
        Report(1, m_strLastError);
        return false;
    }
    // The compiler borrows the buffer instead of copying it, so the text lives in a member; the
    // map keeps each file name's expanded text for ReportError to map lines back through the
    // includes.
    m_strScriptText = std::move(strExpanded);
    m_mapSourceTexts[strFileName] = m_strScriptText;

    JSContext* cx = m_pContext;
    JS::CompileOptions options(cx);
    options.setFileAndLine(strFileName.c_str(), 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (source.init(cx, m_strScriptText.data(), m_strScriptText.size(), JS::SourceOwnership::Borrowed))
        script.set(JS::Compile(cx, options, source));
    if (!script) {
        ReportPendingException();
        return false;
    }
    // m_script keeps the last compiled script rooted.
    m_script = script;
    return true;
}

bool CScriptEngine::RunText(const std::string& strText, const std::string& strFileName, int nLineOffset)
{
    if (!m_pContext)
        return false;
    CEnter enter(*this);
    JS::RootedScript script(m_pContext);
    if (!Compile(strText, strFileName, nLineOffset, &script))
        return false;
    // Compiling happens before CRunning exists, so it neither starts the watcher's timing nor
    // drains callbacks; only execution counts as running, and its result value is not used.
    CRunning running(*this);
    JS::RootedValue result(m_pContext);
    if (JS_ExecuteScript(m_pContext, script, &result))
        return true;
    ReportPendingException();
    return false;
}

bool CScriptEngine::RunFile(const std::string& strPath)
{
    std::string strText;
    if (!ReadWholeFile(strPath, strText)) {
        ReportFormat(1, "Failed to load script file '%s'", strPath.c_str());
        return false;
    }
    return RunText(strText, strPath);
}

bool CScriptEngine::CheckText(const std::string& strText, const std::string& strFileName)
{
    if (!m_pContext)
        return false;
    // Compiles without running, yet still replaces the stored script text and m_script as a run
    // would.
    CEnter enter(*this);
    JS::RootedScript script(m_pContext);
    return Compile(strText, strFileName, 0, &script);
}

bool CScriptEngine::CheckFile(const std::string& strPath)
{
    std::string strText;
    if (!ReadWholeFile(strPath, strText)) {
        ReportFormat(1, "Failed to load script file '%s'", strPath.c_str());
        return false;
    }
    return CheckText(strText, strPath);
}

bool CScriptEngine::CallFunction(JS::HandleObject obj, const char* pszName, bool* pbResult,
                                 const JS::HandleValueArray& args, bool bCollect)
{
    if (pbResult)
        *pbResult = false;
    if (!m_pContext || !obj)
        return false;
    CEnter enter(*this);
    JS::RootedValue function(m_pContext);
    // A getter that throws is reported; a missing or non-callable property returns false without
    // any report.
    if (!JS_GetProperty(m_pContext, obj, pszName, &function)) {
        ReportPendingException();
        return false;
    }
    if (!function.isObject() || !JS::IsCallable(&function.toObject()))
        return false;
    return CallFunction(obj, function, pbResult, args, bCollect);
}

bool CScriptEngine::CallFunction(JS::HandleObject obj, JS::HandleValue function, bool* pbResult,
                                 const JS::HandleValueArray& args, bool bCollect)
{
    if (pbResult)
        *pbResult = false;
    if (!m_pContext)
        return false;
    CEnter enter(*this);
    JS::RootedValue result(m_pContext);
    if (!CallFunctionValue(obj, function, &result, args, bCollect))
        return false;
    // True only for the boolean true: a function that returns 1 or a non-empty string gives false.
    if (pbResult)
        *pbResult = result.isTrue();
    return true;
}

bool CScriptEngine::CallFunctionValue(JS::HandleObject obj, JS::HandleValue function, JS::MutableHandleValue rval,
                                      const JS::HandleValueArray& args, bool bCollect)
{
    rval.setUndefined();
    if (!m_pContext)
        return false;
    CEnter enter(*this);
    bool bCalled;
    {
        // CRunning spans only the call, so promise jobs run as it ends, before the optional
        // collection; a failed call answers undefined and its exception is reported.
        CRunning running(*this);
        bCalled = JS_CallFunctionValue(m_pContext, obj, function, args, rval);
        if (!bCalled) {
            rval.setUndefined();
            ReportPendingException();
        }
    }
    if (!bCalled)
        return false;
    if (bCollect)
        CollectGarbage();
    return true;
}

bool CScriptEngine::DefineFunction(const char* pszName, JSNative function, unsigned nArgs)
{
    if (!m_pContext)
        return false;
    CEnter enter(*this);
    // Defined on the global object, so scripts call it by its bare name.
    return JS_DefineFunction(m_pContext, m_global, pszName, function, nArgs, 0) != nullptr;
}

bool CScriptEngine::DefineFunctions(const JSFunctionSpec* pTable)
{
    if (!m_pContext)
        return false;
    CEnter enter(*this);
    return JS_DefineFunctions(m_pContext, m_global, pTable);
}

void CScriptEngine::CollectGarbage()
{
    if (!m_pContext)
        return;
    CEnter enter(*this);
    JS_GC(m_pContext);
}

JSObject* CScriptEngine::GetPrototype(const JSClass* pClass) const
{
    auto it = m_mapPrototypes.find(pClass);
    return it == m_mapPrototypes.end() ? nullptr : it->second->get();
}

void CScriptEngine::SetPrototype(const JSClass* pClass, JS::HandleObject proto)
{
    // A persistent root keeps the prototype alive across collections until Destroy clears the map;
    // setting a class again drops the old root.
    m_mapPrototypes[pClass] = std::make_unique<JS::PersistentRootedObject>(m_pContext, proto);
}

// ---- reports --------------------------------------------------------------------------------

void CScriptEngine::ReportFormat(int nLevel, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    std::string strText = FormatScriptTextV(pszFormat, args);
    va_end(args);
    Report(nLevel, strText);
}

void CScriptEngine::ReportScriptError(const std::string& strMessage)
{
    JS::AutoFilename file;
    unsigned nLine = 0;
    // The file and line of the nearest script frame when there is one; otherwise the message goes
    // out without a place.
    if (m_pContext && JS::DescribeScriptedCaller(m_pContext, &file, &nLine) && file.get())
        ReportError(strMessage, true, file.get(), nLine, std::string(), 1);
    else
        ReportError(strMessage, false, nullptr, 0, std::string(), 1);
}

void CScriptEngine::ReportPendingException()
{
    JSContext* cx = m_pContext;
    if (!cx || !JS_IsExceptionPending(cx))
        return;  // nothing pending: the script was stopped, not failed
    // Stealing the exception leaves none pending, and NoSideEffects keeps the builder from running
    // script, such as a toString, while it describes the exception; if either step fails, only a
    // plain text is reported.
    JS::ExceptionStack stack(cx);
    JS::ErrorReportBuilder builder(cx);
    if (!JS::StealPendingExceptionStack(cx, &stack) ||
        !builder.init(cx, stack, JS::ErrorReportBuilder::NoSideEffects)) {
        JS_ClearPendingException(cx);
        ReportFormat(1, "No error script error report");
        return;
    }
    const JSErrorReport* pReport = builder.report();
    std::string strLineText;
    if (pReport->linebuf())
        strLineText = ToUtf8(cx, pReport->linebuf(), pReport->linebufLength());
    const char* pszMessage = builder.toStringResult().c_str();
    ReportError(pszMessage ? pszMessage : "Script Error", true, pReport->filename, pReport->lineno, strLineText, 1);
}

void CScriptEngine::ReportError(const std::string& strMessage, bool bHasReport, const char* pszFile, unsigned nLine,
                                const std::string& strReportLine, int nLevel)
{
    std::string strText;
    if (!bHasReport) {
        strText = "JscriptError: " + strMessage;
    } else {
        std::string strFile = pszFile ? pszFile : "";
        int nMappedLine = m_nLineOffset + static_cast<int>(nLine);
        std::string strLineText = strReportLine;
        auto it = m_mapSourceTexts.find(strFile);
        // The text compiled under this file name, or the last compiled text when the name is not
        // known.
        const std::string& strSource = it != m_mapSourceTexts.end() ? it->second : m_strScriptText;
        if (!strSource.empty() && !strFile.empty() && nLine > 0 && strSource.find(strFile) != std::string::npos)
            MapExpandedLine(strSource, m_nLineOffset, m_nLineOffset + static_cast<long>(nLine) - 1, strFile,
                            nMappedLine, strLineText);
        strText = strFile + "(" + std::to_string(nMappedLine) + ") : " + strMessage + "\n";
        TrimRight(strLineText);
        if (!strLineText.empty())
            strText += "Error line: " + strLineText + "\n";
    }
    TrimRight(strText);
    // Level 0, used for warnings, never replaces the last error.
    if (nLevel != 0)
        m_strLastError = strText;
    Report(nLevel, strText);
}

void CScriptEngine::OnWarning(JSContext* cx, JSErrorReport* pReport)
{
    CScriptEngine* pEngine = FromContext(cx);
    if (!pEngine || !pReport || pReport->errorNumber == JSMSG_TERMINATED)
        return;  // a script that OnBranch stopped ends quietly
    const char* pszMessage = pReport->message().c_str();
    pEngine->ReportError(pszMessage ? pszMessage : "Script warning", true, pReport->filename, pReport->lineno,
                         std::string(), 0);
}

// ---- branch points and the callback queue ---------------------------------------------------

void CScriptEngine::QueueCallback(CQueuedCallback* pCallback)
{
    {
        // The engine takes the callback: DrainCallbacks runs and destroys it, or the destructor
        // destroys it unrun. A running script picks it up at its next interrupt; otherwise the
        // next outermost run drains it at its start.
        std::lock_guard<std::mutex> lock(m_lockQueue);
        m_vecQueue.push_back(pCallback);
    }
    RequestBranch();
}

void CScriptEngine::RequestBranch()
{
    std::lock_guard<std::mutex> lock(m_lockWatch);
    if (!m_pContext)
        return;
    // The pending flag makes the watcher wait instead of timing until HandleInterrupt clears it.
    m_bInterruptPending = true;
    JS_RequestInterruptCallback(m_pContext);
}

void CScriptEngine::WatchBranches()
{
    std::unique_lock<std::mutex> lock(m_lockWatch);
    while (!m_bStopWatching) {
        // The watcher idles while no script runs or an interrupt is pending. Otherwise it waits
        // the full 50 ms, since only a stop ends that wait early, then requests an interrupt if
        // script still runs; each handled interrupt restarts the timing, so a 120 ms run branches
        // near 50 and 100 ms.
        if (m_nRunning == 0 || m_bInterruptPending) {
            m_cvWatch.wait(lock);
            continue;
        }
        if (m_cvWatch.wait_for(lock, kBranchInterval, [this] { return m_bStopWatching; }))
            break;
        if (m_nRunning > 0 && !m_bInterruptPending) {
            m_bInterruptPending = true;
            JS_RequestInterruptCallback(m_pContext);
        }
    }
}

bool CScriptEngine::OnInterrupt(JSContext* cx)
{
    CScriptEngine* pEngine = FromContext(cx);
    // A context with no engine bound goes on.
    return pEngine ? pEngine->HandleInterrupt() : true;
}

bool CScriptEngine::HandleInterrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_lockWatch);
        // Clearing the flag and waking the watcher restart its 50 ms interval before the callbacks
        // run.
        m_bInterruptPending = false;
    }
    m_cvWatch.notify_all();
    DrainCallbacks();
    return OnBranch();
}

void CScriptEngine::DrainCallbacks()
{
    // g_nDraining is shared by all engines, so a drain started inside a running one, from script
    // that a callback runs, returns at once and its callbacks wait for a later branch point.
    if (g_nDraining > 0)
        return;
    // Take the queued callbacks out and run them without the lock, so that a callback may
    // queue another one; those run at a later branch point.
    std::vector<CQueuedCallback*> vecBatch;
    {
        std::lock_guard<std::mutex> lock(m_lockQueue);
        vecBatch.swap(m_vecQueue);
    }
    if (vecBatch.empty())
        return;
    ++g_nDraining;
    for (CQueuedCallback* pCallback : vecBatch) {
        pCallback->Run();
        pCallback->Destroy();
    }
    --g_nDraining;
    bool bMore;
    {
        std::lock_guard<std::mutex> lock(m_lockQueue);
        bMore = !m_vecQueue.empty();
    }
    // Callbacks queued during the batch ask for another branch point rather than run here.
    if (bMore)
        RequestBranch();
}

// ---- collection callbacks -------------------------------------------------------------------

void CScriptEngine::OnGCStatus(JSContext*, JSGCStatus status, JS::GCReason, void* pData)
{
    auto* pEngine = static_cast<CScriptEngine*>(pData);
    // Each collection starts with its mark end unreported; every status but the beginning counts
    // as End.
    if (status == JSGC_BEGIN)
        pEngine->m_bMarkEndReported = false;
    pEngine->OnGarbageCollection(status == JSGC_BEGIN ? GCPhase::Begin : GCPhase::End);
}

void CScriptEngine::OnFinalizeStatus(JS::GCContext*, JSFinalizeStatus status, void* pData)
{
    auto* pEngine = static_cast<CScriptEngine*>(pData);
    // Only the first group preparation of a collection is reported as MarkEnd; the flag suppresses
    // the rest.
    if (status == JSFINALIZE_GROUP_PREPARE && !pEngine->m_bMarkEndReported) {
        pEngine->m_bMarkEndReported = true;
        pEngine->OnGarbageCollection(GCPhase::MarkEnd);
    } else if (status == JSFINALIZE_COLLECTION_END) {
        pEngine->OnGarbageCollection(GCPhase::FinalizeEnd);
    }
}

// ---- the application's engine ---------------------------------------------------------------

bool CThemeScriptEngine::LoadInclude(const std::string& strName, const std::string&, std::string& strText)
{
    // Theme includes are read from the theme by name; the including file's path is not used.
    return CTheme::Instance().ReadText(strName, strText);
}

void CThemeScriptEngine::Report(int nLevel, const std::string& strText)
{
    LogInfo("%s", strText.c_str());
    // Every report is logged; only non-zero levels also show a message box with an error icon.
    if (nLevel != 0)
        plat::MessageBox(0, strText, "Quilvo Lite Error", plat::MB_OK | plat::MB_ICONERROR);
}
