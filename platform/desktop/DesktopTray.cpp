// Tray icons over QSystemTrayIcon.
#include "platform/desktop/DesktopTray.h"

#include "platform/Tray.h"
#include "platform/WindowMessages.h"
#include "platform/WindowRecords.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopText.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat::desktop {

namespace {

// Used by IconSide only when no icon of ours has a place the tray reports.
constexpr int kCommonIconSide = 22;  // what XEmbed trays of 24-pixel panels give
constexpr int kHostCheckInterval = 1000;  // milliseconds between looks for the tray host

// A copy of one table entry, taken under the table's lock, so that Sync can make its Qt calls
// without holding that lock.
struct TrayRecord {
    NOTIFYICONDATA data;
    bool balloonShown = false;
    // Sync shows a balloon only while balloonShown is set and this tick differs from the one the
    // icon last showed.
    uint64_t balloonDue = 0;
};

// Every entry is copied while the lock is held, and the lock goes when the function returns, so
// callers work on a snapshot that later changes to the table do not touch.
std::vector<TrayRecord> ReadTrayIcons()
{
    std::lock_guard<std::mutex> guard(detail::Table().lock);
    std::vector<TrayRecord> icons;
    for (const detail::TrayIcon& icon : detail::Table().trayIcons)
        icons.push_back({icon.data, icon.balloonShown, icon.balloonDue});
    return icons;
}

// Posts the icon's callback message with each mouse message, as the shell does.
void DeliverTrayMouse(HWND hwnd, uint32_t id, const std::vector<uint32_t>& messages)
{
    // Stays 0 unless an entry with this hwnd and id also has NIF_MESSAGE; with duplicate entries,
    // the last match wins.
    uint32_t callback = 0;
    {
        std::lock_guard<std::mutex> guard(detail::Table().lock);
        for (const detail::TrayIcon& icon : detail::Table().trayIcons)
            if (icon.data.hwnd == hwnd && icon.data.id == id && (icon.data.flags & NIF_MESSAGE))
                callback = icon.data.callbackMessage;
    }
    // An icon that registered no callback message gets no clicks.
    if (callback == 0)
        return;
    // Posts happen after the lock is released. The icon id goes in wParam and the mouse message in
    // lParam, so a Trigger becomes two posts: WM_LBUTTONDOWN, then WM_LBUTTONUP.
    for (uint32_t message : messages)
        PostMessage(hwnd, callback, id, LPARAM(message));
}

// A click on the icon's balloon closes it and tells the window.
void DeliverBalloonClick(HWND hwnd, uint32_t id)
{
    uint32_t callback = 0;
    {
        std::lock_guard<std::mutex> guard(detail::Table().lock);
        for (detail::TrayIcon& icon : detail::Table().trayIcons) {
            // Only a balloon still marked as shown counts, so a second click, or one that comes
            // after the balloon was closed, posts nothing.
            if (icon.data.hwnd != hwnd || icon.data.id != id || !icon.balloonShown)
                continue;
            // Clearing the flag and both texts marks the balloon as gone in the table itself, so
            // the next Sync snapshot no longer offers it.
            icon.balloonShown = false;
            icon.data.balloonTitle.clear();
            icon.data.balloonText.clear();
            if (icon.data.flags & NIF_MESSAGE)
                callback = icon.data.callbackMessage;
        }
    }
    // Posted after the lock is released, like the mouse messages.
    if (callback != 0)
        PostMessage(hwnd, callback, id, LPARAM(NIN_BALLOONUSERCLICK));
}

// The pixels are rows of 32-bit premultiplied ARGB. A non-positive side or too few values gives a
// null QIcon; a 16x16 icon, for example, needs at least 256 values. Sync keeps a tray icon hidden
// while its icon is null.
QIcon MakeIcon(const std::vector<uint32_t>& pixels, Size size)
{
    if (size.cx <= 0 || size.cy <= 0 || pixels.size() < size_t(size.cx) * size_t(size.cy))
        return QIcon();
    QImage image(size.cx, size.cy, QImage::Format_ARGB32_Premultiplied);
    // Row y starts at offset y*cx in pixels, and cx*4 bytes go into the image's own scan line.
    for (int y = 0; y < size.cy; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + size_t(y) * size_t(size.cx), size_t(size.cx) * 4);
    return QIcon(QPixmap::fromImage(image));
}

QSystemTrayIcon::MessageIcon BalloonIcon(uint32_t flags)
{
    // Only the low four bits choose the icon; any other value in them gives no icon.
    switch (flags & 0xF) {
    case NIIF_INFO:
        return QSystemTrayIcon::Information;
    case NIIF_WARNING:
        return QSystemTrayIcon::Warning;
    case NIIF_ERROR:
        return QSystemTrayIcon::Critical;
    default:
        return QSystemTrayIcon::NoIcon;
    }
}

}  // namespace

