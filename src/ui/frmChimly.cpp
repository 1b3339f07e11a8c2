#include "ui/frmChimly.h"

#include "BuildIdentity.h"
#include "core/KeeperFeedback.h"
#include "core/ListenerText.h"
#include "core/Options.h"
#include "ui/AlarmClockIcon.h"
#include "ui/HelpViewer.h"
#include "ui/HostIdentity.h"
#include "ui/MessageBoxes.h"
#include "ui/ModalOwnership.h"
#include "ui/Readable.h"
#include "ui/SpokenDescriptions.h"
#include "ui/TrayIcon.h"
#include "ui/TrayMouse.h"
#include "ui/Twips.h"
#include "ui/frmAbout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <algorithm>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace bw {

namespace {
constexpr const char *kTip = "Bellwarden";
constexpr const char *kOptionsTip = QT_TRANSLATE_NOOP("bw::frmChimly", "Set Options For Bellwarden");

// With a tray the window lives there and has no taskbar button: on X11 a
// tool window is typed _NET_WM_WINDOW_TYPE_UTILITY, which taskbars leave out.
constexpr Qt::WindowFlags kTrayWindowFlags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
// Without a tray the taskbar button is the only way back to a minimised window.
constexpr Qt::WindowFlags kPlainWindowFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// A plain top-level widget reaches screen readers as a "filler"; this one is
// a small dialog-like window and says so.
QAccessibleInterface *MainWindowAccessible(const QString &, QObject *object)
{
    if (auto *w = qobject_cast<frmChimly *>(object))
        return new QAccessibleWidget(w, QAccessible::Dialog);
    return nullptr;
}
} // namespace

frmChimly::frmChimly(const mdlOptions &options, ListenerSwitch &listener, SyncCommands &sync,
                     MessageBoxes &boxes, TrayIcon &tray, HelpViewer &help, HostIdentity &host,
                     OptionsOpener openOptions, QWidget *parent)
    : QWidget(parent, kTrayWindowFlags), options_(options), listener_(listener), sync_(sync), boxes_(boxes),
      tray_(tray), help_(help), host_(host), openOptions_(std::move(openOptions)),
      quit_([] { QCoreApplication::exit(0); })
{
    setObjectName(QStringLiteral("frmChimly"));
    static const bool roleInstalled = [] {
        QAccessible::installFactory(MainWindowAccessible);
        return true;
    }();
    Q_UNUSED(roleInstalled);
    setWindowIcon(AlarmClockIcon());
    FitFontToScreen(this, 4920, 1875);
    setFixedSize(Twips(this, 4920), Twips(this, 1875));
    BuildControls();
    BuildMenu();
    // F1, in any of the program's windows, opens the help file start-up named.
    auto *f1 = new QShortcut(QKeySequence::HelpContents, this);
    f1->setObjectName(QStringLiteral("helpKey"));
    f1->setContext(Qt::ApplicationShortcut);
    connect(f1, &QShortcut::activated, this, &frmChimly::HelpKey);
    // A modal dialog (Options, About, the server editor) blocks that
    // shortcut: F1 pressed in one of them is caught on its way there.
    qApp->installEventFilter(this);
    // Each dialog or box above the one it blocks, whichever opened first.
    new ModalOwnership(this);
    tray_.SetMouseHandler([this](int message) { TrayMouse(message); });
    tray_.SetMenu(mnuPopper_);
}

frmChimly::~frmChimly()
{
    tray_.SetMouseHandler({});
    tray_.SetMenu(nullptr);
    delete mnuPopper_;
}

