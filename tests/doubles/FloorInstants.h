#pragma once
#include "ReleaseFloor.h"

#include <QDateTime>

namespace bw::test {

// Instants for tests, counted from the release floor so they stay plausible
// whatever the release date is and whatever the machine's clock reads: the
// floor's day at noon, local time, plus `seconds`.
inline QDateTime AfterFloor(qint64 seconds = 0)
{
    const QDate day = QDateTime::fromSecsSinceEpoch(BW_RELEASE_FLOOR_SECONDS).toLocalTime().date();
    return QDateTime(day.addDays(1), QTime(12, 0)).addSecs(seconds);
}

} // namespace bw::test
