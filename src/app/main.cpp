#include "BuildIdentity.h"
#include "app/BellwardenApp.h"
#include "app/CommandLine.h"
#include "app/Queries.h"
#include "app/Translations.h"
#include "core/KernelTime.h"
#include "core/KeeperFeedback.h"
#include "core/Options.h"
#include "platform/ClockWatch.h"
#include "platform/DesktopNotifier.h"
#include "platform/EventLoop.h"
#include "platform/FileSyncHistory.h"
#include "platform/IniSettingsStore.h"
#include "platform/LinuxClock.h"
#include "platform/NetworkReachability.h"
#include "platform/NetHostIdentity.h"
#include "platform/PrivilegedService.h"
#include "platform/QtHelpViewer.h"
#include "platform/QtMessageBoxes.h"
#include "platform/QtTrayIcon.h"
#include "platform/SniTrayIcon.h"
#include "platform/ServiceSocketOpener.h"
#include "platform/SingleInstance.h"
#include "platform/TimedateWatch.h"
#include "platform/XdgAutoStart.h"
#include "ui/OptionsDialogHost.h"
#include "ui/frmChimly.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <time.h>

namespace {

// Tells the user what became of a synchronisation: as a tray notification,
// or, with no tray to show it, through the desktop's notification service
// (standard error where there is none).
class TrayNotice final : public bw::Notifier {
public:
    TrayNotice(bw::TrayIcon &tray, bw::Notifier &noTray) : tray_(tray), noTray_(noTray) {}
    void Notify(const QString &title, const QString &body) override
    {
        if (tray_.IsAvailable() && tray_.IsShown())
            tray_.ShowMessage(title, body);
        else
            noTray_.Notify(title, body);
    }
    void NotifyFailure(const QString &title, const QString &body) override
    {
        if (tray_.IsAvailable() && tray_.IsShown())
            tray_.ShowFailure(title, body);
        else
            noTray_.NotifyFailure(title, body);
    }
    void NotifyHandOver(const QString &title, const QString &body) override
    {
        if (tray_.IsAvailable() && tray_.IsShown())
            tray_.ShowHandOver(title, body);
        else
            noTray_.NotifyHandOver(title, body);
    }

private:
    bw::TrayIcon &tray_;
    bw::Notifier &noTray_;
};

// With BELLWARDEN_TRACE_STARTUP set, start-up's milestones go to standard
// error as wall-clock microseconds, for the start-up benchmark.
void TraceStartup(const char *what)
{
    static const bool on = !qEnvironmentVariableIsEmpty("BELLWARDEN_TRACE_STARTUP");
    if (!on)
        return;
    std::fprintf(stderr, "bellwarden-trace: %s %lld\n", what,
                 static_cast<long long>(bw::ReadClockUsec(CLOCK_REALTIME)));
}

// The program's translation for the user's language, where one ships.
void Translate(bw::Translations &translations, const bw::ProgramIdentity &identity)
{
    translations.Install(QLocale(), identity.ResourceFolder() + QStringLiteral("/translations"),
                         bw::Translations::QtFolder());
}

// Answers the command line that ends the program at once (--help, --version,
// a usage error) or asks a question (--status, --history), in the user's
// language, and gives the exit status. --status asks the running copy when
// there is one, else reads the files. Starts, shows and writes nothing.
int AnswerCommandLine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bw::ProgramIdentity identity =
        bw::IdentityFromInvocation(QCoreApplication::arguments().value(0),
                                   QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath(),
                                   qEnvironmentVariable("PATH"));
    bw::Translations translations;
    Translate(translations, identity);
    const bw::CommandLineOutcome query = bw::ReadCommandLine(bw::Arguments(argc, argv));
    if (query.exitNow)
        return bw::PrintOutcome(query);
    const QString path = bw::FileSyncHistory::DefaultPath();
    if (query.query == bw::CommandLineOutcome::Query::History) {
        if (const bw::FileSyncHistory history(path); !history.Refusal().isEmpty()) {
            bw::Print(stderr, history.Refusal() + QLatin1Char('\n'));
            return 1;
        }
        const bw::HistoryAnswer answer = bw::HistoryText(bw::FileSyncHistory::LastLines(query.historyLines,
                                                                                        path),
                                                         path);
        bw::Print(answer.found ? stdout : stderr, answer.text);
        return answer.found ? 0 : 1;
    }
    if (const std::optional<QString> answer = bw::SingleInstance::AskStatus(identity.ExeName)) {
        bw::Print(stdout, *answer);
        return 0;
    }
    bw::Print(stdout, bw::StatusFromFiles(bw::FileSyncHistory::LastLines(1, path), path));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    TraceStartup("main");
    // --help, --version and the questions, before anything else is touched.
    if (const bw::CommandLineOutcome commandLine = bw::ReadCommandLine(bw::Arguments(argc, argv));
        commandLine.exitNow || commandLine.query != bw::CommandLineOutcome::Query::None)
        return AnswerCommandLine(argc, argv);
    // Wayland, X11, or (with no display to connect to) Qt's offscreen
    // platform, where the program still serves and synchronises.
    if (const QString note = bw::ChooseQtPlatform(); !note.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(note));

