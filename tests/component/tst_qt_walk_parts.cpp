// The program's own walk parts on Qt: a lookup given up or replaced never
// answers (a walk relies on it to leave an entry behind), and the
// schedule's timer keeps ticking until stopped. Numeric names only: no
// name server is asked.
#include "net/QtWalkParts.h"

#include <QtTest>

using namespace bw;

class TestQtWalkParts : public QObject {
    Q_OBJECT
private slots:
    void onlyTheLastLookupAnswers()
    {
        QtHostResolver resolver;
        QStringList answered;
        const auto note = [&answered](const QString &what) {
            return [&answered, what](const QList<QHostAddress> &addresses) {
                answered << what + u'=' + (addresses.isEmpty() ? QString() : addresses.first().toString());
            };
        };
        resolver.Lookup(QStringLiteral("127.0.0.1"), note(QStringLiteral("replaced")));
        resolver.Lookup(QStringLiteral("127.0.0.2"), note(QStringLiteral("last")));
        QTRY_COMPARE(answered, QStringList{QStringLiteral("last=127.0.0.2")});

        resolver.Lookup(QStringLiteral("::1"), note(QStringLiteral("cancelled")));
        resolver.Cancel();
        resolver.Lookup(QStringLiteral("127.0.0.3"), note(QStringLiteral("after")));
        QTRY_COMPARE(answered.size(), 2);
        QCOMPARE(answered.last(), QStringLiteral("after=127.0.0.3"));
        QCoreApplication::processEvents();
        QCOMPARE(answered.size(), 2);
    }

    void repeatingTimerTicksUntilStopped()
    {
        QtRepeatingTimer timer;
        int ticks = 0;
        timer.Start(1, [&ticks] { ++ticks; });
        QTRY_VERIFY(ticks >= 3);
        timer.Stop();
        const int stopped = ticks;
        QTest::qWait(20);
        QCOMPARE(ticks, stopped);
    }
};

QTEST_GUILESS_MAIN(TestQtWalkParts)
#include "tst_qt_walk_parts.moc"
