#pragma once
#include "core/Options.h"

#include <QList>

namespace bw::test {

// Stands in for the client socket's timer: remembers every interval set.
class RecordingClientTimer final : public ClientTimer {
public:
    QList<double> intervals;
    void SetTimerInterval(double milliseconds) override { intervals << milliseconds; }
};

} // namespace bw::test
