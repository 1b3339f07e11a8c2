#pragma once
#include "ClockPolicy.h"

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

// What NIST's line says of its server, beside the time code:
// "JJJJJ YR-MO-DA HH:MM:SS TT L H msADV UTC(NIST) OTM".
struct NistStatus {
    // TT: 00 standard time, 50 daylight saving time; 1-49 days left until
    // daylight saving time starts, 51-99 until it ends (plus 50).
    int daylight = 0;
    // L: 0 no leap second this month; 1 one is added, 2 one is removed, at
    // midnight UTC at the end of the month.
    int leap = 0;
    // H: 0 healthy; 1 may be off by up to 5 s; 2 known to be more than 5 s
    // off; 3 failed, error unknown; 4 maintenance, within 1 s.
    int health = 0;
    // msADV: how far ahead of the server's clock the time code was sent, to
    // make up for the network's delay.
    qint64 advanceUsec = 0;
    bool operator==(const NistStatus &) const = default;

    bool Unhealthy() const { return health == 2 || health == 3; }
    // How far either way the server's clock may lie from UTC by its own
    // word: 5 s, 1 s, or nothing said (0).
    qint64 ToleranceUsec() const;
    // The leap second announced in a line written at `utc`: midnight UTC at
    // the end of that month (or the one just past, for a line written in the
    // first seconds of a month, before the server cleared its flag), in
    // microseconds since 1970-01-01 UTC; 0 for none.
    qint64 LeapAtUsec(const QDateTime &utc) const;
};

// A reply read into a date and a time of day, as the reply wrote them, and
// the zone it named. A reply that names no zone gives the server's local
// time, which is taken as this machine's local time.
struct DaytimeReading {
    QDate date;
    QTime time;
    std::optional<int> utcOffsetSeconds; // east of UTC; none: local time
    // The part of the second written after the whole seconds, and what the
    // last digit written is worth: the reading says the server's clock lay
    // in [time + fraction, time + fraction + resolution). Whole seconds: 0 and 1 s.
    qint64 fractionUsec = 0;
    qint64 resolutionUsec = 1'000'000;
    // The reply read second 60: `time` holds second 59 of that minute.
    bool leapSecond = false;
    std::optional<NistStatus> nist = std::nullopt; // NIST's form only
    bool operator==(const DaytimeReading &) const = default;

    // The reading as one date-time: at the reply's offset, or in local time.
    QDateTime DateTime() const;
    // The same instant in this machine's local time.
    QDateTime Local() const { return DateTime().toLocalTime(); }
    // The start of the server's second, in seconds since 1970-01-01 UTC.
    qint64 UtcSeconds() const { return DateTime().toSecsSinceEpoch(); }
    // The server's clock when it wrote the reply: the time written, less any
    // advance the server added, and how wide a span the text leaves it in.
    // A server's own word that it may be off widens the span by as much on
    // each side.
    qint64 ServerFromUsec() const;
    qint64 ServerWidthUsec() const;
};

// A reading taken against the local clock: connected at `sentUsec`, the
// first bytes at `arrivedUsec`.
ClockSample SampleOf(const DaytimeReading &reading, qint64 sentUsec, qint64 arrivedUsec,
                     bool interactive = false);

// A 26-character reply is taken as 24 characters and a line end: the last two
// characters go, whatever they are. Any other length loses one line end,
// CR LF, LF or CR alone, and nothing else: servers end their line either way.
QByteArray CutLineEnd(const QByteArray &reply);
// One trailing CR LF, LF or CR removed; a reply without one is left whole.
QByteArray StripLineEnd(const QByteArray &reply);

// Month from the 4 characters at 4-7, day from 8-10, year from the last two
// characters, time from the 9 characters that end 4 before the end; each
// trimmed of spaces only. Texts too short for a window give an empty date or
// time text. Bytes are taken one character each (Latin-1).
DaytimeTexts ParseDaytimeReply(const QByteArray &text);

// "Jul/05/99" -> 5 July 1999. A three-letter English month, then the day and
// the year in one or two digits each; the year lands in the hundred years
// around `pivot` (from 50 years before to 49 after).
std::optional<QDate> DateFromText(const QString &dateText, const QDate &pivot);
// Where a two-digit year's century window is centred: on the local date, or
// on the release date when the local clock reads earlier (a dead clock
// battery must not pull a reply of "26" back to 1926).
QDate CenturyPivot(const QDate &today);
// "18:49:24" or "9:05:07" -> a valid time of day; anything else is nothing.
std::optional<QTime> TimeFromText(const QString &timeText);
// The same, where second 60 (a leap second) is read as second 59 of that
// minute, and says so in `leapSecond`.
std::optional<QTime> TimeFromText(const QString &timeText, bool &leapSecond);

// This program's own daytime text, "Thur Sept 2 8:04:06 2027": names of three
// or four letters, no leading zeros, the year in full; one line end may follow.
std::optional<DaytimeReading> ReadOwnForm(const QByteArray &reply);
// NIST's form, "\n51544 00-01-01 00:00:05 00 0 0 50.0 UTC(NIST) *", in UTC,
// with what the line says of its server. The day number must agree with the
// date.
std::optional<DaytimeReading> ReadNistForm(const QByteArray &reply);
// ISO 8601 with a zone: "2026-12-15T08:02:24Z", "2026-12-15 09:02:24+01:00",
// "+0100" or "+01" too; a fraction of the second is kept to the microsecond.
std::optional<DaytimeReading> ReadIsoForm(const QByteArray &reply);
// The mail date: "Tue, 15 Dec 2026 08:02:24 +0000" (RFC 2822) and the form
// other inetd servers send, "15 DEC 2026 08:02:24 UTC". Zones: +hhmm/-hhmm,
// UT, UTC, GMT and the North American names (EST ... PDT); a comment after
// the zone is allowed. A two-digit year goes into the window around `pivot`.
// The seconds must be there: without them the reading is a minute wide.
std::optional<DaytimeReading> ReadMailForm(const QByteArray &reply, const QDate &pivot);

// The whole reading of a reply as it came off the wire. Forms that name
// their zone are matched whole first, so the loose fixed positions never
// misread one of them; then the line-end cut and the fixed positions (a year
// written in four digits is taken as written); when they give no valid date
// and time, the own form and NIST's form. A local time that this machine's
// clock never shows (a daylight-saving gap) is no reading. `today` is the
// local date, for the century of a two-digit year.
std::optional<DaytimeReading> ReadDaytimeReply(const QByteArray &reply, const QDate &today);

} // namespace bw
