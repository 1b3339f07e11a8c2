#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace bw {

class MessageBoxes;
class ServerListOps;

// The add/edit dialog of the server list: one name box. OK replaces entry
// EditIndex when it is above -1, else appends; every close resets EditIndex.
// Created afresh for each use.
class frmAddServer final : public QDialog {
    Q_OBJECT
public:
    frmAddServer(ServerListOps &list, MessageBoxes &boxes, QString exeName, QWidget *owner);

    QLineEdit *txtServerName = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

    void OKButton_Click();
    void CancelButton_Click();

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    ServerListOps &list_;
    MessageBoxes &boxes_;
    QString exeName_;
    QLabel *lblServerName_ = nullptr;
};

} // namespace bw
