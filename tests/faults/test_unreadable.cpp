// The real program with a settings file that is there but cannot be read: in
// both modes it says so and ends, without waiting on the file or reading an
// endless one. What is not a regular file counts as no settings file at all.
#include "start/entry.h"
#include "support/program.h"
#include "support/testhome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(UnreadableSettings, EndTheProgramWithAMessageInBothModes)
{
    enum Kind { Fifo, Folder, EndlessDevice, ReadError };
    const QString missing = QStringLiteral("Couldn't find 'Solvenna.ini' in the Windows directory");
    const QString denied = QStringLiteral("Permission denied");
    const struct {
        const char *what;
        Kind kind;
        QString text;
        QString title;
    } cases[] = {
        {"a FIFO without writer", Fifo, missing, QStringLiteral("Error Loading")},
        {"a folder", Folder, missing, QStringLiteral("Error Loading")},
        {"a link to /dev/zero", EndlessDevice, missing, QStringLiteral("Error Loading")},
        // A regular file whose first read fails (EIO), as a damaged disk does.
        {"a file that fails to read", ReadError, denied, QStringLiteral("Solvenna")},
    };
    for (const auto &c : cases) {
        for (const QStringList &arguments : {QStringList{QStringLiteral("/c")}, QStringList{}}) {
            SCOPED_TRACE(testing::Message() << c.what << (arguments.isEmpty() ? ", saver" : ", setup"));
            TestHome home;
            home.mkdir(QStringLiteral("c/windows"));
            const QByteArray ini = QFile::encodeName(home.file(QStringLiteral("c/windows/Solvenna.ini")));
            switch (c.kind) {
            case Fifo:
                ASSERT_EQ(::mkfifo(ini.constData(), 0600), 0);
                break;
            case Folder:
                ASSERT_EQ(::mkdir(ini.constData(), 0700), 0);
                break;
            case EndlessDevice:
                ASSERT_EQ(::symlink("/dev/zero", ini.constData()), 0);
                break;
            case ReadError:
                ASSERT_EQ(::symlink("/proc/self/mem", ini.constData()), 0);
                break;
            }
            const ProgramRun run = runProgram(arguments, home.environment());
            ASSERT_TRUE(run.finished) << "the program hung on the settings file";
            EXPECT_EQ(run.exitCode, ExitNoSettings);
            const auto boxes = run.events(QStringLiteral("msgbox"));
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0][QStringLiteral("text")].toString(), c.text);
            EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), c.title);
            EXPECT_TRUE(run.events(QStringLiteral("mode")).isEmpty());
        }
    }
}

} // namespace
