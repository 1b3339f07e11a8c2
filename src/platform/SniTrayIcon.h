#pragma once
#include "platform/DesktopNotifier.h"
#include "ui/TrayIcon.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>

class QDBusServiceWatcher;

namespace bw {

class DBusMenuExporter;

// One picture of an icon as a StatusNotifierItem sends it: (iiay), the
// pixels ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

// The item's tooltip: (sa(iiay)ss), icon name, pictures, title, text.
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

QDBusArgument &operator<<(QDBusArgument &, const SniPixmap &);
const QDBusArgument &operator>>(const QDBusArgument &, SniPixmap &);
QDBusArgument &operator<<(QDBusArgument &, const SniToolTip &);
const QDBusArgument &operator>>(const QDBusArgument &, SniToolTip &);

class SniItemObject;

// The tray icon as our own StatusNotifierItem (org.kde.StatusNotifierItem on
// the session bus, registered with org.kde.StatusNotifierWatcher), with the
// menu exported over DBusMenu. Qt's QSystemTrayIcon can be an item too, but
// its status is always "Active" and it names no theme icon, so a panel could
// neither tell that something needs the user nor use its own variant of the
// icon. Used only where a watcher is on the bus; QtTrayIcon serves the rest.
//
// While plain, the item names the theme's `bellwarden` icon (when the theme
// has one) and sends the built-in drawings beside it; with a badge it sends
// only the badged drawings, since a host that finds the name would otherwise
// never show the badge. Its status is "NeedsAttention" while something went
// wrong; a server stopped on purpose keeps its badge but stays "Active".
class SniTrayIcon final : public QObject, public TrayIcon {
    Q_OBJECT
public:
    static constexpr const char *WatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *ItemPath = "/StatusNotifierItem";
    static constexpr const char *MenuPath = "/MenuBar";
    static constexpr const char *ThemeIconName = "bellwarden";

    explicit SniTrayIcon(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~SniTrayIcon() override;

    // Whether a StatusNotifierWatcher is on `bus`: then this kind of icon is
    // the one the desktop shows.
    static bool WatcherPresent(const QDBusConnection &bus);

    bool IsAvailable() const override;
    void Add(const QIcon &icon, const QString &tip) override;
    void Remove() override;
    bool IsShown() const override;
    void SetToolTip(const QString &tip) override;
    void ShowMessage(const QString &title, const QString &text) override;
    void ShowFailure(const QString &title, const QString &text) override;
    void ShowHandOver(const QString &title, const QString &text) override;
    void SetMenu(QMenu *menu) override;
    void SetAttention(bool walkFailed, bool notListening, bool needsAttention) override;

    // The bus name the item is registered under (empty while not shown).
    QString ServiceName() const { return serviceName_; }

    // What the item object reads.
    QString Status() const;
    QString IconName() const;
    SniPixmaps IconPixmap() const;
    SniPixmaps AttentionIconPixmap() const;
    SniToolTip ToolTip() const;
    QString MenuObjectPath() const;
    void Activated(int message);

    // An icon's pictures at the sizes a panel uses.
    static SniPixmaps PixmapsOf(const QIcon &icon);

private:
    void RegisterWithWatcher();
    void IconChanged();

    QDBusConnection bus_;
    DesktopNotifier notices_;
    SniItemObject *item_ = nullptr;
    DBusMenuExporter *menu_ = nullptr;
    QPointer<QMenu> menuSource_;
    QDBusServiceWatcher *watcher_ = nullptr;
    QString serviceName_;
    QString tip_;
    QIcon plain_;
    bool walkFailed_ = false;
    bool notListening_ = false;
    bool needsAttention_ = false;
    bool shown_ = false;
    bool watcherUp_ = false; // a StatusNotifierWatcher owns its name on the bus
};

} // namespace bw

Q_DECLARE_METATYPE(bw::SniPixmap)
Q_DECLARE_METATYPE(bw::SniToolTip)
