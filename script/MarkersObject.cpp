/*
 * Exposes markers to scripts through Marker objects, which wrap one marker pointer and answer its
 * fields by tiny id, and a MarkerManager class that scripts cannot construct.
 * GetMarkerManagerObject creates one MarkerManager on app the first time it is asked for it. The
 * manager's functions read templates and markers from the CMarkerManager singleton. They also add
 * and remove markers, saving after each change, and filter the real programmes of a time range by
 * marker or by a compiled search expression. DefineMarkerClasses registers both classes and the
 * marker-kind constants, and DefineListingsClasses calls it.
 */
#include "script/MarkersObject.h"

#include <js/Array.h>
#include <js/Date.h>
#include <js/Object.h>

#include <algorithm>

#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "listings/MarkerManager.h"
#include "listings/ProgrammeDB.h"
#include "listings/ProgrammeDBManager.h"
#include "listings/UserMarkers.h"
#include "script/GlobalFunctions.h"
#include "script/ListingsObjects.h"
#include "script/ProgrammeObject.h"

namespace {

constexpr int kSortByDate = 7;  // knProgListSortDate

// ---- Marker ---------------------------------------------------------------------------------

class CJSMarker : public CJSObject {
public:
    // kName is 1 and the rest follow in order up to kIcon = 8, matching kMarkerProperties.
    enum { kName = 1, kTypeID, kKind, kTitle, kChannelID, kStart, kSearchTerms, kIcon };
    explicit CJSMarker(CMarkerPtr pMarker) : m_pMarker(std::move(pMarker)) {}

    // RemoveMarker uses this to recover the native marker from a script Marker.
    const CMarkerPtr& Get() const { return m_pMarker; }

    bool GetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp) override
    {
        const CMarker& marker = *m_pMarker;
        switch (nTinyId) {
        case kName:
            return TextValue(cx, marker.m_strName, vp);
        case kTypeID:
            vp.setInt32(marker.m_nTypeID);
            return true;
        case kKind:
            vp.setInt32(int(GetUserMarkerKind(marker)));
            return true;
        case kTitle:
            return TextValue(cx, marker.m_strTitle, vp);
        case kChannelID:
            // Answers 0 when the marker covers all channels or lists none. Otherwise it answers
            // the first entry of m_channels; for example, {12, 40} gives 12.
            vp.setNumber(marker.m_bAllChannels || marker.m_channels.empty() ? 0.0 : double(*marker.m_channels.begin()));
            return true;
        case kStart:
            // Only exact-start markers have a start, and every other kind answers null.
            if (marker.m_time.m_nKind != MarkerTime::kExactStart) {
                vp.setNull();
                return true;
            } else if (JSObject* date = JS::NewDateObject(cx, JS::TimeClip(double(marker.m_time.m_nStart) * 1000.0))) {
                vp.setObject(*date);
                return true;
            }
            // Reached only when the Date object could not be made.
            return false;
        case kSearchTerms:
            return TextValue(cx, marker.GetSearchTerms(), vp);
        case kIcon:
            // A marker without an icon answers an empty string.
            return TextValue(cx, marker.m_icon.value_or(""), vp);
        default:
            return CJSObject::GetProperty(cx, obj, nTinyId, vp);
        }
    }

private:
    CMarkerPtr m_pMarker;
};

const CJSPropertySpec kMarkerProperties[] = {{"name", CJSMarker::kName, true},
                                             {"typeID", CJSMarker::kTypeID, true},
                                             {"kind", CJSMarker::kKind, true},
                                             {"title", CJSMarker::kTitle, true},
                                             {"channelID", CJSMarker::kChannelID, true},
                                             {"start", CJSMarker::kStart, true},
                                             {"searchTerms", CJSMarker::kSearchTerms, true},
                                             {"icon", CJSMarker::kIcon, true},
                                             {nullptr, 0, false}};
const CJSClassRecord g_markerClass("Marker", nullptr, kMarkerProperties, nullptr, false);

