// The script class `Window`.
#include "script/WindowObject.h"

#include <js/CallAndConstruct.h>
#include <js/Object.h>

#include <set>

#include "platform/Input.h"
#include "platform/MessageQueue.h"
#include "platform/WindowMessages.h"
#include "script/AppObject.h"
#include "script/GeometryObjects.h"
#include "script/ImageObject.h"
#include "ui/WindowSection.h"

namespace {

// Every live script window, so that they can all be let go before the engine goes.
std::set<CJSWindow*>& LiveWindows()
{
    // A function-local static, so the set exists before the first constructor inserts into it.
    static std::set<CJSWindow*> windows;
    return windows;
}

CJSWindow* ThisWindow(JSContext* cx, const JS::CallArgs& args)
{
    return JSThisNative<CJSWindow>(cx, args, CJSWindow::ClassRecord());
}

CJSObject* MakeWindow(JSContext* cx, const JS::CallArgs& args)
{
    // Any argument but a Window is ignored; a Window without its native object is refused.
    CJSWindow* pParent = nullptr;
    // FromValue is false for any value that is not a Window, so pParent stays null and the window
    // gets no parent. Only a Window whose native object is missing makes construction fail, and
    // FromValue has already reported that.
    if (args.length() > 0 && CJSWindow::FromValue(cx, args[0], pParent) && !pParent)
        return nullptr;
    auto* pWindow = new CJSWindow(pParent);
    // The section is null when no app object exists or none was made. The half-made object is
    // deleted here and never reaches the engine.
    if (!pWindow->GetWindowSection()) {
        JSReport(cx, "%s", "Window: this program cannot make windows");
        delete pWindow;
        return nullptr;
    }
    return pWindow;
}

// Each instantiation turns one member function into the native signature the method table needs.
// When the "this" lookup fails, false is returned and the member is never called.
template <bool (CJSWindow::*Method)(JSContext*, const JS::CallArgs&)>
bool CallMethod(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSWindow* pWindow = ThisWindow(cx, args);
    return pWindow && (pWindow->*Method)(cx, args);
}

bool Show(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSWindow* pWindow = ThisWindow(cx, args);
    if (!pWindow)
        return false;
    // No count check here, so any arguments are ignored.
    pWindow->GetWindowSection()->Show(plat::SW_SHOW);
    args.rval().setUndefined();
    return true;
}

// The whole window section repaints at the next turn of the queue.
bool Redraw(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSWindow* pWindow = ThisWindow(cx, args);
    if (!pWindow)
        return false;
    CWindowSection* pSection = pWindow->GetWindowSection();
    // The section's own rect is invalidated in full.
    pSection->Invalidate(pSection->GetRect());
    args.rval().setUndefined();
    return true;
}

bool Destroy(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSWindow* pWindow = ThisWindow(cx, args);
    // The argument count is checked before the window is closed.
    if (!pWindow || !JSCheckArgCount(cx, args, "destroy", 0, true))
        return false;
    pWindow->GetWindowSection()->Close();
    args.rval().setUndefined();
    return true;
}

bool GetWindowHandle(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSWindow* pWindow = ThisWindow(cx, args);
    if (!pWindow || !JSCheckArgCount(cx, args, "getWindowHandle", 0, true))
        return false;
    // The handle goes to script as a number.
    args.rval().setNumber(pWindow->GetWindowSection()->GetHWND());
    return true;
}

// setWindowIcon(image, [large]): a value that is not an Image is reported and nothing changes.
bool SetWindowIcon(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSWindow* pWindow = ThisWindow(cx, args);
    if (!pWindow || !JSCheckArgCount(cx, args, "setWindowIcon", 1, false))
        return false;
    args.rval().setUndefined();
    if (CImagePtr pIcon = GetImageFromValue(cx, args[0]))
        pWindow->GetWindowSection()->SetWindowIcon(pIcon, args.length() < 2 || JSValueToBool(cx, args[1]));
    return true;
}

bool SetTrayIcon(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSWindow* pWindow = ThisWindow(cx, args);
    if (!pWindow || !JSCheckArgCount(cx, args, "setTrayIcon", 2, false))
        return false;
    args.rval().setUndefined();
    // A first argument that is not an Image leaves the tray icon as it was, and the call still
    // returns undefined.
    if (CImagePtr pIcon = GetImageFromValue(cx, args[0]))
        pWindow->GetWindowSection()->SetTrayIcon(pIcon, JSValueToText(cx, args[1]));
    return true;
}

bool RemoveTrayIcon(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSWindow* pWindow = ThisWindow(cx, args);
    if (!pWindow || !JSCheckArgCount(cx, args, "removeTrayIcon", 0, true))
        return false;
    pWindow->GetWindowSection()->RemoveTrayIcon();
    args.rval().setUndefined();
    return true;
}

// setTrayBalloon(title, text, [timeout ms = 60000], [icon flag = none])
bool SetTrayBalloon(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSWindow* pWindow = ThisWindow(cx, args);
    if (!pWindow || !JSCheckArgCount(cx, args, "setTrayBalloon", 2, false))
        return false;
    const std::string strTitle = JSValueToText(cx, args[0]);
    const std::string strText = JSValueToText(cx, args[1]);
    // With only a title and text, the balloon gets 60000 ms and flag 0, which is knTrayIconNone's
    // value.
    const int32_t nTimeout = args.length() > 2 ? JSValueToInt(cx, args[2]) : 60000;
    const int32_t nFlags = args.length() > 3 ? JSValueToInt(cx, args[3]) : 0;
    pWindow->GetWindowSection()->SetTrayBalloon(strTitle, strText, uint32_t(nTimeout), uint32_t(nFlags));
    args.rval().setUndefined();
    return true;
}

// The numbers are the script-visible argument counts. The CallMethod entries do the same
// this-check as the hand-written ones.
const JSFunctionSpec kWindowMethods[] = {
    JS_FN("create", CallMethod<&CJSWindow::Create>, 1, 0),
    JS_FN("show", Show, 0, 0),
    JS_FN("redraw", Redraw, 0, 0),
    JS_FN("timerStart", CallMethod<&CJSWindow::TimerStart>, 2, 0),
    JS_FN("timerStop", CallMethod<&CJSWindow::TimerStop>, 1, 0),
    JS_FN("getRect", CallMethod<&CJSWindow::GetRect>, 0, 0),
    JS_FN("getClientCursorPosition", CallMethod<&CJSWindow::GetClientCursorPosition>, 0, 0),
    JS_FN("setWindowIcon", SetWindowIcon, 1, 0),
    JS_FN("setTrayIcon", SetTrayIcon, 2, 0),
    JS_FN("removeTrayIcon", RemoveTrayIcon, 0, 0),
    JS_FN("setTrayBalloon", SetTrayBalloon, 2, 0),
    JS_FN("destroy", Destroy, 0, 0),
    JS_FN("getWindowHandle", GetWindowHandle, 0, 0),
    JS_FS_END};

const CJSPropertySpec kWindowProperties[] = {
    {"caption", CJSWindow::kCaption, false}, {"cursor", CJSWindow::kCursor, false}, {nullptr, 0, false}};

// Values repeat across the two groups: 1–10 are cursor values for the cursor property, and 0–3 are
// flags for setTrayBalloon's fourth argument, so knArrow and knTrayIconInfo are both 1.
const CJSConstantSpec kWindowConstants[] = {
    {1, "knArrow"},           {2, "knHand"},          {3, "knHandStop"},     {4, "knWait"},
    {5, "knHorizontalDrag"},  {6, "knVerticalDrag"},  {7, "knSlideLeft"},    {8, "knSlideRight"},
    {9, "knSlideUp"},         {10, "knSlideDown"},    {0, "knTrayIconNone"}, {1, "knTrayIconInfo"},
    {2, "knTrayIconWarning"}, {3, "knTrayIconError"}, {0, nullptr}};

// MakeWindow is the constructor, so script makes windows with new Window(parent).
const CJSClassRecord g_windowClass("Window", kWindowMethods, kWindowProperties, MakeWindow, true);

}  // namespace

