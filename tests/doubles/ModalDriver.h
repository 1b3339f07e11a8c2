#pragma once
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace bw::test {

// Answers modal dialogs from inside their own event loops: Arm() before the
// call that opens one, Disarm() after the call returns. While armed, every
// modal dialog that opens is handed to the action, which must close it, or
// the call never returns.
class ModalDriver {
public:
    ModalDriver()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            ++opened;
            action_(modal);
        });
    }
    void Arm(std::function<void(QWidget *)> action)
    {
        action_ = std::move(action);
        timer_.start();
    }
    // A dialog that did not open must not be answered later by accident.
    void Disarm() { timer_.stop(); }

    int opened = 0; // modal dialogs met so far

private:
    QTimer timer_;
    std::function<void(QWidget *)> action_;
};

} // namespace bw::test
