// System-wide hot keys on X11: each registered key is grabbed on the root window (GrabKey) with
// its modifiers alone and with Caps Lock, Num Lock and both added, so that the lock keys do not
// hide it; a press of a grabbed key reaches the window that registered it as WM_HOTKEY. Without
// X11 (a Wayland session with no X server) keys cannot be grabbed: registering still succeeds,
// and the log says once that hot keys are unavailable.
#pragma once
#include <cstdint>
#include <vector>

#include <QAbstractNativeEventFilter>

struct xcb_connection_t;

namespace plat::desktop {

class CDesktopBackend;

class CDesktopHotKeys final : public QAbstractNativeEventFilter {
public:
    // connection: Qt's X11 connection, null without X11.
    CDesktopHotKeys(CDesktopBackend& backend, xcb_connection_t* connection);
    ~CDesktopHotKeys() override;

    // False when another program holds the key or the keyboard has no such key.
    bool Grab(uint32_t modifiers, uint32_t key);
    void Ungrab(uint32_t modifiers, uint32_t key);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct CGrab {
        uint32_t modifiers = 0, key = 0;  // MOD_* and the virtual key
        uint8_t keycode = 0;
        uint16_t mask = 0;  // the X11 modifier mask of the modifiers
    };
    uint8_t KeycodeOf(uint32_t keysym) const;
    std::vector<uint16_t> LockVariants() const;
    void UngrabCodes(uint8_t keycode, uint16_t mask, size_t variants);

    CDesktopBackend& m_backend;
    xcb_connection_t* m_pConnection;
    uint32_t m_uRoot = 0;
    uint16_t m_uNumLockMask = 0;
    std::vector<CGrab> m_grabs;
    bool m_bToldUnavailable = false;
};

}  // namespace plat::desktop
