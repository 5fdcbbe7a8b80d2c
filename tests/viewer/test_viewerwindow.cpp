/*
 * Drives a real ViewerWindow against temporary folders and checks what ends up in its widgets and
 * on disk. Most tests write small image files, hand their paths to addPhotos, let the event loop
 * run until the list or the import button reaches the awaited state, then start an import and wait
 * for importFinished. The results are read back from the image folder: the numbered picture files
 * and the Solvenna.dat catalogue. The last two tests replace the explicit image folder with a
 * prepared TestHome, so the window has to find its folder through the settings.
 */
#include "viewer/viewerwindow.h"

#include "import/importjob.h"
#include "import/photo.h"
#include "support/bombs.h"
#include "support/imagebytes.h"
#include "support/sanitizer.h"
#include "support/testhome.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

/** A 300 x 200 JPEG whose EXIF tag says it was taken on its side (orientation 6). */
QByteArray sidewaysJpeg()
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QByteArray jpeg = imageBytes(image, "jpeg");
    // The segment length 0x0022 is 34 and counts itself: 2 length bytes, 6 of Exif header, 8 of
    // TIFF header, 2 for the entry count, 12 for the single entry and 4 for the next-IFD offset.
    // Adding or removing a tag means changing the length and the entry count with it.
    const QByteArray app1 = QByteArray::fromHex("ffe10022"
                                                "457869660000"     // Exif\0\0
                                                "4d4d002a00000008" // big-endian TIFF, IFD at 8
                                                "0001"
                                                "0112000300000001"
                                                "00060000" // Orientation 6
                                                "00000000");
    // A JPEG starts with the two-byte SOI marker, and the APP1 segment has to come after it, so
    // the encoded file is split there and the tag put in between.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// ASSERT_TRUE can only be used in a function returning void, and it leaves just this function: a
// failed open marks the test as failed, but the caller carries on. The QFile destructor flushes
// and closes, so the bytes are on disk when this returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    return imageBytes(image, "png");
}

// Four photos whose leading digits match the list rows 0 to 3 that the first test indexes by. The
// third has a photo's suffix but no image data, so it gets a row and fails only when it is
// decoded. The folder is deleted with the object, which therefore has to outlive any window
// reading from it.
struct Photos {
    QTemporaryDir dir;
    Photos()
    {
        writeFile(dir.filePath(QStringLiteral("1-sideways.jpg")), sidewaysJpeg());
        writeFile(dir.filePath(QStringLiteral("2-wide.png")), png(400, 100));
        writeFile(dir.filePath(QStringLiteral("3-broken.jpg")), "not a photo");
        writeFile(dir.filePath(QStringLiteral("4-wide.png")), png(160, 120));
    }
};

// The window keeps the thumbnail's size in this item role. Until it is set, the empty variant
// converts to an invalid QSize, which is what the tests poll for.
QSize thumbnailSize(const QListWidgetItem *item)
{
    return item->data(Qt::UserRole + 1).toSize();
}

