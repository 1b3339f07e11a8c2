// Reading a daytime reply: the fixed positions, the line-end cut, turning the
// texts into a date and a time, and the two other forms read when the
// positions give nothing.
#include "core/ReplyParser.h"

#include <QtTest>

using namespace bw;

namespace {
const QDate kToday(2026, 12, 15);

// Every byte of a literal, NULs included.
template <size_t N> QByteArray Bytes(const char (&s)[N]) { return QByteArray(s, N - 1); }
} // namespace

class TestReplyParser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A zone away from UTC, so a missing UTC conversion shows.
        qputenv("TZ", "America/New_York");
        QVERIFY(QDateTime(QDate(2000, 1, 1), QTime(12, 0), Qt::UTC).toLocalTime().time() ==
                QTime(7, 0));
    }

    void positions_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        // The worked examples.
        QTest::newRow("26 with CR LF, cut to 24") << QByteArray("Mon Jul 05 18:49:24 1999\r\n")
                                                  << "Jul/05/99" << "18:49:24";
        QTest::newRow("day as space and digit") << QByteArray("Mon Jul  5 18:49:24 1999")
                                                << "Jul/5/99" << "18:49:24";
        QTest::newRow("year 2000 gives 0") << QByteArray("Sat Jan  1 00:00:05 2000") << "Jan/1/0"
                                           << "00:00:05";
        QTest::newRow("year 2005 gives 5") << QByteArray("Tue Jan 04 07:08:09 2005") << "Jan/04/5"
                                           << "07:08:09";
        // The cut looks at the length only.
        QTest::newRow("26 without CR LF still cut") << QByteArray("Mon Jul 05 18:49:24 1999XY")
                                                    << "Jul/05/99" << "18:49:24";
        // Our own server's text read by positions: right only with three-letter
        // names and a two-digit hour.
        QTest::newRow("own form, 23 characters") << QByteArray("Mon Jan 5 18:49:24 1999")
                                                 << "Jan/5/99" << "18:49:24";
        QTest::newRow("own form, four-letter month") << QByteArray("Tue July 4 12:00:00 2000")
                                                     << "Jul/y 4/0" << "12:00:00";
        QTest::newRow("own form, one-digit hour") << QByteArray("Sun Mar 5 9:07:03 2000")
                                                  << "Mar/5/0" << "5 9:07:03";
        // Trimming takes spaces only.
        QTest::newRow("tab stays in the time") << QByteArray("Mon Jul 05\t18:49:24 1999")
                                               << "Jul/05/99" << "\t18:49:24";
        QTest::newRow("lone line feed: year no number")
            << QByteArray("Mon Jul 05 18:49:24 1999\n") << "" << "18:49:24";
        QTest::newRow("13 characters: nothing") << QByteArray("Jul 5 18:49:2") << "" << "";
    }
    void positions()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, date);
        QFETCH(QString, time);
        const DaytimeTexts texts = ParseDaytimeReply(CutLineEnd(reply));
        QCOMPARE(texts.date, date);
        QCOMPARE(texts.time, time);
    }

    void dateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date"); // invalid: rejected
        QTest::newRow("99 is 1999") << "Jul/05/99" << QDate(1999, 7, 5);
        QTest::newRow("0 is 2000") << "Jan/1/0" << QDate(2000, 1, 1);
        QTest::newRow("window top, 75 is 2075") << "Jan/1/75" << QDate(2075, 1, 1);
        QTest::newRow("window bottom, 76 is 1976") << "Jan/1/76" << QDate(1976, 1, 1);
        QTest::newRow("month in any case") << "dec/31/26" << QDate(2026, 12, 31);
        QTest::newRow("leap day") << "Feb/29/24" << QDate(2024, 2, 29);
        QTest::newRow("no leap day") << "Feb/29/25" << QDate();
        QTest::newRow("four-letter month") << "July/4/0" << QDate();
        QTest::newRow("no month name") << "Foo/4/0" << QDate();
        QTest::newRow("three-digit year") << "Jul/4/199" << QDate();
        QTest::newRow("day no number") << "Jul/y 4/0" << QDate();
        QTest::newRow("day 0") << "Jul/0/0" << QDate();
        QTest::newRow("two parts") << "Jul/4" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void dateText()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(DateFromText(text, kToday).value_or(QDate()), date);
    }

    void timeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("time"); // invalid: rejected
        QTest::newRow("two-digit hour") << "18:49:24" << QTime(18, 49, 24);
        QTest::newRow("one-digit hour") << "9:05:07" << QTime(9, 5, 7);
        QTest::newRow("midnight") << "00:00:00" << QTime(0, 0);
        QTest::newRow("hour 24") << "24:00:00" << QTime();
        QTest::newRow("minute 60") << "18:60:00" << QTime();
        QTest::newRow("no seconds") << "18:49" << QTime();
        QTest::newRow("one-digit seconds") << "18:49:2" << QTime();
        QTest::newRow("space inside") << "5 9:07:03" << QTime();
        QTest::newRow("line feed after") << "18:49:24\n" << QTime();
    }
    void timeText()
    {
        QFETCH(QString, text);
        QFETCH(QTime, time);
        QCOMPARE(TimeFromText(text).value_or(QTime()), time);
    }

    // The whole reading, the fallbacks included; an invalid date means rejected.
    void reply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::newRow("positions, 26") << QByteArray("Mon Jul 05 18:49:24 1999\r\n")
                                       << QDate(1999, 7, 5) << QTime(18, 49, 24);
        QTest::newRow("positions, 2000") << QByteArray("Sat Jan  1 00:00:05 2000")
                                         << QDate(2000, 1, 1) << QTime(0, 0, 5);

        QTest::newRow("own, Thursday in September") << QByteArray("Thur Sept 9 9:05:07 1999")
                                                    << QDate(1999, 9, 9) << QTime(9, 5, 7);
        QTest::newRow("own, July") << QByteArray("Tue July 4 12:00:00 2000") << QDate(2000, 7, 4)
                                   << QTime(12, 0);
        QTest::newRow("own, before ten") << QByteArray("Sun Mar 5 9:07:03 2000")
                                         << QDate(2000, 3, 5) << QTime(9, 7, 3);
        QTest::newRow("own, midnight") << QByteArray("Sat Jan 1 0:00:00 2000") << QDate(2000, 1, 1)
                                       << QTime(0, 0);
        // 26 characters: the cut would take the year's last digits.
        QTest::newRow("own, 26 characters") << QByteArray("Thur Sept 30 23:59:59 1999")
                                            << QDate(1999, 9, 30) << QTime(23, 59, 59);
        QTest::newRow("own, June, full year kept") << QByteArray("Fri June 9 8:00:00 2062")
                                                   << QDate(2062, 6, 9) << QTime(8, 0);

        // 12:00:05 UTC is 07:00:05 in New York; 03:00 UTC is the evening before.
        QTest::newRow("NIST")
            << QByteArray("\n51544 00-01-01 12:00:05 00 0 0  50.0 UTC(NIST) * \n")
            << QDate(2000, 1, 1) << QTime(7, 0, 5);
        QTest::newRow("NIST, date before in local time")
            << QByteArray("\n61024 25-12-15 03:00:00 00 0 0 594.7 UTC(NIST) *\n")
            << QDate(2025, 12, 14) << QTime(22, 0);

        const QDate no;
        QTest::newRow("empty") << QByteArray() << no << QTime();
        QTest::newRow("short") << QByteArray("Jul 5 18:49") << no << QTime();
        QTest::newRow("no month") << QByteArray("Mon Foo 05 18:49:24 1999") << no << QTime();
        QTest::newRow("25, lone line feed") << QByteArray("Mon Jul 05 18:49:24 1999\n") << no
                                            << QTime();
        QTest::newRow("25, lone line feed, day without zero")
            << QByteArray("Tue Dec 15 18:49:24 2026\n") << no << QTime();
        QTest::newRow("no such date") << QByteArray("Mon Feb 30 18:49:24 1999") << no << QTime();
        QTest::newRow("no such time") << QByteArray("Mon Jul 05 24:00:00 1999") << no << QTime();
        QTest::newRow("NUL in the day") << Bytes("Mon Jul \x00" "5 18:49:24 1999") << no << QTime();
        QTest::newRow("high bytes") << Bytes("\xff\xfe\x80 Jul 05 18\xb7" "49:24 1999\r\n") << no
                                    << QTime();
        QTest::newRow("own, leading zero") << QByteArray("Thur Sept 09 9:05:07 1999") << no
                                           << QTime();
        QTest::newRow("own, with line end") << QByteArray("Thur Sept 9 9:05:07 1999\r\n") << no
                                            << QTime();
        QTest::newRow("own, day 31 in June") << QByteArray("Fri June 31 9:05:07 2000") << no
                                             << QTime();
        QTest::newRow("NIST, day number disagrees")
            << QByteArray("\n51545 00-01-01 12:00:05 00 0 0  50.0 UTC(NIST) * \n") << no
            << QTime();
        QTest::newRow("NIST, no label") << QByteArray("\n51544 00-01-01 12:00:05 00 0 0 50.0\n")
                                        << no << QTime();
    }
    void reply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        const auto reading = ReadDaytimeReply(reply, kToday);
        if (!date.isValid()) {
            QVERIFY2(!reading, qPrintable(reading ? reading->date.toString(Qt::ISODate) : QString()));
            return;
        }
        QVERIFY(reading);
        QCOMPARE(reading->date, date);
        QCOMPARE(reading->time, time);
    }
};

QTEST_GUILESS_MAIN(TestReplyParser)
#include "tst_reply_parser.moc"
