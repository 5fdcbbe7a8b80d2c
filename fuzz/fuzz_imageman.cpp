// The image control's loading: any file given as a picture loads or is
// refused without a crash, within the control's pixel cap and its decoder's
// memory limit (tools/fuzz.sh runs this target with a malloc limit just above
// that and a time limit per input), and is then drawn as the show draws it.
#include "components/imageman/imageman.h"
#include "fuzzhome.h"

namespace {

const QString PictureFile = QStringLiteral("C:\\SOLVENNA\\IMAGES\\FUZZ.SVB");
ImageMan *control = nullptr;

QString describe(const ImageMan &image)
{
    return QStringLiteral("%1 x %2 pixels, %3 colours").arg(image.ImageWidth()).arg(image.ImageHeight()).arg(image.ImageColors());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzhome::start();
    control = new ImageMan;
    control->resize(800, 600);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzhome::write(QStringLiteral("c/solvenna/images/FUZZ.SVB"), fuzzhome::bytes(data, size));
    control->setImageFile(PictureFile);
    const qint64 width = control->ImageWidth();
    const qint64 height = control->ImageHeight();
    if (!control->ImageHandle()) {
        if (width != 0 || height != 0 || control->ImageColors() != 0) {
            fuzzhome::fail("a refused picture leaves no size and no colours", describe(*control));
        }
        return 0;
    }
    if (width < 1 || height < 1 || width * height > ImageMan::MaxPixels) {
        fuzzhome::fail("a loaded picture has a size within the pixel cap", describe(*control));
    }
    if (control->ImageColors() < 2 || control->ImageColors() > 16777216) {
        fuzzhome::fail("a loaded picture has a colour count the show can use", describe(*control));
    }
    // The show draws most pictures at one of its zoom sizes.
    control->setZoomPercent(78);
    const QImage shown = control->displayImage();
    if (shown.isNull() || shown.format() != QImage::Format_RGB32) {
        fuzzhome::fail("a loaded picture can be drawn", describe(*control));
    }
    control->setZoomPercent(100);
    control->setImageFile(QString());
    return 0;
}
