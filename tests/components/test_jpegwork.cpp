// The work a JPEG's scans may ask: no coefficient bit coded twice, block
// visits bounded by the picture's size; a file that asks for more is refused
// by every decoding there is (libjpeg's, the own progressive decoder's, Qt's
// reader behind the image control) with its reason, and the control then has
// no picture, as for any unreadable file.
#include "components/imageman/imageman.h"
#include "jpeg/jpegend.h"
#include "jpeg/jpegprogressive.h"
#include "jpeg/jpegrows.h"
#include "jpeg/jpegscaled.h"
#include "jpeg/jpegwork.h"
#include "jpegmaker.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace imageman;
using jpegmaker::Recipe;
using jpegmaker::Scan;

namespace {

struct Rule {
    const char *name;
    std::vector<Scan> scans;
    const char *refused; ///< the last scan's refusal; nullptr: all taken
};

const char *const Again = "a scan that codes coefficients already coded";
const char *const Breaks = "a scan that breaks the rules of progression";

// A 3-component frame: luma 2x2.
const Rule Rules[] = {
    {"simple order", {{{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 5, 0, 2}, {{0}, 6, 63, 0, 2}, {{0}, 1, 63, 2, 1},
                      {{0}, 1, 63, 1, 0}, {{0, 1, 2}, 0, 0, 1, 0}}, nullptr},
    {"refinement bands cut across the first bands", {{{0}, 0, 0, 0, 0}, {{0}, 1, 9, 0, 1}, {{0}, 10, 63, 0, 1},
                                                    {{0}, 5, 20, 1, 0}}, nullptr},
    {"DC coded again", {{{0, 1, 2}, 0, 0, 0, 0}, {{1}, 0, 0, 0, 0}}, Again},
    {"AC band coded again", {{{0}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}, {{0}, 63, 63, 0, 0}}, Again},
    {"band overlapping one begun", {{{0}, 0, 0, 0, 0}, {{0}, 1, 5, 0, 1}, {{0}, 5, 9, 0, 1}}, Again},
    {"refinement of bits already refined", {{{0}, 0, 0, 0, 1}, {{0}, 0, 0, 1, 0}, {{0}, 0, 0, 1, 0}}, Again},
    {"refinement skipping a bit", {{{0}, 0, 0, 0, 3}, {{0}, 0, 0, 2, 1}}, Again},
    {"refinement of bits never coded", {{{0}, 0, 0, 0, 0}, {{0}, 1, 5, 1, 0}}, Again},
    {"AC before DC", {{{0}, 1, 5, 0, 0}}, Breaks},
    {"DC and AC in one band", {{{0}, 0, 5, 0, 0}}, Breaks},
    {"point transform past 13", {{{0}, 0, 0, 0, 14}}, Breaks},
    {"refinement by two bits", {{{0}, 0, 0, 0, 4}, {{0}, 0, 0, 4, 2}}, Breaks},
    {"components out of the frame's order", {{{0}, 0, 0, 0, 0}, {{2, 1}, 0, 0, 0, 0}},
     "a scan whose components are not in the frame's order"},
    {"a component twice", {{{1, 1}, 0, 0, 0, 0}}, "a scan whose components are not in the frame's order"},
};

} // namespace

TEST(JpegScanWork, TakesEachBitOnceInTurn)
{
    const int h[] = {2, 1, 1};
    const int v[] = {2, 1, 1};
    for (const Rule &rule : Rules) {
        SCOPED_TRACE(rule.name);
        JpegScanWork work;
        work.start(64, 48, 3, h, v, true);
        for (size_t i = 0; i < rule.scans.size(); ++i) {
            const Scan &scan = rule.scans[i];
            const char *refused = work.admit(int(scan.components.size()), scan.components.data(), scan.ss, scan.se,
                                             scan.ah, scan.al);
            const bool last = i + 1 == rule.scans.size();
            EXPECT_STREQ(refused, last ? rule.refused : nullptr) << "scan " << i;
        }
    }
}

// A sequential frame codes each component once, whatever its scans say of bands.
TEST(JpegScanWork, SequentialComponentsOnceEach)
{
    const int h[] = {1, 1, 1};
    const int v[] = {1, 1, 1};
    JpegScanWork work;
    work.start(16, 16, 3, h, v, false);
    const int first[] = {0, 1};
    const int third[] = {2};
    EXPECT_EQ(work.admit(2, first, 0, 63, 0, 0), nullptr);
    EXPECT_EQ(work.admit(1, third, 0, 0, 0, 0), nullptr);
    EXPECT_STREQ(work.admit(1, third, 0, 63, 0, 0), Again);
}

// Blocks: a scan of one component visits its own blocks, an interleaved one
// the MCUs' (padded); once the next scan would pass the bound it is refused
// and counts nothing.
TEST(JpegScanWork, VisitsStopAtTheBound)
{
    const int h[] = {2, 1, 1};
    const int v[] = {1, 1, 1};
    JpegScanWork work;
    // 4:2:2 of 1000 x 1000: luma 125 x 125 blocks, chroma 63 x 125; MCUs 63 x 125.
    work.start(1000, 1000, 3, h, v, true);
    const qint64 blocks = 125 * 125 + 2 * 63 * 125;
    EXPECT_EQ(work.limit(), JpegScanWork::BaseVisits + JpegScanWork::VisitsPerBlock * blocks);
    const int all[] = {0, 1, 2};
    ASSERT_EQ(work.admit(3, all, 0, 0, 0, 13), nullptr);
    EXPECT_EQ(work.visits(), 63 * 125 * 4);
    const int luma[] = {0};
    ASSERT_EQ(work.admit(1, luma, 1, 1, 0, 13), nullptr);
    EXPECT_EQ(work.visits(), 63 * 125 * 4 + 125 * 125);
    // One coefficient a scan, one bit a scan, luma alone: 63 x 14 scans would be legal.
    const char *refused = nullptr;
    for (int k = 1; k < 64 && !refused; ++k) {
        for (int bit = 13; bit >= 0 && !refused; --bit) {
            if (k == 1 && bit == 13) {
                continue;
            }
            refused = work.admit(1, luma, k, k, bit == 13 ? 0 : bit + 1, bit);
        }
    }
    EXPECT_STREQ(refused, "more scans than the picture's size can need");
    EXPECT_LE(work.visits(), work.limit());
    EXPECT_GT(work.visits() + 125 * 125, work.limit());
}

namespace {

/** A file of the hostile kind and what it must be refused with. */
struct Hostile {
    const char *name;
    QByteArray jpeg;
    const char *reason;
    bool own; ///< the own decoder takes its frame at 4/8
};

QByteArray recodedFile(int h, int v, int count)
{
    Recipe recipe;
    recipe.h = h;
    recipe.v = v;
    return jpegmaker::withRecodedScans(jpegmaker::make(jpegmaker::photo(96, 64, 3), recipe), count);
}

/** Grey 1024 x 512, legal: every coefficient alone, every bit a scan of its own, 896 scans. */
QByteArray longLegalFile()
{
    Recipe recipe;
    recipe.components = 1;
    recipe.h = recipe.v = 1;
    recipe.progressive = false;
    std::vector<Scan> script;
    for (int k = 0; k < 64; ++k) {
        for (int bit = 13; bit >= 0; --bit) {
            script.push_back({{0}, k, k, bit == 13 ? 0 : bit + 1, bit});
        }
    }
    return jpegmaker::progressiveFrom(jpegmaker::make(jpegmaker::photo(1024, 512, 5), recipe), script, 0);
}

std::vector<Hostile> hostiles()
{
    return {
        {"4:1:1, left to libjpeg, a band coded again 50 times", recodedFile(4, 1, 50), Again, false},
        {"4:2:0, a band coded again 50 times", recodedFile(2, 2, 50), Again, true},
        {"legal, one scan for each bit of each coefficient", longLegalFile(),
         "more scans than the picture's size can need", true},
    };
}

bool decodesWhole(JpegRows &rows)
{
    const QSize size = rows.size();
    if (size.isEmpty()) {
        return false;
    }
    std::vector<uchar> row(size_t(size.width()) * 3);
    for (int y = 0; y < size.height(); ++y) {
        if (!rows.readRow(row.data())) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(JpegWork, HostileScansAreRefusedByEveryDecoding)
{
    for (const Hostile &hostile : hostiles()) {
        SCOPED_TRACE(hostile.name);
        ASSERT_FALSE(hostile.jpeg.isEmpty());
        // libjpeg alone takes it whole: the refusal is the bound's, not damage.
        ASSERT_FALSE(jpegmaker::decode(hostile.jpeg, 1).isNull());
        EXPECT_STREQ(jpegWorkRefusal(hostile.jpeg), hostile.reason);
        for (const int eighths : {1, 4, 8}) {
            SCOPED_TRACE(eighths);
            for (const JpegWarnings warnings : {JpegWarnings::DamageFails, JpegWarnings::AllFail}) {
                JpegRows fromBytes(hostile.jpeg, eighths, warnings);
                EXPECT_FALSE(decodesWhole(fromBytes));
                EXPECT_EQ(fromBytes.error(), QString::fromLatin1(hostile.reason));
                QBuffer device;
                device.setData(hostile.jpeg);
                device.open(QIODevice::ReadOnly);
                JpegRows fromDevice(&device, eighths, warnings);
                EXPECT_FALSE(decodesWhole(fromDevice));
                EXPECT_EQ(fromDevice.error(), QString::fromLatin1(hostile.reason));
                QString error;
                EXPECT_TRUE(decodeJpegScaled(hostile.jpeg, eighths, &error, warnings).isNull());
                EXPECT_EQ(error, QString::fromLatin1(hostile.reason));
            }
        }
        ProgressiveJpeg own(hostile.jpeg, 4);
        EXPECT_EQ(own.readHeader(), hostile.own);
        if (hostile.own) {
            EXPECT_FALSE(own.readScans());
            EXPECT_EQ(own.error(), QString::fromLatin1(hostile.reason));
        }
    }
}

// The show's picture and its copy: the control has no picture (the show
// passes it over as a missing one), and a copy refused falls back to the picture.
TEST(JpegWork, TheControlHasNoPictureOfAHostileFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Recipe plain;
    const QByteArray good = jpegmaker::make(jpegmaker::photo(96, 64, 9), plain);
    for (const Hostile &hostile : hostiles()) {
        SCOPED_TRACE(hostile.name);
        const QString path = dir.filePath(QStringLiteral("SLV0002.SVB"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(hostile.jpeg);
        file.close();
        for (const int zoom : {0, 50}) {
            ImageMan control;
            control.setLoadZoom(zoom, zoom);
            control.setImageFile(path);
            EXPECT_EQ(control.ImageHandle(), nullptr) << zoom;
        }
        const ImageMan::Prepared prepared = ImageMan::prepare(path, 0, 0);
        EXPECT_EQ(prepared.picture, nullptr);
        EXPECT_EQ(prepared.error, QString::fromLatin1(hostile.reason));
        const ImageMan::Prepared fit = ImageMan::prepareFitted(path, QSize(48, 32), 1);
        EXPECT_EQ(fit.picture, nullptr);

        const QString picturePath = dir.filePath(QStringLiteral("good.jpg"));
        QFile picture(picturePath);
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly | QIODevice::Truncate));
        picture.write(good);
        picture.close();
        const ImageMan::Prepared fallback = ImageMan::prepare(picturePath, 0, 0);
        ASSERT_NE(fallback.picture, nullptr);
        const ImageMan::Handle copy = ImageMan::fitted(path, fallback.picture, QSize(48, 32), 1);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->size, QSize(96, 64));
    }
}
