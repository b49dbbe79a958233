// A menu item's state as offered to sections while its menu opens: the item's command and the
// three things a section may do to it. The item is addressed by its position in its menu.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Menu.h"

class CCommandUI {
public:
    CCommandUI(plat::HMENU hMenu, int nPosition, uint32_t uCommand)
        : m_hMenu(hMenu), m_nPosition(nPosition), m_uCommand(uCommand)
    {}
    virtual ~CCommandUI() = default;

    uint32_t GetCommand() const { return m_uCommand; }
    int GetPosition() const { return m_nPosition; }

    // Disabled items are greyed.
    virtual void Enable(bool bEnabled);
    // Replaces the item's text, keeping its command.
    virtual void SetText(const std::string& strText);
    virtual void SetCheck(bool bChecked);

private:
    plat::HMENU m_hMenu = 0;
    int m_nPosition = 0;
    uint32_t m_uCommand = 0;
};
