#pragma once
#include "core/SettingsStore.h"

#include <QMap>
#include <QStringList>

namespace bw::test {

// A settings store in memory that logs every call, so tests can check the
// order of deletes and writes and make commits fail.
class MemoryStore final : public SettingsStore {
public:
    QMap<QString, QString> values; // "app/section/key" -> text, what is committed
    QStringList log;               // "get K", "save K=V", "delete K", "commit"
    bool refuseCommits = false;

    static QString Path(const QString &app, const QString &section, const QString &key)
    {
        return app + u'/' + section + u'/' + key;
    }
    QString GetValue(const QString &app, const QString &section, const QString &key,
                     const QString &def) override
    {
        log << QStringLiteral("get ") + key;
        return pending_.value(Path(app, section, key), def);
    }
    void SaveValue(const QString &app, const QString &section, const QString &key,
                   const QString &value) override
    {
        log << QStringLiteral("save %1=%2").arg(key, value);
        pending_.insert(Path(app, section, key), value);
    }
    void DeleteValue(const QString &app, const QString &section, const QString &key) override
    {
        log << QStringLiteral("delete ") + key;
        pending_.remove(Path(app, section, key));
    }
    bool Commit(const QString &) override
    {
        log << QStringLiteral("commit");
        if (refuseCommits) {
            pending_ = values;
            return false;
        }
        values = pending_;
        return true;
    }
    QString LastError() const override { return refuseCommits ? QStringLiteral("refused") : QString(); }

    // Puts a value in place as if it had been in the store all along.
    void Seed(const QString &app, const QString &key, const QString &value,
              const QString &section = QStringLiteral("Options"))
    {
        values.insert(Path(app, section, key), value);
        pending_ = values;
    }
    bool Has(const QString &app, const QString &key) const
    {
        return values.contains(Path(app, QStringLiteral("Options"), key));
    }
    QString Value(const QString &app, const QString &key) const
    {
        return values.value(Path(app, QStringLiteral("Options"), key));
    }
    QStringList Writes() const // the log without reads
    {
        QStringList out;
        for (const QString &l : log)
            if (!l.startsWith(QStringLiteral("get ")))
                out << l;
        return out;
    }

private:
    QMap<QString, QString> pending_;
};

} // namespace bw::test
