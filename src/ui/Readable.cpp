#include "ui/Readable.h"
#include "ui/SpokenDescriptions.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

#include <cmath>

namespace bw {

namespace {

double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

QColor Mix(const QColor &from, const QColor &to, double t)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto lerp = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()));
}

QString WithoutMnemonic(QString text)
{
    // "&&" is a literal ampersand; a single "&" only marks the access key.
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableGrey(const QColor &grey, const QColor &text, const QColor &background, double ratio)
{
    if (ContrastRatio(grey, background) >= ratio)
        return grey;
    // Walk from the grey towards the text colour in small steps; the first
    // step that is readable keeps as much of the greyed look as possible.
    for (int step = 1; step <= 20; ++step) {
        const QColor c = Mix(grey, text, step / 20.0);
        if (ContrastRatio(c, background) >= ratio)
            return c;
    }
    // The text colour itself is too faint: black or white, whichever is
    // farther from the background.
    return ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background) ? QColor(Qt::black)
                                                                                        : QColor(Qt::white);
}

void KeepDisabledTextReadable(QWidget *field)
{
    // Start from the window's palette, not from a colour set last time: the
    // window has its new palette before the change reaches its children.
    const QPalette pal = field->window()->palette();
    const QColor readable = ReadableGrey(pal.color(QPalette::Disabled, QPalette::Text),
                                         pal.color(QPalette::Active, QPalette::Text),
                                         pal.color(QPalette::Disabled, QPalette::Base));
    QPalette own = field->palette();
    if (own.color(QPalette::Disabled, QPalette::Text) == readable)
        return;
    own.setColor(QPalette::Disabled, QPalette::Text, readable);
    field->setPalette(own);
}

int ButtonWidthNeeded(const QPushButton *button)
{
    const QStyle *style = button->style();
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    return button->fontMetrics().horizontalAdvance(WithoutMnemonic(button->text())) + 2 * (margin + frame);
}

void WidenButtonRow(const QList<QPushButton *> &row)
{
    int width = 0;
    bool cramped = false;
    for (const QPushButton *b : row) {
        const int need = ButtonWidthNeeded(b);
        cramped = cramped || need > b->width();
        width = std::max({width, b->width(), need});
    }
    if (!cramped)
        return;
    // From the right end leftwards, each gap as it was.
    int right = row.last()->geometry().right();
    for (qsizetype i = row.size() - 1; i >= 0; --i) {
        QPushButton *b = row[i];
        const int gap = i > 0 ? b->x() - row[i - 1]->geometry().right() - 1 : 0;
        b->setGeometry(right + 1 - width, b->y(), width, b->height());
        right = b->x() - gap - 1;
    }
}

void NameControlsForAssistiveTech(QWidget *window)
{
    QHash<const QWidget *, QString> labelled;
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->buddy())
            labelled.insert(label->buddy(), WithoutMnemonic(label->text()));
    }
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // A plain frame groups controls: it is named for what they are about.
        if (w->metaObject() == &QFrame::staticMetaObject && w->accessibleName().isEmpty())
            w->setAccessibleName(SpokenName(window->objectName(), w->objectName()));
        // A tab strip's scroll buttons are shown only when its tabs overflow,
        // and are pressed with the mouse: never a stop for the keyboard.
        if (qobject_cast<QToolButton *>(w) && qobject_cast<QTabBar *>(w->parentWidget()))
            w->setFocusPolicy(Qt::NoFocus);
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
            qobject_cast<QAbstractSlider *>(w) || qobject_cast<QAbstractItemView *>(w);
        if (!control)
            continue;
        if (w->accessibleName().isEmpty()) {
            QString name;
            if (const auto *button = qobject_cast<QAbstractButton *>(w))
                name = WithoutMnemonic(button->text());
            if (name.isEmpty())
                name = labelled.value(w);
            if (name.isEmpty())
                name = w->toolTip();
            w->setAccessibleName(name);
        }
    }
    DescribeControls(window);
}

} // namespace bw
