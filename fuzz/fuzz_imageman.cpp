// The image control's loading: any file given as a picture loads or is
// refused without a crash, within the control's pixel cap and its decoder's
// memory limit (tools/fuzz.sh runs this target with a malloc limit just above
// that and a time limit per input), and is then drawn as the show draws it.
// Three loaders take each file: one at the picture's own size, one decoding
// for the show's zooms on the smallest screens, and one for zooms small enough
// for libjpeg's reduced decoding; where two load it, they agree on its size.
#include "components/imageman/imageman.h"
#include "fuzzhome.h"

namespace {

const QString PictureFile = QStringLiteral("C:\\SOLVENNA\\IMAGES\\FUZZ.SVB");

struct Loader {
    const char *name;
    int landscapeZoom;
    int portraitZoom;
    ImageMan *control = nullptr;
};

Loader loaders[] = {
    {"own size", 0, 0},
    {"show zooms", 83, 62},
    {"reduced", 45, 20},
};

QString describe(const Loader &loader)
{
    const ImageMan &image = *loader.control;
    return QStringLiteral("%1: %2 x %3 pixels, %4 colours")
        .arg(QString::fromLatin1(loader.name))
        .arg(image.ImageWidth())
        .arg(image.ImageHeight())
        .arg(image.ImageColors());
}

/** @return whether the loader holds a picture; fails when what it holds is not usable. */
bool check(const Loader &loader)
{
    ImageMan &control = *loader.control;
    const qint64 width = control.ImageWidth();
    const qint64 height = control.ImageHeight();
    if (!control.ImageHandle()) {
        if (width != 0 || height != 0 || control.ImageColors() != 0) {
            fuzzhome::fail("a refused picture leaves no size and no colours", describe(loader));
        }
        return false;
    }
    if (width < 1 || height < 1 || width * height > ImageMan::MaxPixels) {
        fuzzhome::fail("a loaded picture has a size within the pixel cap", describe(loader));
    }
    if (control.ImageColors() < 2 || control.ImageColors() > 16777216) {
        fuzzhome::fail("a loaded picture has a colour count the show can use", describe(loader));
    }
    // Drawn at the zoom it was loaded for, or at the show's zoom for large screens.
    const int loadZoom = width < height ? loader.portraitZoom : loader.landscapeZoom;
    const int zoom = loadZoom > 0 ? loadZoom : 78;
    control.setZoomPercent(zoom);
    const QImage shown = control.displayImage();
    const QSize wanted(qMax(1, qRound(width * zoom / 100.0)), qMax(1, qRound(height * zoom / 100.0)));
    if (shown.format() != QImage::Format_RGB32 || shown.size() != wanted) {
        fuzzhome::fail("a loaded picture is drawn at its zoom",
                       describe(loader) + QStringLiteral(", drawn %1 x %2 at %3 %")
                                              .arg(shown.width())
                                              .arg(shown.height())
                                              .arg(zoom));
    }
    control.setZoomPercent(100);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzhome::start();
    for (Loader &loader : loaders) {
        loader.control = new ImageMan;
        loader.control->resize(800, 600);
        loader.control->setLoadZoom(loader.landscapeZoom, loader.portraitZoom);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzhome::write(QStringLiteral("c/solvenna/images/FUZZ.SVB"), fuzzhome::bytes(data, size));
    const Loader *first = nullptr;
    for (const Loader &loader : loaders) {
        loader.control->setImageFile(PictureFile);
        if (!check(loader)) {
            continue;
        }
        if (first
            && (first->control->ImageWidth() != loader.control->ImageWidth()
                || first->control->ImageHeight() != loader.control->ImageHeight())) {
            fuzzhome::fail("every loader that loads a picture gives it the same size",
                           describe(*first) + QStringLiteral("; ") + describe(loader));
        }
        first = first ? first : &loader;
    }
    for (const Loader &loader : loaders) {
        loader.control->setImageFile(QString());
    }
    return 0;
}
