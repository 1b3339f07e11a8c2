#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace bw {

// Date-time values are a count of days since 30 December 1899 whose fraction
// is the time of day; a time of day alone has a zero date part. A difference
// of two times of day is in days too: one second is 1/86400.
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

// The general date-time text of the locale: the date alone when the time is
// midnight and the date is not zero, the time alone when the date part is
// zero (so the zero value shows as midnight), otherwise both. Times carry
// seconds, dates a four-digit year, so the text reads back to the same value.
QString DateTimeText(double value, const QLocale &locale = QLocale());
std::optional<double> ParseDateTime(const QString &text, const QLocale &locale = QLocale());

} // namespace DateValue
} // namespace bw
