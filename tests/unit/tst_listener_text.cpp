// The daytime listener in words, held to what the words are for rather than
// to their letters: the window's indicators agree with what Start/Stop
// would do, every state and every way a listen fails reads differently and
// names its cause, the box, the notice, the start line and UDP's note give
// the same cause, and the port named is the one given.
#include "core/ErrnoText.h"
#include "core/ListenerText.h"

#include <QSet>
#include <QtTest>
#include <cerrno>

using namespace bw;

namespace {

const QString kAction = QStringLiteral("org.bellwarden.serve-daytime");
const ListenerState kStates[] = {ListenerState::SwitchedOff, ListenerState::Listening,
                                 ListenerState::Opening, ListenerState::NotListening};

// One listen failure of each kind the user is told apart, with a word its
// cause must contain.
struct Failure {
    const char *name;
    SysError error;
    QString refusal;
    QString cause;
};

QList<Failure> Failures()
{
    return {
        {"port in use", {EADDRINUSE, SysOrigin::Bind}, {}, QStringLiteral("in use")},
        {"port in use, said by the opener",
         {EADDRINUSE, SysOrigin::PortOpener},
         kAction,
         QStringLiteral("in use")},
        {"bind refused", {EACCES, SysOrigin::Bind}, kAction, QStringLiteral("1024")},
        {"bind not permitted", {EPERM, SysOrigin::Bind}, {}, QStringLiteral("1024")},
        {"opener refused, naming the right", {EACCES, SysOrigin::PortOpener}, kAction, kAction},
        {"opener refused, nothing to name", {EACCES, SysOrigin::PortOpener}, {}, QStringLiteral("refused")},
        {"nobody to ask", {EPERM, SysOrigin::PortOpener}, kAction, QStringLiteral("service")},
        {"the system's own error", {EMFILE, SysOrigin::Socket}, {}, ErrnoText(EMFILE)},
        {"the opener's own error", {ENOMEM, SysOrigin::PortOpener}, kAction, ErrnoText(ENOMEM)},
    };
}

} // namespace

class TestListenerText : public QObject {
    Q_OBJECT
private slots:
    // The button offers what a press does: Stop while listening or while the
    // port is still being opened (a press cancels the request), Start
    // otherwise, and nothing while the server is switched off. The title
    // keeps the caption it is given and says "Listening" only when serving.
    void indicatorsFollowWhatAPressDoes()
    {
        for (const QString &caption : {QStringLiteral("Clock"), QStringLiteral("50% & more")}) {
            QSet<QString> titles;
            for (const ListenerState state : kStates) {
                const ListenerIndicators ind = IndicatorsFor(state, caption);
                const bool stops = state == ListenerState::Listening || state == ListenerState::Opening;
                QVERIFY2(ind.title.startsWith(caption), qPrintable(ind.title));
                QCOMPARE(ind.caption.contains(QLatin1String("Stop")), stops);
                QCOMPARE(ind.caption.contains(QLatin1String("Start")), !stops);
                QCOMPARE(ind.tooltip.contains(QLatin1String("Stop")), stops);
                QVERIFY(ind.caption.contains(u'&')); // a mnemonic
                QCOMPARE(ind.enabled, state != ListenerState::SwitchedOff);
                QCOMPARE(ind.title.contains(QLatin1String("(Listening)")),
                         state == ListenerState::Listening);
                titles << ind.title;
            }
            // Switched off, serving, not serving: three titles (opening is
            // not serving yet).
            QCOMPARE(titles.size(), 3);
        }
    }

