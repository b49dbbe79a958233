// The theme engine's functions for the options sheet and the popups.
#include "script/PopupFunctions.h"

#include <js/Array.h>
#include <js/Object.h>

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "images/Image.h"
#include "listings/ChannelGroups.h"
#include "listings/ChannelManager.h"
#include "listings/MarkerManager.h"
#include "platform/Input.h"
#include "script/GeometryObjects.h"
#include "script/JSObject.h"
#include "script/ProgrammeObject.h"
#include "script/WindowObject.h"
#include "ui/HTMLEscape.h"
#include "ui/PopupMessage.h"
#include "ui/PopupProgrammeList.h"
#include "ui/PopupServices.h"
#include "ui/WindowSection.h"

namespace {

enum class ParentArgument { Window, NotAWindow, Failed };

// The popup's parent, the first argument: anything but a Window is reported with "First
// parameter is not a Window" (the function answers no value and the script goes on); a Window
// without its native object fails the call.
ParentArgument ParentWindowArgument(JSContext* cx, const JS::CallArgs& args, plat::HWND& hwndParent)
{
    hwndParent = 0;
    args.rval().setUndefined();
    JS::HandleValue value = args[0];
    if (!value.isObject() || JS::GetClass(&value.toObject()) != CJSWindow::ClassRecord().GetClass()) {
        JSReport(cx, "%s", "First parameter is not a Window");
        return ParentArgument::NotAWindow;
    }
    const auto* pWindow = static_cast<const CJSWindow*>(CJSObject::FromObject(&value.toObject()));
    if (!pWindow) {
        JSFail(cx, "%s", "Variable passed is not a CJSWindow object");
        return ParentArgument::Failed;
    }
    if (const CWindowSection* pSection = pWindow->GetWindowSection())
        hwndParent = pSection->GetHWND();
    return ParentArgument::Window;
}

// showOptions(window, [page]): true when the options sheet was closed with OK, after which the
// settings are saved; no value while a sheet is open already or for a first argument that is
// not a Window.
bool ShowOptions(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "showOptions", 1, false))
        return false;
    args.rval().setUndefined();
    IPopupServices* pServices = GetPopupServices();
    if (pServices && pServices->IsOptionsSheetOpen())
        return true;
    auto* pWindow = JSValueToNative<CJSWindow>(cx, args[0], CJSWindow::ClassRecord());
    if (!pWindow) {
        JSReport(cx, "%s", "Variable passed is not a Window object");
        return true;
    }
    const int32_t nPage = args.length() > 1 ? JSValueToInt(cx, args[1]) : 0;
    const plat::HWND hwndOwner = pWindow->GetWindowSection() ? pWindow->GetWindowSection()->GetHWND() : 0;
    bool bOK = false;
    if (!pServices) {
        LogWarning("showOptions: the options sheet is missing; page %d cannot be shown", int(nPage));
    } else if ((bOK = pServices->ShowOptionsSheet(hwndOwner, nPage))) {
        // What the user chose must survive a crash before the next save.
        if (CSettingsStore* pSettings = pServices->GetSettings())
            pSettings->Save();
    }
    args.rval().setBoolean(bOK);
    return true;
}

bool GetCursorPosition(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSObject* point = NewPointObject(cx, plat::GetCursorPos());
    if (!point)
        return false;
    args.rval().setObject(*point);
    return true;
}

// The arguments that a popup message's functions begin with: (window, banner HTML, message HTML,
// class name). False when the call ends here; `result` is then what the function answers.
bool ReadMessageArguments(JSContext* cx, const JS::CallArgs& args, const char* pszName, unsigned nCount,
                          CPopupMessage::Params& params, bool& result)
{
    result = false;
    if (!JSCheckArgCount(cx, args, pszName, nCount, false))
        return false;
    if (const ParentArgument parent = ParentWindowArgument(cx, args, params.hwndParent);
        parent != ParentArgument::Window) {
        result = parent == ParentArgument::NotAWindow;
        return false;
    }
    params.strBannerHTML = JSValueToText(cx, args[1]);
    params.strMessageHTML = JSValueToText(cx, args[2]);
    params.strClassName = JSValueToText(cx, args[3]);
    return true;
}

// showPopupMessage(window, banner HTML, message HTML, class name, display ms, width, close text)
bool ShowPopupMessage(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CPopupMessage::Params params;
    if (bool result = false; !ReadMessageArguments(cx, args, "showPopupMessage", 7, params, result))
        return result;
    // A negative time is no time: the message stays until it is closed.
    params.uDisplayTime = uint32_t(std::max<int32_t>(0, JSValueToInt(cx, args[4])));
    params.nWidth = JSValueToInt(cx, args[5]);
    params.strCloseText = JSValueToText(cx, args[6]);
    CPopupMessage::Show(params);
    return true;
}

// showPopupInput(window, banner HTML, message HTML, class name, width, text): the popup message
// with a text field holding the text, waited for; the text typed when Return answered it, null
// when it was closed otherwise.
bool ShowPopupInput(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CPopupMessage::Params params;
    if (bool result = false; !ReadMessageArguments(cx, args, "showPopupInput", 6, params, result))
        return result;
    params.nWidth = JSValueToInt(cx, args[4]);
    params.strInputText = args[5].isNullOrUndefined() ? std::string() : JSValueToText(cx, args[5]);
    params.strCloseText = "Cancel";
    std::string strText;
    if (!CPopupMessage::AskForText(params, strText)) {
        args.rval().setNull();
        return true;
    }
    JSString* text = JSNewText(cx, strText);
    if (!text)
        return false;
    args.rval().setString(text);
    return true;
}

