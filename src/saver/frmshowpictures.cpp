// The show window's slideshow: reading the list, the steps of each picture
// change and its reveal, missing pictures and the endings' messages, and the
// window's side of preparing pictures ahead.

#include "frmshow.h"

#include "components/imageman/imageman.h"
#include "components/imageman/resample.h"
#include "components/utillib/utillib.h"
#include "design/geometry.h"
#include "frmshow_p.h"
#include "pictures/pictures.h"
#include "platform/host/grab.h"
#include "platform/process/trace.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/profile.h"
#include "platform/win16/saverentry.h"
#include "platform/win16/screen.h"
#include "start/pause.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <system_error>
#include <thread>

using namespace showwin;

// --- preparing ahead -------------------------------------------------------

void frmShow::prepareFirstPicture()
{
    // A missing catalogue is written at the first activation; its first picture is not known before.
    const QString dir = m_settings.ImageDir;
    const PictureAhead::Request request = requestFor(QString());
    m_ahead->prepare([dir, request]() -> std::optional<PictureAhead::Request> {
        const QStringList head = pictures::readCatalogueHead(pictures::cataloguePath(dir), 1, MaxLineLength);
        if (head.isEmpty()) {
            return std::nullopt;
        }
        PictureAhead::Request first = request;
        first.picture = dir + head.first() + PictureExtension;
        if (!first.copy.isEmpty()) {
            first.copy = dir + head.first() + CopyExtension;
        }
        return first;
    });
}

PictureAhead::Request frmShow::requestFor(const QString &name, const QWidget *cover) const
{
    PictureAhead::Request request;
    request.picture = m_settings.ImageDir + name + PictureExtension;
    request.landscapeZoom = showplace::placementFor(false, m_settings.ScreenClass).zoom;
    request.portraitZoom = showplace::placementFor(true, m_settings.ScreenClass).zoom;
    // A 256-colour display draws from the picture's reduced colours, never from the copy: the
    // picture is fitted once it is reduced.
    if (LowColorDisplay || lowColourScreen()) {
        return request;
    }
    for (const bool portrait : {false, true}) {
        Placement place = showplace::placementFor(portrait, m_settings.ScreenClass);
        const Fit fit = centredOn(cover, place);
        if (!fit.scaling()) {
            return request;
        }
        (portrait ? request.portraitFit : request.landscapeFit) = QSize(place.width, place.height);
        request.ratio = fit.ratio;
    }
    request.copy = m_settings.ImageDir + name + CopyExtension;
    return request;
}

void frmShow::prepareNextPictures()
{
    if (PictureCount < 2 || m_ended) {
        return;
    }
    m_ahead->prepare(requestFor(PictureNames.value(PictureIndex)));
    if (!showsEveryMonitor()) {
        return;
    }
    int number = 0;
    const auto screens = QGuiApplication::screens();
    for (QScreen *s : screens) {
        const QWidget *cover = m_covers.value(s);
        if (cover && cover->findChild<ImageMan *>()) {
            ++number;
            m_ahead->prepare(requestFor(PictureNames.value((PictureIndex + number) % PictureCount), cover));
        }
    }
}

// --- the sequence ------------------------------------------------------------

void frmShow::LoadPictureList()
{
    const QString catalogue = pictures::cataloguePath(m_settings.ImageDir);
    const QString dir = m_settings.ImageDir;
    // Read where the pictures are read: the folder may be on a share that stops answering.
    const auto names = std::make_shared<QStringList>();
    const bool read = m_ahead->run(
        [catalogue, dir, names] {
            // What an import killed while storing left is never a picture; it goes before the list is read.
            pictures::removeCutStores(dir);
            if (utillib::fcount(catalogue) == 0) {
                pictures::writeCatalogue(catalogue, pictures::listPictures(dir, pictures::Scan::Numbered));
            }
            *names = pictures::readCatalogueHead(catalogue, MaxPictures, MaxLineLength);
        },
        [this] { return ended(); });
    if (!read) {
        return;
    }
    PictureNames = *names;
    PictureCount = static_cast<int>(PictureNames.size());
    yield();
    if (PictureCount == 0) {
        nothingSelected();
    }
}

void frmShow::tmrShowTimer()
{
    setTimerEnabled(false);
    // Another client may have held a grab at the first activation (a window
    // manager's key binding, say): take the input as soon as it is free.
    if (!m_managed && !platform::InputGrabbed()) {
        platform::GrabInput(this);
    }
    while (!m_ended && PictureCount > 0 && ShowNextPicture() > 0) { }
    if (PictureCount > 1 && !m_ended) {
        setTimerEnabled(true);
    }
}

