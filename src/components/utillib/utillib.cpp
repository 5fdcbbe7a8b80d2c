#include "utillib.h"

#include "platform/dospath.h"

namespace utillib {

QString WinDir()
{
    return platform::dos::windowsDir();
}

int fcount(const QString &spec)
{
    return static_cast<int>(platform::dos::matchFiles(spec).size());
}

} // namespace utillib
