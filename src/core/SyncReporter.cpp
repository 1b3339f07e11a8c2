#include "SyncReporter.h"

#include "DateValue.h"
#include "KeeperFeedback.h"
#include "ListenerText.h"

#include <QCoreApplication>

namespace bw {

void SyncReporter::AtStart()
{
    if (const auto notice = SyncFeedback::NoServersNotice(ClientOn(options_.Settings()),
                                                          ServersInUse(options_.Settings())))
        Notify(SyncFeedback::Summarised(*notice, SyncFeedback::Summary::NoServer));
}

void SyncReporter::WalkStarted(const QString &server)
{
    walkingWith_ = server;
    Publish();
}

void SyncReporter::ListenerChanged(ListenerState state, const SysError &error, const QString &refusal)
{
    listener_ = state;
    listenFailed_ = state == ListenerState::NotListening && bool(error);
    if (state == ListenerState::Listening)
        toldNotServed_.clear(); // served again: a later failure is news
    if (listenFailed_) {
        // The same cause again (a retry, a Start that meets it again) is
        // not; any errno counts as a cause of its own where no kind names it.
        const ListenFailure kind = ListenFailureOf(error);
        const int code = kind == ListenFailure::Other ? error.code : 0;
        if (toldNotServed_.insert({int(kind), code}).second)
            Notify(SyncFeedback::Summarised({QString(), ListenFailureReason(error, refusal)},
                                            SyncFeedback::Summary::NotServed));
    }
    Publish();
}

void SyncReporter::SetDatagramNote(const QString &note)
{
    datagramNote_ = note;
    Publish();
}

void SyncReporter::Report(const SyncRecord &r)
{
    walkingWith_.clear();
    if (r.tried.isEmpty()) {
        // An empty list asked nobody: nothing to keep, and the tip and the
        // icon go on showing the last walk that asked someone. Start-up has
        // said so already; a user who asks is told again.
        if (r.interactive)
            Notify(
                SyncFeedback::Summarised(SyncFeedback::EmptyListNotice(), SyncFeedback::Summary::NoServer));
        Publish();
        return;
    }
    last_ = r;
    if (r.Synchronised()) {
        Store(r);
        ForgetServiceMissing();
        toldTooLarge_ = false;
        toldUnconfirmed_ = false;
        toldKeptElsewhere_ = false;
    }
    if (history_) {
        historyTrouble_ = !history_->Append(r);
        if (historyTrouble_ && !toldHistory_) {
            toldHistory_ = true;
            Notify(SyncFeedback::Summarised(SyncFeedback::NoHistoryNotice(),
                                            SyncFeedback::Summary::NoHistory));
        }
    }
    Tell(r);
    Publish();
}

QString SyncReporter::Tip() const
{
    QStringList trouble;
    if (!storeTrouble_.isEmpty())
        trouble << QCoreApplication::translate("bw::SyncReporter", "Result not saved: ") + storeTrouble_;
    if (historyTrouble_)
        trouble << QCoreApplication::translate("bw::SyncReporter", "History not written");
    QString tip = SyncFeedback::TrayTip(last_, trouble.join(u'\n'), QLocale(), walkingWith_);
    const QString listener = listener_ == ListenerState::NotListening && !listenFailed_
        ? QCoreApplication::translate("bw::SyncReporter", "Port 13 server stopped")
        : ListenerTipLine(listener_);
    if (!listener.isEmpty())
        tip += u'\n' + listener;
    if (!datagramNote_.isEmpty())
        tip += u'\n' + datagramNote_;
    return tip;
}

TrayLook SyncReporter::Look() const
{
    TrayLook look;
    look.walkFailed = last_ && SyncFeedback::NeedsAttention(*last_);
    look.notServing = listener_ == ListenerState::NotListening;
    look.needsAttention = look.walkFailed || listenFailed_;
    return look;
}

void SyncReporter::Publish()
{
    if (tipSink_)
        tipSink_(Tip());
    if (lookSink_)
        lookSink_(Look());
}

void SyncReporter::Store(const SyncRecord &r)
{
    const ClockStep step = r.step.value_or(ClockStep{});
    const double contact = DateValue::FromTime(r.instant.toLocalTime().time());
    if (options_.RecordSynchronisation(step.LastDeltaDays(), contact, r.server)) {
        storeTrouble_.clear();
        if (view_)
            view_->ShowSyncStatus(options_.LastChangeText(), options_.LastContactText(),
                                  options_.Settings().LastServer);
        return;
    }
    const QString why = options_.Store().LastError();
    storeTrouble_ = why.isEmpty()
        ? QCoreApplication::translate("bw::SyncReporter", "the settings could not be written")
        : why;
    if (!toldStore_) {
        toldStore_ = true;
        Notify(
            SyncFeedback::Summarised(SyncFeedback::NotSavedNotice(why), SyncFeedback::Summary::NotSaved));
    }
}

void SyncReporter::Tell(const SyncRecord &r)
{
    QStringList unreadableServers;
    for (const TriedEntry &e : r.tried)
        if (e.fate == EntryFate::Unreadable)
            unreadableServers << e.server;
    const bool unreadable = !unreadableServers.isEmpty();

    const QString failed = SyncFeedback::SummaryText(SyncFeedback::Summary::Failed);
    if (r.outcome == SyncOutcome::NoAnswer) {
        // Once for a run of failed walks, and whenever the user asked; the
        // notice says what each entry did.
        if (!toldNoAnswer_ || r.interactive) {
            toldNoAnswer_ = true;
            toldUnreadable_ = toldUnreadable_ || unreadable;
            Notify(SyncFeedback::Summarised(SyncFeedback::NoAnswerNotice(r.tried), failed, true));
        }
        return;
    }
    toldNoAnswer_ = false; // a server answered
    if (unreadable && !toldUnreadable_) {
        toldUnreadable_ = true;
        Notify(SyncFeedback::Summarised(SyncFeedback::UnreadableNotice(unreadableServers),
                                        SyncFeedback::Summary::Unreadable));
    }
    switch (r.outcome) {
    case SyncOutcome::TooLarge:
        // Once a run, unless the user asked: "Update Now" that was held to
        // an earlier notice tells what the server says now.
        if (!toldTooLarge_ || r.interactive) {
            toldTooLarge_ = true;
            Notify(SyncFeedback::Summarised(SyncFeedback::TooLargeNotice(r.server,
                                                                         r.step.value_or(ClockStep{})),
                                            failed, true));
        }
        return;
    case SyncOutcome::Implausible:
    case SyncOutcome::ClockNotSet:
        // Once a run for each kind of refusal, and whenever the user asked.
        if (r.refusal == ClockResult::NotPermitted)
            TellServiceMissing(r.interactive);
        else if (toldRefused_.insert(r.refusal).second || r.interactive)
            Notify(SyncFeedback::Summarised(SyncFeedback::RefusedNotice(r), failed, true));
        return;
    case SyncOutcome::Disagreed:
        Notify(SyncFeedback::Summarised(SyncFeedback::DisagreedNotice(r), failed, true));
        return;
    case SyncOutcome::Unconfirmed:
        // As for a step too large: once until a server's time is taken, the
        // notice offering "Update Now" that takes it.
        if (!toldUnconfirmed_ || r.interactive) {
            toldUnconfirmed_ = true;
            Notify(SyncFeedback::Summarised(SyncFeedback::UnconfirmedNotice(r),
                                            SyncFeedback::Summary::Unconfirmed, true));
        }
        return;
    case SyncOutcome::Stepped:
    case SyncOutcome::InStep:
        // Quiet unless the user asked, or the clock was set on one server's word.
        if (r.interactive)
            Notify(SyncFeedback::SynchronisedNotice(r));
        else if (r.outcome == SyncOutcome::Stepped && r.deadBattery && r.witness.isEmpty())
            Notify(
                SyncFeedback::Summarised(SyncFeedback::OneServerNotice(r), SyncFeedback::MovedSummary(r)));
        return;
    case SyncOutcome::KeptElsewhere:
        // Once a run, until the program keeps the clock again; a user who
        // asked hears what was measured.
        if (!toldKeptElsewhere_ || r.interactive) {
            toldKeptElsewhere_ = true;
            Notify(KeeperFeedback::KeptNotice(r));
        }
        return;
    case SyncOutcome::NoAnswer:
        return;
    }
}

bool SyncReporter::ServiceMissingTold()
{
    if (!serviceMissingTold_)
        serviceMissingTold_ = !options_.Store()
                                   .GetValue(options_.Identity().ExeName, QLatin1String(StateSection),
                                             QLatin1String(ServiceMissingKey), QString())
                                   .isEmpty();
    return *serviceMissingTold_;
}

void SyncReporter::TellServiceMissing(bool asked)
{
    SettingsStore &store = options_.Store();
    const QString app = options_.Identity().ExeName;
    const bool told = ServiceMissingTold();
    if (told && !asked)
        return;
    Notify(SyncFeedback::Summarised(SyncFeedback::ServiceMissingNotice(),
                                    SyncFeedback::Summary::ServiceMissing, true));
    if (told)
        return;
    serviceMissingTold_ = true;
    store.SaveValue(app, QLatin1String(StateSection), QLatin1String(ServiceMissingKey),
                    QStringLiteral("1"));
    store.Commit(app); // a store that refuses tells again next start, no worse
}

void SyncReporter::ForgetServiceMissing()
{
    // The clock could be set: should the service go missing again, that is
    // news worth telling.
    SettingsStore &store = options_.Store();
    const QString app = options_.Identity().ExeName;
    if (!ServiceMissingTold())
        return;
    serviceMissingTold_ = false;
    store.DeleteValue(app, QLatin1String(StateSection), QLatin1String(ServiceMissingKey));
    store.Commit(app);
}

void SyncReporter::Notify(const NoticeText &text)
{
    if (!notifier_)
        return;
    if (text.handOver)
        notifier_->NotifyHandOver(text.title, text.body);
    else if (text.failure)
        notifier_->NotifyFailure(text.title, text.body);
    else
        notifier_->Notify(text.title, text.body);
}

} // namespace bw
