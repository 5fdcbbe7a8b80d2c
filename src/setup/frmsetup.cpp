#include "frmsetup.h"

#include "components/mmcontrol/mmcontrol.h"
#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/application.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/dospath.h"
#include "platform/faultpoint.h"
#include "platform/help.h"
#include "platform/profile.h"
#include "platform/savefile.h"
#include "platform/screen.h"
#include "platform/trace.h"
#include "progress/frmproc.h"
#include "start/globals.h"
#include "start/pause.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace {

// Design sizes in twips.
constexpr int FormWidth = 6315;
constexpr int FormHeight = 6150;

/** A rectangle on a control's container, in twips. */
struct Twips {
    int left;
    int top;
    int width;
    int height;
};

/** Where the design puts a control, by its object name. */
struct DesignPlace {
    const char *name;
    Twips twips;
};

// The preview panel (Shape2, with the picture on it) and its shadow (Shape1)
// for a landscape picture, where they stand at opening, and for a portrait one.
constexpr Twips LandscapeShadow{255, 540, 2520, 1680};
constexpr Twips LandscapePanel{135, 420, 2520, 1680};
constexpr Twips PortraitShadow{795, 375, 1360, 2040};
constexpr Twips PortraitPanel{720, 300, 1357, 2015};

/** Where the design puts each control on its frame (or on the dialog). */
constexpr DesignPlace Layout[] = {
    {"fraShow", {150, 75, 2925, 2070}},
    {"lstShow", {135, 330, 1350, 1590}},
    {"cmdShow0", {1620, 330, 1155, 375}},
    {"cmdShow1", {1620, 840, 1155, 375}},

    {"fraAvail", {3240, 75, 2925, 2070}},
    {"lstAvail", {135, 330, 1350, 1590}},
    {"cmdAvail0", {1620, 330, 1155, 375}},
    {"cmdAvail1", {1620, 840, 1155, 375}},
    {"cmdAvail2", {1620, 1545, 1155, 375}},

    {"fraPreview", {150, 2220, 2925, 3300}},
    {"Shape1", LandscapeShadow},
    {"Shape2", LandscapePanel},
    {"imgPreview", LandscapePanel},
    // Below the tallest panel (the portrait shadow ends at 2340).
    {"optPreview0", {135, 2430, 2655, 255}},
    {"optPreview1", {135, 2700, 2655, 255}},
    {"optPreview2", {135, 2970, 2655, 255}},

    {"Frame1", {3240, 2220, 2925, 2025}},
    {"Label2", {150, 270, 1635, 195}},
    {"cboTrans", {150, 525, 2640, 300}},
    {"fraSpeed", {150, 900, 2640, 975}},
    {"Label1_0", {105, 330, 495, 195}},
    {"Label1_1", {2160, 330, 375, 195}},
    {"srlSpeed", {120, 600, 2415, 255}},

    {"Frame2", {3240, 4335, 2925, 1185}},
    {"cboSound", {120, 270, 2685, 300}},
    {"cmdSound", {1650, 690, 1155, 375}},

    {"cmdMain0", {1275, 5685, 1155, 375}},
    {"cmdMain1", {2595, 5685, 1155, 375}},
    {"cmdMain2", {3945, 5685, 1155, 375}},
};

/** The speed bar's positions: fast at the right, so a position is SpeedLast less the seconds. */
constexpr int SpeedFirst = 1;
constexpr int SpeedLast = 65;

/**
 * SPEED is the seconds a picture stays on the screen, and the bar runs from
 * slow to fast: the two run opposite ways.
 */
int speedPosition(int seconds)
{
    return SpeedLast - seconds;
}

int speedSeconds(int position)
{
    return SpeedLast - position;
}

/** The help file's topic of the setup dialog. */
constexpr int SetupHelpTopic = 35;

/** The soundtrack list's first item, "None". */
constexpr int NoSoundtrack = 0;

/** A settings file is a few hundred bytes; anything this large is not one. */
constexpr qint64 MaxSettingsBytes = 1 << 20;
/** Preview files are small pictures; a larger header is not a preview. */
constexpr int MaxPreviewSide = 4096;
constexpr qint64 MaxPreviewBytes = 64LL << 20;

const QString NoCdText = QStringLiteral(
    "Unable to find soundtrack files.  Please place the Solvenna CD in your CD ROM Drive and try again.");

int pixelsX(int twips)
{
    return twips / platform::screen::twipsPerPixelX();
}

int pixelsY(int twips)
{
    return twips / platform::screen::twipsPerPixelY();
}

void place(QWidget *w, const Twips &t)
{
    w->setGeometry(pixelsX(t.left), pixelsY(t.top), pixelsX(t.width), pixelsY(t.height));
}

void setPointer(int value)
{
    platform::screen::setMousePointer(value);
}

