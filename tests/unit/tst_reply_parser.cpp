// Reading a daytime reply: the fixed positions, the line-end cut, turning the
// texts into a date and a time, the century of a short year, and the other
// forms: our own, NIST's, and the ones that name their zone.
#include "ReleaseFloor.h"
#include "core/ReplyParser.h"

#include <QtTest>
#include <algorithm>
#include <limits>

using namespace bw;

namespace {
// The release date, and the day the tests take as the local clock's: a
// year on, where a two-digit year lands around the clock's own date.
const QDate kFloor = QDateTime::fromSecsSinceEpoch(BW_RELEASE_FLOOR_SECONDS, Qt::UTC).date();
// Taken from the release floor and not from the real clock, so the two-digit-year rows built on it
// do not change with the day the tests are run.
const QDate kToday = kFloor.addYears(1);

// A year in two digits, as a reply writes it.
QString Yy(int year)
{
    // Padded with a zero to two places: 2005 gives "05" and 2100 gives "00".
    return QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0'));
}
// Zero cannot mark a missing zone because it is the offset of UTC, so a value that no zone offset
// can reach stands for it.
constexpr int kLocal = std::numeric_limits<int>::min(); // no zone in the reply

QDateTime Utc(const char *iso)
{
    // The appended Z makes Qt read the text as UTC. Without it the same text would be taken as
    // local time, which is New York's once initTestCase has run, and the expected instants would
    // be hours off.
    return QDateTime::fromString(QLatin1String(iso) + u'Z', Qt::ISODate);
}

// Every byte of a literal, NULs included.
template <size_t N> QByteArray Bytes(const char (&s)[N])
{
    // N counts the literal's closing NUL, hence the one less. Passing the length keeps a NUL
    // inside the text, where the constructor without a length would stop at it.
    return QByteArray(s, N - 1);
}
} // namespace

