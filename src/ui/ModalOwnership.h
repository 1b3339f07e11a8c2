#pragma once
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace bw {

// Keeps every modal window of the program above the window it blocks. A
// modal window that opens while another is open (About, or a message box,
// while Options or the server editor is up; Options while About is up) is
// made transient for the one on top: the window manager then keeps it over
// that one, and Qt's blocking follows the same chain, so no click can bury
// the window that has the keyboard under the one it blocks. Should the
// window manager give the keyboard to a blocked window all the same, it is
// passed on to the window on top. When a window in the middle of the chain
// goes, the chain closes over the gap.
class ModalOwnership final : public QObject {
    Q_OBJECT
public:
    // Watches the whole application from now on.
    explicit ModalOwnership(QObject *parent = nullptr);

    // The modal windows open now, the first opened first.
    QList<QWidget *> Open() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Opened(QWidget *window);
    void Activated(QWidget *window);
    void Closed(QWidget *window);

    QList<QPointer<QWidget>> open_;
};

} // namespace bw
