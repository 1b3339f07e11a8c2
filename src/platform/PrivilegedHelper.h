#pragma once
#include "net/PortOpener.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>
#include <time.h>

namespace bw {

// The program's side of bellwarden-helper, the small process that holds the
// two rights an ordinary user lacks: listening on port 13 and setting the
// clock. The helper is started the first time it is needed (and again after
// it died) and ends with this object. Callers try the act themselves first
// and come here only when the platform refused them. Use it from the main
// thread: the helper also ends when the thread that started it ends.
class PrivilegedHelper final : public PortOpener {
public:
    // `helperPath` empty: bellwarden-helper in the program's folder.
    // `launcher`: words put before the helper's path when it is started (tests
    // run it inside `unshare -Urn`); empty starts the helper itself.
    explicit PrivilegedHelper(QString helperPath = {}, QStringList launcher = {});
    ~PrivilegedHelper() override;
    PrivilegedHelper(const PrivilegedHelper &) = delete;
    PrivilegedHelper &operator=(const PrivilegedHelper &) = delete;

    // A listening dual-stack socket on `port` from the helper (close-on-exec,
    // blocking), or -errno: the helper's refusal, or -EACCES when there is no
    // helper to ask. A backlog above 65535 is taken as 65535.
    int OpenListener(quint16 port, int backlog) override;
    // Sets CLOCK_REALTIME through the helper: 0, the helper's errno, or
    // EPERM when there is no helper to ask.
    int SetClock(const struct timespec &t);

    // The running helper's process id, or -1 (for tests and diagnostics).
    pid_t HelperPid() const { return pid_; }
    const QString &HelperPath() const { return path_; }

    static QString DefaultPath();

private:
    bool Start();
    void Shut();
    // Sends one request and waits for its reply; 0 or the reply's errno, or
    // -1 when the helper could not be reached. *fd receives a passed socket.
    int Exchange(const void *request, size_t size, int *fd);

    QString path_;
    QStringList launcher_;
    int sock_ = -1;
    pid_t pid_ = -1;
};

using ClockSetter = std::function<int(const struct timespec &)>;

// clock_settime(CLOCK_REALTIME): 0 or errno.
int DirectClockSettime(const struct timespec &t);

// "Set it myself, and ask the helper only when refused": `direct` first; on
// EPERM/EACCES the helper; when the helper is missing or refuses, the
// original error, so the caller behaves as it would without a helper.
ClockSetter PrivilegedClockSetter(PrivilegedHelper &helper, ClockSetter direct);
// The same with the real clock_settime as the direct setter.
ClockSetter PrivilegedClockSetter(PrivilegedHelper &helper);

} // namespace bw
