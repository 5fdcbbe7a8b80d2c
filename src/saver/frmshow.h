#pragma once

#include "components/imageman/imageman.h"
#include "design/transitions.h"
#include "pictureahead.h"
#include "pictures/pictures.h"
#include "placement.h"
#include "reveal.h"
#include "start/programsettings.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class MMControl;
class QLabel;
class QScreen;
class QTimer;

/**
 * The saver's full-screen show window: reads the picture catalogue, shows
 * the pictures one after another, each revealed by a wipe effect, plays the
 * soundtrack in a loop and ends the program on user input.
 *
 * Everything but the reading and decoding of pictures runs on the event
 * loop's thread. To wait, a routine lets pending events run (a yield, or
 * Pause); input and the soundtrack's completion may run in between, and may
 * end the program there. Pictures are prepared ahead on a thread of their own
 * (PictureAhead), which the window waits for while its events go on.
 */
class frmShow : public QWidget {
    Q_OBJECT

public:
    /**
     * Loads the window with the settings: covers the screen and shows it. The
     * show starts at its first activation.
     */
    static frmShow *load(const Settings &settings);

    /** How the program ends; by default at once, without further events. Tests replace it. */
    static void setEndProgram(std::function<void()> end);

    ~frmShow() override;

    // Controls
    ImageMan *picShow = nullptr;   ///< the loader: decodes each picture, covers the window until the first
    ImageMan *ImageMan1 = nullptr; ///< the display: shows the current picture at its fixed size
    QLabel *lbl24msg = nullptr;    ///< notice while a true-colour picture is reduced for 256 colours
    QTimer *tmrShow = nullptr;     ///< paces the slideshow
    MMControl *mmSndTrack = nullptr;

    // Window state
    QStringList PictureNames; ///< show order, at most MaxPictures
    int PictureCount = 0;
    int PictureIndex = 0; ///< the next picture to show
    int MissingCount = 0; ///< pictures found missing since PictureIndex last wrapped to 0
    int StyleIndex = 0;   ///< effect of the next reveal: 0 to wipe::EffectCount - 1, or StyleNone
    bool FirstActivation = false;
    bool TransitionBusy = false;
    int InputCount = 0; ///< counted input events not yet forgiven
    float StartX = 0;   ///< pointer position first seen over the black area
    float StartY = 0;
    bool SoundBusy = false;
    int16_t SoundOpen = 0;        ///< the soundtrack is open, or is to be opened: the Sound setting, from the load
    bool LowColorDisplay = false; ///< the screen shows 256 colours or fewer: found at the first activation

    static constexpr int MaxPictures = pictures::ShownPictures;
    /** Longer catalogue lines are cut here: no picture name comes near it. */
    static constexpr int MaxLineLength = 1024;
    /** StyleIndex of a picture drawn whole at once, without a wipe. */
    static constexpr int StyleNone = showreveal::WholeStyle;

    using Placement = showplace::Placement;

    void LoadPictureList();
    /** @return 1 when the picture's file is missing or unreadable (the caller tries the next), else 0. */
    int ShowNextPicture();
    /** Reveals the placed picture and moves the slideshow on; left and top are not used. */
    void ShowTransition(int style, int W, int H, int left, int top);
    void QuitSaver();
    void OpenSound();
    void PlaySound();
    /** inputSeen: true from an input event, false once for every picture shown. */
    void CheckExit(bool inputSeen);

    /** The slideshow timer's tick. */
    void tmrShowTimer();
    /** Completion of a soundtrack command: restarts the track at its end. */
    void mmSndTrackDone();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    explicit frmShow(const Settings &settings);
    // Building, in the constructor's order.
    void setupWindow();
    void setupControls();
    void setupNotice();
    void setupTimer();
    /** A termination signal stops the show where it is and gives the input back. */
    void watchTermination();
    void setupSound();
    void keepFocus();
    void countInput();

    void formLoad();
    /** Sets the resampler up for the show: its threads, and no loader modules of its own. */
    void setupResampling();
    /** Shows the window inside a screen-saver manager's window; the show starts at once. */
    void showInManagersWindow();
    /** Shows the window full screen on the primary monitor and covers the others; the show starts at its activation. */
    void showOverTheScreens();
    /** Input over a display counts: its buttons, and movements off its leftmost column and top row. */
    void countInputOver(ImageMan *display);
    /** Centres the notice at the bottom and lets the loader cover the window. */
    void layOutControls();
    void formActivate();
    /** The slideshow timer's whole count, in milliseconds, from the Speed setting. */
    int pictureInterval() const;
    void formClick();
    void formMouseMove(float x, float y);
    void imageProgress();
    /** Whether the window's screen shows only 256 colours. */
    bool lowColourScreen() const;

