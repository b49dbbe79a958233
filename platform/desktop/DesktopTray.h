// The platform's tray icons on the desktop through QSystemTrayIcon (StatusNotifierItem where
// the desktop has a watcher, XEmbed otherwise): clicks, double clicks and the context request
// become the icon's callback messages, balloons are the tray's messages (their time-out and
// click come back as NIN_BALLOONTIMEOUT and NIN_BALLOONUSERCLICK), and a tray host that
// appears again announces "TaskbarCreated".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>

#include "platform/MessageQueue.h"
#include "platform/Surface.h"

class QRect;
class QSystemTrayIcon;

namespace plat::desktop {

class CDesktopBackend;

class CDesktopTray {
public:
    explicit CDesktopTray(CDesktopBackend& backend);
    ~CDesktopTray();

    // Shows the platform's icons as they are now: adds, changes and removes the desktop's,
    // and shows each balloon given since the last look.
    void Sync();
    // The icon's rectangle on the screen, when the tray tells it.
    bool IconRect(HWND hwnd, uint32_t id, Rect& rect) const;
    // The rectangle of the first icon the tray tells the place of.
    bool AnyIconRect(Rect& rect) const;
    // The side of the icons the tray shows: what it gave our first icon, else a common side.
    int IconSide() const;

private:
    struct CIcon {
        HWND hwnd = 0;
        uint32_t id = 0;
        std::unique_ptr<QSystemTrayIcon> pIcon;
        std::vector<uint32_t> pixels;
        Size size;
        std::string tip;
        uint64_t balloonDue = 0;  // the balloon last shown, by its time-out tick
    };

    void Connect(CIcon& icon);
    bool PlacedRect(const QRect& reported, Rect& rect) const;
    void WatchHost();

    CDesktopBackend& m_backend;
    std::vector<std::unique_ptr<CIcon>> m_icons;
    QTimer m_hostTimer;
    bool m_bHostAvailable = false;
    bool m_bHostSeen = false;
};

}  // namespace plat::desktop
