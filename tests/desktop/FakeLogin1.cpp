// fake_login1: logind's sleep interface, enough for the desktop tests, on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names. It answers Manager.Inhibit with one end of a pipe and writes
// "inhibit WHAT WHO WHY MODE" to the report file, then "released" when the caller closes its
// end; SIGUSR1 emits PrepareForSleep(true) ("sleeping" in the report), SIGUSR2
// PrepareForSleep(false) ("woke"). It writes "ready" once it owns its name.
//   fake_login1 REPORT_FILE
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const char* const kPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";
FILE* g_report = nullptr;
int g_signalPipe[2] = {-1, -1};

void Report(const QString& line)
{
    std::fprintf(g_report, "%s\n", line.toUtf8().constData());
    std::fflush(g_report);
}

void OnSignal(int number)
{
    const char c = number == SIGUSR1 ? 's' : 'w';
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &c, 1);
}

class CManager final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kManager || message.member() != "Inhibit")
            return false;
        QStringList words;
        for (const QVariant& argument : message.arguments())
            words << argument.toString();
        Report("inhibit " + words.join(' '));
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        // The caller's end goes with the reply; ours says when the caller lets go.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        close(ends[1]);
        auto notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
        QSocketNotifier* raw = notifier.get();
        QObject::connect(raw, &QSocketNotifier::activated, [raw, fd = ends[0]] {
            char c;
            if (read(fd, &c, 1) <= 0) {
                raw->setEnabled(false);
                Report("released");
            }
        });
        m_watches.push_back(std::move(notifier));
        return true;
    }

private:
    std::vector<std::unique_ptr<QSocketNotifier>> m_watches;
};

void EmitPrepareForSleep(bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kManager, "PrepareForSleep");
    signal << sleeping;
    QDBusConnection::systemBus().send(signal);
    Report(sleeping ? "sleeping" : "woke");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !(g_report = std::fopen(argv[1], "a")))
        return 2;
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    CManager manager;
    if (!bus.isConnected() || !bus.registerVirtualObject(kPath, &manager) ||
        !bus.registerService("org.freedesktop.login1")) {
        Report("no bus");
        return 1;
    }
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return 1;
    std::signal(SIGUSR1, OnSignal);
    std::signal(SIGUSR2, OnSignal);
    QSocketNotifier signalWatch(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalWatch, &QSocketNotifier::activated, [] {
        char c;
        if (read(g_signalPipe[0], &c, 1) == 1)
            EmitPrepareForSleep(c == 's');
    });
    std::signal(SIGTERM, [](int) { _exit(0); });
    Report("ready");
    return application.exec();
}
