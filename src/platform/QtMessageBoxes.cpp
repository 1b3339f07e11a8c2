#include "platform/QtMessageBoxes.h"

#include <QEventLoop>
#include <QMessageBox>

namespace bw {

BoxAnswer QtMessageBoxes::Show(QWidget *owner, const QString &text, const QString &title, BoxIcon icon,
                               BoxButtons buttons)
{
    // Boxes that come up together are shown one after the other: a second
    // box waits for the first to close rather than opening on top of it,
    // at the same spot, where it would hide the one beneath.
    while (open_) {
        QEventLoop wait;
        QObject::connect(open_, &QDialog::finished, &wait, &QEventLoop::quit);
        QObject::connect(open_, &QObject::destroyed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    QMessageBox box(owner);
    box.setObjectName(QStringLiteral("messageBox"));
    open_ = &box;
    QObject::connect(&box, &QDialog::finished, &box, [this, &box] {
        if (open_ == &box)
            open_ = nullptr;
    });
    // Modal to its owner only: the tray menu stays usable while it waits.
    if (owner)
        box.setWindowModality(Qt::WindowModal);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case BoxIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case BoxIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    if (buttons == BoxButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    return box.exec() == QMessageBox::Ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

BoxAnswer StderrMessageBoxes::Show(QWidget *, const QString &text, const QString &title, BoxIcon,
                                   BoxButtons)
{
    const QByteArray line = (title + QStringLiteral(": ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), out_);
    std::fflush(out_);
    return BoxAnswer::Ok;
}

bool StderrMessageBoxes::PlatformIsHeadless(const QString &platformName)
{
    return platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal");
}

} // namespace bw