bool MarkerArray(JSContext* cx, const std::vector<CMarkerPtr>& markers, JS::MutableHandleValue rval)
{
    // Returns false without touching rval if the array cannot be made.
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
        return false;
    uint32_t nIndex = 0;
    for (const CMarkerPtr& pMarker : markers) {
        JS::RootedValue value(cx);
        // Each marker is wrapped in a new Marker object. The first failure abandons the array.
        if (!NativeValue(cx, g_markerClass, new CJSMarker(pMarker), &value) ||
            !JS_SetElement(cx, array, nIndex++, value))
            return false;
    }
    rval.setObject(*array);
    return true;
}

// The programme of a Programme argument; null after a report for anything else.
CProgrammePtr ProgrammeArgument(JSContext* cx, JS::HandleValue value)
{
    // A non-object and an object that wraps no programme get the same report.
    if (value.isObject())
        if (CProgrammePtr pProgramme = ProgrammeOfObject(&value.toObject()))
            return pProgramme;
    JSReport(cx, "Object is not expected type '%s'", g_programmeClass.GetName());
    return nullptr;
}

bool SaveChanges()
{
    // AddMarker and RemoveMarker ignore this result, so a failed save still answers the script as
    // if it had succeeded.
    if (CMarkerManager::Instance().SaveMarkers())
        return true;
    LogWarning("MarkerManager: the change to the markers could not be saved; it lasts until the program ends");
    return false;
}

// Two markers that pick out the same programmes in the same way, for the same type.
bool SameMarker(const CMarker& a, const CMarker& b)
{
    // The name and icon are not compared, so two markers that differ only in those count as the
    // same marker.
    return a.m_nTypeID == b.m_nTypeID && GetUserMarkerKind(a) == GetUserMarkerKind(b) && a.m_strTitle == b.m_strTitle &&
           a.m_bAllChannels == b.m_bAllChannels && a.m_channels == b.m_channels &&
           a.m_time.m_nKind == b.m_time.m_nKind && a.m_time.m_nStart == b.m_time.m_nStart &&
           a.GetSearchTerms() == b.GetSearchTerms();
}

// ---- MarkerManager --------------------------------------------------------------------------

// getTemplates(): an array of {id, name, icon, allowMarkers}, by id.
bool GetTemplates(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "getTemplates", 0, true))
        return false;
    // Each template becomes a plain object whose four properties are defined enumerable and
    // read-only.
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
        return false;
    uint32_t nIndex = 0;
    for (const auto& pTemplate : CMarkerManager::Instance().GetTemplates()) {
        JS::RootedObject item(cx, JS_NewPlainObject(cx));
        JS::RootedValue name(cx), icon(cx);
        // Any failure while building an item abandons the whole array, and rval is not set.
        if (!item || !TextValue(cx, pTemplate->m_strName, &name) || !TextValue(cx, pTemplate->m_strIcon, &icon) ||
            !JS_DefineProperty(cx, item, "id", pTemplate->m_nID, JSPROP_ENUMERATE | JSPROP_READONLY) ||
            !JS_DefineProperty(cx, item, "name", name, JSPROP_ENUMERATE | JSPROP_READONLY) ||
            !JS_DefineProperty(cx, item, "icon", icon, JSPROP_ENUMERATE | JSPROP_READONLY) ||
            !JS_DefineProperty(cx, item, "allowMarkers", pTemplate->m_bAllowMarkers,
                               JSPROP_ENUMERATE | JSPROP_READONLY) ||
            !JS_SetElement(cx, array, nIndex++, item))
            return false;
    }
    args.rval().setObject(*array);
    return true;
}

bool GetMarkers(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    return JSCheckArgCount(cx, args, "getMarkers", 0, true) &&
           MarkerArray(cx, CMarkerManager::Instance().GetMarkers(), args.rval());
}

