#include "previewstill.h"

#include "design/fill.h"
#include "design/geometry.h"
#include "pictures/pictures.h"
#include "platform/win16/dospath.h"
#include "start/entry.h"

#include <QImageReader>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace panel {
namespace {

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
    const design::Display display
        = design::displayFor(picture.width() < picture.height(), screenClassForWidth(screen.width()));
    const double k = std::min(double(frame.width()) / screen.width(), double(frame.height()) / screen.height())
                     * (fillScreen ? fill::screenFactor(screen) : 1.0);
    const QPoint designTopLeft(rounded((design::DesignScreen.width() - display.width) / 2.0) - design::DisplayShiftLeft,
                               rounded((design::DesignScreen.height() - display.height) / 2.0));
    const double left = (frame.width() - design::DesignScreen.width() * k) / 2 + designTopLeft.x() * k;
    const double top = (frame.height() - design::DesignScreen.height() * k) / 2 + designTopLeft.y() * k;
    return {rounded(left), rounded(top), rounded(display.width * k), rounded(display.height * k)};
}

QImage previewStill(const Settings &settings, QSize screen, QSize frame)
{
    const QStringList head = pictures::readCatalogueHead(pictures::cataloguePath(settings.ImageDir), 1, 1024);
    if (head.isEmpty()) {
        return {};
    }
    QImageReader reader(platform::dos::toHost(settings.ImageDir + head.first() + QStringLiteral(".SVB")));
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        return {};
    }
    QImage still(frame, QImage::Format_RGB32);
    still.fill(Qt::black);
    QPainter painter(&still);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(stillPlacement(picture.size(), screen, frame, settings.FillScreen != 0), picture);
    return still;
}

} // namespace panel
