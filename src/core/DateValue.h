#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace bw {

// A date-time value counts days from 30 December 1899, its fraction being
// the time of day; a time on its own has no whole days. Subtracting two
// readings also gives days, a second being 1/86400.
namespace DateValue {

constexpr double SecondsPerDay = 86400.0;

double FromDateTime(const QDateTime &dt);
double FromTime(const QTime &t);    // zero date part, whole seconds
QDateTime ToDateTime(double value); // nearest whole second
bool HasDate(double value);         // date part nonzero
bool HasTime(double value);         // not midnight

// Numbers as the store keeps them: up to 15 significant digits, no leading
// zeros, a sign only when negative, the locale's decimal separator, and the
// exponent form ("1.15740740740741E-05") below 1e-4 and from 1e15 up.
QString NumberText(double value, const QLocale &locale = QLocale());
// Reads a number written by NumberText in this locale or in the C locale.
std::optional<double> ParseNumber(const QString &text, const QLocale &locale = QLocale());

// The locale's usual date-time text: only the date for a value exactly at
// midnight of a real day, only the clock reading when there is no day (the
// value 0 thus reads as midnight), and both otherwise. Times carry
// seconds, dates a four-digit year, so the text reads back to the same value.
QString DateTimeText(double value, const QLocale &locale = QLocale());
std::optional<double> ParseDateTime(const QString &text, const QLocale &locale = QLocale());

} // namespace DateValue
} // namespace bw