    bw::PreferQtEventLoop();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(bw::build::Title));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(bw::build::VersionMajor)
                                            .arg(bw::build::VersionMinor)
                                            .arg(bw::build::VersionRevision));
    // Closing a window only sends it to the tray: the program stops on Exit,
    // or when the main window's own title-bar box is pressed.
    QApplication::setQuitOnLastWindowClosed(false);

    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const bw::ProgramIdentity identity = bw::IdentityFromInvocation(QCoreApplication::arguments().value(0),
                                                                    exe.absoluteFilePath(),
                                                                    qEnvironmentVariable("PATH"));
    // The user's language where a translation ships, English otherwise.
    bw::Translations translations;
    Translate(translations, identity);

    // One copy per program name and user: a later start shows this one's window.
    bw::SingleInstance instance(identity.ExeName);
    switch (instance.ClaimOrHandOver()) {
    case bw::SingleInstance::Claim::First:
        break;
    case bw::SingleInstance::Claim::HandedOver:
        return 0;
    case bw::SingleInstance::Claim::NotAnswering:
        std::fprintf(stderr, "%s\n",
                     qPrintable(QCoreApplication::translate("bw::main", "%1: already running: %2")
                                    .arg(identity.ExeName, instance.ErrorText())));
        return 1;
    case bw::SingleInstance::Claim::Unavailable:
        std::fprintf(stderr, "%s\n",
                     qPrintable(QCoreApplication::translate("bw::main",
                                                            "%1: running without the one-copy check: %2")
                                    .arg(identity.ExeName, instance.ErrorText())));
        break;
    }

    bw::IniSettingsStore store;
    // A root run with a user's environment (sudo -E) leaves the user's files
    // alone; it says so here, and again when a save is refused.
    if (const QString why = store.Refusal(identity.ExeName); !why.isEmpty())
        std::fprintf(stderr, "%s: %s\n", qPrintable(identity.ExeName), qPrintable(why));
    bw::XdgAutoStart autoStart;
    // Port 13 and the clock need rights the program lacks; it tries each act
    // itself and asks bellwarden-privd on the system bus only when refused.
    // Neither ever waits for the service's answer.
    bw::PrivilegedService service;
    bw::ServiceSocketOpener portOpener(service);
    bw::LinuxClock clock({},
                         [&service](qint64 usecUtc, bool interactive, const QString &server,
                                    bw::ErrorBound bound, bw::SystemClock::StepDone done) {
                             service.SetTime(usecUtc, interactive, server, bound, std::move(done));
                         });
    clock.SetSlewer([&service](bw::ClockStep by, bw::ErrorBound bound, bw::SystemClock::StepDone done) {
        service.SlewTime(by, bound, std::move(done));
    });
    bw::NetHostIdentity host;
    bw::QtHelpViewer help;
    const bool headless = bw::StderrMessageBoxes::PlatformIsHeadless(QGuiApplication::platformName());
    // Where a StatusNotifierWatcher runs, the program's own item, which can
    // say that something needs the user; elsewhere (an XEmbed tray, or none)
    // Qt's icon. With no display, no menu could open: no item either.
    std::unique_ptr<bw::TrayIcon> trayIcon;
    if (!headless && bw::SniTrayIcon::WatcherPresent(QDBusConnection::sessionBus()))
        trayIcon = std::make_unique<bw::SniTrayIcon>();
    else
        trayIcon = std::make_unique<bw::QtTrayIcon>();
    bw::TrayIcon &tray = *trayIcon;
    std::unique_ptr<bw::MessageBoxes> boxes;
    if (headless)
        boxes = std::make_unique<bw::StderrMessageBoxes>();
    else
        boxes = std::make_unique<bw::QtMessageBoxes>();

    bw::mdlOptions options(store, autoStart, identity);
    // Where the system's time service keeps the clock, the walks only
    // measure; it is followed as it changes its mind. It outlives the program.
    bw::TimedateWatch timeService;
    bw::SyncParts syncParts(bw::MonotonicClock::Machine());
    syncParts.sinceBoot = bw::MonotonicClock::SinceBoot();
    bw::BellwardenApp program(options, clock, std::move(syncParts));
    program.SetPorts(13, 13);
    program.SetOpeners(&portOpener, &portOpener);
    program.WatchTimeService(timeService);
    if (headless) // nobody sees the window: say once what runs
        program.SetStartLineSink([](const QString &line) {
            const QByteArray text = (line + u'\n').toLocal8Bit();
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        });
    bw::OptionsDialogHost optionsHost(options, *boxes);
    bw::DesktopNotifier desktopNotices;
    TrayNotice notice(tray, desktopNotices);
    bw::FileSyncHistory history;
    if (!history.Refusal().isEmpty())
        std::fprintf(stderr, "%s: %s\n", qPrintable(identity.ExeName), qPrintable(history.Refusal()));
    program.ReportTo(&tray, &notice, &history, &optionsHost);

    bw::frmChimly window(options, program.Listener(), program.Commands(), *boxes, tray, help, host,
                         [&optionsHost](QWidget *owner) { optionsHost.ShowModal(owner); });
    window.SetHeadless(headless);
    // A notice pressed opens the Server Manager; a failure's actions do what they say.
    const auto noticeAction = [&window, headless, &timeService, &notice](bw::NoticeAction action) {
        switch (action) {
        case bw::NoticeAction::Open:
            if (!headless)
                window.ShowServerManager();
            break;
        case bw::NoticeAction::UpdateNow:
            window.Connect();
            break;
        case bw::NoticeAction::Help:
            window.ShowHelp();
            break;
        case bw::NoticeAction::HandOver:
            timeService.HandOver([&notice](bool ok, const QString &why) {
                if (ok)
                    return; // the service says so itself, and the program takes over
                const bw::NoticeText failed = bw::KeeperFeedback::HandOverFailedNotice(why);
                notice.NotifyFailure(failed.title, failed.body);
            });
            break;
        }
    };
    tray.SetNoticeHandler(noticeAction);
    QObject::connect(&desktopNotices, &bw::DesktopNotifier::ActionChosen, &window, noticeAction);
    instance.SetStatusSource([&program] { return program.StatusText(); });
    QObject::connect(&instance, &bw::SingleInstance::ShowRequested, &window, [&window, headless] {
        if (!headless) // nobody could see it
            window.ShowServerManager();
    });
    // What the walks know of their server's offset is lost when the machine
    // sleeps or someone else sets the clock; our own steps are announced.
    // A resume is seen at once where the kernel cancels the timerfd, else
    // at the next look; its walk comes a moment after.
    static_assert(bw::ClockWatch::DefaultCheckMs + bw::SyncClient::DisturbedWalkMs <= 5000,
                  "a resume waits no more than 5 s for its walk");
    bw::ClockWatch clockWatch(bw::ClockWatch::Linux());
    QObject::connect(&clockWatch, &bw::ClockWatch::Disturbed, &program.Sync(),
                     [&program](bw::ClockWatch::Reason) { program.ClockDisturbed(); });
    QObject::connect(&program.Sync(), &bw::SyncClient::AboutToStep, &clockWatch,
                     [&clockWatch](bw::ClockStep by) { clockWatch.ExpectOwnStep(by); });
    QObject::connect(&program.Sync(), &bw::SyncClient::StepNotMade, &clockWatch,
                     [&clockWatch](bw::ClockStep by) { clockWatch.OwnStepNotMade(by); });
    TraceStartup("start");
    program.Start(window);
    TraceStartup("tray-added");
    QTimer::singleShot(0, [] { TraceStartup("event-loop"); });
    // A walk when the network comes back. Loading the backend asks the
    // system bus a few things, so it waits until start-up is done.
    bw::NetworkReachability reachability;
    QTimer::singleShot(0, &reachability, [&reachability, &program] {
        reachability.Watch([&program](bw::Reachability r) { program.ReachabilityChanged(r); });
    });
    return QApplication::exec();
}
