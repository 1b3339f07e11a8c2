// The five server list commands, as sequences over a list with a selection.
// Every row runs twice: on the widget-free list, and through the options
// dialog's own handlers, with the add/edit dialog answered as a user would.
#include "core/Options.h"
#include "core/ServerListEditor.h"
#include "ui/Twips.h"
#include "ui/frmAddServer.h"
#include "ui/frmOptions.h"
#include "MemoryStore.h"
#include "ModalDriver.h"
#include "RecordingAutoStart.h"
#include "RecordingMessageBoxes.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace bw;
using namespace bw::test;

namespace {

// RunOnDialog seeds the store under this ExeName and hands the same identity to mdlOptions. The
// two must agree, or LoadSettings would not find the seeded servers.
const ProgramIdentity kIdentity{QStringLiteral("bellwarden"), QStringLiteral("/nonexistent")};

// Commands: "sel:i" (a click on entry i), "add:text", "edit:text" (double-click,
// type, OK), "editcancel" (double-click, Cancel), "up", "down", "del".
struct Outcome {
    // Compared whole and in order, so a name that is right but in the wrong place fails the row.
    QStringList names;
    // -1 stands for no selection, as it does in the rows' expected values.
    int selected = -1;
    QList<int> errors; // error numbers reported, in order
};

// Calls the list operations with no widgets in between. "editcancel" matches no branch here and so
// changes nothing, which is what a cancelled edit has to come to in the dialog run as well.
Outcome RunOnList(const QStringList &start, const QStringList &commands)
{
    StringListOps list(start);
    Outcome out;
    for (const QString &command : commands) {
        const QString verb = command.section(u':', 0, 0);
        // Takes everything after the first colon, so that IPv6 names survive: "add:2001:db8::13"
        // gives "2001:db8::13" and "edit:::1" gives "::1". "add:" gives an empty name, and a bare
        // "up" an empty argument nobody reads.
        const QString arg = command.section(u':', 1);
        if (verb == u"sel")
            list.Select(arg.toInt());
        else if (verb == u"add")
            ServerListEditor::Accept(list, -1, arg);
        else if (verb == u"edit")
            ServerListEditor::Accept(list, float(list.Selected()), arg);
        else if (verb == u"up")
            ServerListEditor::MoveUp(list);
        else if (verb == u"down")
            ServerListEditor::MoveDown(list);
        else if (verb == u"del") {
            // A result is there only when the delete was refused. The run goes on after it, so
            // "sel:0", "del", "del" on a, b, c leaves b, c and a single 5.
            if (const auto error = ServerListEditor::Delete(list))
                out.errors << error->number;
        }
    }
    out.names = list.Names();
    out.selected = list.Selected();
    return out;
}

// Problems are kept apart from the outcome because an editor can misbehave, say by showing the
// wrong name, and still leave the right list behind.
struct DialogRun {
    Outcome out;
    QStringList problems; // what the add/edit dialog did wrongly
};

// Plays the commands through the options dialog's own buttons and handlers, then reads the result
// back from the dialog and from the message boxes it showed.
DialogRun RunOnDialog(const QStringList &start, const QStringList &commands)
{
    // Locals are destroyed in reverse order, so the dialog goes before the options, boxes and
    // store it was built on. Keep that order when adding to them.
    MemoryStore store;
    // The count and the names have to be in the store before LoadSettings reads it, and the
    // settings loaded before the dialog is built on them.
    store.Seed(kIdentity.ExeName, QStringLiteral("NumberOfServers"), QString::number(start.size()));
    for (int i = 0; i < start.size(); ++i)
        store.Seed(kIdentity.ExeName, Keys::Server(i), start[i]);
    RecordingAutoStart autostart;
    RecordingMessageBoxes boxes;
    mdlOptions options(store, autostart, kIdentity);
    options.LoadSettings();
    frmOptions dialog(options, boxes);
    ModalDriver driver;
    DialogRun run;

    // Fills the add/edit dialog and closes it; `expect` is the name it must show.
    const auto answer = [&](const QString &expect, const QString &typed, bool ok) {
        // Armed before the command that opens the editor. By the time the handler runs, this
        // lambda may have returned, so its parameters are captured by value; only run, which lives
        // as long as the whole function, is captured by reference.
        driver.Arm([&run, expect, typed, ok](QWidget *modal) {
            auto *editor = qobject_cast<frmAddServer *>(modal);
            if (!editor) {
                run.problems << QStringLiteral("no editor");
                // An unexpected modal window is closed as well as noted, so that it does not hold
                // up the rest of the run.
                modal->close();
                return;
            }
            // A QDialog closes on Escape unless told otherwise. If this one does, there is no
            // editor left to type into, and the handler stops after noting it.
            QTest::keyClick(editor->txtServerName, Qt::Key_Escape); // no cancel button
            if (!editor->isVisible()) {
                run.problems << QStringLiteral("Escape closed the editor");
                return;
            }
            if (editor->txtServerName->text() != expect)
                run.problems << QStringLiteral("showed '%1'").arg(editor->txtServerName->text());
            if (ok) {
                editor->txtServerName->setText(typed);
                QTest::keyClick(editor->txtServerName, Qt::Key_Return); // Enter presses OK
            } else {
                // The typed text is dropped on this path: the x of "editcancel:x" never reaches
                // the field.
                QTest::mouseClick(editor->CancelButton, Qt::LeftButton);
            }
            if (editor->isVisible()) {
                run.problems << QStringLiteral("editor stayed open");
                // Ends an editor that ignored OK or Cancel, so that the command that opened it can
                // return and the row can fail with the problem noted.
                editor->reject();
            }
        });
    };

    for (const QString &command : commands) {
        const QString verb = command.section(u':', 0, 0);
        const QString arg = command.section(u':', 1);
        // Read before the command runs, because an edit overwrites the name. The editor must open
        // on the old one: after "sel:2", "up" on a, b, c that is c, now at 1.
        const int selected = dialog.ServerList().Selected();
        const QString current = dialog.ServerList().Text(selected);
        if (verb == u"sel") {
            QListWidget *list = dialog.lstServerList;
            // Item views take mouse events on their viewport, and visualItemRect is in viewport
            // coordinates, so the click goes there and not to the list widget itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(arg.toInt())).center());
        } else if (verb == u"add") {
            answer(QString(), arg, true);
            QTest::mouseClick(dialog.cmdAddServer, Qt::LeftButton);
        } else if (verb == u"edit" || verb == u"editcancel") {
            answer(current, arg, verb == u"edit");
            // The handler is called directly, so a row can double-click with nothing selected and
            // needs no entry under the mouse.
            dialog.lstServerList_DblClick();
        } else if (verb == u"up") {
            QTest::mouseClick(dialog.cmdUp, Qt::LeftButton);
        } else if (verb == u"down") {
            QTest::mouseClick(dialog.cmdDown, Qt::LeftButton);
        } else if (verb == u"del") {
            QTest::mouseClick(dialog.cmdDeleteServer, Qt::LeftButton);
        }
        driver.Disarm();
        // EditIndex outlives the editor. Checking it after each command, and not just at the end,
        // names the command that left it set.
        if (EditIndex != -1)
            run.problems << QStringLiteral("EditIndex %1 after %2").arg(EditIndex).arg(command);
    }
    for (int i = 0; i < dialog.ServerCount(); ++i)
        run.out.names << dialog.ServerText(i);
    run.out.selected = dialog.ServerList().Selected();
    // The number is what follows the second space in the part before the first colon, so a text
    // shaped "word word 5: more" gives 5. Text of another shape gives 0, which no row expects, so
    // a stray message box fails the row too.
    for (const auto &box : boxes.shown)
        run.out.errors << box.text.section(u':', 0, 0).section(u' ', 2).toInt();
    return run;
}

} // namespace

