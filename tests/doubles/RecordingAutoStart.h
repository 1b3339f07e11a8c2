/*
 * Records the name and command of each write in call order, storing nothing elsewhere.
 */
#pragma once
#include "core/AutoStartWriter.h"

#include <QList>
#include <QPair>

namespace bw::test {

class RecordingAutoStart final : public AutoStartWriter {
public:
    QList<QPair<QString, QString>> calls;
    int status = 0;
    int SetStringValue(const QString &name, const QString &command) override
    {
        // Logged whatever `status` holds, so calls answered with nonzero count too.
        calls.append({name, command});
        return status;
    }
};

} // namespace bw::test
