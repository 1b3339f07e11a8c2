// The options dialog: what it shows when created, what each way of closing
// keeps or drops, saving through its controls, its keys and layout, and the
// host that creates it shown or hidden.
#include "core/DateValue.h"
#include "core/Options.h"
#include "core/ServerListEditor.h"
#include "ui/OptionsDialogHost.h"
#include "ui/Twips.h"
#include "ui/frmAddServer.h"
#include "ui/frmOptions.h"
#include "MemoryStore.h"
#include "ModalDriver.h"
#include "RecordingAutoStart.h"
#include "RecordingClientTimer.h"
#include "RecordingMessageBoxes.h"

#include <QCheckBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace bw;
using namespace bw::test;

namespace {

// Drives frmOptions and OptionsDialogHost with Qt Test, while the settings store, auto-start,
// message boxes and client timer are replaced by objects the tests can inspect. A test builds its
// own Fixture, seeds stored values first and then calls Open, which loads the settings record and
// creates the dialog from it; values seeded later would miss that first filling. The test then
// works the controls by mouse, key or direct call and compares the places a change can reach: the
// widgets, the record in memory and the store. Functions ending in _data supply the rows for the
// test of the same name. The host tests skip Open, because the host creates the dialog itself.
const QString kExe = QStringLiteral("bellwarden");

// The surroundings of one test. A dialog from Open works on options and boxes, so it must go
// before the Fixture does; the tests declare it after the Fixture, and reverse destruction order
// takes care of that.
struct Fixture {
    // The folder becomes part of the program's identity. Only arrowIcons passes a real one, to put
    // icon files where the dialog looks for them.
    explicit Fixture(const QString &folder = QStringLiteral("/nonexistent"))
        : options(store, autostart, ProgramIdentity{kExe, folder})
    {
        // With the recording timer attached, a save that restarts the client shows up in
        // timer.intervals, and a close without saving can be shown to leave that list empty.
        options.SetClientTimer(&timer);
    }
    // Seeds under kExe, the same name that goes into ProgramIdentity; under another name the
    // loaded settings would not see the value.
    void Seed(const QString &key, const QString &value) { store.Seed(kExe, key, value); }
    // Writes the list as the program stores it, one entry longer than the count. For {a, b} that
    // is the count 2, a at index 0, b at 1 and an empty text at 2. A test that wants a count at
    // odds with the names seeds NumberOfServers again afterwards.
    void SeedServers(const QStringList &names)
    {
        Seed(QStringLiteral("NumberOfServers"), QString::number(names.size()));
        for (int i = 0; i < names.size(); ++i)
            Seed(Keys::Server(i), names[i]);
        Seed(Keys::Server(int(names.size())), QString());
    }
    // What the running program does at start, then the dialog's creation.
    std::unique_ptr<frmOptions> Open()
    {
        // The record has to be loaded before the dialog is made, since the controls are filled
        // from it at creation.
        options.LoadSettings();
        // Forgets what was logged up to here, so that Writes() afterwards reports only what the
        // dialog caused.
        store.log.clear();
        return std::make_unique<frmOptions>(options, boxes);
    }
    // Reads the store itself, not the record in memory. The two differ between a change in the
    // dialog and its saving, and many tests depend on telling them apart.
    QString Stored(const char *key) const { return store.Value(kExe, QLatin1String(key)); }

    MemoryStore store;
    RecordingAutoStart autostart;
    RecordingMessageBoxes boxes;
    RecordingClientTimer timer;
    // Must stay below store and autostart: members are built in the order of declaration, and
    // options is constructed from those two.
    mdlOptions options;
};

// Collects the entries in display order through the dialog's own accessors, so one comparison
// covers number, texts and order.
QStringList Entries(const frmOptions &dialog)
{
    QStringList out;
    for (int i = 0; i < dialog.ServerCount(); ++i)
        out << dialog.ServerText(i);
    return out;
}

// Selects by a real click, so the widget's own selection handling runs as it does for a user. The
// click goes to the viewport because visualItemRect gives viewport coordinates. The row must
// exist, as item() returns null for one that does not.
void Select(frmOptions &dialog, int row)
{
    QListWidget *list = dialog.lstServerList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Writes a solid 16 by 16 square, opaque up to its corners, which arrowIcons relies on to
// recognise the file's shape. Returns false if Qt cannot write the ico format or the path, so
// callers must check the result.
bool WriteIcon(const QString &path, const QColor &color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    return QImageWriter(path, "ico").write(image);
}

} // namespace

class TestOptionsDialog : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The C locale keeps number and time texts from varying with the
    // machine's regional settings.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // Runs after each test, failed ones too. EditIndex is not part of the Fixture and would
    // otherwise carry a row number from one test into the next.
    void cleanup() { EditIndex = -1; }

