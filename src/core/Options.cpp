#include "Options.h"

#include "DateValue.h"

#include <algorithm>
#include <cmath>

namespace bw {

namespace {
const QString &Section()
{
    static const QString section = QLatin1String(Keys::Section);
    return section;
}
} // namespace

mdlOptions::mdlOptions(SettingsStore &store, AutoStartWriter &autoStart, ProgramIdentity identity)
    : store_(store), autoStart_(autoStart), identity_(std::move(identity))
{
}

int mdlOptions::RoundHalfEven(double value)
{
    // Whole numbers are taken to the nearest, a tie to the even neighbour,
    // and kept within the range of a list index.
    const double r = std::nearbyint(std::clamp(value, -32768.0, 32767.0));
    return static_cast<int>(r);
}

QString mdlOptions::Get(const char *key, const QString &def)
{
    return store_.GetValue(identity_.ExeName, Section(), QLatin1String(key), def);
}

double mdlOptions::GetNumber(const char *key, double def)
{
    // A value edited by hand into something that is no number reads as the
    // default, as an absent key does.
    const QString text = Get(key, DateValue::NumberText(def, QLocale::c()));
    return DateValue::ParseNumber(text, QLocale::c()).value_or(def);
}

void mdlOptions::Save(const char *key, const QString &value)
{
    store_.SaveValue(identity_.ExeName, Section(), QLatin1String(key), value);
}

void mdlOptions::LoadSettings()
{
    settings_.Frequency = static_cast<float>(GetNumber(Keys::Frequency, Keys::DefaultFrequency));
    settings_.ActAsClient = static_cast<float>(GetNumber(Keys::ActAsClient, Keys::DefaultActAsClient));
    settings_.ActAsServer = static_cast<float>(GetNumber(Keys::ActAsServer, Keys::DefaultActAsServer));
    // A hand-edited count past the end of the table would read and walk
    // beyond it; it is held to the table's last index.
    settings_.NumberOfServers = static_cast<float>(
        std::min(GetNumber(Keys::NumberOfServers, Keys::DefaultNumberOfServers),
                 double(SettingsRecord::ServerSlots - 1)));
    if (settings_.NumberOfServers > 0) {
        const int n = RoundHalfEven(settings_.NumberOfServers);
        for (int i = 0; i <= n; ++i)
            settings_.Servers[size_t(i)] = store_.GetValue(identity_.ExeName, Section(), Keys::Server(i),
                                                           QString());
    }
    ReadSynchronisationResults();
    settings_.FormCaption = Get(Keys::FormCaption, QLatin1String(Keys::DefaultFormCaption));
}

bool mdlOptions::SaveSettings(const OptionsInputs &inputs)
{
    Save(Keys::Frequency, QString::number(inputs.FrequencyValue()));
    Save(Keys::ActAsClient, QString::number(inputs.ActAsClientValue()));
    Save(Keys::ActAsServer, QString::number(inputs.ActAsServerValue()));

    // Old list first: "Server0" .. "Server<N>", the trailing empty one too.
    const int oldCount = RoundHalfEven(settings_.NumberOfServers);
    if (oldCount > 0)
        for (int i = 0; i <= oldCount; ++i)
            store_.DeleteValue(identity_.ExeName, Section(), Keys::Server(i));

    const int count = std::clamp(inputs.ServerCount(), 0, SettingsRecord::MaxServerNames);
    Save(Keys::NumberOfServers, QString::number(count));
    settings_.NumberOfServers = static_cast<float>(count);
    for (int i = 0; i <= count; ++i) // one past the last: always the empty text
        store_.SaveValue(identity_.ExeName, Section(), Keys::Server(i),
                         i < count ? inputs.ServerText(i) : QString());

    // All of it lands at once or not at all. On a refusal the running program
    // keeps the settings the store still holds.
    if (!store_.Commit(identity_.ExeName)) {
        LoadSettings();
        return false;
    }
    // Only a save that holds changes the logon entry; its status is
    // deliberately not looked at.
    RegisterAutoStart();

    settings_.Frequency = static_cast<float>(inputs.FrequencyValue());
    if (clientTimer_)
        clientTimer_->SetTimerInterval(IntervalMs(settings_));
    settings_.ActAsClient = static_cast<float>(inputs.ActAsClientValue());
    settings_.ActAsServer = static_cast<float>(inputs.ActAsServerValue());

    LoadSettings();
    return true;
}

int mdlOptions::RegisterAutoStart()
{
    const QString data = identity_.StartedAs.isEmpty()
        ? identity_.ProgramFolder + QLatin1Char('/') + identity_.ExeName
        : identity_.StartedAs;
    return autoStart_.SetStringValue(QLatin1String(Keys::AutoStartName), data);
}

bool mdlOptions::RecordSynchronisation(double lastDelta, double lastContact, const QString &lastServer)
{
    // One form whatever the user's language, for scripts that read the file.
    Save(Keys::LastDelta, DateValue::NumberText(lastDelta, QLocale::c()));
    Save(Keys::LastContact, DateValue::DateTimeText(lastContact, QLocale::c()));
    Save(Keys::LastServer, lastServer);
    const bool stored = store_.Commit(identity_.ExeName);
    ReadSynchronisationResults();
    return stored;
}

void mdlOptions::ReadSynchronisationResults()
{
    settings_.LastDelta = GetNumber(Keys::LastDelta, Keys::DefaultLastDelta);
    const QString contact = Get(Keys::LastContact,
                                DateValue::NumberText(Keys::DefaultLastContact, QLocale::c()));
    // A file written under the user's own locale by an earlier version reads too.
    settings_.LastContact = DateValue::ParseDateTime(contact, QLocale::c())
                                .value_or(
                                    DateValue::ParseDateTime(contact).value_or(Keys::DefaultLastContact));
    settings_.LastServer = Get(Keys::LastServer, QLatin1String(Keys::DefaultLastServer));
}

QString mdlOptions::LastChangeText() const
{
    return DateValue::NumberText(settings_.LastDelta);
}

QString mdlOptions::LastContactText() const
{
    return DateValue::DateTimeText(settings_.LastContact);
}

} // namespace bw
