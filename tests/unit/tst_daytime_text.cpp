// The daytime reply text: worked examples character for character, the
// name tables and their out-of-range numbers.
#include "core/DaytimeText.h"
#include "FakeClock.h"

#include <QtTest>

using namespace bw;

namespace {

// A clock whose cheap reading and local reading are set apart, to show
// which of them the text comes from and how often the local one is read.
class SplitClock final : public SystemClock {
public:
    // Set separately from the local reading, so a test can let the two disagree by a second or a
    // zone.
    qint64 epoch = 0;
    QDateTime local;
    // Mutable because LocalNow is const in the interface and still has to count its calls.
    mutable int localReads = 0;

    QDateTime LocalNow() const override
    {
        ++localReads;
        return local;
    }
    qint64 SecondsSinceEpoch() const override { return epoch; }
    // Answers at once, inside the call, that the step is not permitted, and leaves both readings
    // as they were.
    void StepTo(qint64, bool, StepDone done) override { done({ClockResult::NotPermitted, 0, {}}); }
};

} // namespace

// The formatter is checked first on given dates and times, then through a clock, then behind the
// cache that reuses a text within one second. String and byte forms must agree, and the name
// tables are tested on their own because their short names are uneven: Thur, June, July and Sept
// have four letters, the others shown have three.
class TestDaytimeText : public QObject {
    Q_OBJECT
private slots:
    void formatsBrokenDownTime_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("midnight: hour 0, single-digit day")
            << QDate(2000, 1, 1) << QTime(0, 0, 0) << "Sat Jan 1 0:00:00 2000";
        QTest::newRow("two-digit day, seconds zero-filled")
            << QDate(2000, 5, 10) << QTime(0, 0, 9) << "Wed May 10 0:00:09 2000";
        QTest::newRow("morning, no leading zero on hour")
            << QDate(2000, 3, 5) << QTime(9, 7, 3) << "Sun Mar 5 9:07:03 2000";
        QTest::newRow("Thursday in September")
            << QDate(1999, 9, 9) << QTime(9, 5, 7) << "Thur Sept 9 9:05:07 1999";
        QTest::newRow("July, noon") << QDate(2000, 7, 4) << QTime(12, 0, 0) << "Tue July 4 12:00:00 2000";
        // 4 + 1 + 4 + 1 + 2 + 1 + 8 + 1 + 4 = 26: the four-letter day and month, a two-digit day
        // and hour, a four-digit year and the spaces between.
        QTest::newRow("longest: 26 characters")
            << QDate(1999, 9, 30) << QTime(23, 59, 59) << "Thur Sept 30 23:59:59 1999";
        QTest::newRow("June") << QDate(2026, 6, 1) << QTime(7, 30, 0) << "Mon June 1 7:30:00 2026";
        // Rounding 999 ms up would carry this text into the next year.
        QTest::newRow("fractions of a second dropped")
            << QDate(2026, 12, 31) << QTime(23, 59, 59, 999) << "Thur Dec 31 23:59:59 2026";
        QTest::newRow("year written in full")
            << QDate(10000, 1, 1) << QTime(1, 2, 3) << "Sat Jan 1 1:02:03 10000";
    }
    void formatsBrokenDownTime()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QString, text);
        QCOMPARE(mdlDate::DaytimeTextFor(date, time), text);

        char buf[mdlDate::DaytimeTextCapacity];
        const int n = mdlDate::DaytimeBytesFor(date, time, buf);
        // The returned length marks the end of the text, so the comparison does not rely on a
        // terminating zero in the buffer.
        QCOMPARE(QByteArray(buf, n), text.toLatin1());
    }

    // Every piece comes from one reading: a second reading a day later must
    // not leak into the text.
    void readsTheClockOnce()
    {
        test::FakeClock clock;
        // DaytimeText must use up the first reading only. Had it taken its time from a second one,
        // September 30 would appear with 0:00:00, and the byte form below would no longer find
        // October 1 waiting for it.
        clock.Script({QDateTime(QDate(1999, 9, 30), QTime(23, 59, 59)),
                      QDateTime(QDate(1999, 10, 1), QTime(0, 0, 0))});
        QCOMPARE(mdlDate::DaytimeText(clock), QStringLiteral("Thur Sept 30 23:59:59 1999"));
        char buf[mdlDate::DaytimeTextCapacity];
        QCOMPARE(QByteArray(buf, mdlDate::DaytimeBytes(clock, buf)), QByteArray("Fri Oct 1 0:00:00 1999"));
    }

    // The per-second text: formatted once per second of the clock, always
    // the text of the reading it came from, whatever the order of seconds.
    void cachedTextFollowsTheClock()
    {
        const QDateTime t0(QDate(2026, 12, 15), QTime(6, 59, 59), Qt::UTC);
        const qint64 e0 = t0.toSecsSinceEpoch();
        struct Step {
            const char *what;
            qint64 epoch;
            QDateTime local;
            const char *text;
            int reads; // local readings so far
        };
        // The third row asks at e0 + 1 but the local reading is already e0 + 2, so the text says
        // 7:00:01. The fourth asks at e0 + 1 again and must read anew: the cache has to remember
        // the second of the reading it formatted, not the second it was asked for. In the last row
        // 7:00:00 UTC is shown as 8:00:00 at an offset of one hour.
        const Step steps[] = {
            {"first reply reads the clock", e0, t0, "Tue Dec 15 6:59:59 2026", 1},
            {"same second: no second reading", e0, t0.addMSecs(900), "Tue Dec 15 6:59:59 2026", 1},
            {"next second read late: text of the late reading", e0 + 1, t0.addSecs(2),
             "Tue Dec 15 7:00:01 2026", 2},
            {"clock stepped back to the second read first", e0 + 1, t0.addSecs(1),
             "Tue Dec 15 7:00:00 2026", 3},
            {"that second again: no reading", e0 + 1, t0.addSecs(1), "Tue Dec 15 7:00:00 2026", 3},
            {"clock stepped back a day", e0 - 86400, t0.addDays(-1), "Mon Dec 14 6:59:59 2026", 4},
            {"a new zone shows from the next second", e0 - 86399,
             t0.addDays(-1).addSecs(1).toOffsetFromUtc(3600), "Mon Dec 14 8:00:00 2026", 5},
        };
        SplitClock clock;
        // One cache serves the whole list, so the rows depend on their order and the read counts
        // add up from row to row.
        mdlDate::DaytimeTextCache cache;
        for (const Step &step : steps) {
            clock.epoch = step.epoch;
            clock.local = step.local;
            char buf[mdlDate::DaytimeTextCapacity];
            const int n = cache.Bytes(clock, buf);
            QVERIFY2(QByteArray(buf, n) == step.text, step.what);
            QVERIFY2(clock.localReads == step.reads, step.what);
        }
    }

    void nameTables_data()
    {
        QTest::addColumn<bool>("month");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        // Days count from Sunday as 1, unlike QDate::dayOfWeek, where Monday is 1. Numbers outside
        // 1 to 7, or 1 to 12 for months, give an empty name.
        QTest::newRow("day 1 is Sunday") << false << 1 << "Sun";
        QTest::newRow("day 5 is Thur") << false << 5 << "Thur";
        QTest::newRow("day 7 is Saturday") << false << 7 << "Sat";
        QTest::newRow("day 0") << false << 0 << "";
        QTest::newRow("day 8") << false << 8 << "";
        QTest::newRow("day -1") << false << -1 << "";
        // The lowest 16-bit number: taking 1 from it in 16 bits would wrap to 32767, so the range
        // has to be checked before an index is made.
        QTest::newRow("day -32768") << false << -32768 << "";
        QTest::newRow("month 1") << true << 1 << "Jan";
        QTest::newRow("month 6") << true << 6 << "June";
        QTest::newRow("month 7") << true << 7 << "July";
        QTest::newRow("month 9") << true << 9 << "Sept";
        QTest::newRow("month 12") << true << 12 << "Dec";
        QTest::newRow("month 0") << true << 0 << "";
        QTest::newRow("month 13") << true << 13 << "";
        QTest::newRow("month -1") << true << -1 << "";
    }
    void nameTables()
    {
        QFETCH(bool, month);
        QFETCH(int, number);
        QFETCH(QString, name);
        const auto n = qint16(number);
        QCOMPARE(month ? mdlDate::MonthName(n) : mdlDate::DayName(n), name);
    }

    // The tables must not follow the user's language.
    void namesIgnoreTheLocale()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text = mdlDate::DaytimeTextFor(QDate(2000, 3, 5), QTime(9, 7, 3));
        // Restored before the comparison, because a failing QCOMPARE returns from the function and
        // would leave German as the default for whatever runs next.
        QLocale::setDefault(saved);
        QCOMPARE(text, QStringLiteral("Sun Mar 5 9:07:03 2000"));
    }
};

QTEST_GUILESS_MAIN(TestDaytimeText)
#include "tst_daytime_text.moc"
