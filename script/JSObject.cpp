/*
 * Binds CJSObject-derived native objects to SpiderMonkey objects. Each class record owns a JSClass
 * whose one reserved slot holds the native pointer; every such class shares the hook table whose
 * address FromObject tests. DefineClass builds a prototype and a constructor whose extended slot
 * points back at the record. Construct, NewInstance and DefineStaticObject create objects and Bind
 * them. Tiny-id properties become getter and setter functions whose slots carry the tiny id and
 * record, and these dispatch to the native's virtual GetProperty and SetProperty. Finalize, Moved
 * and the destructor keep the native's weak pointer and the slot consistent whichever side goes
 * first.
 */
#include "script/JSObject.h"

#include <js/Conversions.h>
#include <js/Object.h>
#include <jsfriendapi.h>

#include <cstdarg>
#include <cstring>

namespace {

// Reserved slots of the accessor functions of tiny-id properties, and of class constructors.
constexpr size_t kSlotTinyId = 0;
// Slots 0 and 1 are the extended reserved slots of functions made by js::NewFunctionWithReserved.
// kSlotNative is a slot of the bound object, so sharing index 0 with kSlotTinyId does not clash.
// Constructors use only kSlotRecord.
constexpr size_t kSlotRecord = 1;
// Reserved slot of a bound script object that holds its native object.
constexpr size_t kSlotNative = 0;

// Valid only for accessors made by NewAccessor and for constructors made by DefineClass, the
// functions whose record slot is set.
const CJSClassRecord* RecordOf(JSObject* function)
{
    return static_cast<const CJSClassRecord*>(js::GetFunctionNativeReserved(function, kSlotRecord).toPrivate());
}

const char* TypeName(JSContext* cx, JS::HandleValue value)
{
    // Names used in the conversion reports; any other type reads "unknown".
    switch (JS_TypeOfValue(cx, value)) {
    case JSTYPE_UNDEFINED:
        return "undefined";
    case JSTYPE_OBJECT:
        return "object";
    case JSTYPE_FUNCTION:
        return "function";
    case JSTYPE_STRING:
        return "string";
    case JSTYPE_NUMBER:
        return "number";
    case JSTYPE_BOOLEAN:
        return "boolean";
    case JSTYPE_SYMBOL:
        return "symbol";
    case JSTYPE_BIGINT:
        return "bigint";
    default:
        return "unknown";
    }
}

// The native object of an object of exactly this class.
CJSObject* NativeOfClass(JSObject* obj, const CJSClassRecord& record)
{
    // Compares the exact JSClass. An object of another bound class, or a plain object that merely
    // inherits from this class's prototype, gives null.
    return (obj && JS::GetClass(obj) == record.GetClass()) ? CJSObject::FromObject(obj) : nullptr;
}

JSObject* NewAccessor(JSContext* cx, JSNative native, unsigned nArgs, const char* pszName, int nTinyId,
                      const CJSClassRecord& record)
{
    JSFunction* function = js::NewFunctionWithReserved(cx, native, nArgs, 0, pszName);
    if (!function)
        return nullptr;
    JSObject* obj = JS_GetFunctionObject(function);
    // Both getter and setter carry the tiny id and the record pointer. The record must outlive the
    // function, and const_cast is needed only because PrivateValue takes a non-const pointer.
    js::SetFunctionNativeReserved(obj, kSlotTinyId, JS::Int32Value(nTinyId));
    js::SetFunctionNativeReserved(obj, kSlotRecord, JS::PrivateValue(const_cast<CJSClassRecord*>(&record)));
    return obj;
}

}  // namespace

// The hooks that every bound class shares.
struct CJSObjectHooks {
    // Runs on the main thread because the class is foreground-finalized. An empty slot means a
    // prototype or a native already destroyed, since the destructor clears the slot. The weak
    // pointer is cleared before Delete, so the destructor does not write to the dying object. A
    // native kept by its owner loses its engine, so CScriptFunctionCallback::Run skips it.
    static void Finalize(JS::GCContext*, JSObject* obj)
    {
        CJSObject* pNative = JS::GetMaybePtrFromReservedSlot<CJSObject>(obj, kSlotNative);
        if (!pNative)
            return;
        pNative->m_pScriptObject = nullptr;
        if (pNative->m_bOwnedByScript)
            pNative->Delete();
        else
            pNative->m_pEngine = nullptr;
    }