TEST(ViewerWindow, ThumbnailsInTurnedShapeAndImportOfTheTickedOnes)
{
    Photos photos;
    QTemporaryDir images;
    ViewerWindow window(images.path());
    window.show();
    EXPECT_FALSE(window.cmdImport->isEnabled());

    window.addPhotos({photos.dir.path()});
    // The rows are there as soon as addPhotos returns; only the thumbnails arrive later, through
    // the event loop.
    ASSERT_EQ(window.lstPhotos->count(), 4);
    window.addPhotos({photos.dir.filePath(QStringLiteral("2-wide.png"))}); // already there
    EXPECT_EQ(window.lstPhotos->count(), 4);

    QTRY_VERIFY_WITH_TIMEOUT(thumbnailSize(window.lstPhotos->item(0)).isValid(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(thumbnailSize(window.lstPhotos->item(3)).isValid(), 10000);
    // A photo that cannot be decoded never gets a thumbnail size. Its sign of completion is that
    // its tick is taken away.
    QTRY_COMPARE_WITH_TIMEOUT(window.lstPhotos->item(2)->checkState(), Qt::Unchecked, 10000);
    // Thumbnails fit a 128 pixel box with their proportions kept. Turned, the photo is 200 x 300,
    // so the height becomes 128 and the width 200 * 128 / 300 = 85.3, cut to 85. The 400 x 100
    // photo becomes 128 x 32 the same way.
    EXPECT_EQ(thumbnailSize(window.lstPhotos->item(0)), QSize(85, 128)); // stored 300 x 200, turned
    EXPECT_EQ(thumbnailSize(window.lstPhotos->item(1)), QSize(128, 32));

    // With row 2 unticked by the failed decode and row 3 unticked here, rows 0 and 1 remain, hence
    // exactly two numbered pictures below.
    window.lstPhotos->item(3)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(window.cmdImport->isEnabled());
    // The spy has to exist before the click, since it records only what is emitted after its
    // construction.
    QSignalSpy done(&window, &ViewerWindow::importFinished);
    QTest::mouseClick(window.cmdImport, Qt::LeftButton);
    EXPECT_TRUE(window.cmdCancel->isEnabled());
    EXPECT_FALSE(window.cmdImport->isEnabled());
    ASSERT_TRUE(done.wait(30000));

    EXPECT_EQ(QDir(images.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"SLV0001.PRV", "SLV0001.SVB", "SLV0001.SVH", "SLV0002.PRV", "SLV0002.SVB", "SLV0002.SVH"}));
    // The first picture comes from the sideways photo, so it must be upright: 512 x 768 has the
    // same 2:3 shape as the turned 200 x 300.
    EXPECT_EQ(QImage(images.filePath(QStringLiteral("SLV0001.SVB"))).size(), QSize(512, 768));
    EXPECT_EQ(window.prgImport->value(), window.prgImport->maximum());
    EXPECT_FALSE(window.cmdCancel->isEnabled());
    // What was imported is unticked, so a second press does not import it again.
    EXPECT_FALSE(window.cmdImport->isEnabled());
}

TEST(ViewerWindow, AddToTheShowListsTheImportedPicturesInTheCatalogue)
{
    Photos photos;
    QTemporaryDir images;
    const QString catalogue = images.filePath(QStringLiteral("Solvenna.dat"));
    {
        QFile seed(catalogue);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write("OTHER\r\n");
    }
    ViewerWindow window(images.path());
    window.show();
    window.addPhotos(
        {photos.dir.filePath(QStringLiteral("2-wide.png")), photos.dir.filePath(QStringLiteral("4-wide.png"))});
    QTRY_VERIFY_WITH_TIMEOUT(window.cmdImport->isEnabled(), 10000);

    EXPECT_FALSE(window.chkAddToShow->isChecked()) << "the show is the setup dialog's to choose unless asked";
    window.chkAddToShow->setChecked(true);
    QSignalSpy done(&window, &ViewerWindow::importFinished);
    QTest::mouseClick(window.cmdImport, Qt::LeftButton);
    EXPECT_FALSE(window.chkAddToShow->isEnabled());
    ASSERT_TRUE(done.wait(30000));

    QFile file(catalogue);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // New names go after the existing entry, one per line with CRLF endings, and the entry itself
    // stays.
    EXPECT_EQ(file.readAll(), QByteArray("OTHER\r\nSLV0001\r\nSLV0002\r\n"));
    EXPECT_TRUE(window.lblStatus->text().contains(QStringLiteral("Made 2 pictures")))
        << window.lblStatus->text().toStdString();
    EXPECT_TRUE(window.lblStatus->text().contains(QStringLiteral("in the show")))
        << window.lblStatus->text().toStdString();
    EXPECT_TRUE(window.chkAddToShow->isEnabled());
}

TEST(ViewerWindow, PhotosTheFolderHasAreNotImportedAgainButGoIntoTheShow)
{
    Photos photos;
    QTemporaryDir images;
    const QStringList two{photos.dir.filePath(QStringLiteral("2-wide.png")),
                          photos.dir.filePath(QStringLiteral("4-wide.png"))};
    {
        ViewerWindow first(images.path());
        first.addPhotos(two);
        QTRY_VERIFY_WITH_TIMEOUT(first.cmdImport->isEnabled(), 10000);
        QSignalSpy done(&first, &ViewerWindow::importFinished);
        QTest::mouseClick(first.cmdImport, Qt::LeftButton);
        ASSERT_TRUE(done.wait(30000));
    }
    // A copy under another name is the same photo.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::copy(two.at(1), elsewhere.filePath(QStringLiteral("copy.png"))));
    ViewerWindow window(images.path());
    window.show();
    // One path is the original and the other a renamed copy in another folder, so recognising them
    // cannot depend on the path.
    window.addPhotos({two.at(0), elsewhere.filePath(QStringLiteral("copy.png"))});
    QTRY_VERIFY_WITH_TIMEOUT(window.cmdImport->isEnabled(), 10000);
    window.chkAddToShow->setChecked(true);
    QSignalSpy done(&window, &ViewerWindow::importFinished);
    QTest::mouseClick(window.cmdImport, Qt::LeftButton);
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(QDir(images.path()).entryList({QStringLiteral("*.SVB")}, QDir::Files, QDir::Name),
              (QStringList{"SLV0001.SVB", "SLV0002.SVB"}));
    EXPECT_TRUE(window.lblStatus->text().contains(QStringLiteral("No pictures were made. 2 photos were in the image "
                                                                 "folder already. They are in the show.")))
        << window.lblStatus->text().toStdString();
    QFile catalogue(images.filePath(QStringLiteral("Solvenna.dat")));
    ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly));
    EXPECT_EQ(catalogue.readAll(), QByteArray("SLV0001\r\nSLV0002\r\n"));
    EXPECT_FALSE(window.cmdImport->isEnabled()) << "both are unticked";
}