CJSWindow::CJSWindow(CJSWindow* pParent)
{
    // The parent is held through its reference; Create reads it with Get(), which may give null.
    if (pParent)
        m_parent = pParent->GetRef();
    if (CAppObject* pApp = CAppObject::Get())
        m_pSection.reset(pApp->CreateWindowSection(*this));
    // The window is registered even without a section, because the destructor always erases it
    // again.
    LiveWindows().insert(this);
}

CJSWindow::~CJSWindow()
{
    // It is erased before the section goes, so CallTimerFunction's LiveWindows check fails for a
    // window being torn down.
    LiveWindows().erase(this);
    m_pSection.reset();  // destroys the window, whose destroy events still look at the timers
}

const CJSClassRecord& CJSWindow::ClassRecord()
{
    return g_windowClass;
}

bool CJSWindow::DefineWindowClass(CScriptEngine& engine)
{
    if (!DefineClass(engine, g_windowClass))
        return false;
    CScriptEngine::CEnter enter(engine);
    return DefineConstants(engine.GetContext(), engine.GetGlobalObject(), kWindowConstants);
}

void CJSWindow::DestroyAll()
{
    // The loop runs over a copy, so windows that leave the set while sections close do not disturb
    // it.
    for (CJSWindow* pWindow : std::set<CJSWindow*>(LiveWindows())) {
        if (pWindow->m_pSection)
            pWindow->m_pSection->Close();
        // The timer functions are unrooted even when the window object itself lives on.
        pWindow->m_mapTimers.clear();
    }
}

