// Popup menus with submenu paths.
#include "ui/Menu.h"

#include <vector>

#include "platform/MessageQueue.h"
#include "platform/PathText.h"
#include "platform/Window.h"
#include "ui/WindowSection.h"

namespace {

// Splits at every "|" and keeps empty names: "a||b" gives "a", "", "b", and a trailing bar gives
// an empty last name.
std::vector<std::string> SplitPath(const std::string& strPath)
{
    std::vector<std::string> names;
    size_t nStart = 0;
    while (true) {
        const size_t nBar = strPath.find('|', nStart);
        names.push_back(strPath.substr(nStart, nBar == std::string::npos ? std::string::npos : nBar - nStart));
        if (nBar == std::string::npos)
            return names;
        nStart = nBar + 1;
    }
}

}  // namespace

CMenu::CMenu() : m_hMenu(plat::CreatePopupMenu()) {}

CMenu::~CMenu()
{
    if (m_hMenu)
        plat::DestroyMenu(m_hMenu);
}

// Example: "R&D" becomes "R&&D", so the menu shows the text as written instead of marking an
// access key.
std::string CMenu::EscapeText(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    for (char c : strText) {
        strOut += c;
        if (c == '&')
            strOut += '&';
    }
    return strOut;
}

plat::HMENU CMenu::FindSubMenu(plat::HMENU hParent, const std::string& strName)
{
    // Item texts are stored escaped, so the name is escaped before the comparison.
    const std::string strText = EscapeText(strName);
    const int nCount = plat::GetMenuItemCount(hParent);
    for (int i = 0; i < nCount; ++i) {
        const plat::HMENU hSub = plat::GetSubMenu(hParent, i);
        // Only items that own a submenu are compared, so a plain item with the same text is never
        // taken for a submenu.
        if (hSub && NamesEqual(plat::GetMenuString(hParent, uint32_t(i), plat::MF_BYPOSITION), strText))
            return hSub;
    }
    return 0;
}

plat::HMENU CMenu::WalkPath(const std::string& strPath, bool bCreate) const
{
    // An empty path stands for the top menu itself.
    plat::HMENU hMenu = m_hMenu;
    if (strPath.empty())
        return hMenu;
    for (const std::string& strName : SplitPath(strPath)) {
        plat::HMENU hSub = FindSubMenu(hMenu, strName);
        if (!hSub) {
            if (!bCreate)
                return 0;
            hSub = plat::CreatePopupMenu();
            // A new popup is destroyed here when appending it fails, since nothing else holds it.
            if (!hSub || !plat::AppendMenu(hMenu, plat::MF_POPUP | plat::MF_ENABLED, hSub, EscapeText(strName))) {
                if (hSub)
                    plat::DestroyMenu(hSub);
                return 0;
            }
        }
        hMenu = hSub;
    }
    return hMenu;
}

bool CMenu::AppendItem(const std::string& strPath, uint32_t uCommand, bool bEnabled, bool bChecked)
{
    // The last name is the item text and the rest is the submenu path: "Views|Daily|Now" puts
    // "Now" into the submenu reached by "Views|Daily", which is made when missing.
    const size_t nBar = strPath.rfind('|');
    const std::string strText = nBar == std::string::npos ? strPath : strPath.substr(nBar + 1);
    const plat::HMENU hMenu = nBar == std::string::npos ? m_hMenu : WalkPath(strPath.substr(0, nBar), true);
    if (!hMenu)
        return false;
    const uint32_t uFlags = plat::MF_STRING | (bEnabled ? plat::MF_ENABLED : plat::MF_GRAYED) |
                            (bChecked ? plat::MF_CHECKED : plat::MF_UNCHECKED);
    return plat::AppendMenu(hMenu, uFlags, uCommand, EscapeText(strText));
}

bool CMenu::InsertItem(const std::string& strText, uint32_t uCommand, uint32_t uPosition)
{
    return plat::InsertMenu(m_hMenu, uPosition, plat::MF_BYPOSITION | plat::MF_STRING, uCommand, EscapeText(strText));
}

bool CMenu::InsertSeparator(uint32_t uPosition)
{
    // Separators carry no command and no text.
    return plat::InsertMenu(m_hMenu, uPosition, plat::MF_BYPOSITION | plat::MF_SEPARATOR, 0, "");
}

bool CMenu::InsertSeparator(const std::string& strPath, uint32_t uPosition)
{
    const plat::HMENU hMenu = WalkPath(strPath, true);
    return hMenu && plat::InsertMenu(hMenu, uPosition, plat::MF_BYPOSITION | plat::MF_SEPARATOR, 0, "");
}

plat::HMENU CMenu::GetSubMenu(const std::string& strPath)
{
    // Makes any missing submenus on the way, unlike HasSubMenu.
    return WalkPath(strPath, true);
}

bool CMenu::HasSubMenu(const std::string& strPath) const
{
    // An empty path would name the top menu, so it is answered false here.
    return !strPath.empty() && WalkPath(strPath, false) != 0;
}

void CMenu::Enable(uint32_t uCommand, bool bEnabled)
{
    plat::EnableMenuItem(m_hMenu, uCommand, plat::MF_BYCOMMAND | (bEnabled ? plat::MF_ENABLED : plat::MF_GRAYED));
}

void CMenu::Check(uint32_t uCommand, bool bChecked)
{
    plat::CheckMenuItem(m_hMenu, uCommand, plat::MF_BYCOMMAND | (bChecked ? plat::MF_CHECKED : plat::MF_UNCHECKED));
}

void CMenu::CheckRadio(uint32_t uFirst, uint32_t uLast, uint32_t uCommand)
{
    if (uFirst > uLast)
        std::swap(uFirst, uLast);
    plat::CheckMenuRadioItem(m_hMenu, uFirst, uLast, uCommand, plat::MF_BYCOMMAND);
}

void CMenu::SetDefaultItem(uint32_t uCommand)
{
    plat::SetMenuDefaultItem(m_hMenu, uCommand, false);
}

void CMenu::RemoveAll()
{
    // Deletes from the last position down, so the positions still to be deleted stay valid.
    for (int i = plat::GetMenuItemCount(m_hMenu); i-- > 0;)
        plat::DeleteMenu(m_hMenu, uint32_t(i), plat::MF_BYPOSITION);
}

uint32_t CMenu::Show(CWindowSection& window, const plat::Point& ptClient)
{
    const plat::HWND hwnd = window.GetHWND();
    plat::Point pt = ptClient;
    // The popup is placed in screen coordinates, so the client point is converted first.
    plat::ClientToScreen(hwnd, pt);
    window.BringToForeground();
    // TPM_RETURNCMD makes the call return the chosen command instead of sending it to the window.
    const uint32_t uCommand =
        plat::TrackPopupMenu(m_hMenu, plat::TPM_RETURNCMD | plat::TPM_RIGHTBUTTON, pt.x, pt.y, hwnd);
    plat::PostMessage(hwnd, plat::WM_NULL, 0, 0);  // lets the menu close properly
    return uCommand;
}
