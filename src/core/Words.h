#pragma once
#include <QCoreApplication>
#include <QLocale>

namespace bw {

// Words for a reader of `locale`'s language. The C locale asks for the
// fixed English words the history keeps, because scripts read them.
inline QString WordsFor(const QLocale &locale, const char *context, const char *source)
{
    return locale.language() == QLocale::C ? QString::fromUtf8(source)
                                           : QCoreApplication::translate(context, source);
}

} // namespace bw