    // The collector moved the object; the native's weak pointer is pointed at the new address.
    // Answers 0 bytes of moved data.
    static size_t Moved(JSObject* obj, JSObject*)
    {
        if (CJSObject* pNative = JS::GetMaybePtrFromReservedSlot<CJSObject>(obj, kSlotNative))
            pNative->m_pScriptObject = obj;
        return 0;
    }

    // new Name(...)
    static bool Construct(JSContext* cx, unsigned argc, JS::Value* vp)
    {
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        // The callee is the constructor that DefineClass made, whose record slot is set.
        const CJSClassRecord& record = *RecordOf(&args.callee());
        if (!args.isConstructing())
            return JSFail(cx, "class '%s' constructor cannot be called like a function", record.GetName());
        if (!record.IsCreatedByScript())
            return JSFail(cx, "%s objects cannot be created in script", record.GetName());
        // The object takes its prototype from the call and is created before the factory runs.
        JS::RootedObject obj(cx, JS_NewObjectForConstructor(cx, record.GetClass(), args));
        if (!obj)
            return false;
        // A record without a factory fails here, the same as a factory that answers null.
        CJSObject* pNative = record.GetFactory() ? record.GetFactory()(cx, args) : nullptr;
        if (!pNative) {
            if (CScriptEngine* pEngine = CScriptEngine::FromContext(cx))
                pEngine->ReportPendingException();  // the factory's own reason comes first
            return JSFail(cx, "class '%s' failed to create it's object", record.GetName());
        }
        Bind(pNative, obj, cx);
        args.rval().setObject(*obj);
        return true;
    }

