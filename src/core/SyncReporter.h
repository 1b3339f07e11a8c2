#pragma once
#include "ListenerState.h"
#include "SysError.h"
#include "Options.h"
#include "SyncFeedback.h"
#include "SyncHistory.h"

#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <utility>

namespace bw {

// The options dialog's three status fields, as a synchronisation writes them.
class SyncStatusView {
public:
    virtual ~SyncStatusView() = default;
    virtual void ShowSyncStatus(const QString &lastChange, const QString &lastContact,
                                const QString &lastServer) = 0;
};

// What the tray icon shows besides its tip. Decided together with the tip,
// so the icon never calls for attention while the tip says all is well.
struct TrayLook {
    bool walkFailed = false;     // "!": the last walk failed or was refused
    bool notServing = false;     // "-": the server is on, port 13 is not served
    bool needsAttention = false; // something went wrong; a deliberate stop is not
    bool operator==(const TrayLook &) const = default;
};

// Turns each walk's record into everything the user gets of it: the three
// results in the settings store, the options dialog's status fields, the
// tray tip, a notice where one is due, and the history line. Every "tell
// once" rule lives here. The outputs are wired by the program; any may be
// left unset.
class SyncReporter {
public:
    explicit SyncReporter(mdlOptions &options) : options_(options) {}

    void SetStatusView(SyncStatusView *view) { view_ = view; }
    void SetNotifier(Notifier *notifier) { notifier_ = notifier; }
    void SetHistory(SyncHistory *history) { history_ = history; }
    void SetTipSink(std::function<void(const QString &)> sink) { tipSink_ = std::move(sink); }
    void SetLookSink(std::function<void(const TrayLook &)> sink) { lookSink_ = std::move(sink); }

    // Start-up, client half: with the client on and no server listed, says so.
    void AtStart();
    // A walk has turned to `server`: the tip says so until the walk ends.
    void WalkStarted(const QString &server);
    // One walk has ended.
    void Report(const SyncRecord &record);
    // The daytime listener's state; `error` (with the port opener's
    // `refusal`) tells a failed listen from a stop. A failed listen is told
    // in a notice, once for each cause until the port is served again.
    void ListenerChanged(ListenerState state, const SysError &error = {}, const QString &refusal = {});
    // Why UDP is not served while TCP is; empty: nothing to say.
    void SetDatagramNote(const QString &note);

    // The tip as it stands: the last walk (or the one under way), any write
    // that failed, the listener's line and the UDP note.
    QString Tip() const;
    TrayLook Look() const;
    const std::optional<SyncRecord> &Last() const { return last_; }
    // The server the walk under way is asking; empty between walks.
    const QString &WalkingWith() const { return walkingWith_; }

    // Where the "clock service missing" notice is remembered, so it is told
    // once for each time the service goes missing, not at every start.
    static constexpr const char *StateSection = "State";
    static constexpr const char *ServiceMissingKey = "ClockServiceMissingTold";

private:
    void Store(const SyncRecord &r);
    void Tell(const SyncRecord &r);
    bool ServiceMissingTold();
    void TellServiceMissing(bool asked);
    void ForgetServiceMissing();
    void Notify(const NoticeText &text);
    void Publish();

    mdlOptions &options_;
    SyncStatusView *view_ = nullptr;
    Notifier *notifier_ = nullptr;
    SyncHistory *history_ = nullptr;
    std::function<void(const QString &)> tipSink_;
    std::function<void(const TrayLook &)> lookSink_;

    std::optional<SyncRecord> last_;
    QString walkingWith_; // the server the walk under way is asking
    ListenerState listener_ = ListenerState::SwitchedOff;
    bool listenFailed_ = false;
    QString datagramNote_;
    QString storeTrouble_; // the last store write failed: why, for the tip
    bool historyTrouble_ = false;
    bool toldStore_ = false;
    bool toldHistory_ = false;
    bool toldNoAnswer_ = false;      // until a server answers again
    bool toldTooLarge_ = false;      // until a server's time is taken again
    bool toldUnconfirmed_ = false;   // likewise
    bool toldKeptElsewhere_ = false; // until the program keeps the clock again
    bool toldUnreadable_ = false;
    std::set<ClockResult> toldRefused_;           // one notice per kind of refusal and run
    std::set<std::pair<int, int>> toldNotServed_; // listen failures told: cause, errno
    std::optional<bool> serviceMissingTold_;      // read from the store when first needed
};

} // namespace bw
