#pragma once
#include "AutoStartWriter.h"
#include "ProgramIdentity.h"
#include "SettingsRecord.h"
#include "SettingsStore.h"

#include <QString>

namespace bw {

// What a save reads from the options dialog's controls.
class OptionsInputs {
public:
    virtual ~OptionsInputs() = default;
    virtual int FrequencyValue() const = 0;          // sldFrequency: whole minutes
    virtual int ActAsClientValue() const = 0;        // chkActAsClient: 0 clear, 1 ticked
    virtual int ActAsServerValue() const = 0;        // chkActAsServer: 0 clear, 1 ticked
    virtual int ServerCount() const = 0;             // lstServerList: number of entries
    virtual QString ServerText(int index) const = 0; // entry text; empty past the end
};

// The client socket's periodic timer, as far as a save sets it.
class ClientTimer {
public:
    virtual ~ClientTimer() = default;
    virtual void SetTimerInterval(double milliseconds) = 0;
};

// Key names and defaults, in the order LoadSettings reads them.
namespace Keys {
inline constexpr const char *Section = "Options";
inline constexpr const char *Frequency = "Frequency";
inline constexpr const char *ActAsClient = "ActAsClient";
inline constexpr const char *ActAsServer = "ActAsServer";
inline constexpr const char *LastDelta = "LastDelta";
inline constexpr const char *NumberOfServers = "NumberOfServers";
inline constexpr const char *ServerPrefix = "Server";
inline constexpr const char *LastContact = "LastContact";
inline constexpr const char *LastServer = "LastServer";
inline constexpr const char *FormCaption = "FormCaption";

inline constexpr double DefaultFrequency = 1;
inline constexpr double DefaultActAsClient = 1;
inline constexpr double DefaultActAsServer = 1;
inline constexpr double DefaultLastDelta = 0;
inline constexpr double DefaultNumberOfServers = 0;
inline constexpr double DefaultLastContact = 0;
inline constexpr const char *DefaultLastServer = "0";
inline constexpr const char *DefaultFormCaption = "Bellwarden";

// The autostart entry's fixed name, whatever the executable is called.
inline constexpr const char *AutoStartName = "Bellwarden";

inline QString Server(int index)
{
    return QLatin1String(ServerPrefix) + QString::number(index);
}
} // namespace Keys

// The settings module: the shared `Settings` record and the three operations
// that move it to and from the per-user store.
class mdlOptions {
public:
    mdlOptions(SettingsStore &store, AutoStartWriter &autoStart, ProgramIdentity identity);
    mdlOptions(const mdlOptions &) = delete;
    mdlOptions &operator=(const mdlOptions &) = delete;

    // What the program runs on: changed only by the operations below.
    const SettingsRecord &Settings() const { return settings_; }
    // The interval slider moved: in memory only, until a save writes it or
    // the dialog's close reloads the record from the store.
    void SetUnsavedFrequency(float minutes) { settings_.Frequency = minutes; }

    // Fills every field from the store; absent or unreadable values give
    // their defaults.
    void LoadSettings();
    // Writes the dialog's values and the server list, applies the interval
    // and the switches, and reads the whole record back. Returns false when
    // the store refused the write: nothing was changed then, neither in the
    // store nor in the running program.
    bool SaveSettings(const OptionsInputs &inputs);
    // Writes the logon-autostart entry; 0 on success.
    int RegisterAutoStart();

    // Records a successful synchronisation and reads the three values back
    // into the record. Returns false when the store refused the write.
    bool RecordSynchronisation(double lastDelta, double lastContact, const QString &lastServer);

    void SetClientTimer(ClientTimer *timer) { clientTimer_ = timer; }
    const ProgramIdentity &Identity() const { return identity_; }
    SettingsStore &Store() { return store_; }

    // The status texts of the last synchronisation, as the options dialog shows them.
    QString LastChangeText() const;
    QString LastContactText() const;

    static int RoundHalfEven(double value);

private:
    QString Get(const char *key, const QString &def);
    double GetNumber(const char *key, double def);
    void Save(const char *key, const QString &value);
    void ReadSynchronisationResults(); // LastDelta, LastContact, LastServer

    SettingsRecord settings_;
    SettingsStore &store_;
    AutoStartWriter &autoStart_;
    ProgramIdentity identity_;
    ClientTimer *clientTimer_ = nullptr;
};

} // namespace bw