    // The getter (kSet false) and setter of every tiny-id property: the accessor carries its
    // tiny id and class.
    template <bool kSet>
    static bool AccessTinyId(JSContext* cx, unsigned argc, JS::Value* vp)
    {
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        const CJSClassRecord& record = *RecordOf(&args.callee());
        int nTinyId = js::GetFunctionNativeReserved(&args.callee(), kSlotTinyId).toInt32();
        // A non-object this, or an object of another class, ends in the base-class error.
        JS::RootedObject obj(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
        CJSObject* pNative = NativeOfClass(obj, record);
        if (!pNative)
            return JSFail(cx, "class '%s' cannot be a base class", record.GetName());
        if constexpr (kSet) {
            // Copied into a rooted value because SetProperty takes a mutable handle. The call's
            // result is undefined whatever SetProperty does to the value.
            JS::RootedValue value(cx, args.get(0));
            args.rval().setUndefined();
            return pNative->SetProperty(cx, obj, nTinyId, &value);
        } else {
            if (!pNative->GetProperty(cx, obj, nTinyId, args.rval()))
                return JSFail(cx, "class '%s' does not have property %d", record.GetName(), nTinyId);
            return true;
        }
    }

    // Only finalize is set. Every bound class shares this table, and FromObject recognises bound
    // classes by its address.
    static constexpr JSClassOps kOps = {nullptr, nullptr,  nullptr, nullptr, nullptr,
                                        nullptr, Finalize, nullptr, nullptr, nullptr};
    static constexpr js::ClassExtension kExtension = {Moved};
};

// ---- CJSObject ------------------------------------------------------------------------------

CJSObject::CJSObject(bool bOwnedByScript)
    : m_bOwnedByScript(bOwnedByScript), m_spSelf(std::make_shared<CJSObject*>(this))
{}

// Nulls the shared cell so every CRef handed out answers null from now on. Empties the script
// object's slot so a later Finalize or FromObject finds no native.
CJSObject::~CJSObject()
{
    *m_spSelf = nullptr;
    if (m_pScriptObject)  // deleted by its owner while the script object lives on
        JS::SetReservedSlot(m_pScriptObject, kSlotNative, JS::UndefinedValue());
}

bool CJSObject::GetProperty(JSContext* cx, JS::HandleObject obj, int, JS::MutableHandleValue)
{
    JSReport(cx, "class '%s' OnGetProperty called but the default has not been overridden", JS::GetClass(obj)->name);
    return false;
}

bool CJSObject::SetProperty(JSContext* cx, JS::HandleObject obj, int, JS::MutableHandleValue)
{
    JSReport(cx, "class '%s' OnSetProperty called but the default has not been overridden", JS::GetClass(obj)->name);
    return false;
}

void CJSObject::Delete()
{
    delete this;
}

JSObject* CJSObject::GetScriptObject() const
{
    // The read barrier needed before running code uses a pointer that the collector does not
    // trace.
    if (m_pScriptObject)
        JS::ExposeObjectToActiveJS(m_pScriptObject);
    return m_pScriptObject;
}

CJSObject* CJSObject::FromObject(JSObject* obj)
{
    // One test covers every bound class because they all share kOps. Objects of other classes give
    // null without their slots being read.
    if (!obj || JS::GetClass(obj)->cOps != &CJSObjectHooks::kOps)
        return nullptr;
    return JS::GetMaybePtrFromReservedSlot<CJSObject>(obj, kSlotNative);
}

CJSObject::CRef CJSObject::GetRef() const
{
    // The reference shares m_spSelf's cell, which the destructor sets to null.
    CRef ref;
    ref.m_spObject = m_spSelf;
    return ref;
}

// ---- class records and definitions ----------------------------------------------------------

CJSClassRecord::CJSClassRecord(const char* pszName, const JSFunctionSpec* pMethods, const CJSPropertySpec* pProperties,
                               Factory pfnFactory, bool bCreatedByScript)
    : m_class{pszName,
              JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
              &CJSObjectHooks::kOps,
              nullptr,
              &CJSObjectHooks::kExtension,
              nullptr},
      m_pMethods(pMethods), m_pProperties(pProperties), m_pfnFactory(pfnFactory), m_bCreatedByScript(bCreatedByScript)
{}

void Bind(CJSObject* pNative, JS::HandleObject obj, JSContext* cx)
{
    // Rebinding to another object empties the old object's slot, so the old object neither reaches
    // the native nor deletes it when finalized.
    if (pNative->m_pScriptObject && pNative->m_pScriptObject != obj)
        JS::SetReservedSlot(pNative->m_pScriptObject, kSlotNative, JS::UndefinedValue());
    pNative->m_pScriptObject = obj;
    pNative->m_pEngine = CScriptEngine::FromContext(cx);
    JS::SetReservedSlot(obj, kSlotNative, JS::PrivateValue(pNative));
}

bool DefineMembers(JSContext* cx, JS::HandleObject obj, const CJSClassRecord& record, const JSFunctionSpec* pMethods,
                   const CJSPropertySpec* pProperties)
{
    // Stops at the first failure; members already defined stay on the object.
    if (pMethods && !JS_DefineFunctions(cx, obj, pMethods))
        return false;
    for (const CJSPropertySpec* pSpec = pProperties; pSpec && pSpec->pszName; ++pSpec) {
        JS::RootedObject getter(
            cx, NewAccessor(cx, CJSObjectHooks::AccessTinyId<false>, 0, pSpec->pszName, pSpec->nTinyId, record));
        JS::RootedObject setter(cx);
        // A read-only property gets no setter, so it becomes an accessor with only a getter.
        if (!pSpec->bReadOnly)
            setter = NewAccessor(cx, CJSObjectHooks::AccessTinyId<true>, 1, pSpec->pszName, pSpec->nTinyId, record);
        if (!getter || (!pSpec->bReadOnly && !setter) ||
            !JS_DefineProperty(cx, obj, pSpec->pszName, getter, setter, JSPROP_ENUMERATE | JSPROP_PERMANENT))
            return false;
    }
    return true;
}

bool DefineConstants(JSContext* cx, JS::HandleObject obj, const CJSConstantSpec* pConstants)
{
    // A null table defines nothing and succeeds; the loop ends at the entry whose name is null.
    for (const CJSConstantSpec* pSpec = pConstants; pSpec && pSpec->pszName; ++pSpec) {
        if (!JS_DefineProperty(cx, obj, pSpec->pszName, pSpec->dValue, JSPROP_READONLY | JSPROP_PERMANENT))
            return false;
    }
    return true;
}

JSObject* DefineClass(CScriptEngine& engine, const CJSClassRecord& record)
{
    JSContext* cx = engine.GetContext();
    if (!cx)
        return nullptr;
    CScriptEngine::CEnter enter(engine);
    JS::RootedObject objectPrototype(cx, JS::GetRealmObjectPrototype(cx));
    // The prototype is an object of the class itself with an unbound slot, so FromObject answers
    // null for it. The realm's Object.prototype sits above it.
    JS::RootedObject proto(cx, objectPrototype ? JS_NewObjectWithGivenProto(cx, record.GetClass(), objectPrototype)
                                               : nullptr);
    JSFunction* function =
        proto ? js::NewFunctionWithReserved(cx, CJSObjectHooks::Construct, 0, JSFUN_CONSTRUCTOR, record.GetName())
              : nullptr;
    JS::RootedObject constructor(cx, function ? JS_GetFunctionObject(function) : nullptr);
    if (constructor)
        js::SetFunctionNativeReserved(constructor, kSlotRecord, JS::PrivateValue(const_cast<CJSClassRecord*>(&record)));
    // Each step runs only after the previous one succeeded, so a failure anywhere ends in the
    // single report below. Flags 0 make the global property writable, configurable and not
    // enumerable.
    if (!constructor || !JS_LinkConstructorAndPrototype(cx, constructor, proto) ||
        !JS_DefineProperty(cx, engine.GetGlobalObject(), record.GetName(), constructor, 0) ||
        !DefineMembers(cx, proto, record, record.GetMethods(), record.GetProperties())) {
        engine.ReportPendingException();
        return nullptr;
    }
    // Stored with the engine under the class, where NewInstance looks it up, so instances need the
    // class defined first.
    engine.SetPrototype(record.GetClass(), proto);
    return proto;
}

JSObject* NewInstance(CScriptEngine& engine, const CJSClassRecord& record, CJSObject* pNative)
{
    JSContext* cx = engine.GetContext();
    JS::RootedObject obj(cx);
    if (cx) {
        CScriptEngine::CEnter enter(engine);
        JS::RootedObject proto(cx, engine.GetPrototype(record.GetClass()));
        if (proto)
            obj = JS_NewObjectWithGivenProto(cx, record.GetClass(), proto);
        if (obj)
            Bind(pNative, obj, cx);
        else
            engine.ReportPendingException();
    }
    // Also applies when there is no context. After a null answer, a native owned by script has
    // been deleted and must not be used.
    if (!obj && pNative->IsOwnedByScript())
        pNative->Delete();
    return obj;
}

JSObject* DefineStaticObject(CScriptEngine& engine, JS::HandleObject parent, const char* pszName,
                             const CJSClassRecord& record, CJSObject* pNative)
{
    JSContext* cx = engine.GetContext();
    if (!cx)
        return nullptr;
    CScriptEngine::CEnter enter(engine);
    JS::RootedObject obj(cx, JS_DefineObject(cx, parent, pszName, record.GetClass(),
                                             JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT));
    if (!obj) {
        // The pending exception is dropped in favour of a report that names the object.
        JS_ClearPendingException(cx);
        engine.ReportScriptError(FormatScriptText("Out of memory when trying to define static object '%s'", pszName));
        return nullptr;
    }
    if (pNative) {
        // Marked as not owned before binding, so Finalize leaves the native to its owner instead
        // of deleting it.
        pNative->SetOwnedByScript(false);
        Bind(pNative, obj, cx);
    }
    // Members go on the object itself, because it has no class prototype.
    if (!DefineMembers(cx, obj, record, record.GetMethods(), record.GetProperties())) {
        engine.ReportPendingException();
        return nullptr;
    }
    return obj;
}

// ---- reports, argument checks and conversions -----------------------------------------------

void JSReport(JSContext* cx, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    std::string strText = FormatScriptTextV(pszFormat, args);
    va_end(args);
    // Without an engine behind the context the text is dropped. Nothing is raised either way.
    if (CScriptEngine* pEngine = CScriptEngine::FromContext(cx))
        pEngine->ReportScriptError(strText);
}

bool JSFail(JSContext* cx, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    std::string strText = FormatScriptTextV(pszFormat, args);
    va_end(args);
    // Passed through "%s" so percent signs in the formatted text are not read as formats again.
    JS_ReportErrorUTF8(cx, "%s", strText.c_str());
    return false;
}

bool JSCheckArgCount(JSContext* cx, const JS::CallArgs& args, const char* pszName, unsigned nNeeded, bool bExactly)
{
    // Example: nNeeded 2 with bExactly false accepts 2 or 3 arguments. One argument gives "name -
    // Incorrect number of arguments (needed: 2, got: 1)".
    if (args.length() == nNeeded || (!bExactly && args.length() > nNeeded))
        return true;
    return JSFail(cx, "%s - Incorrect number of arguments (needed: %d, got: %d)", pszName, static_cast<int>(nNeeded),
                  static_cast<int>(args.length()));
}

std::string JSValueToText(JSContext* cx, JS::HandleValue value)
{
    // Only strings convert; the number 5 is reported as "(number)" and gives "undefined". A string
    // that fails to encode has its exception cleared and falls through to the same report.
    if (value.isString()) {
        JS::RootedString str(cx, value.toString());
        if (JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, str))
            return utf8.get();
        JS_ClearPendingException(cx);
    }
    JSReport(cx, "Variable is not a string, was (%s)", TypeName(cx, value));
    return "undefined";
}