QGroupBox *frame(QWidget *parent, const char *name, const QString &title)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(QLatin1StringView(name));
    box->setFlat(false);
    return box;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1StringView(name));
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1StringView(name));
    return l;
}

QString withoutTrailingBlanks(QString s)
{
    while (!s.isEmpty() && s.back() == u' ') {
        s.chop(1);
    }
    return s;
}

/** True when the CD's soundtrack folder holds the first track; without a CD folder setting there is no CD to look on. */
bool cdHasSoundtracks()
{
    const Globals &g = globals();
    return !g.CdSoundDir.isEmpty() && utillib::fcount(g.CdSoundDir + QStringLiteral("Track1.Wav")) != 0;
}

/** The CD's wave file of soundtrack n. */
QString trackFile(int n)
{
    return globals().CdSoundDir + QStringLiteral("Track") + QString::number(n) + QStringLiteral(".wav");
}

/** The texts of the list's entries, in list order. */
QStringList entries(const QListWidget *list)
{
    QStringList texts;
    texts.reserve(list->count());
    for (int i = 0; i < list->count(); ++i) {
        texts.append(list->item(i)->text());
    }
    return texts;
}

void traceWindow(const char *name, const char *what)
{
    platform::trace::event("window", {{QStringLiteral("name"), QString::fromLatin1(name)},
                                      {QStringLiteral("event"), QString::fromLatin1(what)}});
}

/** The bytes between the start of a line and its first "=", blanks trimmed, upper-cased. */
QByteArray lineKey(QByteArrayView line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) {
        return {};
    }
    return line.first(eq).trimmed().toByteArray().toUpper();
}

} // namespace

QByteArray rewriteOptionLines(const QByteArray &settings, const OptionLines &options, bool *soundReplaced)
{
    if (soundReplaced) {
        *soundReplaced = false;
    }
    QByteArray out;
    out.reserve(settings.size() + 16);
    qsizetype pos = 0;
    while (pos < settings.size()) {
        qsizetype end = settings.indexOf('\n', pos);
        end = end < 0 ? settings.size() : end + 1;
        const QByteArrayView whole(settings.constData() + pos, end - pos);
        // The line end stays as the line had it: CR LF, LF or none at the end of the file.
        qsizetype textLength = whole.size();
        if (textLength > 0 && whole[textLength - 1] == '\n') {
            --textLength;
            if (textLength > 0 && whole[textLength - 1] == '\r') {
                --textLength;
            }
        }
        const QByteArrayView text = whole.first(textLength);
        const QByteArray key = lineKey(text);
        std::optional<int> value;
        if (key == "SPEED") {
            value = options.speed;
        } else if (key == "STYLE") {
            value = options.style;
        } else if (key == "SOUND") {
            value = options.sound;
            if (value && soundReplaced) {
                *soundReplaced = true;
            }
        }
        if (value) {
            out += key + '=' + QByteArray::number(*value);
            out += whole.sliced(textLength);
        } else {
            out += whole;
        }
        pos = end;
    }
    return out;
}

frmSetup::frmSetup(QWidget *parent)
    : QDialog(parent)
{
    setupControls();
    setupTabOrder();
    // Ended by the desktop: close the audition device and the help window as Cancel would.
    platform::app::onTerminate(
        [this] {
            if (globals().SoundOpen != 0) {
                mmSndTrack->setWait(true);
                mmSndTrack->setCommand(QStringLiteral("Close"));
            }
            Form_Unload();
        },
        this);
    Form_Load();
}

frmSetup::~frmSetup() = default;

