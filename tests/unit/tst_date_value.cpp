// Number and date-time texts as the store keeps them: written in the user's
// locale, and read back to the same value.
#include "core/DateValue.h"

#include <QtTest>

using namespace bw;

// A value is a double counting days from 1899-12-30 00:00, with the time of day as its fraction:
// 0.5 is noon on that day. NumberText and ParseNumber handle the bare number, DateTimeText and
// ParseDateTime the same value as a date, a time or both. The tests write a text, compare it, then
// parse it in the same locale.
class TestDateValue : public QObject {
    Q_OBJECT
private slots:
    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("zero") << 0.0 << "0"
                              << "0";
        QTest::newRow("whole") << 5.0 << "5"
                               << "5";
        QTest::newRow("negative whole") << -1.0 << "-1"
                                        << "-1";
        // 1/86400 lies below 0.0001, so it is written with an exponent of at least two digits. The
        // mantissa keeps 15 significant digits, and only the decimal sign follows the locale.
        QTest::newRow("one second") << 1 / 86400.0 << "1.15740740740741E-05"
                                    << "1,15740740740741E-05";
        QTest::newRow("minus one second") << -1 / 86400.0 << "-1.15740740740741E-05"
                                          << "-1,15740740740741E-05";
        QTest::newRow("one minute behind") << -60 / 86400.0 << "-0.000694444444444444"
                                           << "-0,000694444444444444";
        QTest::newRow("half") << 0.5 << "0.5"
                              << "0,5";
        QTest::newRow("across midnight") << 86396 / 86400.0 << "0.999953703703704"
                                         << "0,999953703703704";
        // The lower edge of plain notation: 0.0001 is still written out, while the one-second
        // value above takes an exponent.
        QTest::newRow("smallest fixed") << 0.0001 << "0.0001"
                                        << "0,0001";
        // The upper edge: 1e15 needs 16 digits and switches to an exponent, while the 15 digits of
        // the next row are written in full, without group separators.
        QTest::newRow("large") << 1e15 << "1E+15"
                               << "1E+15";
        QTest::newRow("below large") << 123456789012345.0 << "123456789012345"
                                     << "123456789012345";
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, english);
        QFETCH(QString, german);
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        const QLocale de(QLocale::German, QLocale::Germany);
        QCOMPARE(DateValue::NumberText(value, en), english);
        QCOMPARE(DateValue::NumberText(value, de), german);
        // Read back to the same value within the 15 digits written.
        for (const auto &[locale, text] : {std::pair{en, english}, std::pair{de, german}}) {
            const auto back = DateValue::ParseNumber(text, locale);
            QVERIFY(back.has_value());
            // Rounding to 15 significant digits moves a value by at most 5 parts in 10^15, which
            // this tolerance covers. For zero the tolerance is zero too, so it must come back
            // exactly.
            QVERIFY2(qAbs(*back - value) <= qAbs(value) * 1e-14, qPrintable(text));
        }
    }

    void parseNumberRejectsGarbage_data()
    {
        QTest::addColumn<QString>("text");
        // Many number parsers take "nan" and "inf" as doubles, yet neither is a value the store
        // can use as a number here, so both must give no result, like the empty text.
        for (const char *t : {"", "abc", "1.2.3", "nan", "inf", "5 minutes", "--1"})
            QTest::newRow(t[0] ? t : "empty") << QString::fromLatin1(t);
    }
    void parseNumberRejectsGarbage()
    {
        QFETCH(QString, text);
        QVERIFY(!DateValue::ParseNumber(text, QLocale::c()).has_value());
    }

    void dateTimeText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("english");
        // Zero has neither a date nor a time part to show, so the time is written anyway; a whole
        // day such as 1/4/2000, value 36529, leaves its midnight out.
        QTest::newRow("zero shows midnight") << 0.0 << "12:00:00 AM";
        QTest::newRow("time alone") << DateValue::FromTime(QTime(18, 49, 24)) << "6:49:24 PM";
        QTest::newRow("date alone at midnight")
            << DateValue::FromDateTime(QDateTime(QDate(2000, 1, 4), QTime(0, 0))) << "1/4/2000";
        QTest::newRow("date and time")
            << DateValue::FromDateTime(QDateTime(QDate(1999, 7, 5), QTime(7, 8, 9)))
            << "7/5/1999 7:08:09 AM";
    }
    void dateTimeText()
    {
        QFETCH(double, value);
        QFETCH(QString, english);
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(DateValue::DateTimeText(value, en), english);
        for (const QLocale &l : {en, QLocale(QLocale::German, QLocale::Germany), QLocale::c(),
                                 QLocale(QLocale::Japanese, QLocale::Japan)}) {
            const QString text = DateValue::DateTimeText(value, l);
            const auto back = DateValue::ParseDateTime(text, l);
            QVERIFY2(back.has_value(), qPrintable(l.name() + u' ' + text));
            // QCOMPARE on doubles allows about one part in 10^12. For 7/5/1999, day 36346, that is
            // some 3 ms, so a lost second still fails.
            QCOMPARE(*back, value);
        }
    }

    void valuesAroundTheEpoch()
    {
        const QDateTime noon(QDate(1899, 12, 30), QTime(12, 0));
        QCOMPARE(DateValue::FromDateTime(noon), 0.5);
        QCOMPARE(DateValue::ToDateTime(0.5), noon);
        // Before the epoch the fraction still counts forward from the day's start.
        const QDateTime before(QDate(1899, 12, 29), QTime(6, 0));
        // December 29 is day -1 and 6:00 is a quarter day, joined as -1.25 and not as the sum
        // -0.75. Before the epoch, a later time of the same day is thus a smaller number, so
        // numeric order is not time order there.
        QCOMPARE(DateValue::FromDateTime(before), -1.25);
        QCOMPARE(DateValue::ToDateTime(-1.25), before);
        // A day count far beyond what a QDateTime can hold must give an invalid result, not a
        // wrapped date.
        QVERIFY(!DateValue::ToDateTime(1e300).isValid());
    }
};

QTEST_GUILESS_MAIN(TestDateValue)
#include "tst_date_value.moc"
