#pragma once
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <memory>

namespace bw {

// The program's texts, and Qt's own (standard buttons, text-box menus), in
// the user's language. Qt's own are taken only together with a translation
// of the program's, so a window never mixes two languages; where the
// program has none for the language, nothing is installed and it speaks
// English, its source language. Removed again when destroyed.
class Translations {
public:
    Translations() = default;
    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;
    ~Translations();

    // Looks in `folder` for bellwarden_<language>.qm by the locale's
    // languages, most specific first (de_AT, then de), and in `qtFolder`
    // for Qt's qtbase_<language>.qm. True when the program's own was found.
    bool Install(const QLocale &locale, const QString &folder, const QString &qtFolder);
    // Qt's own translations where this Qt installed them.
    static QString QtFolder();

    // The file of the program's translation in use; empty for English.
    QString OwnFile() const;
    // The file of Qt's own translation in use; empty where there is none.
    QString QtFile() const;

private:
    void Remove();

    std::unique_ptr<QTranslator> own_;
    std::unique_ptr<QTranslator> qt_;
};

} // namespace bw