int frmShow::ShowNextPicture()
{
    const QString name = PictureNames.value(PictureIndex);
    const QString path = m_settings.ImageDir + name + PictureExtension;
    const PictureAhead::Result ready = m_ahead->take(requestFor(name), [this] { return ended(); });
    if (!ready) {
        return 0;
    }
    if (!ready->found) {
        return missingPicture();
    }
    clearScreen();
    // A file that holds no readable picture is passed over like a missing one.
    if (!loadPicture(path, *ready)) {
        return missingPicture();
    }
    const Placement design
        = showplace::placementFor(picShow->ImageWidth() < picShow->ImageHeight(), m_settings.ScreenClass);
    picShow->setProgressEvents(false);
    Pause(SettlePause);
    Placement place = design;
    centre(place);

    CheckExit(false);
    playCheck();
    reduceForLowColour(name);
    placeDisplay(place);
    handOver(name, place, *ready);

    playCheck();
    // The wipe runs on the design's display size; its bands are scaled as they are invalidated.
    ShowTransition(StyleIndex, design.width, design.height, place.left, place.top);
    // While this picture stands, the next one is made ready.
    prepareNextPictures();
    playCheck();
    return 0;
}

void frmShow::clearScreen()
{
    yield();
    picShow->setVisible(false);
    picShow->setImageFile(QString());
    picShow->redraw();
    yield();

    ImageMan1->setVisible(false);
    ImageMan1->redraw();
    ImageMan1->setImageFile(QString());
    ImageMan1->redraw();
    // The previous picture has now left the screen: the black window shows.
    yield();
}

bool frmShow::loadPicture(const QString &path, const PictureAhead::Picture &ready)
{
    if (SoundOpen) {
        Pause(SoundLoadPause);
    }
    picShow->takePrepared(path, ready.loaded);
    Pause(SettlePause);
    return picShow->ImageHandle() != nullptr;
}

void frmShow::centre(Placement &place)
{
    m_fit = centredOn(nullptr, place);
}

frmShow::Fit frmShow::centredOn(const QWidget *cover, Placement &place) const
{
    const bool fillScreen = m_settings.FillScreen != 0;
    if (cover) {
        // The design's sizes are the primary's (its width sets them), centred on this monitor.
        return showplace::centredOn(place, cover->size(), cover->devicePixelRatioF(), fillScreen);
    }
    QSize standsFor;
    if (m_managed) {
        QScreen *screen = QGuiApplication::primaryScreen();
        standsFor = screen ? screen->size() : QSize();
    }
    return showplace::centredOn(place, screenPixels(), devicePixelRatioF(), fillScreen, standsFor);
}

void frmShow::reduceForLowColour(const QString &name)
{
    if (!LowColorDisplay || picShow->ImageColors() <= 256) {
        return;
    }
    QString shown = name.toUpper();
    while (shown.endsWith(u' ')) {
        shown.chop(1);
    }
    lbl24msg->setText(shown
                      + QStringLiteral(" was saved in 16.7 Million colors. Now Translating for 256 color display..."));
    setNoticeVisible(true);
    yield();
    picShow->setPaletteMode(ImageMan::PaletteOptimised);
    picShow->setReduceMode(ImageMan::ReduceDithered);
}

void frmShow::placeDisplay(const Placement &place)
{
    const QRect shown = showplace::displayRect(place, m_fit);
    ImageMan1->setHeight(shown.height());
    ImageMan1->setWidth(shown.width());
    ImageMan1->setTop(shown.top());
    ImageMan1->setLeft(shown.left());
    yield();

    if (lbl24msg->isVisible()) {
        setNoticeVisible(false);
        yield();
    }
    // Visible without a picture yet: the reveal paints it band by band.
    ImageMan1->setVisible(true);
    if (SoundOpen) {
        Pause(SoundShowPause);
    }
    Pause(SettlePause);
}

QJsonObject frmShow::showOn(ImageMan *display, const QString &name, const PictureAhead::Picture &ready,
                            const ImageMan::Handle &loaded, const Placement &place, const Fit &fit) const
{
    QJsonObject placed{{QStringLiteral("name"), name},           {QStringLiteral("left"), place.left},
                       {QStringLiteral("top"), place.top},       {QStringLiteral("width"), place.width},
                       {QStringLiteral("height"), place.height}, {QStringLiteral("zoom"), place.zoom}};
    if (!fit.scaling()) {
        display->setImageHandle(loaded);
    } else {
        // Scaled up, the picture is drawn from its high-resolution copy where there is one, as made
        // ready. A picture reduced for a 256-colour display is drawn from its reduced colours.
        const QSize size(place.width, place.height);
        QString source = ready.source;
        if (!LowColorDisplay && ready.drawn && ready.drawnFit == size && ready.drawnRatio == fit.ratio) {
            display->setImageHandle(ready.drawn);
        } else {
            source = m_settings.ImageDir + name + PictureExtension;
            display->setImageHandle(ImageMan::fitted(QString(), loaded, size, fit.ratio));
        }
        placed.insert(QStringLiteral("scale"), fit.scale);
        placed.insert(QStringLiteral("source"), source);
    }
    display->setZoomPercent(place.zoom);
    return placed;
}

