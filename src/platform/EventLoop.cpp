#include "EventLoop.h"

#include <QByteArray>
#include <QtGlobal>

namespace bw {

void PreferQtEventLoop()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

} // namespace bw
