#include "devservice/EnvelopeClock.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace EnvelopeClock {

std::optional<qint64> wallClockMs(const QString &date)
{
    // yyyy-MM-dd then HH:mm:ss, with no blank between.
    constexpr qsizetype DateChars = 10;
    constexpr qsizetype Length = 18;
    if (date.size() != Length)
        return std::nullopt;
    for (qsizetype i = 0; i < Length; ++i) {
        const bool separator = i == 4 || i == 7 || i == 12 || i == 15;
        if (separator ? date[i] != (i < DateChars ? u'-' : u':') : date[i] < u'0' || date[i] > u'9')
            return std::nullopt;
    }
    const QDate day = QDate::fromString(date.left(DateChars), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(date.mid(DateChars), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch();
}

bool isFresh(const QString &date, qint64 nowUtcMs, qint64 windowMs)
{
    // The wall-clock figures read as if they were UTC: what is left is the
    // sender's offset and the time the request took.
    const std::optional<qint64> wall = wallClockMs(date);
    if (!wall)
        return false;
    constexpr qint64 StepMs = qint64(OffsetStepMinutes) * 60 * 1000;
    const qint64 ahead = *wall - nowUtcMs;
    // The window is shorter than half a step: only the nearest offset can fit.
    const qint64 offsetMs = std::llround(double(ahead) / double(StepMs)) * StepMs;
    return offsetMs >= qint64(EarliestOffsetMinutes) * 60 * 1000 && offsetMs <= qint64(LatestOffsetMinutes) * 60 * 1000
        && std::abs(ahead - offsetMs) <= windowMs;
}

} // namespace EnvelopeClock