// getMarkersForProgramme(programme): the markers the programme matches, in the order they were made.
bool GetMarkersForProgramme(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "getMarkersForProgramme", 1, true))
        return false;
    // Anything that is not a Programme fails the call.
    const CProgrammePtr pProgramme = ProgrammeArgument(cx, args[0]);
    if (!pProgramme)
        return JSFail(cx, "%s", "getMarkersForProgramme needs a Programme");
    return MarkerArray(cx, CMarkerManager::Instance().GetMatchingMarkers(*pProgramme), args.rval());
}

// addMarker(type id, kind, programme or text): a new marker of the type that matches the
// programme's showing (knMarkerShowing), every showing of its title or of the title text
// (knMarkerTitle), or the programmes a search expression matches (knMarkerSearch). A marker
// that would match the same way already exists: that one is answered. An expression that does
// not compile fails with the parser's message.
bool AddMarker(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "addMarker", 3, true))
        return false;
    // Both numbers are read before the template is checked.
    const int32_t nType = JSValueToInt(cx, args[0]);
    const int32_t nKind = JSValueToInt(cx, args[1]);
    CMarkerManager& manager = CMarkerManager::Instance();
    // An unknown type, or a type whose template forbids markers, fails before the kind or the
    // third argument is looked at.
    const auto pTemplate = manager.GetTemplate(nType);
    if (!pTemplate)
        return JSFail(cx, "Unknown marker type '%d'", nType);
    if (!pTemplate->m_bAllowMarkers)
        return JSFail(cx, "Marker type '%d' does not allow markers", nType);

    CMarkerPtr pMarker;
    // Any value other than the three handled kinds, including knMarkerOther, reaches the default
    // case and fails.
    switch (UserMarkerKind(nKind)) {
    case UserMarkerKind::kShowing:
        if (CProgrammePtr pProgramme = ProgrammeArgument(cx, args[2]))
            pMarker = MakeShowingMarker(nType, *pProgramme);
        else
            return JSFail(cx, "%s", "addMarker needs a Programme for a showing");
        break;
    case UserMarkerKind::kTitle: {
        // A Programme argument supplies its title. If it is not a Programme, or its title is
        // empty, a string argument is used instead. A number argument ends with an empty title and
        // fails.
        std::string strTitle;
        if (args[2].isObject())
            if (CProgrammePtr pProgramme = ProgrammeOfObject(&args[2].toObject()))
                strTitle = pProgramme->GetTitle();
        if (strTitle.empty() && args[2].isString())
            strTitle = JSValueToText(cx, args[2]);
        if (strTitle.empty())
            return JSFail(cx, "%s", "addMarker needs a Programme or a title");
        pMarker = MakeTitleMarker(nType, strTitle);
        break;
    }
    case UserMarkerKind::kSearch:
        try {
            // MakeSearchMarker throws a CBaseException pointer for an expression that does not
            // compile.
            pMarker = MakeSearchMarker(nType, JSValueToText(cx, args[2]));
        } catch (CBaseException* e) {
            // The text is copied before Delete frees the exception object.
            const std::string strText = e->GetText();
            e->Delete();
            return JSFail(cx, "%s", strText.c_str());
        }
        break;
    default:
        return JSFail(cx, "Unknown parameter value passed '%d'", nKind);
    }
    {
        // The lock is held across the duplicate scan and the add, so no other holder of the lock
        // can add in between.
        auto lock = CMarkerManager::Lock();
        for (const CMarkerPtr& pExisting : manager.GetMarkers())
            if (SameMarker(*pExisting, *pMarker))
                return NativeValue(cx, g_markerClass, new CJSMarker(pExisting), args.rval());
        manager.AddMarker(pMarker);
    }
    // The save runs after the lock block closes. Its result does not change what the script gets
    // back.
    SaveChanges();
    return NativeValue(cx, g_markerClass, new CJSMarker(pMarker), args.rval());
}

