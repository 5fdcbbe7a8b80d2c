// Links planted in folders others may write to: another member of the group
// (or any user of a sticky /tmp-like folder) replaces the catalogue or the
// soundtrack copy by a link to a file of the user who saves, or by a dangling
// link to where a file of theirs would start something. The user's writes
// must replace the link (or, where the folder does not let them, fail as a
// write there fails), never write its target. A link the user made in a
// private folder is still followed. The writes run as the first user in a
// forked child; the show, too, runs as that user on a shared picture folder.
#include "components/utillib/utillib.h"
#include "platform/files/savefile.h"
#include "support/testhome.h"
#include "support/users.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool makeFolder(const QString &path, uid_t owner, gid_t group, mode_t mode)
{
    return ::mkdir(encoded(path).constData(), 0700) == 0 && ::chown(encoded(path).constData(), owner, group) == 0
           && ::chmod(encoded(path).constData(), mode) == 0;
}

/** Who put the link where the program writes, and where. */
enum class Planter { SecondUser, SecondUserByRoot, FirstUser };

/** What the first user's write does with the link. */
enum class Outcome {
    Followed, ///< the link's target is written
    Replaced, ///< the link gives way to the new file
    Refused,  ///< the write fails: a sticky folder keeps another user's link
};

struct FolderCase {
    const char *name;
    mode_t mode;
    bool ownedByFirst; ///< else by root
    bool sharedGroup;  ///< the folder's group is the shared one
    Planter planter;
    Outcome outcome;
};

const FolderCase Folders[] = {
    {"family photo folder (2775)", 02775, false, true, Planter::SecondUser, Outcome::Replaced},
    {"sticky folder like /tmp (1777)", 01777, false, false, Planter::SecondUser, Outcome::Refused},
    // Only root could have put another user's link here; it is not followed either.
    {"own private folder, someone else's link", 0700, true, false, Planter::SecondUserByRoot, Outcome::Replaced},
    // Even the user's own link: the group may swap it at any moment.
    {"family photo folder (2775), own link", 02775, false, true, Planter::FirstUser, Outcome::Replaced},
    {"sticky folder like /tmp (1777), own link", 01777, false, false, Planter::FirstUser, Outcome::Replaced},
    {"own private folder, own link", 0700, true, false, Planter::FirstUser, Outcome::Followed},
};

struct TargetCase {
    const char *name;
    const char *relative; ///< below the first user's home
    bool exists;
};

const TargetCase Targets[] = {
    {"the user's thesis", "thesis.txt", true},
    {"a start-up entry not yet there", ".config/autostart/evil.desktop", false},
};

class LinkInFolderOthersWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        SHARED_GROUP_OR_SKIP(users);
        ASSERT_TRUE(root.isValid());
        ASSERT_EQ(::chmod(encoded(root.path()).constData(), 0755), 0);
        if (users.runAs(users.first(), [this] { return ::access(encoded(root.path()).constData(), X_OK) == 0 ? 0 : 1; })
            != 0) {
            GTEST_SKIP() << "other users cannot enter the temporary folder " << QDir::tempPath().toStdString()
                         << "; point TMPDIR at one they may enter";
        }
        home = root.filePath(QStringLiteral("home"));
        const uid_t me = users.first();
        ASSERT_TRUE(makeFolder(home, me, me, 0700));
        ASSERT_TRUE(makeFolder(home + QStringLiteral("/.config"), me, me, 0700));
        ASSERT_TRUE(makeFolder(home + QStringLiteral("/.config/autostart"), me, me, 0700));
        ASSERT_EQ(users.runAs(me, [this] { return writeFile(thesis(), Thesis) ? 0 : 1; }), 0);
        track = root.filePath(QStringLiteral("Track1.wav"));
        ASSERT_TRUE(writeFile(track, Track));
        ASSERT_EQ(::chmod(encoded(track).constData(), 0644), 0);
    }

    QString thesis() const { return home + QStringLiteral("/thesis.txt"); }

    /** The folder of the case, with the link at name planted as the case says. */
    void prepare(const FolderCase &folderCase, const TargetCase &target, const QString &name, QString *link)
    {
        const QString folder = root.filePath(QString::number(++folders));
        const uid_t owner = folderCase.ownedByFirst ? users.first() : 0;
        const gid_t group = folderCase.sharedGroup ? users.group() : static_cast<gid_t>(owner);
        ASSERT_TRUE(makeFolder(folder, owner, group, folderCase.mode));
        *link = folder + u'/' + name;
        const QByteArray from = encoded(home + u'/' + QString::fromLatin1(target.relative));
        const QByteArray at = encoded(*link);
        switch (folderCase.planter) {
        case Planter::SecondUser:
            ASSERT_EQ(
                users.runAs(users.second(), [&] { return ::symlink(from.constData(), at.constData()) == 0 ? 0 : 1; }),
                0);
            break;
        case Planter::FirstUser:
            ASSERT_EQ(
                users.runAs(users.first(), [&] { return ::symlink(from.constData(), at.constData()) == 0 ? 0 : 1; }),
                0);
            break;
        case Planter::SecondUserByRoot:
            ASSERT_EQ(::symlink(from.constData(), at.constData()), 0);
            ASSERT_EQ(::lchown(at.constData(), users.second(), users.second()), 0);
            break;
        }
    }

    /** What the case leaves: the target written through the link, or the target as it was and at the link's name a file
     * of the first user's or the link. */
    void check(const FolderCase &folderCase, const TargetCase &target, const QString &link, const QByteArray &written)
    {
        const QString targetPath = home + u'/' + QString::fromLatin1(target.relative);
        struct stat st { };
        ASSERT_EQ(::lstat(encoded(link).constData(), &st), 0);
        if (folderCase.outcome == Outcome::Followed) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(readAll(targetPath), written);
            return;
        }
        if (folderCase.outcome == Outcome::Replaced) {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself is replaced";
            EXPECT_EQ(st.st_uid, users.first());
            EXPECT_EQ(readAll(link), written);
        } else {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        EXPECT_EQ(QDir(QFileInfo(link).absolutePath())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(link).fileName()})
            << "no temporary file is left";
        EXPECT_EQ(readAll(targetPath), target.exists ? Thesis : QByteArray("<missing>"))
            << "the link's target was written";
        EXPECT_EQ(QDir(home + QStringLiteral("/.config/autostart"))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }

    const QByteArray Thesis = "Chapter one: months of work\n";
    const QByteArray Track = "RIFF....WAVEfmt the soundtrack";

    SharedGroup users;
    QTemporaryDir root;
    QString home;
    QString track;
    int folders = 0;
};

