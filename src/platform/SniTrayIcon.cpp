#include "platform/SniTrayIcon.h"

#include "platform/DBusMenuExporter.h"
#include "ui/AlarmClockIcon.h"
#include "ui/TrayMouse.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QtEndian>

namespace bw {

QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &p)
{
    arg.beginStructure();
    arg << p.width << p.height << p.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &p)
{
    arg.beginStructure();
    arg >> p.width >> p.height >> p.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &t)
{
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &t)
{
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
    arg.endStructure();
    return arg;
}

// The object a StatusNotifierItem host talks to. It holds nothing itself:
// every property is read from the icon when asked.
class SniItemObject final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconThemePath READ Empty)
    Q_PROPERTY(QString IconName READ IconName)
    Q_PROPERTY(bw::SniPixmaps IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(bw::SniPixmaps OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(bw::SniPixmaps AttentionIconPixmap READ AttentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ Empty)
    Q_PROPERTY(bw::SniToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)
public:
    explicit SniItemObject(SniTrayIcon &icon) : icon_(icon) {}

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return QStringLiteral("bellwarden"); }
    QString Title() const { return QCoreApplication::applicationName(); }
    QString Status() const { return icon_.Status(); }
    int WindowId() const { return 0; }
    QString Empty() const { return {}; }
    QString IconName() const { return icon_.IconName(); }
    SniPixmaps IconPixmap() const { return icon_.IconPixmap(); }
    SniPixmaps NoPixmaps() const { return {}; }
    SniPixmaps AttentionIconPixmap() const { return icon_.AttentionIconPixmap(); }
    SniToolTip ToolTip() const { return icon_.ToolTip(); }
    // The host shows the menu on a right press and reports a left one.
    bool ItemIsMenu() const { return false; }
    QDBusObjectPath Menu() const { return QDBusObjectPath(icon_.MenuObjectPath()); }

public slots:
    void Activate(int, int) { icon_.Activated(TrayMessage::LeftButtonDown); }
    void ContextMenu(int, int) { icon_.Activated(TrayMessage::RightButtonDown); }
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString &) {}
    void ProvideXdgActivationToken(const QString &) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    SniTrayIcon &icon_;
};

namespace {

void RegisterTypes()
{
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
}

} // namespace

SniTrayIcon::SniTrayIcon(QDBusConnection bus, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), notices_(bus_, stderr, this)
{
    connect(&notices_, &DesktopNotifier::ActionChosen, this, [this](NoticeAction a) { ReportNotice(a); });
    RegisterTypes();
    DBusMenuExporter::RegisterTypes();
    // A watcher that restarts (the panel was restarted) has forgotten the item.
    // Its presence is followed here, so asking whether there is a tray (for
    // every notice) never waits on the bus.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(WatcherService), bus_,
                                       QDBusServiceWatcher::WatchForRegistration |
                                           QDBusServiceWatcher::WatchForUnregistration,
                                       this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        watcherUp_ = true;
        if (shown_)
            RegisterWithWatcher();
    });
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { watcherUp_ = false; });
    watcherUp_ = WatcherPresent(bus_);
}

SniTrayIcon::~SniTrayIcon()
{
    Remove();
}

bool SniTrayIcon::WatcherPresent(const QDBusConnection &bus)
{
    const QDBusConnectionInterface *iface = bus.isConnected() ? bus.interface() : nullptr;
    return iface && iface->isServiceRegistered(QString::fromLatin1(WatcherService)).value();
}

bool SniTrayIcon::IsAvailable() const
{
    return watcherUp_;
}

void SniTrayIcon::Add(const QIcon &icon, const QString &tip)
{
    plain_ = icon;
    tip_ = tip;
    if (shown_) {
        IconChanged();
        emit item_->NewToolTip();
        return;
    }
    if (!bus_.isConnected())
        return;
    // One name per item, as a host expects: the process and a count.
    static int count = 0;
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++count);
    item_ = new SniItemObject(*this);
    if (!bus_.registerObject(QString::fromLatin1(ItemPath), item_,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                 QDBusConnection::ExportAllProperties) ||
        !bus_.registerService(name)) {
        bus_.unregisterObject(QString::fromLatin1(ItemPath));
        delete item_;
        item_ = nullptr;
        return;
    }
    serviceName_ = name;
    if (menuSource_ && !menu_)
        menu_ = new DBusMenuExporter(bus_, QString::fromLatin1(MenuPath), menuSource_, this);
    shown_ = true;
    RegisterWithWatcher();
}

