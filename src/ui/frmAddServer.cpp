/*
 * Asks for one server name and passes it to the server list. The constructor lays out the box and
 * places it on the screen; OK gives the text and EditIndex to ServerListEditor, and the dialog
 * closes unless the list is full. OK, Cancel and the title-bar close box all end in done(), which
 * clears EditIndex for the next use.
 */
#include "frmAddServer.h"

#include "MessageBoxes.h"
#include "Readable.h"
#include "Twips.h"
#include "core/ServerListEditor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace bw {

// Keeps references to the list and the message boxes, so both must outlive the dialog.
frmAddServer::frmAddServer(ServerListOps &list, MessageBoxes &boxes, QString exeName, QWidget *owner)
    : QDialog(owner,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                  Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      list_(list), boxes_(boxes), exeName_(std::move(exeName))
{
    setObjectName(QStringLiteral("frmAddServer"));
    setWindowTitle(tr("Add/Edit Server..."));
    // Must come before the first Twips call, which scales by the window's font. At 96 dpi and 8
    // points, 6030 by 1830 twips gives 402 by 122 pixels.
    FitFontToScreen(this, 6030, 1830);
    setFixedSize(Twips(this, 6030), Twips(this, 1830));

    lblServerName_ = new QLabel(tr("Server Name"), this);
    lblServerName_->setObjectName(QStringLiteral("lblServerName"));
    lblServerName_->setGeometry(TwipsRect(this, 240, 360, 3255, 255));

    txtServerName = new QLineEdit(this);
    txtServerName->setObjectName(QStringLiteral("txtServerName"));
    txtServerName->setToolTip(tr("Name of Server to Add"));
    txtServerName->setGeometry(TwipsRect(this, 240, 720, 4335, 285));
    lblServerName_->setBuddy(txtServerName);

    OKButton = new QPushButton(tr("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setToolTip(tr("Click OK to Save Server to List"));
    OKButton->setGeometry(TwipsRect(this, 4680, 120, 1215, 375));
    OKButton->setDefault(true);

    CancelButton = new QPushButton(tr("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setToolTip(tr("Click Cancel to Return without Changes"));
    CancelButton->setGeometry(TwipsRect(this, 4680, 600, 1215, 375));
    // Enter always means OK, even with the focus on Cancel.
    CancelButton->setAutoDefault(false);

    connect(OKButton, &QPushButton::clicked, this, &frmAddServer::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &frmAddServer::CancelButton_Click);

    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    // Offset from the corner of the owner's screen, so the box opens on the same monitor.
    // KeptOnScreen needs the size fixed above.
    QPoint place = origin + QPoint(Twips(this, 2760), Twips(this, 3750));
    if (screen)
        place = KeptOnScreen(place, size(), screen->availableGeometry());
    move(place);
    NameControlsForAssistiveTech(this);
    txtServerName->setFocus();
}

void frmAddServer::OKButton_Click()
{
    if (ServerListEditor::Accept(list_, EditIndex, txtServerName->text()) ==
        ServerListEditor::AcceptResult::ListFull) {
        // Nothing is lost: the list keeps every name and this box its text.
        boxes_.Show(this, ServerListEditor::ListFullText(), ServerListEditor::ErrorTitle(exeName_),
                    BoxIcon::Warning, BoxButtons::Ok);
        // Returning without accept() skips done(), so EditIndex still names the same entry when
        // the user presses OK again.
        return;
    }
    accept();
}

void frmAddServer::CancelButton_Click()
{
    reject();
}

void frmAddServer::done(int result)
{
    // Cleared only after OKButton_Click has used it; a leftover index would make the next add
    // replace that entry.
    EditIndex = -1;
    QDialog::done(result);
}

void frmAddServer::keyPressEvent(QKeyEvent *event)
{
    // No button cancels this dialog: Escape does nothing.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // Other keys need the base class, which turns Enter into a press of the default button.
    QDialog::keyPressEvent(event);
}

} // namespace bw
