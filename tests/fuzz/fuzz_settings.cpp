// Settings loading on arbitrary bytes: the file a user (or a broken disk)
// leaves in the config folder is read through the INI store into the
// settings record. Loading must not crash, must keep the record inside its
// table, and must leave the file as it found it.
#include "core/AutoStartWriter.h"
#include "core/Options.h"
#include "platform/IniSettingsStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

class NoAutoStart final : public bw::AutoStartWriter {
public:
    int SetStringValue(const QString &, const QString &) override { return 0; }
};

// The settings record holds a table of 32768 names, too costly to build for
// every input; one record is kept and pointed at a fresh store each run.
class ForwardingStore final : public bw::SettingsStore {
public:
    bw::SettingsStore *target = nullptr;
    QString GetValue(const QString &app, const QString &section, const QString &key,
                     const QString &def) override
    {
        return target->GetValue(app, section, key, def);
    }
    void SaveValue(const QString &app, const QString &section, const QString &key,
                   const QString &value) override
    {
        target->SaveValue(app, section, key, value);
    }
    void DeleteValue(const QString &app, const QString &section, const QString &key) override
    {
        target->DeleteValue(app, section, key);
    }
    bool Commit(const QString &app) override { return target->Commit(app); }
};

QTemporaryDir &Folder()
{
    // In memory when possible: the store syncs and locks its file each run.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/bw-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/bw-fuzz-XXXXXX"));
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString app = QStringLiteral("bellwarden");
    const QString folder = Folder().path();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = folder + QLatin1Char('/') + app + QLatin1String(".ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::abort();
    }
    static ForwardingStore forward;
    static NoAutoStart autoStart;
    static bw::mdlOptions options(forward, autoStart, bw::ProgramIdentity{app, folder});
    {
        bw::IniSettingsStore store(folder);
        forward.target = &store;
        options.LoadSettings();
        const auto &s = options.Settings();
        if (s.NumberOfServers > float(bw::SettingsRecord::ServerSlots - 1))
            std::abort(); // a walk would index past the table
        if (s.Servers.size() != size_t(bw::SettingsRecord::ServerSlots))
            std::abort();
        (void)options.LastChangeText();
        (void)options.LastContactText();
        forward.target = nullptr;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
        std::abort(); // loading must never rewrite or lose the file
    f.close();
    QFile::remove(path);
    return 0;
}