void frmSetup::setupControls()
{
    setObjectName(QStringLiteral("frmSetup"));
    setWindowTitle(QStringLiteral(" Solvenna Screen Saver Setup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(pixelsX(FormWidth), pixelsY(FormHeight));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // 11 pixels of DejaVu Sans: 13 pixels from ascent to descent, the height
    // of the design's labels, and narrow enough for every caption.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Verdana")});
    font.setPixelSize(11);
    setFont(font);

    createLists();
    createPreview();
    createOptions();
    createSoundtrack();
    createMainButtons();
    placeControls();
    connectControls();
}

void frmSetup::createLists()
{
    fraShow = frame(this, "fraShow", QStringLiteral("Screen Saver Images:"));
    lstShow = new QListWidget(fraShow);
    lstShow->setObjectName(QStringLiteral("lstShow"));
    cmdShow[ShowRemove] = button(fraShow, "cmdShow0", QStringLiteral("Remove"));
    cmdShow[ShowRemoveAll] = button(fraShow, "cmdShow1", QStringLiteral("Remove All"));

    fraAvail = frame(this, "fraAvail", QStringLiteral("Images on Hard Drive:"));
    lstAvail = new QListWidget(fraAvail);
    lstAvail->setObjectName(QStringLiteral("lstAvail"));
    cmdAvail[AvailAdd] = button(fraAvail, "cmdAvail0", QStringLiteral("Add"));
    cmdAvail[AvailAddAll] = button(fraAvail, "cmdAvail1", QStringLiteral("Add All"));
    cmdAvail[AvailDelete] = button(fraAvail, "cmdAvail2", QStringLiteral("Delete"));

    for (QListWidget *list : {lstShow, lstAvail}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        list->viewport()->installEventFilter(this);
    }
}

void frmSetup::createPreview()
{
    fraPreview = frame(this, "fraPreview", QStringLiteral("Preview"));
    // Created in this order so that the picture lies over its panel and the
    // panel over its shadow.
    Shape1 = new QFrame(fraPreview);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setAutoFillBackground(true);
    Shape2 = new QFrame(fraPreview);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    Shape2->setAutoFillBackground(true);
    imgPreview = new QLabel(fraPreview);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QString captions[3] = {QStringLiteral("Screen Saver Images"), QStringLiteral("Images on Hard Drive"),
                                 QStringLiteral("Turn Preview Off")};
    for (int i = 0; i < 3; ++i) {
        optPreview[i] = new QRadioButton(captions[i], fraPreview);
        optPreview[i]->setObjectName(QStringLiteral("optPreview%1").arg(i));
    }
}

void frmSetup::createOptions()
{
    Frame1 = frame(this, "Frame1", QStringLiteral("Options"));
    Label2 = label(Frame1, "Label2", QStringLiteral("Transition Style:"));
    cboTrans = new QComboBox(Frame1);
    cboTrans->setObjectName(QStringLiteral("cboTrans"));
    fraSpeed = frame(Frame1, "fraSpeed", QStringLiteral("Display Speed"));
    Label1[0] = label(fraSpeed, "Label1_0", QStringLiteral("Slow"));
    Label1[1] = label(fraSpeed, "Label1_1", QStringLiteral("Fast"));
    srlSpeed = new QScrollBar(Qt::Horizontal, fraSpeed);
    srlSpeed->setObjectName(QStringLiteral("srlSpeed"));
    srlSpeed->setRange(SpeedFirst, SpeedLast);
    srlSpeed->setPageStep(10);
    srlSpeed->setSingleStep(1);
    srlSpeed->setFocusPolicy(Qt::StrongFocus);
}

void frmSetup::createSoundtrack()
{
    Frame2 = frame(this, "Frame2", QStringLiteral("Sound Track:"));
    cboSound = new QComboBox(Frame2);
    cboSound->setObjectName(QStringLiteral("cboSound"));
    cmdSound = button(Frame2, "cmdSound", QStringLiteral("&Play"));
    mmSndTrack = new MMControl(this);
    mmSndTrack->setObjectName(QStringLiteral("mmSndTrack"));
}

void frmSetup::createMainButtons()
{
    cmdMain[MainOk] = button(this, "cmdMain0", QStringLiteral("&Ok"));
    cmdMain[MainCancel] = button(this, "cmdMain1", QStringLiteral("&Cancel"));
    cmdMain[MainHelp] = button(this, "cmdMain2", QStringLiteral("&Help"));
    cmdMain[MainOk]->setDefault(true);
}

void frmSetup::placeControls()
{
    for (const DesignPlace &row : Layout) {
        auto *control = findChild<QWidget *>(QLatin1StringView(row.name));
        Q_ASSERT(control);
        place(control, row.twips);
    }
}

void frmSetup::connectControls()
{
    // One handler per control array.
    for (int i = 0; i < 2; ++i) {
        connect(cmdShow[i], &QPushButton::clicked, this, [this, i] { cmdShow_Click(i); });
    }
    for (int i = 0; i < 3; ++i) {
        connect(cmdAvail[i], &QPushButton::clicked, this, [this, i] { cmdAvail_Click(i); });
        connect(cmdMain[i], &QPushButton::clicked, this, [this, i] { cmdMain_Click(i); });
        connect(optPreview[i], &QRadioButton::clicked, this, [this, i] { optPreview_Click(i); });
    }
    // Code-made selections block these signals and call the handler themselves.
    // A click moves the current row before it selects the entry, so only the
    // selection's change comes when the click has been taken in whole.
    connect(lstShow, &QListWidget::itemSelectionChanged, this, [this] { lstShow_Click(); });
    connect(lstAvail, &QListWidget::itemSelectionChanged, this, [this] { lstAvail_Click(); });
    connect(lstAvail, &QListWidget::itemDoubleClicked, this, [this] { lstAvail_DblClick(); });
    connect(cboSound, &QComboBox::currentIndexChanged, this, [this] { cboSound_Click(); });
    connect(cmdSound, &QPushButton::clicked, this, [this] { cmdSound_Click(); });
    connect(mmSndTrack, &MMControl::Done, this, [this] { mmSndTrack_Done(); });
}

void frmSetup::updateActions()
{
    // Only a chosen soundtrack can be auditioned.
    cmdSound->setEnabled(cboSound->currentIndex() != NoSoundtrack);
}

void frmSetup::setupTabOrder()
{
    const QList<QWidget *> order = {lstShow,     cmdShow[0],    cmdShow[1],    lstAvail,      cmdAvail[0], cmdAvail[1],
                                    cmdAvail[2], optPreview[0], optPreview[1], optPreview[2], cboTrans,    srlSpeed,
                                    cboSound,    cmdSound,      cmdMain[0],    cmdMain[1],    cmdMain[2]};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
    for (QWidget *w :
         {static_cast<QWidget *>(fraShow), static_cast<QWidget *>(fraAvail), static_cast<QWidget *>(fraPreview),
          static_cast<QWidget *>(Frame1), static_cast<QWidget *>(fraSpeed), static_cast<QWidget *>(Frame2)}) {
        w->setFocusPolicy(Qt::NoFocus);
    }
}

int frmSetup::listIndex(const QListWidget *list)
{
    const int row = list->currentRow();
    return row >= 0 && list->item(row)->isSelected() ? row : -1;
}

void frmSetup::selectShow(int index)
{
    {
        const QSignalBlocker blocker(lstShow);
        if (index < 0) {
            lstShow->clearSelection();
            lstShow->setCurrentRow(-1);
        } else {
            lstShow->setCurrentRow(index);
        }
    }
    lstShow_Click();
}

void frmSetup::selectAvail(int index)
{
    {
        const QSignalBlocker blocker(lstAvail);
        if (index < 0) {
            lstAvail->clearSelection();
            lstAvail->setCurrentRow(-1);
        } else {
            lstAvail->setCurrentRow(index);
        }
    }
    lstAvail_Click();
}

void frmSetup::selectPreview(int index)
{
    optPreview[index]->setChecked(true);
    optPreview_Click(index);
}

void frmSetup::selectSound(int index)
{
    {
        const QSignalBlocker blocker(cboSound);
        cboSound->setCurrentIndex(index);
    }
    cboSound_Click();
}

void frmSetup::removeEntry(QListWidget *list, int row)
{
    const QSignalBlocker blocker(list);
    delete list->takeItem(row);
}

void frmSetup::clearList(QListWidget *list)
{
    const QSignalBlocker blocker(list);
    list->clear();
}

// ---- Opening and activation ----

void frmSetup::Form_Load()
{
    Globals &g = globals();
    FirstActivation = true;
    setPointer(platform::screen::PointerHourglass);

    const int top = (platform::screen::height() - FormHeight) / 2;
    const int left = (platform::screen::width() - FormWidth) / 2;
    move(pixelsX(left), pixelsY(top));

    ScanAvailable();
    if (lstAvail->count() > 0) {
        selectAvail(0);
    } else {
        // Out of sight until the first activation closes it.
        setMinimumSize(0, 0);
        setFixedSize(pixelsX(15) > 0 ? pixelsX(15) : 1, pixelsY(15) > 0 ? pixelsY(15) : 1);
        move(0, pixelsY(-100));
    }
    selectPreview(2);
    fillOptions();

    const QString catalogue = pictures::cataloguePath(g.ImageDir);
    if (utillib::fcount(catalogue) == 0) {
        seedCatalogue(catalogue);
    }
    pictures::loadCatalogue(lstShow, catalogue);
    platform::DoEvents();
    if (lstShow->count() > 0) {
        PruneShowList();
        if (lstShow->count() > 0) {
            selectShow(0);
        }
    }
    showSettings();
}

void frmSetup::seedCatalogue(const QString &catalogue)
{
    // The catalogue starts as the product's own pictures of the whole list.
    if (pictures::writeCatalogue(catalogue, entries(lstAvail)) < 0) {
        platform::MsgBox(QStringLiteral("Unable to create the screen saver image list ") + catalogue
                             + QStringLiteral(".  Check that the image folder can be written to."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
        return;
    }
    Pause(5);
    pictures::loadCatalogue(lstShow, catalogue);
    Pause(5);
    bool changed = false;
    int i = 0;
    while (i < lstShow->count()) {
        selectShow(i);
        if (!lstShow->item(i)->text().startsWith(QStringLiteral("SLV"))) {
            removeEntry(lstShow, i);
            changed = true;
        } else {
            ++i;
        }
    }
    if (changed) {
        Pause(5);
        if (pictures::writeCatalogue(catalogue, entries(lstShow)) < 0) {
            platform::MsgBox(QStringLiteral("Unable to save the screen saver image list ") + catalogue
                                 + QStringLiteral(".  Check that the image folder can be written to."),
                             platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
        }
    }
}

void frmSetup::fillOptions()
{
    cboTrans->addItems({QStringLiteral("Random"), QStringLiteral("None"), QStringLiteral("From Top"),
                        QStringLiteral("From Bottom"), QStringLiteral("From Left"), QStringLiteral("From Right"),
                        QStringLiteral("Horizontal Toward Center"), QStringLiteral("Horizontal From Center"),
                        QStringLiteral("Vertical Toward Center"), QStringLiteral("Vertical From Center")});
    cboTrans->setCurrentIndex(0);
    {
        const QSignalBlocker blocker(cboSound);
        cboSound->addItems({QStringLiteral("None"), QStringLiteral("Hawaiian Luau"), QStringLiteral("Shark Attack"),
                            QStringLiteral("Sunrise Stroll"), QStringLiteral("Surfs Up"), QStringLiteral("Solvenna")});
    }
    selectSound(0);
}

void frmSetup::showSettings()
{
    const Globals &g = globals();
    // A stored value that the list cannot show leaves its first item selected.
    if (g.Style >= 0 && g.Style < cboTrans->count()) {
        cboTrans->setCurrentIndex(g.Style);
    }
    if (g.Sound >= 0 && g.Sound < cboSound->count()) {
        selectSound(g.Sound);
    }
    srlSpeed->setValue(speedPosition(g.Speed));
    Pause(1);
    m_openingPosition = srlSpeed->value();

    globals().SoundOpen = 0;
    LoadedTrack = -1;
    TrackFilesFound = false;
}

bool frmSetup::eventFilter(QObject *watched, QEvent *e)
{
    // A click below the last entry keeps the selection, as a list box does;
    // Qt's list would clear it.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        for (QListWidget *list : {lstShow, lstAvail}) {
            if (watched == list->viewport() && !list->itemAt(static_cast<QMouseEvent *>(e)->position().toPoint())) {
                list->setFocus(Qt::MouseFocusReason);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

bool frmSetup::event(QEvent *e)
{
    // The window counts as activated when it first comes up and when the copy
    // window closes over it, not when a message box or another program gives
    // the focus back: a click that is still being handled must keep its
    // hourglass.
    if (e->type() == QEvent::WindowActivate && FirstActivation) {
        Form_Activate();
    }
    return QDialog::event(e);
}

void frmSetup::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Without a window manager the window may never be told it is active.
    QTimer::singleShot(0, this, [this] {
        if (FirstActivation) {
            Form_Activate();
        }
    });
}

void frmSetup::Form_Activate()
{
    if (m_unloaded) {
        return;
    }
    const setup::Busy busy(m_running, setup::Work::Activation);
    if (!busy.entered()) {
        return;
    }
    platform::DoEvents();
    setPointer(platform::screen::PointerDefault);
    if (FirstActivation && !m_unloaded) {
        FirstActivation = false;
        cmdMain[0]->setFocus();
        if (lstAvail->count() == 0) {
            Form_Unload();
            done(QDialog::Rejected);
            return;
        }
        if (listIndex(lstShow) >= 0) {
            selectPreview(0);
        }
        traceWindow("frmSetup", "ready");
    }
}

void frmSetup::Form_Unload()
{
    if (m_unloaded) {
        return;
    }
    m_unloaded = true;
    if (globals().SetupMode) {
        platform::WinHelp(this, platform::app::helpFile(), platform::HELP_QUIT, 0);
    }
    setPointer(platform::screen::PointerDefault);
    traceWindow("frmSetup", "unload");
}

void frmSetup::closeEvent(QCloseEvent *e)
{
    if (m_unloaded) {
        QDialog::closeEvent(e);
        return;
    }
    // The title bar's close button is Cancel.
    e->ignore();
    cmdMain_Click(1);
}

void frmSetup::reject()
{
    if (m_unloaded) {
        QDialog::reject();
        return;
    }
    cmdMain_Click(1);
}

// ---- The image lists ----

void frmSetup::ScanAvailable()
{
    QStringList names = pictures::listPictures(globals().ImageDir, pictures::Scan::All);
    if (names.isEmpty()) {
        ReportNoImages(0);
        return;
    }
    // The list is kept in alphabetical order without regard to case, as the
    // file system treats names; Qt's own sorted list would compare case first.
    // Nothing but this scan adds to it, so sorting once here keeps it sorted.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    utillib::Array2List(lstAvail, names, 0, static_cast<int>(names.size()));
}

void frmSetup::PruneShowList()
{
    // The same match as LBFindString (whole entry, case ignored, trailing
    // blanks ignored), through a set: a long catalogue against a large folder
    // would otherwise cost one pass over lstAvail per entry.
    QSet<QString> available;
    available.reserve(lstAvail->count());
    for (int j = 0; j < lstAvail->count(); ++j) {
        available.insert(withoutTrailingBlanks(lstAvail->item(j)->text()).toUpper());
    }
    int i = 0;
    while (i < lstShow->count()) {
        selectShow(i);
        const QString name = withoutTrailingBlanks(lstShow->item(i)->text());
        if (!available.contains(name.toUpper())) {
            removeEntry(lstShow, i);
        } else {
            ++i;
        }
    }
}

void frmSetup::AddToShow()
{
    const int avail = listIndex(lstAvail);
    if (avail < 0) {
        return;
    }
    const QString name = lstAvail->item(avail)->text();
    if (listIndex(lstShow) < 0 && lstShow->count() > 0) {
        selectShow(0);
    }
    const int count = lstShow->count();
    const int selected = listIndex(lstShow);
    if (count == 0) {
        lstShow->addItem(name);
        selectShow(0);
    } else if (count == selected + 1) {
        lstShow->addItem(name);
        selectShow(count);
    } else {
        lstShow->insertItem(selected, name);
        selectShow(selected);
    }
}

void frmSetup::lstAvail_DblClick()
{
    AddToShow();
}

void frmSetup::cmdAvail_Click(int index)
{
    if (setup::hourglassShows()) {
        return;
    }
    switch (index) {
    case 0:
        AddToShow();
        break;
    case 1: {
        clearList(lstShow);
        {
            const QSignalBlocker blocker(lstShow);
            lstShow->addItems(entries(lstAvail));
        }
        if (lstShow->count() > 0) {
            selectShow(0);
        }
        break;
    }
    case 2: {
        const int selected = listIndex(lstAvail);
        if (lstAvail->count() == 0 || selected < 0) {
            break;
        }
        setPointer(platform::screen::PointerHourglass);
        platform::Beep();
        const QString text = lstAvail->item(selected)->text();
        const int answer = platform::MsgBox(QStringLiteral("Are you sure you want to permanently delete the ") + text
                                                + QStringLiteral(" image from your hard drive ?"),
                                            platform::MB_YESNO | platform::MB_ICONQUESTION,
                                            QStringLiteral("Delete Available Image"));
        if (answer != platform::IDYES) {
            break;
        }
        const QString name = withoutTrailingBlanks(text);
        if (!deletePictureFiles(name)) {
            break;
        }
        removeEntry(lstAvail, selected);
        selectAvail(-1);
        if (lstAvail->count() > 0) {
            selectAvail(selected > 0 ? selected - 1 : 0);
        }
        for (int j = utillib::LBFindString(lstShow, -1, name, 0); j != -1;
             j = utillib::LBFindString(lstShow, -1, name, 0)) {
            if (listIndex(lstShow) == j) {
                if (j == 0) {
                    selectShow(lstShow->count() > 1 ? 1 : -1);
                } else {
                    selectShow(j - 1);
                }
            }
            platform::DoEvents();
            removeEntry(lstShow, j);
        }
        if (lstAvail->count() == 0) {
            clearList(lstShow);
            ReportNoImages(1);
        }
        break;
    }
    default:
        break;
    }
    platform::DoEvents();
    setPointer(platform::screen::PointerDefault);
}

bool frmSetup::deletePictureFiles(const QString &name)
{
    const pictures::DeleteResult result = pictures::deletePicture(globals().ImageDir, name);
    if (result == pictures::DeleteResult::NotAName) {
        platform::MsgBox(QStringLiteral("The image name ") + name
                             + QStringLiteral(" does not name a picture in the image folder.  Nothing was deleted."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Delete Available Image"));
    } else if (result == pictures::DeleteResult::Failed) {
        platform::MsgBox(QStringLiteral("Unable to delete the ") + name
                             + QStringLiteral(" image from your hard drive.  Check that the image folder can be "
                                              "written to."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Delete Available Image"));
    }
    return result == pictures::DeleteResult::Deleted;
}

void frmSetup::cmdShow_Click(int index)
{
    if (index == 0) {
        const int i = listIndex(lstShow);
        if (i < 0) {
            return;
        }
        removeEntry(lstShow, i);
        selectShow(-1);
        if (lstShow->count() > 0) {
            selectShow(i > 0 ? i - 1 : 0);
        }
        if (optPreview[0]->isChecked() && lstShow->count() == 0) {
            clearPreview();
        }
    } else if (index == 1) {
        clearList(lstShow);
        if (optPreview[0]->isChecked()) {
            clearPreview();
        }
    }
}

void frmSetup::ReportNoImages(int close)
{
    platform::Beep();
    platform::MsgBox(QStringLiteral("There are no available images.  Use the Solvenna Viewer to create new screen "
                                    "saver images."),
                     platform::MB_ICONEXCLAMATION, QStringLiteral("No Available Images"));
    setPointer(platform::screen::PointerDefault);
    if (close != 0) {
        SaveAndClose(close);
    }
}

// ---- Options and saving ----

void frmSetup::cmdMain_Click(int index)
{
    switch (index) {
    case 0:
        SaveAndClose(1);
        break;
    case 1:
        SaveAndClose(0);
        break;
    case 2:
        platform::WinHelp(this, platform::app::helpFile(), platform::HELP_CONTEXT, SetupHelpTopic);
        break;
    default:
        break;
    }
}

void frmSetup::cboSound_Click()
{
    if (globals().SoundOpen != 0) {
        StopSound();
        cmdSound->setText(QStringLiteral("Play"));
    }
    updateActions();
}

void frmSetup::SaveAndClose(int save)
{
    if (m_unloaded || setup::hourglassShows()) {
        return;
    }
    // The hourglass alone is not enough: the copy window closing re-activates
    // the dialog, which shows the default pointer again while the save goes on.
    const setup::Busy busy(m_running, setup::Work::Saving);
    if (!busy.entered()) {
        return;
    }
    setPointer(platform::screen::PointerHourglass);
    clearPreview();
    Pause(5);
    Globals &g = globals();
    if (g.SoundOpen != 0) {
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Close"));
    }
    if (save != 0) {
        // Each step's end is a point where tests kill the save (platform::faultPoint).
        platform::faultPoint("save-begun");
        saveCatalogue();
        platform::faultPoint("catalogue-written");
        const bool changed = cboSound->currentIndex() != g.Sound || cboTrans->currentIndex() != g.Style
                             || srlSpeed->value() != m_openingPosition;
        if (changed) {
            installSoundtrack();
            if (platform::app::terminating()) {
                return;
            }
            platform::faultPoint("soundtrack-copied");
            rewriteSettings();
            platform::faultPoint("settings-written");
        }
        UpdateSaverEntry();
        platform::faultPoint("saver-entry-written");
    }
    setPointer(platform::screen::PointerDefault);
    Form_Unload();
    done(save != 0 ? QDialog::Accepted : QDialog::Rejected);
}

void frmSetup::saveCatalogue()
{
    const QString path = pictures::cataloguePath(globals().ImageDir, pictures::CatalogueSpelling::DialogSave);
    if (pictures::writeCatalogue(path, entries(lstShow)) < 0) {
        platform::MsgBox(QStringLiteral("Unable to save the screen saver image list ") + path
                             + QStringLiteral(".  The old list was kept."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
    }
}

void frmSetup::installSoundtrack()
{
    Globals &g = globals();
    const int n = cboSound->currentIndex();
    if (n == g.Sound || n <= NoSoundtrack) {
        return;
    }
    if (!cdHasSoundtracks()) {
        selectSound(g.Sound >= 0 && g.Sound < cboSound->count() ? g.Sound : 0);
        platform::Beep();
        platform::MsgBox(NoCdText, platform::MB_ICONEXCLAMATION, QStringLiteral("Play Soundtrack"));
        return;
    }
    g.TrackFile = trackFile(n);
    g.CopyMode = 0;
    frmProc progress(this, [this] { selectSound(0); });
    progress.exec();
    Form_Activate();
}

void frmSetup::rewriteSettings()
{
    Globals &g = globals();
    OptionLines options;
    if (srlSpeed->value() != m_openingPosition) {
        options.speed = speedSeconds(srlSpeed->value());
    }
    if (cboTrans->currentIndex() != g.Style) {
        options.style = cboTrans->currentIndex();
    }
    if (cboSound->currentIndex() != g.Sound) {
        options.sound = cboSound->currentIndex();
    }
    if (!options.speed && !options.style && !options.sound) {
        return;
    }

    const QString hostPath = platform::dos::toHost(g.IniPath);
    QFile file(hostPath);
    QByteArray bytes;
    const QFileInfo info(hostPath);
    const bool read = info.isFile() && info.size() <= MaxSettingsBytes && file.open(QIODevice::ReadOnly)
                      && ((bytes = file.readAll()), file.error() == QFile::NoError);
    file.close();
    if (!read) {
        platform::MsgBox(QStringLiteral("Unable to read the settings file ") + g.IniPath
                             + QStringLiteral(".  The options were not saved."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
        return;
    }
    bool soundReplaced = false;
    const QByteArray rewritten = rewriteOptionLines(bytes, options, &soundReplaced);
    if (rewritten == bytes) {
        return;
    }
    QString why;
    const bool ok = platform::saveFileAtomically(hostPath, rewritten, &why);
    platform::trace::event("file", {{QStringLiteral("op"), QStringLiteral("write")},
                                    {QStringLiteral("path"), g.IniPath},
                                    {QStringLiteral("result"), ok ? static_cast<int>(rewritten.count('\n')) : -1}});
    if (!ok) {
        platform::MsgBox(QStringLiteral("Unable to save the options in the settings file ") + g.IniPath
                             + QStringLiteral(".  The old file was kept."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
        return;
    }
    if (soundReplaced) {
        g.Sound = static_cast<int16_t>(*options.sound);
    }
}

void frmSetup::UpdateSaverEntry()
{
    const QString section = QStringLiteral("boot");
    const QString key = QStringLiteral("scrnsave.exe");
    const QString file = QStringLiteral("system.ini");
    QString buffer(60, u' ');
    platform::GetPrivateProfileString(section, key, QStringLiteral("x"), buffer, 60, file);
    const bool bothFilled = lstShow->count() > 0 && lstAvail->count() > 0;
    int written = -1;
    if (!buffer.toUpper().contains(QStringLiteral("SSSOLVEN.SCR"))) {
        if (bothFilled) {
            written = platform::WritePrivateProfileString(section, key,
                                                          utillib::WinDir() + QStringLiteral("\\SSSOLVEN.SCR"), file);
            if (written != 0) {
                globals().ScreenSaveActive = true;
            }
        }
    } else if (!bothFilled) {
        written = platform::WritePrivateProfileString(section, key, QString(), file);
        if (written != 0) {
            int unused = 0;
            platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, 0, &unused, platform::SPIF_UPDATEINIFILE);
            globals().ScreenSaveActive = false;
        }
    }
    if (written == 0) {
        platform::MsgBox(QStringLiteral("Unable to update the screen saver entry in system.ini.  The old entry was "
                                        "kept."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
    }
}

// ---- Preview ----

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
    const QString name = selected >= 0 ? withoutTrailingBlanks(list->item(selected)->text()) : QString();
    const QString base = globals().ImageDir + name;
    if (selected < 0 || utillib::fcount(base + QStringLiteral(".SVB")) == 0) {
        clearPreview();
    } else {
        // Only a regular file of a sensible size: a FIFO would block the dialog.
        const QString previewPath = platform::dos::toHost(base + QStringLiteral(".PRV"));
        const QFileInfo info(previewPath);
        QImage image;
        if (info.isFile() && info.size() <= MaxPreviewBytes) {
            QImageReader reader(previewPath);
            const QSize size = reader.size();
            if (size.isValid() && size.width() <= MaxPreviewSide && size.height() <= MaxPreviewSide) {
                image = reader.read();
            }
        }
        if (image.isNull()) {
            clearPreview();
        } else {
            imgPreview->setPixmap(QPixmap::fromImage(image));
            imgPreview->resize(image.size());
            const bool landscape = imgPreview->width() > imgPreview->height();
            Shape1->hide();
            place(Shape1, landscape ? LandscapeShadow : PortraitShadow);
            Shape2->hide();
            if (landscape) {
                place(Shape2, LandscapePanel);
                place(imgPreview, LandscapePanel);
            } else {
                // The portrait picture keeps its own size on the panel.
                place(Shape2, PortraitPanel);
                imgPreview->move(pixelsX(PortraitPanel.left), pixelsY(PortraitPanel.top));
            }
            Shape1->show();
            Shape2->show();
            imgPreview->show();
        }
    }
    platform::DoEvents();
    imgPreview->show();
}

// ---- Soundtrack audition ----

void frmSetup::cmdSound_Click()
{
    const setup::Busy busy(m_running, setup::Work::Audition);
    if (!busy.entered()) {
        return;
    }
    Globals &g = globals();
    const int n = cboSound->currentIndex();
    if (n <= NoSoundtrack) {
        return;
    }
    if (!TrackFilesFound) {
        if (!cdHasSoundtracks()) {
            platform::Beep();
            platform::MsgBox(NoCdText, platform::MB_ICONEXCLAMATION, QStringLiteral("Play Soundtrack"));
            return;
        }
        TrackFilesFound = true;
    }
    if (n != LoadedTrack) {
        LoadedTrack = n;
        g.TrackFile = trackFile(n);
        g.SoundOpen = -1;
        const setup::Hourglass hourglass;
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Close"));
        OpenSound();
    }
    if (cmdSound->text() == QStringLiteral("Stop")) {
        StopSound();
        cmdSound->setText(QStringLiteral("Play"));
    } else {
        PlaySound();
        cmdSound->setText(QStringLiteral("Stop"));
    }
}

void frmSetup::OpenSound()
{
    const Globals &g = globals();
    if (g.SoundOpen == 0) {
        return;
    }
    mmSndTrack->setNotify(false);
    mmSndTrack->setWait(true);
    mmSndTrack->setShareable(false);
    mmSndTrack->setDeviceType(QStringLiteral("WaveAudio"));
    mmSndTrack->setFileName(g.TrackFile);
    mmSndTrack->setCommand(QStringLiteral("Open"));
}

void frmSetup::PlaySound()
{
    if (globals().SoundOpen != 0 && mmSndTrack->Mode() != MMControl::ModePlay) {
        mmSndTrack->setCommand(QStringLiteral("Play"));
    }
}

void frmSetup::StopSound()
{
    if (globals().SoundOpen == 0) {
        return;
    }
    mmSndTrack->setWait(true);
    mmSndTrack->setCommand(QStringLiteral("Stop"));
    Pause(3);
}

void frmSetup::mmSndTrack_Done()
{
    if (mmSndTrack->Position() >= mmSndTrack->Length()) {
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Stop"));
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Prev"));
        mmSndTrack->setWait(false);
        mmSndTrack->setCommand(QStringLiteral("Play"));
    }
}