int32_t JSValueToInt(JSContext* cx, JS::HandleValue value)
{
    int32_t nValue = 0;
    // Only numbers convert, through ToInt32: 3.7 gives 3 and 4294967297 wraps to 1. The string "5"
    // is reported.
    if (value.isNumber() && JS::ToInt32(cx, value, &nValue))
        return nValue;
    JSReport(cx, "Variable is not an int, was (%s)", TypeName(cx, value));
    return 0;
}

bool JSValueToBool(JSContext* cx, JS::HandleValue value)
{
    // No truthiness: 1 or "true" is reported and gives false.
    if (value.isBoolean())
        return value.toBoolean();
    JSReport(cx, "Variable is not an boolean, was (%s)", TypeName(cx, value));
    return false;
}

CJSObject* JSValueToNative(JSContext* cx, JS::HandleValue value, const CJSClassRecord& record)
{
    if (!value.isObject()) {
        JSReport(cx, "Object is not an object, expected type '%s'", record.GetName());
        return nullptr;
    }
    JSObject* obj = &value.toObject();
    const char* pszGiven = JS::GetClass(obj)->name;
    // Both the name and the JSClass pointer must match the record.
    if (std::strcmp(pszGiven, record.GetName()) != 0 || JS::GetClass(obj) != record.GetClass()) {
        JSReport(cx, "Object is not expected type '%s', you gave '%s'", record.GetName(), pszGiven);
        return nullptr;
    }
    // Null here means the object has the right class but no native: a prototype, or an object
    // whose native was deleted.
    CJSObject* pNative = CJSObject::FromObject(obj);
    if (!pNative)
        JSReport(cx, "class '%s' cannot be a base class", record.GetName());
    return pNative;
}

