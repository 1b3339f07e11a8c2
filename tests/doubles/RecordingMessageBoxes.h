#pragma once
#include "ui/MessageBoxes.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace bw::test {

// Message boxes that never wait: each call is recorded and answered with
// `answer` at once.
class RecordingMessageBoxes final : public MessageBoxes {
public:
    struct Box {
        QWidget *owner;
        QString text;
        QString title;
        BoxIcon icon;
        BoxButtons buttons;
    };
    QList<Box> shown;
    BoxAnswer answer = BoxAnswer::Ok;
    QStringList *log = nullptr; // shared event log, when a test wants the order
    // Runs while the box is "open", so a test can look at the screen behind it.
    std::function<void(const Box &)> onShow;

    BoxAnswer Show(QWidget *owner, const QString &text, const QString &title, BoxIcon icon,
                   BoxButtons buttons) override
    {
        shown.append({owner, text, title, icon, buttons});
        if (log)
            *log << QStringLiteral("box ") + title + QStringLiteral(": ") + text;
        if (onShow)
            onShow(shown.last());
        return answer;
    }
};

} // namespace bw::test
