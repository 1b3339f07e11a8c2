// The settings module: defaults, the N + 1 server layout, the order of a save,
// and what reaches the running program.
#include "core/DateValue.h"
#include "core/Options.h"
#include "FakeClock.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"

#include <QtTest>
#include <limits>

using namespace bw;
using bw::test::MemoryStore;
using bw::test::RecordingAutoStart;

namespace {

// Runs the settings module against an in-memory store, a recording autostart writer and a
// recording timer, so both the outcome and the order of effects can be checked. The tests that go
// through mdlOptions build it on a fresh store, call LoadSettings, and then save or record a
// synchronisation where that is the subject. They compare three things: the keys left in the
// store, the ordered log of writes, and the record Settings() returns. Table-driven slots take
// their rows from the matching _data slot. The default locale is shared by the whole process, so a
// test that changes it has to put it back.
const ProgramIdentity kIdentity{QStringLiteral("bellwarden"), QStringLiteral("/opt/bellwarden")};

// Plays the part of the dialog. The defaults match those of a fresh store, so a test sets only the
// values it is about.
struct Inputs final : OptionsInputs {
    int frequency = 1, client = 1, server = 1;
    QStringList servers;
    int FrequencyValue() const override { return frequency; }
    int ActAsClientValue() const override { return client; }
    int ActAsServerValue() const override { return server; }
    int ServerCount() const override { return int(servers.size()); }
    // An index at or past the end reads as an empty string, so asking for the slot after the last
    // name does not run off the list.
    QString ServerText(int i) const override { return i < servers.size() ? servers[i] : QString(); }
};

// Keeps each interval in the order it was set, so a test can tell a timer set once from one never
// touched.
struct RecordingTimer final : ClientTimer {
    QList<double> intervals;
    void SetTimerInterval(double ms) override { intervals << ms; }
};

// Notes what the store had made lasting when the autostart entry was written.
struct AutoStartAfterStore final : AutoStartWriter {
    explicit AutoStartAfterStore(const MemoryStore &s) : store(s) {}
    // Held by reference and read at the time of the call, so the store must be declared before
    // this writer and outlive it.
    const MemoryStore &store;
    QList<QStringList> writesAtCall;
    int SetStringValue(const QString &, const QString &) override
    {
        // The list is copied here. Writes the store logs later do not alter the snapshot, which is
        // what makes the order provable.
        writesAtCall << store.Writes();
        return 0;
    }
};

// Returns the names in use only: with a count of 2 it takes slots 0 and 1 and leaves out the empty
// closing slot 2.
QStringList ServersOf(const SettingsRecord &s)
{
    QStringList out;
    // The count is a float in the record, so it is rounded with the module's own function before
    // it serves as a loop limit.
    for (int i = 0; i < mdlOptions::RoundHalfEven(s.NumberOfServers); ++i)
        out << s.Servers[size_t(i)];
    return out;
}

} // namespace

class TestOptions : public QObject {
    Q_OBJECT
private slots:
    // Fixes the locale so that no result depends on the language of the machine running the tests.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void freshStoreGivesDefaults()
    {
        MemoryStore store;
        RecordingAutoStart autostart;
        mdlOptions options(store, autostart, kIdentity);
        options.LoadSettings();
        const SettingsRecord &s = options.Settings();
        QCOMPARE(s.Frequency, 1.0f);
        QCOMPARE(s.ActAsClient, 1.0f);
        QCOMPARE(s.ActAsServer, 1.0f);
        QCOMPARE(s.LastDelta, 0.0);
        QCOMPARE(s.NumberOfServers, 0.0f);
        QCOMPARE(s.LastContact, 0.0);
        // The default is the text "0", not an empty string.
        QCOMPARE(s.LastServer, QStringLiteral("0"));
        QCOMPARE(s.FormCaption, QStringLiteral("Bellwarden"));
        // The log is searched as one string. Reading the count does not match, because "get
        // NumberOfServers" does not contain "get Server".
        QVERIFY2(!store.log.join(u',').contains(QStringLiteral("get Server")),
                 "an empty list reads no server key");
        // Loading only reads: defaults stay in memory and are not written back to the store.
        QVERIFY(store.Writes().isEmpty());
    }

