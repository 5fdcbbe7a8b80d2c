// A JPEG decoded in strips on several threads against one decoder: both refuse
// it or both give the same pixels, at full and reduced scale, shrunk or not,
// whichever warnings end the decoding. Strips are cut however small the
// picture, so that short inputs reach them.
#include "jpeg/jpegstrips.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzhome::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray jpeg = fuzzhome::bytes(data, size);
    // The layout first: only a picture it accepts is cut into strips, and a header
    // claiming a huge picture is no finding here.
    const std::optional<imageman::RestartLayout> layout = imageman::restartLayout(jpeg);
    const QSize stored = imageman::plainJpegSize(jpeg);
    if (!layout || !stored.isValid() || qint64(stored.width()) * stored.height() > 4 << 20) {
        return 0;
    }
    for (const int eighths : {8, 3}) {
        const QSize decoded((stored.width() * eighths + 7) / 8, (stored.height() * eighths + 7) / 8);
        for (const QSize shrinkTo : {QSize(), (decoded * 3 / 4).expandedTo(QSize(1, 1))}) {
            for (const auto warnings : {imageman::JpegWarnings::AllFail, imageman::JpegWarnings::DamageFails}) {
                QString oneError;
                QString stripsError;
                int used = 0;
                const QImage one = imageman::decodeJpegStrips(jpeg, eighths, &oneError, warnings, shrinkTo, 1);
                const QImage strips
                    = imageman::decodeJpegStrips(jpeg, eighths, &stripsError, warnings, shrinkTo, 8, &used, true);
                const QString detail = QStringLiteral("%1 x %2 at %3/8, %4 strips; one: %5; strips: %6")
                                           .arg(stored.width())
                                           .arg(stored.height())
                                           .arg(eighths)
                                           .arg(used)
                                           .arg(one.isNull() ? oneError : QStringLiteral("decoded"),
                                                strips.isNull() ? stripsError : QStringLiteral("decoded"));
                if (one.isNull() != strips.isNull()) {
                    fuzzhome::fail("strips refuse a picture when one decoder does, and only then", detail);
                }
                if (!one.isNull() && one != strips) {
                    fuzzhome::fail("strips give the pixels one decoder gives", detail);
                }
            }
        }
    }
    return 0;
}
