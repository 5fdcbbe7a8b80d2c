// solvenna-viewer: makes Solvenna screen saver pictures from photos. With
// arguments it works in the terminal; without, it opens its window.
#include "import/terminal.h"
#include "viewerwindow.h"

#include "platform/process/commandline.h"
#include "platform/process/termination.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImageReader>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char **argv)
{
    // The terminal use writes to pipes (| head) whose reader may go first.
    platform::app::ignoreBrokenPipes();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
#ifdef __GLIBC__
    // Decoders on many threads free blocks of megabytes; glibc's rising mmap threshold would keep
    // them in each thread's arena, and the process would hold several times the memory it uses.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // Room for a large photo that cannot be decoded at a smaller size (PNG, TIFF).
    QImageReader::setAllocationLimit(256);

    // "Open with" from a file manager (the desktop entry's --window %F) opens the window with the photos in it.
    const bool window = arguments.isEmpty() || arguments.first() == QStringLiteral("--window");
    if (window) {
        if (!platform::cli::requireDisplay(argc, argv, "solvenna-viewer")) {
            return platform::cli::ExitNoDisplay;
        }
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Solvenna Viewer"));
        ViewerWindow viewer;
        QStringList photos = arguments.mid(1);
        if (!photos.isEmpty() && photos.first() == QStringLiteral("--")) {
            photos.removeFirst();
        }
        viewer.addPhotos(photos);
        viewer.show();
        return QApplication::exec();
    }
    // The terminal use needs no display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Solvenna Viewer"));
    return viewer::runTerminal(arguments);
}
