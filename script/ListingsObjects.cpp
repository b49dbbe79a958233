/*
 * Exposes the listings to scripts. Category and Channel objects wrap a native pointer, and their
 * GetProperty answers a property by switching on the tiny id that the property table pairs with
 * its script name. MakeArray, CategoryValue and ChannelValue turn native items into script values.
 * ListingsManager and ChannelManager are classes whose constructor always fails in script, so each
 * app gets its instance from GetManagerObject, which creates it on the first request and stores it
 * on app. DefineListingsClasses must run before those objects are used: it registers the classes,
 * then the constants, then the marker classes.
 */
#include "script/ListingsObjects.h"

#include <js/Array.h>

#include <algorithm>
#include <cstdint>

#include "listings/Category.h"
#include "listings/Channel.h"
#include "listings/ChannelGroups.h"
#include "listings/ChannelManager.h"
#include "listings/ProgrammeDB.h"
#include "listings/ProgrammeDBManager.h"
#include "script/ChannelAssignmentObject.h"
#include "script/GlobalFunctions.h"
#include "script/JSObject.h"
#include "script/MarkersObject.h"
#include "script/ProgrammeObject.h"

namespace {

// ---- Category -------------------------------------------------------------------------------

class CJSCategory : public CJSObject {
public:
    // Tiny ids for kCategoryProperties. Any other id falls through to the base class.
    enum { kName = 1, kID = 2 };
    explicit CJSCategory(CCategoryPtr pCategory) : m_pCategory(std::move(pCategory)) {}

    // Returns false only when the name string cannot be made. The id is set as a script number.
    bool GetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp) override
    {
        if (nTinyId == kName)
            return TextValue(cx, m_pCategory->GetName(), vp);
        if (nTinyId == kID) {
            vp.setNumber(m_pCategory->GetID());
            return true;
        }
        return CJSObject::GetProperty(cx, obj, nTinyId, vp);
    }

private:
    CCategoryPtr m_pCategory;
};

// Pairs each script name with its tiny id. The all-null entry ends the table.
const CJSPropertySpec kCategoryProperties[] = {
    {"name", CJSCategory::kName, true}, {"id", CJSCategory::kID, true}, {nullptr, 0, false}};
const CJSClassRecord g_categoryClass("Category", nullptr, kCategoryProperties, nullptr, false);

// ---- Channel --------------------------------------------------------------------------------

class CJSChannel : public CJSObject {
public:
    // Tiny ids for kChannelProperties; each has its own case in GetProperty.
    enum { kName = 1, kID = 2, kImageFilename = 3, kURL = 4 };
    explicit CJSChannel(CChannelPtr pChannel) : m_pChannel(std::move(pChannel)) {}

    // The text properties fail only when their string cannot be made. An unknown id goes to the
    // base class.
    bool GetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp) override
    {
        switch (nTinyId) {
        case kName:
            return TextValue(cx, m_pChannel->GetName(), vp);
        case kID:
            vp.setNumber(m_pChannel->GetID());
            return true;
        case kImageFilename:
            return TextValue(cx, m_pChannel->GetImageFileName(), vp);
        case kURL:
            return TextValue(cx, m_pChannel->GetWebAddress(), vp);
        default:
            return CJSObject::GetProperty(cx, obj, nTinyId, vp);
        }
    }

private:
    CChannelPtr m_pChannel;
};

// Channels of this program all come from the listings service.
bool IsUserChannel(JSContext*, unsigned argc, JS::Value* vp)
{
    // Ignores any arguments it is given and answers false every time.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setBoolean(false);
    return true;
}

// isUserChannel declares no arguments. The table ends with JS_FS_END.
const JSFunctionSpec kChannelMethods[] = {JS_FN("isUserChannel", IsUserChannel, 0, 0), JS_FS_END};
const CJSPropertySpec kChannelProperties[] = {{"name", CJSChannel::kName, true},
                                              {"id", CJSChannel::kID, true},
                                              {"imageFilename", CJSChannel::kImageFilename, true},
                                              {"url", CJSChannel::kURL, true},
                                              {nullptr, 0, false}};
