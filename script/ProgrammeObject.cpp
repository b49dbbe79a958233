/*
 * Wraps shared programmes in script objects of class Programme for the theme script. CJSProgramme
 * keeps the shared pointer and answers each property through its tiny id, which kProperties pairs
 * with the script name. The functions in kMethods reach the same wrapper through This, which
 * checks the call's arguments and that this is a Programme before any method reads it.
 * ProgrammeArray and ProgrammeValue make new wrappers through NativeValue under g_programmeClass,
 * and ProgrammeOfObject goes the other way, from a script object back to the shared programme.
 */
#include "script/ProgrammeObject.h"

#include <js/Array.h>
#include <js/Date.h>

#include "listings/ProgrammeDBManager.h"
#include "script/ChannelAssignmentObject.h"
#include "script/ListingsObjects.h"

namespace {

// Holds a shared pointer to the programme, so the programme stays alive for as long as this
// wrapper holds it, whatever else lets it go.
class CJSProgramme : public CJSObject {
public:
    // Tiny ids, counted up from 1; each must be the id that its name carries in kProperties, or
    // that script name reads another field.
    enum {
        kID = 1,
        kName,
        kStartDate,
        kEndDate,
        kChannelAssignment,
        kCategory,
        kSeriesNumber,
        kEpisodeNumber,
        kEpisodeName,
        kEpisodeDetails,
        kYear,
        kStarRating,
        kCertificate,
        kSpecialEpisode,
        kDescription,
        kScheduleDescription,
        kQualifiers
    };
    // Get and GetProperty dereference the pointer without a check, so the programme must not be
    // null; ProgrammeValue passes a null native to NativeValue rather than build a wrapper of
    // nothing.
    explicit CJSProgramme(CProgrammePtr pProgramme) : m_pProgramme(std::move(pProgramme)) {}

    const CProgramme& Get() const { return *m_pProgramme; }
    const CProgrammePtr& GetShared() const { return m_pProgramme; }

    // Two switches: the first answers the fields read from the programme itself, and only the ids
    // it leaves reach GetDetails, so reading name or startDate never touches the details. For
    // example, year has id kYear, falls through the first switch's default and is answered by
    // details.GetYear(); an id that neither switch knows goes to the base class.
    bool GetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp) override
    {
        const CProgramme& programme = *m_pProgramme;
        switch (nTinyId) {
        case kID:
            vp.setNumber(programme.GetProgrammeID());
            return true;
        case kName:
            return TextValue(cx, programme.GetTitle(), vp);
        case kStartDate:
            return DateValue(cx, programme.GetStart(), vp);
        case kEndDate:
            return DateValue(cx, programme.GetEnd(), vp);
        case kChannelAssignment:
            return ChannelAssignmentValue(cx, programme.GetChannelAssignment(), vp);
        case kCategory:
            return CategoryValue(cx, programme.GetCategory(), vp);
        case kScheduleDescription:
            return TextValue(cx, programme.GetScheduleDescription(), vp);
        default:
            break;
        }
        const CProgrammeDetails& details = programme.GetDetails();
        switch (nTinyId) {
        case kSeriesNumber:
            vp.setInt32(details.GetSeriesNumber());
            return true;
        case kEpisodeNumber:
            vp.setInt32(details.GetEpisodeNumber());
            return true;
        case kEpisodeName:
            return TextValue(cx, details.GetEpisodeName(), vp);
        case kEpisodeDetails:
            return TextValue(cx, details.GetEpisodeDetails(), vp);
        case kYear:
            vp.setInt32(details.GetYear());
            return true;
        case kStarRating:
            vp.setInt32(details.GetStarRating());
            return true;
        case kCertificate:
            return TextValue(cx, details.GetCertificate(), vp);
        case kSpecialEpisode:
            vp.setBoolean(details.IsSpecialEpisode());
            return true;
        case kDescription:
            return TextValue(cx, details.GetDescription(), vp);
        case kQualifiers:
            return TextValue(cx, details.GetQualifiers(), vp);
        default:
            return CJSObject::GetProperty(cx, obj, nTinyId, vp);
        }
    }

private:
    // A Date of the programme's instant, so that its local year, month, day, hour, minute and
    // second are the programme's. (Built from those fields it would be an hour out for the
    // times that come twice when the clocks go back.)
    static bool DateValue(JSContext* cx, const CDateTime& time, JS::MutableHandleValue vp)
    {
        // GetTime is scaled by 1000 to the milliseconds a Date counts, so 1,000,000 becomes
        // 1,000,000,000. TimeClip turns a value outside the range a Date allows into NaN, which
        // gives an invalid Date rather than a failure.
        JSObject* date = JS::NewDateObject(cx, JS::TimeClip(static_cast<double>(time.GetTime()) * 1000.0));
        if (!date)
            return false;
        vp.setObject(*date);
        return true;
    }

