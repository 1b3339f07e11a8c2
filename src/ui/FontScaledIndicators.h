#pragma once
#include <QProxyStyle>

namespace bw {

// A style for check boxes whose tick box grows with the font, as their
// caption does; the application's own style otherwise.
class FontScaledIndicators final : public QProxyStyle {
public:
    FontScaledIndicators();
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
};

} // namespace bw
