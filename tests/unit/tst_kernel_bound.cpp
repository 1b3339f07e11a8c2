// What the kernel is told of the clock's error after a change: the measured
// bound as maxerror and esterror, a slew's remainder on maxerror only, and
// nothing at all where nothing was measured or the bound is past what the
// kernel counts as synchronised.
#include "rules/kernel_bound.h"

#include <QtTest>

class TestKernelBound : public QObject {
    Q_OBJECT
private slots:
    void bounds_data()
    {
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<qint64>("slew");
        QTest::addColumn<bool>("tell");
        QTest::addColumn<qint64>("maxerror");
        QTest::addColumn<qint64>("esterror");
        QTest::addColumn<QString>("text");
        QTest::newRow("a step's bound, both alike")
            << qint64(2600) << qint64(0) << true << qint64(2600) << qint64(2600)
            << "synchronised, maxerror 2.600 ms, esterror 2.600 ms";
        QTest::newRow("nothing measured")
            << qint64(-1) << qint64(0) << false << qint64(0) << qint64(0) << "";
        QTest::newRow("a bound of zero is a bound")
            << qint64(0) << qint64(0) << true << qint64(0) << qint64(0)
            << "synchronised, maxerror 0.000 ms, esterror 0.000 ms";
        // Until the slew is taken up the clock is off by it too, either way.
        QTest::newRow("slew back") << qint64(3000) << qint64(-250000) << true << qint64(253000)
                                   << qint64(3000)
                                   << "synchronised, maxerror 253.000 ms, esterror 3.000 ms";
        QTest::newRow("slew forward")
            << qint64(3000) << qint64(250000) << true << qint64(253000) << qint64(3000)
            << "synchronised, maxerror 253.000 ms, esterror 3.000 ms";
        // The kernel counts the clock unsynchronised from 16 s on: no claim.
        QTest::newRow("just under the limit")
            << qint64(15999999) << qint64(0) << true << qint64(15999999) << qint64(15999999)
            << "synchronised, maxerror 15999.999 ms, esterror 15999.999 ms";
        QTest::newRow("at the limit")
            << qint64(16000000) << qint64(0) << false << qint64(0) << qint64(0) << "";
        QTest::newRow("a slew takes it past: capped")
            << qint64(15900000) << qint64(200000) << true << qint64(16000000) << qint64(15900000)
            << "synchronised, maxerror 16000.000 ms, "
               "esterror 15900.000 ms";
        QTest::newRow("no overflow") << std::numeric_limits<qint64>::max()
                                     << std::numeric_limits<qint64>::min() << false << qint64(0)
                                     << qint64(0) << "";
    }
    void bounds()
    {
        QFETCH(qint64, bound);
        QFETCH(qint64, slew);
        const bw_kernel_bound b = bw_kernel_bound_for(bound, slew);
        QTEST(bool(b.tell), "tell");
        QTEST(qint64(b.maxerror_usec), "maxerror");
        QTEST(qint64(b.esterror_usec), "esterror");
        char text[128];
        bw_kernel_bound_text(&b, text, sizeof text);
        QTEST(QString::fromLatin1(text), "text");
    }
};

QTEST_APPLESS_MAIN(TestKernelBound)
#include "tst_kernel_bound.moc"
