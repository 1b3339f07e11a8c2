#include "ui/frmAbout.h"

#include "BuildIdentity.h"
#include "ui/AlarmClockIcon.h"
#include "ui/Readable.h"
#include "ui/Twips.h"

#include <QLabel>
#include <algorithm>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace bw {

namespace {

// An etched separator: a shadow line with a highlight under it, both from
// the palette, so it reads on light and dark themes alike.
class EtchedLine final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(0, 0, width() - 1, 0);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(0, 1, width() - 1, 1);
    }
};

} // namespace

QString VersionText(int major, int minor, int revision)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
}

frmAbout::frmAbout(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(AlarmClockIcon());
    FitFontToScreen(this, 5730, 2580);
    setFixedSize(Twips(this, 5730), Twips(this, 2580));

    picIcon_ = new QLabel(this);
    picIcon_->setObjectName(QStringLiteral("picIcon"));
    // The picture box sizes itself to the picture: 32 pixels at 96 dpi and
    // an 8-point face, drawn afresh for larger layouts and finer screens.
    const int picture = Twips(this, 480);
    picIcon_->setPixmap(AlarmClockPixmap(picture, devicePixelRatioF()));
    picIcon_->setGeometry(Twips(this, 240), Twips(this, 240), picture, picture);
    picIcon_->setAccessibleName(QStringLiteral("Bellwarden's icon, an alarm clock"));

    lblTitle_ = new QLabel(QStringLiteral("Application Title"), this);
    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    lblTitle_->setGeometry(TwipsRect(this, 1050, 240, 3885, 240));

    lblVersion_ = new QLabel(QStringLiteral("Version"), this);
    lblVersion_->setObjectName(QStringLiteral("lblVersion"));
    lblVersion_->setGeometry(TwipsRect(this, 1050, 480, 3885, 225));

    lblDescription_ = new QLabel(QStringLiteral("App Description"), this);
    lblDescription_->setObjectName(QStringLiteral("lblDescription"));
    lblDescription_->setGeometry(TwipsRect(this, 1050, 840, 3885, 1170));
    lblDescription_->setWordWrap(true);
    lblDescription_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    line_ = new EtchedLine(this);
    line_->setObjectName(QStringLiteral("Line1"));
    line_->setGeometry(Twips(this, 120), Twips(this, 2040), Twips(this, 5684 - 120), 2);

    lblAuthor_ = new QLabel(QCoreApplication::translate("bw::build", build::Author), this);
    lblAuthor_->setObjectName(QStringLiteral("lblAuthor"));
    lblAuthor_->setGeometry(TwipsRect(this, 120, 2160, 2415, 255));
    // One line: a longer credit may use the room up to the OK button.
    if (lblAuthor_->sizeHint().width() > lblAuthor_->width())
        lblAuthor_->resize(std::min(lblAuthor_->sizeHint().width(), Twips(this, 4245 - 120 - 120)),
                           lblAuthor_->height());

    cmdOK_ = new QPushButton(tr("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setGeometry(TwipsRect(this, 4245, 2160, 1260, 345));
    cmdOK_->setToolTip(tr("Click OK to Dismiss Dialog"));
    // Enter presses the default button; Esc rejects the dialog, which closes
    // it all the same, so OK is the cancel button too.
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);

    Load(build::VersionMajor, build::VersionMinor, build::VersionRevision);

    // Manual start-up position: the client area's corner at a fixed place.
    QPoint place(Twips(this, 2340), Twips(this, 1935));
    if (const QScreen *screen = this->screen())
        place = KeptOnScreen(screen->geometry().topLeft() + place, size(), screen->availableGeometry());
    setGeometry(QRect(place, size()));
    NameControlsForAssistiveTech(this);
}

void frmAbout::Load(int major, int minor, int revision)
{
    const QString title = QString::fromUtf8(build::Title);
    setWindowTitle(tr("About %1").arg(title));
    lblVersion_->setText(tr("Version %1").arg(VersionText(major, minor, revision)));
    lblTitle_->setText(title);
    lblDescription_->setText(QCoreApplication::translate("bw::build", build::Description));
    FitDescription();
}

void frmAbout::FitDescription()
{
    // The box was sized for a narrower font. The text keeps the font of
    // the rest of the box: it takes the room to the right, up to the margin
    // the separator keeps, and then the box grows downwards, taking the
    // line, the credit and OK with it.
    const QRect design = TwipsRect(this, 1050, 840, 3885, 1170);
    QRect r = design;
    if (lblDescription_->heightForWidth(r.width()) > r.height())
        r.setRight(Twips(this, 5730 - 120) - 1);
    r.setHeight(std::max(design.height(), lblDescription_->heightForWidth(r.width())));
    lblDescription_->setGeometry(r);
    const int extra = r.height() - design.height();
    line_->move(line_->x(), Twips(this, 2040) + extra);
    lblAuthor_->move(lblAuthor_->x(), Twips(this, 2160) + extra);
    cmdOK_->move(cmdOK_->x(), Twips(this, 2160) + extra);
    setFixedSize(Twips(this, 5730), Twips(this, 2580) + extra);
}

} // namespace bw
