/*
 * Answers host name and address queries from two public fields, so a test can change either
 * between calls.
 */
#pragma once
#include "ui/HostIdentity.h"

namespace bw::test {

class FixedHostIdentity final : public HostIdentity {
public:
    QString name = QStringLiteral("testhost");
    QString address = QStringLiteral("192.0.2.7");
    QString LocalHostName() const override { return name; }
    QString LocalHostAddress() const override { return address; }
};

} // namespace bw::test
