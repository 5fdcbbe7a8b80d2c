// The floor that Qt itself sets for the saver: a full-screen Qt Widgets window
// that only fills itself with one colour, for the saver benchmark to start
// beside the saver and feh. The colour is the green of the benchmark's
// pictures, so that the same pixel test sees it.
#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(30, 230, 30));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    // Without a window manager the full-screen request alone leaves the default size.
    window.setGeometry(QApplication::primaryScreen()->geometry());
    window.showFullScreen();
    return QApplication::exec();
}
