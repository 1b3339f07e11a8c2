#pragma once
#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <compare>

namespace bw {

// How far the local clock moves (or would move) to read a server's time.
// Forward is positive everywhere: the clock was behind and is moved forward.
// This is the one place that sign is defined; every seam that passes a
// change of the clock (a server's offset, a step, a slew, the notice before
// a step, the record) passes this type. The stored "LastDelta" keeps its own
// convention and is derived here.
class ClockStep {
public:
    constexpr ClockStep() = default;
    static constexpr ClockStep Forward(qint64 usec) { return ClockStep(usec); }

    constexpr qint64 Usec() const { return usec_; }
    constexpr double Seconds() const { return double(usec_) / 1e6; }
    // "LastDelta": the local clock before minus the time it was set to,
    // counted in days (a second being 1/86400 of one): negative for a step
    // forward.
    constexpr double LastDeltaDays() const { return -Seconds() / 86400.0; }
    // The step that "LastDelta" describes, rounded to the microsecond.
    static ClockStep FromLastDeltaDays(double days);

    // "moved forward 29.6 s", "moved back 0.4 s", "moved forward 3 h 12 min";
    // "not moved" under a twentieth of a second. Seconds with one decimal and
    // the locale's separator below a minute; two units at most above it.
    QString Text(const QLocale &locale = QLocale()) const;
    // The same size without the verb: "29.6 s", "3 h 12 min".
    QString SizeText(const QLocale &locale = QLocale()) const;

    constexpr ClockStep operator-() const { return ClockStep(-usec_); }
    constexpr ClockStep operator+(ClockStep o) const { return ClockStep(usec_ + o.usec_); }
    constexpr ClockStep operator-(ClockStep o) const { return ClockStep(usec_ - o.usec_); }
    constexpr qint64 Magnitude() const { return usec_ < 0 ? -usec_ : usec_; }

    constexpr bool operator==(const ClockStep &) const = default;
    constexpr auto operator<=>(const ClockStep &) const = default;

private:
    constexpr explicit ClockStep(qint64 usec) : usec_(usec) {}
    qint64 usec_ = 0;
};

// A length of time in whole units, two units at most, the smaller one
// rounded and left off when it comes out 0: "45 s", "2 min 5 s", "3 h 12 min",
// "4 h", "1 d 6 h". Under half a second: "0 s". The sign is ignored.
QString WholeDuration(qint64 usec);

} // namespace bw