void SniTrayIcon::RegisterWithWatcher()
{
    const QString watcher = QString::fromLatin1(WatcherService);
    QDBusMessage call = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                       watcher,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    bus_.asyncCall(call); // nothing to do with the answer: a watcher that comes later is told again
}

void SniTrayIcon::Remove()
{
    if (!shown_)
        return;
    shown_ = false;
    // The watcher drops the item when its name goes.
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(QString::fromLatin1(ItemPath));
    serviceName_.clear();
    delete menu_;
    menu_ = nullptr;
    delete item_;
    item_ = nullptr;
}

bool SniTrayIcon::IsShown() const
{
    return shown_;
}

void SniTrayIcon::SetToolTip(const QString &tip)
{
    if (tip == tip_)
        return;
    tip_ = tip;
    if (item_)
        emit item_->NewToolTip();
}

void SniTrayIcon::ShowMessage(const QString &title, const QString &text)
{
    notices_.Notify(title, text);
}

void SniTrayIcon::ShowFailure(const QString &title, const QString &text)
{
    notices_.NotifyFailure(title, text);
}

void SniTrayIcon::ShowHandOver(const QString &title, const QString &text)
{
    notices_.NotifyHandOver(title, text);
}

void SniTrayIcon::SetMenu(QMenu *menu)
{
    if (menu == menuSource_)
        return;
    menuSource_ = menu;
    delete menu_;
    menu_ = nullptr;
    if (shown_ && menu)
        menu_ = new DBusMenuExporter(bus_, QString::fromLatin1(MenuPath), menu, this);
}

void SniTrayIcon::SetAttention(bool walkFailed, bool notListening, bool needsAttention)
{
    if (walkFailed == walkFailed_ && notListening == notListening_ && needsAttention == needsAttention_)
        return;
    const QString before = Status();
    const bool badgesChanged = walkFailed != walkFailed_ || notListening != notListening_;
    walkFailed_ = walkFailed;
    notListening_ = notListening;
    needsAttention_ = needsAttention;
    if (badgesChanged)
        IconChanged();
    if (item_ && Status() != before)
        emit item_->NewStatus(Status());
}

void SniTrayIcon::IconChanged()
{
    if (!item_)
        return;
    emit item_->NewIcon();
    emit item_->NewAttentionIcon();
}

QString SniTrayIcon::Status() const
{
    return needsAttention_ ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
}

QString SniTrayIcon::IconName() const
{
    if (walkFailed_ || notListening_)
        return {};
    return QIcon::hasThemeIcon(QString::fromLatin1(ThemeIconName)) ? QString::fromLatin1(ThemeIconName)
                                                                   : QString();
}

SniPixmaps SniTrayIcon::IconPixmap() const
{
    if (walkFailed_ || notListening_)
        return AttentionIconPixmap();
    return PixmapsOf(plain_.isNull() ? TrayClockIcon({}) : plain_);
}

SniPixmaps SniTrayIcon::AttentionIconPixmap() const
{
    if (!walkFailed_ && !notListening_)
        return {};
    return PixmapsOf(TrayClockIcon({walkFailed_, notListening_}));
}

SniToolTip SniTrayIcon::ToolTip() const
{
    // The first line is the heading, the rest the text beneath it.
    QStringList lines = tip_.split(u'\n');
    SniToolTip t;
    t.title = lines.takeFirst();
    t.text = lines.join(u'\n').toHtmlEscaped();
    return t;
}

QString SniTrayIcon::MenuObjectPath() const
{
    return menu_ && menu_->IsExported() ? menu_->Path() : QStringLiteral("/NO_DBUSMENU");
}

void SniTrayIcon::Activated(int message)
{
    // After the reply: the host's call must not wait for what the press opens.
    QMetaObject::invokeMethod(
        this, [this, message] { ReportMouse(message); }, Qt::QueuedConnection);
}

SniPixmaps SniTrayIcon::PixmapsOf(const QIcon &icon)
{
    SniPixmaps result;
    for (const int size : {16, 22, 24, 32, 48}) {
        const QImage image =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniPixmap p{image.width(), image.height(), {}};
        p.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<uchar *>(p.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(row[x], out);
        }
        result << p;
    }
    return result;
}

} // namespace bw

#include "SniTrayIcon.moc"
