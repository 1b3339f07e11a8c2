#include "frmOptions.h"

#include "ArrowIcons.h"
#include "FontScaledIndicators.h"
#include "MessageBoxes.h"
#include "Readable.h"
#include "ShowErrorMessage.h"
#include "Twips.h"
#include "frmAddServer.h"
#include "core/ServerListEditor.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

namespace bw {

namespace {

constexpr int MinFrequency = 1;
constexpr int MaxFrequency = 30;

// The list box as the editor commands see it.
class ListWidgetOps final : public ServerListOps {
public:
    explicit ListWidgetOps(QListWidget *list) : list_(list) {}

    int Count() const override { return list_->count(); }
    int Selected() const override
    {
        const QModelIndexList rows = list_->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    QString Text(int index) const override
    {
        const QListWidgetItem *item = list_->item(index);
        return item ? item->text() : QString();
    }
    void SetText(int index, const QString &text) override
    {
        if (QListWidgetItem *item = list_->item(index))
            item->setText(text);
    }
    void Append(const QString &text) override { list_->addItem(text); }
    std::optional<ListError> Remove(int index) override
    {
        if (index < 0 || index >= list_->count())
            return ServerListEditor::InvalidArgument();
        delete list_->takeItem(index);
        return std::nullopt;
    }
    void Select(int index) override
    {
        if (index >= 0 && index < list_->count()) {
            list_->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        } else {
            list_->clearSelection();
            list_->setCurrentRow(-1);
        }
    }

private:
    QListWidget *list_;
};

// A stored value as a whole number for a control; a value no control can
// show (not a number) gives the fallback.
int WholeNumber(double value, int low, int high, int fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return int(std::lround(std::clamp(value, double(low), double(high))));
}

// A caption wider than its box (a wide face) gets the room it needs, as far
// as the next control to its right allows.
void FitCaption(QWidget *w, int rightLimit)
{
    const int wanted = w->sizeHint().width();
    if (wanted > w->width())
        w->resize(std::max(w->width(), std::min(wanted, rightLimit - w->x())), w->height());
}

QFrame *CaptionlessFrame(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    return frame;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &caption, const QString &tip)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    // No default button: Enter presses nothing, wherever the focus is.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel *Label(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLineEdit *StatusField(QWidget *parent, const char *name, const QString &tip)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setToolTip(tip);
    field->setEnabled(false);
    field->setReadOnly(true);
    return field;
}

} // namespace

frmOptions::frmOptions(mdlOptions &options, MessageBoxes &boxes, QWidget *owner)
    : QDialog(owner,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                  Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      options_(options), boxes_(boxes)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(tr("Options"));
    FitFontToScreen(this, 6150, 6825);
    setFixedSize(Twips(this, 6150), Twips(this, 6825));
    BuildControls();
    listOps_ = std::make_unique<ListWidgetOps>(lstServerList);
    Load();
}

frmOptions::~frmOptions() = default;

void frmOptions::BuildControls()
{
    const auto at = [this](QWidget *w, int left, int top, int width, int height) {
        w->setGeometry(TwipsRect(this, left, top, width, height));
    };

    tbsOptions = new QTabWidget(this);
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    tbsOptions->addTab(new QWidget, tr("Options"));
    tbsOptions->setTabToolTip(0, tr("Set options for Chimly"));
    // The strip is only a backdrop; keys reach it through the dialog's own
    // Ctrl+Tab handling, never twice.
    tbsOptions->setFocusPolicy(Qt::NoFocus);
    tbsOptions->tabBar()->setFocusPolicy(Qt::NoFocus);
    at(tbsOptions, 120, 120, 5895, 6165);

    frmeSorC = CaptionlessFrame(this, "frmeSorC");
    at(frmeSorC, 240, 600, 5655, 735);
    chkActAsServer = new QCheckBox(tr("Act as server"), frmeSorC);
    chkActAsServer->setObjectName(QStringLiteral("chkActAsServer"));
    chkActAsServer->setToolTip(tr("Should I Act as a Server?"));
    at(chkActAsServer, 120, 120, 1455, 255);
    chkActAsClient = new QCheckBox(tr("Act as client"), frmeSorC);
    chkActAsClient->setObjectName(QStringLiteral("chkActAsClient"));
    chkActAsClient->setToolTip(tr("Should I Act as a Client?"));
    at(chkActAsClient, 120, 360, 1215, 255);
    auto *indicators = new FontScaledIndicators;
    indicators->setParent(this);
    chkActAsServer->setStyle(indicators);
    chkActAsClient->setStyle(indicators);

    lstServerList = new QListWidget(this);
    lstServerList->setObjectName(QStringLiteral("lstServerList"));
    lstServerList->setToolTip(tr("List of Active Servers"));
    lstServerList->setSelectionMode(QAbstractItemView::SingleSelection);
    lstServerList->setSortingEnabled(false);
    lstServerList->setUniformItemSizes(true); // fast with thousands of names
    at(lstServerList, 240, 1440, 5655, 2010);

    cmdAddServer = Button(this, "cmdAddServer", tr("&Add Server"), tr("Add Server to List"));
    at(cmdAddServer, 240, 3600, 1095, 375);
    cmdDeleteServer = Button(this, "cmdDeleteServer", tr("&Delete Server"),
                             tr("Delete Selected Server from List"));
    at(cmdDeleteServer, 1440, 3600, 1335, 375);
    cmdUp = Button(this, "cmdUp", QString(), tr("Move Selected Server up in List"));
    at(cmdUp, 2880, 3600, 375, 375);
    cmdDown = Button(this, "cmdDown", QString(), tr("Move Selected Server down in List"));
    at(cmdDown, 3360, 3600, 375, 375);

    frmeDemographics = CaptionlessFrame(this, "frmeDemographics");
    at(frmeDemographics, 240, 4200, 5655, 1215);
    lblLastDelta = Label(frmeDemographics, "lblLastDelta", tr("Last Change"));
    at(lblLastDelta, 120, 120, 975, 255);
    txtLastChange = StatusField(frmeDemographics, "txtLastChange",
                                tr("Double displaying last change in time"));
    at(txtLastChange, 1200, 120, 2295, 285);
    lblLastContact = Label(frmeDemographics, "lblLastContact", tr("Last Contact"));
    at(lblLastContact, 120, 480, 1095, 255);
    txtLastContact = StatusField(frmeDemographics, "txtLastContact", tr("Time of last Update"));
    at(txtLastContact, 1200, 480, 1695, 285);
    lblLastServer = Label(frmeDemographics, "lblLastServer", tr("Last Server"));
    at(lblLastServer, 120, 840, 1095, 255);
    txtLastServer = StatusField(frmeDemographics, "txtLastServer", tr("Last Server that was Contacted"));
    at(txtLastServer, 1200, 840, 4095, 285);

    frmeFrequency = CaptionlessFrame(this, "frmeFrequency");
    at(frmeFrequency, 240, 5400, 5655, 735);
    lblSliderLabel = Label(frmeFrequency, "lblSliderLabel", tr("Frequency (In Minutes)"));
    lblSliderLabel->setAlignment(Qt::AlignCenter);
    at(lblSliderLabel, 240, 120, 5175, 255);
    sldFrequency = new QSlider(Qt::Horizontal, frmeFrequency);
    sldFrequency->setObjectName(QStringLiteral("sldFrequency"));
    sldFrequency->setToolTip(tr("How Often Should I Update Time?"));
    sldFrequency->setRange(MinFrequency, MaxFrequency);
    sldFrequency->setSingleStep(1);
    sldFrequency->setPageStep(5);
    // The track leaves room at its end for the number it stands at.
    at(sldFrequency, 120, 360, 4815, 255);
    lblFrequencyValue = Label(frmeFrequency, "lblFrequencyValue", QString());
    lblFrequencyValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    at(lblFrequencyValue, 4995, 360, 540, 255);

    cmdOK = Button(this, "cmdOK", tr("OK"), tr("Click OK to Save Settings and Dismiss Dialog"));
    at(cmdOK, 2490, 6375, 1095, 375);
    cmdCancel = Button(this, "cmdCancel", tr("Cancel"),
                       tr("Click Cancel to Dismiss Dialog Without Saving Changes"));
    at(cmdCancel, 3720, 6375, 1095, 375);
    cmdApply = Button(this, "cmdApply", tr("Apply"),
                      tr("Click Apply to Save Changes Without Dismissing Dialog"));
    at(cmdApply, 4920, 6360, 1095, 375);
    WidenButtonRow({cmdOK, cmdCancel, cmdApply}); // a caption longer in translation keeps its margins

    tbsOptions->lower();

    lblLastDelta->setBuddy(txtLastChange);
    lblLastContact->setBuddy(txtLastContact);
    lblLastServer->setBuddy(txtLastServer);
    lblSliderLabel->setBuddy(sldFrequency);
    for (QLineEdit *field : {txtLastChange, txtLastContact, txtLastServer})
        KeepDisabledTextReadable(field);

    // Top to bottom, left to right; the disabled status fields are skipped.
    QWidget *order[] = {chkActAsServer, chkActAsClient, lstServerList, cmdAddServer, cmdDeleteServer, cmdUp,
                        cmdDown,        sldFrequency,   cmdOK,         cmdCancel,    cmdApply};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    for (QWidget *box : {static_cast<QWidget *>(chkActAsServer), static_cast<QWidget *>(chkActAsClient)})
        FitCaption(box, frmeSorC->width() - Twips(this, 120));
    for (QLabel *label : {lblLastDelta, lblLastContact, lblLastServer})
        FitCaption(label, txtLastChange->x() - Twips(this, 30));

    connect(sldFrequency, &QSlider::valueChanged, this, &frmOptions::sldFrequency_Click);
    connect(sldFrequency, &QSlider::valueChanged, lblFrequencyValue,
            [this](int value) { lblFrequencyValue->setNum(value); });
    connect(cmdApply, &QPushButton::clicked, this, &frmOptions::cmdApply_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
    connect(cmdAddServer, &QPushButton::clicked, this, &frmOptions::cmdAddServer_Click);
    connect(cmdDeleteServer, &QPushButton::clicked, this, &frmOptions::cmdDeleteServer_Click);
    connect(cmdUp, &QPushButton::clicked, this, &frmOptions::cmdUp_Click);
    connect(cmdDown, &QPushButton::clicked, this, &frmOptions::cmdDown_Click);

    // Key preview: each key reaches the dialog first, then the control with
    // the focus.
    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    NameControlsForAssistiveTech(this);
    // The picture buttons' names say which way they move, in few words.
    cmdUp->setAccessibleName(tr("Move up"));
    cmdDown->setAccessibleName(tr("Move down"));
}

void frmOptions::Load()
{
    loading_ = true;
    const SettingsRecord &s = options_.Settings();

    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Centred on the screen; a window that fills most of a small screen
        // keeps its title bar and its bottom row of buttons on it.
        const QRect area = screen->geometry();
        const QPoint centred(area.x() + (area.width() - width()) / 2,
                             area.y() + (area.height() - height()) / 2);
        move(KeptOnScreen(centred, size(), screen->availableGeometry()));
    }

    // A hand-edited value outside the slider's range shows at the nearer end.
    sldFrequency->setValue(WholeNumber(s.Frequency, MinFrequency, MaxFrequency, MinFrequency));
    lblFrequencyValue->setNum(sldFrequency->value());
    // The boxes show what the program does with the value: the client runs
    // only on exactly 1, the listener on anything but 0.
    chkActAsClient->setChecked(ClientOn(s));
    chkActAsServer->setChecked(ServerOn(s));

    ShowStatus(options_.LastChangeText(), options_.LastContactText(), s.LastServer);

    QStringList names;
    // The names a walk visits, no more and no fewer.
    const int listed = ServersInUse(s);
    for (int d = 0; d < listed; ++d)
        names.append(s.Servers[size_t(d)]);
    lstServerList->clear();
    lstServerList->addItems(names);
    listOps_->Select(-1);

    LoadArrowIcons();
    loading_ = false;
}

void frmOptions::LoadArrowIcons()
{
    // Grows with the font, as the button around it does.
    const int size = int(
        std::lround(style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) * LayoutScale(font())));
    const QString folder = options_.Identity().ResourceFolder();
    const QColor ink = palette().color(QPalette::ButtonText);
    const auto load = [&](QPushButton *button, const char *file, bool up) {
        button->setIcon(ArrowIcon(folder + QLatin1Char('/') + QLatin1String(file), up, size, ink));
        button->setIconSize(QSize(size, size));
    };
    load(cmdUp, "ArrowUp.ico", true);
    load(cmdDown, "ArrowDown.ico", false);
}

