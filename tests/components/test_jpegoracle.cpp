// The own progressive decoder held against libjpeg on a generated corpus:
// every coefficient it keeps is the one jpeg_read_coefficients gives, bit for
// bit, for random scan scripts with successive approximation, every sampling
// it handles, sizes from one pixel, restart intervals of one MCU, flat
// pictures (end-of-band runs) and 16-bit quantisers; its inverse transform and
// upsampling then stay within their bound of libjpeg's decoding of those same
// kept coefficients at the same scale.
#include "jpeg/jpegprogressive.h"
#include "jpegmaker.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

using namespace imageman;
using jpegmaker::Recipe;
using jpegmaker::Scan;

namespace {

/** A random scan script that keeps the rules of progression: each bit of each coefficient coded at most once, in turn. */
std::vector<Scan> randomScript(QRandomGenerator &random, int components)
{
    // The lowest bit coded so far of each coefficient of each component; -1: none yet.
    std::vector<std::array<int, 64>> bits{size_t(components)};
    for (auto &b : bits) {
        b.fill(-1);
    }
    const auto al = [&random] {
        // Mostly small, now and then up to 13.
        return random.bounded(4) == 0 ? int(random.bounded(14)) : int(random.bounded(4));
    };
    std::vector<Scan> scans;
    // DC first: interleaved, or each component alone.
    const int dcAl = al();
    if (components > 1 && random.bounded(2) == 0) {
        for (int c = 0; c < components; ++c) {
            scans.push_back({{c}, 0, 0, 0, dcAl});
        }
    } else {
        std::vector<int> all(static_cast<size_t>(components), 0);
        for (int c = 0; c < components; ++c) {
            all[size_t(c)] = c;
        }
        scans.push_back({all, 0, 0, 0, dcAl});
    }
    for (int c = 0; c < components; ++c) {
        bits[size_t(c)][0] = dcAl;
    }
    const int steps = 2 + int(random.bounded(10)) * components;
    for (int step = 0; step < steps; ++step) {
        const int c = int(random.bounded(components));
        std::array<int, 64> &b = bits[size_t(c)];
        if (random.bounded(8) == 0) {
            // A DC refinement of every component whose DC can be refined, interleaved.
            std::vector<int> refined;
            for (int k = 0; k < components; ++k) {
                if (bits[size_t(k)][0] == bits[0][0] && bits[0][0] > 0) {
                    refined.push_back(k);
                }
            }
            if (!refined.empty()) {
                const int ah = bits[0][0];
                scans.push_back({refined, 0, 0, ah, ah - 1});
                for (const int k : refined) {
                    bits[size_t(k)][0] = ah - 1;
                }
            }
            continue;
        }
        // A band of AC coefficients all at one stage: begun from a random start, as far as they agree.
        const int ss = 1 + int(random.bounded(63));
        int se = ss;
        const int limit = std::min(63, ss + int(random.bounded(63)));
        while (se < limit && b[size_t(se + 1)] == b[size_t(ss)]) {
            ++se;
        }
        const int now = b[size_t(ss)];
        if (now == 0) {
            continue;
        }
        if (now < 0) {
            const int first = al();
            scans.push_back({{c}, ss, se, 0, first});
            std::fill(b.begin() + ss, b.begin() + se + 1, first);
        } else {
            scans.push_back({{c}, ss, se, now, now - 1});
            std::fill(b.begin() + ss, b.begin() + se + 1, now - 1);
        }
    }
    return scans;
}

/** A 16-bit table: quantisers from 1 to well over 255, as a 12-bit encoder might have used. */
std::array<unsigned, 64> wideTable(QRandomGenerator &random)
{
    std::array<unsigned, 64> table{};
    for (unsigned &q : table) {
        q = random.bounded(4) == 0 ? 256 + random.bounded(2000u) : 1 + random.bounded(40u);
    }
    return table;
}

struct Sampling {
    int components;
    int h;
    int v;
};

constexpr Sampling Samplings[] = {{3, 1, 1}, {3, 2, 1}, {3, 1, 2}, {3, 2, 2}, {1, 1, 1}};

struct Sample {
    Recipe recipe;
    QImage image;
    QString name;
};

/** The corpus: count pictures, each with its own sampling, size, script and tables. */
std::vector<Sample> corpus(int count)
{
    QRandomGenerator random(2024);
    std::vector<Sample> samples;
    const QSize fixedSizes[] = {{1, 1}, {1, 600}, {600, 1}, {600, 600}, {17, 9}, {8, 8}, {16, 16}, {33, 31}};
    for (int i = 0; i < count; ++i) {
        Sample sample;
        const Sampling sampling = Samplings[i % std::size(Samplings)];
        sample.recipe.components = sampling.components;
        sample.recipe.h = sampling.h;
        sample.recipe.v = sampling.v;
        const QSize size = i < int(std::size(fixedSizes))
                               ? fixedSizes[i]
                               : QSize(1 + int(random.bounded(i % 7 == 0 ? 600 : 160)),
                                       1 + int(random.bounded(i % 11 == 0 ? 600 : 160)));
        sample.recipe.restartMcus = i % 3 == 0 ? 1 : int(random.bounded(4));
        sample.recipe.quality = 30 + int(random.bounded(70));
        if (i % 4 == 1) {
            sample.recipe.quant = {wideTable(random), wideTable(random)};
        }
        sample.recipe.scans = randomScript(random, sampling.components);
        const bool flat = i % 5 == 2;
        sample.image = jpegmaker::photo(size.width(), size.height(), random.generate(), flat ? -1 : 8 + int(random.bounded(60)));
        sample.name = QStringLiteral("#%1: %2 x %3, %4 components %5x%6, %7 scans, restarts %8%9%10")
                          .arg(i)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(sampling.components)
                          .arg(sampling.h)
                          .arg(sampling.v)
                          .arg(sample.recipe.scans.size())
                          .arg(sample.recipe.restartMcus)
                          .arg(flat ? ", flat" : "")
                          .arg(sample.recipe.quant.empty() ? "" : ", 16-bit tables");
        samples.push_back(std::move(sample));
    }
    return samples;
}

constexpr int CorpusSize = 240;

/** The sample's picture coded by libjpeg, its coefficients then by the sample's own script. */
QByteArray coded(const Sample &sample)
{
    Recipe sequential = sample.recipe;
    sequential.progressive = false;
    return jpegmaker::progressiveFrom(jpegmaker::make(sample.image, sequential), sample.recipe.scans,
                                      sample.recipe.restartMcus);
}

} // namespace

