#pragma once
#include <QColor>
#include <QList>

class QPushButton;
class QWidget;

namespace bw {

// WCAG contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor &a, const QColor &b);

// The colour nearest to `grey` (a style's disabled text) on the way to
// `text` (the enabled text) that reaches `ratio` against `background`. A
// read-only display keeps its greyed look but stays readable.
QColor ReadableGrey(const QColor &grey, const QColor &text, const QColor &background, double ratio = 4.5);

// Gives a disabled display field a disabled-text colour that reaches 4.5:1
// against its disabled background, in whatever palette it has now. Called
// again when the palette changes.
void KeepDisabledTextReadable(QWidget *field);

// Push buttons side by side, left to right: where a caption leaves less
// than the style's margin on either side (a longer translation), every
// button of the row widens to the widest need, and the row keeps its right
// end and its gaps. Buttons that have room are left as they are.
void WidenButtonRow(const QList<QPushButton *> &row);
// The width a button's caption needs with the style's margins around it.
int ButtonWidthNeeded(const QPushButton *button);

// Every control of a window gets an accessible name and description: the
// name from its own text, else from the label that names it (its buddy),
// else from its tooltip; the description says what it does in plain words
// (SpokenDescriptions.h). Names already set are kept.
void NameControlsForAssistiveTech(QWidget *window);

} // namespace bw