class TestServerListEditor : public QObject {
    Q_OBJECT
private slots:
    // With the C locale as default, number formatting through QLocale does not depend on the
    // machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void commands_data()
    {
        QTest::addColumn<bool>("onDialog");
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QList<int>>("errors");

        const QStringList abc{"a", "b", "c"};
        struct Row {
            const char *name;
            QStringList start, commands, names;
            int selected;
            QList<int> errors;
        };
        // Adding leaves the selection alone, a move carries it along and a delete clears it. So
        // "sel:2", "up" on a, b, c gives a, c, b with 1 selected, and a second "del" in a row
        // finds nothing to delete.
        const QList<Row> rows{
            {"add to an empty list", {}, {"add:time.example"}, {"time.example"}, -1, {}},
            {"add takes text as typed, empty and repeated too",
             {"a"},
             {"add: a ", "add:", "add:a"},
             {"a", " a ", "", "a"},
             -1,
             {}},
            {"edit b to d, then add appends",
             abc,
             {"sel:1", "edit:d", "add:e"},
             {"a", "d", "c", "e"},
             1,
             {}},
            {"edit then cancel, then add appends",
             abc,
             {"sel:0", "editcancel:x", "add:e"},
             {"a", "b", "c", "e"},
             0,
             {}},
            {"up moves c and keeps it selected", abc, {"sel:2", "up"}, {"a", "c", "b"}, 1, {}},
            {"up three times stops at the top", abc, {"sel:2", "up", "up", "up"}, {"c", "a", "b"}, 0, {}},
            {"down moves a and keeps it selected", abc, {"sel:0", "down"}, {"b", "a", "c"}, 1, {}},
            {"down on the last does nothing", abc, {"sel:2", "down"}, abc, 2, {}},
            {"up on the first does nothing", abc, {"sel:0", "up"}, abc, 0, {}},
            {"up and down with nothing selected do nothing", abc, {"up", "down"}, abc, -1, {}},
            {"down on an empty list does nothing", {}, {"down", "up"}, {}, -1, {}},
            {"delete the middle, nothing selected after", abc, {"sel:1", "del"}, {"a", "c"}, -1, {}},
            {"delete with nothing selected reports error 5", abc, {"del"}, abc, -1, {5}},
            {"second delete finds nothing selected", abc, {"sel:0", "del", "del"}, {"b", "c"}, -1, {5}},
            {"delete on an empty list", {}, {"del"}, {}, -1, {5}},
            {"edit after a move edits the moved name",
             abc,
             {"sel:2", "up", "edit:z"},
             {"a", "z", "b"},
             1,
             {}},
            {"double-click with nothing selected adds", abc, {"edit:x"}, {"a", "b", "c", "x"}, -1, {}},
            {"IPv6 literals are kept as typed",
             {"a"},
             {"add:2001:db8::13", "add:[::1]", "add:fe80::1%lo", "sel:0", "edit:::1"},
             {"::1", "2001:db8::13", "[::1]", "fe80::1%lo"},
             0,
             {}},
        };
        // Both runs share one set of expected values, so wherever the dialog and the plain list
        // part ways, one of the two rows fails.
        for (bool onDialog : {false, true})
            for (const Row &r : rows)
                QTest::addRow("%s (%s)", r.name, onDialog ? "dialog" : "list")
                    << onDialog << r.start << r.commands << r.names << r.selected << r.errors;
    }
    void commands()
    {
        QFETCH(bool, onDialog);
        QFETCH(QStringList, start);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, names);
        QFETCH(int, selected);
        QFETCH(QList<int>, errors);

