#include "previewstill.h"

#include "pictures/pictures.h"
#include "platform/win16/dospath.h"
#include "start/entry.h"
#include "start/globals.h"

#include <QImageReader>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace panel {
namespace {

// The show's design, as the saver lays it out: its screen, the screen it shows unscaled
// on, the display sizes by shape and screen class, and its two-pixel shift to the left.
constexpr QSize DesignScreen{800, 600};
constexpr QSize UnscaledScreen{810, 600};
constexpr int DisplayShiftLeft = 2;

QSize displaySize(bool portrait, int screenClass)
{
    if (portrait) {
        return screenClass == 0 ? QSize(320, 480) : QSize(400, 600);
    }
    return screenClass == 0 ? QSize(637, 426) : QSize(768, 512);
}

double fillFactor(QSize screen)
{
    if (screen.width() <= UnscaledScreen.width() && screen.height() <= UnscaledScreen.height()) {
        return 1.0;
    }
    return std::max(
        1.0, std::min(double(screen.width()) / DesignScreen.width(), double(screen.height()) / DesignScreen.height()));
}

int rounded(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

QRect stillPlacement(QSize picture, QSize screen, QSize frame, bool fillScreen)
{
    if (screen.isEmpty() || frame.isEmpty()) {
        return {};
    }
    const QSize display = displaySize(picture.width() < picture.height(), screenClassForWidth(screen.width()));
    const double k = std::min(double(frame.width()) / screen.width(), double(frame.height()) / screen.height())
                     * (fillScreen ? fillFactor(screen) : 1.0);
    const QPoint designTopLeft(rounded((DesignScreen.width() - display.width()) / 2.0) - DisplayShiftLeft,
                               rounded((DesignScreen.height() - display.height()) / 2.0));
    const double left = (frame.width() - DesignScreen.width() * k) / 2 + designTopLeft.x() * k;
    const double top = (frame.height() - DesignScreen.height() * k) / 2 + designTopLeft.y() * k;
    return {rounded(left), rounded(top), rounded(display.width() * k), rounded(display.height() * k)};
}

QImage previewStill(QSize screen, QSize frame)
{
    const Globals &g = globals();
    const QStringList head = pictures::readCatalogueHead(pictures::cataloguePath(g.ImageDir), 1, 1024);
    if (head.isEmpty()) {
        return {};
    }
    QImageReader reader(platform::dos::toHost(g.ImageDir + head.first() + QStringLiteral(".SVB")));
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        return {};
    }
    QImage still(frame, QImage::Format_RGB32);
    still.fill(Qt::black);
    QPainter painter(&still);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(stillPlacement(picture.size(), screen, frame, g.FillScreen != 0), picture);
    return still;
}

} // namespace panel
