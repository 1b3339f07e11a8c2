#pragma once
#include "core/SettingsStore.h"

#include <map>
#include <QSettings>
#include <QVariant>
#include <memory>
#include <vector>

namespace bw {

// The per-user store as INI files: <config folder>/<application name>.ini,
// one group per section, values as plain text a person can read and edit.
// The config folder is $XDG_CONFIG_HOME (~/.config) unless one is given.
class IniSettingsStore final : public SettingsStore {
public:
    explicit IniSettingsStore(QString configFolder = QString());

    QString GetValue(const QString &app, const QString &section, const QString &key,
                     const QString &def) override;
    void SaveValue(const QString &app, const QString &section, const QString &key,
                   const QString &value) override;
    void DeleteValue(const QString &app, const QString &section, const QString &key) override;
    bool Commit(const QString &app) override;
    QString LastError() const override { return lastError_; }

    QString FilePath(const QString &app) const;

private:
    struct Undo {
        QString key;
        QVariant previous; // invalid: the key was absent
    };
    struct File {
        std::unique_ptr<QSettings> settings;
        std::vector<Undo> undo;  // how to return to what the file holds
        bool unreadable = false; // exists, but could not be read: never overwrite it
        bool damaged = false;    // read with errors: keep a copy before the first write
    };
    File &Open(const QString &app);
    void Remember(File &file, const QString &fullKey);

    QString folder_;
    std::map<QString, File> files_;
    QString lastError_;
};

} // namespace bw