int frmOptions::FrequencyValue() const
{
    return sldFrequency->value();
}
int frmOptions::ActAsClientValue() const
{
    return chkActAsClient->isChecked() ? 1 : 0;
}
int frmOptions::ActAsServerValue() const
{
    return chkActAsServer->isChecked() ? 1 : 0;
}
int frmOptions::ServerCount() const
{
    return lstServerList->count();
}
QString frmOptions::ServerText(int index) const
{
    return listOps_->Text(index);
}

ServerListOps &frmOptions::ServerList()
{
    return *listOps_;
}

void frmOptions::ShowStatus(const QString &lastChange, const QString &lastContact,
                            const QString &lastServer)
{
    txtLastChange->setText(lastChange);
    txtLastContact->setText(lastContact);
    txtLastServer->setText(lastServer);
}

void frmOptions::sldFrequency_Click()
{
    // In memory only: the store and the client timer change on a save.
    if (!loading_)
        options_.SetUnsavedFrequency(float(sldFrequency->value()));
}

bool frmOptions::Save()
{
    if (options_.SaveSettings(*this))
        return true;
    const QString why = options_.Store().LastError();
    boxes_.Show(this,
                tr("The options could not be saved; the previous settings are still in force.") +
                    (why.isEmpty() ? QString() : QStringLiteral("\n\n") + why),
                ServerListEditor::ErrorTitle(options_.Identity().ExeName), BoxIcon::Critical,
                BoxButtons::Ok);
    return false;
}

