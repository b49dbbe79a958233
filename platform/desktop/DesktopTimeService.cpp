// timedate1 over Qt D-Bus. The calls block: NTPSynchronized is answered at once; SetTime with
// interaction waits while the desktop's authentication agent asks the user for a password.
#include "platform/desktop/DesktopTimeService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace plat::desktop {

namespace {

const char* const kTimedate1 = "org.freedesktop.timedate1";
const char* const kTimedate1Path = "/org/freedesktop/timedate1";
constexpr int kQuestionTimeoutMs = 5000;
constexpr int kInteractiveTimeoutMs = 120000;  // the user may be typing a password

// It returns false when the question cannot be asked or answered, or when the value is not a bool.
// synchronised is written only when it returns true.
bool IsSynchronised(bool& synchronised)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kTimedate1, kTimedate1Path, "org.freedesktop.DBus.Properties", "Get");
    call << QString(kTimedate1) << QString("NTPSynchronized");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kQuestionTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    if (!value.canConvert<bool>())
        return false;
    synchronised = value.toBool();
    return true;
}

bool SetTime(int64_t unixMicros, bool interactive, std::string& reason)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        reason = "no system bus";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kTimedate1, kTimedate1Path, kTimedate1, "SetTime");
    // SetTime takes microseconds since the epoch, relative = false for an absolute time, and the
    // interactive flag.
    call << qint64(unixMicros) << false << interactive;
    // This lets polkit ask the user for a password. The longer timeout leaves room for that
    // prompt.
    call.setInteractiveAuthorizationAllowed(interactive);
    const QDBusMessage reply = bus.call(call, QDBus::Block, interactive ? kInteractiveTimeoutMs : kQuestionTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    // An error or timeout reply fills reason with the D-Bus error name and message.
    reason = (reply.errorName() + ": " + reply.errorMessage()).toStdString();
    return false;
}

const TimeServiceImpl kService{IsSynchronised, SetTime};

}  // namespace

const TimeServiceImpl& DesktopTimeService()
{
    return kService;
}

}  // namespace plat::desktop
