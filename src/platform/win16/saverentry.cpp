/*
 * Forwards both calls to the profile store and caches nothing.
 */
#include "platform/win16/saverentry.h"

#include "platform/win16/profile.h"

namespace platform::saverentry {

QString read()
{
    // A missing entry and an empty one read alike.
    return profileValue(Section, Key, QString(), File);
}

bool write(const QString &entry, QString *why)
{
    return WritePrivateProfileString(Section, Key, entry, File, why) != 0;
}

} // namespace platform::saverentry
