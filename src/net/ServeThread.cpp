#include "net/ServeThread.h"
#include "net/PlainCalls.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace bw {
namespace {
// Events taken per epoll_wait.
constexpr int kEventBatch = 256;
} // namespace

ServeThread::ServeThread(Served &served) : served_(served)
{
    epollFd_.Reset(epoll_create1(EPOLL_CLOEXEC));
    if (!epollFd_) {
        setupError_ = SysError::Last(SysOrigin::Poll);
        return;
    }
    wakeFd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wakeFd_) {
        setupError_ = SysError::Last(SysOrigin::Poll);
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wakeFd_.Get();
    if (epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, wakeFd_.Get(), &ev) != 0)
        setupError_ = SysError::Last(SysOrigin::Poll);
}

ServeThread::~ServeThread()
{
    Stop();
}

void ServeThread::Start()
{
    if (setupError_ || thread_.joinable())
        return;
    // The serving thread takes no signals: whatever handles one runs on the
    // threads that expect it. It inherits the mask it is started with.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    thread_ = std::thread([this] { Loop(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ServeThread::Run(const std::function<void()> &step)
{
    if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) {
        step();
        return;
    }
    std::unique_lock lock(mutex_);
    // One caller at a time: a second waits for the first's step to have run.
    ran_.wait(lock, [this] { return step_ == nullptr || ended_; });
    if (ended_) {
        lock.unlock();
        step();
        return;
    }
    step_ = &step;
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_.Get(), &one, sizeof one);
    ran_.wait(lock, [this, &step] { return step_ != &step || ended_; });
    if (step_ == &step) { // the loop ended before it got to the step
        step_ = nullptr;
        lock.unlock();
        step();
        ran_.notify_all();
    }
}

void ServeThread::Stop()
{
    if (!thread_.joinable())
        return;
    Run([this] { stopping_ = true; });
    thread_.join();
}

bool ServeThread::Watch(int fd, unsigned events)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool ServeThread::Rewatch(int fd, unsigned events)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return epoll_ctl(epollFd_.Get(), EPOLL_CTL_MOD, fd, &ev) == 0;
}

void ServeThread::Unwatch(int fd)
{
    epoll_ctl(epollFd_.Get(), EPOLL_CTL_DEL, fd, nullptr);
}

void ServeThread::RunSteps()
{
    std::uint64_t count = 0;
    (void)!::read(wakeFd_.Get(), &count, sizeof count);
    std::lock_guard lock(mutex_);
    if (!step_)
        return;
    (*step_)();
    step_ = nullptr;
    ran_.notify_all();
}

void ServeThread::Loop()
{
    epoll_event events[kEventBatch];
    while (!stopping_) {
        const int n = plain::Wait(epollFd_.Get(), events, kEventBatch, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // the epoll descriptor itself failed: nothing more can be served
        }
        // The wake-up comes first when it is there: a step may change what
        // the other events refer to, so they are looked at again next time.
        bool woken = false;
        for (int i = 0; i < n && !woken; ++i)
            woken = events[i].data.fd == wakeFd_.Get();
        if (woken) {
            RunSteps();
            continue;
        }
        served_.Serve(events, n);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    ran_.notify_all();
}

} // namespace bw
