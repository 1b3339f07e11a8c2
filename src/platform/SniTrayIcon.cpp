/*
 * Publishes a StatusNotifierItem on D-Bus, announces it to the watcher and answers the host's
 * property reads from the state kept in SniTrayIcon. Setters store the new state first and then
 * emit a change signal through item_, because the host answers the signal by reading the
 * properties again. While the item is not shown, item_ is null and setters just store what a later
 * Add will publish. Presses travel the other way, from the host through SniItemObject to Activate
 * or ContextMenu, and leave as ReportMouse from the event loop.
 */
#include "platform/SniTrayIcon.h"

#include "platform/DBusMenuExporter.h"
#include "ui/AlarmClockIcon.h"
#include "ui/TrayMouse.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QtEndian>

#include <algorithm>

namespace bw {

// The order and types of the fields are the wire format. Qt derives the D-Bus signature by running
// this operator on an empty value, so a change here changes the type that hosts see, and the
// reading operator must follow it.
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

// Writes the pictures through the SniPixmap operator, so the nested part of the signature comes
// from there.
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
class SniItemObject final : public QObject, protected QDBusContext {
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
    Q_PROPERTY(QString IconAccessibleDesc READ IconAccessibleDesc)
    Q_PROPERTY(QString AttentionAccessibleDesc READ AttentionAccessibleDesc)
public:
    // The reference stays good because the icon owns this object and deletes it in Remove, which
    // its destructor calls too.
    explicit SniItemObject(SniTrayIcon &icon) : icon_(icon) {}

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return QStringLiteral("bellwarden"); }
    QString Title() const { return QCoreApplication::applicationName(); }
    QString Status() const { return icon_.Status(); }
    int WindowId() const { return 0; }
    // Shared by the string properties the item leaves blank. With no AttentionIconName, a host has
    // to take the drawings from AttentionIconPixmap.
    QString Empty() const { return {}; }
    QString IconName() const { return icon_.IconName(); }
    SniPixmaps IconPixmap() const { return icon_.IconPixmap(); }
    SniPixmaps NoPixmaps() const { return {}; }
    SniPixmaps AttentionIconPixmap() const { return icon_.AttentionIconPixmap(); }
    SniToolTip ToolTip() const { return icon_.ToolTip(); }
    bool ItemIsMenu() const { return icon_.ItemIsMenu(); }
    QDBusObjectPath Menu() const { return QDBusObjectPath(icon_.MenuObjectPath()); }
    QString IconAccessibleDesc() const { return icon_.AccessibleDescription(); }
    QString AttentionAccessibleDesc() const { return icon_.AttentionAccessibleDescription(); }

public slots:
    // sendErrorReply comes from QDBusContext and needs a D-Bus call in progress, so this slot is
    // for the bus and not for direct calls from C++. The position the host sends is ignored.
    void Activate(int, int)
    {
        // The item is its menu: a host that shows the menu only when the
        // press is refused (Plasma) shows it now, its own, on either button.
        if (icon_.ItemIsMenu())
            sendErrorReply(QDBusError::NotSupported, QStringLiteral("the item is its menu"));
        else
            icon_.Activate();
    }
    void ContextMenu(int, int) { icon_.ContextMenu(); }
    // The empty slots are still exported, so a host that calls them gets an ordinary reply and not
    // an unknown-method error.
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

// Inner types come first: the signature of the list is built from that of SniPixmap, and the
// tooltip's from that of the list.
void RegisterTypes()
{
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
}

} // namespace

