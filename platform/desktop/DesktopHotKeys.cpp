// Hot keys over the X11 key grab.
#include "platform/desktop/DesktopHotKeys.h"

#include "platform/Input.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/KeyMapping.h"

#include <QByteArray>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace plat::desktop {

namespace {

// Owns an xcb reply or error through std::free, since xcb allocates these for the caller to
// release with free().
template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

// Only Shift, Control and Alt are mapped, with Alt taken as Mod1; any other MOD_* bit is dropped.
// For example, MOD_CONTROL | MOD_ALT gives CONTROL | MOD_1.
uint16_t MaskOf(uint32_t modifiers)
{
    uint16_t mask = 0;
    if (modifiers & MOD_SHIFT)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_CONTROL)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_ALT)
        mask |= XCB_MOD_MASK_1;
    return mask;
}

}  // namespace

CDesktopHotKeys::CDesktopHotKeys(CDesktopBackend& backend, xcb_connection_t* connection)
    : m_backend(backend), m_pConnection(connection)
{
    // Without a connection the root and the Num Lock mask stay 0, and Grab only logs.
    if (!m_pConnection)
        return;
    // Every grab is placed on the first screen's root window, and nativeEventFilter compares each
    // press against it.
    m_uRoot = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection)).data->root;
    // Which modifier bit Num Lock is on.
    const uint8_t numLock = KeycodeOf(XK_Num_Lock);
    // The reply holds keycodes_per_modifier key codes for each of the 8 modifier rows (Shift,
    // Lock, Control, Mod1 to Mod5), with zeros in unused slots.
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_pConnection, xcb_get_modifier_mapping(m_pConnection), nullptr));
    // The numLock != 0 check keeps the zero filler slots from matching. For example, Num Lock's
    // code in row 4 (Mod2) gives the mask 1 << 4 = 16.
    if (mapping && numLock != 0) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int k = 0; k < perModifier; ++k)
                if (codes[modifier * perModifier + k] == numLock)
                    m_uNumLockMask = uint16_t(1u << modifier);
    }
}

CDesktopHotKeys::~CDesktopHotKeys()
{
    // Each grab took every lock variant, so all of them are released; the flush sends the queued
    // ungrabs at once.
    for (const CGrab& grab : m_grabs)
        UngrabCodes(grab.keycode, grab.mask, LockVariants().size());
    if (m_pConnection)
        xcb_flush(m_pConnection);
}

// The key code that gives the symbol, 0 when the keyboard has none.
uint8_t CDesktopHotKeys::KeycodeOf(uint32_t keysym) const
{
    const xcb_setup_t* setup = xcb_get_setup(m_pConnection);
    // Asks for the symbols of every key code the server reports, from min_keycode to max_keycode.
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        m_pConnection, xcb_get_keyboard_mapping(m_pConnection, xcb_keycode_t(first), uint8_t(count)), nullptr));
    if (!reply || reply->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    // The symbols come keysyms_per_keycode at a time for each code in turn, so index i belongs to
    // code first + i / per. For example, first 8, 4 per code and a match at i 38 give 17; any
    // column counts, shifted or not.
    for (int i = 0; i < length; ++i)
        if (syms[i] == keysym)
            return uint8_t(first + i / reply->keysyms_per_keycode);
    return 0;
}

std::vector<uint16_t> CDesktopHotKeys::LockVariants() const
{
    // Caps Lock is always a variant; the Num Lock masks are added only when its bit was found, so
    // the list holds either two or four masks.
    std::vector<uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
    if (m_uNumLockMask != 0) {
        variants.push_back(m_uNumLockMask);
        variants.push_back(uint16_t(m_uNumLockMask | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

void CDesktopHotKeys::UngrabCodes(uint8_t keycode, uint16_t mask, size_t variants)
{
    const std::vector<uint16_t> locks = LockVariants();
    // Releases only the leading variants masks, so a Grab that failed at mask i undoes just the i
    // grabs it made.
    for (size_t i = 0; i < variants && i < locks.size(); ++i)
        xcb_ungrab_key(m_pConnection, keycode, m_uRoot, uint16_t(mask | locks[i]));
}

bool CDesktopHotKeys::Grab(uint32_t modifiers, uint32_t key)
{
    if (!m_pConnection) {
        if (!m_bToldUnavailable) {
            m_bToldUnavailable = true;
            m_backend.Log("desktop: hot keys are not available without an X server (a Wayland session)");
        }
        // Nothing is recorded here, so a later Ungrab finds no record for the key.
        return true;
    }
    // A virtual key with no keysym, or a keysym that no key produces, is refused.
    const uint32_t keysym = KeysymFromVirtualKey(key);
    const uint8_t keycode = keysym ? KeycodeOf(keysym) : 0;
    if (keycode == 0) {
        m_backend.Log("desktop: the keyboard has no key " + std::to_string(key) + " for a hot key");
        return false;
    }
    const uint16_t mask = MaskOf(modifiers);
    const std::vector<uint16_t> locks = LockVariants();
    for (size_t i = 0; i < locks.size(); ++i) {
        // Each checked request is awaited through xcb_request_check, so a clash shows up at once.
        // The asynchronous modes keep the keyboard and pointer from freezing while the grab fires.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_pConnection, 0, m_uRoot, uint16_t(mask | locks[i]),
                                                              keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (XcbReply<xcb_generic_error_t> error(xcb_request_check(m_pConnection, cookie)); error) {
            // The flush is needed because no reply is awaited that would push these ungrabs out.
            UngrabCodes(keycode, mask, i);  // another program holds it
            xcb_flush(m_pConnection);
            return false;
        }
    }
    // Only the bare mask is stored; the lock variants are computed again from LockVariants when
    // the key is released.
    m_grabs.push_back({modifiers, key, keycode, mask});
    return true;
}

void CDesktopHotKeys::Ungrab(uint32_t modifiers, uint32_t key)
{
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (it->modifiers == modifiers && it->key == key) {
            if (m_pConnection) {
                UngrabCodes(it->keycode, it->mask, LockVariants().size());
                xcb_flush(m_pConnection);
            }
            m_grabs.erase(it);
            return;
        }
    }
}

bool CDesktopHotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Returning false leaves the event to Qt; non-XCB events, and every event while nothing is
    // grabbed, pass straight through.
    if (eventType != "xcb_generic_event_t" || m_grabs.empty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks an event sent by a client, and masking it lets such a
    // press match as well.
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
        return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (press->event != m_uRoot)
        return false;  // a key of one of our windows, not a grab
    // The lock bits are dropped, so a press with Caps or Num Lock on matches the bare mask. For
    // example, CONTROL | Mod2 becomes CONTROL.
    const uint16_t held = press->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    for (const CGrab& grab : m_grabs) {
        if (grab.keycode == press->detail && grab.mask == held) {
            PressHotKey(grab.modifiers, grab.key);
            // True consumes the press so Qt delivers it nowhere else.
            return true;
        }
    }
    return false;
}

}  // namespace plat::desktop
