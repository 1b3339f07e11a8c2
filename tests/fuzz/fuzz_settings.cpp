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
    {
        bw::IniSettingsStore store(folder);
        NoAutoStart autoStart;
        bw::mdlOptions options(store, autoStart, bw::ProgramIdentity{app, folder});
        options.LoadSettings();
        const auto &s = options.Settings;
        if (s.NumberOfServers > float(bw::SettingsRecord::ServerSlots - 1))
            std::abort(); // a walk would index past the table
        if (s.Servers.size() != size_t(bw::SettingsRecord::ServerSlots))
            std::abort();
        (void)options.LastChangeText();
        (void)options.LastContactText();
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
        std::abort(); // loading must never rewrite or lose the file
    f.close();
    QFile::remove(path);
    return 0;
}