    // A store as it stood before a save, the list the dialog holds, and the
    // store afterwards.
    void saveLayout_data()
    {
        QTest::addColumn<QStringList>("before");  // key=value lines seeded
        QTest::addColumn<QStringList>("list");    // entries of the dialog's list
        QTest::addColumn<QStringList>("after");   // Server keys present afterwards, in order
        QTest::addColumn<QStringList>("deletes"); // keys deleted, in order

        // N names take N + 1 keys, the last one empty: three names fill Server0 to Server2 and
        // Server3 closes the list. With no count stored beforehand there is nothing to delete.
        QTest::newRow("fresh store, 3 names")
            << QStringList{} << QStringList{"a", "b", "c"}
            << QStringList{"Server0=a", "Server1=b", "Server2=c", "Server3="} << QStringList{};
        QTest::newRow("empty list") << QStringList{} << QStringList{} << QStringList{"Server0="}
                                    << QStringList{};
        // The stored count of 5 makes the save delete Server0 to Server5, six keys, before it
        // writes Server0 to Server2. Without the deletes, Server3 and Server4 would survive with
        // their old names.
        QTest::newRow("5 names shrink to 2")
            << QStringList{"NumberOfServers=5", "Server0=a", "Server1=b", "Server2=c",
                           "Server3=d",         "Server4=e", "Server5="}
            << QStringList{"x", "y"} << QStringList{"Server0=x", "Server1=y", "Server2="}
            << QStringList{"Server0", "Server1", "Server2", "Server3", "Server4", "Server5"};
        // A stored count of 0 leads to no deletes at all, so the existing Server0 is simply
        // overwritten.
        QTest::newRow("0 names grow to 2")
            << QStringList{"NumberOfServers=0", "Server0="} << QStringList{"p", "q"}
            << QStringList{"Server0=p", "Server1=q", "Server2="} << QStringList{};
        // Deletes follow the stored count and not the keys that exist: a count of 2 asks for
        // Server0 to Server2 although none of them is there.
        QTest::newRow("count 2 with no server keys")
            << QStringList{"NumberOfServers=2"} << QStringList{"m"} << QStringList{"Server0=m", "Server1="}
            << QStringList{"Server0", "Server1", "Server2"};
        // Spaces, duplicates and commas survive, and so does an empty name in the middle. An empty
        // key therefore does not mark the end of the list by itself; the count does.
        QTest::newRow("names kept exactly as typed")
            << QStringList{} << QStringList{" spaced ", "", "dup", "dup", "a,b"}
            << QStringList{"Server0= spaced ", "Server1=",    "Server2=dup",
                           "Server3=dup",      "Server4=a,b", "Server5="}
            << QStringList{};
    }
    void saveLayout()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, list);
        QFETCH(QStringList, after);
        QFETCH(QStringList, deletes);

        MemoryStore store;
        // Splits at the first '=' only, so a value may contain further ones, and "Server5=" seeds
        // a key that is present but empty.
        for (const QString &kv : before)
            store.Seed(kIdentity.ExeName, kv.section(u'=', 0, 0), kv.section(u'=', 1));
        RecordingAutoStart autostart;
        mdlOptions options(store, autostart, kIdentity);
        options.LoadSettings();

        Inputs in;
        in.servers = list;
        // Drops what loading logged, so that the checks below see the save alone.
        store.log.clear();
        QVERIFY(options.SaveSettings(in));

        QCOMPARE(store.Value(kIdentity.ExeName, "NumberOfServers"), QString::number(list.size()));
        QStringList present;
        // Probes far beyond the largest index in the table, so leftover keys show up. Has() tells
        // an empty key from a missing one.
        for (int i = 0; i < 40; ++i)
            if (store.Has(kIdentity.ExeName, Keys::Server(i)))
                present << Keys::Server(i) + u'=' + store.Value(kIdentity.ExeName, Keys::Server(i));
        QCOMPARE(present, after);

        // Deletes come before any server write, in ascending order.
        QStringList seenDeletes;
        bool wroteServer = false;
        for (const QString &l : store.Writes()) {
            if (l.startsWith(QStringLiteral("delete "))) {
                QVERIFY2(!wroteServer, "a delete after a server write");
                // "delete " is seven characters long; what remains is the key.
                seenDeletes << l.mid(7);
            }
            if (l.startsWith(QStringLiteral("save Server")))
                wroteServer = true;
        }
        QCOMPARE(seenDeletes, deletes);

        // The reload sees the list, and the in-memory record matches.
        QCOMPARE(ServersOf(options.Settings()), list);
    }

    void saveOrderAndEffects()
    {
        MemoryStore store;
        RecordingAutoStart autostart;
        RecordingTimer timer;
        mdlOptions options(store, autostart, kIdentity);
        options.SetClientTimer(&timer);
        options.LoadSettings();

        Inputs in;
        in.frequency = 7;
        in.client = 0;
        in.server = 1;
        in.servers = {"time.example"};
        store.log.clear();
        QVERIFY(options.SaveSettings(in));

        const QStringList w = store.Writes();
        QCOMPARE(w.mid(0, 3),
                 (QStringList{"save Frequency=7", "save ActAsClient=0", "save ActAsServer=1"}));
        // The store was fresh, so no deletes come between the switches and the count. The names
        // follow, then the empty closing slot, and the commit comes after them all.
        QCOMPARE(w.mid(3, 4),
                 (QStringList{"save NumberOfServers=1", "save Server0=time.example",
                              "save Server1=", "commit"}));
        QCOMPARE(autostart.calls.size(), 1);
        QCOMPARE(autostart.calls[0].first, QStringLiteral("Bellwarden"));
        // The identity here gives only a name and a folder, so the path is put together as folder,
        // separator, name.
        QCOMPARE(autostart.calls[0].second, QStringLiteral("/opt/bellwarden/bellwarden"));
        // The frequency is in minutes and the timer takes milliseconds: 7 * 60000 = 420000, set
        // exactly once by the save.
        QCOMPARE(timer.intervals, QList<double>{420000.0});
        QCOMPARE(options.Settings().Frequency, 7.0f);
        QCOMPARE(options.Settings().ActAsClient, 0.0f);

        // Every save writes the autostart entry again, and a failing writer
        // does not stop the save.
        autostart.status = 5;
        QVERIFY(options.SaveSettings(in));
        QCOMPARE(autostart.calls.size(), 2);
    }

    // The logon entry changes only once the store holds the save.
    void autostartFollowsTheCommit()
    {
        MemoryStore store;
        AutoStartAfterStore autostart(store);
        mdlOptions options(store, autostart, kIdentity);
        options.LoadSettings();
        Inputs in;
        in.servers = {"time.example"};
        store.log.clear();
        QVERIFY(options.SaveSettings(in));
        QCOMPARE(autostart.writesAtCall.size(), 1);
        // One commit, and it is the last write seen at the time of the call: the entry was written
        // neither before the commit nor after some further write.
        QCOMPARE(autostart.writesAtCall[0].count(QStringLiteral("commit")), 1);
        QCOMPARE(autostart.writesAtCall[0].last(), QStringLiteral("commit"));
    }

    void refusedSaveChangesNothing()
    {
        MemoryStore store;
        store.Seed(kIdentity.ExeName, "Frequency", "3");
        store.Seed(kIdentity.ExeName, "NumberOfServers", "1");
        store.Seed(kIdentity.ExeName, "Server0", "old");
        // The empty closing slot of a one-name list, so that the store starts in the layout a save
        // leaves behind.
        store.Seed(kIdentity.ExeName, "Server1", "");
        const auto before = store.values;
        RecordingAutoStart autostart;
        RecordingTimer timer;
        mdlOptions options(store, autostart, kIdentity);
        options.SetClientTimer(&timer);
        options.LoadSettings();

        // Set only after loading, so the record already holds the old values when the commit is
        // refused.
        store.refuseCommits = true;
        Inputs in;
        in.frequency = 20;
        in.servers = {"new1", "new2"};
        QVERIFY(!options.SaveSettings(in));
        // Compares the whole store, so a single key left over from the refused save would be
        // noticed.
        QCOMPARE(store.values, before);
        QVERIFY(autostart.calls.isEmpty()); // the box says the old settings hold: all of them
        QVERIFY(timer.intervals.isEmpty());
        // The record must still agree with the store: 3 and "old", not the 20 and the two names
        // that were refused.
        QCOMPARE(options.Settings().Frequency, 3.0f);
        QCOMPARE(ServersOf(options.Settings()), QStringList{"old"});
    }

    void loadReadsWhatWasStored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("expected");
        // Flags keep the number that was stored and are not reduced to 0 or 1; what counts as on
        // is decided later, by ClientOn and ServerOn.
        QTest::newRow("server flag 0.5 is on") << "ActAsServer"
                                               << "0.5"
                                               << "server" << 0.5;
        QTest::newRow("server flag -1") << "ActAsServer"
                                        << "-1"
                                        << "server" << -1.0;
        QTest::newRow("client flag 2") << "ActAsClient"
                                       << "2"
                                       << "client" << 2.0;
        QTest::newRow("frequency") << "Frequency"
                                   << "30"
                                   << "frequency" << 30.0;
        QTest::newRow("garbage frequency reads as default") << "Frequency"
                                                            << "often"
                                                            << "frequency" << 1.0;
        QTest::newRow("garbage flag reads as default") << "ActAsClient"
                                                       << "yes"
                                                       << "client" << 1.0;
        // Deltas are kept in days: one second is 1 / 86400, about 1.157E-05.
        QTest::newRow("one second of delta") << "LastDelta"
                                             << "1.15740740740741E-05"
                                             << "delta" << 1.15740740740741E-05;
        // The limit is applied while loading, so code that walks the servers by this count stays
        // within the table.
        QTest::newRow("huge server count is held to the table") << "NumberOfServers"
                                                                << "1e9"
                                                                << "count" << 32767.0;
    }
    void loadReadsWhatWasStored()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, field);
        QFETCH(double, expected);
        MemoryStore store;
        store.Seed(kIdentity.ExeName, key, text);
        RecordingAutoStart autostart;
        mdlOptions options(store, autostart, kIdentity);
        options.LoadSettings();
        const SettingsRecord &s = options.Settings();
        // The mixed float and double branches give a double. The float fields are compared only
        // with numbers a float holds exactly, such as 0.5 and 32767. The last branch serves
        // "count".
        const double got = field == "server" ? s.ActAsServer
            : field == "client"              ? s.ActAsClient
            : field == "frequency"           ? s.Frequency
            : field == "delta"               ? s.LastDelta
                                             : s.NumberOfServers;
        QCOMPARE(got, expected);
    }

    void formCaptionAndRenamedExecutable()
    {
        MemoryStore store;
        store.Seed("bellwarden", "FormCaption", "");
        store.Seed("bellwarden", "Frequency", "9");
        RecordingAutoStart autostart;
        mdlOptions options(store, autostart, kIdentity);
        options.LoadSettings();
        QCOMPARE(options.Settings().FormCaption, QString()); // present and empty: used as empty

        // A copy under another name has its own settings and autostart data.
        mdlOptions renamed(store, autostart, {QStringLiteral("chimes"), QStringLiteral("/home/u/bin")});
        renamed.LoadSettings();
        QCOMPARE(renamed.Settings().FormCaption, QStringLiteral("Bellwarden"));
        // The 9 stored under "bellwarden" is not seen, because settings are looked up by the
        // executable's name.
        QCOMPARE(renamed.Settings().Frequency, 1.0f);
        QCOMPARE(renamed.RegisterAutoStart(), 0);
        // The entry's own name stays "Bellwarden" under any executable name; only the path
        // changes.
        QCOMPARE(autostart.calls.last(),
                 qMakePair(QStringLiteral("Bellwarden"), QStringLiteral("/home/u/bin/chimes")));
        // A folder that already ends in a separator gets a second one.
        mdlOptions atRoot(store, autostart, {QStringLiteral("bellwarden"), QStringLiteral("/")});
        // Works without LoadSettings, since the entry is built from the identity alone.
        atRoot.RegisterAutoStart();
        QCOMPARE(autostart.calls.last().second, QStringLiteral("//bellwarden"));
    }

    // The store keeps one form whatever the user's language, so scripts
    // can read it; the dialog shows the time in the user's own form.
    void synchronisationRecordReadsBack_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("English (US)") << QLocale(QLocale::English, QLocale::UnitedStates) << "6:49:24 PM";
        QTest::newRow("German: comma as decimal point")
            << QLocale(QLocale::German, QLocale::Germany) << "18:49:24";
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << "18:49:24";
    }
    void synchronisationRecordReadsBack()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, shown);
        // Set before anything is loaded or saved, so that the whole round trip runs under the
        // user's locale.
        QLocale::setDefault(locale);
        MemoryStore store;
        RecordingAutoStart autostart;
        mdlOptions options(store, autostart, kIdentity);
        options.LoadSettings();
        const double contact = DateValue::FromTime(QTime(18, 49, 24));
        // The delta is minus one minute in days: -60 / 86400 = -0.000694..., which the store must
        // show with a point even under the German locale.
        QVERIFY(options.RecordSynchronisation(-60 / 86400.0, contact, QStringLiteral("time.example")));
        QCOMPARE(store.Value("bellwarden", "LastDelta"), QStringLiteral("-0.000694444444444444"));
        QCOMPARE(store.Value("bellwarden", "LastContact"), QStringLiteral("18:49:24"));
        QCOMPARE(store.Value("bellwarden", "LastServer"), QStringLiteral("time.example"));
        QCOMPARE(options.Settings().LastContact, contact);
        QCOMPARE(options.LastContactText(), shown);
        // The stored text has 18 decimals, so a value read back from it is off by less than 1e-18,
        // well within this tolerance.
        QVERIFY(qAbs(options.Settings().LastDelta + 60 / 86400.0) < 1e-15);
        // A file an earlier version wrote in the user's own form still reads.
        store.SaveValue(QStringLiteral("bellwarden"), QStringLiteral("Options"),
                        QStringLiteral("LastContact"), shown);
        // Reloads from the localised text, such as "6:49:24 PM", and must arrive at the same time
        // value as the stored 24-hour form.
        options.LoadSettings();
        QCOMPARE(options.Settings().LastContact, contact);
        // Later tests count on the locale set in initTestCase.
        QLocale::setDefault(QLocale::c());
    }

    // The settings rules as the program reads them: the switches and the
    // number of servers in use, which both the walk and the dialog take.
    void settingsRules_data()
    {
        // The two switches follow different rules: the client is on only at exactly 1, the server
        // at anything other than 0. So 0.5 and -1 turn on the server but not the client.
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("clientOn");
        QTest::addColumn<bool>("serverOn");
        QTest::addColumn<int>("serversInUse");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("0") << 0.0f << false << false << 0;
        QTest::newRow("1") << 1.0f << true << true << 1;
        QTest::newRow("0.5") << 0.5f << false << true << 0;
        // The count drops its fraction: 1.5 gives one server, and 2.5 in the next row gives two.
        QTest::newRow("1.5") << 1.5f << false << true << 1;
        QTest::newRow("2.5: two, not three") << 2.5f << false << true << 2;
        QTest::newRow("3") << 3.0f << false << true << 3;
        QTest::newRow("-1") << -1.0f << false << true << 0;
        // NaN equals neither 1 nor 0, so the client is off and the server on. As a count it must
        // give 0 and not some arbitrary number.
        QTest::newRow("NaN") << nan << false << true << 0;
        QTest::newRow("past the table") << 1e9f << false << true << SettingsRecord::ServerSlots;
    }
    void settingsRules()
    {
        QFETCH(float, value);
        QFETCH(bool, clientOn);
        QFETCH(bool, serverOn);
        QFETCH(int, serversInUse);
        SettingsRecord s;
        // The same number goes into all three fields, so each row shows how one value reads under
        // each rule.
        s.ActAsClient = s.ActAsServer = s.NumberOfServers = value;
        QCOMPARE(ClientOn(s), clientOn);
        QCOMPARE(ServerOn(s), serverOn);
        QCOMPARE(ServersInUse(s), serversInUse);
        s.Frequency = 7;
        QCOMPARE(IntervalMs(s), 420000.0);
    }
};

// No window system is needed, because Inputs stands in for the dialog.
QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