CDesktopTray::CDesktopTray(CDesktopBackend& backend) : m_backend(backend)
{
    // m_bHostSeen starts as the host's availability now. If no tray exists at start, its first
    // appearance later is not counted as a return.
    m_bHostAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_bHostSeen = m_bHostAvailable;
    m_hostTimer.setInterval(kHostCheckInterval);
    QObject::connect(&m_hostTimer, &QTimer::timeout, [this] { WatchHost(); });
    // WatchHost then runs every kHostCheckInterval milliseconds for the life of this object.
    m_hostTimer.start();
}

CDesktopTray::~CDesktopTray() = default;

void CDesktopTray::Sync()
{
    // Works from the snapshot, so every Qt call below runs without the table's lock.
    const std::vector<TrayRecord> records = ReadTrayIcons();
    // Icons that went.
    std::erase_if(m_icons, [&](const std::unique_ptr<CIcon>& icon) {
        // A CIcon whose hwnd and id pair is no longer in the table is erased. Its unique_ptr
        // destroys the QSystemTrayIcon, which takes it out of the tray.
        return std::none_of(records.begin(), records.end(),
                            [&](const TrayRecord& r) { return r.data.hwnd == icon->hwnd && r.data.id == icon->id; });
    });
    for (const TrayRecord& record : records) {
        const NOTIFYICONDATA& data = record.data;
        auto it = std::find_if(m_icons.begin(), m_icons.end(), [&](const std::unique_ptr<CIcon>& icon) {
            return icon->hwnd == data.hwnd && icon->id == data.id;
        });
        // A new pair gets a fresh, hidden QSystemTrayIcon. Its signals are connected before it is
        // stored.
        if (it == m_icons.end()) {
            auto icon = std::make_unique<CIcon>();
            icon->hwnd = data.hwnd;
            icon->id = data.id;
            icon->pIcon = std::make_unique<QSystemTrayIcon>();
            Connect(*icon);
            m_icons.push_back(std::move(icon));
            // push_back may have invalidated the iterator, so it is taken again from the new end.
            it = m_icons.end() - 1;
        }
        CIcon& icon = **it;
        // The image and the tip are set again only when they differ from the cached copies.
        // Repeated Syncs leave the tray icon alone.
        if (icon.pixels != data.iconPixels || !(icon.size == data.iconSize)) {
            icon.pixels = data.iconPixels;
            icon.size = data.iconSize;
            icon.pIcon->setIcon(MakeIcon(icon.pixels, icon.size));
        }
        if (icon.tip != data.tip) {
            icon.tip = data.tip;
            icon.pIcon->setToolTip(ToQString(data.tip, kTrayTipMax));
        }
        // An icon without pixels has nothing to show in the tray yet.
        if (!icon.pIcon->isVisible() && !icon.pIcon->icon().isNull())
            icon.pIcon->show();
        // balloonDue identifies a balloon, so each one is shown once. A later Sync with the same
        // tick does nothing, and a new balloon with a new tick is shown.
        if (record.balloonShown && record.balloonDue != icon.balloonDue) {
            icon.balloonDue = record.balloonDue;
            // The time-out is clamped into the table's limits before it is narrowed to int.
            const int timeout =
                int(std::clamp(data.balloonTimeout, detail::kBalloonMinTimeout, detail::kBalloonMaxTimeout));
            icon.pIcon->showMessage(ToQString(data.balloonTitle, kBalloonTitleMax),
                                    ToQString(data.balloonText, kBalloonTextMax), BalloonIcon(data.balloonFlags),
                                    timeout);
        }
    }
}