bool CJSWindow::FromValue(JSContext* cx, JS::HandleValue value, CJSWindow*& pNative)
{
    pNative = nullptr;
    // Only objects of the Window class pass. True is returned even when the native object is
    // missing; callers tell that case by pNative being null.
    if (!value.isObject() || JS::GetClass(&value.toObject()) != g_windowClass.GetClass())
        return false;
    pNative = static_cast<CJSWindow*>(CJSObject::FromObject(&value.toObject()));
    if (!pNative)
        JSReport(cx, "%s", "Variable passed is not a CJSWindow object");
    return true;
}

bool CJSWindow::CallTimerFunction(uintptr_t uTimerId)
{
    auto it = m_mapTimers.find(uTimerId);
    CScriptEngine* pEngine = GetEngine();
    if (it == m_mapTimers.end() || !pEngine || !GetScriptObject())
        return false;
    // Modal loops dispatch timers too: the function's own timer stops while it runs.
    const plat::HWND hwnd = m_pSection ? m_pSection->GetHWND() : 0;
    const uint32_t uInterval = it->second.uInterval;
    if (hwnd)
        plat::KillTimer(hwnd, uTimerId);
    bool bCalled;
    {
        CScriptEngine::CEnter enter(*pEngine);
        JSContext* cx = pEngine->GetContext();
        JS::RootedObject self(cx, GetScriptObject());
        // The function is copied to a rooted local, because erasing its timer entry during the
        // call would unroot the stored copy.
        JS::RootedValue function(cx, *it->second.pFunction);  // the function may stop its own timer
        bCalled = pEngine->CallFunction(self, function, nullptr, JS::HandleValueArray::empty());
    }
    // Started again unless the function stopped it, or the window (or this object) went.
    if (hwnd && LiveWindows().count(this) && m_mapTimers.count(uTimerId) && m_pSection && m_pSection->GetHWND() == hwnd)
        plat::SetTimer(hwnd, uTimerId, uInterval);
    return bCalled;
}

bool CJSWindow::CallWindowFunction(const char* pszName, const JS::HandleValueArray& args)
{
    CScriptEngine* pEngine = GetEngine();
    if (!pEngine || !GetScriptObject())
        return false;
    CScriptEngine::CEnter enter(*pEngine);
    JS::RootedObject self(pEngine->GetContext(), GetScriptObject());
    // The function is looked up by name on the window's own script object.
    return pEngine->CallFunction(self, pszName, nullptr, args);
}

