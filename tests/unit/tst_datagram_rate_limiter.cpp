// How many datagrams are answered: per source (an IPv4 address, an IPv6
// /64), all together, with bursts and refill, on a clock the test moves.
#include "core/DatagramRateLimiter.h"

#include <QtTest>
#include <arpa/inet.h>

using namespace bw;

namespace {

DatagramSource Source(const QString &text)
{
    const QByteArray a = text.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, a.constData(), &v4) == 1)
        return DatagramSource::FromIPv4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, a.constData(), &v6) == 1)
        return DatagramSource::FromIPv6(v6.s6_addr);
    qFatal("not an address: %s", a.constData());
}

// The n-th of many distinct IPv4 sources.
DatagramSource Spread(int n)
{
    return DatagramSource::FromIPv4(0x0a000000u + std::uint32_t(n));
}

// The limiter's clock counts nanoseconds; the steps are written in milliseconds and scaled by
// this.
constexpr std::int64_t kMs = 1'000'000;

} // namespace

class TestDatagramRateLimiter : public QObject {
    Q_OBJECT
private slots:
    // Each step: "<ms> <source> <requests> <answered>", where the source may
    // be "spread": that many new sources asking once each.
    void limits_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("tableSize");
        QTest::newRow("one source: a burst of 10, the rest dropped")
            << QStringList{"0 192.0.2.1 15 10"} << 4096;
        // The burst is spent at 0. At 99 ms no whole request has come back, at 100 ms one has, and
        // the 900 ms after that earn nine of the twenty asked.
        QTest::newRow("refill: one more every 100 ms")
            << QStringList{"0 192.0.2.1 10 10", "99 192.0.2.1 1 0", "100 192.0.2.1 2 1",
                           "1000 192.0.2.1 20 9"}
            << 4096;
        // The four seconds from 1000 to 5000 would earn 40 at ten a second, but the allowance
        // stops at 10.
        QTest::newRow("a quiet second gives the whole burst back, no more")
            << QStringList{"0 192.0.2.1 10 10", "1000 192.0.2.1 20 10", "5000 192.0.2.1 20 10"} << 4096;
        QTest::newRow("steady 10 a second is always answered")
            << QStringList{"0 192.0.2.1 1 1",   "100 192.0.2.1 1 1",  "200 192.0.2.1 1 1",
                           "300 192.0.2.1 1 1", "400 192.0.2.1 1 1",  "500 192.0.2.1 1 1",
                           "600 192.0.2.1 1 1", "700 192.0.2.1 1 1",  "800 192.0.2.1 1 1",
                           "900 192.0.2.1 1 1", "1000 192.0.2.1 1 1", "1100 192.0.2.1 1 1"}
            << 4096;
        QTest::newRow("sources are counted apart") << QStringList{"0 192.0.2.1 12 10", "0 192.0.2.2 12 10",
                                                                  "0 2001:db8::1 12 10", "0 192.0.2.1 1 0"}
                                                   << 4096;
        // The first two addresses share their upper 64 bits, so 6 and 4 use up one burst of 10.
        // The third differs in its fourth group and gets a burst of its own.
        QTest::newRow("one IPv6 /64 is one source")
            << QStringList{"0 2001:db8:0:1::1 6 6", "0 2001:db8:0:1:ffff:ffff:ffff:fffe 10 4",
                           "0 2001:db8:0:2::1 10 10"}
            << 4096;
        QTest::newRow("an IPv4-mapped address is its IPv4 source")
            << QStringList{"0 192.0.2.1 10 10", "0 ::ffff:192.0.2.1 1 0", "0 ::ffff:192.0.2.2 1 1"} << 4096;
        QTest::newRow("IPv6 ::/64 is not IPv4 0.0.0.0")
            << QStringList{"0 ::1 10 10", "0 0.0.0.1 10 10"} << 4096;
        // 50 ms at 2000 a second earn 100. The next 950 ms would earn 1900 but are capped at 200.
        // A spread source asks once, so the limit per source plays no part.
        QTest::newRow("all together: a burst of 200, then 2000 a second")
            << QStringList{"0 spread 300 200", "50 spread 300 100", "1000 spread 3000 200"} << 4096;
        // 195 answers leave 5 of the 200. The flooder gets those 5 although its own burst is 10,
        // and the next source gets none with its own allowance untouched.
        QTest::newRow("the total spares no source: one flooder, many others")
            << QStringList{"0 spread 195 195", "0 192.0.2.1 10 5", "0 192.0.2.2 1 0"} << 4096;
        QTest::newRow("more sources than the table: the total still holds")
            << QStringList{"0 spread 1000 200", "100 spread 1000 200", "150 spread 1000 100"} << 16;
        // Thirteen distinct sources fit a table of 16, and 22 answers are far below the total of
        // 200. The closing 0 can therefore come only from the busy source's own count having been
        // kept.
        QTest::newRow("a small table keeps counting a busy source")
            << QStringList{"0 192.0.2.1 10 10", "0 spread 12 12", "0 192.0.2.1 5 0"} << 16;
    }
    void limits()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, tableSize);
        DatagramLimits limits;
        limits.tableSize = tableSize;
        DatagramRateLimiter limiter(limits, 42);
        // Runs on through the steps of a row, so a later spread step brings sources not seen
        // before instead of repeating the earlier ones.
        int spread = 0;
        for (const QString &step : steps) {
            const QStringList f = step.split(u' ');
            QCOMPARE(f.size(), 4);
            const std::int64_t now = f[0].toLongLong() * kMs;
            int answered = 0;
            for (int i = 0; i < f[2].toInt(); ++i) {
                const DatagramSource source = f[1] == u"spread" ? Spread(spread++) : Source(f[1]);
                answered += limiter.Allow(source, now) ? 1 : 0;
            }
            QVERIFY2(answered == f[3].toInt(),
                     qPrintable(QStringLiteral("%1: %2 answered").arg(step).arg(answered)));
        }
    }

    // Memory is the table, whatever arrives: sources whose allowance is
    // whole again hold no entry, and a flood of new sources fits the table.
    void tableStaysBounded()
    {
        DatagramLimits limits;
        limits.tableSize = 64;
        limits.totalPerSecond = 1'000'000'000; // only the table is looked at here
        // 100,000 requests stay below this burst, so the total refuses none of them and the table
        // alone decides what is tracked.
        limits.totalBurst = 1'000'000;
        DatagramRateLimiter limiter(limits, 7);
        for (int i = 0; i < 100'000; ++i)
            limiter.Allow(Spread(i), 0);
        QVERIFY(limiter.Tracked(0) <= 64);
        // A second is enough to refill a burst of 10 at ten a second, so no source has anything
        // left to remember.
        QCOMPARE(limiter.Tracked(1000 * kMs), 0);
        QVERIFY(limiter.Allow(Spread(5), 1000 * kMs));
    }
};

QTEST_APPLESS_MAIN(TestDatagramRateLimiter)
#include "tst_datagram_rate_limiter.moc"
