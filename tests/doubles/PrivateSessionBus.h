#pragma once
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

namespace bw::test {

// A session bus of the test's own: a dbus-daemon listening in `folder`, so
// nothing the test does reaches the desktop's bus. Stopped when it goes.
class PrivateSessionBus {
public:
    ~PrivateSessionBus() { Stop(); }

    // Starts `daemon` (the dbus-daemon executable) and gives the bus's
    // address, or an empty one with `*error` saying why.
    QString Start(const QString &daemon, const QString &folder, QString *error)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) {
            *error = f.errorString();
            return {};
        }
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n")
                    .arg(folder)
                    .toUtf8());
        f.close();
        daemon_.start(daemon, {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted()) {
            *error = daemon_.errorString();
            return {};
        }
        while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running)
            daemon_.waitForReadyRead(1000);
        const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address.isEmpty())
            *error = QString::fromLocal8Bit(daemon_.readAllStandardError());
        return address;
    }

    void Stop()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished();
        }
    }

private:
    QProcess daemon_;
};

} // namespace bw::test

// For a test's initTestCase: starts `bus` (a PrivateSessionBus) in `dir` (a
// QTemporaryDir) and sets `address`, or skips the test when dbus-daemon is
// not installed.
#define BW_START_PRIVATE_SESSION_BUS(bus, dir, address)                                                    \
    do {                                                                                                   \
        const QString bwDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));            \
        if (bwDaemon.isEmpty())                                                                            \
            QSKIP("dbus-daemon is not installed (scripts/deps.sh --test installs it)");                    \
        QVERIFY((dir).isValid());                                                                          \
        QString bwError;                                                                                   \
        (address) = (bus).Start(bwDaemon, (dir).path(), &bwError);                                         \
        QVERIFY2(!(address).isEmpty(), qPrintable(bwError));                                               \
    } while (false)
