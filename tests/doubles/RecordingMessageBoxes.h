#pragma once
#include "ui/MessageBoxes.h"

#include <QList>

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

    BoxAnswer Show(QWidget *owner, const QString &text, const QString &title, BoxIcon icon,
                   BoxButtons buttons) override
    {
        shown.append({owner, text, title, icon, buttons});
        return answer;
    }
};

} // namespace bw::test
