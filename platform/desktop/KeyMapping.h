// The desktop's keys and ours: Qt's key codes as virtual-key codes (VK_*, letters and digits
// as their upper-case ASCII codes), and the X11 key symbols that grab a virtual key.
#pragma once
#include <cstdint>

namespace plat::desktop {

// The virtual-key code of a Qt key (Qt::Key), 0 for a key we have no code for.
uint32_t VirtualKeyFromQt(int qtKey);
// The X11 key symbol of a virtual key, 0 for none.
uint32_t KeysymFromVirtualKey(uint32_t vk);

}  // namespace plat::desktop
