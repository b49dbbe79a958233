// Notification-area (tray) icons of the Windows shape: each icon belongs to a window and an id,
// has its pixels, a tip, a callback message and perhaps a balloon. The headless backend keeps
// them in order of addition (their index) at the taskbar's far end; the mouse on an icon
// posts the callback message to its window with the mouse message in lParam.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Surface.h"

namespace plat {

enum : uint32_t { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
enum : uint32_t { NIF_MESSAGE = 0x01, NIF_ICON = 0x02, NIF_TIP = 0x04, NIF_INFO = 0x10 };
// Balloon icon kinds (balloonFlags).
enum : uint32_t { NIIF_NONE = 0, NIIF_INFO = 1, NIIF_WARNING = 2, NIIF_ERROR = 3 };

// Longest texts in bytes; longer ones are cut where a character starts.
inline constexpr size_t kTrayTipMax = 127;
inline constexpr size_t kBalloonTitleMax = 63;
inline constexpr size_t kBalloonTextMax = 255;
// Largest icon side accepted; the ui scales its image to GetTrayIconSize() first.
inline constexpr int kTrayIconMaxSide = 256;

struct NOTIFYICONDATA {
    HWND hwnd = 0;
    uint32_t id = 0;
    uint32_t flags = 0;  // NIF_*: which fields below count
    uint32_t callbackMessage = 0;  // NIF_MESSAGE
    std::vector<uint32_t> iconPixels;  // NIF_ICON: premultiplied B,G,R,A pixels, row by row
    Size iconSize;  //   their width and height
    std::string tip;  // NIF_TIP
    std::string balloonTitle, balloonText;  // NIF_INFO: an empty text removes the balloon
    uint32_t balloonTimeout = 0;  //   milliseconds, held between 10 and 30 seconds; then
        //   the balloon closes with NIN_BALLOONTIMEOUT
    uint32_t balloonFlags = 0;  //   NIIF_*
};

// Adds, modifies or deletes the icon of (hwnd, id). Adding needs a window of this process and
// an id not in use; modifying and deleting need the icon. An icon larger than
// kTrayIconMaxSide or with too few pixels is refused (EINVAL). False with the last error set.
bool Shell_NotifyIcon(uint32_t action, const NOTIFYICONDATA& data);

// The side of the square icon the tray shows, in pixels.
int GetTrayIconSize();

// The icons present, in order of addition; the texts are already cut.
std::vector<NOTIFYICONDATA> GetTrayIcons();
// The screen rectangle of the icon; false when it is not present or there is no taskbar.
bool GetTrayIconRect(HWND hwnd, uint32_t id, Rect& rect);
// Forgets every icon, as a restarted shell does (it then announces "TaskbarCreated").
void RemoveAllTrayIcons();

}  // namespace plat
