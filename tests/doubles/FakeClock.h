#pragma once
#include "core/SystemClock.h"

#include <QList>

#include <mutex>

namespace bw::test {

// A clock that tests set and step. A step records the instant and whether the
// user asked for it, and moves the clock unless `refuse` says the platform
// would not allow it. With `deferred` set, the answer is held back until the
// test delivers it with Answer(). Its readings may be taken on a server's
// own thread while the test sets the time.
class FakeClock final : public SystemClock {
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2000, 1, 1), QTime(12, 0))) : now_(std::move(now)) {}

    QDateTime LocalNow() const override
    {
        std::lock_guard lock(mutex_);
        QDateTime t = now_;
        if (!readings_.isEmpty()) { // scripted readings, one per call
            t = readings_.takeFirst();
            now_ = t;
        }
        return t;
    }
    // Looks at the next reading without taking it.
    qint64 SecondsSinceEpoch() const override
    {
        std::lock_guard lock(mutex_);
        return (readings_.isEmpty() ? now_ : readings_.first()).toSecsSinceEpoch();
    }

    struct Step {
        qint64 usecUtc = 0;
        bool interactive = false;
        QString server; // whose time it takes, when the caller named it
        // The local date and time the step sets.
        QDateTime Local() const { return QDateTime::fromMSecsSinceEpoch(usecUtc / 1000); }
    };
    void StepTo(qint64 usecUtc, bool interactive, StepDone done) override
    {
        StepFrom(QString(), usecUtc, interactive, std::move(done));
    }
    void StepFrom(const QString &server, qint64 usecUtc, bool interactive, StepDone done) override
    {
        steps << Step{usecUtc, interactive, server};
        pending_ << Pending{usecUtc, std::move(done), refuse};
        if (!deferred)
            Answer();
    }
    // A change with a bound records it (-1 for none), and the kernel is
    // "told" it when the change is made: "told <bound>".
    void StepWithin(const QString &server, qint64 usecUtc, bool interactive, ErrorBound bound,
                    StepDone done) override
    {
        bounds << bound.value_or(-1);
        StepFrom(server, usecUtc, interactive, Telling(bound, std::move(done)));
    }
    void SlewWithin(ClockStep by, ErrorBound bound, StepDone done) override
    {
        bounds << bound.value_or(-1);
        SlewBy(by, Telling(bound, std::move(done)));
    }
    QList<qint64> bounds;

    // A slew is taken up at once, so a test reads where it ends; `refuse`
    // refuses it as it does steps.
    void SlewBy(ClockStep by, StepDone done) override
    {
        slews << by.Usec();
        if (refuse.result == ClockResult::Ok && !holdSlews) {
            std::lock_guard lock(mutex_);
            now_ = now_.addMSecs(by.Usec() / 1000);
        }
        done(refuse);
    }
    QList<qint64> slews;
    // Slews are recorded only: the test moves the clock as the kernel would.
    bool holdSlews = false;

    // Delivers the oldest held-back answer: the clock moves on Ok.
    bool Answer()
    {
        if (pending_.isEmpty())
            return false;
        Pending p = pending_.takeFirst();
        if (p.outcome.result == ClockResult::Ok)
            Set(QDateTime::fromMSecsSinceEpoch(p.usecUtc / 1000));
        p.done(p.outcome);
        return true;
    }
    int PendingAnswers() const { return int(pending_.size()); }

    void Set(const QDateTime &t)
    {
        std::lock_guard lock(mutex_);
        now_ = t;
    }
    void Advance(int seconds)
    {
        std::lock_guard lock(mutex_);
        now_ = now_.addSecs(seconds);
    }
    // The next LocalNow() calls return these, in order.
    void Script(const QList<QDateTime> &readings)
    {
        std::lock_guard lock(mutex_);
        readings_ = readings;
    }

    QList<Step> steps;
    ClockOutcome refuse; // Ok: steps are taken
    bool deferred = false;

private:
    static StepDone Telling(ErrorBound bound, StepDone done)
    {
        return [bound, done = std::move(done)](const ClockOutcome &o) {
            ClockOutcome out = o;
            if (o.result == ClockResult::Ok && bound)
                out.kernelTold = QStringLiteral("told %1").arg(*bound);
            done(out);
        };
    }
    struct Pending {
        qint64 usecUtc;
        StepDone done;
        ClockOutcome outcome;
    };
    mutable std::mutex mutex_;
    mutable QDateTime now_;
    mutable QList<QDateTime> readings_;
    QList<Pending> pending_;
};

} // namespace bw::test
