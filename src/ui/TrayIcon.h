#pragma once
#include "core/SyncFeedback.h"

#include <QString>
#include <functional>

class QIcon;
class QMenu;

namespace bw {

// The program's icon in the desktop's notification area. Mouse activity on
// the icon is reported as the classic mouse message numbers (see TrayMouse.h),
// so the decision what to do stays the same whatever the desktop.
class TrayIcon {
public:
    using MouseHandler = std::function<void(int message)>;

    virtual ~TrayIcon() = default;
    // Whether the desktop offers a notification area at all.
    virtual bool IsAvailable() const = 0;
    virtual void Add(const QIcon &icon, const QString &tip) = 0;
    virtual void Remove() = 0;
    virtual bool IsShown() const = 0;
    // The tip shown when the pointer rests on the icon; may be several lines.
    virtual void SetToolTip(const QString &tip) = 0;
    // A passing message near the icon (a balloon or a desktop notification).
    virtual void ShowMessage(const QString &title, const QString &text) = 0;
    // The same for something that went wrong: where the desktop can, the
    // notice offers "Update Now" and "Help".
    virtual void ShowFailure(const QString &title, const QString &text) { ShowMessage(title, text); }
    // The same for "another service keeps the clock": where the desktop
    // can, the notice offers to hand the clock to this program.
    virtual void ShowHandOver(const QString &title, const QString &text) { ShowMessage(title, text); }
    // The popup menu, for a notification area that shows an icon's menu
    // itself (a StatusNotifierItem host places it beside the icon). The
    // program still opens it on a press where the desktop reports one.
    virtual void SetMenu(QMenu *) {}
    // What the icon shows besides "running": a badge while the last walk
    // failed or was refused, and one while the server is switched on but
    // not listening. Both false: the plain icon. `needsAttention` is false
    // for a listener stopped on purpose: the badge shows it is off, and
    // nothing calls the user.
    virtual void SetAttention(bool walkFailed, bool notListening, bool needsAttention) = 0;

    void SetMouseHandler(MouseHandler handler) { handler_ = std::move(handler); }
    // What the user chose in one of the icon's notices.
    using NoticeHandler = std::function<void(NoticeAction)>;
    void SetNoticeHandler(NoticeHandler handler) { noticeHandler_ = std::move(handler); }

protected:
    void ReportMouse(int message)
    {
        if (handler_)
            handler_(message);
    }
    void ReportNotice(NoticeAction action)
    {
        if (noticeHandler_)
            noticeHandler_(action);
    }

private:
    MouseHandler handler_;
    NoticeHandler noticeHandler_;
};

} // namespace bw
