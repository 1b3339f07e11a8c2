#pragma once
#include "core/SettingsStore.h"
#include "platform/IniText.h"
#include "platform/RootPaths.h"
#include "platform/WholeFileWrite.h"

#include <map>
#include <set>

namespace bw {

// The per-user store as INI files: <config folder>/<application name>.ini,
// one group per section, values as plain text a person can read and edit.
// The config folder is $XDG_CONFIG_HOME (~/.config) unless one is given.
//
// A commit writes the whole file anew beside the old one and puts it in the
// old one's place only once every byte is on the disk: a full disk, a failed
// write or a stopped program leaves the old file exactly as it was. The
// first use of a file clears what a stopped commit left beside it.
//
// A run as root uses the file only where root owns the whole path and no part
// of it is a link (RootPathRefusal); elsewhere it reads nothing, every value
// is its default, and a commit is refused with the reason.
class IniSettingsStore final : public SettingsStore {
public:
    explicit IniSettingsStore(QString configFolder = QString(),
                              PathOwnerCheck owner = PathOwnerCheck::ThisProcess());

    QString GetValue(const QString &app, const QString &section, const QString &key,
                     const QString &def) override;
    void SaveValue(const QString &app, const QString &section, const QString &key,
                   const QString &value) override;
    void DeleteValue(const QString &app, const QString &section, const QString &key) override;
    bool Commit(const QString &app) override;
    QString LastError() const override { return lastError_; }

    QString FilePath(const QString &app) const;
    // Why this run leaves the file alone; empty when it uses it.
    QString Refusal(const QString &app);
    // For tests: fails or stops a commit at a chosen step.
    void SetWriteProbe(WriteStepProbe probe) { probe_ = std::move(probe); }

private:
    struct File {
        IniEntries entries;        // what the file holds
        IniEntries added;          // set since the last commit
        std::set<QString> removed; // deleted since the last commit
        bool unreadable = false;   // exists, but could not be read: never overwrite it
        bool damaged = false;      // read with errors: keep a copy before the first write
        QString refusal;           // not this run's to read or write: why
    };
    File &Open(const QString &app);
    void Drop(File &file);

    QString folder_;
    PathOwnerCheck owner_;
    std::map<QString, File> files_;
    QString lastError_;
    WriteStepProbe probe_;
};

} // namespace bw
