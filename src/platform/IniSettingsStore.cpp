#include "IniSettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace bw {

IniSettingsStore::IniSettingsStore(QString configFolder) : folder_(std::move(configFolder))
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
    File file;
    const QString path = FilePath(app);
    const QFileInfo info(path);
    file.unreadable = info.exists() && !info.isReadable();
    file.settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    file.damaged = file.settings->status() == QSettings::FormatError;
    return files_.emplace(app, std::move(file)).first->second;
}

QString IniSettingsStore::GetValue(const QString &app, const QString &section, const QString &key,
                                   const QString &def)
{
    const QVariant v = Open(app).settings->value(section + QLatin1Char('/') + key);
    if (!v.isValid())
        return def;
    // An unquoted value with commas, typed in by hand, reads back as a list.
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1String(", "));
    return v.toString();
}

void IniSettingsStore::Remember(File &file, const QString &fullKey)
{
    const QVariant previous = file.settings->value(fullKey);
    file.undo.push_back({fullKey, previous});
}

void IniSettingsStore::SaveValue(const QString &app, const QString &section, const QString &key,
                                 const QString &value)
{
    File &file = Open(app);
    const QString fullKey = section + QLatin1Char('/') + key;
    Remember(file, fullKey);
    file.settings->setValue(fullKey, value);
}

void IniSettingsStore::DeleteValue(const QString &app, const QString &section, const QString &key)
{
    File &file = Open(app);
    const QString fullKey = section + QLatin1Char('/') + key;
    if (!file.settings->contains(fullKey))
        return;
    Remember(file, fullKey);
    file.settings->remove(fullKey);
}

bool IniSettingsStore::Commit(const QString &app)
{
    File &file = Open(app);
    lastError_.clear();
    const QString path = FilePath(app);

    if (file.unreadable) {
        lastError_ = QCoreApplication::translate("bw::IniSettingsStore",
                                                 "The settings file %1 cannot be read, so it was not "
                                                 "overwritten. Check its permissions.")
                         .arg(QDir::toNativeSeparators(path));
    } else {
        if (file.damaged && QFileInfo::exists(path)) {
            // Keep what a person wrote before the store rewrites the file from
            // the parts it could read.
            const QString copy = path + QLatin1String(".damaged");
            QFile::remove(copy);
            QFile::copy(path, copy);
            file.damaged = false;
        }
        QDir().mkpath(folder_);
        file.settings->sync();
        if (file.settings->status() == QSettings::NoError) {
            file.undo.clear();
            return true;
        }
        lastError_ = QCoreApplication::translate("bw::IniSettingsStore",
                                                 "The settings could not be saved to %1. Check that the "
                                                 "folder is writable and the disk is not full.")
                         .arg(QDir::toNativeSeparators(path));
    }

    // Undo in reverse order so the object again holds what the file holds;
    // a later successful save then writes only what it means to write.
    for (auto it = file.undo.rbegin(); it != file.undo.rend(); ++it) {
        if (it->previous.isValid())
            file.settings->setValue(it->key, it->previous);
        else
            file.settings->remove(it->key);
    }
    file.undo.clear();
    return false;
}

} // namespace bw
