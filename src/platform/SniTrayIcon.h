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
// Screen readers hear the same state from the item's accessible
// descriptions.
//
// The menu is the host's to show, on either button (ItemIsMenu): a host
// that can draw it opens it itself, and a left press reported all the same
// (Activate) is refused, which a host answers by showing its menu; so the
// program never opens its own popup beside it. Only a host that asks the
// item to (ContextMenu), or an item with no menu to export, gets the
// program's popup.
//
// Where the panel draws its icons in one light colour (GNOME Shell, whose
// AppIndicator extension hosts the item), the item names the theme's
// `bellwarden-symbolic` and sends a drawing in that style.
class SniTrayIcon final : public QObject, public TrayIcon {
    Q_OBJECT
public:
    static constexpr const char *WatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *ItemPath = "/StatusNotifierItem";
    static constexpr const char *MenuPath = "/MenuBar";
    static constexpr const char *ThemeIconName = "bellwarden";
    static constexpr const char *SymbolicIconName = "bellwarden-symbolic";

    explicit SniTrayIcon(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~SniTrayIcon() override;

    // Whether a StatusNotifierWatcher is on `bus`: then this kind of icon is
    // the one the desktop shows.
    static bool WatcherPresent(const QDBusConnection &bus);
    // Whether the desktop named (XDG_CURRENT_DESKTOP, a colon-separated
    // list) draws its panel's icons symbolically.
    static bool PanelIsSymbolic(const QString &currentDesktop);
    // Set from the environment at construction; for tests.
    void SetSymbolic(bool symbolic);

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
    bool ItemIsMenu() const;
    QString AccessibleDescription() const;
    QString AttentionAccessibleDescription() const;
    // The host's presses: a left one (Activate; not called while the item
    // is its menu) and a request to show the menu (ContextMenu).
    void Activate();
    void ContextMenu();

    // An icon's pictures at the sizes a panel uses.
    static SniPixmaps PixmapsOf(const QIcon &icon);

private:
    void RegisterWithWatcher();
    void IconChanged();
    void Report(int message);
    QIcon Badged() const;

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
    bool symbolic_ = false;
};

} // namespace bw

Q_DECLARE_METATYPE(bw::SniPixmap)
Q_DECLARE_METATYPE(bw::SniToolTip)