void frmOptions::cmdApply_Click()
{
    Save();
}

void frmOptions::cmdOK_Click()
{
    // A refused save keeps the dialog open, so the user's changes are not lost.
    if (Save())
        accept();
}

void frmOptions::cmdCancel_Click()
{
    reject();
}

void frmOptions::done(int result)
{
    QDialog::done(result);
    // Unload: what was changed in memory and not saved is dropped.
    options_.LoadSettings();
}

void frmOptions::OpenEditor(const QString &name)
{
    frmAddServer editor(*listOps_, boxes_, options_.Identity().ExeName, this);
    editor.txtServerName->setText(name);
    // Modal to this dialog only, not to the tray menu.
    editor.setWindowModality(Qt::WindowModal);
    editor.exec();
}

void frmOptions::cmdAddServer_Click()
{
    if (ServerListEditor::IsFull(*listOps_)) {
        boxes_.Show(this, ServerListEditor::ListFullText(),
                    ServerListEditor::ErrorTitle(options_.Identity().ExeName), BoxIcon::Warning,
                    BoxButtons::Ok);
        return;
    }
    EditIndex = -1;
    OpenEditor(QString());
}

void frmOptions::lstServerList_DblClick()
{
    const int selected = listOps_->Selected();
    if (selected < 0) { // nothing to edit: the dialog adds
        cmdAddServer_Click();
        return;
    }
    EditIndex = float(selected);
    OpenEditor(listOps_->Text(selected));
}

