/*
 * Serves a QMenu to a D-Bus host: the host asks for the layout, and its events come back as
 * triggers on the QActions. Layout walks the menu from id 0, the root, gives each action it meets
 * a number through IdFor, and puts an event filter on each menu it opens. Later calls name entries
 * by those numbers, so a host learns them from GetLayout before it can use them. Changes seen by
 * the filter are gathered into one raised revision and one LayoutUpdated signal, after which the
 * host can fetch the layout again.
 */
#include "platform/DBusMenuExporter.h"

#include <QAction>
#include <QActionGroup>
#include <QDBusMetaType>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace bw {

// Fields go out in the order the reading operator takes them back; a change to one needs the same
// change in the other. Writing a child's variant comes back to this operator, so the whole tree is
// written depth first.
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayoutItem &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    // The element type is given up front so that an entry without children still sends a correctly
    // typed empty array.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayoutItem &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    // The caller's item may already hold children; without this the ones read would be added to
    // them.
    item.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant v;
        arg >> v;
        // The cast runs this same operator on the child, one level down.
        item.children << qdbus_cast<DBusMenuLayoutItem>(v.variant());
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuRemovedProperties &item)
{
    arg.beginStructure();
    arg << item.id << item.names;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuRemovedProperties &item)
{
    arg.beginStructure();
    arg >> item.id >> item.names;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

// QtDBus can marshal a custom type only once it is registered, and the list types need their own
// registration beside the element types.
void DBusMenuExporter::RegisterTypes()
{
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<DBusMenuRemovedProperties>();
    qDBusRegisterMetaType<QList<DBusMenuRemovedProperties>>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<QList<DBusMenuEvent>>();
    qDBusRegisterMetaType<QList<int>>();
}

// Works through the caption one character at a time, doubling underscores so that they stay
// literal: "Save_As && E&xit" becomes "Save__As & E_xit". A single '&' at the very end marks no
// key and is dropped.
QString DBusMenuExporter::LabelFor(const QString &caption)
{
    QString label;
    label.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption.at(i);
        if (c == u'_') {
            label += QStringLiteral("__");
        } else if (c == u'&') {
            if (i + 1 < caption.size() && caption.at(i + 1) == u'&') {
                label += u'&';
                // Skips the second '&' of the pair, which would otherwise be read as an access key
                // mark.
                ++i;
            } else if (i + 1 < caption.size()) {
                label += u'_';
            }
        } else {
            label += c;
        }
    }
    return label;
}

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QString path, QMenu *menu, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), path_(std::move(path)), menu_(menu)
{
    // Comes before the object is registered, so the types are known by the time a host can call.
    RegisterTypes();
    if (menu_)
        Watch(menu_);
    // Slots, signals and properties are exported by name and signature: renaming a public slot or
    // changing its parameters changes what hosts see on the bus.
    exported_ = bus_.registerObject(path_, this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                        QDBusConnection::ExportAllProperties);
}

DBusMenuExporter::~DBusMenuExporter()
{
    // When registration failed, the path may belong to another object, which must stay registered.
    if (exported_)
        bus_.unregisterObject(path_);
}

QString DBusMenuExporter::TextDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

void DBusMenuExporter::Watch(QMenu *menu)
{
    // The filter is installed once per menu; installing again only moves it.
    menu->installEventFilter(this);
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
        ScheduleLayoutUpdate();
        break;
    default:
        break;
    }
    // The event is only observed; the menu still handles it itself.
    return QObject::eventFilter(watched, event);
}

// Changes come in bursts (a menu being built): the host hears of them once.
void DBusMenuExporter::ScheduleLayoutUpdate()
{
    if (updatePending_)
        return;
    updatePending_ = true;
    // A zero timer runs once control is back in the event loop. Ten actions added in one go
    // therefore raise the revision by one and send one signal; parent 0 means the layout changed
    // from the root down.
    QTimer::singleShot(0, this, [this] {
        updatePending_ = false;
        ++revision_;
        emit LayoutUpdated(revision_, 0);
    });
}

// Gives an action the same number for as long as it lives. Numbers start at 1, since 0 is the
// root, and are not handed out again after an action goes, so a late event cannot reach a
// different entry.
int DBusMenuExporter::IdFor(QAction *action)
{
    // The second test guards against a new action at a dead one's address: the QPointer under the
    // old number is then null, and the action gets a fresh number.
    if (const auto it = ids_.constFind(action); it != ids_.cend() && actions_.value(*it) == action)
        return *it;
    const int id = nextId_++;
    ids_.insert(action, id);
    actions_.insert(id, action);
    // By now the QAction part is already destroyed; the pointer serves as a hash key and must not
    // be dereferenced.
    connect(action, &QObject::destroyed, this, [this, id](QObject *gone) {
        ids_.remove(static_cast<QAction *>(gone));
        actions_.remove(id);
    });
    return id;
}