    // The steps of ShowNextPicture, in their order.
    /** Takes the previous picture off the screen: both image controls hidden and emptied. */
    void clearScreen();
    /** Puts the picture prepared from the file at path into the loader. @return whether it held one */
    bool loadPicture(const QString &path, const PictureAhead::Picture &ready);
    /** Sets left and top of a placement so that the display sits (nearly) centred on the screen. */
    void centre(Placement &place);
    /** On a 256-colour display, reduces a true-colour picture while a notice tells so. */
    void reduceForLowColour(const QString &name);
    /** Moves the display into place and makes it visible, still without a picture. */
    void placeDisplay(const Placement &place);
    /** Hands the loaded picture to the display without repainting it, and empties the loader. */
    void handOver(const QString &name, const Placement &place, const PictureAhead::Picture &ready);

    using Fit = showplace::Fit;
    /**
     * Centres a placement on the primary display (cover: none) or inside a
     * monitor's cover; filling the screen, scales it to device pixels.
     * @return the fit
     */
    Fit centredOn(const QWidget *cover, Placement &place) const;
    /**
     * Hands a loaded picture to a display placed at place: the picture to draw
     * for a scaled placement is the one ready made from the copy or the
     * picture, else (a picture reduced for 256 colours) loaded fitted here.
     * @return the picture's trace fields
     */
    QJsonObject showOn(ImageMan *display, const QString &name, const PictureAhead::Picture &ready,
                       const ImageMan::Handle &loaded, const Placement &place, const Fit &fit) const;
    /** What the show asks of the picture named name, drawn on the primary display or inside a monitor's cover. */
    PictureAhead::Request requestFor(const QString &name, const QWidget *cover = nullptr) const;
    /**
     * Starts preparing the catalogue's first picture while the window opens,
     * as the first picture step will ask for it (the catalogue is read on the
     * preparing thread).
     */
    void prepareFirstPicture();
    /** Starts preparing the pictures of the next change, on every monitor that shows one. */
    void prepareNextPictures();
    /** For the waits on the preparing thread: the show has ended. */
    bool ended() const { return m_ended; }
    /** After a reveal: the next effect, and but for a single picture the next picture, with the timer counting. */
    void moveOn();
    /** How this change's wipes run, on every monitor. */
    showreveal::Pace revealPace() const;

    // The other monitors.
    /** Puts a black window on every screen but the primary one. */
    void coverOtherScreens();
    /** Puts a black window on the screen unless it is the primary one or has one. */
    void coverScreen(QScreen *screen);
    /** Whether every monitor shows pictures (ALL_MONITORS), not only the primary. */
    bool showsEveryMonitor() const;
    /** Shows and reveals the pictures after the current one on the other monitors, one each, in turn. */
    void revealOnOtherMonitors(int style, const showreveal::Pace &pace);
    void revealOnMonitor(QWidget *cover, ImageMan *display, int number, int index, int style,
                         const showreveal::Pace &pace);

    /** Algorithm of a missing file: counts it, moves on, or ends when every picture is missing. @return 1 */
    int missingPicture();
    void nothingSelected();
    void notFound();
    void closeAfterEnding();

    void playCheck();
    void closeSound();
    /**
     * Switches the slideshow timer on or off. On, it counts a whole picture
     * interval, or only `dueMs` when given: what was left of a count that was
     * held (holdTimer()).
     */
    void setTimerEnabled(bool on, int dueMs = -1);
    /** Switches the timer off. @return the milliseconds that were left of its count, or -1 when it was off. */
    int holdTimer();
    void setNoticeVisible(bool on);

    /** The settings the show was loaded with; the show reads them and changes none. */
    const Settings m_settings;
    bool m_pressed = false; ///< a button went down on the window itself: its release is a click
    int m_interval = 0;     ///< milliseconds a picture stays: the timer's whole count
    bool m_ended = false;   ///< QuitSaver has run (it returns only where tests replace the ending)

    /** How the current picture is scaled: not at all unless the show fills the screen. */
    Fit m_fit;

    /** Drawn inside a screen-saver manager's window, which keeps the stacking and the input. */
    bool m_managed = false;
    /** The black window on each other screen. */
    QHash<QScreen *, QWidget *> m_covers;
    /** Reads, decodes and fits the pictures ahead, off this thread. */
    std::unique_ptr<PictureAhead> m_ahead;
};