void frmOptions::cmdDeleteServer_Click()
{
    if (const auto error = ServerListEditor::Delete(*listOps_))
        ShowErrorMessage(boxes_, this, options_.Identity().ExeName, error->number, error->description);
}

void frmOptions::cmdUp_Click()
{
    ServerListEditor::MoveUp(*listOps_);
}

void frmOptions::cmdDown_Click()
{
    ServerListEditor::MoveDown(*listOps_);
}

void frmOptions::changeEvent(QEvent *event)
{
    // A theme switched while the dialog is open: the arrows follow it.
    if (event->type() == QEvent::PaletteChange && cmdUp) {
        LoadArrowIcons();
        for (QLineEdit *field : {txtLastChange, txtLastContact, txtLastServer})
            KeepDisabledTextReadable(field);
    }
    QDialog::changeEvent(event);
}

bool frmOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched == lstServerList->viewport()) {
        lstServerList_DblClick();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        // A key travels from the focused control up to the dialog; act on it
        // once, where it first arrives.
        QWidget *first = focusWidget() ? focusWidget() : this;
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == first && key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier &&
            tbsOptions->count() > 0) {
            tbsOptions->setCurrentIndex((tbsOptions->currentIndex() + 1) % tbsOptions->count());
        }
        // The list's own keys: Return and F2 edit as a double-click does,
        // Delete presses Delete Server.
        if (watched == lstServerList && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_F2:
                lstServerList_DblClick();
                return true;
            case Qt::Key_Delete:
                cmdDeleteServer->click();
                return true;
            default:
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace bw