    CProgrammePtr m_pProgramme;
};

// The shared start of every method: null when the argument count check fails or when JSThisNative
// finds no wrapper for this under g_programmeClass; each caller then returns false without setting
// its result.
const CJSProgramme* This(JSContext* cx, const JS::CallArgs& args, const char* pszName, unsigned nArgs)
{
    if (!JSCheckArgCount(cx, args, pszName, nArgs, true))
        return nullptr;
    return JSThisNative<CJSProgramme>(cx, args, g_programmeClass);
}

bool IsOld(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const CJSProgramme* pThis = This(cx, args, "isOld", 0);
    if (!pThis)
        return false;
    args.rval().setBoolean(pThis->Get().IsOld());
    return true;
}

bool IsOnNow(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const CJSProgramme* pThis = This(cx, args, "isOnNow", 0);
    if (!pThis)
        return false;
    args.rval().setBoolean(pThis->Get().IsOnNow());
    return true;
}

// Builds an array holding the texts in their order, index i for texts[i]; an empty vector gives an
// empty array. The first text or element that fails ends it with false, and rval is then left
// unset.
bool TextArray(JSContext* cx, const std::vector<std::string>& texts, JS::MutableHandleValue rval)
{
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
        return false;
    for (uint32_t i = 0; i < texts.size(); ++i) {
        JS::RootedValue value(cx);
        if (!TextValue(cx, texts[i], &value) || !JS_SetElement(cx, array, i, value))
            return false;
    }
    rval.setObject(*array);
    return true;
}

// getPeople(role): the role is an index into kRoles, so getPeople(1) lists the starring people,
// and getPeople(5) fails the call with an error.
bool GetPeople(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // In the order of the constants knGuests ... knWriters.
    static const char* const kRoles[] = {kRoleGuestStarring, kRoleStarring, kRoleDirector, kRoleProducer, kRoleWriter};
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const CJSProgramme* pThis = This(cx, args, "getPeople", 1);
    if (!pThis)
        return false;
    const int32_t nRole = JSValueToInt(cx, args[0]);
    // Five roles, indices 0 to 4; this keeps kRoles[nRole] inside the table.
    if (nRole < 0 || nRole > 4)
        return JSFail(cx, "Unknown parameter value passed '%d'", nRole);
    return TextArray(cx, pThis->Get().GetDetails().GetPeople(kRoles[nRole]), args.rval());
}

bool GetKeywords(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const CJSProgramme* pThis = This(cx, args, "getKeywords", 0);
    if (!pThis)
        return false;
    // A programme keeps its keywords as indices into the shared keyword list of the programme
    // database manager; each index is turned into its name here, in the programme's order.
    const CKeywordList& keywords = CProgrammeDBManager::Instance().GetKeywords();
    std::vector<std::string> names;
    for (const uint16_t nIndex : pThis->Get().GetKeywords())
        names.push_back(keywords.GetKeyword(nIndex));
    return TextArray(cx, names, args.rval());
}

