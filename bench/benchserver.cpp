// The program's daytime server alone, for the benchmark: DaytimeServer on
// the given port with the program's own clock (which never gets set here).
//   bw_benchserver PORT
#include "net/DaytimeServer.h"
#include "platform/EventLoop.h"
#include "platform/LinuxClock.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>

int main(int argc, char **argv)
{
    bw::PreferQtEventLoop(); // as the program does
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    bw::LinuxClock clock([](const timespec &) { return EPERM; });
    bw::DaytimeServer server(clock, bw::MonotonicClock::Coarse());
    server.SetPort(quint16(QByteArray(argv[1]).toUInt()));
    if (!server.Start()) {
        std::fprintf(stderr, "Unable to listen on port %u\n", unsigned(server.LocalPort()));
        return 1;
    }
    return app.exec();
}