void frmChimly::BuildControls()
{
    auto label = [this](const char *name, const char *text, QRect r) {
        auto *l = new QLabel(tr(text), this);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // The boxes were sized for a narrower font: a right-aligned caption
        // that does not fit grows to the left rather than losing its start.
        const int need = l->sizeHint().width();
        if (need > r.width())
            r.setLeft(std::max(0, r.right() + 1 - need));
        l->setGeometry(r);
        return l;
    };
    auto field = [this](const char *name, QRect r) {
        auto *t = new QLineEdit(this);
        t->setObjectName(QLatin1String(name));
        t->setGeometry(r);
        t->setEnabled(false); // a display, never an input
        return t;
    };
    auto button = [this](const char *name, const QString &text, const QString &tip, QRect r) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setGeometry(r);
        b->setAutoDefault(false); // no default button: Enter presses the focused one only
        return b;
    };

    lblHostName_ = label("lblHostName", QT_TR_NOOP("Host Name:"), TwipsRect(this, 360, 120, 855, 255));
    txtHostName_ = field("txtHostName", TwipsRect(this, 1440, 120, 3255, 285));
    lblAddress_ = label("lblAddress", QT_TR_NOOP("Host Address:"), TwipsRect(this, 240, 480, 1095, 255));
    txtAddress_ = field("txtAddress", TwipsRect(this, 1440, 480, 3255, 285));
    const QString optionsTip = tr(kOptionsTip);
    cmdHelp_ = button("cmdHelp", tr("&Help"), optionsTip, TwipsRect(this, 480, 1440, 975, 375));
    cmdDisplayOptions_ = button("cmdDisplayOptions", tr("&Options"), optionsTip,
                                TwipsRect(this, 1560, 1440, 975, 375));
    cmdStart_ = button("cmdStart", QString(), QString(), TwipsRect(this, 2640, 1440, 975, 375));
    cmdExit_ = button("cmdExit", tr("&Close"), tr("Minimize Bellwarden to System Tray"),
                      TwipsRect(this, 3720, 1440, 975, 375));

    // Options, Start/Stop, Close, then the (disabled, so skipped) text boxes, Help.
    setTabOrder(cmdDisplayOptions_, cmdStart_);
    setTabOrder(cmdStart_, cmdExit_);
    setTabOrder(cmdExit_, txtHostName_);
    setTabOrder(txtHostName_, txtAddress_);
    setTabOrder(txtAddress_, cmdHelp_);
    cmdDisplayOptions_->setFocus();

    lblHostName_->setBuddy(txtHostName_);
    lblAddress_->setBuddy(txtAddress_);
    KeepDisabledTextReadable(txtHostName_);
    KeepDisabledTextReadable(txtAddress_);
    NameControlsForAssistiveTech(this);
    cmdExit_->setAccessibleDescription(CloseDescription(true));

    connect(cmdHelp_, &QPushButton::clicked, this, &frmChimly::ShowHelp);
    connect(cmdDisplayOptions_, &QPushButton::clicked, this, &frmChimly::ShowOptions);
    connect(cmdStart_, &QPushButton::clicked, this, &frmChimly::ToggleServer);
    connect(cmdExit_, &QPushButton::clicked, this, &frmChimly::HideToTray);
}

void frmChimly::BuildMenu()
{
    // No parent window: a dialog modal to the main window must not block the
    // menu, which is the way to Exit and Update Now while the dialog is open.
    mnuPopper_ = new QMenu(QStringLiteral("Pop Up"));
    mnuPopper_->setObjectName(QStringLiteral("mnuPopper"));
    auto entry = [this](const char *name, const QString &text, void (frmChimly::*slot)()) {
        QAction *a = mnuPopper_->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
    };
    entry("mnuPopperServer", tr("&Server Manager"), &frmChimly::ShowServerManager);
    entry("mnuPopperOptions", tr("Server &Options"), &frmChimly::ShowOptions);
    entry("mnuPopperUpdateNow", tr("&Update Now"), &frmChimly::Connect);
    entry("mnuPopperAbout", tr("&About Bellwarden"), &frmChimly::ShowAbout);
    entry("mnuPopperHelp", tr("&Help"), &frmChimly::ShowHelp);
    mnuPopper_->addSeparator()->setObjectName(QStringLiteral("mnuPopperBreak"));
    entry("mnuPopperExit", tr("E&xit"), &frmChimly::Exit);
}

void frmChimly::AddTrayIcon()
{
    haveTray_ = tray_.IsAvailable();
    // Added even without a tray host: the icon docks if one starts later.
    tray_.Add(TrayClockIcon({}), QString::fromUtf8(kTip));
}

void frmChimly::HideToTrayAtStart()
{
    if (haveTray_ || headless_)
        hide();
    else
        UseWindowWithoutTray();
}