const CJSClassRecord g_channelClass("Channel", kChannelMethods, kChannelProperties, nullptr, false);

// A script object for each item, in an array; false after a report.
template <class TNative, class TItem>
bool MakeArray(JSContext* cx, const CJSClassRecord& record, const std::vector<TItem>& items,
               JS::MutableHandleValue rval)
{
    // The engine is needed because NewInstance takes it to bind each native object.
    CScriptEngine* pEngine = CScriptEngine::FromContext(cx);
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    // Returns false without touching rval when there is no engine or the array cannot be made.
    if (!pEngine || !array)
        return false;
    // Post-incrementing gives indexes 0, 1, 2 and so on in the order of items. An empty vector
    // gives an empty array.
    uint32_t nIndex = 0;
    for (const TItem& item : items) {
        // A new native object is made for each item. The rooted handle keeps the script object
        // alive while it is stored.
        JS::RootedObject obj(cx, NewInstance(*pEngine, record, new TNative(item)));
        // The first failure abandons the partly filled array, and rval is not set.
        if (!obj || !JS_SetElement(cx, array, nIndex++, obj))
            return false;
    }
    rval.setObject(*array);
    return true;
}

std::vector<CChannelPtr> AllChannels()
{
    // Without a channel manager the list is empty, so getChannels answers an empty array.
    const std::shared_ptr<CChannelManager> pManager = CChannelManager::Get();
    return pManager ? pManager->GetChannels() : std::vector<CChannelPtr>();
}

// ---- ListingsManager ------------------------------------------------------------------------

bool IsDBEmpty(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "isDBEmpty", 0, true))
        return false;
    CProgrammeDBFlat* pDatabase = CProgrammeDBManager::Instance().GetDatabase();
    // Also answers true when no database is loaded.
    args.rval().setBoolean(!pDatabase || pDatabase->IsListingsEmpty());
    return true;
}

bool GetCategories(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The argument check short-circuits, so a bad call builds no array.
    return JSCheckArgCount(cx, args, "getCategories", 0, true) &&
           MakeArray<CJSCategory>(cx, g_categoryClass, CCategoryList::Instance().GetSortedCategories(), args.rval());
}

bool GetChannels(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    return JSCheckArgCount(cx, args, "getChannels", 0, true) &&
           MakeArray<CJSChannel>(cx, g_channelClass, AllChannels(), args.rval());
}

// (from, to[, sort mode[, ascending with placeholders]]): the programmes of the whole line-up.
bool GetProgrammeListForTimeRange(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "getProgrammeListForTimeRange", 2, false))
        return false;
    const CDateTime from = DateArgument(cx, args[0]);
    // The second date is parsed only after the first one is valid. If the first is invalid, to
    // stays default-constructed and the same failure follows.
    const CDateTime to = from.IsValid() ? DateArgument(cx, args[1]) : CDateTime();
    if (!from.IsValid() || !to.IsValid())
        return JSFail(cx, "%s", "getProgrammeForTimeRange needs a date/time range");
    // With no third argument the sort mode is 0, which is knListSortUnsorted in
    // kListingsConstants.
    const int32_t nSortMode = args.length() > 2 ? JSValueToInt(cx, args[2]) : 0;
    // A fourth argument sets the direction. Otherwise the direction is ascending only for a plain
    // two-argument call. For example, (from, to) is ascending, (from, to, 7) is not, and (from,
    // to, 7, true) is.
    const bool bAscending = args.length() > 3 ? JSValueToBool(cx, args[3]) : args.length() == 2;

    // Listings times are unsigned 32-bit seconds: a date outside them stands for their nearest end.
    auto listingsTime = [](const CDateTime& time) {
        // For example, a time of -5 becomes 0 and 5000000000 becomes 4294967295, so an
        // out-of-range date selects up to the edge of the listings.
        return static_cast<uint32_t>(std::clamp<int64_t>(time.GetTime(), 0, UINT32_MAX));
    };
    CProgrammeList found;
    // With no database, found stays empty and the call still answers an empty array.
    if (CProgrammeDBFlat* pDatabase = CProgrammeDBManager::Instance().GetDatabase())
        pDatabase->GetProgrammeList(nullptr, listingsTime(from), listingsTime(to), found, bAscending);
    // Re-sorts what the database returned by the requested mode and direction before it is turned
    // into the script array.
    CProgrammeList sorted(nSortMode, bAscending);
    for (const CProgrammePtr& pProgramme : found)
        sorted.Add(pProgramme);
    return ProgrammeArray(cx, sorted, args.rval());
}

