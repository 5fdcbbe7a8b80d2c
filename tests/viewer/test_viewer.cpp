#include "import/imagefolder.h"
#include "import/importjob.h"
#include "import/photo.h"

#include "jpeg/jpegprogressive.h"
#include "jpeg/jpegrows.h"
#include "components/imageman/resample.h"
#include "design/fill.h"
#include "design/transitions.h"
#include "design/uncovered.h"
#include "pictures/pictures.h"

#include "support/bombs.h"
#include "support/imagebytes.h"
#include "support/sanitizer.h"
#include "support/testhome.h"
#include "support/tmpfs.h"
#include "support/users.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

/** Top half red, bottom half blue: after a turn the red half tells where the top went. */
QImage halves(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    return image;
}

/** The JPEG with an EXIF orientation tag (1 to 8) in an APP1 segment of its own, right after its start. */
QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation)
{
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("MM\0\x2a\0\0\0\x08", 8); // big-endian TIFF header, first IFD at 8
    exif += QByteArray::fromHex("0001"           // one entry
                                "0112"
                                "0003"
                                "00000001"); // Orientation, SHORT, count 1
    quint16 value = qToBigEndian(orientation);
    exif += QByteArray(reinterpret_cast<const char *>(&value), 2) + QByteArray(2, '\0');
    exif += QByteArray(4, '\0'); // no next IFD
    QByteArray segment = QByteArray::fromHex("ffe1");
    quint16 length = qToBigEndian<quint16>(static_cast<quint16>(exif.size() + 2));
    segment += QByteArray(reinterpret_cast<const char *>(&length), 2) + exif;

    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    return withOrientation(imageBytes(image, "jpeg"), orientation);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isRed(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80;
}
bool isBlue(QRgb c)
{
    return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80;
}
bool isBlack(QRgb c)
{
    return qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24;
}

QStringList sortedEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// --- Orientation ---------------------------------------------------------

struct OrientationCase {
    quint16 orientation;
    QSize stored;
    QSize shown;  ///< the photo read, fitted into its picture's photo area
    char redSide; ///< where the stored top ends up: t, b, l, r
};

void PrintTo(const OrientationCase &c, std::ostream *os)
{
    *os << "orientation " << c.orientation << ", stored " << c.stored.width() << "x" << c.stored.height();
}

class Orientation : public ::testing::TestWithParam<OrientationCase> { };

TEST_P(Orientation, PhotoComesOutTurnedInItsFrameAndPreview)
{
    const OrientationCase c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    writeFile(path, jpegWithOrientation(halves(c.stored.width(), c.stored.height()), c.orientation));

    QString error;
    const QImage photo = viewer::readPhoto(path, &error);
    ASSERT_FALSE(photo.isNull()) << error.toStdString();
    EXPECT_EQ(photo.size(), c.shown);

    const QImage picture = viewer::fitOnBlack(photo);
    const bool portrait = c.shown.height() > c.shown.width();
    EXPECT_EQ(picture.size(), portrait ? viewer::PortraitFrame : viewer::LandscapeFrame);
    EXPECT_EQ(viewer::previewOf(picture).size(), portrait ? viewer::PortraitPreview : viewer::LandscapePreview);

    // Sample a quarter of the way in from each side, along the middle lines.
    const int w = photo.width();
    const int h = photo.height();
    const QRgb top = photo.pixel(w / 2, h / 4);
    const QRgb bottom = photo.pixel(w / 2, 3 * h / 4);
    const QRgb left = photo.pixel(w / 4, h / 2);
    const QRgb right = photo.pixel(3 * w / 4, h / 2);
    switch (c.redSide) {
    case 't':
        EXPECT_TRUE(isRed(top) && isBlue(bottom));
        break;
    case 'b':
        EXPECT_TRUE(isRed(bottom) && isBlue(top));
        break;
    case 'l':
        EXPECT_TRUE(isRed(left) && isBlue(right));
        break;
    case 'r':
        EXPECT_TRUE(isRed(right) && isBlue(left));
        break;
    }
}

// 2400 x 1600 is decoded at a reduced size by the JPEG reader, 300 x 200 whole and scaled up.
INSTANTIATE_TEST_SUITE_P(Exif, Orientation,
                         ::testing::Values(OrientationCase{1, {300, 200}, {716, 477}, 't'},
                                           OrientationCase{3, {300, 200}, {716, 477}, 'b'},
                                           OrientationCase{6, {300, 200}, {468, 702}, 'r'},
                                           OrientationCase{8, {300, 200}, {468, 702}, 'l'},
                                           OrientationCase{6, {2400, 1600}, {468, 702}, 'r'},
                                           OrientationCase{8, {1600, 2400}, {716, 477}, 'l'}));

TEST(DecodeMemory, ProgressiveJpegCountsItsCoefficients)
{
    QTemporaryDir dir;
    const QImage image = halves(64, 48);
    for (const bool progressive : {false, true}) {
        const QByteArray bytes = jpegBytes(image, progressive ? JpegScan::Progressive : JpegScan::Baseline);
        ASSERT_FALSE(bytes.isEmpty());
        // An EXIF segment before the frame header must be stepped over.
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(progressive));
        writeFile(path, withOrientation(bytes, 1));
        // The image control's own decoder takes it at an eighth: its figure for a 4:2:0 frame of this size.
        imageman::JpegFrameInfo frame;
        frame.marker = 0xC2;
        frame.precision = 8;
        frame.width = 64;
        frame.height = 48;
        frame.components = 3;
        frame.h = {2, 1, 1, 0};
        frame.v = {2, 1, 1, 0};
        frame.ids = {1, 2, 3, 0};
        const qint64 held = imageman::progressiveHeldBytes(frame, 1);
        ASSERT_GT(held, 0);
        // Nothing asked for: the decoder's output is an eighth of the photo each way, its RGB rows all held.
        const qint64 output = 8 * 6 * 3;
        EXPECT_EQ(viewer::decodeMemory(path, image.size(), QSize(0, 0), true), output + (progressive ? held : 0));
        if (progressive) {
            // Luma sampled 4x1, which only libjpeg decodes: two bytes for each sample of full-size luma and
            // of both chroma planes at a quarter of its width.
            QByteArray fourOneOne = withOrientation(bytes, 1);
            fourOneOne[fourOneOne.indexOf(QByteArray::fromHex("ffc2")) + 11] = '\x41';
            writeFile(path, fourOneOne);
            const qint64 coefficients = 64 * 48 * 2 + 2 * (16 * 48 * 2);
            EXPECT_EQ(viewer::decodeMemory(path, image.size(), QSize(0, 0), true), output + coefficients);
        }
    }
    EXPECT_EQ(viewer::decodeMemory(dir.filePath(QStringLiteral("p0.jpg")), QSize(100, 50), QSize(10, 5), false),
              100 * 50 * 4 + 10 * 5 * 4);
}

