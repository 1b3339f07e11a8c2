#pragma once
#include <QString>

namespace bw {

// The local host's name and address, as text for display.
class HostIdentity {
public:
    virtual ~HostIdentity() = default;
    virtual QString LocalHostName() const = 0;
    virtual QString LocalHostAddress() const = 0;
};

} // namespace bw
