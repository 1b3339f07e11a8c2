// What the user reads about synchronisation: the history line, the tray
// tip, the notices, and the gate that tells of failed walks once per run.
#include "core/SyncFeedback.h"
#include "core/SyncHistory.h"

#include <QtTest>
#include <tuple>

using namespace bw;

namespace {
// 08:43:12 today, local time.
QDateTime At0843() { return QDateTime(QDate::currentDate(), QTime(8, 43, 12)); }

SyncRecord Walk(SyncOutcome outcome, const QString &server = QStringLiteral("time.example"),
                std::optional<double> delta = std::nullopt)
{
    SyncRecord r;
    r.when = At0843();
    r.server = server;
    r.outcome = outcome;
    r.deltaSeconds = delta;
    return r;
}
} // namespace

Q_DECLARE_METATYPE(bw::SyncRecord)
Q_DECLARE_METATYPE(std::optional<bw::SyncRecord>)

class TestSyncFeedback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A zone away from UTC, so the offset in the history shows.
        qputenv("TZ", "Europe/Berlin");
    }

    void historyLine_data()
    {
        QTest::addColumn<SyncRecord>("record");
        QTest::addColumn<QStringList>("fields"); // server, difference, outcome
        QTest::newRow("behind, moved forward")
            << Walk(SyncOutcome::Stepped, "time.example", -93.7)
            << QStringList{"time.example", "-93.700 s", "set: the clock was behind and has been moved forward"};
        QTest::newRow("ahead, moved back")
            << Walk(SyncOutcome::Stepped, "time.example", 0.5261)
            << QStringList{"time.example", "+0.526 s", "set: the clock was ahead and has been moved back"};
        QTest::newRow("right, left alone")
            << Walk(SyncOutcome::InStep, "time.example", 0.0)
            << QStringList{"time.example", "0.000 s",
                           "right: the clock read within the server's second, left alone"};
        QTest::newRow("too large, not taken")
            << Walk(SyncOutcome::TooLarge, "time.example", -(3 * 3600 + 12 * 60 + 0.5))
            << QStringList{"time.example", "-11520.500 s",
                           "not taken: the server is 3 h 12 min ahead; Update Now takes it"};
        SyncRecord none = Walk(SyncOutcome::NoAnswer, QString());
        none.tried = QStringList{"a.example", "::1"};
        QTest::newRow("no answer names the servers tried")
            << none << QStringList{"-", "-", "no server answered; tried a.example, ::1"};
        SyncRecord refused = Walk(SyncOutcome::ClockNotSet, "time.example", -5.0);
        refused.detail = QStringLiteral("not permitted");
        QTest::newRow("clock not set")
            << refused << QStringList{"time.example", "-5.000 s", "the clock could not be set: not permitted"};
        QTest::newRow("a name cannot break the line")
            << Walk(SyncOutcome::Unreadable, "evil\n2026-01-01T00:00:00Z\tfake\\\x01")
            << QStringList{"evil\\n2026-01-01T00:00:00Z\\tfake\\\\\\x01", "-",
                           "not taken: no date and time in the reply"};
    }
    void historyLine()
    {
        QFETCH(SyncRecord, record);
        QFETCH(QStringList, fields);
        const QString line = HistoryLine(record);
        QVERIFY(!line.contains(u'\n'));
        const QStringList got = line.split(u'\t');
        QCOMPARE(got.size(), 4);
        // The local time with its offset: it reads back as the same instant.
        QCOMPARE(got[0], At0843().toOffsetFromUtc(At0843().offsetFromUtc()).toString(Qt::ISODate));
        QVERIFY2(got[0].endsWith(u"+01:00") || got[0].endsWith(u"+02:00"), qPrintable(got[0]));
        QCOMPARE(QDateTime::fromString(got[0], Qt::ISODate), At0843());
        QCOMPARE(got.mid(1), fields);
    }

    void trayTip_data()
    {
        QTest::addColumn<std::optional<SyncRecord>>("last");
        QTest::addColumn<QString>("tip");
        QTest::newRow("before any walk") << std::optional<SyncRecord>() << "Bellwarden";
        QTest::newRow("synchronised")
            << std::optional(Walk(SyncOutcome::Stepped, "time.example", 93.71))
            << "Bellwarden\nSynchronised 08:43 from time.example, +93.7 s";
        QTest::newRow("synchronised, behind")
            << std::optional(Walk(SyncOutcome::Stepped, "time.example", -0.44))
            << "Bellwarden\nSynchronised 08:43 from time.example, -0.4 s";
        QTest::newRow("already right") << std::optional(Walk(SyncOutcome::InStep, "::1", 0.0))
                                       << "Bellwarden\nSynchronised 08:43 from ::1, 0.0 s";
        QTest::newRow("no answer") << std::optional(Walk(SyncOutcome::NoAnswer, QString()))
                                   << "Bellwarden\nNo server answered at 08:43";
        QTest::newRow("too large")
            << std::optional(Walk(SyncOutcome::TooLarge, "time.example", 3 * 3600 + 12 * 60.0))
            << "Bellwarden\nNot synchronised at 08:43: time.example is 3 h 12 min behind";
    }
    void trayTip()
    {
        QFETCH(std::optional<SyncRecord>, last);
        QFETCH(QString, tip);
        QCOMPARE(SyncFeedback::TrayTip(last, QLocale::c()), tip);
    }

    void deltaUsesTheLocale()
    {
        QCOMPARE(SyncFeedback::DeltaText(93.66, QLocale(QLocale::German, QLocale::Germany)),
                 QStringLiteral("+93,7 s"));
        QCOMPARE(SyncFeedback::DeltaText(-0.04, QLocale::c()), QStringLiteral("0.0 s"));
    }

    void notices()
    {
        QCOMPARE(SyncFeedback::NoServersNotice(false, 0), std::nullopt);
        QCOMPARE(SyncFeedback::NoServersNotice(true, 1), std::nullopt);
        const auto empty = SyncFeedback::NoServersNotice(true, 0);
        QVERIFY(empty);
        QCOMPARE(empty->title, QStringLiteral("Bellwarden"));
        QVERIFY(empty->body.contains(QStringLiteral("server list is empty")));

        const NoticeText two = SyncFeedback::NoAnswerNotice({"a.example", ""});
        QVERIFY2(two.body.contains(QStringLiteral("tried a.example, (empty entry))")), qPrintable(two.body));
        // A list too long for a notice names the first few and counts the rest.
        QStringList many;
        for (int i = 0; i < 300; ++i)
            many << QStringLiteral("s%1.example").arg(i);
        const NoticeText long_ = SyncFeedback::NoAnswerNotice(many);
        QVERIFY2(long_.body.contains(QStringLiteral("s4.example and 295 more")), qPrintable(long_.body));
        QVERIFY(!long_.body.contains(QStringLiteral("s5.example")));

        const NoticeText large = SyncFeedback::TooLargeNotice("time.example", (3 * 3600 + 12 * 60) * 1000000LL);
        QVERIFY2(large.body.startsWith(QStringLiteral("time.example is 3 h 12 min ahead of this computer's clock.")),
                 qPrintable(large.body));
        QVERIFY(large.body.contains(QStringLiteral("Update Now")));
    }

    // A decision becomes the walk's record with LastDelta's sign throughout.
    void walkRecord()
    {
        ClockDecision d;
        d.correctionUsec = 93700000; // the server is ahead: the clock moves forward
        const QDateTime when = At0843();
        const auto record = [&](ClockDecision::Kind kind) {
            d.kind = kind;
            const SyncRecord r = WalkRecord(d, "time.example", when);
            return std::make_tuple(r.outcome, r.deltaSeconds.value_or(999.0), r.server, r.when);
        };
        const QString server = QStringLiteral("time.example");
        QVERIFY(record(ClockDecision::Kind::Step) == std::make_tuple(SyncOutcome::Stepped, -93.7, server, when));
        QVERIFY(record(ClockDecision::Kind::NoStep) == std::make_tuple(SyncOutcome::InStep, 0.0, server, when));
        QVERIFY(record(ClockDecision::Kind::TooLarge) ==
                std::make_tuple(SyncOutcome::TooLarge, -93.7, server, when));
        QVERIFY(record(ClockDecision::Kind::Implausible) ==
                std::make_tuple(SyncOutcome::Implausible, -93.7, server, when));
    }

    // One notice per run of failed walks; a walk in which a server answered
    // lets the next failure through again.
    void failedWalkGate()
    {
        SyncRecord failed = Walk(SyncOutcome::NoAnswer, QString());
        failed.tried = QStringList{"a.example"};
        const SyncRecord nothingTried = Walk(SyncOutcome::NoAnswer, QString());
        const SyncRecord answered = Walk(SyncOutcome::Unreadable);
        const SyncRecord stepped = Walk(SyncOutcome::Stepped, "time.example", 1.0);

        FailedWalkGate gate;
        QList<bool> told;
        const QList<const SyncRecord *> walks{&failed, &failed, &nothingTried, &failed, &stepped,
                                              &failed, &failed, &answered, &failed};
        for (const SyncRecord *walk : walks)
            told << gate.ShouldTell(*walk);
        QCOMPARE(told, (QList<bool>{true, false, false, false, false, true, false, false, true}));
    }
};

QTEST_GUILESS_MAIN(TestSyncFeedback)
#include "tst_sync_feedback.moc"