// removeMarker(marker or name): true when it was there.
bool RemoveMarker(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "removeMarker", 1, true))
        return false;
    CMarkerManager& manager = CMarkerManager::Instance();
    CMarkerPtr pMarker;
    // Only an object of the Marker class is read as a marker. Any other value, including other
    // objects, is converted to text and looked up by name.
    if (args[0].isObject() && JS::GetClass(&args[0].toObject()) == g_markerClass.GetClass()) {
        // A Marker object with no native leaves pMarker null, so the call answers false.
        if (auto* pNative = static_cast<CJSMarker*>(CJSObject::FromObject(&args[0].toObject())))
            pMarker = pNative->Get();
    } else {
        pMarker = manager.FindMarker(JSValueToText(cx, args[0]));
    }
    // The save happens only when something was actually removed.
    const bool bRemoved = pMarker && manager.RemoveMarker(pMarker);
    if (bRemoved)
        SaveChanges();
    args.rval().setBoolean(bRemoved);
    return true;
}

// getMarkerIcon(type id): the picture name of the type's markers ("" for none or an unknown type).
bool GetMarkerIcon(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "getMarkerIcon", 1, true))
        return false;
    // An unknown type answers an empty string rather than an error.
    const auto pTemplate = CMarkerManager::Instance().GetTemplate(JSValueToInt(cx, args[0]));
    return TextValue(cx, pTemplate ? pTemplate->m_strIcon : std::string(), args.rval());
}

// The real programmes of the line-up that overlap [from, to), by start; false after a report.
bool ProgrammesBetween(JSContext* cx, JS::HandleValue fromValue, JS::HandleValue toValue, const char* pszName,
                       CProgrammeList& found)
{
    const CDateTime from = DateArgument(cx, fromValue);
    // The second date is parsed only after the first is valid. Failure reports with the caller's
    // name.
    const CDateTime to = from.IsValid() ? DateArgument(cx, toValue) : CDateTime();
    if (!from.IsValid() || !to.IsValid())
        return JSFail(cx, "%s needs a date/time range", pszName);
    // Clamps to the unsigned 32-bit seconds of the listings. For example, -5 becomes 0.
    auto listingsTime = [](const CDateTime& time) {
        return static_cast<uint32_t>(std::clamp<int64_t>(time.GetTime(), 0, UINT32_MAX));
    };
    // With no database, found stays empty and the caller answers an empty array.
    if (CProgrammeDBFlat* pDatabase = CProgrammeDBManager::Instance().GetDatabase())
        pDatabase->GetProgrammeList(nullptr, listingsTime(from), listingsTime(to), found, false);
    return true;
}

// The programmes of the list that pass, by start (then channel, as the list had them).
template <class Test>
bool FilteredArray(JSContext* cx, const CProgrammeList& found, Test test, JS::MutableHandleValue rval)
{
    // Results are always date-sorted in ascending order, whatever order found arrived in.
    CProgrammeList sorted(kSortByDate, true);
    for (const CProgrammePtr& pProgramme : found)
        if (pProgramme->GetPlaceholderKind() == CProgramme::kRealProgramme && test(*pProgramme))
            sorted.Add(pProgramme);
    return ProgrammeArray(cx, sorted, rval);
}

// findProgrammes(from, to[, type id]): the programmes of the range with a marker (of the type).
bool FindProgrammes(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "findProgrammes", 2, false))
        return false;
    // Type 0 means any marker type. For example, type 3 keeps only programmes matched by at least
    // one type-3 marker.
    const int32_t nType = args.length() > 2 ? JSValueToInt(cx, args[2]) : 0;
    CProgrammeList found;
    if (!ProgrammesBetween(cx, args[0], args[1], "findProgrammes", found))
        return false;
    const CMarkerManager& manager = CMarkerManager::Instance();
    return FilteredArray(
        cx, found,
        [&](const CProgramme& programme) {
            // Stops at the first marker that qualifies.
            for (const CMarkerPtr& pMarker : manager.GetMatchingMarkers(programme))
                if (nType == 0 || pMarker->m_nTypeID == nType)
                    return true;
            return false;
        },
        args.rval());
}

