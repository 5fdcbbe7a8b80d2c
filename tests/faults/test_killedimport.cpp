// The viewer killed (SIGKILL) while it stores a picture: halfway through
// writing a file, once the picture's number is claimed, once its companions
// have their names but the picture not yet, and once the picture is whole.
// The program stops itself at the point a test names (SOLVENNA_STOP_AT), so
// each kill falls where it is meant to on any machine. No picture file is
// ever empty or cut, the lists show only whole pictures, and the next import
// (or the show) removes what the cut store left and finishes the job.
#include "pictures/pictures.h"
#include "support/imagebytes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

/** The process is stopped (state T in /proc/PID/stat), as it stops itself at a named point. */
bool stopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line[close + 2] == 'T';
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct KillCase {
    const char *point;
    int whole;         ///< pictures stored whole before the kill
    QStringList alone; ///< companions left without their picture
    bool showFirst;    ///< the show's list step comes before the next import
};

class KilledWhileImporting : public ::testing::TestWithParam<KillCase> { };

TEST_P(KilledWhileImporting, LeavesNoCutPictureAndTheNextImportFinishesTheJob)
{
    const KillCase &c = GetParam();
    QTemporaryDir photos;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(qRgb(60 * i, 100, 200 - 50 * i));
        paths << photos.filePath(QStringLiteral("photo%1.jpg").arg(i));
        QFile file(paths.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(imageBytes(image, "jpeg"));
    }
    QTemporaryDir images;
    const QStringList arguments
        = QStringList{QStringLiteral("--dir"),  images.path(),       QStringLiteral("--add-to-show"),
                      QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--")}
          + paths;

    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SOLVENNA_STOP_AT"), QString::fromLatin1(c.point));
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(SOLVENNA_VIEWER), arguments);
    ASSERT_TRUE(viewer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(stopped(viewer.processId()), 30000);
    ::kill(static_cast<pid_t>(viewer.processId()), SIGKILL);
    ASSERT_TRUE(viewer.waitForFinished());

    // Every file that has a picture's name is whole, and the lists show only whole pictures.
    const QDir folder(images.path());
    const QStringList named = folder.entryList({QStringLiteral("SLV*")}, QDir::Files, QDir::Name);
    for (const QString &name : named) {
        const QByteArray bytes = readAll(folder.filePath(name));
        EXPECT_TRUE(bytes.endsWith("\xff\xd9") && !QImage::fromData(bytes).isNull()) << name.toStdString() << " is cut";
    }
    const QString imageDir = images.path() + u'/';
    EXPECT_EQ(pictures::listPictures(imageDir, pictures::Scan::All).size(), c.whole);
    QStringList alone;
    for (const QString &name : named) {
        if (!name.endsWith(QStringLiteral(".SVB")) && !named.contains(name.left(7) + QStringLiteral(".SVB"))) {
            alone << name;
        }
    }
    EXPECT_EQ(alone, c.alone);

    if (c.showFirst) {
        pictures::removeCutStores(imageDir);
        for (const QString &name : std::as_const(c.alone)) {
            EXPECT_FALSE(folder.exists(name)) << name.toStdString() << " stays";
        }
    }

    // Run again: what the cut store left goes, the pictures stored whole count as there, the rest comes in.
    QProcess again;
    again.start(QStringLiteral(SOLVENNA_VIEWER), arguments);
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(again.readAllStandardOutput());
    EXPECT_EQ(out.contains(QStringLiteral("1 was already there")), c.whole == 1) << out.toStdString();
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name),
              QStringList({"SLV0001.PRV", "SLV0001.SVB", "SLV0001.SVH", "SLV0002.PRV", "SLV0002.SVB", "SLV0002.SVH",
                           "SLV0003.PRV", "SLV0003.SVB", "SLV0003.SVH", "Solvenna.dat"}));
    EXPECT_EQ(readAll(folder.filePath(QStringLiteral("Solvenna.dat"))), "SLV0001\r\nSLV0002\r\nSLV0003\r\n");
    EXPECT_EQ(QDir(folder.filePath(pictures::JournalFolderName)).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("lock")})
        << "no journal or temporary file stays";
    EXPECT_EQ(readAll(folder.filePath(pictures::IndexFileName)).count('\n'), 3);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Points, KilledWhileImporting,
    ::testing::Values(KillCase{"picture-half-written", 0, {}, false},
                      KillCase{"picture-claimed", 0, {"SLV0001.PRV"}, false},
                      KillCase{"picture-companions-named", 0, {"SLV0001.PRV", "SLV0001.SVH"}, false},
                      KillCase{"picture-companions-named", 0, {"SLV0001.PRV", "SLV0001.SVH"}, true},
                      KillCase{"picture-stored", 1, {}, false}),
    [](const ::testing::TestParamInfo<KillCase> &info) {
        QString name = QString::fromLatin1(info.param.point).remove(u'-');
        return (name + (info.param.showFirst ? QStringLiteral("ThenTheShow") : QString())).toStdString();
    });
// clang-format on

} // namespace
