// Popup menus over the system's menus: items are given by paths whose bars separate submenu
// names ("Views|Daily|Now" puts "Now" into the submenu "Daily" of the submenu "Views", making
// the submenus that are missing; existing ones are matched by their text without regard to
// case). Every "&" of an item text is doubled, so texts show as they stand.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Menu.h"
#include "platform/Surface.h"

class CWindowSection;

class CMenu {
public:
    CMenu();
    ~CMenu();  // destroys the menu with its submenus
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    plat::HMENU GetHandle() const { return m_hMenu; }

    // Appends the item at the end of the submenu its path names; false when it cannot be added.
    bool AppendItem(const std::string& strPath, uint32_t uCommand, bool bEnabled = true, bool bChecked = false);
    // Inserts an item into the top menu before the position (at the end past the last one).
    bool InsertItem(const std::string& strText, uint32_t uCommand, uint32_t uPosition);
    // Inserts a separator into the top menu, or into the submenu the path names.
    bool InsertSeparator(uint32_t uPosition);
    bool InsertSeparator(const std::string& strPath, uint32_t uPosition);
    // The submenu the path names ("" for the top menu), made when missing; 0 when it cannot be.
    plat::HMENU GetSubMenu(const std::string& strPath);
    // Whether every submenu of the path exists.
    bool HasSubMenu(const std::string& strPath) const;

    // Item states, by command (in submenus too).
    void Enable(uint32_t uCommand, bool bEnabled);
    void Check(uint32_t uCommand, bool bChecked);
    // Checks the command as a radio item and clears the others from first to last (in either order).
    void CheckRadio(uint32_t uFirst, uint32_t uLast, uint32_t uCommand);
    void SetDefaultItem(uint32_t uCommand);
    void RemoveAll();

    // Shows the menu at the window's client point, with the window brought to the foreground,
    // and waits for the choice: the chosen command, or 0 for none.
    uint32_t Show(CWindowSection& window, const plat::Point& ptClient);

    // The text with every "&" doubled.
    static std::string EscapeText(const std::string& strText);

private:
    // The submenu of hParent whose item text is strName (escaped, compared without case), or 0.
    static plat::HMENU FindSubMenu(plat::HMENU hParent, const std::string& strName);
    // The submenu that the path's bar-separated names lead to; bCreate makes missing ones.
    plat::HMENU WalkPath(const std::string& strPath, bool bCreate) const;

    plat::HMENU m_hMenu = 0;
};
