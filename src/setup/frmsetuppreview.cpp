#include "frmsetup.h"
#include "frmsetup_p.h"

#include "jpeg/jpeg.h"
#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/dospath.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QRadioButton>

// The preview: the selected picture's small copy on its panel, from the list
// the option buttons choose.

namespace {

/** Preview files are small pictures; a larger header is not a preview. */
constexpr int MaxPreviewSide = 4096;
constexpr qint64 MaxPreviewBytes = 64LL << 20;

/** The preview file's picture; a null one when the file is no preview. */
QImage readPreview(const QString &hostPath)
{
    // Only a regular file of a sensible size: a FIFO would block the dialog.
    const QFileInfo info(hostPath);
    if (!info.isFile() || info.size() > MaxPreviewBytes) {
        return {};
    }
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.read(MaxPreviewBytes);
    // Qt's reader decodes every scan of a JPEG, however many a small file holds.
    if (bytes.startsWith("\xFF\xD8") && imageman::jpegWorkRefusal(bytes)) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxPreviewSide || size.height() > MaxPreviewSide) {
        return {};
    }
    return reader.read();
}

} // namespace

using setup::place;

void frmSetup::setPreviewColours(bool on)
{
    auto fill = [](QFrame *shape, QColor colour) {
        QPalette p = shape->palette();
        p.setColor(QPalette::Window, colour);
        shape->setPalette(p);
    };
    fill(Shape1, on ? QColor(0, 0, 128) : QColor(0, 0, 0));
    fill(Shape2, on ? QColor(0, 0, 0) : QColor(255, 255, 255));
}

void frmSetup::clearPreview()
{
    imgPreview->clear();
}

void frmSetup::optPreview_Click(int index)
{
    const setup::Busy busy(m_running, setup::Work::PreviewChoice);
    if (!busy.entered()) {
        return;
    }
    clearPreview();
    setPreviewColours(index != PreviewOff);
    if (index == PreviewShowList && listIndex(lstShow) >= 0) {
        ShowPreview(true);
    } else if (index == PreviewAvailList && listIndex(lstAvail) >= 0) {
        ShowPreview(false);
    }
}

void frmSetup::lstAvail_Click()
{
    const setup::Busy busy(m_running, setup::Work::AvailSelection);
    if (busy.entered() && optPreview[PreviewAvailList]->isChecked() && listIndex(lstAvail) >= 0) {
        ShowPreview(false);
    }
}

void frmSetup::lstShow_Click()
{
    const setup::Busy busy(m_running, setup::Work::ShowSelection);
    if (busy.entered() && optPreview[PreviewShowList]->isChecked() && listIndex(lstShow) >= 0) {
        ShowPreview(true);
    }
}

void frmSetup::ShowPreview(bool fromShow)
{
    const setup::Hourglass hourglass;
    imgPreview->hide();
    platform::DoEvents();

    QListWidget *list = fromShow ? lstShow : lstAvail;
    const int selected = listIndex(list);
    const QString name = selected >= 0 ? setup::withoutTrailingBlanks(list->item(selected)->text()) : QString();
    const QString base = m_settings.ImageDir + name;
    // Only a picture that is there has its preview shown.
    const QImage image = selected >= 0 && utillib::fcount(base + pictures::PictureExtension) != 0
                             ? readPreview(platform::dos::toHost(base + pictures::PreviewExtension))
                             : QImage();
    if (image.isNull()) {
        clearPreview();
    } else {
        showPreviewImage(image);
    }
    platform::DoEvents();
    imgPreview->show();
}

void frmSetup::showPreviewImage(const QImage &image)
{
    imgPreview->setPixmap(QPixmap::fromImage(image));
    imgPreview->resize(image.size());
    const bool landscape = imgPreview->width() > imgPreview->height();
    Shape1->hide();
    place(Shape1, landscape ? setup::LandscapeShadow : setup::PortraitShadow);
    Shape2->hide();
    if (landscape) {
        place(Shape2, setup::LandscapePanel);
        place(imgPreview, setup::LandscapePanel);
    } else {
        // The portrait picture keeps its own size on the panel.
        place(Shape2, setup::PortraitPanel);
        imgPreview->move(setup::pixelsX(setup::PortraitPanel.left), setup::pixelsY(setup::PortraitPanel.top));
    }
    Shape1->show();
    Shape2->show();
    imgPreview->show();
}