TEST(DecodeMemory, JpegIsChargedItsOutputAtTheScaleTheDecoderCanReach)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bomb.jpg"));
    writeFile(path, bombs::jpegClaiming(65500, 65500, false));
    // libjpeg reduces to an eighth at most: rows 8188 wide however small the target, some of them at a time,
    // and for a reduction by 64 eight times as many.
    constexpr qint64 HeldRows = 128;
    EXPECT_EQ(viewer::decodeMemory(path, QSize(65500, 65500), QSize(128, 128), true),
              8188LL * 3 * HeldRows * 8 + 128 * 128 * 3);
    // A camera's 6000 x 4000 for 768 x 512: a quarter leaves the kernel nearly twice the size.
    EXPECT_EQ(viewer::decodeMemory(path, QSize(6000, 4000), QSize(768, 512), true),
              1500LL * 3 * HeldRows + 768 * 512 * 3);
    // 2000 x 1500 for 683 x 512: a half would leave too little, so the whole width.
    EXPECT_EQ(viewer::decodeMemory(path, QSize(2000, 1500), QSize(683, 512), true),
              2000LL * 3 * HeldRows + 683 * 512 * 3);
    // Scaled up: every row is held.
    EXPECT_EQ(viewer::decodeMemory(path, QSize(300, 200), QSize(768, 512), true), 300LL * 200 * 3 + 768 * 512 * 3);
    // Just under the budget: decoded alone, and its data ends after 16 x 16 pixels.
    QString error;
    EXPECT_TRUE(viewer::readPhoto(path, &error, QSize(128, 128)).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("damaged"))) << error.toStdString();
}

TEST(DecodeMemory, BudgetGrowsWithTheCoresWithinWhatIsFree)
{
    struct Case {
        int cores;
        qint64 available; ///< -1: not known
        qint64 budget;
    };
    constexpr qint64 Mb = 1 << 20;
    constexpr qint64 Gb = 1LL << 30;
    const QList<Case> cases{
        {1, 16 * Gb, viewer::MinDecodeBudget},           // always room for one large photo
        {2, -1, viewer::MinDecodeBudget},                // nothing known of the memory
        {15, 16 * Gb, 15 * viewer::DecodeBudgetPerCore}, // a share for each core
        {15, 1 * Gb, 512 * Mb},                          // no more than half of what is free
        {15, 100 * Mb, viewer::MinDecodeBudget},         // still one large photo, one at a time
        {128, 512 * Gb, viewer::MaxDecodeBudget},        // and bounded however large the machine
        {0, 16 * Gb, viewer::MinDecodeBudget},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(viewer::decodeBudgetFor(c.cores, c.available), c.budget) << c.cores << " cores, " << c.available;
    }
    EXPECT_GE(viewer::decodeBudget(), viewer::MinDecodeBudget);
    EXPECT_LE(viewer::decodeBudget(), viewer::MaxDecodeBudget);
}