    // With nothing seeded the defaults show: one minute, both roles on, zero for the change and
    // the server, and an empty list.
    void freshStore()
    {
        Fixture f;
        const auto dialog = f.Open();
        QCOMPARE(dialog->sldFrequency->value(), 1);
        QVERIFY(dialog->chkActAsClient->isChecked());
        QVERIFY(dialog->chkActAsServer->isChecked());
        QCOMPARE(dialog->txtLastChange->text(), QStringLiteral("0"));
        QCOMPARE(dialog->txtLastContact->text(), QStringLiteral("00:00:00")); // midnight, no date
        QCOMPARE(dialog->txtLastServer->text(), QStringLiteral("0"));
        QCOMPARE(dialog->ServerCount(), 0);
        // The three status fields are output only; tabOrder relies on their being disabled, since
        // that is why Tab skips them.
        for (QLineEdit *field : {dialog->txtLastChange, dialog->txtLastContact, dialog->txtLastServer})
            QVERIFY2(!field->isEnabled(), qPrintable(field->objectName()));
        QCOMPARE(f.store.Writes(), QStringList()); // opening writes nothing
    }

    void statusFieldsShowTheLastSynchronisation()
    {
        Fixture f;
        // One second as a fraction of a day: 1 / 86400 = 0.0000115740740740741, which the field
        // shows in exponent form with 15 significant digits.
        f.Seed(QStringLiteral("LastDelta"), DateValue::NumberText(1.0 / 86400));
        f.Seed(QStringLiteral("LastContact"), QStringLiteral("13:45:07"));
        // The blanks around the name are deliberate: the field has to show the stored text
        // untrimmed.
        f.Seed(QStringLiteral("LastServer"), QStringLiteral(" time.example "));
        const auto dialog = f.Open();
        QCOMPARE(dialog->txtLastChange->text(), QStringLiteral("1.15740740740741E-05"));
        QCOMPARE(dialog->txtLastContact->text(), QStringLiteral("13:45:07")); // the time alone
        QCOMPARE(dialog->txtLastServer->text(), QStringLiteral(" time.example "));
    }

