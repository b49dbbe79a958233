/*
 * Defines the script's global functions and message-box constants. Also provides two converters
 * that other script files use: ScriptValueText turns any script value into UTF-8 text, and
 * DateArgument reads a script Date as a CDateTime. Functions that need the application reach it
 * through CAppObject::Get; when that answers null they fall back to empty text, false or no
 * output. DefineGlobalFunctions needs the engine to have a context and installs everything inside
 * one engine entry.
 */
#include "script/GlobalFunctions.h"

#include <cmath>
#include <cstdint>

#include <js/Conversions.h>

#include "listings/DateTime.h"
#include "platform/MessageBox.h"
#include "script/AppObject.h"
#include "script/JSObject.h"
#include "ui/HTMLEscape.h"

namespace {

std::string AppName()
{
    CAppObject* pApp = CAppObject::Get();
    // With no application object the caption is empty.
    return pApp ? pApp->GetName() : std::string();
}

bool SetText(JSContext* cx, const JS::CallArgs& args, const std::string& text)
{
    // A failed string allocation fails the call without setting a result.
    JSString* str = JSNewText(cx, text);
    if (!str)
        return false;
    args.rval().setString(str);
    return true;
}

bool DebugOut(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string text;
    // Each argument is converted as String() would convert it and joined with single spaces, so
    // debugOut("a", 1) logs "a 1". With no arguments only the prefix is logged.
    for (unsigned i = 0; i < args.length(); ++i) {
        if (i)
            text += ' ';
        text += ScriptValueText(cx, args[i]);
    }
    // The text goes in as an argument, never as a format, so "%" needs no doubling.
    if (CAppObject* pApp = CAppObject::Get())
        pApp->ReportText(FormatScriptText("\t\tDEBUG: %s", text.c_str()));
    args.rval().setUndefined();
    return true;
}

bool GetCommandLineArgument(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "GetCommandLineArgument", 1, false))
        return false;
    CAppObject* pApp = CAppObject::Get();
    // Answers the empty text when there is no application object; otherwise it answers whatever
    // GetValue gives for the name.
    return SetText(cx, args, pApp ? pApp->GetArguments().GetValue(JSValueToText(cx, args[0])) : std::string());
}

bool DoesCommandLineArgumentExist(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "DoesCommandLineArgumentExist", 1, false))
        return false;
    CAppObject* pApp = CAppObject::Get();
    args.rval().setBoolean(pApp && pApp->GetArguments().Exists(JSValueToText(cx, args[0])));
    return true;
}

bool Alert(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "js_alert", 1, false))
        return false;
    // Uses owner window 0 and an OK button only; the caption is the application's name.
    plat::MessageBox(0, JSValueToText(cx, args[0]), AppName(), plat::MB_OK);
    args.rval().setUndefined();
    return true;
}

bool MessageBox(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "messageBox", 2, false))
        return false;
    const std::string text = JSValueToText(cx, args[0]);
    const std::string caption = JSValueToText(cx, args[1]);
    // The flags are optional, and a missing third argument gives 0. The button pressed comes back
    // as the int the platform answers, which the script compares with the knMBReturn constants.
    const uint32_t flags = args.length() > 2 ? static_cast<uint32_t>(JSValueToInt(cx, args[2])) : 0;
    args.rval().setInt32(plat::MessageBox(0, text, caption, flags));
    return true;
}

template <bool (CDateTime::*Text)(std::string&) const>
bool FormatDate(JSContext* cx, unsigned argc, JS::Value* vp, const char* pszName)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, pszName, 1, false))
        return false;
    std::string text;
    (DateArgument(cx, args[0]).*Text)(text);
    return SetText(cx, args, text);
}

bool FormatTime(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "formatTime", 1, false))
        return false;
    std::string text;
    // Follows the same steps as FormatDate, using the time text.
    DateArgument(cx, args[0]).GetTimeText(text);
    return SetText(cx, args, text);
}

bool FormatShortDate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return FormatDate<&CDateTime::GetShortDateText>(cx, argc, vp, "formatShortDate");
}

bool FormatLongDate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return FormatDate<&CDateTime::GetLongDateText>(cx, argc, vp, "formatLongDate");
}

// crashMe(): fails the program with a memory-access fault, which the crash handler reports.
// The write goes to an address in the first page, which is never mapped; it comes through a
// volatile so that the compiler cannot see what it is and must make the write as it stands.
bool CrashMe(JSContext* cx, unsigned argc, JS::Value* vp)
{
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 0;
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

bool RunGarbageCollector(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Takes exactly no arguments. Without an engine for the context it does nothing and still
    // succeeds.
    if (!JSCheckArgCount(cx, args, "runGarbageCollector", 0, true))
        return false;
    if (CScriptEngine* pEngine = CScriptEngine::FromContext(cx))
        pEngine->CollectGarbage();
    args.rval().setUndefined();
    return true;
}

// escapeHTML(text): the text for markup, with & < > " ' as references. Other values are turned
// into text as String() does; null and undefined give "".
bool EscapeHTMLText(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "escapeHTML", 1, false))
        return false;
    // Tested before conversion because String(null) and String(undefined) would give the words
    // "null" and "undefined".
    if (args[0].isNullOrUndefined())
        return SetText(cx, args, std::string());
    return SetText(cx, args, EscapeHTML(ScriptValueText(cx, args[0])));
}