CJSObject* JSThisNative(JSContext* cx, const JS::CallArgs& args, const CJSClassRecord& record)
{
    // Unlike JSValueToNative this raises instead of reporting, so the exception is already pending
    // when it answers null.
    CJSObject* pNative = NativeOfClass(args.thisv().isObject() ? &args.thisv().toObject() : nullptr, record);
    if (!pNative)
        JSFail(cx, "class '%s' cannot be a base class", record.GetName());
    return pNative;
}

JSString* JSNewText(JSContext* cx, const std::string& strText)
{
    JS::UTF8Chars utf8(strText.data(), strText.size());
    // Tries strict UTF-8 decoding first; malformed input falls back to the lossy decoder, which
    // turns bad sequences into U+FFFD.
    if (JSString* str = JS_NewStringCopyUTF8N(cx, utf8))
        return str;
    JS_ClearPendingException(cx);  // malformed: decode it leniently
    size_t nLength = 0;
    JS::UniqueTwoByteChars chars(JS::LossyUTF8CharsToNewTwoByteCharsZ(cx, utf8, &nLength, js::MallocArena).get());
    return chars ? JS_NewUCString(cx, std::move(chars), nLength) : nullptr;
}

// ---- queued calls of script functions -------------------------------------------------------

void CScriptFunctionCallback::Run()
{
    // Nothing is called in three cases: the target is null once the native is deleted, the engine
    // is null once the script object was finalized while the native lived on, and the script
    // object is null once collected.
    CJSObject* pTarget = m_target.Get();
    CScriptEngine* pEngine = pTarget ? pTarget->GetEngine() : nullptr;
    if (!pEngine || !pTarget->GetScriptObject())
        return;
    // Rooted because a collection may run during the call.
    JS::RootedObject obj(pEngine->GetContext(), pTarget->GetScriptObject());
    pEngine->CallFunction(obj, m_strFunction.c_str(), nullptr, JS::HandleValueArray::empty());
}
