// The cursor position and the hot-key table.
#include "platform/Input.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/WindowBackend.h"
#include "platform/WindowMessages.h"

namespace plat {

namespace {

// One registration of a hot key. RegisterHotKey keeps the table holding at most one entry per
// modifiers-and-key pair and at most one per window-and-id pair.
struct HotKey {
    HWND hwnd;
    int id;
    uint32_t modifiers;
    uint32_t key;
};

// State used when there is no window backend, or when the backend declines to answer. Even with a
// backend, the cursor shape and the hot-key table live only here. The lock guards every field and
// is never held across a backend call.
struct InputState {
    std::mutex lock;
    Point cursor;
    uint32_t cursorShape = IDC_ARROW;
    std::set<uint32_t> keysDown;
    std::vector<HotKey> hotKeys;
};

InputState& State()
{
    static InputState* state = new InputState;  // threads may use it after static destruction
    return *state;
}

// Gives the desktop's grabs of the keys back, each once no registration uses it any more.
void UngrabHotKeys(const std::vector<HotKey>& keys)
{
    IWindowBackend* backend = GetWindowBackend();
    for (const HotKey& key : keys) {
        bool used;
        {
            std::lock_guard<std::mutex> guard(State().lock);
            // Runs after the entries were taken out of the table, so a match here means another
            // registration still holds the same combination and the grab must stay.
            used = std::any_of(State().hotKeys.begin(), State().hotKeys.end(),
                               [&](const HotKey& h) { return h.modifiers == key.modifiers && h.key == key.key; });
        }
        // The backend is called outside the lock.
        if (backend && !used)
            backend->UngrabHotKey(key.modifiers, key.key);
    }
}

}  // namespace

Point GetCursorPos()
{
    // A backend answers with the real pointer; the stored position serves only without one.
    if (IWindowBackend* backend = GetWindowBackend())
        return backend->CursorPos();
    std::lock_guard<std::mutex> guard(State().lock);
    return State().cursor;
}

void SetCursorPos(int x, int y)
{
    if (IWindowBackend* backend = GetWindowBackend()) {
        backend->SetCursorPos({x, y});
        return;
    }
    std::lock_guard<std::mutex> guard(State().lock);
    State().cursor = {x, y};
}

bool IsKeyDown(uint32_t vk)
{
    // The backend returns false when it cannot tell; only then does the set filled by SetKeyDown
    // decide.
    if (bool down; GetWindowBackend() && GetWindowBackend()->KeyState(vk, down))
        return down;
    std::lock_guard<std::mutex> guard(State().lock);
    return State().keysDown.count(vk) != 0;
}

void SetKeyDown(uint32_t vk, bool down)
{
    std::lock_guard<std::mutex> guard(State().lock);
    if (down)
        State().keysDown.insert(vk);
    else
        State().keysDown.erase(vk);
}

uint32_t SetCursor(uint32_t shape)
{
    uint32_t previous;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        // The stored shape is always updated, so GetCursor answers from here even when a backend
        // is present.
        previous = std::exchange(State().cursorShape, shape);
    }
    // The backend hears of a change only when the shape actually differs.
    if (IWindowBackend* backend = GetWindowBackend(); backend && previous != shape)
        backend->CursorChanged(shape);
    return previous;
}

uint32_t GetCursor()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().cursorShape;
}

bool RegisterHotKey(HWND hwnd, int id, uint32_t modifiers, uint32_t key)
{
    // The calls run in this order: a duplicate check under the lock, then the desktop grab outside
    // it, then the table update under the lock again.
    if (!IsWindow(hwnd)) {
        SetLastError(EBADF);
        return false;
    }
    InputState& s = State();
    std::vector<HotKey> replaced;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (const HotKey& h : s.hotKeys) {
            if (h.modifiers == modifiers && h.key == key) {
                if (!(h.hwnd == hwnd && h.id == id)) {
                    SetLastError(EEXIST);
                    return false;
                }
                // Re-registering an identical entry succeeds without grabbing again.
                return true;  // the same registration again
            }
        }
    }
    // The desktop grabs the key first: another program may hold it.
    if (IWindowBackend* backend = GetWindowBackend(); backend && !backend->GrabHotKey(modifiers, key)) {
        SetLastError(EEXIST);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // The old entry of this window and id (at most one) is collected for ungrabbing. Its key
        // differs from the new one, since an equal key would have returned above.
        for (const HotKey& h : s.hotKeys)
            if (h.hwnd == hwnd && h.id == id)
                replaced.push_back(h);
        std::erase_if(s.hotKeys, [&](const HotKey& h) { return h.hwnd == hwnd && h.id == id; });
        s.hotKeys.push_back({hwnd, id, modifiers, key});
    }
    // Ungrabbing happens after the new entry is in the table, so the new combination is never
    // released.
    UngrabHotKeys(replaced);
    return true;
}

bool UnregisterHotKey(HWND hwnd, int id)
{
    InputState& s = State();
    std::vector<HotKey> removed;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (const HotKey& h : s.hotKeys)
            if (h.hwnd == hwnd && h.id == id)
                removed.push_back(h);
        std::erase_if(s.hotKeys, [&](const HotKey& h) { return h.hwnd == hwnd && h.id == id; });
    }
    // EINVAL is set when no entry matched.
    if (removed.empty()) {
        SetLastError(EINVAL);
        return false;
    }
    UngrabHotKeys(removed);
    return true;
}

// Sets no error, even when the window had no hot keys.
void UnregisterHotKeys(HWND hwnd)
{
    InputState& s = State();
    std::vector<HotKey> removed;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (const HotKey& h : s.hotKeys)
            if (h.hwnd == hwnd)
                removed.push_back(h);
        std::erase_if(s.hotKeys, [&](const HotKey& h) { return h.hwnd == hwnd; });
    }
    UngrabHotKeys(removed);
}

bool PressHotKey(uint32_t modifiers, uint32_t key)
{
    HotKey found{};
    {
        InputState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = std::find_if(s.hotKeys.begin(), s.hotKeys.end(),
                               [&](const HotKey& h) { return h.modifiers == modifiers && h.key == key; });
        if (it == s.hotKeys.end())
            return false;
        found = *it;
    }
    // For example, MOD_CONTROL|MOD_SHIFT (0x6) with key 0x41 gives lParam 0x00410006.
    const LPARAM keys = LPARAM((modifiers & 0xFFFF) | ((key & 0xFFFF) << 16));
    // The message is posted after the lock is released; the result is PostMessage's.
    return PostMessage(found.hwnd, WM_HOTKEY, WPARAM(found.id), keys);
}

}  // namespace plat