TEST(DecodeMemory, HeaderClaimingAHugeProgressivePhotoIsRefusedBeforeDecoding)
{
    QByteArray bytes = jpegBytes(halves(64, 48), JpegScan::Progressive);
    ASSERT_FALSE(bytes.isEmpty());
    // 30000 x 30000 in the frame header: 2.7 GB of coefficients for the decoder to allocate and clear.
    const qsizetype sof = bytes.indexOf(QByteArray::fromHex("ffc2"));
    ASSERT_GT(sof, 0);
    bytes.replace(sof + 5, 4, QByteArray::fromHex("75307530"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.jpg"));
    writeFile(path, bytes);

    QString error;
    EXPECT_TRUE(viewer::readPhoto(path, &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("too large"))) << error.toStdString();
}

// --- Damaged photos ------------------------------------------------------

struct DamageCase {
    const char *name;
    bool progressive;
    QByteArray (*damage)(const QByteArray &jpeg);
    bool readable;
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class Damage : public ::testing::TestWithParam<DamageCase> { };

TEST_P(Damage, CutShortPhotoIsRefusedNotFilledWithGrey)
{
    const DamageCase &c = GetParam();
    QImage image(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255));
        }
    }
    const QByteArray bytes = jpegBytes(image, c.progressive ? JpegScan::Progressive : JpegScan::Baseline);
    ASSERT_FALSE(bytes.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    writeFile(path, c.damage(bytes));

    for (const QSize box : {QSize(), QSize(128, 128)}) {
        QString error;
        const QImage read = viewer::readPhoto(path, &error, box);
        EXPECT_EQ(read.isNull(), !c.readable) << "box " << box.width();
        if (!c.readable) {
            EXPECT_TRUE(error.contains(QStringLiteral("cut short"))) << error.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, Damage,
    ::testing::Values(
        DamageCase{"baseline_cut", false, [](const QByteArray &j) { return j.left(j.size() * 6 / 10); }, false},
        DamageCase{"progressive_cut", true, [](const QByteArray &j) { return j.left(j.size() * 6 / 10); }, false},
        DamageCase{"last_rows_missing", false, [](const QByteArray &j) { return j.left(j.size() * 95 / 100); }, false},
        // Complete pictures that libjpeg still warns about, or that carry more.
        DamageCase{"padding_before_its_end_marker", false,
                   [](const QByteArray &j) { return j.left(j.size() - 2) + QByteArray(64, '\0') + j.right(2); }, true},
        DamageCase{"whole_with_a_video_after_it", false, [](const QByteArray &j) { return j + QByteArray(5000, 'v'); },
                   true}),
    [](const ::testing::TestParamInfo<DamageCase> &param) { return std::string(param.param.name); });

// --- Where the photo lies in its picture ----------------------------------

/** The display pixels that one effect invalidates, its rectangles scaled as a filled screen scales them. */
struct Revealed : wipe::Sink {
    Revealed(QSize display, double scale)
        : size(display)
        , k(scale)
        , pixels(size_t(display.width()) * display.height(), false)
    {
    }
    void step(int) override { }
    void invalidate(const wipe::Rect &design) override
    {
        const wipe::Rect r = fill::scaled(design, k);
        for (int y = qMax(0, r.top); y < qMin(size.height(), r.bottom); ++y) {
            for (int x = qMax(0, r.left); x < qMin(size.width(), r.right); ++x) {
                pixels[size_t(y) * size.width() + x] = true;
            }
        }
    }
    void update() override { }
    bool at(int x, int y) const { return pixels[size_t(y) * size.width() + x]; }

    QSize size;
    double k;
    std::vector<bool> pixels;
};

/** A display the show draws a picture at, and where the picture lands on it. */
struct Shown {
    std::string name;
    QSize frame;
    std::vector<Revealed> effects; ///< what each of the eight effects uncovers
    QRectF picture;                ///< the picture's place on the display, in display pixels
};

Shown shownOn(QSize frame, int screenClass, QSize screen)
{
    const bool portrait = frame.height() > frame.width();
    const design::Display d = design::displayFor(portrait, screenClass);
    const double k = screen.isValid() ? fill::screenFactor(screen) : 1.0;
    const QSize display(fill::scaled(d.width, k), fill::scaled(d.height, k));
    Shown shown;
    shown.name
        = (portrait ? "portrait on " : "landscape on ")
          + (screen.isValid() ? std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + " filled"
                              : "class " + std::to_string(screenClass));
    shown.frame = frame;
    for (int style = 0; style < wipe::EffectCount; ++style) {
        shown.effects.emplace_back(display, k);
        wipe::runEffect(style, d.width, d.height, design::bandSizeFor(screenClass), shown.effects.back());
    }
    if (screen.isValid()) {
        // Filled: the picture (or its copy, of the same shape) fitted into the display, centred.
        const QSize fitted = frame.scaled(display, Qt::KeepAspectRatio);
        shown.picture = QRectF(
            QPointF((display.width() - fitted.width()) / 2, (display.height() - fitted.height()) / 2), QSizeF(fitted));
    } else {
        // Unfilled: drawn at its zoom from the display's top left corner.
        shown.picture = QRectF(0, 0, qRound(frame.width() * d.zoom / 100.0), qRound(frame.height() * d.zoom / 100.0));
    }
    return shown;
}

/** @return whether every effect uncovers all the display pixels that picture pixel (x, y) reaches */
bool uncoveredByEvery(const Shown &s, int x, int y)
{
    const double sx = s.picture.width() / s.frame.width();
    const double sy = s.picture.height() / s.frame.height();
    const int left = static_cast<int>(std::floor(s.picture.left() + x * sx));
    const int top = static_cast<int>(std::floor(s.picture.top() + y * sy));
    const int right = static_cast<int>(std::ceil(s.picture.left() + (x + 1) * sx));
    const int bottom = static_cast<int>(std::ceil(s.picture.top() + (y + 1) * sy));
    for (const Revealed &e : s.effects) {
        for (int dy = top; dy < bottom; ++dy) {
            for (int dx = left; dx < right; ++dx) {
                if (dx < 0 || dy < 0 || dx >= e.size.width() || dy >= e.size.height() || !e.at(dx, dy)) {
                    return false;
                }
            }
        }
    }
    return true;
}

TEST(PhotoArea, EveryWipeUncoversThePhotoAtEveryDisplayAndNoMarginIsWiderThanOneOfThemNeeds)
{
    for (const QSize frame : {viewer::LandscapeFrame, viewer::PortraitFrame}) {
        std::vector<Shown> displays;
        displays.push_back(shownOn(frame, 0, {}));
        displays.push_back(shownOn(frame, 1, {}));
        for (const QSize screen :
             {QSize(1024, 768), QSize(1366, 768), QSize(1920, 1080), QSize(2560, 1440), QSize(3840, 2160)}) {
            displays.push_back(shownOn(frame, 2, screen));
        }
        const QRect area = viewer::photoArea(frame);
        // Each side: every display uncovers the area's edge; two pixels further out, one of them does not.
        bool leftNeeded = false;
        bool rightNeeded = false;
        bool topNeeded = false;
        bool bottomNeeded = false;
        for (const Shown &s : displays) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                ASSERT_TRUE(uncoveredByEvery(s, area.left(), y) && uncoveredByEvery(s, area.right(), y))
                    << s.name << ", row " << y;
            }
            for (int x = area.left(); x <= area.right(); ++x) {
                ASSERT_TRUE(uncoveredByEvery(s, x, area.top()) && uncoveredByEvery(s, x, area.bottom()))
                    << s.name << ", column " << x;
            }
            const int y = area.center().y();
            const int x = area.center().x();
            leftNeeded = leftNeeded || !uncoveredByEvery(s, area.left() - 2, y);
            rightNeeded = rightNeeded || !uncoveredByEvery(s, area.right() + 2, y);
            topNeeded = topNeeded || !uncoveredByEvery(s, x, area.top() - 2);
            bottomNeeded = bottomNeeded || !uncoveredByEvery(s, x, area.bottom() + 2);
        }
        EXPECT_TRUE(leftNeeded && rightNeeded && topNeeded && bottomNeeded)
            << frame.width() << "x" << frame.height() << ": " << leftNeeded << rightNeeded << topNeeded << bottomNeeded;
    }
}

// --- Fit -----------------------------------------------------------------

struct FitCase {
    QSize photo;
    QSize frame;
    QRect place; ///< where the photo lies in the frame
};

void PrintTo(const FitCase &c, std::ostream *os)
{
    *os << "photo " << c.photo.width() << "x" << c.photo.height();
}

class Fit : public ::testing::TestWithParam<FitCase> { };

TEST_P(Fit, WholePhotoCentredOnBlack)
{
    const FitCase c = GetParam();
    QImage photo(c.photo, QImage::Format_RGB32);
    photo.fill(Qt::white);
    const QImage picture = viewer::fitOnBlack(photo);
    ASSERT_EQ(picture.size(), c.frame);

    EXPECT_EQ(viewer::placeInPicture(c.photo), c.place);
    const QRect p = c.place;
    // Inside along each edge: the photo; one pixel beyond it: black, as is the whole margin.
    for (const QPoint inside : {p.topLeft(), p.bottomRight(), p.center()}) {
        EXPECT_GT(qGray(picture.pixel(inside)), 200) << inside.x() << "," << inside.y();
    }
    const QRect frame(QPoint(0, 0), c.frame);
    for (const QPoint outside : {p.topLeft() - QPoint(1, 1), p.bottomRight() + QPoint(1, 1)}) {
        if (frame.contains(outside)) {
            EXPECT_TRUE(isBlack(picture.pixel(outside))) << outside.x() << "," << outside.y();
        }
    }
    const QRect area = viewer::photoArea(c.frame);
    for (int x = 0; x < c.frame.width(); ++x) {
        for (int y = 0; y < c.frame.height(); ++y) {
            if (!area.contains(x, y)) {
                ASSERT_TRUE(isBlack(picture.pixel(x, y))) << x << "," << y;
            }
        }
    }
    // No wipe reveals the preview: it is the photo edge to edge, as far as its shape lets it.
    const QImage preview = viewer::previewOf(photo);
    const QSize previewFrame = c.frame == viewer::PortraitFrame ? viewer::PortraitPreview : viewer::LandscapePreview;
    ASSERT_EQ(preview.size(), previewFrame);
    const QSize inPreview = viewer::fitInside(c.photo, previewFrame);
    const QPoint corner((previewFrame.width() - inPreview.width()) / 2,
                        (previewFrame.height() - inPreview.height()) / 2);
    EXPECT_GT(qGray(preview.pixel(corner + QPoint(1, 1))), 200);
    EXPECT_GT(qGray(preview.pixel(corner + QPoint(inPreview.width() - 2, inPreview.height() - 2))), 200);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Fit,
    // Inside the photo area: (18, 18) 732 x 477 of a landscape picture, (24, 24) 468 x 723 of a portrait one.
    ::testing::Values(
        FitCase{{3000, 2000}, {768, 512}, {26, 18, 716, 477}},  // camera landscape
        FitCase{{2000, 3000}, {512, 768}, {24, 34, 468, 702}},  // camera portrait
        FitCase{{1000, 200}, {768, 512}, {18, 183, 732, 146}},  // panorama
        FitCase{{400, 300}, {768, 512}, {66, 18, 636, 477}},    // 4:3, pillars left and right
        FitCase{{300, 400}, {512, 768}, {24, 73, 468, 624}},    // 3:4 portrait, bars above and below
        FitCase{{100, 100}, {768, 512}, {145, 18, 477, 477}},   // square goes landscape
        FitCase{{10, 5}, {768, 512}, {18, 73, 732, 366}},       // tiny: scaled up to fill
        FitCase{{200, 4000}, {512, 768}, {240, 24, 36, 723}})); // a thin strip stays thin // a thin strip stays thin

TEST(Resample, TransparentPixelsLendNoColourToTheirNeighbours)
{
    // Left half fully transparent (but red underneath), right half opaque blue.
    QImage image(400, 100, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, x < 200 ? qRgba(255, 0, 0, 0) : qRgba(0, 0, 255, 255));
        }
    }
    QString error;
    const QImage small = imageman::resampled(image, QSize(100, 25), &error);
    ASSERT_EQ(small.size(), QSize(100, 25)) << error.toStdString();
    // Drawn on black as a picture is: blue fading into black at the edge, never red or purple.
    QImage onBlack(small.size(), QImage::Format_RGB32);
    onBlack.fill(Qt::black);
    QPainter(&onBlack).drawImage(0, 0, small);
    for (int x = 0; x < onBlack.width(); ++x) {
        EXPECT_LT(qRed(onBlack.pixel(x, 12)), 8) << "x " << x;
    }
    EXPECT_TRUE(isBlue(onBlack.pixel(90, 12)));
    EXPECT_TRUE(isBlack(onBlack.pixel(10, 12)));
}

