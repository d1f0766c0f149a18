#pragma once

#include <QString>
#include <QtGlobal>

// The envelope's date is the client's local time without its zone. It is
// fresh when some UTC offset in use on Earth (whole quarter hours from
// -12:00 to +14:00) puts it within windowMs of the service's own clock, so
// that neither the client's zone nor the service's, nor an hour repeated
// or skipped when the clocks change, refuses an honest request.
namespace EnvelopeClock {

constexpr int EarliestOffsetMinutes = -12 * 60;
constexpr int LatestOffsetMinutes = 14 * 60;
constexpr int OffsetStepMinutes = 15;

// date as "yyyy-MM-ddHH:mm:ss"; nowUtcMs since the epoch. False for a date
// that cannot be read.
bool isFresh(const QString &date, qint64 nowUtcMs, qint64 windowMs);

} // namespace EnvelopeClock