void frmShow::handOver(const QString &name, const Placement &place, const PictureAhead::Picture &ready)
{
    // Handing over does not repaint the display: nothing of the picture shows before its reveal.
    platform::trace::event("picture", showOn(ImageMan1, name, ready, picShow->ImageHandle(), place, m_fit));
    Pause(SettlePause);

    // The display holds the picture now: the loader lets its copy go.
    picShow->setImageFile(QString());
    yield();
}

showreveal::Pace frmShow::revealPace() const
{
    return {design::bandSizeFor(m_settings.ScreenClass), SoundOpen ? SoundYieldPeriod : YieldPeriod};
}

void frmShow::ShowTransition(int style, int W, int H, int left, int top)
{
    Q_UNUSED(left);
    Q_UNUSED(top);
    if (TransitionBusy) {
        return;
    }
    TransitionBusy = true;
    setTimerEnabled(false);

    const showreveal::Pace pace = revealPace();
    if (SoundOpen) {
        Pause(SoundTransitionPause);
    }

    showreveal::invalidateOn(ImageMan1, m_fit, {0, 0, 1, 1}, 0);
    showreveal::updateOn(ImageMan1, 0);
    Pause(SettlePause);

    showreveal::reveal(ImageMan1, m_fit, style, QSize(W, H), pace, 0, m_ended);
    // Still inside the reveal, with the timer off: no tick comes between the monitors.
    revealOnOtherMonitors(style, pace);
    moveOn();
}

void frmShow::moveOn()
{
    if (m_settings.Style == StyleRandom) {
        ++StyleIndex;
        if (StyleIndex >= wipe::EffectCount) {
            StyleIndex = 0;
        }
    }
    // With a single picture nothing moves on: the flag stays set and the timer off.
    if (PictureCount != 1) {
        ++PictureIndex;
        if (PictureIndex >= PictureCount) {
            PictureIndex = 0;
            MissingCount = 0;
        }
        TransitionBusy = false;
        setTimerEnabled(true);
    }
}

// --- the timer and the notice -------------------------------------------------

void frmShow::setTimerEnabled(bool on, int dueMs)
{
    if (tmrShow->isActive() == on) {
        return;
    }
    QJsonObject fields{{QStringLiteral("enabled"), on}, {QStringLiteral("interval"), m_interval}};
    if (!on) {
        tmrShow->stop();
    } else if (dueMs >= 0) {
        // Only the rest of a held count; the tick's own restart counts whole intervals again.
        tmrShow->start(qMin(dueMs, m_interval));
        fields.insert(QStringLiteral("due"), tmrShow->interval());
    } else {
        tmrShow->start(m_interval);
    }
    platform::trace::event("timer", fields);
}

int frmShow::holdTimer()
{
    if (!tmrShow->isActive()) {
        return -1;
    }
    const int left = qMax(0, tmrShow->remainingTime());
    setTimerEnabled(false);
    return left;
}

void frmShow::setNoticeVisible(bool on)
{
    lbl24msg->setVisible(on);
    platform::trace::event("notice", {{QStringLiteral("visible"), on}, {QStringLiteral("text"), lbl24msg->text()}});
}

// --- missing pictures and the endings' messages --------------------------------

int frmShow::missingPicture()
{
    ++MissingCount;
    if (MissingCount >= PictureCount) {
        notFound();
        return 1;
    }
    ++PictureIndex;
    if (PictureIndex >= PictureCount) {
        PictureIndex = 0;
        MissingCount = 0;
    }
    return 1;
}

void frmShow::nothingSelected()
{
    platform::Beep();
    yield();
    platform::screen::setMousePointer(platform::screen::PointerDefault);
    platform::ShowCursor(true);
    platform::MsgBox(
        QStringLiteral("No Solvenna Screen Saver images have been selected.  Run the Solvenna Screen Saver "
                       "to choose your images.  The Screen Saver has be turned off."),
        platform::MB_ICONEXCLAMATION, QStringLiteral("No Solvenna Screen Saver Images Selected"));
    closeAfterEnding();
}

void frmShow::notFound()
{
    platform::screen::setMousePointer(platform::screen::PointerDefault);
    unsetCursor();
    platform::ShowCursor(true);
    platform::Beep();
    yield();
    const QString dir = m_settings.ImageDir.chopped(qMin<qsizetype>(1, m_settings.ImageDir.size()));
    platform::MsgBox(QStringLiteral("No Solvenna Screen Saver images (*.svb) were found in the ") + dir
                         + QStringLiteral(" directory.  The Solvenna Screen Saver has been turned OFF.  Run Solvenna "
                                          "to recreate the images."),
                     platform::MB_ICONEXCLAMATION, QStringLiteral("Solvenna Screen Saver Images Not Found"));
    closeAfterEnding();
}

void frmShow::closeAfterEnding()
{
    yield();
    picShow->redraw();
    yield();
    // Nothing to show: this saver is no longer the desktop's saver.
    platform::WritePrivateProfileString(platform::saverentry::Section, platform::saverentry::Key, QString(),
                                        platform::saverentry::File);
    platform::ShowCursor(false);
    QuitSaver();
}