const JSFunctionSpec kGlobalFunctions[] = {JS_FN("debugOut", DebugOut, 0, 0),
                                           JS_FN("getCommandLineArgument", GetCommandLineArgument, 1, 0),
                                           JS_FN("doesCommandLineArgumentExist", DoesCommandLineArgumentExist, 1, 0),
                                           JS_FN("alert", Alert, 1, 0),
                                           JS_FN("formatTime", FormatTime, 1, 0),
                                           JS_FN("formatShortDate", FormatShortDate, 1, 0),
                                           JS_FN("formatLongDate", FormatLongDate, 1, 0),
                                           JS_FN("crashMe", CrashMe, 0, 0),
                                           JS_FN("runGarbageCollector", RunGarbageCollector, 0, 0),
                                           JS_FN("messageBox", MessageBox, 2, 0),
                                           JS_FN("escapeHTML", EscapeHTMLText, 1, 0),
                                           JS_FS_END};

// Installed as global constants, so a script can pass the knMB flags to messageBox and compare its
// answer with the knMBReturn values. The list ends at the entry with a null name.
const CJSConstantSpec kMessageBoxConstants[] = {{plat::MB_OK, "knMBOK"},
                                                {plat::MB_OKCANCEL, "knMBOKCancel"},
                                                {plat::MB_YESNO, "knMBYesNo"},
                                                {plat::MB_YESNOCANCEL, "knMBYesNoCancel"},
                                                {plat::MB_RETRYCANCEL, "knMBRetryCancel"},
                                                {plat::MB_ABORTRETRYIGNORE, "knMBAbortRetryIgnore"},
                                                {6, "knMBCancelTryContinue"},
                                                {plat::MB_ICONEXCLAMATION, "knMBIconExclamation"},
                                                {plat::MB_ICONINFORMATION, "knMBIconInformation"},
                                                {plat::MB_ICONQUESTION, "knMBIconQuestion"},
                                                {plat::MB_ICONSTOP, "knMBIconStop"},
                                                {plat::MB_DEFBUTTON1, "knMBDefault1"},
                                                {plat::MB_DEFBUTTON2, "knMBDefault2"},
                                                {plat::MB_DEFBUTTON3, "knMBDefault3"},
                                                {0x300, "knMBDefault4"},
                                                {plat::IDYES, "knMBReturnYes"},
                                                {plat::IDNO, "knMBReturnNo"},
                                                {plat::IDOK, "knMBReturnOK"},
                                                {plat::IDCANCEL, "knMBReturnCancel"},
                                                {plat::IDABORT, "knMBReturnAbort"},
                                                {11, "knMBReturnContinue"},
                                                {plat::IDIGNORE, "knMBReturnIgnore"},
                                                {plat::IDRETRY, "knMBReturnRetry"},
                                                {10, "knMBReturnTryAgain"},
                                                {0, nullptr}};

}  // namespace

bool DefineGlobalFunctions(CScriptEngine& engine)
{
    JSContext* cx = engine.GetContext();
    if (!cx)
        return false;
    // Held to the end of the function, so both definitions run with the engine entered. Functions
    // are defined first, and the constants are not attempted if that fails.
    CScriptEngine::CEnter enter(engine);
    return engine.DefineFunctions(kGlobalFunctions) &&
           DefineConstants(cx, engine.GetGlobalObject(), kMessageBoxConstants);
}

std::string ScriptValueText(JSContext* cx, JS::HandleValue value)
{
    // ToString can fail, for example on a Symbol, and encoding can fail for lack of memory. Either
    // way the pending exception is cleared and the empty text is answered, so callers need no
    // check.
    JS::RootedString str(cx, JS::ToString(cx, value));
    JS::UniqueChars utf8 = str ? JS_EncodeStringToUTF8(cx, str) : nullptr;
    if (!utf8) {
        JS_ClearPendingException(cx);
        return std::string();
    }
    // Copies the characters into the answer before utf8 frees them at the end of the scope.
    return utf8.get();
}

CDateTime DateArgument(JSContext* cx, JS::HandleValue value)
{
    // Any non-object, a number included, is reported and answered with a default CDateTime.
    if (!value.isObject()) {
        JSReport(cx, "Variable is not an int, was (%s)", JS::InformalValueTypeName(value));
        return CDateTime();
    }
    // The Date's instant, to the minute: its local fields would name two instants in the hour
    // that comes twice when the clocks go back.
    JS::RootedObject date(cx, &value.toObject());
    JS::RootedValue result(cx);
    double milliseconds = 0;
    // Any object with a callable getTime is accepted, not only a Date. A throw from getTime or
    // from the number conversion is cleared and answered with a default CDateTime.
    if (!JS_CallFunctionName(cx, date, "getTime", JS::HandleValueArray::empty(), &result) ||
        !JS::ToNumber(cx, result, &milliseconds)) {
        JS_ClearPendingException(cx);
        return CDateTime();
    }
    // An invalid Date's getTime gives NaN, and casting NaN to an integer is undefined in C++, so
    // such values are turned away first.
    if (!std::isfinite(milliseconds))
        return CDateTime();
    // Milliseconds since the epoch, floored to whole minutes and converted to seconds. For
    // example, 90500 ms is minute 1, giving 60; -1 ms floors to minute -1, giving -60, so times
    // before the epoch also round down.
    return CDateTime(static_cast<int64_t>(std::floor(milliseconds / 60000.0)) * 60);
}
