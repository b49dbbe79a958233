// The view manager, `app.viewManager`.
#include "script/ViewManagerObject.h"

#include <js/CallAndConstruct.h>

#include "script/GlobalFunctions.h"
#include "script/ProgrammeObject.h"

namespace {

const char* const kClassName = "ViewManager";

// GetProperty and SetProperty switch on these tiny ids, and the table ends with the entry whose
// name is null.
const CJSPropertySpec kViewManagerProperties[] = {
    {"onGetHTMLForProgrammeTip", CViewManager::kOnGetHTMLForProgrammeTip, false},
    {"onRecommendProgramme", CViewManager::kOnRecommendProgramme, false},
    {"onProgrammeContextMenu", CViewManager::kOnProgrammeContextMenu, false},
    {nullptr, 0, false}};

// No methods and no constructor are given, so script cannot make a ViewManager itself; the object
// only comes from GetScriptValue.
const CJSClassRecord g_viewManagerClass(kClassName, nullptr, kViewManagerProperties, nullptr, false);

bool IsFunction(JS::HandleValue value)
{
    // Only callable objects count, so a string or number assigned to an on... property is refused.
    return value.isObject() && JS::IsCallable(&value.toObject());
}

// A tip function's result as text: strings as they are, numbers and truth values as script
// writes them, nothing (undefined or null) as no text. Anything else is reported and gives no
// text.
std::string TipText(JSContext* cx, JS::HandleValue value)
{
    if (value.isNullOrUndefined())
        return std::string();
    // Numbers and booleans are written out as script would write them, so a result of 3 gives the
    // text "3".
    if (value.isNumber() || value.isBoolean())
        return ScriptValueText(cx, value);
    // Every other value still goes through JSValueToText, but only a real string's text is kept;
    // an object's converted text is dropped.
    const std::string strText = JSValueToText(cx, value);
    return value.isString() ? strText : std::string();
}

}  // namespace

CViewManager::CViewManager() : CJSObject(false) {}

CViewManager::~CViewManager()
{
    // The three stored functions are unrooted here, so they do not stay alive after this object.
    Unbind();
}

const CJSClassRecord& CViewManager::ClassRecord()
{
    return g_viewManagerClass;
}

bool CViewManager::GetScriptValue(CScriptEngine& engine, JS::HandleObject app, JS::MutableHandleValue rval)
{
    // The object is reused only when it exists and belongs to the same engine; any other engine
    // gets a fresh definition.
    if (JSObject* obj = GetScriptObject(); obj && GetEngine() == &engine) {
        rval.setObject(*obj);
        return true;
    }
    // Bound to this engine from here on: its functions are the new engine's business.
    Unbind();
    // On failure nothing is bound and false is returned, with the functions already dropped by
    // Unbind above.
    JSObject* obj = DefineStaticObject(engine, app, "viewManager", g_viewManagerClass, this);
    if (!obj)
        return false;
    rval.setObject(*obj);
    return true;
}

void CViewManager::Unbind()
{
    m_pTipFunction.reset();
    m_pRecommendFunction.reset();
    m_pContextMenuFunction.reset();
}

bool CViewManager::GetProgrammeTip(const CProgrammePtr& pProgramme, std::string& strText)
{
    // The text is cleared first, so every false return leaves strText empty.
    strText.clear();
    CScriptEngine* pEngine = GetEngine();
    if (!pEngine || !m_pTipFunction || !pProgramme)
        return false;
    // The engine stays entered through the call and the conversion of its result, because the
    // rooted result lives in that context.
    CScriptEngine::CEnter enter(*pEngine);
    JSContext* cx = pEngine->GetContext();
    JS::RootedValue result(cx);
    if (!CallWithProgramme(m_pTipFunction.get(), pProgramme, &result))
        return false;
    strText = TipText(cx, result);
    // A tip function that returns "" or null gives false, the same as having no tip function.
    return !strText.empty();
}

bool CViewManager::RecommendProgramme(const CProgrammePtr& pProgramme)
{
    CScriptEngine* pEngine = GetEngine();
    if (!pEngine || !m_pRecommendFunction || !pProgramme)
        return false;
    CScriptEngine::CEnter enter(*pEngine);
    JS::RootedValue result(pEngine->GetContext());
    // The function's return value is ignored; only whether the call returned normally counts.
    return CallWithProgramme(m_pRecommendFunction.get(), pProgramme, &result);
}

bool CViewManager::ProgrammeContextMenu(const CProgrammePtr& pProgramme)
{
    CScriptEngine* pEngine = GetEngine();
    if (!pEngine || !m_pContextMenuFunction || !pProgramme)
        return false;
    CScriptEngine::CEnter enter(*pEngine);
    JS::RootedValue result(pEngine->GetContext());
    return CallWithProgramme(m_pContextMenuFunction.get(), pProgramme, &result);
}

bool CViewManager::CallWithProgramme(const JS::PersistentRootedValue* pFunction, const CProgrammePtr& pProgramme,
                                     JS::MutableHandleValue rval)
{
    // Every caller has already checked GetEngine for null, so it is dereferenced directly here.
    CScriptEngine& engine = *GetEngine();
    JSContext* cx = engine.GetContext();
    JS::RootedObject self(cx, GetScriptObject());
    // The function may replace itself while it runs: call the value it had.
    JS::RootedValue function(cx, *pFunction);
    JS::RootedValueArray<1> argv(cx);
    // A missing script object, or a programme that cannot be made into a script value, is reported
    // here and the function is not called.
    if (!self || !ProgrammeValue(cx, pProgramme, argv[0])) {
        engine.ReportPendingException();
        return false;
    }
    return engine.CallFunctionValue(self, function, rval, argv);
}

bool CViewManager::GetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp)
{
    switch (nTinyId) {
    case kOnGetHTMLForProgrammeTip:
        // An unset function reads as null in script.
        vp.set(m_pTipFunction ? JS::Value(*m_pTipFunction) : JS::NullValue());
        return true;
    case kOnRecommendProgramme:
        vp.set(m_pRecommendFunction ? JS::Value(*m_pRecommendFunction) : JS::NullValue());
        return true;
    case kOnProgrammeContextMenu:
        vp.set(m_pContextMenuFunction ? JS::Value(*m_pContextMenuFunction) : JS::NullValue());
        return true;
    default:
        return CJSObject::GetProperty(cx, obj, nTinyId, vp);
    }
}

bool CViewManager::SetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp)
{
    std::unique_ptr<JS::PersistentRootedValue>* ppStored = nullptr;
    const char* pszProperty = nullptr;
    // ppStored picks which of the three slots gets written. A new function replaces the stored one
    // with a freshly rooted copy, and the old one is unrooted; a call already running keeps its
    // own copy in CallWithProgramme.
    switch (nTinyId) {
    case kOnGetHTMLForProgrammeTip:
        ppStored = &m_pTipFunction;
        pszProperty = "onGetHTMLForProgrammeTip";
        break;
    case kOnRecommendProgramme:
        ppStored = &m_pRecommendFunction;
        pszProperty = "onRecommendProgramme";
        break;
    case kOnProgrammeContextMenu:
        ppStored = &m_pContextMenuFunction;
        pszProperty = "onProgrammeContextMenu";
        break;
    default:
        return CJSObject::SetProperty(cx, obj, nTinyId, vp);
    }
    // Anything but a function keeps the function there was.
    if (!IsFunction(vp))
        return JSFail(cx, "Class '%s' %s needs a function definition", kClassName, pszProperty);
    *ppStored = std::make_unique<JS::PersistentRootedValue>(cx, vp);
    return true;
}
