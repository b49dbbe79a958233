// The open popup menu on the desktop through QMenu, answering TrackPopupMenu's nested loop: a
// chosen item ends the menu with its command, a menu closed any other way dismisses it. Items
// show their state (grayed, checked, radio, the default in bold), and each submenu asks its
// owner window for its items' state (WM_INITMENUPOPUP) as it opens.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/Menu.h"
#include "platform/Surface.h"

class QMenu;

namespace plat::desktop {

class CDesktopMenu {
public:
    CDesktopMenu();
    ~CDesktopMenu();

    void Open(HMENU menu, Point point, HWND owner);
    void Close(HMENU menu);

private:
    void Fill(QMenu& qmenu, HMENU menu, HWND owner, int depth);

    std::unique_ptr<QMenu> m_pMenu;
    HMENU m_hMenu = 0;
    uint64_t m_uGeneration = 0;  // counts the menus opened, so a late dismissal hits no other
};

}  // namespace plat::desktop