// The coefficients, at every scale: a lost or misplaced refinement bit, a
// wrong end-of-band run or a block out of place changes one of them.
TEST(ProgressiveOracle, KeptCoefficientsAreLibjpegsBitForBit)
{
    int decoded = 0;
    int deepest = 0;
    const std::vector<Sample> samples = corpus(CorpusSize);
    for (const Sample &sample : samples) {
        for (const Scan &scan : sample.recipe.scans) {
            deepest = std::max(deepest, scan.al);
        }
    }
    // The corpus reaches what it claims: the deepest point transform and pictures of 600 pixels a side.
    EXPECT_EQ(deepest, 13);
    for (const Sample &sample : samples) {
        SCOPED_TRACE(sample.name.toStdString());
        const QByteArray jpeg = coded(sample);
        ASSERT_FALSE(jpeg.isEmpty());
        const jpegmaker::Coefficients reference = jpegmaker::coefficients(jpeg);
        ASSERT_TRUE(reference.read);
        for (const int eighths : {1, 2, 4}) {
            ProgressiveJpeg decoder(jpeg, eighths);
            ASSERT_TRUE(decoder.readHeader()) << eighths;
            ASSERT_TRUE(decoder.readScans()) << eighths << ": " << decoder.error().toStdString();
            int mismatches = 0;
            for (size_t c = 0; c < reference.components.size(); ++c) {
                const jpegmaker::Coefficients::Component &component = reference.components[c];
                for (int by = 0; by < component.blocksH; ++by) {
                    for (int bx = 0; bx < component.blocksW; ++bx) {
                        const std::array<short, 64> &block = component.blocks[size_t(by * component.blocksW + bx)];
                        for (int u = 0; u < eighths; ++u) {
                            for (int x = 0; x < eighths; ++x) {
                                const int own = decoder.keptCoefficient(int(c), bx, by, u, x);
                                if (own != block[size_t(u * 8 + x)] && mismatches++ < 3) {
                                    ADD_FAILURE() << "at " << eighths << "/8, component " << c << " block " << bx << ", "
                                                  << by << " coefficient " << u << ", " << x << ": " << own
                                                  << " where libjpeg has " << block[size_t(u * 8 + x)];
                                }
                            }
                        }
                    }
                }
            }
            EXPECT_EQ(mismatches, 0) << eighths;
            ++decoded;
        }
    }
    EXPECT_EQ(decoded, CorpusSize * 3);
}

namespace {

QImage ownRows(const QByteArray &jpeg, int eighths)
{
    ProgressiveJpeg decoder(jpeg, eighths);
    if (!decoder.readHeader() || !decoder.readScans()) {
        return {};
    }
    QImage image(decoder.size(), QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        if (!decoder.readRow(image.scanLine(y))) {
            return {};
        }
    }
    return image;
}

/**
 * @return whether the sample's blocks all decode near the samples' range:
 * neither quantisers far over 255 nor a DC left at a deep point transform
 * (-2^13 when negative), where libjpeg's range limiting wraps a value far out
 * of range round to another while this decoder clamps it
 */
bool inRange(const Sample &sample)
{
    std::array<int, 3> dc{99, 99, 99};
    for (const Scan &scan : sample.recipe.scans) {
        if (scan.ss == 0) {
            for (const int c : scan.components) {
                dc[size_t(c)] = scan.al;
            }
        }
    }
    return sample.recipe.quant.empty() && *std::max_element(dc.begin(), dc.begin() + sample.recipe.components) < 8;
}

/** The largest difference of any channel of any pixel. */
int largestDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y);
        const uchar *q = b.constScanLine(y);
        for (int x = 0; x < 3 * a.width(); ++x) {
            most = std::max(most, std::abs(p[x] - q[x]));
        }
    }
    return most;
}

} // namespace