    // The box's first line names the port it was given; the cause follows on
    // a line of its own, different for every kind of failure, and is what a
    // notice shows alone.
    void eachFailureNamesItsCause()
    {
        QSet<QString> causes;
        for (const Failure &f : Failures()) {
            const QString box = ListenFailureText(1313, f.error, f.refusal);
            const QStringList lines = box.split(u'\n');
            QCOMPARE(lines.size(), 2);
            QVERIFY2(lines[0].contains(QLatin1String("1313")), f.name);
            QVERIFY2(!lines[0].contains(f.cause), f.name);
            QVERIFY2(lines[1].contains(f.cause), qPrintable(QString::fromLatin1(f.name) + ": " + lines[1]));
            QCOMPARE(ListenFailureReason(f.error, f.refusal), lines[1]);
            causes << lines[1];
        }
        // Two ways to "in use" and two to "ports below 1024"; every other
        // failure reads its own way.
        QCOMPARE(int(causes.size()), int(Failures().size()) - 2);
        // No error known: the first line alone, and no cause for a notice.
        QCOMPARE(ListenFailureText(1313, {}, kAction).count(u'\n'), 0);
        QVERIFY(ListenFailureText(1313, {}, kAction).contains(QLatin1String("1313")));
        QVERIFY(ListenFailureReason({}, kAction).isEmpty());
    }

    // Who said no matters as much as the errno: EACCES from our own bind is
    // the system's rule, from the port opener someone's refusal.
    void theOriginDecidesTheCause()
    {
        const QString bind = ListenFailureReason({EACCES, SysOrigin::Bind}, kAction);
        const QString opener = ListenFailureReason({EACCES, SysOrigin::PortOpener}, kAction);
        QVERIFY(bind != opener);
        QVERIFY(!bind.contains(kAction)); // nobody was asked
        QCOMPARE(ListenFailureOf({EACCES, SysOrigin::Bind}), ListenFailure::NotPermitted);
        QCOMPARE(ListenFailureOf({EACCES, SysOrigin::PortOpener}), ListenFailure::Refused);
        QCOMPARE(ListenFailureOf({EPERM, SysOrigin::PortOpener}), ListenFailure::NoService);
        QCOMPARE(ListenFailureOf({}), ListenFailure::None);
    }

    // The start line and UDP's note give the cause as the box does, in
    // fewer words; the note names the UDP port it is given.
    void shortFormsKeepTheCause()
    {
        QSet<QString> parts;
        for (const Failure &f : Failures()) {
            const QString part = ListenerStartPart(ListenerState::NotListening, f.error, f.refusal);
            const QString udp = DatagramTroubleText(1313, f.error, f.refusal);
            QVERIFY2(!part.contains(u'\n') && !udp.contains(u'\n'), f.name);
            QVERIFY2(udp.contains(QLatin1String("UDP")) && udp.contains(QLatin1String("1313")), f.name);
            // The box's long "ports below 1024" is "not permitted" here.
            const QString cause = f.cause == QLatin1String("1024") ? QStringLiteral("not permitted")
                                                                   : f.cause;
            QVERIFY2(part.contains(cause), qPrintable(part));
            // UDP only follows TCP: its note leaves the missing service to
            // the listener's own words.
            const bool noService = ListenFailureOf(f.error) == ListenFailure::NoService;
            QVERIFY2(udp.contains(noService ? QStringLiteral("not permitted") : cause), qPrintable(udp));
            parts << part;
        }
        // The two refusals of our own bind share their few words.
        QCOMPARE(int(parts.size()), int(Failures().size()) - 2);
        // Stopped on purpose is no failure, and says so.
        const QString stopped = ListenerStartPart(ListenerState::NotListening, {}, kAction);
        QVERIFY(!parts.contains(stopped));
        QVERIFY(stopped.contains(QLatin1String("stopped")));
    }

    // Every state reads its own way on the start line and in the tip; the tip
    // leaves the server out only when it is switched off.
    void eachStateHasItsOwnWords()
    {
        QSet<QString> parts, tips;
        for (const ListenerState state : kStates) {
            const QString part = ListenerStartPart(state, {}, kAction);
            const QString tip = ListenerTipLine(state);
            QVERIFY(!part.isEmpty());
            QVERIFY(part.contains(QLatin1String("13")));
            QCOMPARE(tip.isEmpty(), state == ListenerState::SwitchedOff);
            parts << part;
            tips << tip;
        }
        QCOMPARE(int(parts.size()), int(std::size(kStates)));
        QCOMPARE(int(tips.size()), int(std::size(kStates)));
        // Serving is the only state that does not say "not" or "opening".
        QVERIFY(!ListenerTipLine(ListenerState::Listening).contains(QLatin1String("Not")));
        QVERIFY(ListenerTipLine(ListenerState::NotListening).contains(QLatin1String("Not")));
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
