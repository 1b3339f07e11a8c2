// The daytime listener in words: the window's indicators, the failure box,
// the start line's part and the tray tip's line, for each state and each
// way a listen fails; and the words for an errno.
#include "core/ErrnoText.h"
#include "core/ListenerText.h"

#include <QtTest>
#include <cerrno>

using namespace bw;

namespace {
const QString kAction = QStringLiteral("org.bellwarden.serve-daytime");
} // namespace

class TestListenerText : public QObject {
    Q_OBJECT
private slots:
    void indicators_data()
    {
        QTest::addColumn<ListenerState>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("switched off") << ListenerState::SwitchedOff << "Clock"
                                      << "&Start"
                                      << "Start Server on Port 13" << false;
        QTest::newRow("listening") << ListenerState::Listening << "Clock (Listening)"
                                   << "&Stop"
                                   << "Stop Server on Port 13" << true;
        QTest::newRow("not listening") << ListenerState::NotListening << "Clock (Not Listening)"
                                       << "&Start"
                                       << "Start Server on Port 13" << true;
        QTest::newRow("opening: Stop cancels the request")
            << ListenerState::Opening << "Clock (Not Listening)"
            << "&Stop"
            << "Stop Server on Port 13" << true;
    }
    void indicators()
    {
        QFETCH(ListenerState, state);
        const ListenerIndicators ind = IndicatorsFor(state, QStringLiteral("Clock"));
        QTEST(ind.title, "title");
        QTEST(ind.caption, "caption");
        QTEST(ind.tooltip, "tooltip");
        QTEST(ind.enabled, "enabled");
    }

    // One row per way a listen fails, with what the box and the start line
    // say of it. The origin decides as much as the errno: EACCES from our
    // own bind is the system's rule, from the port opener a refusal.
    void failures_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<SysOrigin>("origin");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("boxLine");  // the failure box's second line
        QTest::addColumn<QString>("startWhy"); // the start line's reason
        const QString below = QStringLiteral("This user may not open ports below 1024.");
        QTest::newRow("none known") << 0 << SysOrigin::None << QString() << QString() << "stopped";
        QTest::newRow("port in use") << EADDRINUSE << SysOrigin::Bind << QString()
                                     << "The port is in use by another program."
                                     << "in use by another program";
        QTest::newRow("bind: access") << EACCES << SysOrigin::Bind << kAction << below << "not permitted";
        QTest::newRow("bind: not permitted")
            << EPERM << SysOrigin::Bind << QString() << below << "not permitted";
        QTest::newRow("anything else, as the system says it")
            << EMFILE << SysOrigin::Socket << QString() << "socket: Too many open files."
            << "socket: Too many open files";
        QTest::newRow("opener: the action refused")
            << EACCES << SysOrigin::PortOpener << kAction
            << "This user was refused org.bellwarden.serve-daytime, the right to serve the port."
            << "refused org.bellwarden.serve-daytime";
        QTest::newRow("opener: refused, nothing to name")
            << EACCES << SysOrigin::PortOpener << QString()
            << "This user was refused the right to serve the port."
            << "refused";
        QTest::newRow("opener: nobody to ask")
            << EPERM << SysOrigin::PortOpener << kAction
            << "This user may not open ports below 1024, and the privileged service that opens them is not "
               "available."
            << "not permitted, and the privileged service is not available";
        QTest::newRow("opener: port in use")
            << EADDRINUSE << SysOrigin::PortOpener << kAction << "The port is in use by another program."
            << "in use by another program";
        QTest::newRow("opener: other") << ENOMEM << SysOrigin::PortOpener << kAction
                                       << "the privileged port opener: Cannot allocate memory."
                                       << "the privileged port opener: Cannot allocate memory";
    }
    void failures()
    {
        QFETCH(int, error);
        QFETCH(SysOrigin, origin);
        QFETCH(QString, refusal);
        QFETCH(QString, boxLine);
        QFETCH(QString, startWhy);
        const SysError e{error, origin};
        const QString head = QStringLiteral("Unable to listen on port 13");
        QCOMPARE(ListenFailureText(13, e, refusal), boxLine.isEmpty() ? head : head + u'\n' + boxLine);
        QCOMPARE(ListenerStartPart(ListenerState::NotListening, e, refusal),
                 QStringLiteral("not serving port 13 (%1)").arg(startWhy));
    }

    void eachStateHasItsOwnWords_data()
    {
        QTest::addColumn<ListenerState>("state");
        QTest::addColumn<QString>("startPart");
        QTest::addColumn<QString>("tipLine");
        QTest::newRow("listening") << ListenerState::Listening << "serving port 13"
                                   << "Serving port 13";
        QTest::newRow("opening") << ListenerState::Opening << "opening port 13"
                                 << "Opening port 13";
        QTest::newRow("stopped") << ListenerState::NotListening << "not serving port 13 (stopped)"
                                 << "Not serving port 13";
        QTest::newRow("switched off")
            << ListenerState::SwitchedOff << "not serving port 13 (the server is switched off)"
            << "";
    }
    void eachStateHasItsOwnWords()
    {
        QFETCH(ListenerState, state);
        QTEST(ListenerStartPart(state, {}, kAction), "startPart");
        QTEST(ListenerTipLine(state), "tipLine");
    }

    void errnoWords()
    {
        QCOMPARE(ErrnoText(0), QString());
        QCOMPARE(ErrnoText(ECONNREFUSED), QStringLiteral("Connection refused"));
        QCOMPARE(SysErrorText({}), QString());
        QCOMPARE(SysErrorText({EADDRINUSE, SysOrigin::Bind}),
                 QStringLiteral("bind: Address already in use"));
        QCOMPARE(SysErrorText({ETIMEDOUT, SysOrigin::None}), QStringLiteral("Connection timed out"));
    }
};

QTEST_GUILESS_MAIN(TestListenerText)
#include "tst_listener_text.moc"
