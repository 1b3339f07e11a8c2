/*
 * Enlarges check-box indicators in proportion to the widget's font by scaling the base style's
 * metrics.
 */
#include "ui/FontScaledIndicators.h"

#include "ui/Twips.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

#include <cmath>

namespace bw {

// QProxyStyle owns the style it is given, so it gets a fresh instance, not the application's
// shared one.
FontScaledIndicators::FontScaledIndicators()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
}

int FontScaledIndicators::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                      const QWidget *widget) const
{
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    if (widget && (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight))
        return int(std::lround(base * LayoutScale(widget->font())));
    return base;
}

} // namespace bw
