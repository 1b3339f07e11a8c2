// The program's client of bellwarden-privd, run by the namespace test as a
// test user against the real service. Prints one line:
//   settime <usec_utc> <0|1> [server]  ->  "<result> <errno> <detail>"
//   slew <offset_usec>                 ->  "<result> <errno> <detail>"
//   listen                             ->  "listener <port>" or "refused <errno>"
//   datagram                           ->  "datagram <port>" or "refused <errno>"
#include "platform/PrivilegedService.h"

#include <QCoreApplication>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using bw::PrivilegedService;

// Makes one call on the privileged service, chosen by the command line, and turns the answer into
// text a script can compare. The arguments are matched by their count and first word, the call is
// started, and its callback prints the answer from the event loop and quits it. One callback words
// the clock's outcomes, with the result named here; the other asks the kernel what kind of socket
// came back. A refusal is an answer too and ends with status 0, so a caller has to read the line.
static const char *NameOf(PrivilegedService::ClockResult r)
{
    using R = PrivilegedService::ClockResult;
    // There is no default label, so a compiler that checks enum switches can point out a result
    // added later; until then it prints as "?".
    switch (r) {
    case R::Ok:
        return "Ok";
    case R::NotPermitted:
        return "NotPermitted";
    case R::Forbidden:
        return "Forbidden";
    case R::NotAuthorized:
        return "NotAuthorized";
    case R::StepTooLarge:
        return "StepTooLarge";
    case R::Implausible:
        return "Implausible";
    case R::RateLimited:
        return "RateLimited";
    case R::Invalid:
        return "Invalid";
    case R::Failed:
        return "Failed";
    case R::Unavailable:
        return "Unavailable";
    case R::Busy:
        return "Busy";
    case R::BudgetSpent:
        return "BudgetSpent";
    }
    return "?";
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    PrivilegedService service;
    // quit() has an effect only while exec() is running, so both callbacks count on the answer
    // coming after the call has returned.
    auto print = [&](const PrivilegedService::ClockOutcome &o) {
        out << NameOf(o.result) << ' ' << o.error;
        if (!o.detail.isEmpty())
            out << ' ' << o.detail;
        out << '\n';
        app.quit();
    };
    auto printPort = [&](bw::FdOrError answer) {
        if (!answer.HasFd()) {
            out << "refused " << answer.Error().code << '\n';
        } else {
            const bw::UniqueFd held = answer.TakeFd();
            const int fd = held.Get();
            // Zeroed, so if getsockname fails the family is not AF_INET6 and the port prints as 0.
            sockaddr_storage a{};
            socklen_t len = sizeof a;
            int listening = 0, type = 0;
            socklen_t optLen = sizeof listening, typeLen = sizeof type;
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen);
            getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen);
            const quint16 port = a.ss_family == AF_INET6
                ? ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
            // The type is tested first because a datagram socket never listens; a stream socket
            // that is merely bound prints "not listening" and its port.
            out << (type == SOCK_DGRAM ? "datagram "
                        : listening    ? "listener "
                                       : "not listening ")
                << port << '\n';
        }
        app.quit();
    };
    // The program's name is counted, so 4 means no server was given; value(4) then yields an empty
    // string, where args[4] would be out of range.
    if ((args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("settime")) {
        service.SetTime(args[2].toLongLong(), args[3] == QLatin1String("1"), args.value(4), print);
    } else if (args.size() == 3 && args[1] == QLatin1String("slew")) {
        service.SlewTime(bw::ClockStep::Forward(args[2].toLongLong()), print);
    } else if (args.size() == 2 && args[1] == QLatin1String("listen")) {
        service.OpenListener(printPort);
    } else if (args.size() == 2 && args[1] == QLatin1String("datagram")) {
        service.OpenDatagram(printPort);
    } else {
        out << "usage: privd_qt_probe settime <usec_utc> <0|1> [server] | slew <offset_usec> | listen | "
               "datagram\n";
        // No call was started, so nothing would ever quit the event loop; return without entering
        // it.
        return 2;
    }
    return app.exec();
}
