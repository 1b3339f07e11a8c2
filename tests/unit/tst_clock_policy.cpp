// How a step and a server's offset read in words.
#include "core/ClockPolicy.h"
#include "core/ClockStep.h"

#include <QtTest>

using namespace bw;

namespace {
// Microseconds in a second; steps and corrections are both given in microseconds.
constexpr qint64 kSec = 1000000;
} // namespace

class TestClockPolicy : public QObject {
    Q_OBJECT
private slots:
    // Step texts: a minute and more in whole units, the locale's separator
    // below it, and nothing under a twentieth of a second.
    void stepText_data()
    {
        QTest::addColumn<qint64>("usec");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("German separator")
            << 29600000LL << QLocale(QLocale::German, QLocale::Germany) << "moved forward 29,6 s";
        QTest::newRow("a hair back") << -40000LL << QLocale::c() << "not moved";
        // The unit is picked before rounding: 59.96 s is below a minute, so it keeps its one
        // decimal and reads 60.0 s instead of 1 min.
        QTest::newRow("59.96 s rounds to 60.0 s") << 59960000LL << QLocale::c() << "moved forward 60.0 s";
        QTest::newRow("2 h back") << -7200 * kSec << QLocale::c() << "moved back 2 h";
    }
    void stepText()
    {
        QFETCH(qint64, usec);
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // Forward takes a signed amount; a negative one reads as moved back.
        QCOMPARE(ClockStep::Forward(usec).Text(locale), text);
    }

    void describe_data()
    {
        QTest::addColumn<qint64>("correction");
        QTest::addColumn<QString>("text");
        // The 20 s left over round down to 12 min; the 30 s further below round up to 13.
        QTest::newRow("3 h 12 min ahead") << (3 * 3600 + 12 * 60 + 20) * kSec << "3 h 12 min ahead";
        QTest::newRow("3 h 12 min behind") << -(3 * 3600 + 12 * 60) * kSec << "3 h 12 min behind";
        QTest::newRow("minutes round up") << (3 * 3600 + 12 * 60 + 30) * kSec << "3 h 13 min ahead";
        QTest::newRow("whole hours") << 4 * 3600 * kSec << "4 h ahead";
        // Rounding comes before the split into units: 3599.6 s becomes 3600 s and so 1 h.
        // Splitting first could leave 59 min 60 s.
        QTest::newRow("59 min 59.6 s is 1 h") << 3599600000LL << "1 h ahead";
        QTest::newRow("the limit") << 1000 * kSec + 1 << "16 min 40 s ahead";
        QTest::newRow("seconds") << -42 * kSec << "42 s behind";
        // Rounded up to a whole day, never "24 h".
        QTest::newRow("23 h 59 min 30 s is 1 d") << 86370 * kSec << "1 d ahead";
        QTest::newRow("a second short of a day is 1 d") << -86399 * kSec << "1 d behind";
        // 29 s round down, so the day is not reached; one second more gives the 1 d above.
        QTest::newRow("23 h 59 min 29 s") << 86369 * kSec << "23 h 59 min ahead";
        // From a day up the minutes are dropped: the extra 1000 s, 16 min 40 s, leave 5 h as it
        // is.
        QTest::newRow("days and hours") << (2 * 86400 + 5 * 3600 + 1000) * kSec << "2 d 5 h ahead";
        QTest::newRow("a dead clock, decades") << -qint64(20000) * 86400 * kSec << "20000 d behind";
        // A correction that rounds to zero is neither ahead nor behind.
        QTest::newRow("under half a second") << qint64(499999) << "0 s";
    }
    void describe()
    {
        QFETCH(qint64, correction);
        QFETCH(QString, text);
        QCOMPARE(DescribeCorrection(correction), text);
    }
};

QTEST_GUILESS_MAIN(TestClockPolicy)
#include "tst_clock_policy.moc"
