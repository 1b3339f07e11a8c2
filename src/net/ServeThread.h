#pragma once
// A thread of its own for a server: it blocks in one epoll_wait and hands
// each batch of ready descriptors to its owner's handler, which does the
// work inline (accept, reply, shut down, drain, close). The owner's other
// side, on the thread that made it, changes what is served only through
// Run, which executes a step on the serving thread and waits for it: the
// descriptors in the epoll set and everything the handler touches belong
// to the serving thread alone.
#include "core/SysError.h"
#include "core/UniqueFd.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct epoll_event;

namespace bw {

class ServeThread {
public:
    // What the thread serves: called on the serving thread with the events
    // of one epoll_wait (the thread's own wake-up descriptor left out).
    class Served {
    public:
        virtual void Serve(const epoll_event *events, int count) = 0;

    protected:
        ~Served() = default;
    };

    explicit ServeThread(Served &served);
    // Stops the thread and waits for it.
    ~ServeThread();
    ServeThread(const ServeThread &) = delete;
    ServeThread &operator=(const ServeThread &) = delete;

    // Why the epoll or wake-up descriptor could not be had; the thread does
    // not run then, and Run executes its steps where it is called.
    SysError SetupError() const { return setupError_; }
    int Epoll() const { return epollFd_.Get(); }

    // Starts serving; once, after the owner is ready for its handler.
    void Start();
    // Executes `step` on the serving thread and returns once it has run.
    void Run(const std::function<void()> &step);
    // Stops the thread (the steps already asked for have run); idempotent.
    void Stop();

    // Adds, changes or removes `fd` in the epoll set; on the serving thread.
    bool Watch(int fd, unsigned events);
    bool Rewatch(int fd, unsigned events);
    void Unwatch(int fd);

private:
    void Loop();
    void RunSteps();

    Served &served_;
    UniqueFd epollFd_;
    UniqueFd wakeFd_;
    SysError setupError_;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable ran_;
    const std::function<void()> *step_ = nullptr; // waiting to run
    bool stopping_ = false;
    bool ended_ = false; // the loop has returned: steps run where they are asked
};

} // namespace bw
