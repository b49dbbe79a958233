// The script class `ContextMenu`: a pop-up menu that the theme script fills with items and
// sub-menus and shows at a screen point for one of its windows, answering the chosen command.
#pragma once
#include "platform/Menu.h"
#include "script/JSObject.h"

class CJSContextMenu : public CJSObject {
public:
    // A new, empty menu; a sub-menu also knows the menu it was inserted into.
    explicit CJSContextMenu(plat::HMENU hParent = 0);
    // Destroys the menu; a sub-menu first takes itself out of its parent, and a menu lets go of
    // its sub-menus before it goes, since each belongs to its own script object.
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
    plat::HMENU m_hParent = 0;
};
