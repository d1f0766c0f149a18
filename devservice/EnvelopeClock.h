#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The envelope's date is the client's local time without its zone. It is
// fresh when some UTC offset in use on Earth (whole quarter hours from
// -12:00 to +14:00) puts it within windowMs of the service's own clock, so
// that neither the client's zone nor the service's, nor an hour repeated
// or skipped when the clocks change, refuses an honest request.
namespace EnvelopeClock {

constexpr int EarliestOffsetMinutes = -12 * 60;
constexpr int LatestOffsetMinutes = 14 * 60;
constexpr int OffsetStepMinutes = 15;

// The date's wall-clock figures ("yyyy-MM-ddHH:mm:ss") read as UTC, in ms
// since the epoch; nothing for a date that is not of that form or not a
// day and time. No zone of the stand-in's own takes part: an hour its clocks
// skip is still a date.
std::optional<qint64> wallClockMs(const QString &date);

// date as wallClockMs reads it; nowUtcMs since the epoch. False for a date
// that cannot be read.
bool isFresh(const QString &date, qint64 nowUtcMs, qint64 windowMs);

} // namespace EnvelopeClock