// searchProgrammes(expression, from, to): the programmes of the range whose title or
// descriptions the expression matches, as a search marker would; an expression that does not
// compile fails with the parser's message.
bool SearchProgrammes(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "searchProgrammes", 3, true))
        return false;
    CMarkerPtr pSearch;
    try {
        // The expression is compiled into a throwaway type-0 marker that is never added to the
        // manager. It is compiled before the dates are read, so a bad expression fails first.
        pSearch = MakeSearchMarker(0, JSValueToText(cx, args[0]));
    } catch (CBaseException* e) {
        const std::string strText = e->GetText();
        e->Delete();
        return JSFail(cx, "%s", strText.c_str());
    }
    CProgrammeList found;
    // The date-range failure is reported under this function's name.
    if (!ProgrammesBetween(cx, args[1], args[2], "searchProgrammes", found))
        return false;
    const CMarkerManager& manager = CMarkerManager::Instance();
    return FilteredArray(
        cx, found, [&](const CProgramme& programme) { return manager.Matches(*pSearch, programme); }, args.rval());
}

// Used as the class constructor, so creating a MarkerManager from script reports an error and
// fails.
CJSObject* RefuseMarkerManager(JSContext* cx, const JS::CallArgs&)
{
    JSFail(cx, "%s", "MarkerManager objects cannot be created within script");
    return nullptr;
}

const JSFunctionSpec kMarkerManagerMethods[] = {JS_FN("getTemplates", GetTemplates, 0, 0),
                                                JS_FN("getMarkers", GetMarkers, 0, 0),
                                                JS_FN("getMarkersForProgramme", GetMarkersForProgramme, 1, 0),
                                                JS_FN("addMarker", AddMarker, 3, 0),
                                                JS_FN("removeMarker", RemoveMarker, 1, 0),
                                                JS_FN("getMarkerIcon", GetMarkerIcon, 1, 0),
                                                JS_FN("findProgrammes", FindProgrammes, 2, 0),
                                                JS_FN("searchProgrammes", SearchProgrammes, 3, 0),
                                                JS_FS_END};
const CJSClassRecord g_markerManagerClass("MarkerManager", kMarkerManagerMethods, nullptr, RefuseMarkerManager, true);

// The values come from UserMarkerKind, so script constants equal the kinds that AddMarker's switch
// tests.
const CJSConstantSpec kMarkerConstants[] = {{double(UserMarkerKind::kOther), "knMarkerOther"},
                                            {double(UserMarkerKind::kShowing), "knMarkerShowing"},
                                            {double(UserMarkerKind::kTitle), "knMarkerTitle"},
                                            {double(UserMarkerKind::kSearch), "knMarkerSearch"},
                                            {0, nullptr}};

}  // namespace

bool DefineMarkerClasses(CScriptEngine& engine)
{
    JSContext* cx = engine.GetContext();
    // Without a context nothing is registered.
    if (!cx)
        return false;
    // The CEnter object keeps the engine entered until this function returns.
    CScriptEngine::CEnter enter(engine);
    // Stops at the first class that fails. The constants are defined only when both classes
    // succeed.
    for (const CJSClassRecord* pRecord : {&g_markerManagerClass, &g_markerClass})
        if (!DefineClass(engine, *pRecord))
            return false;
    return DefineConstants(cx, engine.GetGlobalObject(), kMarkerConstants);
}

bool GetMarkerManagerObject(CScriptEngine& engine, JS::HandleObject app, JS::MutableHandleValue result)
{
    JSContext* cx = engine.GetContext();
    // Reads app.markerManager first, so later calls return the object stored there.
    if (!JS_GetProperty(cx, app, "markerManager", result))
        return false;
    // Only a non-object value leads to the object being defined on app.
    if (result.isObject())
        return true;
    JSObject* obj = DefineStaticObject(engine, app, "markerManager", g_markerManagerClass, nullptr);
    if (!obj)
        return false;
    result.setObject(*obj);
    return true;
}