// The handlers capture hwnd and id by value, not the CIcon. The work goes through m_backend.Post,
// and the Deliver functions look the icon up again, so an icon removed in between gets nothing
// posted.
void CDesktopTray::Connect(CIcon& icon)
{
    QObject::connect(icon.pIcon.get(), &QSystemTrayIcon::activated,
                     [this, hwnd = icon.hwnd, id = icon.id](QSystemTrayIcon::ActivationReason reason) {
                         std::vector<uint32_t> messages;
                         // A single click is a press and release pair, and a double click is
                         // WM_LBUTTONDBLCLK followed by its release. Any other reason is ignored.
                         switch (reason) {
                         case QSystemTrayIcon::Trigger:
                             messages = {WM_LBUTTONDOWN, WM_LBUTTONUP};
                             break;
                         case QSystemTrayIcon::DoubleClick:
                             messages = {WM_LBUTTONDBLCLK, WM_LBUTTONUP};
                             break;
                         case QSystemTrayIcon::Context:
                             messages = {WM_RBUTTONDOWN, WM_RBUTTONUP};
                             break;
                         case QSystemTrayIcon::MiddleClick:
                             messages = {WM_MBUTTONDOWN, WM_MBUTTONUP};
                             break;
                         default:
                             return;
                         }
                         m_backend.Post([hwnd, id, messages] { DeliverTrayMouse(hwnd, id, messages); });
                     });
    // A click on the balloon message is handed to the backend's queue, like the mouse messages.
    QObject::connect(icon.pIcon.get(), &QSystemTrayIcon::messageClicked, [this, hwnd = icon.hwnd, id = icon.id] {
        m_backend.Post([hwnd, id] { DeliverBalloonClick(hwnd, id); });
    });
}

// Where the tray placed the icon Qt reports at that place. An XEmbed icon is placed once the
// tray host has made its window a child of its own; the place then comes from the X server, as
// Qt may still report where the window was before.
bool CDesktopTray::PlacedRect(const QRect& reported, Rect& rect) const
{
    xcb_connection_t* connection = m_backend.X11Connection();
    // Converts Qt's x, y, width and height into left, top, right and bottom.
    if (!connection) {  // an icon over D-Bus: the tray tells its place only once it shows it
        rect = {reported.left(), reported.top(), reported.left() + reported.width(),
                reported.top() + reported.height()};
        return true;
    }
    // Looks for Qt's tray widget by its class name, among top-level widgets whose global geometry
    // equals the reported rectangle.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (std::strcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0 ||
            QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) != reported)
            continue;
        const xcb_window_t window = xcb_window_t(widget->winId());
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        // A failed query gives a null tree, which counts as not docked. Docked means the window's
        // parent is no longer the root.
        const bool docked = tree && tree->parent != tree->root;
        // The window's origin is translated into root coordinates. Its size is taken from the
        // widget.
        xcb_translate_coordinates_reply_t* at =
            docked ? xcb_translate_coordinates_reply(
                         connection, xcb_translate_coordinates(connection, window, tree->root, 0, 0), nullptr)
                   : nullptr;
        if (at)
            rect = {at->dst_x, at->dst_y, at->dst_x + widget->width(), at->dst_y + widget->height()};
        // Both replies are freed on every path; free on a null pointer does nothing.
        std::free(at);
        std::free(tree);
        // A matching widget that is not yet docked does not end the search. The function returns
        // false when no candidate is docked.
        if (at)
            return true;
    }
    return false;
}

bool CDesktopTray::IconRect(HWND hwnd, uint32_t id, Rect& rect) const
{
    for (const auto& icon : m_icons)
        if (icon->hwnd == hwnd && icon->id == id)
            return !icon->pIcon->geometry().isEmpty() && PlacedRect(icon->pIcon->geometry(), rect);
    return false;
}

bool CDesktopTray::AnyIconRect(Rect& rect) const
{
    // Icons are tried in the order m_icons holds them, which is the order Sync added them.
    for (const auto& icon : m_icons)
        if (IconRect(icon->hwnd, icon->id, rect))
            return true;
    return false;
}

int CDesktopTray::IconSide() const
{
    Rect rect;
    if (AnyIconRect(rect))
        return std::clamp(std::min(rect.Width(), rect.Height()), 1, kTrayIconMaxSide);
    return kCommonIconSide;
}

// A tray host that goes and comes back has forgotten our icons: as the shell announces a new
// taskbar, every window hears "TaskbarCreated" and adds its icon again.
void CDesktopTray::WatchHost()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // Announces only when the host goes from absent to present after it was seen once. For
    // example: present, then absent, then present again posts one announcement.
    if (available && !m_bHostAvailable && m_bHostSeen) {
        m_backend.Log("desktop: the tray is back; announcing TaskbarCreated");
        m_backend.Post([] { detail::AnnounceTaskbarCreated(); });
    }
    m_bHostAvailable = available;
    // Once it is true, m_bHostSeen stays true.
    m_bHostSeen = m_bHostSeen || available;
}

}  // namespace plat::desktop
