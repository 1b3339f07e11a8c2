#include "ui/ModalOwnership.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace bw {

ModalOwnership::ModalOwnership(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

QList<QWidget *> ModalOwnership::Open() const
{
    QList<QWidget *> result;
    for (const QPointer<QWidget> &w : open_)
        if (w)
            result << w.data();
    return result;
}

bool ModalOwnership::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow())
            Activated(w);
    }
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && w->isModal()) {
            // Shown: the native window is not mapped yet, so the window
            // manager learns the owner with the window itself.
            if (type == QEvent::Show)
                Opened(w);
            else
                Closed(w);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ModalOwnership::Opened(QWidget *window)
{
    open_.removeAll(nullptr);
    open_.removeAll(window);
    QWidget *top = nullptr;
    for (auto it = open_.crbegin(); it != open_.crend(); ++it)
        if ((*it)->isVisible()) {
            top = *it;
            break;
        }
    open_ << window;
    QWindow *own = window->windowHandle();
    if (!top || !own || !top->windowHandle())
        return;
    // Never a loop: the window on top must not be owned through this one.
    for (const QWindow *w = top->windowHandle(); w; w = w->transientParent())
        if (w == own)
            return;
    own->setTransientParent(top->windowHandle());
}

void ModalOwnership::Activated(QWidget *window)
{
    // A window manager may give the keyboard to a window a dialog blocks
    // (a click on it): it goes on to the dialog on top, which would
    // otherwise be the only one to take keys while another has them.
    QWidget *top = nullptr;
    for (auto it = open_.crbegin(); it != open_.crend(); ++it)
        if (*it && (*it)->isVisible()) {
            top = *it;
            break;
        }
    if (!top || top == window || !window->windowHandle() || !top->windowHandle())
        return;
    bool blocked = false;
    for (const QWindow *w = top->windowHandle()->transientParent(); w && !blocked; w = w->transientParent())
        blocked = w == window->windowHandle();
    if (!blocked)
        return;
    QPointer<QWidget> guard(top);
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (guard && guard->isVisible()) {
                guard->raise();
                guard->activateWindow();
            }
        },
        Qt::QueuedConnection);
}

void ModalOwnership::Closed(QWidget *window)
{
    open_.removeAll(nullptr);
    if (!open_.removeAll(window))
        return;
    QWindow *gone = window->windowHandle();
    if (!gone)
        return;
    // Those it owned are owned by its own owner from now on.
    for (const QPointer<QWidget> &w : open_) {
        QWindow *handle = w->windowHandle();
        if (handle && handle->transientParent() == gone)
            handle->setTransientParent(gone->transientParent());
    }
}

} // namespace bw
