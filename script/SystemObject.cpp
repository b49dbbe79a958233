/*
 * Defines the script global "system", a static object whose native methods reach the desktop and
 * the application. Most natives check their argument count first and set the answer through
 * args.rval(). Failures are handled in different ways: some are reported while the call still
 * answers a value, so the script goes on, and others return false, which ends the calling script.
 * DefineSystemObject places the object on the engine's global object, so the engine needs a global
 * object before it is called.
 */
#include "script/SystemObject.h"

#include "foundation/Exceptions.h"
#include "images/Image.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Tray.h"
#include "script/AppObject.h"
#include "script/ImageObject.h"
#include "script/PathsObject.h"

namespace {

// The desktop's "open" action for files and web addresses.
constexpr char kOpenProgram[] = "/usr/bin/xdg-open";

bool ShellExecute(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "shellExecute", 1, false))
        return false;
    const std::string file = JSValueToText(cx, args[0]);
    const std::string parameters = args.length() > 1 ? JSValueToText(cx, args[1]) : std::string();
    // xdg-open gets a single argument: the file, or the parameters when the file is empty. When a
    // file is given, the parameters are only used in the failure message.
    if (!plat::SpawnDetached(kOpenProgram, {file.empty() ? parameters : file})) {
        // A failed spawn is reported, yet the call still returns true and answers 0, so the script
        // keeps running; 1 means the spawn succeeded.
        JSReport(cx, "Failed to ShellExecute: %s - %s", file.c_str(), parameters.c_str());
        args.rval().setInt32(0);
        return true;
    }
    args.rval().setInt32(1);
    return true;
}

bool GetCountryCode(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "getCountryCode", 0, true))
        return false;
    JSString* str = JSNewText(cx, plat::GetLocaleTexts().countryCode);
    if (!str)
        return false;
    args.rval().setString(str);
    return true;
}

bool GetFolderPath(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CAppObject* pApp = CAppObject::Get();
    // Without an application object the call fails with a message and ends the calling script.
    if (!pApp)
        return JSFail(cx, "%s", "getFolderPath - no application");
    return ScriptGetFolderPath(cx, args, "getFolderPath", pApp->GetPaths());
}

bool DoesImageExist(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "doesImageExist", 1, false))
        return false;
    // True when the image library answers an image for the name; the image itself is not kept.
    args.rval().setBoolean(GetImage(JSValueToText(cx, args[0])) != nullptr);
    return true;
}

// An Image for the image library's image of that name. A call with exactly two arguments, and
// a name that loads nothing, end the calling script without a message.
bool GetImageObject(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "getImage", 1, false))
        return false;
    if (args.length() == 2)
        return false;
    CImagePtr pImage = GetImage(JSValueToText(cx, args[0]));
    // The loaded image moves into the new object; a null from NewImageObject also ends the script.
    JSObject* image = pImage ? NewImageObject(cx, std::move(pImage)) : nullptr;
    if (!image)
        return false;
    args.rval().setObject(*image);
    return true;
}

bool IsInternetAvailable(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "isInternetAvailable", 0, true))
        return false;
    CAppObject* pApp = CAppObject::Get();
    // False both when there is no application object and when the application reports no
    // connection.
    args.rval().setBoolean(pApp && pApp->IsInternetAvailable());
    return true;
}

// The side in pixels of the notification area's icons, so that a theme can hand over the picture
// it drew for that size rather than one scaled to it.
bool GetTrayIconSize(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "getTrayIconSize", 0, true))
        return false;
    args.rval().setInt32(plat::GetTrayIconSize());
    return true;
}

// Each declared length is the count the native requires; shellExecute's optional second argument
// is not counted.
const JSFunctionSpec kSystemMethods[] = {
    JS_FN("shellExecute", ShellExecute, 1, 0),       JS_FN("getCountryCode", GetCountryCode, 0, 0),
    JS_FN("getFolderPath", GetFolderPath, 1, 0),     JS_FN("getImage", GetImageObject, 1, 0),
    JS_FN("doesImageExist", DoesImageExist, 1, 0),   JS_FN("isInternetAvailable", IsInternetAvailable, 0, 0),
    JS_FN("getTrayIconSize", GetTrayIconSize, 0, 0), JS_FS_END};

const CJSClassRecord g_systemClass("System", kSystemMethods, nullptr, nullptr, false);

}  // namespace

// False when DefineStaticObject answers null.
bool DefineSystemObject(CScriptEngine& engine)
{
    return DefineStaticObject(engine, engine.GetGlobalObject(), "system", g_systemClass, nullptr) != nullptr;
}
