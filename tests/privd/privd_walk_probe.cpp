// One walk of the program's synchronisation client against the real clock
// service, run by the namespace test as a test user: the walk the user asked
// for ("Update Now") to one server, with the schedule ticking every minute.
// Prints one line when the walk ends:
//   walk <outcome> <server> <ticks during the walk> <instant set, usec UTC>
#include "net/SyncClient.h"
#include "platform/LinuxClock.h"
#include "platform/PrivilegedService.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

namespace {
const char *NameOf(bw::SyncOutcome outcome)
{
    switch (outcome) {
    case bw::SyncOutcome::Stepped:
        return "Stepped";
    case bw::SyncOutcome::InStep:
        return "InStep";
    case bw::SyncOutcome::TooLarge:
        return "TooLarge";
    case bw::SyncOutcome::Implausible:
        return "Implausible";
    case bw::SyncOutcome::ClockNotSet:
        return "ClockNotSet";
    case bw::SyncOutcome::NoAnswer:
        return "NoAnswer";
    case bw::SyncOutcome::Disagreed:
        return "Disagreed";
    case bw::SyncOutcome::Unconfirmed:
        return "Unconfirmed";
    case bw::SyncOutcome::KeptElsewhere:
        return "KeptElsewhere";
    }
    return "?";
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() != 2) {
        out << "usage: privd_walk_probe <server>\n";
        return 2;
    }
    bw::PrivilegedService service;
    bw::LinuxClock clock({},
                         [&service](qint64 usecUtc, bool interactive, const QString &server,
                                    bw::ErrorBound bound, bw::SystemClock::StepDone done) {
                             service.SetTime(usecUtc, interactive, server, bound, std::move(done));
                         });
    bw::SettingsRecord settings;
    settings.ActAsClient = 1;
    settings.Frequency = 1;
    settings.NumberOfServers = 1;
    settings.Servers[0] = args[1];
    bw::SyncClient client(settings, clock, bw::SyncParts(bw::MonotonicClock::Machine()));
    int ticks = 0;
    QTimer tickCounter; // beside the client's own timer, started together
    QObject::connect(&tickCounter, &QTimer::timeout, [&ticks] { ++ticks; });
    QObject::connect(&client, &bw::SyncClient::WalkEnded, [&](const bw::SyncRecord &r) {
        out << "walk " << NameOf(r.outcome) << ' ' << r.server << ' ' << ticks << ' '
            << (r.instant.isValid() ? r.instant.toMSecsSinceEpoch() * 1000 : 0) << Qt::endl;
        app.quit();
    });
    client.SetTimerInterval(bw::IntervalMs(settings));
    tickCounter.start(bw::SyncClient::MinTickMs);
    client.Connect();
    return app.exec();
}
