#include "OptionsDialogHost.h"

#include "frmOptions.h"

namespace bw {

OptionsDialogHost::OptionsDialogHost(mdlOptions &options, MessageBoxes &boxes)
    : options_(options), boxes_(boxes)
{
}

OptionsDialogHost::~OptionsDialogHost()
{
    delete dialog_.data();
}

frmOptions *OptionsDialogHost::Dialog() const
{
    return dialog_.data();
}

void OptionsDialogHost::ShowModal(QWidget *owner)
{
    if (dialog_ && dialog_->isVisible()) {
        // Already open (the tray menu can ask again): bring it forward.
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    if (!dialog_) {
        dialog_ = new frmOptions(options_, boxes_, owner);
    } else if (dialog_->parentWidget() != owner) {
        // Created hidden by a synchronisation: from now on owned by the opener.
        const QPoint place = dialog_->pos();
        dialog_->setParent(owner, dialog_->windowFlags());
        dialog_->move(place);
    }
    // A closed dialog is gone; whatever needs it next (an opening, or a
    // status write) builds a fresh one.
    frmOptions *dialog = dialog_.data();
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog] {
        if (dialog_ == dialog)
            dialog_.clear();
        dialog->deleteLater();
    });
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void OptionsDialogHost::ShowSyncStatus(const QString &lastChange, const QString &lastContact,
                                       const QString &lastServer)
{
    if (!dialog_) // loaded hidden: its controls are filled now, and kept
        dialog_ = new frmOptions(options_, boxes_, nullptr);
    dialog_->ShowStatus(lastChange, lastContact, lastServer);
}

} // namespace bw
