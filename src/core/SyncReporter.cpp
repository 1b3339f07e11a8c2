#include "SyncReporter.h"

#include "DateValue.h"

#include <QCoreApplication>

namespace bw {

void SyncReporter::AtStart()
{
    if (const auto notice = SyncFeedback::NoServersNotice(ClientOn(options_.Settings),
                                                          ServersInUse(options_.Settings)))
        Notify(*notice);
}

void SyncReporter::Report(const SyncRecord &r)
{
    if (r.tried.isEmpty()) {
        // An empty list asked nobody: nothing to keep. Start-up has said so
        // already; a user who asks is told again.
        if (r.interactive)
            Notify(SyncFeedback::EmptyListNotice());
        return;
    }
    last_ = r;
    if (r.Synchronised()) {
        Store(r);
        ForgetServiceMissing();
        toldTooLarge_ = false;
    }
    if (history_) {
        historyTrouble_ = !history_->Append(r);
        if (historyTrouble_ && !toldHistory_) {
            toldHistory_ = true;
            Notify(SyncFeedback::NoHistoryNotice());
        }
    }
    Tell(r);
    if (tipSink_)
        tipSink_(Tip());
}

QString SyncReporter::Tip() const
{
    QStringList trouble;
    if (!storeTrouble_.isEmpty())
        trouble << QCoreApplication::translate("bw::SyncReporter", "Result not saved: ") + storeTrouble_;
    if (historyTrouble_)
        trouble << QCoreApplication::translate("bw::SyncReporter", "History not written");
    return SyncFeedback::TrayTip(last_, trouble.join(u'\n'));
}

void SyncReporter::Store(const SyncRecord &r)
{
    const ClockStep step = r.step.value_or(ClockStep{});
    const double contact = DateValue::FromTime(r.instant.toLocalTime().time());
    if (options_.RecordSynchronisation(step.LastDeltaDays(), contact, r.server)) {
        storeTrouble_.clear();
        if (view_)
            view_->ShowSyncStatus(options_.LastChangeText(), options_.LastContactText(),
                                  options_.Settings.LastServer);
        return;
    }
    const QString why = options_.Store().LastError();
    storeTrouble_ = why.isEmpty()
        ? QCoreApplication::translate("bw::SyncReporter", "the settings could not be written")
        : why;
    if (!toldStore_) {
        toldStore_ = true;
        Notify(SyncFeedback::NotSavedNotice(why));
    }
}

void SyncReporter::Tell(const SyncRecord &r)
{
    QStringList unreadableServers;
    for (const TriedEntry &e : r.tried)
        if (e.fate == EntryFate::Unreadable)
            unreadableServers << e.server;
    const bool unreadable = !unreadableServers.isEmpty();

    if (r.outcome == SyncOutcome::NoAnswer) {
        // Once for a run of failed walks; the notice says what each entry did.
        if (!toldNoAnswer_) {
            toldNoAnswer_ = true;
            toldUnreadable_ = toldUnreadable_ || unreadable;
            Notify(SyncFeedback::NoAnswerNotice(r.tried));
        }
        return;
    }
    toldNoAnswer_ = false; // a server answered
    if (unreadable && !toldUnreadable_) {
        toldUnreadable_ = true;
        Notify(SyncFeedback::UnreadableNotice(unreadableServers));
    }
    switch (r.outcome) {
    case SyncOutcome::TooLarge:
        // Once a run, unless the user asked: "Update Now" that was held to
        // an earlier notice tells what the server says now.
        if (!toldTooLarge_ || r.interactive) {
            toldTooLarge_ = true;
            Notify(SyncFeedback::TooLargeNotice(r.server, r.step.value_or(ClockStep{})));
        }
        return;
    case SyncOutcome::Implausible:
    case SyncOutcome::ClockNotSet:
        if (r.refusal == ClockResult::NotPermitted)
            TellServiceMissing();
        else if (toldRefused_.insert(r.refusal).second)
            Notify(SyncFeedback::RefusedNotice(r));
        return;
    case SyncOutcome::Disagreed:
        Notify(SyncFeedback::DisagreedNotice(r));
        return;
    case SyncOutcome::Stepped:
        if (r.deadBattery && r.witness.isEmpty())
            Notify(SyncFeedback::UnconfirmedNotice(r));
        return;
    case SyncOutcome::InStep:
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

void SyncReporter::TellServiceMissing()
{
    SettingsStore &store = options_.Store();
    const QString app = options_.Identity().ExeName;
    if (ServiceMissingTold())
        return;
    serviceMissingTold_ = true;
    Notify(SyncFeedback::ServiceMissingNotice());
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
    if (notifier_)
        notifier_->Notify(text.title, text.body);
}

} // namespace bw
