/*
 * Writes the desktop entry that starts the program at logon. SetStringValue() first reads the
 * on/off keys from the entry already there, then builds the whole text anew, so other keys of the
 * old entry are not carried over. The command passes through CommandFor(), which picks the bare
 * name or the full path, and then ExecValue(), which quotes it. The result is 0 for success and 1
 * for a failure.
 */
#include "XdgAutoStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace bw {

namespace {

// The value of `key` in the [Desktop Entry] group of an entry's text, or a
// null string.
QString EntryValue(const QString &text, const QString &key)
{
    bool inEntry = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Any other group header ends the search area, so a key of the same name in an action's
        // group is not mistaken for the entry's own.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')))
            continue;
        // Splits at the first equals sign only: "Exec=a --b=c" gives "a --b=c". A line without
        // one, or starting with one, is passed over.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

} // namespace

XdgAutoStart::XdgAutoStart(QString autostartFolder, QStringList searchPath)
    : folder_(std::move(autostartFolder)), searchPath_(std::move(searchPath))
{
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QLatin1String("/autostart");
}

QString XdgAutoStart::FilePath(const QString &name) const
{
    return folder_ + QLatin1Char('/') + name + QLatin1String(".desktop");
}

// Escapes in two layers, and the order matters: quoting for Exec first, then the escapes of a
// string value, which double the backslashes the first layer added. So /opt/a$b becomes
// "/opt/a\$b" and is written as "/opt/a\\$b", quotes included.
QString XdgAutoStart::ExecValue(const QString &program)
{
    // Characters that make the argument need quotes (desktop entry spec,
    // "The Exec key").
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty program must still be one argument, so it comes out as a pair of quotes.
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

QString XdgAutoStart::CommandFor(const QString &program) const
{
    const QString bare = QFileInfo(program).fileName();
    if (bare.isEmpty())
        return program;
    const QString found = QStandardPaths::findExecutable(bare, searchPath_);
    // Canonical paths are compared, so a link on the search path that leads to this file counts as
    // the same program. For a program that does not exist the canonical path is empty, and the
    // path is returned as given.
    const QString self = QFileInfo(program).canonicalFilePath();
    if (!found.isEmpty() && !self.isEmpty() && QFileInfo(found).canonicalFilePath() == self)
        return bare;
    return program;
}

int XdgAutoStart::SetStringValue(const QString &name, const QString &command)
{
    if (!QDir().mkpath(folder_))
        return 1;
    // What the user chose in the desktop's startup settings stays chosen.
    QString before;
    // Has to be read before the commit below replaces the file. A missing or unreadable entry
    // leaves the text empty, which counts as not turned off.
    if (QFile old(FilePath(name)); old.open(QIODevice::ReadOnly | QIODevice::Text))
        before = QString::fromUtf8(old.read(64 * 1024));
    const bool hidden = EntryValue(before, QStringLiteral("Hidden")) == QLatin1String("true");
    const bool gnomeOff = EntryValue(before, QStringLiteral("X-GNOME-Autostart-enabled")) ==
        QLatin1String("false");

    QSaveFile file(FilePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return 1;
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Version=1.0\n");
    text += QLatin1String("Name=") + name + QLatin1Char('\n');
    text += QLatin1String("Comment=Daytime server and clock synchronisation\n");
    text += QLatin1String("Exec=") + ExecValue(CommandFor(command)) + QLatin1Char('\n');
    text += QLatin1String("Icon=bellwarden\n");
    text += QLatin1String("Terminal=false\n");
    if (hidden)
        text += QLatin1String("Hidden=true\n");
    text += gnomeOff ? QLatin1String("X-GNOME-Autostart-enabled=false\n")
                     : QLatin1String("X-GNOME-Autostart-enabled=true\n");
    // The result of the write needs no check here: QSaveFile remembers a failed write, and
    // commit() then returns false and leaves the old entry in place.
    file.write(text.toUtf8());
    return file.commit() ? 0 : 1;
}

} // namespace bw