// Null for an unknown number, an entry without a submenu, or a root menu that has been deleted.
QMenu *DBusMenuExporter::MenuFor(int id) const
{
    if (id == 0)
        return menu_;
    const QAction *action = actions_.value(id);
    return action ? action->menu() : nullptr;
}

// Builds the full set first and then cuts it down to `names`; an empty list keeps everything. An
// unknown id yields an empty map.
QVariantMap DBusMenuExporter::PropertiesOf(int id, const QStringList &names) const
{
    QVariantMap p;
    if (id == 0) {
        p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (const QAction *a = actions_.value(id)) {
        if (a->isSeparator()) {
            p.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            p.insert(QStringLiteral("label"), LabelFor(a->text()));
            if (a->menu())
                p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            if (a->isCheckable()) {
                // An action in an exclusive group excludes its siblings, hence a radio mark
                // instead of a check mark.
                const bool radio = a->actionGroup() && a->actionGroup()->isExclusive();
                p.insert(QStringLiteral("toggle-type"),
                         radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
                p.insert(QStringLiteral("toggle-state"), a->isChecked() ? 1 : 0);
            }
            if (!a->icon().name().isEmpty())
                p.insert(QStringLiteral("icon-name"), a->icon().name());
        }
        // Only what differs from DBusMenu's defaults.
        if (!a->isEnabled())
            p.insert(QStringLiteral("enabled"), false);
        if (!a->isVisible())
            p.insert(QStringLiteral("visible"), false);
    }
    if (!names.isEmpty()) {
        for (auto it = p.begin(); it != p.end();)
            it = names.contains(it.key()) ? std::next(it) : p.erase(it);
    }
    return p;
}

// Depth 0 gives the entry alone, 1 adds its children, and a negative depth goes all the way down:
// -1 is passed on unchanged, while 2 reaches the children as 1 and the grandchildren as 0.
DBusMenuLayoutItem DBusMenuExporter::Layout(int id, int depth, const QStringList &names)
{
    DBusMenuLayoutItem item;
    item.id = id;
    item.properties = PropertiesOf(id, names);
    QMenu *menu = MenuFor(id);
    if (!menu || depth == 0)
        return item;
    // A submenu is watched from the first time it is laid out; until then the host has not been
    // given its entries.
    Watch(menu);
    const QList<QAction *> actions = menu->actions();
    for (QAction *a : actions)
        item.children << Layout(IdFor(a), depth < 0 ? -1 : depth - 1, names);
    return item;
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutItem &layout)
{
    if (parentId != 0 && !actions_.value(parentId)) {
        // The error is the reply the host gets; the 0 returned after it is not sent.
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu entry %1").arg(parentId));
        return 0;
    }
    layout = Layout(parentId, recursionDepth, propertyNames);
    return revision_;
}

QList<DBusMenuItemProperties> DBusMenuExporter::GetGroupProperties(const QList<int> &ids,
                                                                   const QStringList &propertyNames)
{
    QList<DBusMenuItemProperties> result;
    for (const int id : ids) {
        if (id == 0 || actions_.value(id))
            result << DBusMenuItemProperties{id, PropertiesOf(id, propertyNames)};
    }
    return result;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name)
{
    return QDBusVariant(PropertiesOf(id, {name}).value(name));
}

// The menu may have changed since the host drew it, so the entry's state is checked again here,
// and an entry that is gone, disabled or has a submenu is not triggered.
void DBusMenuExporter::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    if (eventId != QLatin1String("clicked"))
        return;
    QAction *action = actions_.value(id);
    if (!action || action->isSeparator() || !action->isEnabled() || action->menu())
        return;
    // After the reply: what the entry opens may be modal.
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
}

// Unknown numbers are collected for the reply and do not stop the remaining events.
QList<int> DBusMenuExporter::EventGroup(const QList<DBusMenuEvent> &events)
{
    QList<int> idErrors;
    for (const DBusMenuEvent &e : events) {
        if (actions_.value(e.id))
            Event(e.id, e.eventId, e.data, e.timestamp);
        else
            idErrors << e.id;
    }
    return idErrors;
}

bool DBusMenuExporter::AboutToShow(int id)
{
    // Whoever fills the menu late hears of it as from a popup; any change
    // reaches the host as a layout update.
    if (QMenu *menu = MenuFor(id))
        emit menu->aboutToShow();
    // False tells the host it need not fetch the layout again before showing the menu.
    return false;
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    for (const int id : ids) {
        if (id == 0 || actions_.value(id))
            AboutToShow(id);
        else
            idErrors << id;
    }
    // Empty for the same reason as the false from AboutToShow; unknown numbers go back through
    // `idErrors`.
    return {};
}

} // namespace bw
