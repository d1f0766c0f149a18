#include "devservice/EnvelopeClock.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace EnvelopeClock {

bool isFresh(const QString &date, qint64 nowUtcMs, qint64 windowMs)
{
    // The wall-clock figures read as if they were UTC: what is left is the
    // sender's offset and the time the request took.
    QDateTime wall = QDateTime::fromString(date, QStringLiteral("yyyy-MM-ddHH:mm:ss"));
    if (!wall.isValid())
        return false;
    wall.setTimeZone(QTimeZone::utc());
    constexpr qint64 StepMs = qint64(OffsetStepMinutes) * 60 * 1000;
    const qint64 ahead = wall.toMSecsSinceEpoch() - nowUtcMs;
    // The window is shorter than half a step: only the nearest offset can fit.
    const qint64 offsetMs = std::llround(double(ahead) / double(StepMs)) * StepMs;
    return offsetMs >= qint64(EarliestOffsetMinutes) * 60 * 1000 && offsetMs <= qint64(LatestOffsetMinutes) * 60 * 1000
        && std::abs(ahead - offsetMs) <= windowMs;
}

} // namespace EnvelopeClock