TEST(Resample, RowsGoToTheTeeEveryOneInOrder)
{
    // Shrunk by more than eight, libvips averages blocks of five rows first: 1003 is no multiple of them.
    const QImage image = halves(64, 1003);
    const QByteArray jpeg = imageBytes(image, "jpeg");
    imageman::JpegRows rows(jpeg, 8);
    ASSERT_EQ(rows.size(), image.size());
    QList<QByteArray> teed;
    QString error;
    const QImage small = imageman::resampledRows(rows, QSize(8, 100), &error, [&teed](const uchar *row) {
        teed.append(QByteArray(reinterpret_cast<const char *>(row), 64 * 3));
        return true;
    });
    ASSERT_EQ(small.size(), QSize(8, 100)) << error.toStdString();
    ASSERT_EQ(teed.size(), 1003);
    imageman::JpegRows again(jpeg, 8);
    QByteArray row(64 * 3, '\0');
    for (int y = 0; y < 1003; ++y) {
        ASSERT_TRUE(again.readRow(reinterpret_cast<uchar *>(row.data())));
        ASSERT_EQ(teed.at(y), row) << "row " << y;
    }

    // A tee that fails ends the resampling.
    imageman::JpegRows refused(jpeg, 8);
    int calls = 0;
    EXPECT_TRUE(imageman::resampledRows(refused, QSize(8, 100), &error, [&calls](const uchar *) {
                    return ++calls < 10;
                }).isNull());
    EXPECT_EQ(calls, 10);
    EXPECT_FALSE(error.isEmpty());
}

TEST(Resample, ManyThreadsAtOnceEachGetTheirOwnPicture)
{
    // Photos are resampled on every core at once, each resampling building and dropping its own
    // filter graph; each thread must get its own picture back, whole, every time.
    const QImage image = halves(240, 160);
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 150; ++i) {
                const QImage small = imageman::resampled(image, QSize(61 + i % 7, 41));
                if (small.size() != QSize(61 + i % 7, 41) || !isRed(small.pixel(30, 5))
                    || !isBlue(small.pixel(30, 35))) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Resample, StripesOnManyThreadsJoinAsOnePicture)
{
    // Fine detail everywhere, so that a stripe reading its neighbour's rows wrong shows.
    QImage image(997, 613, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const uint v = uint(x * 7919 + y * 104729) * 2654435761U;
            image.setPixel(x, y, qRgb(int(v >> 24), int(v >> 16) & 0xff, int(v >> 8) & 0xff));
        }
    }
    const struct {
        const char *what;
        QImage source;
        QSize size;
    } cases[] = {
        {"reduced", image, {401, 250}},
        {"enlarged", image.copy(0, 0, 301, 211), {777, 530}},
    };
    for (const auto &c : cases) {
        imageman::setResampleThreads(1);
        const QImage whole = imageman::resampled(c.source, c.size);
        const QImage shownWhole = imageman::resampledForDisplay(c.source, c.size);
        imageman::setResampleThreads(8);
        const QImage striped = imageman::resampled(c.source, c.size);
        const QImage shownStriped = imageman::resampledForDisplay(c.source, c.size);
        imageman::setResampleThreads(1);
        ASSERT_EQ(whole.size(), c.size) << c.what;
        EXPECT_EQ(striped, whole) << c.what;
        ASSERT_EQ(shownWhole.format(), QImage::Format_RGB32) << c.what;
        EXPECT_EQ(shownStriped, shownWhole) << c.what;
        EXPECT_EQ(shownWhole.convertToFormat(QImage::Format_RGB888), whole) << c.what << ": the display's bytes alike";
        bool opaque = true;
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                opaque = opaque && qAlpha(shownStriped.pixel(x, y)) == 255;
            }
        }
        EXPECT_TRUE(opaque) << c.what;
    }
}

TEST(Resample, EdgeSizesAndFarReductionsComeOutWhole)
{
    const struct {
        QSize from, to;
    } cases[] = {
        {{2, 2}, {1, 1}}, {{1, 1}, {5, 3}}, {{1, 40}, {1, 7}}, {{40, 1}, {9, 1}}, {{3000, 20}, {11, 3}}, {{7, 5}, {700, 500}},
    };
    for (const auto &c : cases) {
        QImage image(c.from, QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        QString error;
        const QImage small = imageman::resampled(image, c.to, &error);
        const QImage shown = imageman::resampledForDisplay(image, c.to, &error);
        const std::string what = std::to_string(c.from.width()) + "x" + std::to_string(c.from.height()) + " to "
                                 + std::to_string(c.to.width()) + "x" + std::to_string(c.to.height());
        ASSERT_EQ(small.size(), c.to) << what << ": " << error.toStdString();
        ASSERT_EQ(shown.size(), c.to) << what << ": " << error.toStdString();
        // One colour stays that colour, at every pixel, whatever the kernel's reach.
        EXPECT_EQ(small.pixel(c.to.width() - 1, c.to.height() - 1), qRgb(200, 100, 50)) << what;
        EXPECT_EQ(shown.pixel(0, 0), qRgb(200, 100, 50)) << what;
    }
    EXPECT_TRUE(imageman::resampled(QImage(4, 4, QImage::Format_RGB32), QSize(0, 3)).isNull());
    EXPECT_TRUE(imageman::resampledForDisplay(QImage(), QSize(3, 3)).isNull());
}

// --- The import job ------------------------------------------------------

/** A folder of photos in several formats with one broken file among them. */
struct PhotoSet {
    QTemporaryDir dir;
    QStringList photos;

    PhotoSet()
    {
        add(QStringLiteral("a.jpg"), imageBytes(halves(600, 400), "jpeg"));
        add(QStringLiteral("b.png"), imageBytes(halves(200, 300), "png"));
        add(QStringLiteral("c.jpg"), QByteArray::fromHex("ffd8ffe0") + "this is not really a JPEG");
        add(QStringLiteral("d.webp"), imageBytes(halves(500, 500), "webp"));
        add(QStringLiteral("e.tiff"), imageBytes(halves(640, 480), "tiff"));
        add(QStringLiteral("f.bmp"), imageBytes(halves(90, 160), "bmp"));
    }
    void add(const QString &name, const QByteArray &bytes)
    {
        writeFile(dir.filePath(name), bytes);
        photos.append(dir.filePath(name));
    }
};

TEST(ImportJob, StoresInGivenOrderAfterTheHighestAndSkipsTheBadFile)
{
    PhotoSet set;
    QTemporaryDir images;
    writeFile(images.filePath(QStringLiteral("SLV0005.SVB")), "kept");

    ImportJob job(set.photos, images.path());
    QSignalSpy imported(&job, &ImportJob::imported);
    QSignalSpy failed(&job, &ImportJob::failed);
    QSignalSpy finished(&job, &ImportJob::finished);
    job.start();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());

    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), set.photos.at(2));
    EXPECT_FALSE(failed.at(0).at(1).toString().isEmpty());

    const QStringList names{"SLV0006", "SLV0007", "SLV0008", "SLV0009", "SLV0010"};
    const QList<int> from{0, 1, 3, 4, 5};
    const QList<QSize> sizes{{768, 512}, {512, 768}, {768, 512}, {768, 512}, {512, 768}};
    ASSERT_EQ(imported.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(imported.at(i).at(0).toString(), set.photos.at(from.at(i)));
        EXPECT_EQ(imported.at(i).at(1).toString(), names.at(i));
        const QImage picture(images.filePath(names.at(i) + QStringLiteral(".SVB")), "jpeg");
        const QImage preview(images.filePath(names.at(i) + QStringLiteral(".PRV")), "jpeg");
        EXPECT_EQ(picture.size(), sizes.at(i)) << names.at(i).toStdString();
        const bool portrait = sizes.at(i).height() > sizes.at(i).width();
        EXPECT_EQ(preview.size(), portrait ? viewer::PortraitPreview : viewer::LandscapePreview);
    }
    EXPECT_EQ(readFile(images.filePath(QStringLiteral("SLV0005.SVB"))), "kept");
    EXPECT_EQ(job.importedCount(), 5);
    EXPECT_EQ(job.failedCount(), 1);
}