void frmChimly::UseWindowWithoutTray()
{
    // A hidden window and no icon would leave a program nobody can reach.
    setWindowFlags(kPlainWindowFlags);
    cmdExit_->setAccessibleDescription(CloseDescription(false));
    show();
    boxes_.Show(this,
                tr("No notification area (system tray) was found, so the Bellwarden "
                   "window stays open instead of hiding there. Its Close button "
                   "minimises the window; the title-bar close box ends the program."),
                QString::fromUtf8(build::Title), BoxIcon::Information, BoxButtons::Ok);
}

void frmChimly::ShowHostIdentity()
{
    txtHostName_->setText(host_.LocalHostName());
    txtAddress_->setText(host_.LocalHostAddress());
}

void frmChimly::ToggleServer()
{
    // Stop while the port is still being opened drops the request's answer.
    // The outcome comes back through the listener's state change.
    if (listener_.IsOn())
        listener_.Stop();
    else
        listener_.Listen();
}

void frmChimly::ListenFailed()
{
    boxes_.Show(this, listener_.FailureText(), tr("Failure!"), BoxIcon::Critical, BoxButtons::Ok);
}

void frmChimly::ShowListenerState(ListenerState state)
{
    const ListenerIndicators ind = IndicatorsFor(state, options_.Settings().FormCaption);
    setWindowTitle(ind.title);
    cmdStart_->setText(ind.caption);
    cmdStart_->setToolTip(ind.tooltip);
    cmdStart_->setEnabled(ind.enabled);
    cmdStart_->setAccessibleDescription(
        StartStopDescription(state == ListenerState::Listening || state == ListenerState::Opening));
}

void frmChimly::SocketClient_Timer()
{
    sync_.TimerTick();
}

void frmChimly::Connect()
{
    const ClockKeeper keeper = sync_.Keeper();
    // Another synchroniser keeps the clock: changed only when the user says
    // so; otherwise the walk only measures. Nobody can answer without a screen.
    bool overrule = false;
    if (KeptElsewhere(keeper) && !headless_)
        overrule = boxes_.Show(this, KeeperFeedback::UpdateNowQuestion(keeper),
                               KeeperFeedback::KeptSummary(), BoxIcon::Warning,
                               BoxButtons::OkCancel) == BoxAnswer::Ok;
    sync_.SyncNow(overrule);
}

void frmChimly::TrayMouse(int message)
{
    if (unloaded_)
        return;
    // On an XEmbed tray Qt has already opened the menu on a right press.
    if (ActionForMessage(message) == TrayAction::OpenMenu && !mnuPopper_->isVisible())
        mnuPopper_->popup(QCursor::pos());
}

void frmChimly::ShowServerManager()
{
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void frmChimly::ShowOptions()
{
    if (openOptions_)
        openOptions_(this);
}

void frmChimly::ShowAbout()
{
    // Modal to this window only, and the call returns at once: the tray
    // menu stays usable while the box is open.
    auto *about = new frmAbout(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowModality(Qt::WindowModal);
    about->open();
}

void frmChimly::ShowHelp()
{
    // Names the file by its own path, as start-up does.
    help_.ShowContents(options_.Identity().ResourceFolder() + QLatin1Char('/') +
                       QStringLiteral("Bellwarden.hlp"));
}

void frmChimly::HideToTray()
{
    if (haveTray_)
        hide();
    else
        showMinimized();
}

void frmChimly::Exit()
{
    Unload();
}

void frmChimly::Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    tray_.Remove();
    hide();
    quit_();
}

void frmChimly::HelpKey()
{
    if (!helpFile_.isEmpty())
        help_.ShowContents(helpFile_);
}

bool frmChimly::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::HelpContents) && static_cast<QWidget *>(watched)->window() != this) {
            HelpKey();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmChimly::closeEvent(QCloseEvent *event)
{
    // The title-bar close box ends the program, unlike the Close button.
    event->accept();
    Unload();
}

void frmChimly::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange && txtHostName_) {
        KeepDisabledTextReadable(txtHostName_);
        KeepDisabledTextReadable(txtAddress_);
    }
    QWidget::changeEvent(event);
}

void frmChimly::showEvent(QShowEvent *event)
{
    if (!placed_) {
        placed_ = true;
        if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            QRect r(QPoint(), size());
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
    }
    QWidget::showEvent(event);
}

} // namespace bw