bool GetTimeSummary(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const CJSProgramme* pThis = This(cx, args, "getTimeSummary", 0);
    // The && stops at a null pThis, so a failed This gives false without reading the programme.
    return pThis && TextValue(cx, pThis->Get().GetTimeSummary(), args.rval());
}

bool GetDurationSummary(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const CJSProgramme* pThis = This(cx, args, "getDurationSummary", 0);
    return pThis && TextValue(cx, pThis->Get().GetDurationSummary(), args.rval());
}

// The methods that every Programme has; the numbers are the argument counts each function declares
// to the script.
const JSFunctionSpec kMethods[] = {JS_FN("isOld", IsOld, 0, 0),
                                   JS_FN("isOnNow", IsOnNow, 0, 0),
                                   JS_FN("getPeople", GetPeople, 1, 0),
                                   JS_FN("getKeywords", GetKeywords, 0, 0),
                                   JS_FN("getTimeSummary", GetTimeSummary, 0, 0),
                                   JS_FN("getDurationSummary", GetDurationSummary, 0, 0),
                                   JS_FS_END};

// Script name and tiny id of each property; GetProperty must answer every id listed here, and the
// null entry ends the list.
const CJSPropertySpec kProperties[] = {{"id", CJSProgramme::kID, true},
                                       {"name", CJSProgramme::kName, true},
                                       {"startDate", CJSProgramme::kStartDate, true},
                                       {"endDate", CJSProgramme::kEndDate, true},
                                       {"channelAssignment", CJSProgramme::kChannelAssignment, true},
                                       {"category", CJSProgramme::kCategory, true},
                                       {"seriesNumber", CJSProgramme::kSeriesNumber, true},
                                       {"episodeNumber", CJSProgramme::kEpisodeNumber, true},
                                       {"episodeName", CJSProgramme::kEpisodeName, true},
                                       {"episodeDetails", CJSProgramme::kEpisodeDetails, true},
                                       {"year", CJSProgramme::kYear, true},
                                       {"starRating", CJSProgramme::kStarRating, true},
                                       {"certificate", CJSProgramme::kCertificate, true},
                                       {"specialEpisode", CJSProgramme::kSpecialEpisode, true},
                                       {"description", CJSProgramme::kDescription, true},
                                       {"scheduleDescription", CJSProgramme::kScheduleDescription, true},
                                       {"qualifiers", CJSProgramme::kQualifiers, true},
                                       {nullptr, 0, false}};

}  // namespace

// Other code tells a Programme by comparing an object's JSClass with this record's, so Programme
// objects must be made through it.
const CJSClassRecord g_programmeClass("Programme", kMethods, kProperties, nullptr, false);

// Each programme gets its own new wrapper, at indices counted from 0; the first wrapper or element
// that fails ends it with false before rval is set.
bool ProgrammeArray(JSContext* cx, const CProgrammeList& list, JS::MutableHandleValue rval)
{
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
        return false;
    uint32_t nIndex = 0;
    for (const CProgrammePtr& pProgramme : list) {
        JS::RootedValue value(cx);
        if (!NativeValue(cx, g_programmeClass, new CJSProgramme(pProgramme), &value) ||
            !JS_SetElement(cx, array, nIndex++, value))
            return false;
    }
    rval.setObject(*array);
    return true;
}

bool ProgrammeValue(JSContext* cx, const CProgrammePtr& pProgramme, JS::MutableHandleValue rval)
{
    // A null programme makes no wrapper; NativeValue gets null and decides what the script sees.
    return NativeValue(cx, g_programmeClass, pProgramme ? new CJSProgramme(pProgramme) : nullptr, rval);
}

CProgrammePtr ProgrammeOfObject(JSObject* obj)
{
    // dynamic_cast, so an object whose native belongs to another CJSObject class gives null
    // instead of a wrong pointer, as does a null from FromObject.
    const auto* pProgramme = dynamic_cast<const CJSProgramme*>(CJSObject::FromObject(obj));
    return pProgramme ? pProgramme->GetShared() : nullptr;
}