// Used as the class constructor: it reports an error and returns null, so creating the object from
// script fails.
CJSObject* RefuseListingsManager(JSContext* cx, const JS::CallArgs&)
{
    JSFail(cx, "%s", "ListingsManager objects cannot be created within script");
    return nullptr;
}

const JSFunctionSpec kListingsManagerMethods[] = {
    JS_FN("isDBEmpty", IsDBEmpty, 0, 0), JS_FN("getCategories", GetCategories, 0, 0),
    JS_FN("getChannels", GetChannels, 0, 0), JS_FN("getProgrammeListForTimeRange", GetProgrammeListForTimeRange, 2, 0),
    JS_FS_END};
const CJSClassRecord g_listingsManagerClass("ListingsManager", kListingsManagerMethods, nullptr, RefuseListingsManager,
                                            true);

// ---- ChannelManager -------------------------------------------------------------------------

bool IsChannelSelected(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "isChannelSelected", 1, false))
        return false;
    // The argument is cast to uint32_t, so a negative number wraps; for example, -1 is looked up
    // as 4294967295.
    args.rval().setBoolean(CChannelGroups::Instance().HasChannel(static_cast<uint32_t>(JSValueToInt(cx, args[0]))));
    return true;
}

bool GetChannelFromID(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "getChannelFromID", 1, false))
        return false;
    const uint32_t uID = static_cast<uint32_t>(JSValueToInt(cx, args[0]));
    const std::shared_ptr<CChannelManager> pManager = CChannelManager::Get();
    // Answers null when there is no channel manager or no channel with that id, because
    // ChannelValue maps a null native to script null.
    return ChannelValue(cx, pManager ? pManager->GetChannel(uID) : nullptr, args.rval());
}

bool GetChannelFromName(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "getChannelFromName", 1, false))
        return false;
    const std::string name = JSValueToText(cx, args[0]);
    const std::shared_ptr<CChannelManager> pManager = CChannelManager::Get();
    // The name is converted to text first. Both a missing manager and an unknown name give null.
    return ChannelValue(cx, pManager ? pManager->GetChannelByName(name) : nullptr, args.rval());
}

CJSObject* RefuseChannelManager(JSContext* cx, const JS::CallArgs&)
{
    JSFail(cx, "%s", "ChannelManager objects cannot be created within script");
    return nullptr;
}

const JSFunctionSpec kChannelManagerMethods[] = {JS_FN("isChannelSelected", IsChannelSelected, 1, 0),
                                                 JS_FN("getChannelFromID", GetChannelFromID, 1, 0),
                                                 JS_FN("getChannelFromName", GetChannelFromName, 1, 0), JS_FS_END};
const CJSClassRecord g_channelManagerClass("ChannelManager", kChannelManagerMethods, nullptr, RefuseChannelManager,
                                           true);

// ---- constants ------------------------------------------------------------------------------

const CJSConstantSpec kListingsConstants[] = {{0, "knListSortUnsorted"},
                                              {1, "knProgListSortChannel"},
                                              {2, "knProgListSortOldButMustStayFavourite"},
                                              {3, "knProgListSortOldButMustStayReminder"},
                                              {4, "knProgListSortOldButMustStaySmartSearch"},
                                              {5, "knProgListSortCategory"},
                                              {6, "knProgListSortProgrammeName"},
                                              {7, "knProgListSortDate"},
                                              {8, "knProgListSortStartTime"},
                                              {9, "knProgListSortEndTime"},
                                              {10, "knProgListSortDuration"},
                                              {11, "knProgListSortVideoPlus"},
                                              {12, "knProgListSortEPG"},
                                              {13, "knProgListSortDay"},
                                              {14, "knProgListSortMarkers"},
                                              {15, "knProgListSortSeries"},
                                              {16, "knProgListSortEpisode"},
                                              {17, "knProgListSortNowNext"},
                                              {18, "knProgListSortLongDate"},
                                              {19, "knProgListSortEpisodeName"},
                                              {20, "knProgListSortCertificate"},
                                              {21, "knProgListSortRating"},
                                              {0, "knGuests"},
                                              {1, "knStars"},
                                              {2, "knDirectors"},
                                              {3, "knProducers"},
                                              {4, "knWriters"},
                                              {0, nullptr}};