TEST_F(LinkInFolderOthersWrite, CatalogueReplacesTheLinkNotItsTarget)
{
    const QByteArray catalogue = "SLV0001\r\nSLV0002\r\n";
    for (const FolderCase &folderCase : Folders) {
        for (const TargetCase &target : Targets) {
            SCOPED_TRACE(std::string(folderCase.name) + ", link to " + target.name);
            QString link;
            ASSERT_NO_FATAL_FAILURE(prepare(folderCase, target, QStringLiteral("Solvenna.dat"), &link));
            EXPECT_EQ(users.runAs(users.first(), [&] { return platform::saveFileAtomically(link, catalogue) ? 0 : 1; }),
                      folderCase.outcome == Outcome::Refused ? 1 : 0);
            check(folderCase, target, link, catalogue);
        }
    }
}

TEST_F(LinkInFolderOthersWrite, SoundtrackCopyReplacesTheLinkNotItsTarget)
{
    for (const FolderCase &folderCase : Folders) {
        for (const TargetCase &target : Targets) {
            SCOPED_TRACE(std::string(folderCase.name) + ", link to " + target.name);
            QString link;
            ASSERT_NO_FATAL_FAILURE(prepare(folderCase, target, QStringLiteral("SndTrack.Wav"), &link));
            EXPECT_EQ(users.runAs(users.first(),
                                  [&] {
                                      int error = -1;
                                      return utillib::FCopy(track, link, error);
                                  }),
                      folderCase.outcome == Outcome::Refused ? utillib::CopyDestDenied : utillib::CopyOk);
            check(folderCase, target, link, Track);
        }
    }
}

TEST_F(LinkInFolderOthersWrite, TheShowMakesItsCatalogueInPlaceOfTheLink)
{
    // The first user's show, its pictures in the family folder: finding no
    // catalogue there, it makes one (empty: no pictures yet).
    const FolderCase &family = Folders[0];
    const TargetCase &autostart = Targets[1];
    QString link;
    ASSERT_NO_FATAL_FAILURE(prepare(family, autostart, QStringLiteral("Solvenna.dat"), &link));
    const QString photos = QFileInfo(link).absolutePath();
    TestHome solvenna;
    solvenna.write(QStringLiteral("c/windows/Solvenna.ini"),
                   "IMG_DIR=" + QFile::encodeName(photos) + "/\r\nMAIN_DIR=C:\\SOLVENNA\r\n");
    solvenna.write(QStringLiteral("c/windows/system.ini"), "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR\r\n");
    const uid_t me = users.first();
    ASSERT_EQ(::chown(encoded(solvenna.path()).constData(), me, me), 0);
    for (QDirIterator it(solvenna.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        ASSERT_EQ(::lchown(encoded(it.next()).constData(), me, me), 0);
    }

    // The built program may lie in a folder only its builder can enter (a clone
    // in a `mktemp -d` folder): the first user runs a copy in the shared root.
    // It needs no file beside it for a show.
    const QString program = root.filePath(QStringLiteral("sssolven"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SOLVENNA_PROGRAM), program));
    ASSERT_EQ(::chmod(encoded(program).constData(), 0755), 0);
    ASSERT_EQ(users.runAs(me, [&] { return ::access(encoded(program).constData(), X_OK) == 0 ? 0 : 1; }), 0);

    QProcess show;
    QProcessEnvironment env = solvenna.environment();
    env.insert(QStringLiteral("HOME"), home);
    show.setProcessEnvironment(env);
    show.setProcessChannelMode(QProcess::ForwardedChannels);
    const gid_t group = users.group();
    show.setChildProcessModifier([me, group] {
        const gid_t groups[] = {group};
        if (::setgroups(1, groups) != 0 || ::setgid(static_cast<gid_t>(me)) != 0 || ::setuid(me) != 0) {
            ::_exit(99);
        }
    });
    show.start(program, {});
    ASSERT_TRUE(show.waitForFinished(30000));
    EXPECT_EQ(show.exitCode(), 0);
    const QList<QJsonObject> writes = traceEvents(readTrace(solvenna.traceFile()), QStringLiteral("file"));
    ASSERT_EQ(writes.size(), 1) << "the show made its catalogue";
    EXPECT_EQ(writes[0][QStringLiteral("result")].toInt(), 0);
    EXPECT_EQ(QFileInfo(solvenna.traceFile()).ownerId(), me) << "the show ran as the first user";
    check(family, autostart, link, QByteArray());
}

} // namespace