// Follows a daytime reply from raw bytes to a clock sample. The first tests take the steps singly:
// cut the line end and pick texts by position, then turn a date text and a time text into values.
// The later ones hand whole replies to ReadDaytimeReply and look at the date, the zone, the
// fraction, the leap second and the sample made from the reading. Rows for rejected input carry an
// invalid date, time or instant. Replies without a zone depend on the time zone that initTestCase
// sets before the other tests run.
class TestReplyParser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A zone away from UTC, so a missing UTC conversion shows.
        qputenv("TZ", "America/New_York");
        // New York is five hours behind UTC in January, so noon UTC must show as 07:00. If the
        // zone did not take effect this fails, and Qt then runs none of the other tests, whose
        // local times would mean something else.
        QVERIFY(QDateTime(QDate(2000, 1, 1), QTime(12, 0), Qt::UTC).toLocalTime().time() == QTime(7, 0));
    }

    void positions_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        // The worked examples.
        QTest::newRow("26 with CR LF, cut to 24")
            << QByteArray("Mon Jul 05 18:49:24 1999\r\n") << "Jul/05/99"
            << "18:49:24";
        // The day is trimmed of its space but otherwise kept as written, so "5" and "05" give
        // different texts here and the same date later on.
        QTest::newRow("day as space and digit") << QByteArray("Mon Jul  5 18:49:24 1999") << "Jul/5/99"
                                                << "18:49:24";
        QTest::newRow("year 2000 gives 0") << QByteArray("Sat Jan  1 00:00:05 2000") << "Jan/1/0"
                                           << "00:00:05";
        // The year loses its leading zero while the day keeps its own: 2005 becomes "5" but the 04
        // stays "04".
        QTest::newRow("year 2005 gives 5") << QByteArray("Tue Jan 04 07:08:09 2005") << "Jan/04/5"
                                           << "07:08:09";
        // The cut looks at the length only.
        QTest::newRow("26 without CR LF still cut")
            << QByteArray("Mon Jul 05 18:49:24 1999XY") << "Jul/05/99"
            << "18:49:24";
        // Our own server's text read by positions: right only with three-letter
        // names and a two-digit hour.
        QTest::newRow("own form, 23 characters") << QByteArray("Mon Jan 5 18:49:24 1999") << "Jan/5/99"
                                                 << "18:49:24";
        // The fourth letter of the month falls where the day is looked for, so the day reads "y
        // 4". This step passes such a text on; the dateText rows show it being refused as a date.
        QTest::newRow("own form, four-letter month")
            << QByteArray("Tue July 4 12:00:00 2000") << "Jul/y 4/0"
            << "12:00:00";
        // The time is found from the end of the text. In a 24-character reply it is taken from the
        // 14th character before the end, which is the space before the hour. This text has 22
        // characters, so the same count lands on the day, and "5 9:07:03" comes out.
        QTest::newRow("own form, one-digit hour") << QByteArray("Sun Mar 5 9:07:03 2000") << "Mar/5/0"
                                                  << "5 9:07:03";
        // Trimming takes spaces only.
        QTest::newRow("tab stays in the time") << QByteArray("Mon Jul 05\t18:49:24 1999") << "Jul/05/99"
                                               << "\t18:49:24";
        // Any other length loses one line end of any kind, and only one.
        QTest::newRow("lone line feed") << QByteArray("Mon Jul 05 18:49:24 1999\n") << "Jul/05/99"
                                        << "18:49:24";
        // With 25 characters the rule for 26 does not apply, so the single carriage return is
        // removed as a line end.
        QTest::newRow("lone carriage return") << QByteArray("Mon Jul  5 18:49:24 1999\r") << "Jul/5/99"
                                              << "18:49:24";
        // Also 25 characters, but here both bytes go, since CR LF counts as one line end.
        QTest::newRow("23 and CR LF") << QByteArray("Mon Jan 5 18:49:24 1999\r\n") << "Jan/5/99"
                                      << "18:49:24";
        // One line feed stays, so the last four characters are "999" and the line feed. That gives
        // no year and the date is empty, while the time still lies within reach of its positions.
        QTest::newRow("two line feeds: one goes") << QByteArray("Mon Jan 5 18:49:24 1999\n\n") << ""
                                                  << "18:49:24";
        // Too short for a time that starts 14 characters before the end.
        QTest::newRow("13 characters: nothing") << QByteArray("Jul 5 18:49:2") << ""
                                                << "";
    }
    void positions()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, date);
        QFETCH(QString, time);
        // The line end has to go first, because positions counted from the end would otherwise
        // shift by its length.
        const DaytimeTexts texts = ParseDaytimeReply(CutLineEnd(reply));
        QCOMPARE(texts.date, date);
        QCOMPARE(texts.time, time);
    }

    void dateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date"); // invalid: rejected
        const int year = kToday.year();
        // The nearest year at or before this one that has a 29 February: 2027 gives 2027 - 3 =
        // 2024. 2100 divides by four but is no leap year, so 2096 stands in for it. The year after
        // it is never a leap year, which the row without a leap day relies on.
        const int leap = year - year % 4 == 2100 ? 2096 : year - year % 4;
        // Holds while the year of kToday is below 2050. Until then 2099 is more than 49 years
        // ahead, outside the window, and 99 can only mean 1999.
        QTest::newRow("99 is 1999") << "Jul/05/99" << QDate(1999, 7, 5);
        QTest::newRow("0 is 2000") << "Jan/1/0" << QDate(2000, 1, 1);
        // This row and the next are the two ends of a window of 100 years, in which each pair of
        // digits occurs once. Around 2027 it runs from 1977 to 2076, so "76" lies ahead and "77"
        // lies back.
        QTest::newRow("window top: 49 years on") << "Jan/1/" + Yy(year + 49) << QDate(year + 49, 1, 1);
        QTest::newRow("window bottom: 50 years back") << "Jan/1/" + Yy(year - 50) << QDate(year - 50, 1, 1);
        QTest::newRow("month in any case") << "dec/31/" + Yy(year) << QDate(year, 12, 31);
        QTest::newRow("leap day") << "Feb/29/" + Yy(leap) << QDate(leap, 2, 29);
        QTest::newRow("no leap day") << "Feb/29/" + Yy(leap + 1) << QDate();
        QTest::newRow("four-letter month") << "July/4/0" << QDate();
        QTest::newRow("no month name") << "Foo/4/0" << QDate();
        QTest::newRow("three-digit year") << "Jul/4/199" << QDate();
        // The text that the positions give for a reply with a four-letter month.
        QTest::newRow("day no number") << "Jul/y 4/0" << QDate();
        QTest::newRow("day 0") << "Jul/0/0" << QDate();
        QTest::newRow("two parts") << "Jul/4" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void dateText()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // An empty result becomes an invalid date, and two invalid dates compare equal, so one
        // comparison serves the accepted and the rejected rows.
        QCOMPARE(DateFromText(text, kToday).value_or(QDate()), date);
    }

    void timeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("time"); // invalid: rejected
        QTest::newRow("two-digit hour") << "18:49:24" << QTime(18, 49, 24);
        QTest::newRow("one-digit hour") << "9:05:07" << QTime(9, 5, 7);
        // Midnight is a valid time and differs from QTime(), which marks a rejection in this
        // table.
        QTest::newRow("midnight") << "00:00:00" << QTime(0, 0);
        QTest::newRow("hour 24") << "24:00:00" << QTime();
        QTest::newRow("minute 60") << "18:60:00" << QTime();
        QTest::newRow("no seconds") << "18:49" << QTime();
        QTest::newRow("one-digit seconds") << "18:49:2" << QTime();
        // What the positions yield for our own form with a one-digit hour. It must be refused
        // here, or the whole reading could not go on to the form that fits.
        QTest::newRow("space inside") << "5 9:07:03" << QTime();
        // The text has to match to its very end. A pattern whose end anchor tolerates a final line
        // feed would let this one through.
        QTest::newRow("line feed after") << "18:49:24\n" << QTime();
        // A leap second is read by the whole reading alone, which says so.
        QTest::newRow("second 60") << "23:59:60" << QTime();
    }
    void timeText()
    {
        QFETCH(QString, text);
        QFETCH(QTime, time);
        QCOMPARE(TimeFromText(text).value_or(QTime()), time);
    }

    // The whole reading, the fallbacks included; an invalid date means rejected.
    // Date and time are as the reply wrote them, in the zone it named (offset)
    // or in local time.
    void reply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("offset");
        QTest::newRow("positions, 26") << QByteArray("Mon Jul 05 18:49:24 1999\r\n") << QDate(1999, 7, 5)
                                       << QTime(18, 49, 24) << kLocal;
        QTest::newRow("positions, 2000")
            << QByteArray("Sat Jan  1 00:00:05 2000") << QDate(2000, 1, 1) << QTime(0, 0, 5) << kLocal;

        // Exactly 24 characters, so the length alone cannot tell it from the fixed positions; the
        // longer weekday and month names move the fields.
        QTest::newRow("own, Thursday in September")
            << QByteArray("Thur Sept 9 9:05:07 1999") << QDate(1999, 9, 9) << QTime(9, 5, 7) << kLocal;
        // By position this reply gives the date text "Jul/y 4/0", which is refused, so the right
        // date shows that our own form was tried as well.
        QTest::newRow("own, July") << QByteArray("Tue July 4 12:00:00 2000") << QDate(2000, 7, 4)
                                   << QTime(12, 0) << kLocal;
        // Here the date would pass by position but the time would not, as it reads "5 9:07:03".
        // Both values must come from the same successful form.
        QTest::newRow("own, before ten")
            << QByteArray("Sun Mar 5 9:07:03 2000") << QDate(2000, 3, 5) << QTime(9, 7, 3) << kLocal;
        QTest::newRow("own, midnight")
            << QByteArray("Sat Jan 1 0:00:00 2000") << QDate(2000, 1, 1) << QTime(0, 0) << kLocal;
        // 26 characters: the cut would take the year's last digits.
        QTest::newRow("own, 26 characters") << QByteArray("Thur Sept 30 23:59:59 1999")
                                            << QDate(1999, 9, 30) << QTime(23, 59, 59) << kLocal;
        QTest::newRow("own, June, full year kept")
            << QByteArray("Fri June 9 8:00:00 2062") << QDate(2062, 6, 9) << QTime(8, 0) << kLocal;

        // NIST's line is UTC: the reading says so rather than moving it.
        QTest::newRow("NIST") << QByteArray("\n51544 00-01-01 12:00:05 00 0 0  50.0 UTC(NIST) * \n")
                              << QDate(2000, 1, 1) << QTime(12, 0, 5) << 0;
        // The five-digit day number and the written date name the same day, as they must. The
        // advance of 594.7 ms does not alter the time read.
        QTest::newRow("NIST, 2025") << QByteArray("\n61024 25-12-15 03:00:00 00 0 0 594.7 UTC(NIST) *\n")
                                    << QDate(2025, 12, 15) << QTime(3, 0) << 0;

        // An invalid date marks a rejected reply. The time and offset in these rows only fill
        // their columns, since the test returns before comparing them.
        const QDate no;
        QTest::newRow("empty") << QByteArray() << no << QTime() << kLocal;
        QTest::newRow("short") << QByteArray("Jul 5 18:49") << no << QTime() << kLocal;
        QTest::newRow("no month") << QByteArray("Mon Foo 05 18:49:24 1999") << no << QTime() << kLocal;
        QTest::newRow("no such date") << QByteArray("Mon Feb 30 18:49:24 1999") << no << QTime() << kLocal;
        QTest::newRow("no such time") << QByteArray("Mon Jul 05 24:00:00 1999") << no << QTime() << kLocal;
        // Second 60 is let through as a leap second, so 61 is the first value that must be
        // refused.
        QTest::newRow("second 61") << QByteArray("Mon Jul 05 23:59:61 1999") << no << QTime() << kLocal;
        // The literal is in two pieces because a hex escape takes in as many hex digits as follow
        // it: unbroken, the 5 would become part of the NUL's escape.
        QTest::newRow("NUL in the day") << Bytes("Mon Jul \x00"
                                                 "5 18:49:24 1999")
                                        << no << QTime() << kLocal;
        QTest::newRow("high bytes") << Bytes("\xff\xfe\x80 Jul 05 18\xb7"
                                             "49:24 1999\r\n")
                                    << no << QTime() << kLocal;
        // Our own form writes the day without padding, and with the extra zero the text has 25
        // characters, so the fixed positions do not fit it either.
        QTest::newRow("own, leading zero")
            << QByteArray("Thur Sept 09 9:05:07 1999") << no << QTime() << kLocal;
        // A line end is accepted only as the last thing in the reply; further text behind it
        // spoils the form.
        QTest::newRow("own, text after the line end")
            << QByteArray("Thur Sept 9 9:05:07 1999\r\nx") << no << QTime() << kLocal;
        QTest::newRow("own, day 31 in June")
            << QByteArray("Fri June 31 9:05:07 2000") << no << QTime() << kLocal;
        // 51544 is the day number of 1 January 2000, so 51545 belongs to the day after. A line
        // that contradicts itself is rejected as a whole.
        QTest::newRow("NIST, day number disagrees")
            << QByteArray("\n51545 00-01-01 12:00:05 00 0 0  50.0 UTC(NIST) * \n") << no << QTime()
            << kLocal;
        QTest::newRow("NIST, no label")
            << QByteArray("\n51544 00-01-01 12:00:05 00 0 0 50.0\n") << no << QTime() << kLocal;
    }
    void reply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(int, offset);
        const auto reading = ReadDaytimeReply(reply, kToday);
        if (!date.isValid()) {
            // The message tests the optional itself, as it may be put together even when the check
            // passes and there is no reading to print.
            QVERIFY2(!reading, qPrintable(reading ? reading->date.toString(Qt::ISODate) : QString()));
            return;
        }
        // QVERIFY leaves the function when it fails, which keeps the lines below from
        // dereferencing an empty optional.
        QVERIFY(reading);
        QCOMPARE(reading->date, date);
        QCOMPARE(reading->time, time);
        // An absent offset turns into kLocal, so a reply without a zone is told apart from one
        // that names UTC, whose offset is 0.
        QCOMPARE(reading->utcOffsetSeconds.value_or(kLocal), offset);
        if (offset == kLocal) // a zone-less reply is this machine's local time
            QCOMPARE(reading->Local(), QDateTime(date, time, Qt::LocalTime));
    }

    // The forms that name their zone: the instant they give and the offset
    // they carry. Rows without an instant are rejected.
    void zonedForms_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<int>("offset");
        const QDateTime no;

        // The month is matched in any case; the next row has it in mixed case.
        QTest::newRow("inetd form, UTC")
            << QByteArray("15 DEC 2026 03:23:18 UTC") << Utc("2026-12-15T03:23:18") << 0;
        QTest::newRow("inetd form, GMT, one-digit day, line end")
            << QByteArray("5 Dec 2026 03:23:18 GMT\r\n") << Utc("2026-12-05T03:23:18") << 0;
        // The offset is what the zone is ahead of UTC, so it is subtracted: 04:23:18 less 3600 s
        // is 03:23:18.
        QTest::newRow("inetd form, numeric zone")
            << QByteArray("15 Dec 2026 04:23:18 +0100") << Utc("2026-12-15T03:23:18") << 3600;
        QTest::newRow("RFC 2822 with weekday, west of UTC")
            << QByteArray("Tue, 15 Dec 2026 08:02:24 -0500") << Utc("2026-12-15T13:02:24") << -18000;
        // The four digits are hours and minutes, not a decimal number: 5 * 3600 + 30 * 60 = 19800.
        QTest::newRow("RFC 2822, half-hour zone")
            << QByteArray("Tue, 15 Dec 2026 13:32:24 +0530") << Utc("2026-12-15T08:02:24") << 19800;
        QTest::newRow("RFC 2822, comment after the zone")
            << QByteArray("Tue, 15 Dec 2026 08:02:24 +0000 (UTC)\n") << Utc("2026-12-15T08:02:24") << 0;
        QTest::newRow("RFC 2822, EST")
            << QByteArray("Tue, 15 Dec 2026 03:02:24 EST") << Utc("2026-12-15T08:02:24") << -5 * 3600;
        // The name alone sets the offset. December has no daylight time, yet PDT still means seven
        // hours behind UTC, and small letters do as well.
        QTest::newRow("RFC 2822, PDT")
            << QByteArray("Tue, 15 Dec 2026 01:02:24 pdt") << Utc("2026-12-15T08:02:24") << -7 * 3600;
        QTest::newRow("RFC 2822, two-digit year")
            << QByteArray("Tue, 15 Dec 26 08:02:24 GMT") << Utc("2026-12-15T08:02:24") << 0;
        // The instant falls on the day before the written date: 00:30 on the 16th, one hour ahead,
        // is 23:30 UTC on the 15th.
        QTest::newRow("RFC 2822, the zone moves the date back")
            << QByteArray("Wed, 16 Dec 2026 00:30:00 +0100") << Utc("2026-12-15T23:30:00") << 3600;
        QTest::newRow("ISO, Z") << QByteArray("2026-12-15T08:02:24Z") << Utc("2026-12-15T08:02:24") << 0;
        QTest::newRow("ISO, +01:00") << QByteArray("2026-12-15T09:02:24+01:00")
                                     << Utc("2026-12-15T08:02:24") << 3600;
        // The sign covers the minutes too: -(3 * 3600 + 30 * 60) = -12600. Applied to the hours
        // alone it would give -9000.
        QTest::newRow("ISO, -0330") << QByteArray("2026-12-15T04:32:24-0330") << Utc("2026-12-15T08:02:24")
                                    << -12600;
        QTest::newRow("ISO, hours-only zone")
            << QByteArray("2026-12-15T10:02:24+02") << Utc("2026-12-15T08:02:24") << 7200;
        // The instant stays at second 24 although .987 is nearer to 25: the fraction is kept apart
        // from the second and never rounds it up.
        QTest::newRow("ISO, fraction dropped")
            << QByteArray("2026-12-15T08:02:24.987Z") << Utc("2026-12-15T08:02:24") << 0;
        QTest::newRow("ISO, space, small z, line end")
            << QByteArray("2026-12-15 08:02:24z\r\n") << Utc("2026-12-15T08:02:24") << 0;

        // Unlike the positions and our own form, this form is not taken as local time when the
        // zone is missing.
        QTest::newRow("ISO without a zone") << QByteArray("2026-12-15T08:02:24") << no << 0;
        QTest::newRow("ISO, hour 24") << QByteArray("2026-12-15T24:00:00Z") << no << 0;
        QTest::newRow("ISO, second 61") << QByteArray("2026-12-31T23:59:61Z") << no << 0;
        QTest::newRow("ISO, zone +24:00") << QByteArray("2026-12-15T08:02:24+24:00") << no << 0;
        QTest::newRow("ISO, no such day") << QByteArray("2026-02-29T08:02:24Z") << no << 0;
        QTest::newRow("mail form without seconds") << QByteArray("Tue, 15 Dec 2026 08:02 +0000") << no << 0;
        QTest::newRow("mail form, military zone") << QByteArray("15 Dec 2026 08:02:24 A") << no << 0;
        QTest::newRow("mail form, no zone") << QByteArray("15 Dec 2026 08:02:24") << no << 0;
        // A year has either two digits, placed in the window around today, or four; "126" is not
        // read as years since 1900.
        QTest::newRow("mail form, three-digit year") << QByteArray("15 Dec 126 08:02:24 UTC") << no << 0;
        QTest::newRow("mail form, text after the zone")
            << QByteArray("15 Dec 2026 08:02:24 UTC x") << no << 0;
    }
    void zonedForms()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QDateTime, utc);
        QFETCH(int, offset);
        const auto reading = ReadDaytimeReply(reply, kToday);
        if (!utc.isValid()) {
            QVERIFY2(!reading, qPrintable(reading ? reading->DateTime().toString(Qt::ISODate) : QString()));
            return;
        }
        QVERIFY(reading);
        // Date-times compare equal when they name the same instant, whatever zone they are held
        // in. A wrong offset with a matching instant would pass here, so the offset has its own
        // check below.
        QCOMPARE(reading->DateTime(), utc);
        QCOMPARE(reading->UtcSeconds(), utc.toSecsSinceEpoch());
        QCOMPARE(reading->utcOffsetSeconds, std::optional<int>(offset));
    }

    // What a reply says beyond its whole second: the fraction it wrote and
    // what its last digit is worth, a leap second (read as the last second
    // of its minute), and NIST's word on its own server ("TT L H advance";
    // empty for other forms). The instant is the start of the second read.
    void beyondTheSecond_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QDateTime>("utc");
        // The data rows write these values with LL because a table entry must have exactly its
        // column's type; a plain int would not be converted to qint64.
        QTest::addColumn<qint64>("fractionUsec");
        QTest::addColumn<qint64>("resolutionUsec");
        QTest::addColumn<bool>("leapSecond");
        QTest::addColumn<QString>("nist");
        const QDateTime at = Utc("2026-12-17T21:16:42");
        const QDateTime lastSecond = Utc("2026-12-31T23:59:59");

        // Three digits: .123 is 123000 µs, and one step of the last digit is 1000 µs.
        QTest::newRow("ISO, milliseconds")
            << QByteArray("2026-12-17T21:16:42.123Z\r\n") << at << 123000LL << 1000LL << false << "";
        // The comma counts as a decimal point. One digit gives 5 * 100000 µs, with a resolution of
        // 100000 µs, and the zone behind it is still read.
        QTest::newRow("ISO, tenths after a comma, zoned")
            << QByteArray("2026-12-17T22:16:42,5+01:00") << at << 500000LL << 100000LL << false << "";
        // Digits past the sixth are cut, not rounded: .000123999 gives 123, not 124. The
        // resolution stops at 1 µs, the smallest step the field can hold.
        QTest::newRow("ISO, nanoseconds kept to the microsecond")
            << QByteArray("2026-12-17T21:16:42.000123999Z") << at << 123LL << 1LL << false << "";
        QTest::newRow("ISO, whole seconds")
            << QByteArray("2026-12-17T21:16:42Z") << at << 0LL << 1000000LL << false << "";
        // Seconds since the epoch have no number for a second 60, so the instant is that of second
        // 59 and the flag tells the two apart.
        QTest::newRow("ISO, leap second")
            << QByteArray("2026-12-31T23:59:60Z") << lastSecond << 0LL << 1000000LL << true << "";
        QTest::newRow("ISO, into the leap second")
            << QByteArray("2026-12-31T23:59:60.250Z") << lastSecond << 250000LL << 1000LL << true << "";

        QTest::newRow("NIST, healthy, 50 ms ahead")
            << QByteArray("\n61391 26-12-17 21:16:42 00 0 0  50.0 UTC(NIST) *\n") << at << 0LL << 1000000LL
            << false << "0 0 0 50000";
        // 594.7 ms must come out as exactly 594700 µs, the tenth included.
        QTest::newRow("NIST, daylight time, may be 5 s off, 594.7 ms")
            << QByteArray("\n61391 26-12-17 21:16:42 50 0 1 594.7 UTC(NIST) *\n") << at << 0LL << 1000000LL
            << false << "50 0 1 594700";
        // The advance is in milliseconds with or without a decimal: 50 gives 50000 µs. The "03" is
        // kept as the number 3, and the line may end in "#" instead of "*".
        QTest::newRow("NIST, more than 5 s off, no decimal")
            << QByteArray("\n61391 26-12-17 21:16:42 03 0 2 50 UTC(NIST) #\n") << at << 0LL << 1000000LL
            << false << "3 0 2 50000";
        // A server that reports itself failed is still read. The reading hands on its health
        // value, and whoever uses the reading has to act on it.
        QTest::newRow("NIST, failed") << QByteArray("\n61391 26-12-17 21:16:42 00 0 3   0.0 UTC(NIST) *\n")
                                      << at << 0LL << 1000000LL << false << "0 0 3 0";
        QTest::newRow("NIST, maintenance")
            << QByteArray("\n61391 26-12-17 21:16:42 00 0 4  50.0 UTC(NIST) *\n") << at << 0LL << 1000000LL
            << false << "0 0 4 50000";
        QTest::newRow("NIST, leap second announced, in it")
            << QByteArray("\n61405 26-12-31 23:59:60 00 1 0  50.0 UTC(NIST) *\n") << lastSecond << 0LL
            << 1000000LL << true << "0 1 0 50000";
        // An announcement is not the leap itself: the flag reads 2, but the written second is an
        // ordinary one, so leapSecond stays false.
        QTest::newRow("NIST, a second to be removed")
            << QByteArray("\n61391 26-12-17 21:16:42 00 2 0  50.0 UTC(NIST) *\n") << at << 0LL << 1000000LL
            << false << "0 2 0 50000";

        QTest::newRow("inetd form, leap second")
            << QByteArray("31 DEC 2026 23:59:60 UTC") << lastSecond << 0LL << 1000000LL << true << "";
        // Second 60 is accepted in local time as written. The last second of the year in New York
        // is 04:59:59 UTC on 1 January, and no check demands that a leap second fall at midnight
        // UTC.
        QTest::newRow("positions, leap second")
            << QByteArray("Thu Dec 31 23:59:60 2026\r\n")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::LocalTime).toUTC() << 0LL << 1000000LL
            << true << "";
        QTest::newRow("own form, leap second")
            << QByteArray("Thur Dec 31 23:59:60 2026")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::LocalTime).toUTC() << 0LL << 1000000LL
            << true << "";
    }
    void beyondTheSecond()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QDateTime, utc);
        QFETCH(qint64, fractionUsec);
        QFETCH(qint64, resolutionUsec);
        QFETCH(bool, leapSecond);
        QFETCH(QString, nist);
        const auto reading = ReadDaytimeReply(reply, kToday);
        QVERIFY(reading);
        QCOMPARE(reading->UtcSeconds(), utc.toSecsSinceEpoch());
        QCOMPARE(reading->fractionUsec, fractionUsec);
        QCOMPARE(reading->resolutionUsec, resolutionUsec);
        QCOMPARE(reading->leapSecond, leapSecond);
        QString said;
        // The four values are joined into one text, so a single comparison covers them and also
        // the case of no NIST data, where the text stays empty.
        if (reading->nist)
            said = QStringLiteral("%1 %2 %3 %4")
                       .arg(reading->nist->daylight)
                       .arg(reading->nist->leap)
                       .arg(reading->nist->health)
                       .arg(reading->nist->advanceUsec);
        QCOMPARE(said, nist);
    }

    // The span of the server's clock a reply leaves, as a sample carries it:
    // the time code less NIST's advance, a fraction's last digit wide, and
    // widened by as much as the server says it may be off. A leap second is
    // placed at the midnight UTC that ends the month.
    void serverSpan_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // Made up of the fraction less the advance, less the error the server admits to. The width
        // is the resolution plus twice that error, as the server may be off either way.
        QTest::addColumn<qint64>("fromUsec"); // after the second read
        QTest::addColumn<qint64>("widthUsec");
        QTest::addColumn<QDateTime>("leapAt"); // invalid: none
        const QDateTime none;
        const QDateTime newYear = Utc("2027-01-01T00:00:00");
        QTest::newRow("NIST, 50 ms advance")
            << QByteArray("\n61391 26-12-17 21:16:42 00 0 0  50.0 UTC(NIST) *\n") << -50000LL << 1000000LL
            << none;
        QTest::newRow("NIST, 594.7 ms advance")
            << QByteArray("\n61391 26-12-17 21:16:42 00 0 0 594.7 UTC(NIST) *\n") << -594700LL << 1000000LL
            << none;
        // Start: 0 - 50000 - 5000000 = -5050000. Width: 1000000 + 2 * 5000000 = 11000000.
        QTest::newRow("NIST, may be 5 s off")
            << QByteArray("\n61391 26-12-17 21:16:42 00 0 1  50.0 UTC(NIST) *\n") << -5050000LL
            << 11000000LL << none;
        // With 1 s either way the start is -50000 - 1000000 = -1050000 and the width 1000000 + 2 *
        // 1000000 = 3000000.
        QTest::newRow("NIST, maintenance, within 1 s")
            << QByteArray("\n61391 26-12-17 21:16:42 00 0 4  50.0 UTC(NIST) *\n") << -1050000LL << 3000000LL
            << none;
        // The flag comes two weeks ahead and gives no date, so the instant is derived from the
        // month of the reply: the end of December is midnight on 1 January.
        QTest::newRow("NIST, leap second at the end of December")
            << QByteArray("\n61391 26-12-17 21:16:42 00 1 0  50.0 UTC(NIST) *\n") << -50000LL << 1000000LL
            << newYear;
        QTest::newRow("NIST, leap second in June")
            << QByteArray("\n61221 26-06-30 23:59:50 00 1 0  50.0 UTC(NIST) *\n") << -50000LL << 1000000LL
            << Utc("2026-07-01T00:00:00");
        // The leap is already three seconds past. Taking the end of the reply's own month would
        // put it at 1 August, so the month's first moments have to look back instead.
        QTest::newRow("NIST, flag not yet cleared after the leap")
            << QByteArray("\n61222 26-07-01 00:00:03 00 1 0  50.0 UTC(NIST) *\n") << -50000LL << 1000000LL
            << Utc("2026-07-01T00:00:00");
        // The last digit sets the width: the server's clock was somewhere in the 1000 µs from .123
        // on.
        QTest::newRow("ISO, milliseconds")
            << QByteArray("2026-12-17T21:16:42.123Z") << 123000LL << 1000LL << none;
        QTest::newRow("mail form") << QByteArray("17 Dec 2026 21:16:42 UTC") << 0LL << 1000000LL << none;
    }
    void serverSpan()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, fromUsec);
        QFETCH(qint64, widthUsec);
        QFETCH(QDateTime, leapAt);
        const auto reading = ReadDaytimeReply(reply, kToday);
        QVERIFY(reading);
        // The sent and arrival instants are arbitrary but different, so the checks below would
        // show them being swapped.
        const ClockSample s = SampleOf(*reading, 111, 333, true);
        QCOMPARE(s.serverSecondUtc, reading->UtcSeconds());
        // The whole second is taken off to leave the small distance the table gives, which may be
        // negative because of the advance.
        QCOMPARE(s.ServerFromUsec() - s.serverSecondUtc * 1000000, fromUsec);
        QCOMPARE(s.serverWidthUsec, widthUsec);
        // Zero in the sample stands for no leap second. Qt gives the instant in milliseconds,
        // hence the factor of 1000 to reach microseconds.
        QCOMPARE(s.leapAtUsec, leapAt.isValid() ? leapAt.toMSecsSinceEpoch() * 1000 : 0);
        QCOMPARE(s.sentUsec, 111);
        QCOMPARE(s.arrivedUsec, 333);
        QVERIFY(s.interactive);
    }

    // Every form read with each line end a server may send: CR LF, LF, CR
    // or none. The date and time must not move with the ending.
    void lineEndings_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QDateTime>("utc"); // the instant read, in New York for local forms
        // One reply without its line end. For forms that name no zone, utc is first held as local
        // time and is converted when the row is added.
        struct Form {
            const char *name;
            QByteArray text;
            QDateTime utc;
        };
        // July is daylight time in New York, four hours behind UTC, so this is 22:49:24 UTC.
        const QDateTime local(QDate(1999, 7, 5), QTime(18, 49, 24), Qt::LocalTime);
        // The lengths are chosen around the cut at 26 characters. The 24-character texts reach 26
        // with CR LF, where the cut removes just the line end; our own form can have 26 without
        // any, where the same cut would take digits of the year.
        const Form forms[] = {
            {"positions", "Mon Jul 05 18:49:24 1999", local},
            {"positions, day as space and digit", "Mon Jul  5 18:49:24 1999", local},
            {"positions, 23 characters", "Mon Jul 5 18:49:24 1999", local},
            {"own form", "Thur Sept 9 9:05:07 1999",
             QDateTime(QDate(1999, 9, 9), QTime(9, 5, 7), Qt::LocalTime)},
            {"own form, 26 characters", "Thur Sept 30 23:59:59 1999",
             QDateTime(QDate(1999, 9, 30), QTime(23, 59, 59), Qt::LocalTime)},
            {"NIST", "\n51544 00-01-01 12:00:05 00 0 0  50.0 UTC(NIST) *", Utc("2000-01-01T12:00:05")},
            {"ISO", "2026-12-15T08:02:24Z", Utc("2026-12-15T08:02:24")},
            {"mail form", "Tue, 15 Dec 2026 08:02:24 +0000", Utc("2026-12-15T08:02:24")},
            {"inetd form", "15 DEC 2026 08:02:24 UTC", Utc("2026-12-15T08:02:24")},
        };
        const std::pair<const char *, QByteArray> endings[] = {{"none", ""},
                                                               {"CR LF", "\r\n"},
                                                               {"LF", "\n"},
                                                               {"CR", "\r"}};
        // Each form is paired with each ending, which makes 36 rows.
        for (const Form &f : forms)
            for (const auto &[ending, bytes] : endings)
                QTest::addRow("%s, %s", f.name, ending) << f.text + bytes << f.utc.toUTC();
    }
    void lineEndings()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QDateTime, utc);
        const auto reading = ReadDaytimeReply(reply, kToday);
        QVERIFY(reading);
        // Both sides are in UTC, so a failure prints two times that can be compared directly.
        QCOMPARE(reading->DateTime().toUTC(), utc);
    }

    // A year written in four digits is taken as written; a two-digit year
    // lands in the century around the local date, or around the release date
    // while the local clock reads earlier (a dead clock battery).
    void century_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QDate>("date");
        struct Clock {
            const char *name;
            QDate today;
        };
        // The year a two-digit year is read around: the clock's, or the
        // release date's while the clock reads earlier.
        const Clock clocks[] = {{"dead battery (1970)", QDate(1970, 1, 1)},
                                {"a day before the release", kFloor.addDays(-1)},
                                {"at the release", kFloor},
                                {"44 years on", kFloor.addYears(44)}};
        for (const Clock &c : clocks) {
            // The same choice the reader has to make: a clock set before the release counts as
            // standing at the release date. For 1970 the window therefore lies around the release
            // year, not around 1970.
            const int around = std::max(c.today, kFloor).year();
            const QByteArray release = QByteArray::number(kFloor.year());
            // Four digits must not pass through the window at all, so the clock has no influence
            // here, even when it says 1970.
            QTest::addRow("clock %s, four digits: the release year", c.name)
                << c.today << "Tue Dec 15 08:02:24 " + release + "\r\n"
                << QDate(kFloor.year(), 12, 15);
            QTest::addRow("clock %s, four digits 1999", c.name)
                << c.today << QByteArray("Fri Dec 31 23:59:59 1999") << QDate(1999, 12, 31);
            // A year shortened to 00 and put in the wrong century would be 1900, which has no 29
            // February, and the reply would be rejected.
            QTest::addRow("clock %s, leap day of 2000", c.name)
                << c.today << QByteArray("Tue Feb 29 12:00:00 2000") << QDate(2000, 2, 29);
            QTest::addRow("clock %s, its own year", c.name)
                << c.today << "15 Dec " + Yy(around).toLatin1() + " 08:02:24 GMT" << QDate(around, 12, 15);
            // The last day of the window's last year, and the row after it has the first day of
            // its first. The window goes by whole calendar years: around 2070 it runs from 1
            // January 2020 to 31 December 2119, so "19" means 2119 and "20" means 2020.
            QTest::addRow("clock %s, 49 years on", c.name)
                << c.today << "31 Dec " + Yy(around + 49).toLatin1() + " 08:02:24 GMT"
                << QDate(around + 49, 12, 31);
            QTest::addRow("clock %s, 50 years back", c.name)
                << c.today << "1 Jan " + Yy(around - 50).toLatin1() + " 08:02:24 GMT"
                << QDate(around - 50, 1, 1);
        }
    }
    void century()
    {
        QFETCH(QDate, today);
        QFETCH(QByteArray, reply);
        QFETCH(QDate, date);
        const auto reading = ReadDaytimeReply(reply, today);
        QVERIFY(reading);
        // The date is compared as the reply wrote it, not as an instant, because some rows name
        // GMT and others are local time.
        QCOMPARE(reading->date, date);
    }

    // A zone-less reply is local time; one this machine's clock never shows
    // (the hour skipped in spring) is no time at all.
    void localTimeInTheSpringGap()
    {
        // On that day New York's clocks go from 01:59:59 straight to 03:00:00, so 02:30 matches no
        // instant. Qt would otherwise shift it to a neighbouring hour without complaint, which is
        // why the reading has to notice.
        QVERIFY(!ReadDaytimeReply("Sun Mar 08 02:30:00 2026", kToday));
        const auto before = ReadDaytimeReply("Sun Mar 08 01:59:59 2026", kToday);
        QVERIFY(before);
        // The last second before the gap is still standard time: 01:59:59 plus five hours is
        // 06:59:59 UTC.
        QCOMPARE(before->UtcSeconds(), Utc("2026-03-08T06:59:59").toSecsSinceEpoch());
    }
};

// Runs without a GUI application, so no display is needed. The generated moc code is included
// after it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestReplyParser)
#include "tst_reply_parser.moc"