// Shared by both manager getters. The property is read first, so repeated calls return the same
// object stored on app.
bool GetManagerObject(CScriptEngine& engine, JS::HandleObject app, const char* pszName, const CJSClassRecord& record,
                      JS::MutableHandleValue result)
{
    JSContext* cx = engine.GetContext();
    if (!JS_GetProperty(cx, app, pszName, result))
        return false;
    // Any non-object value, such as undefined, leads to defining the object on app under that
    // name.
    if (result.isObject())
        return true;
    JSObject* obj = DefineStaticObject(engine, app, pszName, record, nullptr);
    if (!obj)
        return false;
    result.setObject(*obj);
    return true;
}

}  // namespace

bool DefineListingsClasses(CScriptEngine& engine)
{
    JSContext* cx = engine.GetContext();
    // Without a context nothing is registered.
    if (!cx)
        return false;
    // The CEnter object keeps the engine entered until this function returns.
    CScriptEngine::CEnter enter(engine);
    // Stops at the first class that fails, so the classes after it in this list are left
    // undefined.
    for (const CJSClassRecord* pRecord : {&g_listingsManagerClass, &g_channelManagerClass, &g_categoryClass,
                                          &g_channelClass, &g_channelAssignmentClass, &g_programmeClass})
        if (!DefineClass(engine, *pRecord))
            return false;
    // Constants are defined before the marker classes. If the constants fail, the marker classes
    // are not defined.
    return DefineConstants(cx, engine.GetGlobalObject(), kListingsConstants) && DefineMarkerClasses(engine);
}

bool GetListingsManagerObject(CScriptEngine& engine, JS::HandleObject app, JS::MutableHandleValue result)
{
    return GetManagerObject(engine, app, "listingsManager", g_listingsManagerClass, result);
}

bool GetChannelManagerObject(CScriptEngine& engine, JS::HandleObject app, JS::MutableHandleValue result)
{
    return GetManagerObject(engine, app, "channelManager", g_channelManagerClass, result);
}

bool TextValue(JSContext* cx, const std::string& text, JS::MutableHandleValue vp)
{
    // On failure vp is left unchanged and false is returned.
    JSString* str = JSNewText(cx, text);
    if (!str)
        return false;
    vp.setString(str);
    return true;
}

bool NativeValue(JSContext* cx, const CJSClassRecord& record, CJSObject* pNative, JS::MutableHandleValue rval)
{
    // A null native means no item, so the script sees null and the call still succeeds.
    if (!pNative) {
        rval.setNull();
        return true;
    }
    CScriptEngine* pEngine = CScriptEngine::FromContext(cx);
    // With no engine there is no instance, so the call fails.
    JSObject* obj = pEngine ? NewInstance(*pEngine, record, pNative) : nullptr;
    if (!obj) {
        // The native is deleted here only when there was no engine to give it to. Once NewInstance
        // has been called, this function does not delete it.
        if (!pEngine)
            delete pNative;
        return false;
    }
    rval.setObject(*obj);
    return true;
}

bool CategoryValue(JSContext* cx, const CCategoryPtr& pCategory, JS::MutableHandleValue rval)
{
    // A null category becomes script null rather than an error.
    return NativeValue(cx, g_categoryClass, pCategory ? new CJSCategory(pCategory) : nullptr, rval);
}

bool ChannelValue(JSContext* cx, const CChannelPtr& pChannel, JS::MutableHandleValue rval)
{
    // A null channel becomes script null, which is what the not-found cases of ChannelManager
    // answer.
    return NativeValue(cx, g_channelClass, pChannel ? new CJSChannel(pChannel) : nullptr, rval);
}