TEST(ImportJob, BeginsTheCostliestOfEachBlockFirstAndStoresInGivenOrder)
{
    // One thread: blocks of two photos. A progressive photo counts three times its bytes.
    QTemporaryDir dir;
    const QImage image = halves(640, 480);
    const QByteArray baseline = jpegBytes(image, JpegScan::Baseline);
    const QByteArray progressive = jpegBytes(image, JpegScan::Progressive);
    ASSERT_LT(progressive.size(), 2 * baseline.size());
    const QList<QByteArray> photos{baseline, progressive, baseline, jpegBytes(halves(64, 48), JpegScan::Baseline),
                                   baseline};
    QStringList paths;
    for (int i = 0; i < photos.size(); ++i) {
        paths << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        // A byte of its own after the end of the image: the same cost, but another photo, not one the folder has.
        writeFile(paths.last(), photos.at(i) + char('a' + i));
    }
    QTemporaryDir images;
    ImportJob job(paths, images.path());
    job.setThreads(1);
    job.setCopies(false);
    QSignalSpy begun(&job, &ImportJob::begun);
    QSignalSpy imported(&job, &ImportJob::imported);
    QSignalSpy finished(&job, &ImportJob::finished);
    job.start();
    ASSERT_TRUE(finished.wait(30000));
    QStringList begunOrder;
    for (const QList<QVariant> &signal : begun) {
        begunOrder << signal.at(0).toString();
    }
    EXPECT_EQ(begunOrder, QStringList({paths[1], paths[0], paths[2], paths[3], paths[4]}));
    QStringList storedOrder;
    for (const QList<QVariant> &signal : imported) {
        storedOrder << signal.at(0).toString();
    }
    EXPECT_EQ(storedOrder, paths);
}

TEST(ImportJob, CancelStopsStoringAndLeavesOnlyWholePictures)
{
    PhotoSet set;
    QStringList many;
    for (int i = 0; i < 10; ++i) {
        many += set.photos;
    }
    QTemporaryDir images;
    ImportJob job(many, images.path());
    job.setThreads(1);
    QObject::connect(&job, &ImportJob::imported, &job, &ImportJob::cancel);
    QSignalSpy finished(&job, &ImportJob::finished);
    job.start();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(job.importedCount(), 1);
    EXPECT_EQ(sortedEntries(images.path()), (QStringList{"SLV0001.PRV", "SLV0001.SVB", "SLV0001.SVH"}));
}

TEST(CopySize, SmallestScaleCoveringTheLargestDisplayHalvingsFirst)
{
    struct Case {
        QSize shown;
        QSize display; ///< on a 3840 x 2160 screen
        QSize copy;
    };
    // The display is 2765 x 1843 (landscape) or 1440 x 2160 (portrait); the photo takes there what its place
    // takes of its picture: 716 x 477 of 768 x 512 for 3:2, 468 x 702 of 512 x 768 for 2:3.
    const QList<Case> cases{
        {{6000, 4000}, {2578, 1717}, {3000, 2000}}, // a camera's photo at 1/2
        {{4000, 6000}, {1316, 1974}, {2000, 3000}}, // portrait; 3/8 would do, 1/2 is faster
        {{4800, 3200}, {2578, 1717}, {3000, 2000}}, // 1/2 falls short: 5/8
        {{3900, 2600}, {2578, 1717}, {2925, 1950}}, // 6/8: 5/8 would be 2438 wide
        {{3000, 3000}, {1717, 1717}, {1875, 1875}}, // square, in the landscape display
        {{2800, 1866}, {2578, 1717}, {2800, 1866}}, // only just larger than the display: 7/8 falls short
        {{6000, 1500}, {2635, 659}, {3000, 750}},   // a panorama, 732 wide in its picture
        {{32000, 800}, {2635, 65}, {4000, 100}},    // a long one, at 1/8
        {{8000, 6000}, {2290, 1717}, {4000, 3000}}, // 4:3, as high as the photo area
        {{2000, 1000}, {2635, 1317}, {2000, 1000}}, // smaller than its display: its own size, scaled up there
        {{1, 1}, {1717, 1717}, {1, 1}},
    };
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.shown.width()) + "x" + std::to_string(c.shown.height());
        EXPECT_EQ(viewer::largestDisplayFor(c.shown), c.display) << name;
        EXPECT_EQ(viewer::copySizeFor(c.shown), c.copy) << name;
    }
}

TEST(CopySize, ThePhotoTakesTheSamePlaceInItsCopyAsInItsPicture)
{
    for (const QSize photo : {QSize(3000, 2000), QSize(2000, 3000), QSize(2925, 1950), QSize(3000, 750),
                              QSize(4000, 100), QSize(4000, 3000), QSize(1875, 1875), QSize(1500, 2250)}) {
        const std::string name = std::to_string(photo.width()) + "x" + std::to_string(photo.height());
        const viewer::CopyLayout copy = viewer::copyLayoutFor(photo, photo);
        const QSize frame = viewer::frameFor(photo);
        const QRect place = viewer::placeInPicture(photo);
        EXPECT_EQ(copy.photo.size(), photo) << name;
        EXPECT_TRUE(QRect(QPoint(0, 0), copy.canvas).contains(copy.photo)) << name;
        // The picture's shape, so that the show fits it to the display as it fits the picture.
        EXPECT_NEAR(double(copy.canvas.width()) / copy.canvas.height(), double(frame.width()) / frame.height(),
                    1.0 / copy.canvas.height())
            << name;
        // Its edges where the picture's are, within a picture's pixel.
        const double t = double(copy.canvas.width()) / frame.width();
        EXPECT_NEAR(copy.photo.left() / t, place.left(), 1.0) << name;
        EXPECT_NEAR(copy.photo.top() / t, place.top(), 1.0) << name;
        EXPECT_NEAR((copy.photo.right() + 1) / t, place.right() + 1, 1.0) << name;
        EXPECT_NEAR((copy.photo.bottom() + 1) / t, place.bottom() + 1, 1.0) << name;
    }
    // No larger than its place in the picture: the copy is the picture.
    const viewer::CopyLayout small = viewer::copyLayoutFor({300, 200}, {300, 200});
    EXPECT_EQ(small.canvas, viewer::LandscapeFrame);
    EXPECT_EQ(small.photo, viewer::placeInPicture({300, 200}));
}

