// The program's daytime server alone, for the benchmark: DaytimeServer on
// the given port with the real local clock.
//   bw_benchserver PORT
#include "net/DaytimeServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

namespace {
class LocalClock final : public bw::SystemClock {
public:
    QDateTime LocalNow() const override { return QDateTime::currentDateTime(); }
    bw::ClockResult SetDate(const QDate &) override { return bw::ClockResult::NotPermitted; }
    bw::ClockResult SetTime(const QTime &) override { return bw::ClockResult::NotPermitted; }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    LocalClock clock;
    bw::DaytimeServer server(clock);
    server.SetPort(quint16(QByteArray(argv[1]).toUInt()));
    if (!server.Start()) {
        std::fprintf(stderr, "Unable to listen on port %u\n", unsigned(server.LocalPort()));
        return 1;
    }
    return app.exec();
}
