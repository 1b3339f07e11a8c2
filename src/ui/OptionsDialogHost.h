#pragma once
#include "core/SyncReporter.h"

#include <QPointer>

class QWidget;

namespace bw {

class MessageBoxes;
class frmOptions;

// Makes the options dialog when the user opens it, or makes it hidden when a
// walk's results arrive for its status fields while it is closed; deletes it
// once it closes.
class OptionsDialogHost final : public SyncStatusView {
public:
    OptionsDialogHost(mdlOptions &options, MessageBoxes &boxes);
    ~OptionsDialogHost() override;

    // Shows the dialog modal to `owner` (shown or hidden) and returns at
    // once; the rest of the program, the tray menu included, stays usable.
    // The dialog is destroyed when it closes.
    void ShowModal(QWidget *owner);
    void ShowSyncStatus(const QString &lastChange, const QString &lastContact,
                        const QString &lastServer) override;

    frmOptions *Dialog() const; // null when not loaded

private:
    mdlOptions &options_;
    MessageBoxes &boxes_;
    QPointer<frmOptions> dialog_; // guarded: an owner's death takes the dialog with it
};

} // namespace bw
