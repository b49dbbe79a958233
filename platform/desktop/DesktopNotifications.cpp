// Tray popups as desktop notifications over Qt D-Bus.
#include "platform/desktop/DesktopNotifications.h"

#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace plat::desktop {

namespace {

// The name, object path and interface of the freedesktop notification service on the session bus.
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";

// Replaces &, < and > with entities so that a server reading markup shows them literally; every
// other character, quotes included, passes unchanged. For example, "a<b" becomes "a&lt;b".
std::string EscapeMarkup(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

}  // namespace

CDesktopNotifications::CDesktopNotifications(CDesktopBackend& backend) : m_backend(backend) {}

CDesktopNotifications::~CDesktopNotifications()
{
    // Only notifications the server has numbered are closed. Calls still unanswered have id 0;
    // their watchers are children of m_replies and are deleted with it, so their handlers never
    // run.
    for (const auto& [hwnd, notice] : m_notices)
        if (notice.id != 0)
            Close(notice.id);
}

void CDesktopNotifications::SplitTitle(const std::string& titleLines, std::string& summary, std::string& body)
{
    // Splits at the first newline, and only the body is escaped. For example, "Title\nLine" gives
    // "Title" and "Line"; text with no newline is all summary and leaves the body empty.
    const size_t end = titleLines.find('\n');
    summary = titleLines.substr(0, end);
    body = end == std::string::npos ? std::string() : EscapeMarkup(titleLines.substr(end + 1));
}

void CDesktopNotifications::PopupChanged(HWND hwnd, bool visible, const std::string& titleLines)
{
    auto it = m_notices.find(hwnd);
    if (!visible) {
        PopupGone(hwnd);
        return;
    }
    // A repeated show with the same title sends nothing, so repeated visibility reports do not
    // notify again.
    if (it != m_notices.end() && it->second.title == titleLines)
        return;
    // operator[] makes the record on first show, with id 0.
    CNotice& notice = m_notices[hwnd];
    notice.title = titleLines;
    Notify(hwnd, notice);
}

void CDesktopNotifications::PopupGone(HWND hwnd)
{
    auto it = m_notices.find(hwnd);
    if (it == m_notices.end())
        return;
    if (it->second.id != 0)
        Close(it->second.id);  // an answer still to come closes its notification itself
    m_notices.erase(it);
}

void CDesktopNotifications::Notify(HWND hwnd, CNotice& notice)
{
    std::string summary, body;
    SplitTitle(notice.title, summary, body);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // In order: the app name, the id to replace (0 asks for a new notification, a known id
    // replaces it in place), no icon, the summary, the body, no actions, no hints, and -1 for the
    // server's default timeout.
    call << QString("Quilvo Lite") << uint32_t(notice.id) << QString() << ToQString(summary) << ToQString(body)
         << QStringList() << QVariantMap() << int32_t(-1);
    // Each call gets a new serial, so only the answer to the latest Notify may store its id.
    const uint64_t serial = notice.serial = ++m_uSerial;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), &m_replies);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_replies,
                     [this, hwnd, serial](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<uint32_t> reply = *w;
                         w->deleteLater();
                         // A failed call, with no notification server on the bus for example, is
                         // logged once; the record keeps its old id.
                         if (reply.isError()) {
                             if (!m_bToldUnavailable) {
                                 m_bToldUnavailable = true;
                                 m_backend.Log("desktop: popups next to the tray cannot show as notifications: " +
                                               reply.error().message().toStdString());
                             }
                             return;
                         }
                         const uint32_t id = reply.value();
                         auto it = m_notices.find(hwnd);
                         if (it != m_notices.end() && it->second.serial == serial) {
                             it->second.id = id;
                             return;
                         }
                         // The popup went, or was notified again, while the server answered:
                         // this notification is stale unless the newer one replaced it.
                         if (it == m_notices.end() || it->second.id != id)
                             Close(id);
                     });
}

void CDesktopNotifications::Close(uint32_t id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << id;
    // Nothing waits for or checks the answer.
    QDBusConnection::sessionBus().asyncCall(call);
}

}  // namespace plat::desktop
