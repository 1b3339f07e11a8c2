#pragma once
#include "ui/MessageBoxes.h"

#include <QMessageBox>
#include <QPointer>
#include <cstdio>

namespace bw {

// Modal QMessageBox, owned by the given window.
class QtMessageBoxes final : public MessageBoxes {
public:
    BoxAnswer Show(QWidget *owner, const QString &text, const QString &title, BoxIcon icon,
                   BoxButtons buttons) override;

private:
    QPointer<QMessageBox> open_; // the box on screen, if any
};

// Where nobody could answer a box (Qt's offscreen or minimal platform): the
// message goes to standard error as "title: text" and the answer is Ok.
class StderrMessageBoxes final : public MessageBoxes {
public:
    explicit StderrMessageBoxes(std::FILE *out = stderr) : out_(out) {}
    BoxAnswer Show(QWidget *owner, const QString &text, const QString &title, BoxIcon icon,
                   BoxButtons buttons) override;

    // True on a platform that shows no windows to anyone.
    static bool PlatformIsHeadless(const QString &platformName);

private:
    std::FILE *out_;
};

} // namespace bw
