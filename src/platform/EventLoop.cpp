/*
 * Prepares the environment variables Qt reads while the application object is built, so both
 * setters have to run before that object exists. The platform choice goes in two steps: one
 * function gathers which displays and plugins are there, another decides from those four facts
 * alone, without looking at the process. The caller gets back only a note to print; the platform
 * itself travels through QT_QPA_PLATFORM.
 */
#include "EventLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QtGlobal>

namespace bw {

void PreferQtEventLoop()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

PlatformChoice ChoosePlatform(const DisplayEnvironment &env)
{
    const bool x11 = env.x11Display && env.xcbPlugin;
    if (env.waylandDisplay && env.waylandPlugin)
        return {x11 ? QByteArray("wayland;xcb") : QByteArray("wayland"), QString()};
    // With WAYLAND_DISPLAY set but its plugin missing, xcb is named outright; with X11 alone, the
    // empty platform leaves the variable untouched and Qt to its default.
    if (x11)
        return {env.waylandDisplay ? QByteArray("xcb") : QByteArray(), QString()};
    if (env.x11Display) // Qt reports a missing X11 plugin better than we could
        return {};
    if (env.waylandDisplay)
        return {"offscreen",
                QStringLiteral("bellwarden: no display to use (WAYLAND_DISPLAY is set, but Qt's Wayland "
                               "platform plugin, Debian package qt6-wayland, is not installed, and "
                               "DISPLAY is unset): running without windows; messages go to standard "
                               "error")};
    return {"offscreen",
            QStringLiteral("bellwarden: no display (DISPLAY and WAYLAND_DISPLAY are unset): "
                           "running without windows; messages go to standard error")};
}

DisplayEnvironment CurrentDisplayEnvironment()
{
    QStringList folders =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    const auto havePlugin = [&folders](const QStringList &files) {
        for (const QString &folder : folders)
            for (const QString &file : files)
                if (QFileInfo::exists(folder + QStringLiteral("/platforms/") + file))
                    return true;
        return false;
    };
    DisplayEnvironment env;
    env.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    env.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    // Either file is enough for Wayland to count as installed.
    env.waylandPlugin = havePlugin(
        {QStringLiteral("libqwayland-generic.so"), QStringLiteral("libqwayland-egl.so")});
    env.xcbPlugin = havePlugin({QStringLiteral("libqxcb.so")});
    return env;
}

QString ChooseQtPlatform()
{
    // An empty value counts as no choice here, unlike QT_NO_GLIB, where being set at all is
    // enough.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return QString();
    const PlatformChoice choice = ChoosePlatform(CurrentDisplayEnvironment());
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform);
    return choice.note;
}

} // namespace bw
