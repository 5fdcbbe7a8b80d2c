/*
 * Runs one blocking file copy behind a small modal notice and builds the number texts for its
 * error messages. The constructor places the controls and Form_Load finishes the layout; the first
 * paint then queues Form_Activate on the event loop, which copies, reports a failure and accepts
 * the dialog. Two flags tie the handlers together: m_activated keeps later paints from queuing a
 * second copy, and m_done holds back closing until the work is over.
 */
#include "frmproc.h"

#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/process/trace.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/screen.h"
#include "start/pause.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cmath>

namespace {

// Integer division drops any fraction. At 15 twips per pixel, 585 gives 39, the width of the clock
// face.
int pixelsX(int twips)
{
    return twips / platform::screen::twipsPerPixelX();
}

int pixelsY(int twips)
{
    return twips / platform::screen::twipsPerPixelY();
}

/** The window's clock face, 39 x 33 pixels, drawn rather than shipped as a bitmap. */
QPixmap clockFace()
{
    QPixmap pixmap(39, 33);
    // A new pixmap's contents are undefined; the transparent fill lets the dialog show around the
    // disc.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(19.5, 16.5);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.setBrush(QColor(255, 255, 192));
    p.drawEllipse(centre, 14.5, 14.5);
    p.setPen(QPen(Qt::black, 1));
    for (int hour = 0; hour < 12; ++hour) {
        // Angles run clockwise from twelve, with y growing downwards: hour 3 gives a quarter turn
        // and a tick from 11 to 13 pixels right of the centre.
        const double a = hour * M_PI / 6;
        p.drawLine(centre + QPointF(11 * std::sin(a), -11 * std::cos(a)),
                   centre + QPointF(13 * std::sin(a), -13 * std::cos(a)));
    }
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, centre + QPointF(0, -10));
    p.drawLine(centre, centre + QPointF(7, 3));
    p.setPen(QPen(Qt::red, 1));
    p.drawLine(centre, centre + QPointF(-8, 8));
    return pixmap;
}

} // namespace

QString formatThousands(double value)
{
    // Rounding comes before the zero test, so 0.4 gives an empty string and 0.5 gives "1".
    const long long whole = std::llround(value);
    if (whole == 0) {
        return {};
    }
    // The sign is left off while grouping, or -123456 would become "-,123,456".
    QString digits = QString::number(whole < 0 ? -whole : whole);
    // Working from the right keeps the remaining positions valid: 1234567 gets commas at 4, then
    // 1, giving "1,234,567". Stopping at 0 avoids a leading comma.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, u',');
    }
    return whole < 0 ? u'-' + digits : digits;
}

QString numberText(long long value)
{
    return value < 0 ? QString::number(value) : u' ' + QString::number(value);
}

QString lowSpaceDetail(qint64 freeBytes, const QString &imageDir, const QString &lineBreak)
{
    // Divided as a double so that the rounding sees the fraction: 1536 bytes show as 2 K.
    const double kilobytes = static_cast<double>(freeBytes) / 1024.0;
    return lineBreak + lineBreak + QStringLiteral("Currently ") + formatThousands(kilobytes)
           + QStringLiteral(" K available on drive ") + imageDir.left(2);
}

frmProc::frmProc(QWidget *setupWindow, const Settings &settings, QString trackFile, std::function<void()> selectNoSound)
    : QDialog(setupWindow)
    , m_setup(setupWindow)
    , m_settings(settings)
    , m_trackFile(std::move(trackFile))
    , m_selectNoSound(std::move(selectNoSound))
{
    setObjectName(QStringLiteral("frmProc"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setCursor(Qt::WaitCursor);
    // The setup dialog's face, so that the notice fits its 250-pixel label.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Verdana")});
    font.setPixelSize(11);
    setFont(font);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(pixelsX(270), pixelsY(315), pixelsX(585), pixelsY(495));
    Image1->setPixmap(clockFace());
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(pixelsX(975), pixelsY(435), pixelsX(3750), pixelsY(255));

    // Comes last because it resizes and fills Label1.
    Form_Load();
}

void frmProc::Form_Load()
{
    setWindowTitle(QStringLiteral("Update SoundTrack"));
    // Fixes the width at 250 pixels whatever the twips scale.
    Label1->resize(250, Label1->height());
    Label1->setText(QStringLiteral("Updating soundtrack file.  Please wait..."));

    const int width = pixelsX(5010);
    const int height = pixelsY(1125);
    setFixedSize(width, height);
    // Without a setup window the position is left to the system.
    if (m_setup) {
        const QRect setup = m_setup->geometry();
        move(setup.left() + (setup.width() - width) / 2, setup.top() + (setup.height() - height) / 2);
    }
}

void frmProc::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The first paint is the first activation: queued, so that the painted
    // window reaches the screen before the copy blocks the thread.
    if (!m_activated) {
        m_activated = true;
        QTimer::singleShot(0, this, &frmProc::Form_Activate);
    }
}

void frmProc::Form_Activate()
{
    platform::DoEvents();

    utillib::FCopy(m_trackFile, pictures::soundtrackPath(m_settings.ImageDir), m_copyError);
    if (m_copyError != 0) {
        platform::Beep();
        if (m_copyError == utillib::CopyNoRoom) {
            // The room is asked for by drive letter alone, while the message shows the letter with
            // its colon.
            const QString spaceText = lowSpaceDetail(utillib::DiskRoom(m_settings.ImageDir.left(1)),
                                                     m_settings.ImageDir, m_settings.LineBreak);
            platform::MsgBox(QStringLiteral("Unable to copy the soundtrack file due to insufficient disk space.")
                                 + spaceText,
                             platform::MB_ICONEXCLAMATION, QStringLiteral("Low Available Disk Space"));
        } else {
            platform::MsgBox(QStringLiteral("File copy error number ") + numberText(m_copyError)
                                 + QStringLiteral(" occurred while copying the soundtrack file."),
                             platform::MB_ICONEXCLAMATION, QStringLiteral("Soundtrack Copy Error"));
        }
        // Calling an empty std::function would throw, so the callback may be left out.
        if (m_selectNoSound) {
            m_selectNoSound();
        }
    }
    Pause(5);
    // Set only after the pause, so a close during it is still refused, and before accept(), so a
    // close event from there passes.
    m_done = true;
    platform::trace::event("window", {{QStringLiteral("name"), QStringLiteral("frmProc")},
                                      {QStringLiteral("event"), QStringLiteral("unload")},
                                      {QStringLiteral("error"), m_copyError}});
    // The dialog is accepted after a failed copy too; copyError() tells the outcomes apart.
    accept();
}

void frmProc::closeEvent(QCloseEvent *event)
{
    // The window closes itself once the copy is over, never before.
    if (m_done) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

void frmProc::keyPressEvent(QKeyEvent *event)
{
    // Escape must not close the window while it copies.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape, without passing through
        // closeEvent's check first.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