bool CJSWindow::Create(JSContext* cx, const JS::CallArgs& args)
{
    if (!JSCheckArgCount(cx, args, "create", 1, false))
        return false;
    plat::Rect rect;
    // A value that is not a Rect fails the call with an error.
    if (!GetRectFromValue(cx, args[0], rect))
        return JSFail(cx, "%s", "window.create needs a Rect");
    plat::HWND hwndParent = 0;
    // With no parent, or a parent whose object has gone, the window is made with a zero parent
    // handle.
    if (auto* pParent = static_cast<CJSWindow*>(m_parent.Get()))
        hwndParent = pParent->m_pSection->GetHWND();
    // A failed create reaches script as false, not as an exception.
    args.rval().setBoolean(m_pSection->Create(rect, hwndParent));
    return true;
}

bool CJSWindow::TimerStart(JSContext* cx, const JS::CallArgs& args)
{
    if (!JSCheckArgCount(cx, args, "timerStart", 2, false))
        return false;
    const int32_t nInterval = JSValueToInt(cx, args[0]);
    if (!args[1].isObject() || !JS::IsCallable(&args[1].toObject()))
        return JSFail(cx, "%s", "window.timerStart: Parameter incorrect, needs function");
    // A negative interval is clamped to 0, so -50 starts a 0 ms timer, and the same clamped value
    // is stored for restarts.
    const uintptr_t uTimerId = m_pSection->StartTimer(nInterval < 0 ? 0 : uint32_t(nInterval));
    // A zero id means no timer started, so nothing is stored and script receives 0.
    if (uTimerId)
        m_mapTimers[uTimerId] = {std::make_unique<JS::PersistentRootedValue>(cx, args[1]),
                                 nInterval < 0 ? 0u : uint32_t(nInterval)};
    args.rval().setNumber(double(uTimerId));
    return true;
}

bool CJSWindow::TimerStop(JSContext* cx, const JS::CallArgs& args)
{
    if (!JSCheckArgCount(cx, args, "timerStop", 1, false))
        return false;
    const uintptr_t uTimerId = uintptr_t(uint32_t(JSValueToInt(cx, args[0])));
    // The map entry goes first, so a timer message already queued finds no function and
    // CallTimerFunction returns false.
    m_mapTimers.erase(uTimerId);
    m_pSection->StopTimer(uTimerId);
    args.rval().setUndefined();
    return true;
}

bool CJSWindow::GetRect(JSContext* cx, const JS::CallArgs& args)
{
    // This is the client rect, not the outer window rect.
    JSObject* rect = NewRectObject(cx, m_pSection->GetClientRect());
    if (!rect)
        return false;
    args.rval().setObject(*rect);
    return true;
}

bool CJSWindow::GetClientCursorPosition(JSContext* cx, const JS::CallArgs& args)
{
    const plat::Point cursor = plat::GetCursorPos();
    const plat::Rect window = m_pSection->GetWindowRect();
    // The position is relative to the outer window's top-left: a cursor at (500,300) with the
    // window at (450,200) gives (50,100).
    JSObject* point = NewPointObject(cx, {cursor.x - window.left, cursor.y - window.top});
    if (!point)
        return false;
    args.rval().setObject(*point);
    return true;
}

bool CJSWindow::GetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp)
{
    switch (nTinyId) {
    case kCaption: {
        JSString* text = JSNewText(cx, m_pSection->GetCaption());
        if (!text)
            return false;
        vp.setString(text);
        return true;
    }
    case kCursor:
        vp.setInt32(m_pSection->GetCursor());
        return true;
    default:
        return CJSObject::GetProperty(cx, obj, nTinyId, vp);
    }
}

bool CJSWindow::SetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp)
{
    switch (nTinyId) {
    case kCaption:
        // Any value is converted to text before it becomes the caption.
        m_pSection->SetCaption(JSValueToText(cx, vp));
        return true;
    case kCursor:
        // The value is taken as an integer, normally one of the kn cursor constants.
        m_pSection->SetCursor(JSValueToInt(cx, vp));
        return true;
    default:
        return CJSObject::SetProperty(cx, obj, nTinyId, vp);
    }
}