TEST(ImportJob, HighResolutionCopyIsDecodedStraightToItsScaleWithRestartMarkers)
{
    struct Case {
        QSize stored;
        quint16 orientation;
        QSize copy;    ///< the photo's size in the .SVH
        QSize picture; ///< the .SVB
        char redSide;  ///< where the stored top is in both
    };
    const QList<Case> cases{
        {{4800, 3200}, 1, {3000, 2000}, {768, 512}, 't'}, // 5/8
        {{4500, 3000}, 6, {1500, 2250}, {512, 768}, 'r'}, // taken on its side: the copy is turned too
        {{6000, 1500}, 1, {3000, 750}, {768, 512}, 't'},  // a panorama at 1/2
        {{3900, 2600}, 1, {2925, 1950}, {768, 512}, 't'}, // 6/8
        {{32001, 800}, 1, {4001, 100}, {768, 512}, 't'},  // at 1/8, rounded up as libjpeg does
        {{1200, 800}, 1, {1200, 800}, {768, 512}, 't'},   // smaller than the display: its own size
        {{300, 200}, 3, {716, 477}, {768, 512}, 'b'},     // smaller than its place in the picture: the picture
    };
    QTemporaryDir photos;
    QStringList paths;
    for (const Case &c : cases) {
        paths.append(photos.filePath(QStringLiteral("%1.jpg").arg(paths.size())));
        writeFile(paths.last(), jpegWithOrientation(halves(c.stored.width(), c.stored.height()), c.orientation));
    }
    QTemporaryDir images;
    ImportJob job(paths, images.path());
    QSignalSpy finished(&job, &ImportJob::finished);
    job.start();
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_EQ(job.importedCount(), cases.size());

    const auto redAt = [](const QImage &image, char side) {
        const int w = image.width();
        const int h = image.height();
        const QPoint red = side == 't'   ? QPoint(w / 2, h / 4)
                           : side == 'b' ? QPoint(w / 2, 3 * h / 4)
                           : side == 'l' ? QPoint(w / 4, h / 2)
                                         : QPoint(3 * w / 4, h / 2);
        const QPoint blue(w - 1 - red.x(), h - 1 - red.y());
        return isRed(image.pixel(red)) && isBlue(image.pixel(blue));
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        const QString name = pictures::pictureName(i + 1);
        const QImage copy(images.filePath(name + QStringLiteral(".SVH")), "jpeg");
        const QImage picture(images.filePath(name + QStringLiteral(".SVB")), "jpeg");
        // The copy is the photo on black, of its picture's shape, where the photo lies in its picture.
        const viewer::CopyLayout layout = viewer::copyLayoutFor(c.copy, c.copy);
        EXPECT_EQ(copy.size(), layout.canvas) << name.toStdString();
        EXPECT_EQ(picture.size(), c.picture) << name.toStdString();
        EXPECT_TRUE(redAt(copy.copy(layout.photo), c.redSide)) << name.toStdString();
        for (const QPoint outside : {QPoint(0, 0), QPoint(copy.width() - 1, copy.height() - 1),
                                     QPoint(layout.photo.left() - 3, layout.photo.center().y()),
                                     QPoint(layout.photo.center().x(), layout.photo.bottom() + 3)}) {
            EXPECT_TRUE(isBlack(copy.pixel(outside)))
                << name.toStdString() << " at " << outside.x() << "," << outside.y();
        }
        // A restart interval (DRI) before the scan, and the first restart marker inside it.
        const QByteArray copyBytes = readFile(images.filePath(name + QStringLiteral(".SVH")));
        const qsizetype scan = copyBytes.indexOf(QByteArray("\xff\xda", 2));
        EXPECT_GT(copyBytes.left(scan).indexOf(QByteArray("\xff\xdd", 2)), 0) << name.toStdString();
        EXPECT_GT(copyBytes.indexOf(QByteArray("\xff\xd0", 2), scan), scan) << name.toStdString();
        // The copy keeps colour at 4:2:0; the picture and its preview at every pixel.
        const auto lumaSampling = [](const QByteArray &jpeg) {
            const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
            return frame > 0 && frame + 11 < jpeg.size() ? static_cast<uchar>(jpeg.at(frame + 11)) : 0;
        };
        EXPECT_EQ(lumaSampling(copyBytes), 0x22) << name.toStdString();
        EXPECT_EQ(lumaSampling(readFile(images.filePath(name + QStringLiteral(".SVB")))), 0x11) << name.toStdString();
        EXPECT_EQ(lumaSampling(readFile(images.filePath(name + QStringLiteral(".PRV")))), 0x11) << name.toStdString();
        // The photo lies inside its margins: look at its own place.
        EXPECT_TRUE(redAt(picture.copy(viewer::placeInPicture(c.copy)), c.redSide)) << name.toStdString();
    }

    // Without copies: the picture and its preview only.
    QTemporaryDir plain;
    ImportJob without(paths.mid(0, 1), plain.path());
    without.setCopies(false);
    QSignalSpy done(&without, &ImportJob::finished);
    without.start();
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(sortedEntries(plain.path()), (QStringList{"SLV0001.PRV", "SLV0001.SVB"}));
}

// --- The program in a terminal -------------------------------------------

struct ViewerRun {
    int code = -1;
    QString out;
    QString err;
};

ViewerRun runViewer(const QStringList &arguments, const QProcessEnvironment &env, bool readAsAUser = false)
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (readAsAUser) {
        process.setChildProcessModifier(dropReadOverride);
    }
    process.start(QStringLiteral(SOLVENNA_VIEWER), arguments);
    ViewerRun run;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit) {
        run.code = process.exitCode();
    }
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(Terminal, ImportsFolderIntoTheImageFolderOfTheSettings)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nSPEED=10\r\n");
    home.mkdir(QStringLiteral("c/Solvenna/Images"));
    PhotoSet set;

    const ViewerRun run = runViewer({set.dir.path()}, home.environment());
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(set.photos.at(2))) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Imported 5 of 6 photos"))) << run.out.toStdString();
    EXPECT_EQ(sortedEntries(home.file(QStringLiteral("c/Solvenna/Images"))).size(), 15);
}

TEST(Terminal, SubfoldersAreReadWhenAskedWithRecursive)
{
    QTemporaryDir photos;
    writeFile(photos.filePath(QStringLiteral("top.jpg")), imageBytes(halves(300, 200), "jpeg"));
    // Another photo: the same bytes again would be imported once.
    writeFile(photos.filePath(QStringLiteral("2024/summer/deep.jpg")), imageBytes(halves(320, 200), "jpeg"));
    writeFile(photos.filePath(QStringLiteral("2024/phone.heic")), QByteArray("not a photo at all"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    QTemporaryDir flat;
    const ViewerRun alone = runViewer({QStringLiteral("--dir"), flat.path(), photos.path()}, env);
    EXPECT_EQ(alone.code, 0) << alone.err.toStdString();
    EXPECT_EQ(sortedEntries(flat.path()), (QStringList{"SLV0001.PRV", "SLV0001.SVB", "SLV0001.SVH"}));

    // With its subfolders: both photos, and the file named like a phone's photo is tried and named.
    QTemporaryDir deep;
    const ViewerRun all
        = runViewer({QStringLiteral("--recursive"), QStringLiteral("--dir"), deep.path(), photos.path()}, env);
    EXPECT_EQ(all.code, 1);
    EXPECT_TRUE(all.err.contains(QStringLiteral("phone.heic"))) << all.err.toStdString();
    EXPECT_EQ(sortedEntries(deep.path()).size(), 6);

    const ViewerRun help = runViewer({QStringLiteral("--help")}, env);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--recursive"))) << help.out.toStdString();
}

TEST(DesktopEntry, OpensTheWindowWithTheFilesOfEveryFormatTheViewerReads)
{
    QFile file(QStringLiteral(SOLVENNA_SOURCE_DIR "/data/solvenna-viewer.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString exec;
    QStringList types;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Exec=")) {
            exec = QString::fromUtf8(line.mid(5));
        } else if (line.startsWith("MimeType=")) {
            types = QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts);
        }
    }
    EXPECT_EQ(exec, QStringLiteral("solvenna-viewer --window -- %F"));
    const QStringList formats{"jpg", "png", "tif", "webp", "gif", "bmp", "heic", "heif", "avif"};
    const QStringList wanted{"image/jpeg", "image/png",  "image/tiff", "image/webp", "image/gif",
                             "image/bmp",  "image/heic", "image/heif", "image/avif"};
    for (int i = 0; i < formats.size(); ++i) {
        EXPECT_TRUE(viewer::looksLikePhoto(QStringLiteral("photo.") + formats.at(i))) << formats.at(i).toStdString();
        EXPECT_TRUE(types.contains(wanted.at(i))) << wanted.at(i).toStdString();
    }
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {file.fileName()});
    if (!validate.waitForStarted()) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
}

