#include "XdgAutoStart.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace bw {

XdgAutoStart::XdgAutoStart(QString autostartFolder) : folder_(std::move(autostartFolder))
{
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QLatin1String("/autostart");
}

QString XdgAutoStart::FilePath(const QString &name) const
{
    return folder_ + QLatin1Char('/') + name + QLatin1String(".desktop");
}

QString XdgAutoStart::ExecValue(const QString &program)
{
    // Characters that make the argument need quotes (desktop entry spec,
    // "The Exec key").
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = program.isEmpty();
    for (QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);

    QString arg;
    for (QChar c : program) {
        if (c == u'%')
            arg += QLatin1String("%%"); // not a field code
        else if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            arg += QLatin1Char('\\') + c;
        else
            arg += c;
    }
    if (needsQuotes)
        arg = QLatin1Char('"') + arg + QLatin1Char('"');

    // Then the general escapes of a string value.
    QString value;
    for (QChar c : arg) {
        if (c == u'\\')
            value += QLatin1String("\\\\");
        else if (c == u'\n')
            value += QLatin1String("\\n");
        else if (c == u'\t')
            value += QLatin1String("\\t");
        else if (c == u'\r')
            value += QLatin1String("\\r");
        else
            value += c;
    }
    return value;
}

int XdgAutoStart::SetStringValue(const QString &name, const QString &command)
{
    if (!QDir().mkpath(folder_))
        return 1;
    QSaveFile file(FilePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return 1;
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Version=1.0\n");
    text += QLatin1String("Name=") + name + QLatin1Char('\n');
    text += QLatin1String("Comment=Daytime server and clock synchronisation\n");
    text += QLatin1String("Exec=") + ExecValue(command) + QLatin1Char('\n');
    text += QLatin1String("Terminal=false\n");
    text += QLatin1String("X-GNOME-Autostart-enabled=true\n");
    file.write(text.toUtf8());
    return file.commit() ? 0 : 1;
}

} // namespace bw
