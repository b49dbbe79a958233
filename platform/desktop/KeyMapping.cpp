// Key code tables.
#include "platform/desktop/KeyMapping.h"

#include "platform/WindowMessages.h"

#include <QtCore/qnamespace.h>
#include <X11/keysym.h>

namespace plat::desktop {

namespace {

// One key per row: its Qt code, virtual key and X11 key symbol. Rows with keysym 0 serve only the
// Qt to virtual-key direction.
struct KeyRow {
    int qtKey;
    uint32_t vk;
    uint32_t keysym;
};

const KeyRow kKeys[] = {
    {Qt::Key_Escape, VK_ESCAPE, XK_Escape},
    {Qt::Key_Tab, VK_TAB, XK_Tab},
    {Qt::Key_Backtab, VK_TAB, 0},
    {Qt::Key_Backspace, VK_BACK, XK_BackSpace},
    {Qt::Key_Return, VK_RETURN, XK_Return},
    {Qt::Key_Enter, VK_RETURN, 0},
    {Qt::Key_Space, VK_SPACE, XK_space},
    {Qt::Key_Delete, VK_DELETE, XK_Delete},
    {Qt::Key_Home, VK_HOME, XK_Home},
    {Qt::Key_End, VK_END, XK_End},
    {Qt::Key_Left, VK_LEFT, XK_Left},
    {Qt::Key_Up, VK_UP, XK_Up},
    {Qt::Key_Right, VK_RIGHT, XK_Right},
    {Qt::Key_Down, VK_DOWN, XK_Down},
    {Qt::Key_PageUp, VK_PRIOR, XK_Prior},
    {Qt::Key_PageDown, VK_NEXT, XK_Next},
    {Qt::Key_Shift, VK_SHIFT, 0},
    {Qt::Key_Control, VK_CONTROL, 0},
    {Qt::Key_Alt, VK_MENU, 0},
};

}  // namespace

uint32_t VirtualKeyFromQt(int qtKey)
{
    // Letters, digits and F1 to F24 are worked out from their contiguous ranges. Other keys use
    // the table, where the first match wins.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return uint32_t(qtKey);  // Qt's codes of letters and digits are their upper-case ASCII
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + uint32_t(qtKey - Qt::Key_F1);
    for (const KeyRow& row : kKeys)
        if (row.qtKey == qtKey)
            return row.vk;
    return 0;
}

uint32_t KeysymFromVirtualKey(uint32_t vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');  // the unshifted symbol names the key
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    // F1 to F24 map one to one onto XK_F1 onward.
    if (vk >= VK_F1 && vk < VK_F1 + 24)
        return XK_F1 + (vk - VK_F1);
    // Rows with keysym 0 are skipped. VK_TAB therefore gives XK_Tab, VK_RETURN gives XK_Return,
    // and VK_SHIFT, VK_CONTROL and VK_MENU give 0.
    for (const KeyRow& row : kKeys)
        if (row.vk == vk && row.keysym != 0)
            return row.keysym;
    return 0;
}

}  // namespace plat::desktop