TEST(Terminal, MissingSettingsIsToldInTheTerminalNotInABox)
{
    TestHome home;
    PhotoSet set;
    const ViewerRun run = runViewer({set.photos.at(0)}, home.environment());
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Couldn't find 'Solvenna.ini' in the Windows directory")))
        << run.err.toStdString();
    EXPECT_TRUE(traceEvents(readTrace(home.traceFile()), QStringLiteral("msgbox")).isEmpty());

    // --dir needs no settings; all good photos give status 0; --no-copies leaves out the .SVH files.
    QTemporaryDir images;
    const ViewerRun direct = runViewer(
        {QStringLiteral("--dir"), images.path(), QStringLiteral("--no-copies"), set.photos.at(0), set.photos.at(1)},
        home.environment());
    EXPECT_EQ(direct.code, 0) << direct.err.toStdString();
    EXPECT_EQ(sortedEntries(images.path()), (QStringList{"SLV0001.PRV", "SLV0001.SVB", "SLV0002.PRV", "SLV0002.SVB"}));
}

TEST(Terminal, AddToShowPutsTheNewPicturesAtTheEndOfTheCatalogue)
{
    struct Case {
        const char *what;
        QByteArray catalogue; ///< empty: none
        bool flag;
        QByteArray after; ///< empty: none
        QString told;     ///< what it says of the show, "" for nothing
    };
    // The folder holds SLV0005; the two photos become SLV0006 and SLV0007.
    const Case cases[] = {
        {"listed names stay where they are, in their case and blanks", "SLV0005\r\nslv0006  \r\n", true,
         "SLV0005\r\nslv0006  \r\nSLV0007\r\n", QStringLiteral("Added 1 picture to the show.")},
        {"a missing catalogue starts with the numbered pictures",
         {},
         true,
         "SLV0005\r\nSLV0006\r\nSLV0007\r\n",
         QStringLiteral("Added 2 pictures to the show.")},
        {"without the flag the show stays", "SLV0005\r\n", false, "SLV0005\r\n", {}},
        {"without the flag no catalogue is made", {}, false, {}, {}},
    };
    PhotoSet set;
    TestHome home;
    for (const Case &c : cases) {
        QTemporaryDir images;
        writeFile(images.filePath(QStringLiteral("SLV0005.SVB")), "kept");
        writeFile(images.filePath(QStringLiteral("SLV0005.PRV")), "kept");
        if (!c.catalogue.isEmpty()) {
            writeFile(images.filePath(QStringLiteral("Solvenna.dat")), c.catalogue);
        }
        QStringList arguments{QStringLiteral("--dir"), images.path(), set.photos.at(0), set.photos.at(1)};
        if (c.flag) {
            arguments.prepend(QStringLiteral("--add-to-show"));
        }
        const ViewerRun run = runViewer(arguments, home.environment());
        EXPECT_EQ(run.code, 0) << c.what << ": " << run.err.toStdString();
        const QString catalogue = images.filePath(QStringLiteral("Solvenna.dat"));
        EXPECT_EQ(QFileInfo::exists(catalogue), !c.after.isEmpty()) << c.what;
        EXPECT_EQ(readFile(catalogue), c.after) << c.what;
        EXPECT_EQ(run.out.contains(QStringLiteral("to the show.")), c.flag) << c.what << ": " << run.out.toStdString();
        if (c.flag) {
            EXPECT_TRUE(run.out.contains(c.told)) << c.what << ": " << run.out.toStdString();
        }
    }
}

TEST(Terminal, CutShortPhotoIsSkippedAndNamed)
{
    PhotoSet set;
    const QByteArray whole = readFile(set.photos.at(0));
    set.add(QStringLiteral("cut.jpg"), whole.left(whole.size() / 2));
    QTemporaryDir images;
    const ViewerRun run = runViewer({QStringLiteral("--dir"), images.path(), set.photos.at(0), set.photos.last()},
                                    QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("skipped %1: cut short").arg(set.photos.last())))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Imported 1 of 2 photos"))) << run.out.toStdString();
    EXPECT_EQ(sortedEntries(images.path()), (QStringList{"SLV0001.PRV", "SLV0001.SVB", "SLV0001.SVH"}));
}

/** The image folder's files with their bytes, hidden ones (the index) too. */
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        contents.insert(name, readFile(QDir(folder).filePath(name)));
    }
    return contents;
}

TEST(Terminal, APhotoTheFolderHasIsNotImportedAgainWhateverItsName)
{
    PhotoSet set;
    QTemporaryDir images;
    QTemporaryDir elsewhere;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString a = set.photos.at(0);
    const QString b = set.photos.at(1);
    const ViewerRun first
        = runViewer({QStringLiteral("--dir"), images.path(), QStringLiteral("--add-to-show"), a, b}, env);
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const QMap<QString, QByteArray> stored = folderContents(images.path());

    // The same bytes under another name and in another folder; the photo given twice in one run.
    const QString moved = elsewhere.filePath(QStringLiteral("renamed.jpeg"));
    ASSERT_TRUE(QFile::copy(a, moved));
    const ViewerRun again
        = runViewer({QStringLiteral("--dir"), images.path(), QStringLiteral("--add-to-show"), b, moved, a}, env);
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("Imported no photos into %1; 3 were already there.")
                                       .arg(QDir::toNativeSeparators(images.path()))))
        << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("The show has them all already."))) << again.out.toStdString();
    EXPECT_EQ(folderContents(images.path()), stored) << "nothing changed";

    // Edited, it is a new photo; a photo given twice comes in once.
    QImage edited = halves(600, 400);
    edited.setPixel(10, 10, qRgb(0, 255, 0));
    const QString changed = elsewhere.filePath(QStringLiteral("edited.jpg"));
    writeFile(changed, imageBytes(edited, "jpeg"));
    const ViewerRun third = runViewer({QStringLiteral("--dir"), images.path(), changed, a, changed}, env);
    EXPECT_EQ(third.code, 0) << third.err.toStdString();
    EXPECT_TRUE(third.out.contains(QStringLiteral("Imported 1 of 3 photos into %1 (SLV0003); 2 were already there.")
                                       .arg(QDir::toNativeSeparators(images.path()))))
        << third.out.toStdString();

    // A picture deleted (as the dialog deletes) frees its photo.
    ASSERT_EQ(pictures::deletePicture(images.path() + u'/', QStringLiteral("SLV0001")),
              pictures::DeleteResult::Deleted);
    const ViewerRun fourth = runViewer({QStringLiteral("--dir"), images.path(), a, b}, env);
    EXPECT_TRUE(fourth.out.contains(QStringLiteral("Imported 1 of 2 photos into %1 (SLV0004); 1 was already there.")
                                        .arg(QDir::toNativeSeparators(images.path()))))
        << fourth.out.toStdString();
}

