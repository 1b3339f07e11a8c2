/*
 * Loads the program's translator and then Qt's, and owns both for as long as the application uses
 * them.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace bw {

Translations::~Translations()
{
    Remove();
}

// The application keeps only a plain pointer to a translator, so each is taken out before it is
// deleted. Does nothing when none is installed.
void Translations::Remove()
{
    if (qt_)
        QCoreApplication::removeTranslator(qt_.get());
    if (own_)
        QCoreApplication::removeTranslator(own_.get());
    qt_.reset();
    own_.reset();
}

bool Translations::Install(const QLocale &locale, const QString &folder, const QString &qtFolder)
{
    // The earlier pair goes first, so a failed load leaves English and not the previous language.
    Remove();
    auto own = std::make_unique<QTranslator>();
    if (!own->load(locale, QStringLiteral("bellwarden"), QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(own.get()))
        return false;
    own_ = std::move(own);
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), qtFolder) &&
        QCoreApplication::installTranslator(qt.get()))
        qt_ = std::move(qt);
    // Still true without Qt's file, in which case qt_ stays null.
    return true;
}

QString Translations::QtFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QString Translations::OwnFile() const
{
    return own_ ? own_->filePath() : QString();
}

QString Translations::QtFile() const
{
    return qt_ ? qt_->filePath() : QString();
}

} // namespace bw
