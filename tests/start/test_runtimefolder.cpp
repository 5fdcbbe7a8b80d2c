// A runtime folder that cannot be written: the program falls back to a private
// folder of its own for the instance lock and the desktop's live state.
#include "platform/files/runtimefolder.h"
#include "support/program.h"
#include "support/testhome.h"
#include "support/tmpfs.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

const QByteArray basicIni = "[Solvenna]\r\nIMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=c:\\solvenna\r\nSPEED=9\r\n";

/** A home whose runtime folder is a read-only file system, and a temporary folder of its own. */
class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
        home.write(QStringLiteral("c/windows/win.ini"), "[windows]\r\nScreenSaveActive=1\r\n");
        home.mkdir(QStringLiteral("tmp"));
        disk = std::make_unique<Tmpfs>(home.runtimeDir());
        if (disk->ok()) {
            ASSERT_TRUE(disk->makeReadOnly());
        }
    }

    QProcessEnvironment environment(const QString &traceName) const
    {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("TMPDIR"), home.file(QStringLiteral("tmp")));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("SOLVENNA_TRACE"), home.file(traceName));
        // No pictures: the setup dialog reports it and closes by itself.
        env.insert(QStringLiteral("SOLVENNA_AUTOANSWER"), QStringLiteral("1"));
        return env;
    }

    TestHome home;
    std::unique_ptr<Tmpfs> disk;
};

/** Runs the built program to its end; @return its standard error. */
QByteArray runForError(const QStringList &arguments, const QProcessEnvironment &env, int *exitCode)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SOLVENNA_PROGRAM), arguments);
    EXPECT_TRUE(p.waitForFinished(30000));
    *exitCode = p.exitCode();
    return p.readAllStandardError();
}

TEST_F(RuntimeFolder, FallbackFolderIsPrivateAndSaidOnce)
{
    MOUNT_OR_SKIP(*disk);
    qputenv("TMPDIR", QFile::encodeName(home.file(QStringLiteral("tmp"))));
    const QString folder = platform::app::runtimeFolder();
    qunsetenv("TMPDIR");
    EXPECT_TRUE(folder.startsWith(home.file(QStringLiteral("tmp/runtime-")))) << folder.toStdString();
    struct stat st { };
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // Setup mode switches the desktop's saver off and on again, and says so once.
    int code = -1;
    const QByteArray error = runForError({QStringLiteral("/c")}, environment(QStringLiteral("setup.jsonl")), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(error.count("Solvenna: XDG_RUNTIME_DIR"), 1) << error.toStdString();
    const QList<QJsonObject> spi = traceEvents(readTrace(home.file(QStringLiteral("setup.jsonl"))), "spi");
    ASSERT_EQ(spi.size(), 3);
    for (const QJsonObject &call : spi) {
        EXPECT_EQ(call[QStringLiteral("result")].toInt(), 1);
    }
    EXPECT_EQ(spi[1][QStringLiteral("value")].toInt(), 0);
    EXPECT_EQ(spi[2][QStringLiteral("value")].toInt(), 1);
}

TEST_F(RuntimeFolder, ASecondInstanceStillEnds)
{
    MOUNT_OR_SKIP(*disk);
    // The first instance stays: its window is open until it is told to end.
    QProcess first;
    first.setProcessEnvironment(environment(QStringLiteral("first.jsonl")));
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QStringLiteral(SOLVENNA_TERMPROBE), QStringList());
    const auto running
        = [&] { return !traceEvents(readTrace(home.file(QStringLiteral("first.jsonl"))), "mode").isEmpty(); };
    QTRY_VERIFY_WITH_TIMEOUT(running(), 20000);

    int code = -1;
    runForError({}, environment(QStringLiteral("second.jsonl")), &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(readTrace(home.file(QStringLiteral("second.jsonl"))).isEmpty()) << "the second instance ran";

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    EXPECT_TRUE(first.waitForFinished(20000));
}

/**
 * Runtime folders the program must not use: it falls back to its private one
 * and runs. A missing one is made, private, at start (Qt's platform code does
 * that) and then used.
 */
TEST(RuntimeFolders, MissingUnsetOrSharedFoldersAreReplacedByAPrivateOne)
{
    enum Kind { Unset, Missing, OtherUsers, OpenToOthers };
    const struct {
        const char *what;
        Kind kind;
        const char *said;
    } cases[] = {
        {"unset", Unset, "is not set"},
        {"missing", Missing, nullptr},
        {"owned by another user", OtherUsers, "belongs to another user"},
        {"writable by everyone", OpenToOthers, "others may write to it"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestHome home;
        home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
        home.write(QStringLiteral("c/windows/win.ini"), "[windows]\r\nScreenSaveActive=1\r\n");
        home.mkdir(QStringLiteral("tmp"));
        const QString given = home.file(QStringLiteral("shared"));
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("TMPDIR"), home.file(QStringLiteral("tmp")));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), given);
        if (c.kind == Unset) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        } else if (c.kind != Missing) {
            home.mkdir(QStringLiteral("shared"));
            const QByteArray path = QFile::encodeName(given);
            if (c.kind == OtherUsers) {
                if (::geteuid() != 0) {
                    GTEST_SKIP() << "giving a folder to another user needs root";
                }
                ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
                ASSERT_EQ(::chmod(path.constData(), 0700), 0);
            } else {
                ASSERT_EQ(::chmod(path.constData(), 01777), 0);
            }
        }

        int code = -1;
        const QByteArray error = runForError({QStringLiteral("/c")}, env, &code);
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(readTrace(home.traceFile()).isEmpty()) << "the program did not run";
        if (!c.said) {
            EXPECT_FALSE(error.contains("XDG_RUNTIME_DIR")) << error.toStdString();
            struct stat st { };
            ASSERT_EQ(::stat(QFile::encodeName(given).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_TRUE(QFileInfo::exists(given + QStringLiteral("/solvenna.lock")));
            continue;
        }
        EXPECT_EQ(error.count("Solvenna: XDG_RUNTIME_DIR"), 1) << error.toStdString();
        EXPECT_TRUE(error.contains(c.said)) << error.toStdString();
        EXPECT_TRUE(QDir(given).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << "the program left files in a folder that is not its own";
        // The fallback holds the lock and the live desktop state.
        const QStringList own
            = QDir(home.file(QStringLiteral("tmp"))).entryList({QStringLiteral("runtime-*")}, QDir::Dirs);
        ASSERT_EQ(own.size(), 1);
        EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("tmp/") + own[0] + QStringLiteral("/solvenna.lock"))));
    }
}

} // namespace