TEST(Terminal, AnUnreadablePhotoIsNamedAndNotImported)
{
    PhotoSet set;
    const QString locked = set.dir.filePath(QStringLiteral("locked.jpg"));
    writeFile(locked, imageBytes(halves(60, 40), "jpeg"));
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    QTemporaryDir inside;
    const QString lockedInside = inside.filePath(QStringLiteral("locked.jpg"));
    ASSERT_TRUE(QFile::copy(locked, lockedInside));
    ASSERT_TRUE(QFile::setPermissions(lockedInside, {}));
    writeFile(inside.filePath(QStringLiteral("good.jpg")), imageBytes(halves(60, 40), "png"));
    // By name, and inside a folder.
    for (const QStringList &photos : {QStringList{set.photos.at(0), locked}, QStringList{inside.path()}}) {
        QTemporaryDir images;
        const ViewerRun run = runViewer(QStringList{QStringLiteral("--dir"), images.path()} + photos,
                                        QProcessEnvironment::systemEnvironment(), true);
        EXPECT_EQ(run.code, 1) << run.err.toStdString();
        const QString named = photos.size() == 2 ? locked : lockedInside;
        EXPECT_TRUE(run.err.contains(QStringLiteral("skipped %1: permission denied").arg(named)))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Imported 1 of 2 photos"))) << run.out.toStdString();
    }
}

TEST(Terminal, WithNoNameLeftTheRestIsRefusedAtOnceInOneMessage)
{
    QTemporaryDir images;
    for (int number = pictures::FirstNumber; number <= pictures::LastNumber - 2; ++number) {
        writeFile(images.filePath(pictures::pictureName(number) + QStringLiteral(".SVB")), "x");
    }
    QTemporaryDir photos;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        paths << photos.filePath(QStringLiteral("p%1.png").arg(i));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(qRgb(40 * i, 0, 0));
        writeFile(paths.last(), imageBytes(image, "png"));
    }
    const ViewerRun run
        = runViewer(QStringList{QStringLiteral("--dir"), images.path(), QStringLiteral("--no-copies")} + paths,
                    QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_EQ(run.err.trimmed().count(u'\n'), 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("4 photos not imported: no free picture name left")))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Imported 2 of 6 photos"))) << run.out.toStdString();
}

TEST(Terminal, TellsHowManyPicturesTheShowLeavesOut)
{
    struct Case {
        int listed;   ///< in the catalogue before
        QString told; ///< "" for nothing
    };
    const QList<Case> cases{
        {99, {}},
        {100, QStringLiteral("The show shows the first 101 pictures of its list of 102: 1 picture is left out.")},
        {120, QStringLiteral("The show shows the first 101 pictures of its list of 122: 21 pictures are left out.")},
    };
    PhotoSet set;
    for (const Case &c : cases) {
        QTemporaryDir images;
        QByteArray catalogue;
        for (int i = 0; i < c.listed; ++i) {
            catalogue += "OLD" + QByteArray::number(1000 + i) + "\r\n";
        }
        writeFile(images.filePath(QStringLiteral("Solvenna.dat")), catalogue);
        const ViewerRun run = runViewer({QStringLiteral("--dir"), images.path(), QStringLiteral("--add-to-show"),
                                         QStringLiteral("--no-copies"), set.photos.at(0), set.photos.at(1)},
                                        QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.contains(QStringLiteral("left out")), !c.told.isEmpty()) << run.out.toStdString();
        if (!c.told.isEmpty()) {
            EXPECT_TRUE(run.out.contains(c.told)) << run.out.toStdString();
        }
    }
}

TEST(Terminal, ImageFolderThatTakesNothingEndsWithStatusTwo)
{
    PhotoSet set;
    QTemporaryDir base;

    // Read-only: told once, before any photo is read.
    Tmpfs readOnly(base.filePath(QStringLiteral("ro")));
    MOUNT_OR_SKIP(readOnly);
    ASSERT_TRUE(readOnly.makeReadOnly());
    const ViewerRun ro = runViewer({QStringLiteral("--dir"), readOnly.path(), set.dir.path()},
                                   QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(ro.code, 2) << ro.err.toStdString();
    EXPECT_EQ(ro.err.trimmed().count(u'\n'), 0) << ro.err.toStdString();
    EXPECT_TRUE(ro.err.contains(QStringLiteral("cannot write to the image folder"))) << ro.err.toStdString();

    // Full: a picture of noise does not fit into 64 KiB, and the reason is the disk's.
    Tmpfs full(base.filePath(QStringLiteral("full")));
    MOUNT_OR_SKIP(full);
    QImage noise(768, 512, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, random.generate() | 0xff000000u);
        }
    }
    set.add(QStringLiteral("noise.png"), imageBytes(noise, "png"));
    const ViewerRun disk = runViewer({QStringLiteral("--dir"), full.path(), set.photos.last()},
                                     QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(disk.code, 2) << disk.err.toStdString();
    EXPECT_TRUE(disk.err.contains(QStringLiteral("No space left on device"))) << disk.err.toStdString();
    EXPECT_TRUE(sortedEntries(full.path()).isEmpty());
}

/** A run of the viewer in a child process, with the peak resident memory the kernel counted for it. */
struct MeasuredRun {
    int code = -1;
    QString err;
    qint64 peakBytes = 0;
};

/** Runs the viewer on the first core alone, so that its decode budget is the one of a single core. */
MeasuredRun runMeasured(const QStringList &arguments, const QString &errFile)
{
    QList<QByteArray> args{QByteArrayLiteral(SOLVENNA_VIEWER)};
    for (const QString &argument : arguments) {
        args.append(argument.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    MeasuredRun run;
    pid_t pid = 0;
    // The child inherits the affinity; this process gets its own back at once.
    cpu_set_t own;
    CPU_ZERO(&own);
    const bool pinned = sched_getaffinity(0, sizeof own, &own) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (pinned && CPU_ISSET(cpu, &own)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    const bool single = pinned && sched_setaffinity(0, sizeof one, &one) == 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (single) {
        sched_setaffinity(0, sizeof own, &own);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        run.code = WEXITSTATUS(status);
    }
    run.peakBytes = qint64(usage.ru_maxrss) * 1024;
    run.err = QString::fromLocal8Bit(readFile(errFile));
    return run;
}

TEST(Terminal, JpegsClaimingHugeSizesAreRefusedWithinTheDecodeBudget)
{
    // Some 700 bytes each: baseline ones beyond what an eighth brings under the
    // budget, progressive ones, and ones whose eighth fits but whose data stops.
    QTemporaryDir photos;
    QStringList bombFiles;
    const auto add = [&](const QString &name, const QByteArray &bytes) {
        writeFile(photos.filePath(name), bytes);
        bombFiles.append(photos.filePath(name));
    };
    for (int i = 0; i < 20; ++i) {
        add(QStringLiteral("base%1.jpg").arg(i), bombs::jpegClaiming(65500, 65500, false));
        add(QStringLiteral("prog%1.jpg").arg(i), bombs::jpegClaiming(65500, 65500, true));
        add(QStringLiteral("half%1.jpg").arg(i), bombs::jpegClaiming(30000, 30000, false));
    }
    QTemporaryDir images;
    const MeasuredRun run = runMeasured(
        {QStringLiteral("--jobs"), QStringLiteral("64"), QStringLiteral("--dir"), images.path(), photos.path()},
        photos.filePath(QStringLiteral("err.txt")));
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    for (const QString &bomb : std::as_const(bombFiles)) {
        EXPECT_TRUE(run.err.contains(QStringLiteral("skipped %1: ").arg(bomb))) << bomb.toStdString();
    }
    EXPECT_TRUE(run.err.contains(QStringLiteral("too large to decode (65500 x 65500)"))) << run.err.toStdString();
    EXPECT_TRUE(sortedEntries(images.path()).isEmpty());
    // Every decode at once would hold gigabytes; the budget of one core and the program's own needs are the bound.
    EXPECT_LT(run.peakBytes, viewer::decodeBudgetFor(1, -1) + (128LL << 20) + sanitizer::PeakSlackBytes)
        << run.peakBytes / (1 << 20) << " MB";
}

} // namespace
