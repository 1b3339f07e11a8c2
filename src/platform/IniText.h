#pragma once
// The INI text the settings live in, read and written by the program itself,
// in the layout QSettings' IniFormat has always given these files: existing
// files read the same, and a file written here reads the same in any QSettings
// reader. Keys are "section/name" as QSettings spells them; a key without a
// section is in [General].
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

namespace bw {

struct IniValue {
    enum class Kind {
        Text,    // a plain text
        List,    // a value with unquoted commas, as a person may type it
        Invalid, // "@Invalid()": reads as absent
        Tagged,  // "@ByteArray(...)", "@Variant(...)" and the like: kept as found
    };
    Kind kind = Kind::Text;
    QString text; // Text: the value; Tagged: the whole tagged text
    QStringList list;

    static IniValue FromText(QString t) { return {Kind::Text, std::move(t), {}}; }
    // What a reader of the key sees as text; nullopt-like Invalid reads as absent.
    QString AsText() const;
    bool operator==(const IniValue &) const = default;
};

// Sections and the keys in each are written in the order of their names,
// as QSettings writes them.
using IniEntries = std::map<QString, IniValue>;

struct IniParse {
    IniEntries entries;
    bool wellFormed = true; // false: some lines could not be read
};

IniParse ParseIni(const QByteArray &text);
QByteArray WriteIni(const IniEntries &entries);

} // namespace bw
