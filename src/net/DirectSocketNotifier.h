#pragma once
// A read notifier whose activation calls its owner straight away, not
// through a queued signal: a busy server wakes tens of thousands of times a
// second and a signal's dispatch would cost as much as the reply.
#include <QEvent>
#include <QSocketNotifier>

#include <utility>

namespace bw {

template <class Owner> class DirectSocketNotifier final : public QSocketNotifier {
public:
    using Handler = void (Owner::*)();
    DirectSocketNotifier(int fd, Owner &owner, Handler handler)
        : QSocketNotifier(fd, QSocketNotifier::Read, &owner), owner_(owner), handler_(handler)
    {
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::SockAct)
            return QSocketNotifier::event(e);
        (owner_.*handler_)();
        return true;
    }

private:
    Owner &owner_;
    Handler handler_;
};

} // namespace bw
