/*
 * Keeps each application's settings in memory as the entries last read from its file plus two sets
 * of pending changes, what was set and what was deleted. The first call for an application loads
 * its file; reads then look through the pending changes before the file's entries. Nothing is
 * saved until Commit, which reads the file again, lays the pending changes over it and replaces it
 * whole. Commit leaves no pending changes behind, whether it succeeds or fails.
 */
#include "IniSettingsStore.h"

#include "core/ErrnoText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace bw {

namespace {

QString FullKey(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}

// The file's bytes; nullopt when it exists but cannot be read.
std::optional<QByteArray> ReadFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as empty, so a first commit can create it; only one that exists but
    // will not open gives nullopt.
    if (!f.exists())
        return QByteArray();
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

} // namespace

IniSettingsStore::IniSettingsStore(QString configFolder, PathOwnerCheck owner)
    : folder_(std::move(configFolder)), owner_(std::move(owner))
{
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString IniSettingsStore::FilePath(const QString &app) const
{
    return folder_ + QLatin1Char('/') + app + QLatin1String(".ini");
}

IniSettingsStore::File &IniSettingsStore::Open(const QString &app)
{
    auto it = files_.find(app);
    if (it != files_.end())
        return it->second;
    const QString path = FilePath(app);
    File file;
    file.refusal = RootPathRefusal(QFileInfo(path).absoluteFilePath(), owner_);
    // A refused file is remembered with no entries and returned before the cleanup and the read
    // below, so neither touches its path.
    if (!file.refusal.isEmpty())
        return files_.emplace(app, std::move(file)).first->second;
    RemoveUnfinishedWrites(path);
    if (const auto bytes = ReadFile(path)) {
        IniParse parsed = ParseIni(*bytes);
        file.entries = std::move(parsed.entries);
        file.damaged = !parsed.wellFormed;
    } else {
        file.unreadable = true;
    }
    // A std::map keeps its elements in place, so the returned reference stays valid when another
    // application's file is added later.
    return files_.emplace(app, std::move(file)).first->second;
}

QString IniSettingsStore::GetValue(const QString &app, const QString &section, const QString &key,
                                   const QString &def)
{
    File &file = Open(app);
    const QString fullKey = FullKey(section, key);
    // A pending deletion hides the value still held in entries.
    if (file.removed.count(fullKey))
        return def;
    auto it = file.added.find(fullKey);
    if (it == file.added.end()) {
        it = file.entries.find(fullKey);
        if (it == file.entries.end())
            return def;
    }
    if (it->second.kind == IniValue::Kind::Invalid)
        return def;
    // An unquoted value with commas, typed in by hand, reads as one text.
    return it->second.AsText();
}

void IniSettingsStore::SaveValue(const QString &app, const QString &section, const QString &key,
                                 const QString &value)
{
    File &file = Open(app);
    const QString fullKey = FullKey(section, key);
    file.removed.erase(fullKey);
    file.added[fullKey] = IniValue::FromText(value);
}

void IniSettingsStore::DeleteValue(const QString &app, const QString &section, const QString &key)
{
    File &file = Open(app);
    const QString fullKey = FullKey(section, key);
    file.added.erase(fullKey);
    // A key that was only set since the last commit needs no removal; with nothing else pending,
    // Commit then has nothing to write.
    if (file.entries.count(fullKey))
        file.removed.insert(fullKey);
}

QString IniSettingsStore::Refusal(const QString &app)
{
    const QString &why = Open(app).refusal;
    if (why.isEmpty())
        return {};
    return QCoreApplication::translate(
               "bw::IniSettingsStore",
               "A run as root uses only root's own files: %1, so the settings in %2 "
               "are neither read nor saved, and the defaults are in force.")
        .arg(why, QDir::toNativeSeparators(FilePath(app)));
}

void IniSettingsStore::Drop(File &file)
{
    file.added.clear();
    file.removed.clear();
}

bool IniSettingsStore::Commit(const QString &app)
{
    File &file = Open(app);
    lastError_.clear();
    const QString path = FilePath(app);
    if (file.added.empty() && file.removed.empty())
        return true;

    if (!file.refusal.isEmpty()) {
        lastError_ = Refusal(app);
        Drop(file);
        return false;
    }

    if (file.unreadable) {
        lastError_ = QCoreApplication::translate("bw::IniSettingsStore",
                                                 "The settings file %1 cannot be read, so it was not "
                                                 "overwritten. Check its permissions.")
                         .arg(QDir::toNativeSeparators(path));
        Drop(file);
        return false;
    }

    // What a person may have changed in the file since it was read stays,
    // apart from the keys this commit writes.
    if (const auto bytes = ReadFile(path)) {
        // The pending changes live apart from entries, so replacing entries here loses none of
        // them.
        IniParse parsed = ParseIni(*bytes);
        file.entries = std::move(parsed.entries);
        file.damaged = file.damaged || !parsed.wellFormed;
    }
    if (file.damaged && QFileInfo::exists(path)) {
        // Keep what a person wrote before the store rewrites the file from
        // the parts it could read.
        const QString copy = path + QLatin1String(".damaged");
        // QFile::copy does not overwrite an existing file, so an older copy has to go first.
        QFile::remove(copy);
        QFile::copy(path, copy);
        file.damaged = false;
    }

    // SaveValue and DeleteValue each take the key out of the other's set, so no key is in both and
    // the order of the two loops does not matter. With a=1 and b=2 in the file, b deleted and c
    // set to 3, the result is a=1, c=3.
    IniEntries merged = file.entries;
    for (const QString &key : file.removed)
        merged.erase(key);
    for (const auto &[key, value] : file.added)
        merged[key] = value;

    QDir().mkpath(folder_);
    const WholeFileResult written = WriteWholeFile(path, WriteIni(merged), probe_);
    // Done before the result is checked: after a failed write, GetValue answers from the file's
    // entries again.
    Drop(file);
    if (!written) {
        lastError_ = QCoreApplication::translate("bw::IniSettingsStore",
                                                 "The settings could not be saved to %1: %2.")
                         .arg(QDir::toNativeSeparators(path), ErrnoText(written.error));
        return false;
    }
    file.entries = std::move(merged);
    return true;
}

} // namespace bw