    // Four names are stored for every row and only the count changes, so the rows show that the
    // count decides how many are listed, not the names found.
    void listFilledFromTheCount_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("expected");
        const QStringList stored{"alpha", "beta", "gamma", "delta"};
        QTest::newRow("three, in order") << "3" << QStringList{"alpha", "beta", "gamma"};
        QTest::newRow("zero") << "0" << QStringList{};
        QTest::newRow("negative") << "-2" << QStringList{};
        QTest::newRow("2.5 lists entries 0 and 1") << "2.5" << QStringList{"alpha", "beta"};
    }
    void listFilledFromTheCount()
    {
        QFETCH(QString, count);
        QFETCH(QStringList, expected);
        Fixture f;
        f.SeedServers({"alpha", "beta", "gamma", "delta"});
        // Replaces the count 4 that SeedServers has just written, so it has to come after that
        // call.
        f.Seed(QStringLiteral("NumberOfServers"), count);
        const auto dialog = f.Open();
        QCOMPARE(Entries(*dialog), expected);
        // -1 stands for no selection. The editor behind the dialog and the visible list are both
        // asked, because they keep the selection separately.
        QCOMPARE(dialog->ServerList().Selected(), -1);
        QVERIFY(dialog->lstServerList->selectedItems().isEmpty());
    }

    // The slider runs from 1 to 30, so stored minutes outside it appear at the nearer end: 45 at
    // 30, and 0 or -3 at 1.
    void controlsShowStoredValues_data()
    {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("slider");
        QTest::addColumn<bool>("clientTicked");
        QTest::addColumn<bool>("serverTicked");
        QTest::newRow("whole values") << "17"
                                      << "1"
                                      << "0" << 17 << true << false;
        QTest::newRow("4.6 rounds to 5") << "4.6"
                                         << "0"
                                         << "1" << 5 << false << true;
        QTest::newRow("above the range") << "45"
                                         << "1"
                                         << "1" << 30 << true << true;
        QTest::newRow("zero minutes") << "0"
                                      << "0"
                                      << "0" << 1 << false << false;
        QTest::newRow("negative minutes") << "-3"
                                          << "1"
                                          << "1" << 1 << true << true;
        // What the program does with them: the client only on 1, the listener on nonzero.
        QTest::newRow("switches at 2") << "5"
                                       << "2"
                                       << "2" << 5 << false << true;
    }
    void controlsShowStoredValues()
    {
        QFETCH(QString, frequency);
        QFETCH(QString, client);
        QFETCH(QString, server);
        Fixture f;
        f.Seed(QStringLiteral("Frequency"), frequency);
        f.Seed(QStringLiteral("ActAsClient"), client);
        f.Seed(QStringLiteral("ActAsServer"), server);
        const auto dialog = f.Open();
        // QTEST looks up the expected value in the named column by itself, which is why only the
        // three texts to be seeded are fetched above.
        QTEST(dialog->sldFrequency->value(), "slider");
        QTEST(dialog->chkActAsClient->isChecked(), "clientTicked");
        QTEST(dialog->chkActAsServer->isChecked(), "serverTicked");
        // Filling the slider is no user's click: the record keeps the stored value.
        QCOMPARE(f.options.Settings().Frequency, frequency.toFloat());
    }

    // Three ways out that must have the same outcome; the test body has one branch for each, and
    // the last branch takes any name it does not know as the close box.
    void closingWithoutSavingDropsChanges_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape on the list") << "escape";
        QTest::newRow("close box") << "closebox";
    }
    void closingWithoutSavingDropsChanges()
    {
        QFETCH(QString, how);
        Fixture f;
        f.Seed(QStringLiteral("Frequency"), QStringLiteral("5"));
        f.SeedServers({"a", "b"});
        const auto dialog = f.Open();
        dialog->show();
        // Setting the value from code raises the same change signal as dragging does, so the
        // record follows at once.
        dialog->sldFrequency->setValue(10);
        QCOMPARE(f.options.Settings().Frequency, 10.0f); // a click changes memory only
        // Deletes the first entry as well, so that the list and the count have something to lose
        // along with the frequency.
        Select(*dialog, 0);
        dialog->cmdDeleteServer_Click();

        if (how == u"cancel") {
            QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        } else if (how == u"escape") {
            // Escape is sent to the list, not to the dialog, so the key has to find its way up
            // from the focused child.
            dialog->lstServerList->setFocus();
            QTest::keyClick(dialog->lstServerList, Qt::Key_Escape);
        } else {
            dialog->close();
        }
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // The record had gone to 10 and is back at the stored 5, with the count back at 2: closing
        // brings memory into line with the store again.
        QCOMPARE(f.options.Settings().Frequency, 5.0f);
        QCOMPARE(f.options.Settings().NumberOfServers, 2.0f);
        // Dropping changes must not reach outside the dialog: no timer restart, no write and no
        // auto-start call.
        QCOMPARE(f.timer.intervals, QList<double>());
        QCOMPARE(f.store.Writes(), QStringList());
        QVERIFY(f.autostart.calls.isEmpty());
    }

    // Apply moves the point that Cancel falls back to. The stored frequency goes from 5 to 10 on
    // Apply, so the later Cancel returns to 10, not to 5.
    void applyKeepsTheDialogOpenAndCancelKeepsWhatWasApplied()
    {
        Fixture f;
        f.Seed(QStringLiteral("Frequency"), QStringLiteral("5"));
        const auto dialog = f.Open();
        dialog->show();
        dialog->sldFrequency->setValue(10);
        dialog->chkActAsServer->setChecked(false);
        QTest::mouseClick(dialog->cmdApply, Qt::LeftButton);

        QVERIFY(dialog->isVisible());
        QCOMPARE(f.Stored("Frequency"), QStringLiteral("10"));
        QCOMPARE(f.Stored("ActAsServer"), QStringLiteral("0"));
        // Ten minutes in milliseconds: 10 * 60 * 1000 = 600000. The list has one element, so a
        // second restart for the same save would fail here.
        QCOMPARE(f.timer.intervals, QList<double>{600000.0});
        QCOMPARE(f.autostart.calls.size(), 1);
        QCOMPARE(dialog->sldFrequency->value(), 10);

        QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        QCOMPARE(f.options.Settings().Frequency, 10.0f);
        QCOMPARE(f.options.Settings().ActAsServer, 0.0f);
        QCOMPARE(f.Stored("Frequency"), QStringLiteral("10"));
    }

    // The store starts with x, y, z at Server0 to Server2 and an empty Server3. With one name
    // fewer the empty entry has to move down to Server2, and Server3 has to be removed.
    void okSavesListEditsInTheNPlusOneLayout()
    {
        Fixture f;
        f.SeedServers({"x", "y", "z"});
        const auto dialog = f.Open();
        dialog->show();
        Select(*dialog, 1);
        QTest::mouseClick(dialog->cmdDeleteServer, Qt::LeftButton); // x, z
        // Row 1 is z by now, as the deletion closed the gap; moving it up puts it before x.
        Select(*dialog, 1);
        QTest::mouseClick(dialog->cmdUp, Qt::LeftButton); // z, x
        dialog->sldFrequency->setValue(3);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);

        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(f.Stored("NumberOfServers"), QStringLiteral("2"));
        QCOMPARE(f.Stored("Server0"), QStringLiteral("z"));
        QCOMPARE(f.Stored("Server1"), QStringLiteral("x"));
        // Presence is checked apart from the value, because an empty text alone would not prove
        // that the key exists.
        QVERIFY(f.store.Has(kExe, QStringLiteral("Server2")));
        QCOMPARE(f.Stored("Server2"), QString());
        QVERIFY(!f.store.Has(kExe, QStringLiteral("Server3"))); // the old trailing value is gone
        QCOMPARE(f.Stored("Frequency"), QStringLiteral("3"));
        QCOMPARE(f.options.Settings().Servers[0], QStringLiteral("z")); // the next walk tries z first
    }

    // Each row names the control that has the focus. The list row counts 2 because Return and the
    // keypad's Enter each open the editor once.
    void enterDoesNotSave_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("editors"); // dialogs the two keys open
        // On the list, Return edits the entry as a double-click does.
        QTest::newRow("list with an entry selected") << "lstServerList" << 2;
        QTest::newRow("slider") << "sldFrequency" << 0;
        QTest::newRow("check box") << "chkActAsClient" << 0;
    }
    void enterDoesNotSave()
    {
        QFETCH(QString, focus);
        QFETCH(int, editors);
        Fixture f;
        f.SeedServers({"a", "b"});
        const auto dialog = f.Open();
        dialog->show();
        // Done for every row, so the list has an entry to edit and the other controls are tested
        // with a selection present.
        Select(*dialog, 1);
        auto *target = dialog->findChild<QWidget *>(focus);
        QVERIFY(target);
        target->setFocus();
        ModalDriver driver; // nothing may open; if something does, close it
        // An open modal editor would hold up the key click that caused it, so the driver closes it
        // from within, without accepting a name.
        driver.Arm([](QWidget *modal) { modal->close(); });
        QTest::keyClick(target, Qt::Key_Return);
        // The keypad's Enter is a key of its own in Qt, with its own code and modifier, so testing
        // Return does not cover it.
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        // Gives a dialog opened through a queued event the chance to appear and be counted before
        // the driver is disarmed.
        QCoreApplication::processEvents();
        driver.Disarm();

        QVERIFY(dialog->isVisible());
        QCOMPARE(driver.opened, editors);
        QCOMPARE(f.store.Writes(), QStringList());
        QCOMPARE(Entries(*dialog), QStringList({"a", "b"}));
    }

    // The list's own keys: Return and F2 edit the selected name as a
    // double-click does; Delete presses Delete Server (so with nothing
    // selected it reports the error, as the button does).
    void listKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("boxes");
        const QStringList edited{"a", "z", "c"};
        QTest::newRow("Return edits") << int(Qt::Key_Return) << 1 << edited << 0;
        QTest::newRow("F2 edits") << int(Qt::Key_F2) << 1 << edited << 0;
        QTest::newRow("F2 with nothing selected adds")
            << int(Qt::Key_F2) << -1 << QStringList{"a", "b", "c", "z"} << 0;
        QTest::newRow("Delete removes") << int(Qt::Key_Delete) << 1 << QStringList{"a", "c"} << 0;
        QTest::newRow("Delete with nothing selected reports")
            << int(Qt::Key_Delete) << -1 << QStringList{"a", "b", "c"} << 1;
    }
    void listKeys()
    {
        QFETCH(int, key);
        QFETCH(int, selected);
        QFETCH(QStringList, after);
        QFETCH(int, boxes);
        Fixture f;
        f.SeedServers({"a", "b", "c"});
        const auto dialog = f.Open();
        dialog->show();
        if (selected >= 0)
            Select(*dialog, selected);
        dialog->lstServerList->setFocus();
        ModalDriver driver; // the editor: type a name, press OK
        driver.Arm([](QWidget *modal) {
            // Any other modal window is closed at once, so that an unexpected one shows up as a
            // wrong result and does not leave the test hanging.
            auto *editor = qobject_cast<frmAddServer *>(modal);
            if (!editor) {
                modal->close();
                return;
            }
            editor->txtServerName->setText(QStringLiteral("z"));
            editor->OKButton->click();
        });
        QTest::keyClick(dialog->lstServerList, Qt::Key(key));
        driver.Disarm();
        QCOMPARE(Entries(*dialog), after);
        // The plain boxes is the expected number from the row; f.boxes is the recorder that holds
        // what was shown.
        QCOMPARE(f.boxes.shown.size(), boxes);
        QCOMPARE(f.store.Writes(), QStringList()); // in the list only, until a save
    }

    // Tab goes top to bottom, left to right, skipping the greyed fields.
    void tabOrder()
    {
        Fixture f;
        const auto dialog = f.Open();
        dialog->show();
        // QApplication::focusWidget() is null while none of the application's windows is active,
        // and the loop below uses it without a check.
        QApplication::setActiveWindow(dialog.get());
        dialog->chkActAsServer->setFocus();
        QStringList visited;
        // Eleven stops and one more step: the twelfth name must be the first again, which shows
        // that the order closes into a ring. The name is noted before Tab is sent, so the starting
        // control is included.
        for (int i = 0; i < 12; ++i) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(visited,
                 QStringList({"chkActAsServer", "chkActAsClient", "lstServerList", "cmdAddServer",
                              "cmdDeleteServer", "cmdUp", "cmdDown", "sldFrequency", "cmdOK", "cmdCancel",
                              "cmdApply", "chkActAsServer"}));
    }

    // The slider shows the number it stands at, from the start and as it
    // moves; its caption and tooltip stay as they are.
    void sliderShowsItsValue()
    {
        Fixture f;
        f.Seed(QStringLiteral("Frequency"), QStringLiteral("12"));
        const auto dialog = f.Open();
        // Checked before any movement, as a label updated only by the slider's change signal could
        // miss its first value.
        QCOMPARE(dialog->lblFrequencyValue->text(), QStringLiteral("12"));
        dialog->sldFrequency->setFocus();
        // End jumps to the maximum of 30, and Left then takes a single step of one minute back to
        // 29.
        QTest::keyClick(dialog->sldFrequency, Qt::Key_End);
        QCOMPARE(dialog->lblFrequencyValue->text(), QStringLiteral("30"));
        QTest::keyClick(dialog->sldFrequency, Qt::Key_Left);
        QCOMPARE(dialog->lblFrequencyValue->text(), QStringLiteral("29"));
        QCOMPARE(dialog->lblSliderLabel->text(), QStringLiteral("Frequency (In Minutes)"));
        QCOMPARE(dialog->sldFrequency->toolTip(), QStringLiteral("How Often Should I Update Time?"));
    }

    void ctrlTabSelectsTheNextTab()
    {
        Fixture f;
        const auto dialog = f.Open();
        dialog->show();
        QTabWidget *tabs = dialog->tbsOptions;
        dialog->lstServerList->setFocus();
        QTest::keyClick(dialog->lstServerList, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0); // the single tab stays selected

        // With a single tab, moving on and doing nothing look alike, so a second page is added to
        // make the step and the wrap visible.
        tabs->addTab(new QWidget, QStringLiteral("More"));
        QTest::keyClick(dialog->lstServerList, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::keyClick(dialog->lstServerList, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0); // wraps to the first
        // Qt reports Tab with Shift held as Key_Backtab, so the backward combination has to be
        // sent under that code.
        QTest::keyClick(dialog->lstServerList, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(dialog->lstServerList, Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(tabs->currentIndex(), 0);
        // Changing tabs must not take the keyboard away from the control the user was in.
        QCOMPARE(dialog->focusWidget(), dialog->lstServerList);
    }

    // One row for each control with its object name, caption, tooltip and place. The places are
    // relative to the control's parent, which is why several controls inside different frames can
    // share a left and top of 120.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        // The rectangle only carries left, top, width and height in twips, 1440 to the inch; the
        // conversion to pixels waits until layout has the widget.
        QTest::addColumn<QRect>("twips");
        // The name serves twice, as the label of the row in the test report and as the object name
        // that layout searches for.
        const auto row = [](const char *name, const char *caption, const char *tip, int l, int t, int w,
                            int h) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption)
                                << QString::fromLatin1(tip) << QRect(l, t, w, h);
        };
        row("tbsOptions", "", "", 120, 120, 5895, 6165);
        row("frmeSorC", "", "", 240, 600, 5655, 735);
        row("chkActAsServer", "Act as server", "Should I Act as a Server?", 120, 120, 1455, 255);
        row("chkActAsClient", "Act as client", "Should I Act as a Client?", 120, 360, 1215, 255);
        row("lstServerList", "", "List of Active Servers", 240, 1440, 5655, 2010);
        row("cmdAddServer", "&Add Server", "Add Server to List", 240, 3600, 1095, 375);
        row("cmdDeleteServer", "&Delete Server", "Delete Selected Server from List", 1440, 3600, 1335, 375);
        row("cmdUp", "", "Move Selected Server up in List", 2880, 3600, 375, 375);
        row("cmdDown", "", "Move Selected Server down in List", 3360, 3600, 375, 375);
        row("frmeDemographics", "", "", 240, 4200, 5655, 1215);
        row("lblLastDelta", "Last Change", "", 120, 120, 975, 255);
        row("txtLastChange", "", "Double displaying last change in time", 1200, 120, 2295, 285);
        row("lblLastContact", "Last Contact", "", 120, 480, 1095, 255);
        row("txtLastContact", "", "Time of last Update", 1200, 480, 1695, 285);
        row("lblLastServer", "Last Server", "", 120, 840, 1095, 255);
        row("txtLastServer", "", "Last Server that was Contacted", 1200, 840, 4095, 285);
        row("frmeFrequency", "", "", 240, 5400, 5655, 735);
        row("lblSliderLabel", "Frequency (In Minutes)", "", 240, 120, 5175, 255);
        // The track ends where the number it stands at begins.
        row("sldFrequency", "", "How Often Should I Update Time?", 120, 360, 4815, 255);
        // The slider covers 120 to 120 + 4815 = 4935, so the number starting at 4995 stays clear
        // of it. Changing one width means checking the other control.
        row("lblFrequencyValue", "1", "", 4995, 360, 540, 255);
        row("cmdOK", "OK", "Click OK to Save Settings and Dismiss Dialog", 2490, 6375, 1095, 375);
        row("cmdCancel", "Cancel", "Click Cancel to Dismiss Dialog Without Saving Changes", 3720, 6375,
            1095, 375);
        // The top is 6360, 15 twips above the 6375 of OK and Cancel. Positions are compared
        // exactly, so this row and the dialog can only change together.
        row("cmdApply", "Apply", "Click Apply to Save Changes Without Dismissing Dialog", 4920, 6360, 1095,
            375);
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        QFETCH(QRect, twips);
        Fixture f;
        const auto dialog = f.Open();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Options"));
        QCOMPARE(dialog->size(), QSize(Twips(dialog.get(), 6150), Twips(dialog.get(), 6825)));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());

        auto *w = dialog->findChild<QWidget *>(name);
        QVERIFY(w);
        const QRect place = TwipsRect(w, twips.x(), twips.y(), twips.width(), twips.height());
        QCOMPARE(w->pos(), place.topLeft());
        QCOMPARE(w->height(), place.height());
        // A label or check box whose text needs more room than planned, as with a wide font, has
        // to grow in width. Everything else must keep the planned width to the pixel, and position
        // and height are exact in both cases.
        if (w->sizeHint().width() > place.width() &&
            (qobject_cast<QLabel *>(w) || qobject_cast<QCheckBox *>(w)))
            QVERIFY2(w->width() > place.width(), "a clipped caption is widened"); // a wide face
        else
            QCOMPARE(w->width(), place.width());
        QCOMPARE(w->toolTip(), tip);
        // Stays empty for anything that is neither button nor label, so rows for frames, fields,
        // the list and the slider carry an empty caption.
        QString text;
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        if (name != u"tbsOptions")
            QCOMPARE(text, caption);
        // QDialog makes its push buttons auto-default unless told otherwise, and Return would then
        // press one of them; enterDoesNotSave depends on this being off.
        if (auto *button = qobject_cast<QPushButton *>(w)) // no default button anywhere
            QVERIFY(!button->autoDefault() && !button->isDefault());
    }

    void tabStripSlidersAndListHaveTheirRanges()
    {
        Fixture f;
        const auto dialog = f.Open();
        QCOMPARE(dialog->tbsOptions->count(), 1);
        QCOMPARE(dialog->tbsOptions->tabText(0), QStringLiteral("Options"));
        QCOMPARE(dialog->tbsOptions->tabToolTip(0), QStringLiteral("Set options for Chimly"));
        QCOMPARE(dialog->sldFrequency->minimum(), 1);
        QCOMPARE(dialog->sldFrequency->maximum(), 30);
        QCOMPARE(dialog->lstServerList->selectionMode(), QAbstractItemView::SingleSelection);
        // The order of the entries has meaning, being the order in which the servers are tried, so
        // the widget must not sort them.
        QVERIFY(!dialog->lstServerList->isSortingEnabled());
        // Behind everything: every other control is painted over it.
        QCOMPARE(dialog->children().indexOf(dialog->tbsOptions),
                 dialog->children().indexOf(
                     dialog->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).first()));
    }

    void arrowIcons_data()
    {
        QTest::addColumn<bool>("filesPresent");
        QTest::newRow("icon files in the program folder") << true;
        QTest::newRow("icon files missing") << false;
    }
    void arrowIcons()
    {
        QFETCH(bool, filesPresent);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The colours of the files, red and blue, differ from the expected text colour, so a
        // button that showed the file unchanged would fail the comparison below.
        if (filesPresent) {
            QVERIFY(WriteIcon(folder.filePath("ArrowUp.ico"), Qt::red));
            QVERIFY(WriteIcon(folder.filePath("ArrowDown.ico"), Qt::blue));
        }
        Fixture f(folder.path());
        const auto dialog = f.Open();
        // The small-icon size, grown with the font as the buttons are.
        const int small = int(
            std::lround(dialog->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, dialog.get()) *
                        LayoutScale(dialog->font())));
        for (QPushButton *button : {dialog->cmdUp, dialog->cmdDown}) {
            QCOMPARE(button->iconSize(), QSize(small, small));
            QVERIFY(button->text().isEmpty());
            const QImage image = button->icon().pixmap(small).toImage();
            QVERIFY2(!image.isNull(), qPrintable(button->objectName()));
            const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
            if (filesPresent) {
                // The file's shape (here a full square, unlike the drawn
                // arrow), inked in the theme's button text colour so it reads
                // on light and dark buttons alike.
                QCOMPARE(middle, button->palette().color(QPalette::ButtonText));
                QVERIFY2(image.pixelColor(0, 0).alpha() > 200, "the file's own shape");
            } else
                QVERIFY2(middle.alpha() > 0, "a drawn arrow fills the middle");
        }
        if (!filesPresent) { // the pointed end is narrower than the stem's end
            // Tells which way an arrow points. For each pixel row it counts the pixels with an
            // alpha above 100, skips empty rows and compares the first count with the last: counts
            // running from 2 to 6 mean the tip is on top. An image with nothing inked gives false.
            const auto tipFirst = [small](const QImage &image) {
                QList<int> widths;
                for (int y = 0; y < small; ++y) {
                    int inked = 0;
                    for (int x = 0; x < small; ++x)
                        inked += image.pixelColor(x, y).alpha() > 100;
                    if (inked)
                        widths << inked;
                }
                return !widths.isEmpty() && widths.first() < widths.last();
            };
            QVERIFY(tipFirst(dialog->cmdUp->icon().pixmap(small).toImage()));
            QVERIFY(!tipFirst(dialog->cmdDown->icon().pixmap(small).toImage()));
        }
    }

    void deleteWithNothingSelectedShowsTheErrorBox()
    {
        Fixture f;
        f.SeedServers({"a", "b"});
        const auto dialog = f.Open();
        // Both answers the box allows are tried: each click shows a box of its own, and neither
        // answer may change the list.
        for (BoxAnswer answer : {BoxAnswer::Ok, BoxAnswer::Cancel}) {
            // Set before the click, because the answer is needed while the click is still being
            // handled.
            f.boxes.answer = answer;
            QTest::mouseClick(dialog->cmdDeleteServer, Qt::LeftButton);
        }
        QCOMPARE(f.boxes.shown.size(), 2);
        const auto &box = f.boxes.shown.first();
        QCOMPARE(box.text, QStringLiteral("Error is 5: Invalid procedure call or argument"));
        QCOMPARE(box.title, QStringLiteral("bellwarden Error"));
        QCOMPARE(box.icon, BoxIcon::Warning);
        QCOMPARE(box.buttons, BoxButtons::OkCancel);
        // The dialog has to be the owner, so that the box stands in front of it and not of some
        // other window.
        QCOMPARE(box.owner, dialog.get());
        QCOMPARE(Entries(*dialog), QStringList({"a", "b"}));
    }

    void addIsRefusedWhenTheListIsFull()
    {
        Fixture f;
        // Only the count is seeded and no names, which is enough to fill the list: the limit
        // applies to the number of entries, whatever their text.
        f.Seed(QStringLiteral("NumberOfServers"), QString::number(SettingsRecord::MaxServerNames));
        const auto dialog = f.Open();
        QCOMPARE(dialog->ServerCount(), SettingsRecord::MaxServerNames);
        ModalDriver driver; // the editor must not open; close it if it does
        driver.Arm([](QWidget *modal) { modal->close(); });
        QTest::mouseClick(dialog->cmdAddServer, Qt::LeftButton);
        dialog->lstServerList_DblClick(); // nothing selected: adding too
        QCoreApplication::processEvents();
        driver.Disarm();

        QCOMPARE(driver.opened, 0);
        // One box for the button and one for the double-click, so both ways of adding meet the
        // same limit.
        QCOMPARE(f.boxes.shown.size(), 2);
        QVERIFY2(f.boxes.shown[0].text.contains(QStringLiteral("32766")),
                 qPrintable(f.boxes.shown[0].text));
        QCOMPARE(dialog->ServerCount(), SettingsRecord::MaxServerNames);

        // Saving the full list keeps every name.
        QTest::mouseClick(dialog->cmdApply, Qt::LeftButton);
        QCOMPARE(f.Stored("NumberOfServers"), QStringLiteral("32766"));
    }

    void refusedSaveKeepsTheDialogOpenAndTells()
    {
        Fixture f;
        f.Seed(QStringLiteral("Frequency"), QStringLiteral("5"));
        const auto dialog = f.Open();
        dialog->show();
        dialog->sldFrequency->setValue(10);
        // Takes effect from here on; loading and opening have already succeeded, so only the saves
        // fail.
        f.store.refuseCommits = true;
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QTest::mouseClick(dialog->cmdApply, Qt::LeftButton);

        QVERIFY(dialog->isVisible());
        // OK and Apply each report their own failure, and OK must leave the dialog open just as
        // Apply does.
        QCOMPARE(f.boxes.shown.size(), 2);
        QVERIFY2(f.boxes.shown[0].text.contains(QStringLiteral("refused")),
                 qPrintable(f.boxes.shown[0].text));
        QCOMPARE(f.boxes.shown[0].icon, BoxIcon::Critical);
        QCOMPARE(dialog->sldFrequency->value(), 10);    // the user's change is still there
        // Slider and record differ at this point, 10 against 5. The next OK therefore has to save
        // what the controls show; saving the record as it stands would store 5 again.
        QCOMPARE(f.options.Settings().Frequency, 5.0f); // the program runs on what is stored
        QCOMPARE(f.timer.intervals, QList<double>());
        QCOMPARE(f.Stored("Frequency"), QStringLiteral("5"));

        f.store.refuseCommits = false; // the store is back: OK now saves and closes
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(f.Stored("Frequency"), QStringLiteral("10"));
    }

    void hostUpdatesStatusWhileOpenAndDestroysOnClose()
    {
        Fixture f;
        f.options.LoadSettings();
        OptionsDialogHost host(f.options, f.boxes);
        // Nothing is created up front; the dialog comes into being with the first request.
        QCOMPARE(host.Dialog(), nullptr);

        QWidget owner;
        // Returns at once with the dialog open, modal to its owner only.
        host.ShowModal(&owner);
        // A QPointer turns null when its object is destroyed, which lets the test see the deletion
        // without touching a dead dialog.
        QPointer<frmOptions> shown = host.Dialog();
        QVERIFY(shown);
        QCOMPARE(QApplication::activeModalWidget(), shown.data());
        QCOMPARE(shown->parentWidget(), &owner);
        QCOMPARE(shown->windowModality(), Qt::WindowModal);
        host.ShowSyncStatus(QStringLiteral("0.5"), QStringLiteral("12:00:01"), QStringLiteral("h"));
        QCOMPARE(QStringList({shown->txtLastChange->text(), shown->txtLastContact->text(),
                              shown->txtLastServer->text()}),
                 QStringList({"0.5", "12:00:01", "h"}));
        host.ShowModal(&owner); // asked again while open: the same dialog
        QCOMPARE(host.Dialog(), shown.data());
        QCOMPARE(owner.findChildren<frmOptions *>().size(), 1);
        // Changed but not saved, so that the close has something to undo in the record.
        shown->sldFrequency->setValue(9);
        shown->close();

        // Deletion through deleteLater waits for an event loop, and the test has none running
        // here, so the pending deletions are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(shown.isNull()); // closing unloads it
        QCOMPARE(host.Dialog(), nullptr);
        QCOMPARE(f.options.Settings().Frequency, 1.0f); // Unload reloaded the record
    }

    // A synchronisation can finish while no dialog is open. The host then creates one hidden to
    // hold the texts, and a later ShowModal has to show that same object.
    void hostCreatesTheDialogHiddenForStatusWhileClosed()
    {
        Fixture f;
        f.SeedServers({"a"});
        f.options.LoadSettings();
        OptionsDialogHost host(f.options, f.boxes);
        host.ShowSyncStatus(QStringLiteral("0.25"), QStringLiteral("08:00:00"), QStringLiteral("a"));

        QPointer<frmOptions> hidden = host.Dialog();
        QVERIFY(hidden);
        QVERIFY(!hidden->isVisible());
        QCOMPARE(Entries(*hidden), QStringList({"a"})); // loaded when created
        QCOMPARE(hidden->txtLastChange->text(), QStringLiteral("0.25"));

        // Opening it later shows the same dialog without loading it again:
        // the texts the synchronisation wrote stay.
        host.ShowSyncStatus(QStringLiteral("0.5"), QStringLiteral("09:00:00"), QStringLiteral("a"));
        QWidget owner;
        host.ShowModal(&owner);
        QWidget *modal = QApplication::activeModalWidget();
        // Identity and texts go into one list comparison, so a failure prints which dialog
        // appeared instead of two bare pointers.
        QCOMPARE(QStringList({modal == hidden ? "same dialog" : "another dialog",
                              hidden->txtLastChange->text(), hidden->txtLastContact->text()}),
                 QStringList({"same dialog", "0.5", "09:00:00"}));
        modal->close();
        QCOMPARE(host.Dialog(), nullptr); // let go of at the close, destroyed just after
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(hidden.isNull());
        QCOMPARE(host.Dialog(), nullptr);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// a class with Q_OBJECT defined in a source file needs its generated code in the same unit.
QTEST_MAIN(TestOptionsDialog)
#include "tst_options_dialog.moc"
