// Popup menus of the Windows shape: menus of items (strings, separators, submenus) with their
// states, and TrackPopupMenu, which shows one and runs a nested message loop until an item is
// chosen or the menu is dismissed. Only one menu is open at a time. On the headless screen
// the input script's "menu-choose" and "menu-dismiss" end it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"

namespace plat {

using HMENU = uint32_t;  // a small integer menu handle; 0 is no menu

// Item flags. A string item's text may hold "&" before its access key ("&&" is a literal "&").
enum : uint32_t {
    MF_STRING = 0x0000,
    MF_ENABLED = 0x0000,
    MF_UNCHECKED = 0x0000,
    MF_BYCOMMAND = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_CHECKED = 0x0008,
    MF_POPUP = 0x0010,
    MFT_RADIOCHECK = 0x0200,
    MF_BYPOSITION = 0x0400,
    MF_SEPARATOR = 0x0800,
    MF_DEFAULT = 0x1000,
};
// TrackPopupMenu flags.
enum : uint32_t {
    TPM_LEFTALIGN = 0x0000,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_CENTERALIGN = 0x0004,
    TPM_RIGHTALIGN = 0x0008,
    TPM_TOPALIGN = 0x0000,
    TPM_VCENTERALIGN = 0x0010,
    TPM_BOTTOMALIGN = 0x0020,
    TPM_NONOTIFY = 0x0080,
    TPM_RETURNCMD = 0x0100,
};
inline constexpr uint32_t kMenuItemNotFound = 0xFFFFFFFF;

HMENU CreatePopupMenu();
// Destroys the menu and its submenus; false for no such menu or one that is open.
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);

// Appends or inserts an item: with MF_POPUP, idOrSubmenu is the submenu (which then belongs to
// this menu); with MF_SEPARATOR, the text is ignored; else idOrSubmenu is the command id.
// InsertMenu puts it before the item at that position (MF_BYPOSITION; past the end appends) or
// before the item of that command (MF_BYCOMMAND, searched in submenus too).
bool AppendMenu(HMENU menu, uint32_t flags, uintptr_t idOrSubmenu, const std::string& text);
bool InsertMenu(HMENU menu, uint32_t position, uint32_t flags, uintptr_t idOrSubmenu, const std::string& text);
// Removes an item (MF_BYCOMMAND or MF_BYPOSITION); DeleteMenu also destroys its submenu.
bool RemoveMenu(HMENU menu, uint32_t item, uint32_t flags);
bool DeleteMenu(HMENU menu, uint32_t item, uint32_t flags);

// State changes, by command (searched in submenus too) or position. EnableMenuItem takes
// MF_ENABLED, MF_GRAYED or MF_DISABLED, CheckMenuItem MF_CHECKED or MF_UNCHECKED; both return
// the previous state bits, or kMenuItemNotFound.
uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags);
uint32_t CheckMenuItem(HMENU menu, uint32_t item, uint32_t flags);
// Checks the item "check" as a radio item and unchecks the others from first to last (in the
// menu that holds "first"); by command or position.
bool CheckMenuRadioItem(HMENU menu, uint32_t first, uint32_t last, uint32_t check, uint32_t flags);
// Makes the item the menu's default (bold) item; kMenuItemNotFound clears the default.
bool SetMenuDefaultItem(HMENU menu, uint32_t item, bool byPosition);

int GetMenuItemCount(HMENU menu);  // -1 for no menu
// The command of the item at that position; kMenuItemNotFound for a submenu or no item, 0 for
// a separator.
uint32_t GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);  // 0 when that item has none
std::string GetMenuString(HMENU menu, uint32_t item, uint32_t flags);
// The item's flags (MF_GRAYED, MF_DISABLED, MF_CHECKED, MFT_RADIOCHECK, MF_POPUP,
// MF_SEPARATOR, MF_DEFAULT); kMenuItemNotFound for no item.
uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags);

// Shows the menu at the screen point for the owner window, sends it WM_INITMENUPOPUP (unless
// TPM_NONOTIFY; and again for each submenu as it opens) and runs a nested message loop,
// which also delivers the headless input script's events, until an item is chosen or the
// menu dismissed. With TPM_RETURNCMD, returns the chosen command or 0; without it, posts
// WM_COMMAND with the command to the owner and returns whether one was chosen. Returns 0
// when another menu is open already, or when the loop meets WM_QUIT (which it posts again).
uint32_t TrackPopupMenu(HMENU menu, uint32_t flags, int x, int y, HWND owner);
// Dismisses the open menu, as a click elsewhere does; false when none is open.
bool EndMenu();
// The open menu, or 0.
HMENU GetOpenMenu();

}  // namespace plat
