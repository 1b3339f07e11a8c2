#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace bw {

// "2.1.0": each number in plain decimal, no leading zeros.
QString VersionText(int major, int minor, int revision);

// The about box. Built afresh at every opening, from the build's identity.
class frmAbout final : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *owner = nullptr);

    // Fills the caption and the labels; the constructor runs it with the
    // build's own version.
    void Load(int major, int minor, int revision);

private:
    // The description in the font of the rest, however long it is.
    void FitDescription();

    QLabel *picIcon_;
    QLabel *lblTitle_;
    QLabel *lblVersion_;
    QLabel *lblDescription_;
    QWidget *line_;
    QLabel *lblAuthor_;
    QPushButton *cmdOK_;
};

} // namespace bw
