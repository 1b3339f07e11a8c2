#pragma once
#include <QString>

class QWidget;

namespace bw {

enum class BoxIcon { Information, Critical, Warning };
enum class BoxButtons { Ok, OkCancel };
enum class BoxAnswer { Ok, Cancel };

// Modal message boxes. Where no one can answer a box (no display), the
// backend writes the message to standard error and returns at once.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual BoxAnswer Show(QWidget *owner, const QString &text, const QString &title, BoxIcon icon,
                           BoxButtons buttons) = 0;
};

} // namespace bw
