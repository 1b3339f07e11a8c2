/*
 * Reads INI bytes into a map of values keyed by section and name, and writes such a map back as
 * bytes. Reading goes in layers: NextLine cuts out one logical line, ParseIni splits it at its
 * '=', UnescapeKey and UnescapeValue undo the escapes, and FromValueText interprets a leading '@'
 * tag. Writing runs the other way, tagging first and escaping second. The halves depend on each
 * other: what the reader treats as syntax the writer has to escape or quote, so a change to one
 * needs its match in the other.
 */
#include "IniText.h"

#include <QByteArrayView>

#include <algorithm>

namespace bw {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsHexDigit(char16_t c)
{
    // The range is checked before the narrowing: U+0141 cut to one byte would be 0x41 and pass for
    // 'A'.
    return c < 0x80 && HexValue(char(c)) >= 0;
}

struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1; // first '=' outside quotes, from the start of the data
};

// One logical line: leading blanks and comment lines skipped; a quoted part
// or an escaped line end continues it; an unquoted ';' ends it.
bool NextLine(QByteArrayView data, qsizetype &pos, Line &line)
{
    const qsizetype n = data.size();
    bool inQuotes = false;
    line.equals = -1;
    qsizetype start = pos;
    while (start < n && IsSpace(data[start]))
        ++start;
    qsizetype i = start;
    while (i < n) {
        while (i < n && !IsSpecial(data[i]))
            ++i;
        if (i == n)
            break;
        const char c = data[i++];
        if (c == '=') {
            // i is already past the '=', hence the minus one. A later '=' belongs to the value:
            // a=b=c has the key a.
            if (!inQuotes && line.equals < 0)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                // The line end is left for the next call, which skips it as a leading blank.
                --i;
                break;
            }
        } else if (c == '\\') {
            // The byte after a backslash is stepped over unseen, so \" does not toggle the quotes
            // and an escaped line end does not end the line; a CR LF pair counts as one line end.
            if (i < n) {
                const char first = data[i++];
                if (i < n) {
                    const char second = data[i];
                    if ((first == '\n' && second == '\r') || (first == '\r' && second == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == start + 1) {
                while (i < n && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < n && IsSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                // Stepping back leaves the ';' for the next call, which finds it first on its line
                // and skips the comment: a=1;note gives a=1, then whatever follows the note.
                --i;
                break;
            }
        }
    }
    pos = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// "%XX" and "%UXXXX" stand for one character, '\' for '/'.
QString UnescapeKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    QString out;
    qsizetype i = 0;
    while (i < decoded.size()) {
        const QChar c = decoded[i];
        if (c == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == decoded.size() - 1) {
            out += c;
            ++i;
            continue;
        }
        int digits = 2;
        qsizetype first = i + 1;
        if (decoded[first] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        // The length is tested before the slice, because sliced must not reach past the end. "%20"
        // gives a space and "%U20AC" the euro sign; "%zz" is no number, so its '%' is kept and the
        // z's follow as plain characters.
        const ushort code = first + digits <= decoded.size()
            ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16)
            : 0;
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
    return out;
}

// A value's text: escapes, quotes and, for unquoted commas, a list.
// Returns true for a list (in `list`), false for one text (in `text`).
bool UnescapeValue(QByteArrayView s, QString &text, QStringList &list)
{
    static constexpr char Simple[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                         {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                         {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    const qsizetype n = s.size();
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    bool cutShort = false; // ended inside an escape: trailing blanks stay
    qsizetype i = 0;
    // Trailing blanks are chopped down to this length and no further, so a blank spelled as an
    // escape survives: in a\t followed by a space, the limit is 2 after the tab, and only the
    // space goes.
    qsizetype chopLimit = 0;
    const auto skipBlanks = [&] {
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        chopLimit = text.size();
    };
    const auto chopTrailing = [&] {
        while (text.size() > chopLimit && (text.back() == u' ' || text.back() == u'\t'))
            text.chop(1);
    };

    skipBlanks();
    while (i < n && !cutShort) {
        const char c = s[i];
        if (c == '\\') {
            if (++i >= n) {
                cutShort = true;
                break;
            }
            const char e = s[i++];
            const auto simple = std::find_if(std::begin(Simple), std::end(Simple),
                                             [e](const char(&p)[2]) { return p[0] == e; });
            if (simple != std::end(Simple)) {
                text += QLatin1Char((*simple)[1]);
            } else if (e == 'x' || (e >= '0' && e <= '7')) {
                const int base = e == 'x' ? 16 : 8;
                char16_t value = e == 'x' ? 0 : char16_t(e - '0');
                if (e == 'x' && (i >= n || HexValue(s[i]) < 0)) {
                    cutShort = i >= n; // "\x" and nothing after it
                    chopLimit = text.size();
                    continue;
                }
                // The number runs on for as long as digits of its base follow: \x41 is 4 * 16 + 1
                // = 65, 'A', and \101 is the same in octal, but \x41B is one character, 0x41B.
                // EscapeText escapes a hex digit after such a number for this reason.
                while (i < n) {
                    const int d = HexValue(s[i]);
                    if (d < 0 || d >= base)
                        break;
                    value = char16_t(value * base + d);
                    ++i;
                }
                text += QChar(value);
                cutShort = i >= n;
            } else if (e == '\n' || e == '\r') {
                if (i < n && (s[i] == '\n' || s[i] == '\r') && s[i] != e)
                    ++i;
            }
            // An escape that matched none of the cases above has added nothing, so \q vanishes.
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailing();
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype j = i + 1;
            while (j < n && s[j] != '\\' && s[j] != '"' && s[j] != ',')
                ++j;
            // The cuts fall only at ASCII bytes, which never occur inside a multi-byte UTF-8
            // character, so each piece decodes by itself. A comma inside quotes also lands here
            // and starts a new piece.
            text += QString::fromUtf8(s.sliced(i, j - i));
            i = j;
        }
    }
    if (!cutShort && !quoted)
        chopTrailing();
    if (isList)
        list.append(text);
    return isList;
}

int ArgumentCount(const QString &tagged, qsizetype open)
{
    return int(QStringView(tagged).sliced(open).count(u' ')) + 1;
}

// The tags a value may carry in the file.
IniValue FromValueText(const QString &s)
{
    if (s.startsWith(u'@')) {
        if (s.endsWith(u')')) {
            if (s.startsWith(QLatin1String("@ByteArray(")) || s.startsWith(QLatin1String("@Variant(")) ||
                s.startsWith(QLatin1String("@DateTime(")))
                return {IniValue::Kind::Tagged, s, {}};
            // @String( is 8 characters long: @String(ab) leaves ab) after the slice and ab after
            // the chop.
            if (s.startsWith(QLatin1String("@String(")))
                return IniValue::FromText(s.sliced(8).chopped(1));
            // A tag with the wrong number of arguments, such as @Size(640), is not taken as one
            // and ends up as plain text below.
            if ((s.startsWith(QLatin1String("@Rect(")) && ArgumentCount(s, 5) == 4) ||
                (s.startsWith(QLatin1String("@Size(")) && ArgumentCount(s, 5) == 2) ||
                (s.startsWith(QLatin1String("@Point(")) && ArgumentCount(s, 6) == 2))
                return {IniValue::Kind::Tagged, s, {}};
            if (s == QLatin1String("@Invalid()"))
                return {IniValue::Kind::Invalid, {}, {}};
        }
        if (s.startsWith(QLatin1String("@@")))
            return IniValue::FromText(s.sliced(1));
    }
    return IniValue::FromText(s);
}

// The reverse of UnescapeKey. A backslash stands for '/', so a real backslash goes out as %5C (92
// = 5 * 16 + 12) and does not come back as a slash.
void EscapeKey(const QString &key, QByteArray &out)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                   c == u'_' || c == u'-' || c == u'.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += Hex[c / 16];
            out += Hex[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += Hex[(c >> shift) & 0xF];
        }
    }
}

// One text with C-like escapes; quoted when it holds ';', ',' or '=' or
// starts or ends with a blank. Tagged binary values spell characters past
// ASCII as escapes, everything else as UTF-8.
void EscapeText(const QString &s, QByteArray &out)
{
    const bool utf8 = !(s.startsWith(QLatin1String("@ByteArray(")) ||
                        s.startsWith(QLatin1String("@Variant(")) ||
                        s.startsWith(QLatin1String("@DateTime(")));
    const qsizetype begin = out.size();
    bool needsQuotes = false;
    bool escapeHexDigits = false; // after "\x..": a following hex digit must not join it
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        // The flag stays set here, so a whole run of hex digits is escaped: 0x01 followed by AB
        // goes out as \x1\x41\x42, where \x1AB would read back as the single character 0x1AB.
        if (escapeHexDigits && IsHexDigit(c)) {
            out += "\\x" + QByteArray::number(uint(c), 16);
            continue;
        }
        escapeHexDigits = false;
        switch (c) {
        case u'\0':
            out += "\\0";
            escapeHexDigits = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || (c >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(uint(c), 16);
                escapeHexDigits = true;
            } else if (!utf8 || c < 0x80) {
                out += char(c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                // Both halves of a surrogate pair are converted together, since neither half has a
                // UTF-8 form of its own; the extra step of i passes the second half.
                out += QStringView(s).sliced(i, 2).toUtf8();
                ++i;
            } else {
                out += QStringView(s).sliced(i, 1).toUtf8();
            }
        }
    }
    // out already holds the key and its '=', so only the part from begin on is looked at.
    // Unquoted, a ';' would end the line, a ',' would make a list and an outer blank would be
    // trimmed; a tab needs no quotes, having become \t. An empty text writes nothing and stays
    // unquoted.
    if (needsQuotes || (begin < out.size() && (out[begin] == ' ' || out.back() == ' '))) {
        out.insert(begin, '"');
        out += '"';
    }
}

// A text as it goes into the file: one with a NUL or a leading '@' is marked
// so it does not read back as a tag.
QString TextForFile(const QString &s)
{
    if (s.contains(QChar::Null))
        return QLatin1String("@String(") + s + u')';
    if (s.startsWith(u'@'))
        return u'@' + s;
    return s;
}

void WriteValue(const IniValue &v, QByteArray &out)
{
    switch (v.kind) {
    case IniValue::Kind::Text:
        EscapeText(TextForFile(v.text), out);
        break;
    case IniValue::Kind::List:
        // An empty list has no spelling of its own and reads back as Invalid; a list of one item
        // is written without a comma and reads back as a single value.
        if (v.list.isEmpty())
            out += "@Invalid()";
        for (qsizetype i = 0; i < v.list.size(); ++i) {
            if (i != 0)
                out += ", ";
            EscapeText(TextForFile(v.list[i]), out);
        }
        break;
    case IniValue::Kind::Invalid:
        out += "@Invalid()";
        break;
    case IniValue::Kind::Tagged:
        // Written without TextForFile: doubling the '@' would turn the tag into plain text on the
        // next read.
        EscapeText(v.text, out);
        break;
    }
}

} // namespace

QString IniValue::AsText() const
{
    switch (kind) {
    case Kind::Text:
        return text;
    case Kind::List:
        return list.join(QLatin1String(", "));
    case Kind::Invalid:
        return {};
    case Kind::Tagged:
        // Each character stands for one byte, so toLatin1 restores the bytes before they are
        // decoded: U+00C3 U+00A9 becomes C3 A9, the UTF-8 form of é. The prefix is 11 characters
        // long.
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QString::fromUtf8(text.sliced(11).chopped(1).toLatin1());
        return text;
    }
    return {};
}

IniParse ParseIni(const QByteArray &text)
{
    IniParse result;
    QByteArrayView data(text);
    // A UTF-8 byte order mark would otherwise become part of the first line and hide a '[' there.
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    QString section; // "" or "name/"
    qsizetype pos = 0;
    Line line;
    while (NextLine(data, pos, line)) {
        const QByteArrayView body = data.sliced(line.start, line.length);
        if (body.startsWith('[')) {
            qsizetype close = body.indexOf(']');
            if (close < 0) {
                result.wellFormed = false;
                // With no ']' the name runs to the end of the line: for [Main the size is 5, and
                // the 4 characters after the bracket are taken.
                close = body.size();
            }
            const QByteArrayView name = body.sliced(1, close - 1).trimmed();
            // Keys under [General] carry no section prefix; [%General] is how a section really
            // named General is told apart from it.
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            else
                section = UnescapeKey(name) + u'/';
            continue;
        }
        if (line.equals < 0) {
            // A line without '=' is passed over and reading goes on; the flag tells the caller
            // that something was left out.
            if (!body.startsWith(';'))
                result.wellFormed = false;
            continue;
        }
        const qsizetype equals = line.equals - line.start;
        const QString key = section + UnescapeKey(body.first(equals).trimmed());
        QString one;
        QStringList many;
        if (UnescapeValue(body.sliced(equals + 1), one, many)) {
            for (QString &item : many) {
                const IniValue v = FromValueText(item);
                if (v.kind == IniValue::Kind::Text)
                    item = v.text; // "@@x" is "@x", "@String(...)" its text
            }
            result.entries[key] = {IniValue::Kind::List, {}, many};
        } else {
            result.entries[key] = FromValueText(one); // a key given twice: the last value
        }
    }
    return result;
}

QByteArray WriteIni(const IniEntries &entries)
{
    // section -> key -> value, both in the order of their names
    std::map<QString, std::map<QString, const IniValue *>> sections;
    for (const auto &[fullKey, value] : entries) {
        // The first slash parts section from key, and later ones stay in the key: Main/a/b goes
        // under [Main] as a\b.
        const qsizetype slash = fullKey.indexOf(u'/');
        if (slash < 0)
            sections[QString()][fullKey] = &value;
        else
            sections[fullKey.left(slash)][fullKey.mid(slash + 1)] = &value;
    }
    QByteArray out;
    bool first = true;
    for (const auto &[section, keys] : sections) {
        QByteArray header;
        EscapeKey(section, header);
        if (header.isEmpty())
            header = "[General]";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (!first)
            out += '\n';
        first = false;
        out += header + '\n';
        for (const auto &[key, value] : keys) {
            EscapeKey(key, out);
            out += '=';
            WriteValue(*value, out);
            out += '\n';
        }
    }
    return out;
}

} // namespace bw