// The inverse transform and upsampling alone: libjpeg's decoding at the same
// scale of the same coefficients with all those this decoder leaves out set
// to zero. Grey and luma: its reduced transform, but for rounding (float
// here, fixed point there). Chroma: 4:4:4 has none to upsample; 4:2:2 and
// 4:4:0 take the same triangle filter as libjpeg's at 2/8 and 4/8, where at
// 1/8 libjpeg repeats each chroma sample; libjpeg decodes 4:2:0 chroma with a
// transform twice the size instead of upsampling it. The bounds are the
// corpus's largest differences, measured.
TEST(ProgressiveOracle, RowsAsLibjpegDecodesTheKeptCoefficients)
{
    struct Bound {
        const char *kind;
        std::array<int, 3> most; ///< at 1/8, 2/8, 4/8
    };
    const Bound bounds[] = {{"grey", {1, 1, 1}},
                            {"4:4:4", {2, 2, 2}},
                            {"4:2:2, 4:4:0", {39, 2, 2}},
                            {"4:2:0", {50, 50, 50}}};
    std::array<std::array<int, 3>, 4> most{};
    int compared = 0;
    for (const Sample &sample : corpus(CorpusSize)) {
        SCOPED_TRACE(sample.name.toStdString());
        if (!inRange(sample)) {
            continue;
        }
        const Recipe &r = sample.recipe;
        const size_t kind = r.components == 1 ? 0 : r.h == 1 && r.v == 1 ? 1 : r.h == 2 && r.v == 2 ? 3 : 2;
        const QByteArray jpeg = coded(sample);
        for (const int eighths : {1, 2, 4}) {
            const QImage own = ownRows(jpeg, eighths);
            ASSERT_FALSE(own.isNull());
            const QByteArray kept = jpegmaker::truncated(jpeg, eighths);
            ASSERT_FALSE(kept.isEmpty());
            const QImage reference = jpegmaker::decode(kept, eighths);
            ASSERT_EQ(own.size(), reference.size());
            const size_t scale = eighths == 1 ? 0 : eighths == 2 ? 1 : 2;
            const int d = largestDifference(own, reference);
            EXPECT_LE(d, bounds[kind].most[scale]) << bounds[kind].kind << " at " << eighths << "/8";
            most[kind][scale] = std::max(most[kind][scale], d);
            ++compared;
        }
    }
    EXPECT_GE(compared, CorpusSize * 3 / 2);
    for (size_t kind = 0; kind < 4; ++kind) {
        std::printf("%s: largest difference %d, %d, %d at 1/8, 2/8, 4/8\n", bounds[kind].kind, most[kind][0],
                    most[kind][1], most[kind][2]);
    }
    std::printf("%d decodings compared\n", compared);
}

// libjpeg refuses a Huffman table whose codes of some length fill it (the
// all-ones code is then one of them); so does this decoder, in a scan that
// uses it, where a table that is only defined costs nothing.
TEST(ProgressiveOracle, AHuffmanTableWithTheAllOnesCodeIsRefusedAsLibjpegRefusesIt)
{
    Recipe recipe;
    recipe.components = 1;
    recipe.h = recipe.v = 1;
    recipe.progressive = false;
    // Every coefficient but the last.
    const std::vector<Scan> script = {{{0}, 0, 0, 0, 0}, {{0}, 1, 62, 0, 0}};
    const QByteArray jpeg
        = jpegmaker::progressiveFrom(jpegmaker::make(jpegmaker::photo(32, 16, 4), recipe), script, 0);
    ASSERT_FALSE(jpeg.isEmpty());
    // AC table 3 of two codes of one bit, both an end-of-band run of 2^14 blocks; or of one code.
    const QByteArray full = QByteArray::fromHex("ffc40015" "13" "02000000000000000000000000000000" "e0e0");
    const QByteArray one = QByteArray::fromHex("ffc40014" "13" "01000000000000000000000000000000" "e0");
    // The last coefficient, over every block: one run.
    const QByteArray scan = QByteArray::fromHex("ffda0008" "01" "0103" "3f3f00" "0000");
    for (const bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "filled" : "one code");
        const QByteArray table = filled ? full : one;
        const QByteArray used = jpeg.chopped(2) + table + scan + QByteArray::fromHex("ffd9");
        const QByteArray defined = jpeg.chopped(2) + table + QByteArray::fromHex("ffd9");
        EXPECT_EQ(jpegmaker::decode(used, 4).isNull(), filled);
        EXPECT_EQ(ownRows(used, 4).isNull(), filled);
        EXPECT_FALSE(jpegmaker::decode(defined, 4).isNull());
        EXPECT_FALSE(ownRows(defined, 4).isNull());
    }
}
