#pragma once
#include "WalkParts.h"

#include <QObject>
#include <QTimer>

namespace bw {

// Name lookups through QHostInfo, which resolves on Qt's own threads and
// answers on the event loop.
class QtHostResolver final : public QObject, public HostResolver {
    Q_OBJECT
public:
    explicit QtHostResolver(QObject *parent = nullptr) : QObject(parent) {}
    ~QtHostResolver() override;
    void Lookup(const QString &name, Done done) override;
    void Cancel() override;

private:
    int lookupId_ = -1;
    quint64 serial_ = 0; // the lookup whose answer is still wanted
};

// A QTimer with what it runs.
class QtTimer {
public:
    QtTimer(bool singleShot, Qt::TimerType type);
    void Start(int milliseconds, std::function<void()> fire);
    void Stop() { timer_.stop(); }
    bool Active() const { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

// A probe is timed to the millisecond; the coarse kind may fire 5% late.
class QtOneShotTimer final : public OneShotTimer {
public:
    void Start(int milliseconds, std::function<void()> fire) override
    {
        timer_.Start(milliseconds, std::move(fire));
    }
    void Stop() override { timer_.Stop(); }
    bool Active() const override { return timer_.Active(); }

private:
    QtTimer timer_{true, Qt::PreciseTimer};
};

// The schedule's ticks, minutes apart: the coarse kind does.
class QtRepeatingTimer final : public RepeatingTimer {
public:
    void Start(int milliseconds, std::function<void()> fire) override
    {
        timer_.Start(milliseconds, std::move(fire));
    }
    void Stop() override { timer_.Stop(); }

private:
    QtTimer timer_{false, Qt::CoarseTimer};
};

} // namespace bw
