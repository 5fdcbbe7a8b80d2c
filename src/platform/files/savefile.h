#pragma once

#include <QByteArray>
#include <QString>

namespace platform {
/**
 * Replaces the host file at hostPath by bytes, atomically: written to a
 * temporary file in the same folder, every byte checked to have reached it,
 * synced, then renamed over the old one. A symbolic link is followed and its
 * target replaced, but only a link this user owns in a folder that no one else
 * may write to (not group- or world-writable, owned by this user or root);
 * any other link is itself replaced by the new file, its target untouched. An
 * existing file keeps its permissions (and, for root, its owner); a read-only
 * file is refused. @return true on success; on failure the old file is byte for
 * byte as it was, no temporary file is left, and *error (when given) says why.
 */
bool saveFileAtomically(const QString &hostPath, const QByteArray &bytes, QString *error = nullptr);

/**
 * The file that replacing hostPath changes: symbolic links followed, one by
 * one, to their last target, which need not exist yet; a link that may not be
 * followed (see saveFileAtomically) is itself the file replaced. @return the absolute
 * host path, or an empty text for a loop of links.
 */
QString replacementTarget(const QString &hostPath);

/**
 * Removes the temporary files that replacing hostPath (a resolved target) may
 * have left beside it when a process was killed between naming its temporary
 * file and renaming it. Called once a replacement has succeeded.
 */
void removeLeftTemporaries(const QString &hostPath);

/**
 * How many bytes of its file's encoded name a copy's temporary file keeps
 * (utillib::FCopy), so that its name stays within the file system's limit;
 * removeLeftTemporaries finds those by the same prefix.
 */
constexpr int CopyTemporaryNameBytes = 200;

} // namespace platform
