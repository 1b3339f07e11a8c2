#pragma once
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

namespace bw {

// The two texts taken from a daytime reply by fixed positions.
struct DaytimeTexts {
    QString date; // "Jul/05/99": month name, day, last two digits of the year
    QString time; // "18:49:24"
    bool operator==(const DaytimeTexts &) const = default;
};

// A reply read into a local date and time of day.
struct DaytimeReading {
    QDate date;
    QTime time;
    bool operator==(const DaytimeReading &) const = default;
};

// A 26-character reply is taken as 24 characters and a line end: the last two
// characters go, whatever they are. Other lengths are left whole.
QByteArray CutLineEnd(const QByteArray &reply);

// Month from the 4 characters at 4-7, day from 8-10, year from the last two
// characters, time from the 9 characters that end 4 before the end; each
// trimmed of spaces only. Texts too short for a window give an empty date or
// time text. Bytes are taken one character each (Latin-1).
DaytimeTexts ParseDaytimeReply(const QByteArray &text);

// "Jul/05/99" -> 5 July 1999. English month names of three letters, a day of
// one or two digits, a year of one or two digits placed in the century window
// around `today` (from 50 years before to 49 after).
std::optional<QDate> DateFromText(const QString &dateText, const QDate &today);
// "18:49:24" or "9:05:07" -> a valid time of day; anything else is nothing.
std::optional<QTime> TimeFromText(const QString &timeText);

// This program's own daytime text, "Thur Sept 9 9:05:07 1999": names of three
// or four letters, no leading zeros, the year in full.
std::optional<DaytimeReading> ReadOwnForm(const QByteArray &reply);
// NIST's form, "\n51544 00-01-01 00:00:05 00 0 0 50.0 UTC(NIST) *": UTC,
// given back as local time. The day number must agree with the date.
std::optional<DaytimeReading> ReadNistForm(const QByteArray &reply);

// The whole reading of a reply as it came off the wire: the line-end cut and
// the fixed positions first; when they give no valid date and time, the own
// form and then NIST's form. Nothing else is accepted.
std::optional<DaytimeReading> ReadDaytimeReply(const QByteArray &reply, const QDate &today);

} // namespace bw
