// Reading host files that may be anything: what is read is the regular file
// that was checked, bounded, and nothing else is waited on.
#include "platform/files/readfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace {

// A failing ASSERT only returns from this helper. The caller goes on, but the test is still marked
// as failed.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST(ReadRegular, ReadsARegularFileWithinItsBoundAndRefusesAnythingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    const QByteArray eight("12345678");
    struct Case {
        const char *what;
        std::function<void()> make;
        qint64 bound;
        int error;      ///< 0: read whole
        qint64 size;    ///< the file size told with EFBIG
        // The default lets the refused cases leave this field out.
        QByteArray got = {}; ///< the bytes read when it is read
    };
    // The bound is inclusive: 8 bytes pass and 9 give EFBIG. The FIFO would block a plain open for
    // reading, since nobody writes to it, and /dev/zero never ends, so both must be refused by
    // their type and not by reading them.
    const Case cases[] = {
        {"empty file", [&] { write(path, {}); }, 8, 0, 0, ""},
        {"exactly the bound", [&] { write(path, eight); }, 8, 0, 0, eight},
        {"a link to a file", [&] {
             write(dir.filePath(QStringLiteral("target")), eight);
             ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target")), path));
         }, 8, 0, 0, eight},
        {"a byte over the bound", [&] { write(path, eight + "9"); }, 8, EFBIG, 9},
        {"a FIFO, with no writer", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, 8, EINVAL, 0},
        {"a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }, 8, EINVAL, 0},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(path)); }, 8, EINVAL, 0},
        {"missing", [] {}, 8, ENOENT, 0},
    };
    for (const Case &c : cases) {
        c.make();
        // A refused read must leave the caller's bytes alone, which this text makes visible.
        QByteArray bytes("left as it was");
        qint64 size = -1;
        // Cleared so that the value checked below cannot come from an earlier call.
        errno = 0;
        const bool read = platform::file::readRegular(path, c.bound, &bytes, &size);
        if (c.error == 0) {
            EXPECT_TRUE(read) << c.what;
            EXPECT_EQ(bytes, c.got) << c.what;
        } else {
            EXPECT_FALSE(read) << c.what;
            EXPECT_EQ(errno, c.error) << c.what;
            EXPECT_EQ(bytes, QByteArray("left as it was")) << c.what;
            // The size is checked for EFBIG alone; with the other errors the test expects nothing
            // of it.
            if (c.error == EFBIG) {
                EXPECT_EQ(size, c.size) << c.what;
            }
        }
        // All cases use the same path, so it must be free again before the next one. The first
        // call clears the folder case, the second a file, link or FIFO.
        QDir(path).removeRecursively();
        QFile::remove(path);
        QFile::remove(dir.filePath(QStringLiteral("target")));
    }
}

} // namespace
