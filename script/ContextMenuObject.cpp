// The script class `ContextMenu`.
#include "script/ContextMenuObject.h"

#include "platform/Window.h"
#include "script/GeometryObjects.h"
#include "script/WindowObject.h"
#include "ui/WindowSection.h"

namespace {

// Null when the call's `this` is not a ContextMenu, and CallMethod then fails the call.
CJSContextMenu* ThisMenu(JSContext* cx, const JS::CallArgs& args)
{
    return JSThisNative<CJSContextMenu>(cx, args, CJSContextMenu::ClassRecord());
}

// One native function per member function, so each script method reaches its own CJSContextMenu
// method through a single adapter.
template <bool (CJSContextMenu::*Method)(JSContext*, const JS::CallArgs&)>
bool CallMethod(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    CJSContextMenu* pMenu = ThisMenu(cx, args);
    return pMenu && (pMenu->*Method)(cx, args);
}

// Makes the native object for `new ContextMenu()`; when no menu handle could be made it reports,
// deletes the object and returns null.
CJSObject* MakeContextMenu(JSContext* cx, const JS::CallArgs& args)
{
    auto* pMenu = new CJSContextMenu();
    if (!pMenu->GetHandle()) {
        JSReport(cx, "%s", "ContextMenu: no menu could be made");
        delete pMenu;
        return nullptr;
    }
    return pMenu;
}

// An optional position argument: -1 (the end) when it is missing; any negative position is the end.
uint32_t PositionArgument(JSContext* cx, const JS::CallArgs& args, unsigned nIndex)
{
    // Examples: a missing position gives -1 and so 0xFFFFFFFF; 3 stays 3; -5 also becomes
    // 0xFFFFFFFF.
    const int32_t nPosition = args.length() > nIndex ? JSValueToInt(cx, args[nIndex]) : -1;
    return nPosition < 0 ? 0xFFFFFFFFu : uint32_t(nPosition);
}

const JSFunctionSpec kContextMenuMethods[] = {
    JS_FN("show", (CallMethod<&CJSContextMenu::Show>), 2, 0),
    JS_FN("insertSubMenu", (CallMethod<&CJSContextMenu::InsertSubMenu>), 1, 0),
    JS_FN("insertItem", (CallMethod<&CJSContextMenu::InsertItem>), 2, 0),
    JS_FN("insertSeparator", (CallMethod<&CJSContextMenu::InsertSeparator>), 0, 0), JS_FS_END};

const CJSPropertySpec kContextMenuProperties[] = {{nullptr, 0, false}};

const CJSClassRecord g_contextMenuClass("ContextMenu", kContextMenuMethods, kContextMenuProperties, MakeContextMenu,
                                        true);

}  // namespace

CJSContextMenu::~CJSContextMenu()
{
    // Only a menu this object owns is destroyed; IsMenu also skips a handle that is no longer a
    // menu.
    if (m_bOwnsMenu && plat::IsMenu(m_hMenu))
        plat::DestroyMenu(m_hMenu);
}

const CJSClassRecord& CJSContextMenu::ClassRecord()
{
    return g_contextMenuClass;
}

bool CJSContextMenu::DefineContextMenuClass(CScriptEngine& engine)
{
    return DefineClass(engine, g_contextMenuClass) != nullptr;
}

// show(point, window, [default item]): the chosen command, 0 when the menu was dismissed.
bool CJSContextMenu::Show(JSContext* cx, const JS::CallArgs& args)
{
    if (!JSCheckArgCount(cx, args, "show", 2, false))
        return false;
    plat::Point point;
    if (!GetPointFromValue(cx, args[0], point))
        return JSFail(cx, "%s", "ContextMenu.show needs a Point");
    auto* pWindow = JSValueToNative<CJSWindow>(cx, args[1], CJSWindow::ClassRecord());
    if (!pWindow || !pWindow->GetWindowSection())
        return JSFail(cx, "%s", "ContextMenu.show needs a Window");
    if (args.length() > 2) {
        // A default of 0 sets no default item.
        if (const int32_t nDefault = JSValueToInt(cx, args[2]))
            plat::SetMenuDefaultItem(m_hMenu, uint32_t(nDefault), false);
    }
    const plat::HWND hwnd = pWindow->GetWindowSection()->GetHWND();
    // Bringing the window forward before tracking and posting WM_NULL after is the usual pairing
    // that lets a popup menu close when the user clicks elsewhere.
    plat::SetForegroundWindow(hwnd);
    const uint32_t uChosen =
        plat::TrackPopupMenu(m_hMenu, plat::TPM_RIGHTBUTTON | plat::TPM_RETURNCMD, point.x, point.y, hwnd);
    plat::PostMessage(hwnd, plat::WM_NULL, 0, 0);
    args.rval().setNumber(uChosen);
    return true;
}

// insertSubMenu(text, [position]): the new sub-menu, a ContextMenu of its own.
bool CJSContextMenu::InsertSubMenu(JSContext* cx, const JS::CallArgs& args)
{
    if (!JSCheckArgCount(cx, args, "insertSubMenu", 1, false))
        return false;
    const std::string strText = JSValueToText(cx, args[0]);
    auto* pSub = new CJSContextMenu();
    // If the sub-menu cannot be made or inserted, deleting it destroys its handle, since it still
    // owns it, and the script gets null without an error.
    if (!pSub->GetHandle() || !plat::InsertMenu(m_hMenu, PositionArgument(cx, args, 1),
                                                plat::MF_BYPOSITION | plat::MF_POPUP, pSub->GetHandle(), strText)) {
        delete pSub;
        args.rval().setNull();
        return true;
    }
    // Once inserted, the parent menu's handle holds it, so the sub-menu object must not destroy it
    // as well.
    pSub->m_bOwnsMenu = false;  // this menu destroys it
    // If no script object can be made the call fails, but the sub-menu stays inserted in this
    // menu.
    JSObject* pObject = NewInstance(*GetEngine(), g_contextMenuClass, pSub);
    if (!pObject)
        return false;
    args.rval().setObject(*pObject);
    return true;
}

// insertItem(text, command, [position])
bool CJSContextMenu::InsertItem(JSContext* cx, const JS::CallArgs& args)
{
    if (!JSCheckArgCount(cx, args, "insertItem", 2, false))
        return false;
    const std::string strText = JSValueToText(cx, args[0]);
    const uint32_t uCommand = uint32_t(JSValueToInt(cx, args[1]));
    // The insertion's result is ignored, so the call answers undefined whether or not the item was
    // added.
    plat::InsertMenu(m_hMenu, PositionArgument(cx, args, 2), plat::MF_BYPOSITION | plat::MF_STRING, uCommand, strText);
    args.rval().setUndefined();
    return true;
}

// insertSeparator([position])
bool CJSContextMenu::InsertSeparator(JSContext* cx, const JS::CallArgs& args)
{
    // No argument count is checked: with no arguments the separator goes at the end.
    plat::InsertMenu(m_hMenu, PositionArgument(cx, args, 0), plat::MF_BYPOSITION | plat::MF_SEPARATOR, 0, "");
    args.rval().setUndefined();
    return true;
}
