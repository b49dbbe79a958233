// The cursor position and the hot-key table.
#include "platform/Input.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/WindowMessages.h"

namespace plat {

namespace {

struct HotKey {
    HWND hwnd;
    int id;
    uint32_t modifiers;
    uint32_t key;
};

struct InputState {
    std::mutex lock;
    Point cursor;
    uint32_t cursorShape = IDC_ARROW;
    std::set<uint32_t> keysDown;
    std::vector<HotKey> hotKeys;
};

InputState& State()
{
    static InputState* state = new InputState;   // threads may use it after static destruction
    return *state;
}

}  // namespace

Point GetCursorPos()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().cursor;
}

void SetCursorPos(int x, int y)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().cursor = {x, y};
}

bool IsKeyDown(uint32_t vk)
{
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
    std::lock_guard<std::mutex> guard(State().lock);
    return std::exchange(State().cursorShape, shape);
}

uint32_t GetCursor()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().cursorShape;
}

bool RegisterHotKey(HWND hwnd, int id, uint32_t modifiers, uint32_t key)
{
    if (!IsWindow(hwnd)) {
        SetLastError(EBADF);
        return false;
    }
    InputState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const HotKey& h : s.hotKeys) {
        if (h.modifiers == modifiers && h.key == key && !(h.hwnd == hwnd && h.id == id)) {
            SetLastError(EEXIST);
            return false;
        }
    }
    std::erase_if(s.hotKeys, [&](const HotKey& h) { return h.hwnd == hwnd && h.id == id; });
    s.hotKeys.push_back({hwnd, id, modifiers, key});
    return true;
}

bool UnregisterHotKey(HWND hwnd, int id)
{
    InputState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (std::erase_if(s.hotKeys, [&](const HotKey& h) { return h.hwnd == hwnd && h.id == id; }) == 0) {
        SetLastError(EINVAL);
        return false;
    }
    return true;
}

void UnregisterHotKeys(HWND hwnd)
{
    InputState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    std::erase_if(s.hotKeys, [&](const HotKey& h) { return h.hwnd == hwnd; });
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
    const LPARAM keys = LPARAM((modifiers & 0xFFFF) | ((key & 0xFFFF) << 16));
    return PostMessage(found.hwnd, WM_HOTKEY, WPARAM(found.id), keys);
}

}  // namespace plat
