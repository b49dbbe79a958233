// Popups next to the tray as desktop notifications, for a Wayland session without an X server:
// a Wayland client cannot place its windows, so a popup marked with kTrayPopupProperty shows as
// a notification (org.freedesktop.Notifications on the session bus) carrying its title lines,
// the first as the summary and the others as the body, instead of as a window. The notification
// is replaced when the title changes and closed when the popup hides or goes.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QObject>

#include "platform/MessageQueue.h"

namespace plat::desktop {

class CDesktopBackend;

class CDesktopNotifications final {
public:
    explicit CDesktopNotifications(CDesktopBackend& backend);
    ~CDesktopNotifications();

    // The popup's state changed: shown (notified), hidden (closed) or retitled (replaced).
    void PopupChanged(HWND hwnd, bool visible, const std::string& titleLines);
    // The popup's window is gone.
    void PopupGone(HWND hwnd);

    // The summary and the body of a notification for the title lines; the body is escaped for
    // servers that read markup in it.
    static void SplitTitle(const std::string& titleLines, std::string& summary, std::string& body);

private:
    struct CNotice {
        std::string title;  // what was notified
        uint32_t id = 0;  // the server's number, 0 until it answered
        uint64_t serial = 0;  // which Notify the answer belongs to
    };
    void Notify(HWND hwnd, CNotice& notice);
    void Close(uint32_t id);

    CDesktopBackend& m_backend;
    std::map<HWND, CNotice> m_notices;
    uint64_t m_uSerial = 0;
    bool m_bToldUnavailable = false;
    QObject m_replies;  // parent of the calls awaiting their answers
};

}  // namespace plat::desktop
