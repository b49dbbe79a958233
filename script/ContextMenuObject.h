// The script class `ContextMenu`: a pop-up menu that the theme script fills with items and
// sub-menus and shows at a screen point for one of its windows, answering the chosen command.
#pragma once
#include "platform/Menu.h"
#include "script/JSObject.h"

class CJSContextMenu : public CJSObject {
public:
    // A new, empty menu.
    CJSContextMenu() = default;
    // Destroys the menu with its sub-menus, unless it was inserted into another menu: a sub-menu
    // belongs to the menu it was inserted into and goes with it, whichever script object the
    // collector takes first. Its own script object only refers to it (and does nothing once
    // the parent is gone).
    ~CJSContextMenu() override;

    static const CJSClassRecord& ClassRecord();
    static bool DefineContextMenuClass(CScriptEngine& engine);

    plat::HMENU GetHandle() const { return m_hMenu; }

    // Script functions.
    bool Show(JSContext* cx, const JS::CallArgs& args);
    bool InsertSubMenu(JSContext* cx, const JS::CallArgs& args);
    bool InsertItem(JSContext* cx, const JS::CallArgs& args);
    bool InsertSeparator(JSContext* cx, const JS::CallArgs& args);

private:
    plat::HMENU m_hMenu = plat::CreatePopupMenu();
    bool m_bOwnsMenu = true;  // false once inserted into another menu
};
