// Atomic replacement of host files, down to a full disk.
#include "platform/files/savefile.h"

#include "support/tmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::saveFileAtomically;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker tells a file that cannot be opened from an empty one, which reads as "".
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The file is closed on return, so the bytes have left Qt's buffer before the caller goes on. A
// failed ASSERT leaves only this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

/** Everything in a folder but the given names: left-over temporary files show here. */
QStringList strays(const QString &folder, const QStringList &expected)
{
    // Hidden is needed because the temporary names start with a dot.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : expected) {
        names.removeAll(name);
    }
    return names;
}

mode_t modeOf(const QString &path)
{
    struct stat st { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Keeps the permission, set-id and sticky bits and drops the file type, so the result compares
    // directly with an octal mode.
    return st.st_mode & 07777;
}

TEST(SaveFile, FullDiskKeepsOldFileAndReportsWhy)
{
    QTemporaryDir dir;
    Tmpfs disk(dir.filePath(QStringLiteral("disk")));
    MOUNT_OR_SKIP(disk);
    const QString target = disk.path() + QStringLiteral("/system.ini");
    const QByteArray old = "[boot]\r\nscrnsave.exe=OLD\r\n";
    writeFile(target, old);
    // The old file has to be written first, as there is no room for it afterwards. The filler
    // stays on the disk as ".fill", which the check for strays therefore expects.
    ASSERT_TRUE(disk.fill());

    // One text is exactly as long as the old one (26 bytes), the other far longer. Even a
    // replacement of equal size must fail here, because the old file has to stay whole until the
    // new one is complete.
    for (const QByteArray &bytes : {QByteArray("[boot]\r\nscrnsave.exe=NEW\r\n"), QByteArray(200000, 'x')}) {
        QString error;
        EXPECT_FALSE(saveFileAtomically(target, bytes, &error)) << bytes.size();
        EXPECT_TRUE(error.contains(QStringLiteral("No space left"))) << error.toStdString();
        EXPECT_EQ(readAll(target), old);
        EXPECT_EQ(strays(disk.path(), {"system.ini", ".fill"}), QStringList());
    }

    // Once there is room again the same call succeeds.
    QFile::remove(disk.path() + QStringLiteral("/.fill"));
    EXPECT_TRUE(saveFileAtomically(target, "NEW"));
    EXPECT_EQ(readAll(target), "NEW");
}

TEST(SaveFile, ReplacesAndCreatesWithoutLeavingTemporaries)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(saveFileAtomically(target, "first"));
    EXPECT_EQ(readAll(target), "first");
    // Empty content is a valid save: the file stays and becomes empty, or readAll would give its
    // "<missing>" marker.
    ASSERT_TRUE(saveFileAtomically(target, QByteArray()));
    EXPECT_EQ(readAll(target), "");
    // A name at the file system's limit still leaves room for the temporary one.
    const QString longName = QString(250, u'n');
    // Common file systems allow 255 bytes in a name. A dot in front and a tail such as ".0.tmp"
    // add 7 to these 250, which makes 257, so the temporary name cannot simply be built around the
    // full one.
    ASSERT_TRUE(saveFileAtomically(dir.filePath(longName), "long"));
    EXPECT_EQ(readAll(dir.filePath(longName)), "long");
    EXPECT_EQ(strays(dir.path(), {"a.txt", longName}), QStringList());

    QString error;
    // Missing parent folders are not created; the save fails and says why.
    EXPECT_FALSE(saveFileAtomically(dir.filePath(QStringLiteral("no/such/folder/a.txt")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SaveFile, ClearsTheTemporariesAKilledWriterLeftForTheSameFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Solvenna.ini"));
    // What a writer killed between naming and renaming its file leaves, and neighbours that are not such files.
    const QStringList left{QStringLiteral(".Solvenna.ini.1tzeoqg.tmp"), QStringLiteral(".Solvenna.ini.0.tmp")};
    // Each name breaks one part of the pattern dot, target name, dot, lower-case letters or
    // digits, ".tmp". In order: no middle part, a capital letter, an extra ".bak", another target,
    // no leading dot, no ".tmp".
    const QStringList kept{QStringLiteral(".Solvenna.ini.tmp"),        QStringLiteral(".Solvenna.ini.X1.tmp"),
                           QStringLiteral(".Solvenna.ini.bak.1a.tmp"), QStringLiteral(".system.ini.1a.tmp"),
                           QStringLiteral("Solvenna.ini.1a.tmp"),      QStringLiteral(".Solvenna.ini.1a")};
    for (const QString &name : left + kept) {
        writeFile(dir.filePath(name), "partial");
    }
    ASSERT_TRUE(saveFileAtomically(target, "whole"));
    EXPECT_EQ(readAll(target), "whole");
    QStringList expected = kept;
    expected.append(QStringLiteral("Solvenna.ini"));
    EXPECT_EQ(strays(dir.path(), expected), QStringList());
    // The check for strays finds only names too many; this loop finds a neighbour that was wrongly
    // removed.
    for (const QString &name : kept) {
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    }
}

TEST(SaveFile, KeepsPermissionsAndRefusesReadOnly)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("keep.ini"));
    writeFile(target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    // Root replacing a user's file gives it back to that user.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root may give a file away, so the ownership checks run for root alone.
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    }
    ASSERT_TRUE(saveFileAtomically(target, "new"));
    EXPECT_EQ(modeOf(target), 0640u);
    if (root) {
        EXPECT_EQ(QFileInfo(target).ownerId(), 65534u);
        EXPECT_EQ(QFileInfo(target).groupId(), 65534u);
    }

    // Refused even for root, who could write it: the mode bits say read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    QString error;
    // The folder is still writable, so renaming a new file over this one would work. The refusal
    // has to come from looking at the file's own mode.
    EXPECT_FALSE(saveFileAtomically(target, "newer", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(modeOf(target), 0444u);
    EXPECT_EQ(strays(dir.path(), {"keep.ini"}), QStringList());
}

TEST(SaveFile, FollowsLinksToTheirTarget)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    const QString real = dir.filePath(QStringLiteral("real/win.ini"));
    writeFile(real, "old");
    // A relative link through a second link.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/win.ini"), dir.filePath(QStringLiteral("hop"))));
    // win.ini leads to hop by a full path, and hop to real/win.ini by a path relative to the
    // folder hop lies in.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("hop")), dir.filePath(QStringLiteral("win.ini"))));

    ASSERT_TRUE(saveFileAtomically(dir.filePath(QStringLiteral("win.ini")), "new"));
    EXPECT_EQ(readAll(real), "new");
    // Renaming a new file over the link would turn it into a plain file and leave the real one
    // old.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("win.ini"))).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("hop"))).isSymLink());

    // A dangling link makes its target.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/new.ini"), dir.filePath(QStringLiteral("dangling"))));
    // The folder "real" exists, only the file in it is missing.
    ASSERT_TRUE(saveFileAtomically(dir.filePath(QStringLiteral("dangling")), "made"));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("real/new.ini"))), "made");

    // A loop of links is refused.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("loop2")), dir.filePath(QStringLiteral("loop1"))));
    // loop1 and loop2 point at each other, so following them never reaches a file.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("loop1")), dir.filePath(QStringLiteral("loop2"))));
    EXPECT_FALSE(saveFileAtomically(dir.filePath(QStringLiteral("loop1")), "x"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("loop1"))).isSymLink());
}

} // namespace
