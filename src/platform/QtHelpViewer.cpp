/*
 * Shows an HTML help file in a window of its own. ShowContents makes the window when there is
 * none, loads the file and brings the window to the front. Closing the window deletes it, and the
 * QPointer that then reads null is what tells the next request to build another.
 */
#include "platform/QtHelpViewer.h"

#include "ui/AlarmClockIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>

namespace bw {

namespace {
// A help file larger than this is no help file; it is not read whole.
constexpr qint64 kMaxHelpBytes = 4 * 1024 * 1024;
} // namespace

HelpWindow::HelpWindow()
{
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(AlarmClockIcon());
    setOpenExternalLinks(true);
    resize(640, 520);
    setAccessibleName(QCoreApplication::translate("bw::HelpWindow", "Bellwarden Help"));
}

void HelpWindow::keyPressEvent(QKeyEvent *event)
{
    // A reading window: Escape and the desktop's close-window key put it away.
    const bool ctrlW = event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier;
    // Ctrl+W is tested by hand because the platform's Close binding need not include it. The
    // modifiers must match exactly, so Ctrl+Shift+W goes on to the browser.
    if (event->matches(QKeySequence::Cancel) || event->matches(QKeySequence::Close) || ctrlW) {
        event->accept();
        close();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void HelpWindow::Open(const QString &helpFile)
{
    file_ = helpFile;
    setWindowTitle(QCoreApplication::translate("bw::HelpWindow", "Bellwarden Help"));
    QFile f(helpFile);
    QString problem;
    if (!f.open(QIODevice::ReadOnly))
        problem = f.errorString();
    else if (f.size() > kMaxHelpBytes)
        problem = QCoreApplication::translate("bw::HelpWindow", "the file is too large to be a help file");
    if (!problem.isEmpty()) {
        setPlainText(
            QCoreApplication::translate("bw::HelpWindow", "The help file could not be opened.\n\n%1\n\n%2")
                .arg(QDir::toNativeSeparators(helpFile), problem));
        return;
    }
    // Relative links and images resolve beside the file.
    setSearchPaths({QFileInfo(helpFile).absolutePath()});
    // The search paths must be in place by now, since loading the HTML can already look up its
    // images.
    setHtml(QString::fromUtf8(f.readAll()));
}

QtHelpViewer::~QtHelpViewer()
{
    // The window has no parent to delete it. After the user closed it the pointer is null, and
    // deleting null does nothing.
    delete window_.data();
}

void QtHelpViewer::ShowContents(const QString &helpFile)
{
    if (!window_)
        window_ = new HelpWindow;
    window_->Open(helpFile);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace bw
