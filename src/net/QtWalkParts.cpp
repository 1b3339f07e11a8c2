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

QtTimer::QtTimer(bool singleShot, Qt::TimerType type)
{
    timer_.setSingleShot(singleShot);
    timer_.setTimerType(type);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // A copy: what it runs may start the timer again with something else.
        if (const std::function<void()> fire = fire_)
            fire();
    });
}

void QtTimer::Start(int milliseconds, std::function<void()> fire)
{
    fire_ = std::move(fire);
    timer_.start(std::max(0, milliseconds));
}

} // namespace bw

#include "moc_QtWalkParts.cpp"
