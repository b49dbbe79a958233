// fake_notifications: a desktop's notification service and tray watcher, enough for the desktop
// tests, on the bus that DBUS_SESSION_BUS_ADDRESS names. As org.freedesktop.Notifications it
// answers Notify with a new number (or the one it replaces) and writes "notify ID SUMMARY|BODY"
// to the report file (line breaks as "\n"), and "closed ID" for CloseNotification. As
// org.kde.StatusNotifierWatcher it says a tray host is there, and writes "item SERVICE" for each
// tray icon that registers; SIGUSR1 then clicks the last one (its Activate, "activated" in the
// report). It writes "ready" once it owns both names.
//   fake_notifications REPORT_FILE
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kNotificationsPath = "/org/freedesktop/Notifications";
const char* const kNotifications = "org.freedesktop.Notifications";
const char* const kWatcherPath = "/StatusNotifierWatcher";
const char* const kWatcher = "org.kde.StatusNotifierWatcher";
const char* const kProperties = "org.freedesktop.DBus.Properties";
// Opened in append mode by main before anything calls Report, and nullptr until then.
FILE* g_report = nullptr;
// Self-pipe: OnSignal only writes a byte to the write end, and the notifier in main reads it
// inside the event loop. This keeps the D-Bus call out of the signal handler.
int g_signalPipe[2] = {-1, -1};
// Set on every item registration and read by ClickLastItem. It is empty until the first
// registration.
QString g_lastItem;

// Takes its own copy so it can escape line breaks; for example, "a\nb" is written as the four
// characters a, \, n, b. Each line is flushed at once so a test reading the file sees it
// immediately.
void Report(QString line)
{
    line.replace('\n', "\\n");
    std::fprintf(g_report, "%s\n", line.toUtf8().constData());
    std::fflush(g_report);
}

class CNotifications final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override
    {
        return "<interface name=\"org.freedesktop.Notifications\">"
               "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
               "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
               "<arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method>"
               "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
               "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
               "</interface>";
    }
    // Notify carries eight arguments: application name, id to replace, icon, summary, body,
    // actions, hints and timeout. Only the id, summary and body are used.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kNotifications)
            return false;
        const QVariantList args = message.arguments();
        if (message.member() == "Notify" && args.size() == 8) {
            const uint32_t replaces = args[1].toUInt();
            // A nonzero replaces id is echoed back unchecked and leaves the counter alone.
            // Otherwise the counter is pre-incremented, so new notifications are numbered 1, 2, 3
            // and so on.
            const uint32_t id = replaces != 0 ? replaces : ++m_uLast;
            Report("notify " + QString::number(id) + " " + args[3].toString() + "|" + args[4].toString());
            connection.send(message.createReply(QVariant::fromValue(id)));
            return true;
        }
        if (message.member() == "CloseNotification" && args.size() == 1) {
            Report("closed " + QString::number(args[0].toUInt()));
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == "GetCapabilities") {
            connection.send(message.createReply(QStringList{"body"}));
            return true;
        }
        // An unknown member, or a known one with the wrong argument count, returns false, leaving
        // the call unhandled by this object.
        return false;
    }

private:
    uint32_t m_uLast = 0;
};

class CWatcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override
    {
        return "<interface name=\"org.kde.StatusNotifierWatcher\">"
               "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
               "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
               "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
               "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
               "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
               "</interface>";
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QVariantList args = message.arguments();
        if (message.interface() == kWatcher && message.member() == "RegisterStatusNotifierItem" && args.size() == 1) {
            // An item names its service, or only its path on the caller's connection.
            QString item = args[0].toString();
            // A bare path is replaced by the sender's bus name, and the path is dropped, since
            // ClickLastItem always calls /StatusNotifierItem.
            if (item.startsWith('/'))
                item = message.service();
            // A repeated registration is appended again, and entries are never removed.
            m_items << item;
            g_lastItem = item;
            Report("item " + item);
            connection.send(message.createReply());
            return true;
        }
        // Accepted with any arguments and not recorded, because IsStatusNotifierHostRegistered
        // reports true regardless.
        if (message.interface() == kWatcher && message.member() == "RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        // Get's first argument, the interface name, is ignored. The value is wrapped in
        // QDBusVariant so it goes out as a variant, as Get's reply requires.
        if (message.interface() == kProperties && message.member() == "Get" && args.size() == 2) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(Property(args[1].toString())))));
            return true;
        }
        if (message.interface() == kProperties && message.member() == "GetAll") {
            QVariantMap all;
            for (const char* name :
                 {"RegisteredStatusNotifierItems", "IsStatusNotifierHostRegistered", "ProtocolVersion"})
                all[name] = Property(name);
            connection.send(message.createReply(all));
            return true;
        }
        return false;
    }

private:
    // Any other name, ProtocolVersion included, gives 0.
    QVariant Property(const QString& name) const
    {
        if (name == "RegisteredStatusNotifierItems")
            return m_items;
        if (name == "IsStatusNotifierHostRegistered")
            return true;
        return 0;
    }
    QStringList m_items;
};

// A left click on the tray icon, as a tray host sends it.
void ClickLastItem()
{
    if (g_lastItem.isEmpty()) {
        Report("no item to click");
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(g_lastItem, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
    call << 0 << 0;
    // QDBus::Block waits up to 5000 ms without running the event loop, so incoming calls wait
    // until the reply or the timeout.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    Report(reply.type() == QDBusMessage::ErrorMessage ? "activate failed: " + reply.errorMessage() : "activated");
}

// Only write is used here; the byte's value is ignored by the reader.
void OnSignal(int)
{
    const char c = 'c';
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage or an unopenable report file; 1 means the bus, names or pipe
    // failed.
    if (argc != 2 || !(g_report = std::fopen(argv[1], "a")))
        return 2;
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    CNotifications notifications;
    CWatcher watcher;
    // Objects are registered before the names are requested, so a client that sees a name owned
    // already finds the objects behind it.
    if (!bus.isConnected() || !bus.registerVirtualObject(kNotificationsPath, &notifications) ||
        !bus.registerVirtualObject(kWatcherPath, &watcher) || !bus.registerService(kNotifications) ||
        !bus.registerService(kWatcher)) {
        Report("no bus");
        return 1;
    }
    // The pipe exists before the handler is installed, so OnSignal never writes to -1.
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return 1;
    std::signal(SIGUSR1, OnSignal);
    QSocketNotifier signalWatch(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalWatch, &QSocketNotifier::activated, [] {
        char c;
        if (read(g_signalPipe[0], &c, 1) == 1)
            ClickLastItem();
    });
    // _exit skips destructors and stdio flushing, which loses nothing because Report flushes every
    // line.
    std::signal(SIGTERM, [](int) { _exit(0); });
    // Written last, after the handlers are installed, so a test may send SIGUSR1 as soon as it
    // reads this line.
    Report("ready");
    return application.exec();
}