// The popup's item for a programme: the channel's name for the logo's tooltip, and its logo.
PopupProgrammeItem MakeItem(CProgrammePtr pProgramme)
{
    PopupProgrammeItem item;
    CChannelPtr pChannel;
    if (const std::shared_ptr<CChannelManager> pManager = CChannelManager::Get())
        pChannel = pManager->GetChannel(pProgramme->GetChannelID());
    if (const CChannelAssignmentPtr& pAssignment = pProgramme->GetChannelAssignment())
        item.strChannelName = GetDisplayName(*pAssignment);
    else if (pChannel)
        item.strChannelName = pChannel->GetName();
    if (pChannel)
        item.pChannelLogo = GetImage(pChannel->GetImageFileName());
    // The first marker with an icon of the theme's: its picture, and the markers' names as its tip.
    std::string strNames;
    for (const CMarkerPtr& pMarker : CMarkerManager::Instance().GetMatchingMarkers(*pProgramme)) {
        if (!item.pMarkerIcon && pMarker->m_icon && !pMarker->m_icon->empty())
            item.pMarkerIcon = GetImage("THEMEIMG:" + *pMarker->m_icon);
        const auto pTemplate = CMarkerManager::Instance().GetTemplate(pMarker->m_nTypeID);
        strNames +=
            (strNames.empty() ? "" : "<br>") + EscapeHTML(pTemplate ? pTemplate->m_strName : pMarker->m_strName);
    }
    if (item.pMarkerIcon)
        item.strMarkerTip = strNames;
    item.pProgramme = std::move(pProgramme);
    return item;
}

// Set while a programme list is being made: an element's getter that asks for another list
// is answered at once.
bool g_bBuildingProgrammeList = false;

// showPopupProgrammeList(window, banner HTML, array of Programme, class name)
bool ShowPopupProgrammeList(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "showPopupProgrammeList", 4, false))
        return false;
    CPopupProgrammeList::Params params;
    if (const ParentArgument parent = ParentWindowArgument(cx, args, params.hwndParent);
        parent != ParentArgument::Window)
        return parent == ParentArgument::NotAWindow;
    if (g_bBuildingProgrammeList)
        return true;
    struct CBusy {
        CBusy() { g_bBuildingProgrammeList = true; }
        ~CBusy() { g_bBuildingProgrammeList = false; }
    } busy;

    params.strBannerHTML = JSValueToText(cx, args[1]);
    params.strClassName = JSValueToText(cx, args[3]);
    bool bArray = false;
    if (!args[2].isObject() || !JS::IsArrayObject(cx, args[2], &bArray) || !bArray) {
        JS_ClearPendingException(cx);
        JSReport(cx, "%s", "Parameter is not an Array");
        return true;
    }
    JS::RootedObject array(cx, &args[2].toObject());
    uint32_t uLength = 0;
    if (!JS::GetArrayLength(cx, array, &uLength)) {
        JS_ClearPendingException(cx);
        uLength = 0;
    }
    // The length is the script's word: a list longer than a popup can hold is cut, once.
    if (uLength > CPopupProgrammeList::kMaxItems) {
        JSReport(cx, "showPopupProgrammeList: only the first %u of %u programmes are shown",
                 unsigned(CPopupProgrammeList::kMaxItems), unsigned(uLength));
        uLength = uint32_t(CPopupProgrammeList::kMaxItems);
    }
    // Every element that is not a Programme is reported, up to a few; the rest are counted.
    constexpr uint32_t kMaxElementReports = 3;
    uint32_t uBadElements = 0;
    const JSClass* pProgrammeClass = g_programmeClass.GetClass();
    for (uint32_t uIndex = 0; uIndex < uLength; ++uIndex) {
        JS::RootedValue element(cx);
        if (!JS_GetElement(cx, array, uIndex, &element)) {
            // A getter that failed: what was read so far is shown.
            if (CScriptEngine* pEngine = CScriptEngine::FromContext(cx))
                pEngine->ReportPendingException();
            break;
        }
        if (!element.isObject()) {
            if (++uBadElements <= kMaxElementReports)
                JSReport(cx, "Object is not an object, expected type '%s'", g_programmeClass.GetName());
            continue;
        }
        const JSClass* pClass = JS::GetClass(&element.toObject());
        if (pClass != pProgrammeClass) {
            if (++uBadElements <= kMaxElementReports)
                JSReport(cx, "Object is not expected type '%s', you gave '%s'", g_programmeClass.GetName(),
                         pClass->name);
            continue;
        }
        if (CProgrammePtr pProgramme = ProgrammeOfObject(&element.toObject()))
            params.items.push_back(MakeItem(std::move(pProgramme)));
    }
    if (uBadElements > kMaxElementReports)
        JSReport(cx, "showPopupProgrammeList: %u more elements that are not Programme objects were left out",
                 unsigned(uBadElements - kMaxElementReports));
    CPopupProgrammeList::Show(params);
    return true;
}

bool IsPopupListShowingFunction(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!JSCheckArgCount(cx, args, "isPopupListShowing", 0, true))
        return false;
    args.rval().setBoolean(IsPopupListShowing());
    return true;
}

const JSFunctionSpec kPopupFunctions[] = {JS_FN("showOptions", ShowOptions, 1, 0),
                                          JS_FN("getCursorPosition", GetCursorPosition, 0, 0),
                                          JS_FN("showPopupMessage", ShowPopupMessage, 7, 0),
                                          JS_FN("showPopupInput", ShowPopupInput, 6, 0),
                                          JS_FN("showPopupProgrammeList", ShowPopupProgrammeList, 4, 0),
                                          JS_FN("isPopupListShowing", IsPopupListShowingFunction, 0, 0),
                                          JS_FS_END};

}  // namespace

bool DefinePopupFunctions(CScriptEngine& engine)
{
    return engine.DefineFunctions(kPopupFunctions);
}