        Outcome out;
        if (onDialog) {
            const DialogRun run = RunOnDialog(start, commands);
            // Checked before the outcome, since an editor that went wrong often explains a wrong
            // list, and the failure then prints its texts.
            QCOMPARE(run.problems, QStringList());
            out = run.out;
        } else {
            out = RunOnList(start, commands);
        }
        QCOMPARE(out.names, names);
        QCOMPARE(out.selected, selected);
        QCOMPARE(out.errors, errors);
    }

    void editorLayout()
    {
        QWidget owner;
        StringListOps list;
        RecordingMessageBoxes boxes;
        frmAddServer editor(list, boxes, QStringLiteral("bellwarden"), &owner);
        QCOMPARE(editor.windowTitle(), QStringLiteral("Add/Edit Server..."));
        // A twip is 1/1440 inch. At 96 dots per inch a pixel is 15 twips, which makes this 402 by
        // 122 pixels.
        QCOMPARE(editor.size(), QSize(Twips(&editor, 6030), Twips(&editor, 1830)));
        // Equal limits mean the user cannot resize the window.
        QCOMPARE(editor.minimumSize(), editor.maximumSize());
        // The position counts from the corner of the owner's screen, not from the owner. That
        // corner need not be 0,0 when there are several screens.
        const QPoint screen = owner.screen()->geometry().topLeft();
        QCOMPARE(editor.pos(), screen + QPoint(Twips(&editor, 2760), Twips(&editor, 3750)));
        QCOMPARE(editor.parentWidget(), &owner);
        // Being the default button is what lets Enter in the text field press OK, as RunOnDialog
        // does.
        QVERIFY(editor.OKButton->isDefault());

        const struct {
            const char *name, *text, *tip;
            QRect twips;
        } controls[] = {
            {"lblServerName", "Server Name", "", {240, 360, 3255, 255}},
            {"txtServerName", "", "Name of Server to Add", {240, 720, 4335, 285}},
            {"OKButton", "OK", "Click OK to Save Server to List", {4680, 120, 1215, 375}},
            {"CancelButton", "Cancel", "Click Cancel to Return without Changes", {4680, 600, 1215, 375}},
        };
        for (const auto &c : controls) {
            // Looked up by object name, so renaming a control in the form fails here, before the
            // pointer is used.
            auto *w = editor.findChild<QWidget *>(QLatin1String(c.name));
            QVERIFY2(w, c.name);
            QCOMPARE(w->geometry(),
                     TwipsRect(w, c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height()));
            QCOMPARE(w->toolTip(), QLatin1String(c.tip));
            // Read as a property because label, line edit and button share no base class with a
            // text() of its own.
            QString text = w->property("text").toString();
            QCOMPARE(text, QLatin1String(c.text));
        }
    }

    // The index is a float. 0.6 goes to entry 1 and 2.5 to entry 2; rounding halves up would
    // overwrite d instead of c.
    void editRoundsItsIndex()
    {
        StringListOps list({"a", "b", "c", "d"});
        QCOMPARE(ServerListEditor::Accept(list, 0.6f, "x"), ServerListEditor::AcceptResult::Replaced);
        QCOMPARE(ServerListEditor::Accept(list, 2.5f, "y"), ServerListEditor::AcceptResult::Replaced);
        QCOMPARE(list.Names(), QStringList({"a", "x", "y", "d"})); // a tie goes to the even index
    }

    void fullListRefusesNewNamesButStillEdits()
    {
        QStringList names;
        for (int i = 0; i < SettingsRecord::MaxServerNames; ++i)
            names << QStringLiteral("host%1").arg(i);
        StringListOps list(names);
        // -1 asks for a new entry, which needs room; index 7 below replaces a name in place and
        // works on a full list.
        QCOMPARE(ServerListEditor::Accept(list, -1, "one more"), ServerListEditor::AcceptResult::ListFull);
        QCOMPARE(list.Count(), SettingsRecord::MaxServerNames);
        QCOMPARE(ServerListEditor::Accept(list, 7, "renamed"), ServerListEditor::AcceptResult::Replaced);
        QCOMPARE(list.Text(7), QStringLiteral("renamed"));

        // One name fewer makes room for exactly one more.
        list.Remove(0);
        QCOMPARE(ServerListEditor::Accept(list, -1, "fits again"),
                 ServerListEditor::AcceptResult::Appended);
    }
};

// The forms are widgets and need a QApplication, which the guiless and appless mains do not
// create.
QTEST_MAIN(TestServerListEditor)
#include "tst_server_list_editor.moc"
