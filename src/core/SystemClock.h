#pragma once
#include "ClockStep.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>

namespace bw {

enum class ClockResult {
    Ok,
    NotPermitted,  // the platform refused: the program lacks the right to set the time
    Forbidden,     // the kernel refused the clock service too: this machine lets nobody set it
    NotAuthorized, // the user was asked and said no (or could not be asked)
    StepTooLarge,  // refused as a larger step than is taken without asking
    Implausible,   // the instant lies where no correct clock can be
    RateLimited,   // asked too often; try again later
    Invalid,       // the value is no instant the clock can take
    Failed,        // any other failure
    Unavailable,   // the clock service (or the bus, or polkit) could not be reached or failed
    Busy,          // the clock service has too many of this caller's requests outstanding
    BudgetSpent,   // the day's allowance for unattended change is used up: needs interaction
};

// What became of one step of the clock.
struct ClockOutcome {
    ClockOutcome(ClockResult r = ClockResult::Ok, int e = 0, QString d = {}, QString told = {})
        : result(r), error(e), detail(std::move(d)), kernelTold(std::move(told))
    {
    }
    ClockResult result = ClockResult::Ok;
    int error = 0;  // errno where known
    QString detail; // e.g. a service's error text
    // Made: what the kernel was told of the clock's error afterwards
    // ("synchronised, maxerror 2.600 ms, esterror 2.600 ms"); empty when
    // nothing was told.
    QString kernelTold;
};

// How far the clock may lie from the server's time once a change is made,
// in microseconds, as the walk measured it; none when it measured none.
using ErrorBound = std::optional<qint64>;

// The local clock. "Now" is read only through here, so tests can step time.
class SystemClock {
public:
    virtual ~SystemClock() = default;
    // One reading of the local date and time (the machine's zone and DST).
    virtual QDateTime LocalNow() const = 0;
    // The same instant as whole seconds since 1970-01-01 UTC, without the
    // turn into local time: cheap enough to read for every connection.
    virtual qint64 SecondsSinceEpoch() const { return LocalNow().toSecsSinceEpoch(); }
    // The instant now in microseconds since 1970-01-01 UTC.
    virtual qint64 MicrosecondsSinceEpoch() const { return LocalNow().toMSecsSinceEpoch() * 1000; }

    using StepDone = std::function<void(const ClockOutcome &)>;
    // One step of the real-time clock to `usecUtc` (microseconds since 1970
    // UTC): the whole instant at once, never the date and then the time.
    // `done` runs exactly once on the calling thread, possibly before StepTo
    // returns (the program set the clock itself) or later (a privileged
    // service answered). `interactive`: the user asked for it, so an
    // administrator's password may be asked for.
    virtual void StepTo(qint64 usecUtc, bool interactive, StepDone done) = 0;
    // The same step, naming the server whose time it takes, so that whoever
    // asks for consent can show it. A clock that has no use for the name
    // makes the plain step.
    virtual void StepFrom(const QString &server, qint64 usecUtc, bool interactive, StepDone done)
    {
        (void)server;
        StepTo(usecUtc, interactive, std::move(done));
    }
    // The same step, after which the kernel is told `bound` (where this
    // clock can tell it, and one was measured).
    virtual void StepWithin(const QString &server, qint64 usecUtc, bool interactive, ErrorBound bound,
                            StepDone done)
    {
        (void)bound;
        StepFrom(server, usecUtc, interactive, std::move(done));
    }

    // Moves the clock `by` gradually (the kernel's adjtime): the clock runs
    // slightly fast or slow until it is taken up. A newer slew replaces one
    // still running. `done` runs exactly once on the calling thread, as for
    // StepTo. A clock that cannot slew answers Failed.
    virtual void SlewBy(ClockStep by, StepDone done)
    {
        (void)by;
        done(ClockOutcome{ClockResult::Failed, 0, QStringLiteral("this clock cannot be slewed")});
    }
    // The same slew, after which the kernel is told `bound`, as for StepWithin.
    virtual void SlewWithin(ClockStep by, ErrorBound bound, StepDone done)
    {
        (void)bound;
        SlewBy(by, std::move(done));
    }
};

} // namespace bw