// notices_ is built from the member bus_, as the parameter has been moved from by then. This
// relies on bus_ being declared before notices_.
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
    // This also covers an item added while no watcher was running: it is announced as soon as one
    // appears.
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        watcherUp_ = true;
        if (shown_)
            RegisterWithWatcher();
    });
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { watcherUp_ = false; });
    // The watcher object reports changes alone, so the present state is asked for once. Asking
    // after the connections are made means a change in between is not lost.
    watcherUp_ = WatcherPresent(bus_);
    symbolic_ = PanelIsSymbolic(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

bool SniTrayIcon::PanelIsSymbolic(const QString &currentDesktop)
{
    // GNOME Shell, also as a distribution's variant ("ubuntu:GNOME").
    const QStringList desktops = currentDesktop.split(u':', Qt::SkipEmptyParts);
    // Whole entries are compared, ignoring case: "ubuntu:GNOME" gives ubuntu and GNOME, and the
    // second matches. An unset variable gives no entries and so false.
    return std::any_of(desktops.cbegin(), desktops.cend(), [](const QString &d) {
        return d.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0 ||
            d.compare(QLatin1String("GNOME-Classic"), Qt::CaseInsensitive) == 0;
    });
}

void SniTrayIcon::SetSymbolic(bool symbolic)
{
    if (symbolic == symbolic_)
        return;
    symbolic_ = symbolic;
    IconChanged();
}

SniTrayIcon::~SniTrayIcon()
{
    // Takes the name and the object off the bus while bus_ still exists; does nothing when the
    // item is not shown.
    Remove();
}

bool SniTrayIcon::WatcherPresent(const QDBusConnection &bus)
{
    // value() waits for the bus to reply, which is why the constructor asks once and IsAvailable
    // reads watcherUp_. Without a connection, or on an error reply, the answer is false.
    const QDBusConnectionInterface *iface = bus.isConnected() ? bus.interface() : nullptr;
    return iface && iface->isServiceRegistered(QString::fromLatin1(WatcherService)).value();
}

bool SniTrayIcon::IsAvailable() const
{
    return watcherUp_;
}

void SniTrayIcon::Add(const QIcon &icon, const QString &tip)
{
    // Kept before anything can fail, so the item object has the right values from its first read.
    // A second Add while shown replaces the icon and tip without registering again.
    plain_ = icon;
    tip_ = tip;
    if (shown_) {
        IconChanged();
        emit item_->NewToolTip();
        return;
    }
    // Failure here or below is not reported: the caller learns of it from IsShown.
    if (!bus_.isConnected())
        return;
    // One name per item, as a host expects: the process and a count.
    static int count = 0;
    // In process 4711 the second name is org.kde.StatusNotifierItem-4711-2. The count also rises
    // when registration fails, so a name is not used twice in one process.
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++count);
    item_ = new SniItemObject(*this);
    // The object goes up before the name, so whoever sees the name already finds the item behind
    // it. If either step fails, the item is deleted and shown_ stays false.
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
    // A menu set before Add was just remembered and is exported now, ahead of the announcement, so
    // the host's first read of Menu can get its path. menuSource_ turns null by itself if the
    // QMenu has been destroyed.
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
    // Given a bus name, hosts look for the item at the conventional path, the one in ItemPath.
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
    // The exporter goes but menuSource_ stays, so a later Add exports the same menu again.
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

// The old exporter is deleted before the new one is made because both use MenuPath. A null menu
// ends the export, after which ItemIsMenu is false and a left press is reported to the program.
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

// When a server is stopped on purpose, notListening turns true and needsAttention stays false: the
// badge changes, so the icon signals go out, but Status() is "Active" before and after, so
// NewStatus does not.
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

// Both pictures depend on the badges and on the symbolic style, so the host is told to read both
// again.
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

// An empty name makes the host fall back on IconPixmap. That is wanted with a badge, and needed
// when the theme lacks the icon.
QString SniTrayIcon::IconName() const
{
    if (walkFailed_ || notListening_)
        return {};
    // The symbolic icon is installed beside the full-colour one.
    if (!QIcon::hasThemeIcon(QString::fromLatin1(ThemeIconName)))
        return {};
    return QString::fromLatin1(symbolic_ ? SymbolicIconName : ThemeIconName);
}

QIcon SniTrayIcon::Badged() const
{
    const TrayBadges badges{walkFailed_, notListening_};
    return symbolic_ ? SymbolicTrayClockIcon(badges) : TrayClockIcon(badges);
}

// Badged drawings are answered here too, since an item that stays "Active" is shown with its
// normal icon. In the symbolic style the icon given to Add is not used.
SniPixmaps SniTrayIcon::IconPixmap() const
{
    if (walkFailed_ || notListening_)
        return AttentionIconPixmap();
    if (symbolic_)
        return PixmapsOf(Badged());
    return PixmapsOf(plain_.isNull() ? TrayClockIcon({}) : plain_);
}

// Depends on the badges and not on needsAttention_: without a badge the list is empty, whatever
// the status.
SniPixmaps SniTrayIcon::AttentionIconPixmap() const
{
    if (!walkFailed_ && !notListening_)
        return {};
    return PixmapsOf(Badged());
}

// The case with both faults must be tested first, or the failed synchronisation would hide the
// server's state. needsAttention_ tells a server that could not listen from one that was stopped.
QString SniTrayIcon::AccessibleDescription() const
{
    // What the badges say, in words.
    if (walkFailed_ && notListening_)
        return tr("Bellwarden: the last synchronisation failed, and port 13 is not served");
    if (walkFailed_)
        return tr("Bellwarden: the last synchronisation failed");
    if (notListening_ && needsAttention_)
        return tr("Bellwarden: the time server could not listen on port 13");
    if (notListening_)
        return tr("Bellwarden: the time server is stopped");
    return tr("Bellwarden is running");
}

QString SniTrayIcon::AttentionAccessibleDescription() const
{
    return walkFailed_ || notListening_ ? AccessibleDescription() : QString();
}

// The tip "A", "B <1>", "C" on three lines gives the title A and the text "B &lt;1&gt;" and C. The
// text is escaped because hosts may read it as markup. An empty tip still splits into one empty
// string, so takeFirst has something to take.
SniToolTip SniTrayIcon::ToolTip() const
{
    // The first line is the heading, the rest the text beneath it.
    QStringList lines = tip_.split(u'\n');
    SniToolTip t;
    t.title = lines.takeFirst();
    t.text = lines.join(u'\n').toHtmlEscaped();
    return t;
}

// D-Bus allows no empty object path, so a placeholder is sent when there is no menu. The condition
// must stay the same as in ItemIsMenu, or a host would be told of a menu it cannot find.
QString SniTrayIcon::MenuObjectPath() const
{
    return menu_ && menu_->IsExported() ? menu_->Path() : QStringLiteral("/NO_DBUSMENU");
}

bool SniTrayIcon::ItemIsMenu() const
{
    return menu_ && menu_->IsExported();
}

void SniTrayIcon::Activate()
{
    // Only while there is no menu to export: with one, the host shows it
    // and the program's own popup stays shut, so there is one menu.
    if (!ItemIsMenu())
        Report(TrayMessage::LeftButtonDown);
}

void SniTrayIcon::ContextMenu()
{
    // The host asks the item to show its menu itself.
    Report(TrayMessage::RightButtonDown);
}

// With this as the context object, a queued press is dropped if the icon is destroyed before the
// event loop reaches it.
void SniTrayIcon::Report(int message)
{
    // After the reply: the host's call must not wait for what the press opens.
    QMetaObject::invokeMethod(
        this, [this, message] { ReportMouse(message); }, Qt::QueuedConnection);
}

// Width and height are taken from the image made, as a QIcon may return another size than the one
// asked for. An icon without pictures gives an empty list.
SniPixmaps SniTrayIcon::PixmapsOf(const QIcon &icon)
{
    SniPixmaps result;
    for (const int size : {16, 22, 24, 32, 48}) {
        const QImage image =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniPixmap p{image.width(), image.height(), {}};
        // Four bytes a pixel: a 22 by 22 picture takes 1936 bytes.
        p.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<uchar *>(p.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            // A pixel is one number, 0xAARRGGBB, in the machine's own byte order. Written
            // big-endian, 0xFF102030 becomes the bytes FF 10 20 30 on any processor, which is the
            // order the item format asks for.
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(row[x], out);
        }
        result << p;
    }
    return result;
}

} // namespace bw

#include "SniTrayIcon.moc"
