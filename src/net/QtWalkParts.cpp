#include "QtWalkParts.h"

#include <QHostInfo>
#include <QTimer>
#include <algorithm>

namespace bw {

QtHostResolver::~QtHostResolver()
{
    Cancel();
}

void QtHostResolver::Lookup(const QString &name, Done done)
{
    Cancel();
    const quint64 serial = ++serial_;
    // A numeric address needs no lookup. Qt would look its name up in
    // reverse, which waits as long as a silent name server does.
    QHostAddress literal;
    if (literal.setAddress(name)) {
        QTimer::singleShot(0, this, [this, serial, literal, done = std::move(done)] {
            if (serial != serial_)
                return;
            ++serial_;
            done({literal});
        });
        return;
    }
    // The answer may come before lookupHost returns (a numeric address), so
    // it is matched by its serial rather than by Qt's lookup id.
    lookupId_ = QHostInfo::lookupHost(name, this,
                                      [this, serial, done = std::move(done)](const QHostInfo &info) {
                                          if (serial != serial_)
                                              return;
                                          lookupId_ = -1;
                                          ++serial_;
                                          done(info.error() == QHostInfo::NoError ? info.addresses()
                                                                                  : QList<QHostAddress>());
                                      });
}

void QtHostResolver::Cancel()
{
    ++serial_;
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
}

QtOneShotTimer::QtOneShotTimer()
{
    timer_.setSingleShot(true);
    // A probe is timed to the millisecond; the coarse kind may fire 5% late.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (fire_)
            fire_();
    });
}

void QtOneShotTimer::Start(int milliseconds, std::function<void()> fire)
{
    fire_ = std::move(fire);
    timer_.start(std::max(0, milliseconds));
}

} // namespace bw

#include "moc_QtWalkParts.cpp"