TEST(ViewerWindow, ThumbnailsOfJpegsClaimingHugeSizesStayWithinTheDecodeBudget)
{
    QTemporaryDir photos;
    for (int i = 0; i < 20; ++i) {
        writeFile(photos.filePath(QStringLiteral("base%1.jpg").arg(i)), bombs::jpegClaiming(65500, 65500, false));
        writeFile(photos.filePath(QStringLiteral("prog%1.jpg").arg(i)), bombs::jpegClaiming(65500, 65500, true));
        writeFile(photos.filePath(QStringLiteral("half%1.jpg").arg(i)), bombs::jpegClaiming(30000, 30000, false));
    }
    QTemporaryDir images;
    ViewerWindow window(images.path());
    window.show();
    window.addPhotos({photos.path()});
    ASSERT_EQ(window.lstPhotos->count(), 60);
    // A row is finished when it has either a thumbnail or no tick. Waiting for sizes alone would
    // time out here, as unreadable photos never get one.
    const auto allDone = [&window] {
        for (int i = 0; i < window.lstPhotos->count(); ++i) {
            const QListWidgetItem *item = window.lstPhotos->item(i);
            if (item->checkState() == Qt::Checked && !thumbnailSize(item).isValid()) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allDone(), 60000);
    // The peak of this whole process: every thumbnail at once would hold gigabytes. Decoded row by row,
    // they stay within even the smallest budget, however many cores share this machine's.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, hence the factor 1024. At 4 bytes a pixel, one 65500 x
    // 65500 image would take about 17 GB, far over the limit of the smallest budget plus 128 MiB
    // for the rest of the process and the sanitizer's allowance.
    EXPECT_LT(qint64(usage.ru_maxrss) * 1024, viewer::MinDecodeBudget + (128LL << 20) + sanitizer::PeakSlackBytes)
        << usage.ru_maxrss / 1024 << " MB";
    for (int i = 0; i < window.lstPhotos->count(); ++i) {
        const QListWidgetItem *item = window.lstPhotos->item(i);
        EXPECT_EQ(item->checkState(), Qt::Unchecked) << item->text().toStdString();
        EXPECT_TRUE(item->toolTip().contains(QStringLiteral("Cannot be read"))) << item->toolTip().toStdString();
    }
    EXPECT_FALSE(window.cmdImport->isEnabled());
}

TEST(ViewerWindow, CancelStopsTheImport)
{
    QTemporaryDir many;
    for (int i = 0; i < 40; ++i) {
        // Padding to two digits makes the names run from p00 to p39, so alphabetical and numerical
        // order agree.
        writeFile(many.filePath(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'))), png(1200, 800));
    }
    QTemporaryDir images;
    ViewerWindow window(images.path());
    window.addPhotos({many.path()});
    QSignalSpy done(&window, &ViewerWindow::importFinished);
    window.cmdImport->click();
    // Cancel as soon as the first picture has been stored, from inside its report: pictures are
    // stored one by one on the window's thread, so none follows, however fast the machine is.
    ImportJob *job = window.findChild<ImportJob *>();
    ASSERT_NE(job, nullptr);
    QObject::connect(job, &ImportJob::imported, &window, [&] { window.cmdCancel->click(); });
    ASSERT_TRUE(done.wait(30000));
    const QStringList pictures = QDir(images.path()).entryList({QStringLiteral("*.SVB")}, QDir::Files);
    EXPECT_EQ(pictures, QStringList{QStringLiteral("SLV0001.SVB")});
    // As many PRV files as SVB files means that cancelling left no picture half stored.
    EXPECT_EQ(QDir(images.path()).entryList({QStringLiteral("*.PRV")}, QDir::Files).size(), pictures.size());
    EXPECT_TRUE(window.cmdImport->isEnabled()); // the rest are still ticked
}

TEST(ViewerWindow, ImageFolderComesFromTheSettings)
{
    TestHome home;
    // The setting is a DOS path in capitals, while the folder made below is spelled in mixed case,
    // so the window has to map the drive and ignore case to find it.
    home.write(QStringLiteral("c/windows/Solvenna.ini"), "IMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\n");
    home.mkdir(QStringLiteral("c/Solvenna/Images"));
    ViewerWindow window;
    // canonicalPath resolves symbolic links and drops the trailing slash, so only the folder
    // itself is compared. It is empty for a missing path, which is why the folder is created
    // first.
    EXPECT_EQ(QDir(window.imageFolder()).canonicalPath(),
              QDir(home.file(QStringLiteral("c/Solvenna/Images"))).canonicalPath());
}

struct ShowCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    const char *catalogue; ///< the home's Solvenna.dat; null for none
    bool folderGiven;      ///< the viewer started on a folder of its own choosing
    // The expected state of the box when the window opens.
    bool ticked;
};

class AddToShowDefault : public ::testing::TestWithParam<ShowCase> { };

TEST_P(AddToShowDefault, TickedOnlyInAHomeThatHasAShow)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), "IMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\n");
    home.mkdir(QStringLiteral("c/Solvenna/Images"));
    // Tests the pointer, not the text: an empty string still creates an empty catalogue, and only
    // null leaves the file out.
    if (GetParam().catalogue) {
        home.write(QStringLiteral("c/Solvenna/Images/Solvenna.dat"), GetParam().catalogue);
    }
    // Both branches lead to the same folder. What differs is whether the caller names it or the
    // window takes it from the settings.
    ViewerWindow window(GetParam().folderGiven ? home.file(QStringLiteral("c/Solvenna/Images")) : QString());
    EXPECT_EQ(window.chkAddToShow->isChecked(), GetParam().ticked);
}

// The box starts ticked only when the catalogue has an entry and the folder came from the
// settings. The first and last cases share a catalogue and differ only in folderGiven, which alone
// turns the result from true to false.
INSTANTIATE_TEST_SUITE_P(Homes, AddToShowDefault,
                         ::testing::Values(ShowCase{"OneStepSetupsHome", "SLV0001\r\n", false, true},
                                           ShowCase{"HomeWithoutACatalogue", nullptr, false, false},
                                           ShowCase{"HomeWithAnEmptyShow", "", false, false},
                                           ShowCase{"FolderOfItsOwn", "SLV0001\r\n", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
