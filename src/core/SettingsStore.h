#pragma once
#include <QString>

namespace bw {

// A per-user store of text values, each found by the program's name, a
// section and a key. Writes may be held back until Commit(), which makes them lasting
// all at once or not at all.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or `def` when the key is absent.
    virtual QString GetValue(const QString &app, const QString &section, const QString &key,
                             const QString &def) = 0;
    virtual void SaveValue(const QString &app, const QString &section, const QString &key,
                           const QString &value) = 0;
    // Removing a key that is not there is not an error.
    virtual void DeleteValue(const QString &app, const QString &section, const QString &key) = 0;
    // Makes every write since the last commit lasting. On false the store
    // refused them, dropped them, and still holds what it held before.
    virtual bool Commit(const QString &app) = 0;
    // Why the last commit failed, in words for the user; empty after success.
    virtual QString LastError() const { return {}; }
};

} // namespace bw
