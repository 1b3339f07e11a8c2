#pragma once
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;

namespace bw {

// One entry of a menu as com.canonical.dbusmenu sends it: (ia{sv}av), the
// children being entries of the same kind, each wrapped in a variant.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// An entry's properties: (ia{sv}).
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// Properties an entry no longer has: (ias).
struct DBusMenuRemovedProperties {
    int id = 0;
    QStringList names;
};

// One event of a group: (isvu).
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument &operator<<(QDBusArgument &, const DBusMenuLayoutItem &);
const QDBusArgument &operator>>(const QDBusArgument &, DBusMenuLayoutItem &);
QDBusArgument &operator<<(QDBusArgument &, const DBusMenuItemProperties &);
const QDBusArgument &operator>>(const QDBusArgument &, DBusMenuItemProperties &);
QDBusArgument &operator<<(QDBusArgument &, const DBusMenuRemovedProperties &);
const QDBusArgument &operator>>(const QDBusArgument &, DBusMenuRemovedProperties &);
QDBusArgument &operator<<(QDBusArgument &, const DBusMenuEvent &);
const QDBusArgument &operator>>(const QDBusArgument &, DBusMenuEvent &);

// A QMenu published over com.canonical.dbusmenu, so a StatusNotifierItem host
// can draw it beside the icon and report back which entry was chosen. The
// entries, their captions (the '&' access key becomes DBusMenu's '_'),
// separators, check marks and submenus follow the QMenu as it changes.
class DBusMenuExporter final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)
public:
    DBusMenuExporter(QDBusConnection bus, QString path, QMenu *menu, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    // Whether the object is on the bus (false when the path was taken).
    bool IsExported() const { return exported_; }
    QString Path() const { return path_; }

    // The types above, known to QtDBus; safe to call more than once.
    static void RegisterTypes();
    // A QMenu caption as DBusMenu writes it: "&Help" -> "_Help", "a_b" -> "a__b", "&&" -> "&".
    static QString LabelFor(const QString &caption);

    uint Version() const { return 3; }
    QString TextDirection() const;
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   bw::DBusMenuLayoutItem &layout);
    QList<bw::DBusMenuItemProperties> GetGroupProperties(const QList<int> &ids,
                                                         const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> EventGroup(const QList<bw::DBusMenuEvent> &events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    void ItemsPropertiesUpdated(const QList<bw::DBusMenuItemProperties> &updated,
                                const QList<bw::DBusMenuRemovedProperties> &removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int IdFor(QAction *action);
    QMenu *MenuFor(int id) const;
    QVariantMap PropertiesOf(int id, const QStringList &names) const;
    DBusMenuLayoutItem Layout(int id, int depth, const QStringList &names);
    void Watch(QMenu *menu);
    void ScheduleLayoutUpdate();

    QDBusConnection bus_;
    QString path_;
    QPointer<QMenu> menu_;
    bool exported_ = false;
    uint revision_ = 1;
    bool updatePending_ = false;
    int nextId_ = 1;
    QHash<QAction *, int> ids_;
    QHash<int, QPointer<QAction>> actions_;
};

} // namespace bw

Q_DECLARE_METATYPE(bw::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(bw::DBusMenuItemProperties)
Q_DECLARE_METATYPE(bw::DBusMenuRemovedProperties)
Q_DECLARE_METATYPE(bw::DBusMenuEvent)
