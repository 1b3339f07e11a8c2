#pragma once
#include "ui/HelpViewer.h"

#include <QPointer>
#include <QTextBrowser>

namespace bw {

// The program's own help window: a top-level, modeless text browser that
// renders the help file (HTML). It belongs to no other window and stays open
// until the user closes it; a second request reuses it.
class HelpWindow final : public QTextBrowser {
    Q_OBJECT
public:
    HelpWindow();
    // Shows the file, or a message saying why it could not be read.
    void Open(const QString &helpFile);
    QString File() const { return file_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString file_;
};

class QtHelpViewer final : public HelpViewer {
public:
    ~QtHelpViewer() override;
    void ShowContents(const QString &helpFile) override;
    HelpWindow *Window() const { return window_; }

private:
    QPointer<HelpWindow> window_;
};

} // namespace bw
