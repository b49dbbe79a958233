// Notification-area icons: their state in the window table, in order of addition.
#include "platform/Tray.h"

#include "platform/Error.h"
#include "platform/WindowBackend.h"
#include "platform/WindowRecords.h"

#include <algorithm>
#include <cerrno>

namespace plat {

namespace {

// At most that many bytes of the text, cut where a character starts.
std::string Cut(const std::string& text, size_t maxBytes)
{
    // A text that fits comes back whole; otherwise length starts at maxBytes, which indexes the
    // first byte that would be dropped.
    if (text.size() <= maxBytes)
        return text;
    size_t length = maxBytes;
    // Steps back while that byte is a UTF-8 continuation byte (10xxxxxx), so the cut falls before
    // a lead byte; e.g. "aé" (61 C3 A9) with maxBytes 2: text[2] is A9, length drops to 1 and the
    // result is "a".
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return text.substr(0, length);
}

// Copies the fields the flags name into the icon; false (EINVAL) for unusable pixels.
bool Apply(detail::TrayIcon& icon, const NOTIFYICONDATA& data)
{
    // Only the fields whose flag is set in data.flags are replaced; the stored ones under other
    // flags keep their earlier values.
    NOTIFYICONDATA& d = icon.data;
    if (data.flags & NIF_ICON) {
        const Size size = data.iconSize;
        // A 0x0 size means "no icon" and is accepted, leaving iconPixels empty. Otherwise a 16x16
        // icon needs at least 256 pixels, and any extra pixels are dropped by the assign below.
        const bool none = size.cx == 0 && size.cy == 0;
        if (!none && (size.cx < 1 || size.cy < 1 || size.cx > kTrayIconMaxSide || size.cy > kTrayIconMaxSide ||
                      data.iconPixels.size() < size_t(size.cx) * size_t(size.cy))) {
            // The pixel check runs before any field is written, so a refused add or modify leaves
            // the stored icon as it was.
            SetLastError(EINVAL);
            return false;
        }
        d.iconSize = size;
        d.iconPixels.assign(data.iconPixels.begin(), data.iconPixels.begin() + size_t(size.cx) * size_t(size.cy));
    }
    if (data.flags & NIF_MESSAGE)
        d.callbackMessage = data.callbackMessage;
    if (data.flags & NIF_TIP)
        d.tip = Cut(data.tip, kTrayTipMax);
    if (data.flags & NIF_INFO) {
        // An empty text removes the balloon: the title is cleared, though the deadline, timeout
        // and flags are still recorded.
        icon.balloonShown = !data.balloonText.empty();
        // The deadline is in queue ticks; a timeout outside the detail bounds is clamped first, so
        // 0 gets the minimum.
        icon.balloonDue =
            QueueTickCount() + std::clamp(data.balloonTimeout, detail::kBalloonMinTimeout, detail::kBalloonMaxTimeout);
        d.balloonTitle = icon.balloonShown ? Cut(data.balloonTitle, kBalloonTitleMax) : std::string();
        d.balloonText = Cut(data.balloonText, kBalloonTextMax);
        d.balloonTimeout = data.balloonTimeout;
        d.balloonFlags = data.balloonFlags;
    }
    // Flags accumulate, so fields set by an earlier call still count after a modify that omits
    // their flag.
    d.flags |= data.flags;
    return true;
}

}  // namespace

bool Shell_NotifyIcon(uint32_t action, const NOTIFYICONDATA& data)
{
    {
        // The lookup and the change happen under one hold of the table lock, so another thread
        // cannot add the same (hwnd, id) in between.
        detail::WindowTable& t = detail::Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = std::find_if(t.trayIcons.begin(), t.trayIcons.end(), [&](const detail::TrayIcon& icon) {
            return icon.data.hwnd == data.hwnd && icon.data.id == data.id;
        });
        switch (action) {
        case NIM_ADD: {
            // The window only has to be in the table; it may belong to any thread.
            if (!detail::FindWindow(data.hwnd)) {
                SetLastError(EBADF);
                return false;
            }
            if (it != t.trayIcons.end()) {
                SetLastError(EEXIST);
                return false;
            }
            detail::TrayIcon icon;
            icon.data.hwnd = data.hwnd;
            icon.data.id = data.id;
            // On refused pixels the half-built icon is dropped and nothing is added; Apply has set
            // EINVAL.
            if (!Apply(icon, data))
                return false;
            t.trayIcons.push_back(std::move(icon));
            break;
        }
        case NIM_MODIFY:
        case NIM_DELETE:
            if (it == t.trayIcons.end()) {
                SetLastError(ENOENT);
                return false;
            }
            // erase invalidates it, so nothing below touches the iterator.
            if (action == NIM_DELETE)
                t.trayIcons.erase(it);
            else if (!Apply(*it, data))
                return false;
            break;
        default:
            SetLastError(EINVAL);
            return false;
        }
    }
    // The lock has already been released when the backend hears of the change, so the backend may
    // call GetTrayIcons, which takes the same non-recursive mutex.
    if (IWindowBackend* backend = GetWindowBackend())
        backend->TrayIconsChanged();
    // Only an add or a modify with NIF_INFO can start a balloon deadline.
    if (action != NIM_DELETE && (data.flags & NIF_INFO))
        detail::WakeThread(GetWindowThreadId(data.hwnd));  // its loop now waits for the balloon too
    return true;
}

std::vector<NOTIFYICONDATA> GetTrayIcons()
{
    // The copies are taken under the lock, so the caller gets a consistent snapshot.
    std::lock_guard<std::mutex> guard(detail::Table().lock);
    std::vector<NOTIFYICONDATA> icons;
    for (const detail::TrayIcon& icon : detail::Table().trayIcons)
        icons.push_back(icon.data);
    return icons;
}

void RemoveAllTrayIcons()
{
    {
        std::lock_guard<std::mutex> guard(detail::Table().lock);
        // Only the icons go; windows and their records are untouched.
        detail::Table().trayIcons.clear();
    }
    if (IWindowBackend* backend = GetWindowBackend())
        backend->TrayIconsChanged();
}

}  // namespace plat
