#pragma once
#include "core/Options.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QTabWidget;

namespace bw {

class MessageBoxes;
class ServerListOps;

// The options dialog: the service switches, the server list and its editor,
// the last synchronisation's results and the interval. A save reads its
// controls (OptionsInputs). The controls are filled once, when the dialog is
// created; every close reloads Settings from the store.
class frmOptions final : public QDialog, public OptionsInputs {
    Q_OBJECT
public:
    frmOptions(mdlOptions &options, MessageBoxes &boxes, QWidget *owner = nullptr);
    ~frmOptions() override;

    // OptionsInputs
    int FrequencyValue() const override;
    int ActAsClientValue() const override;
    int ActAsServerValue() const override;
    int ServerCount() const override;
    QString ServerText(int index) const override;

    // The three status fields, as a synchronisation writes them.
    void ShowStatus(const QString &lastChange, const QString &lastContact, const QString &lastServer);

    // The list as the editor commands see it.
    ServerListOps &ServerList();

    // Handlers, one per control event.
    void sldFrequency_Click();
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdAddServer_Click();
    void cmdDeleteServer_Click();
    void cmdUp_Click();
    void cmdDown_Click();
    void lstServerList_DblClick();

    void done(int result) override;

    QTabWidget *tbsOptions = nullptr;
    QFrame *frmeSorC = nullptr;
    QCheckBox *chkActAsServer = nullptr;
    QCheckBox *chkActAsClient = nullptr;
    QListWidget *lstServerList = nullptr;
    QPushButton *cmdAddServer = nullptr;
    QPushButton *cmdDeleteServer = nullptr;
    QPushButton *cmdUp = nullptr;
    QPushButton *cmdDown = nullptr;
    QFrame *frmeDemographics = nullptr;
    QLabel *lblLastDelta = nullptr;
    QLineEdit *txtLastChange = nullptr;
    QLabel *lblLastContact = nullptr;
    QLineEdit *txtLastContact = nullptr;
    QLabel *lblLastServer = nullptr;
    QLineEdit *txtLastServer = nullptr;
    QFrame *frmeFrequency = nullptr;
    QLabel *lblSliderLabel = nullptr;
    QSlider *sldFrequency = nullptr;
    // The slider's value as a number, at the end of its track.
    QLabel *lblFrequencyValue = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdApply = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void BuildControls();
    void Load();
    void LoadArrowIcons();
    bool Save();
    void OpenEditor(const QString &name);

    mdlOptions &options_;
    MessageBoxes &boxes_;
    std::unique_ptr<ServerListOps> listOps_;
    bool loading_ = false;
};

} // namespace bw
