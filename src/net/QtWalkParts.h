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

class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer();
    void Start(int milliseconds, std::function<void()> fire) override;
    void Stop() override { timer_.stop(); }
    bool Active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

} // namespace bw
