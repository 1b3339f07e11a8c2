// When a return of the network starts a walk: soon after offline turns
// online, at most once a minute, never within 4 s of another walk's end, and
// not at all for the first report or for a network that is gone again.
#include "FakeWalkParts.h"
#include "net/ReachabilityWalk.h"

#include <QtTest>

using namespace bw;
using namespace bw::test;

class TestReachabilityWalk : public QObject {
    Q_OBJECT
private slots:
    // A script of events, one word each, with the walks expected after it:
    //   on / off / unknown   a report of reachability
    //   +N                   N ms pass (the timer runs out if it is due)
    //   busy / idle          a walk is under way, or not
    //   ended                a walk ended now
    void rules_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("walks");
        QTest::newRow("first report online: start-up walks anyway") << "on +20000" << 0;
        QTest::newRow("offline, then online: one walk, settled") << "on off on +2999" << 0;
        QTest::newRow("... which comes within 10 s") << "on off on +3000" << 1;
        QTest::newRow("first report offline, then online") << "off on +10000" << 1;
        QTest::newRow("unknown in between changes nothing") << "off unknown on +10000" << 1;
        QTest::newRow("gone again before it started: no walk") << "off on +1000 off +20000" << 0;
        QTest::newRow("online twice in a row is one return") << "off on on +10000" << 1;
        QTest::newRow("a second return within the minute waits") << "off on +3000 off +5000 on +10000" << 1;
        QTest::newRow("... and walks once the minute is over") << "off on +3000 off +5000 on +55000" << 2;
        QTest::newRow("... unless the network is gone by then")
            << "off on +3000 off +5000 on +10000 off +60000" << 1;
        QTest::newRow("returns a minute apart both walk") << "off on +3000 off +60000 on +3000" << 2;
        QTest::newRow("a walk under way: looked at again once it ended")
            << "busy off on +3000 +4000 idle ended +3999" << 0;
        QTest::newRow("... and started 4 s after its end")
            << "busy off on +3000 +4000 idle ended +4000" << 1;
        QTest::newRow("a walk that just ended pushes it to 4 s after") << "off ended on +3000 +999" << 0;
        QTest::newRow("... not further") << "off ended on +3000 +1000" << 1;
    }
    void rules()
    {
        QFETCH(QString, script);
        qint64 now = 1'000'000;
        bool busy = false;
        int walks = 0;
        auto owned = std::make_unique<ManualTimer>();
        ManualTimer &timer = *owned;
        qint64 due = 0;
        ReachabilityWalk walk([&] { ++walks; }, MonotonicClock([&] { return now * 1000; }),
                              std::move(owned), [&] { return busy; });
        int starts = 0;
        const auto noteArm = [&] {
            if (timer.starts != starts) {
                starts = timer.starts;
                due = now + timer.interval;
            }
        };
        for (const QString &word : script.split(u' ')) {
            if (word == u"on")
                walk.Changed(Reachability::Online);
            else if (word == u"off")
                walk.Changed(Reachability::Offline);
            else if (word == u"unknown")
                walk.Changed(Reachability::Unknown);
            else if (word == u"busy")
                busy = true;
            else if (word == u"idle")
                busy = false;
            else if (word == u"ended")
                walk.WalkEnded();
            else if (word.startsWith(u'+')) {
                const qint64 end = now + word.mid(1).toLongLong();
                noteArm();
                // Run the timer out as often as it comes due in this span.
                while (timer.Active() && due <= end) {
                    now = due;
                    timer.Fire();
                    noteArm();
                }
                now = end;
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown word ") + word));
            }
            noteArm();
        }
        QTEST(walks, "walks");
    }
};

QTEST_APPLESS_MAIN(TestReachabilityWalk)
#include "tst_reachability_walk.moc"
