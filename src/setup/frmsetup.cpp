#include "frmsetup.h"

#include "components/mmcontrol/mmcontrol.h"
#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/arguments.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/dospath.h"
#include "platform/faultpoint.h"
#include "platform/help.h"
#include "platform/profile.h"
#include "platform/savefile.h"
#include "platform/screen.h"
#include "platform/termination.h"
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

void place(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(pixelsX(left), pixelsY(top), pixelsX(width), pixelsY(height));
}

void setPointer(int value)
{
    platform::screen::setMousePointer(value);
}

bool hourglass()
{
    return platform::screen::mousePointer() == platform::screen::PointerHourglass;
}

QString withoutTrailingBlanks(QString s)
{
    while (!s.isEmpty() && s.back() == u' ') {
        s.chop(1);
    }
    return s;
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

    auto frame = [](QWidget *parent, const char *name, const QString &title) {
        auto *box = new QGroupBox(title, parent);
        box->setObjectName(QString::fromLatin1(name));
        box->setFlat(false);
        return box;
    };
    auto button = [](QWidget *parent, const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, parent);
        b->setObjectName(name);
        return b;
    };
    auto label = [](QWidget *parent, const QString &name, const QString &caption) {
        auto *l = new QLabel(caption, parent);
        l->setObjectName(name);
        return l;
    };

    fraShow = frame(this, "fraShow", QStringLiteral("Screen Saver Images:"));
    place(fraShow, 150, 75, 2925, 2070);
    lstShow = new QListWidget(fraShow);
    lstShow->setObjectName(QStringLiteral("lstShow"));
    place(lstShow, 135, 330, 1350, 1590);
    cmdShow[0] = button(fraShow, QStringLiteral("cmdShow0"), QStringLiteral("Remove"));
    place(cmdShow[0], 1620, 330, 1155, 375);
    cmdShow[1] = button(fraShow, QStringLiteral("cmdShow1"), QStringLiteral("Remove All"));
    place(cmdShow[1], 1620, 840, 1155, 375);

    fraAvail = frame(this, "fraAvail", QStringLiteral("Images on Hard Drive:"));
    place(fraAvail, 3240, 75, 2925, 2070);
    lstAvail = new QListWidget(fraAvail);
    lstAvail->setObjectName(QStringLiteral("lstAvail"));
    place(lstAvail, 135, 330, 1350, 1590);
    cmdAvail[0] = button(fraAvail, QStringLiteral("cmdAvail0"), QStringLiteral("Add"));
    place(cmdAvail[0], 1620, 330, 1155, 375);
    cmdAvail[1] = button(fraAvail, QStringLiteral("cmdAvail1"), QStringLiteral("Add All"));
    place(cmdAvail[1], 1620, 840, 1155, 375);
    cmdAvail[2] = button(fraAvail, QStringLiteral("cmdAvail2"), QStringLiteral("Delete"));
    place(cmdAvail[2], 1620, 1545, 1155, 375);

    for (QListWidget *list : {lstShow, lstAvail}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        list->viewport()->installEventFilter(this);
    }

    fraPreview = frame(this, "fraPreview", QStringLiteral("Preview"));
    place(fraPreview, 150, 2220, 2925, 3300);
    Shape1 = new QFrame(fraPreview);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setAutoFillBackground(true);
    place(Shape1, 255, 540, 2520, 1680);
    Shape2 = new QFrame(fraPreview);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    Shape2->setAutoFillBackground(true);
    place(Shape2, 135, 420, 2520, 1680);
    imgPreview = new QLabel(fraPreview);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(imgPreview, 135, 420, 2520, 1680);
    const QString previewCaptions[3] = {QStringLiteral("Screen Saver Images"), QStringLiteral("Images on Hard Drive"),
                                        QStringLiteral("Turn Preview Off")};
    for (int i = 0; i < 3; ++i) {
        optPreview[i] = new QRadioButton(previewCaptions[i], fraPreview);
        optPreview[i]->setObjectName(QStringLiteral("optPreview%1").arg(i));
        // Below the tallest panel (the portrait shadow ends at 2340).
        place(optPreview[i], 135, 2430 + i * 270, 2655, 255);
    }

    Frame1 = frame(this, "Frame1", QStringLiteral("Options"));
    place(Frame1, 3240, 2220, 2925, 2025);
    Label2 = label(Frame1, QStringLiteral("Label2"), QStringLiteral("Transition Style:"));
    place(Label2, 150, 270, 1635, 195);
    cboTrans = new QComboBox(Frame1);
    cboTrans->setObjectName(QStringLiteral("cboTrans"));
    place(cboTrans, 150, 525, 2640, 300);
    fraSpeed = frame(Frame1, "fraSpeed", QStringLiteral("Display Speed"));
    place(fraSpeed, 150, 900, 2640, 975);
    Label1[0] = label(fraSpeed, QStringLiteral("Label1_0"), QStringLiteral("Slow"));
    place(Label1[0], 105, 330, 495, 195);
    Label1[1] = label(fraSpeed, QStringLiteral("Label1_1"), QStringLiteral("Fast"));
    place(Label1[1], 2160, 330, 375, 195);
    srlSpeed = new QScrollBar(Qt::Horizontal, fraSpeed);
    srlSpeed->setObjectName(QStringLiteral("srlSpeed"));
    srlSpeed->setRange(1, 65);
    srlSpeed->setPageStep(10);
    srlSpeed->setSingleStep(1);
    srlSpeed->setFocusPolicy(Qt::StrongFocus);
    place(srlSpeed, 120, 600, 2415, 255);

    Frame2 = frame(this, "Frame2", QStringLiteral("Sound Track:"));
    place(Frame2, 3240, 4335, 2925, 1185);
    cboSound = new QComboBox(Frame2);
    cboSound->setObjectName(QStringLiteral("cboSound"));
    place(cboSound, 120, 270, 2685, 300);
    cmdSound = button(Frame2, QStringLiteral("cmdSound"), QStringLiteral("&Play"));
    place(cmdSound, 1650, 690, 1155, 375);

    const QString mainCaptions[3] = {QStringLiteral("&Ok"), QStringLiteral("&Cancel"), QStringLiteral("&Help")};
    const int mainLeft[3] = {1275, 2595, 3945};
    for (int i = 0; i < 3; ++i) {
        cmdMain[i] = button(this, QStringLiteral("cmdMain%1").arg(i), mainCaptions[i]);
        place(cmdMain[i], mainLeft[i], 5685, 1155, 375);
    }
    cmdMain[0]->setDefault(true);

    mmSndTrack = new MMControl(this);
    mmSndTrack->setObjectName(QStringLiteral("mmSndTrack"));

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
                         48, QStringLiteral("Save Error"));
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
                             48, QStringLiteral("Save Error"));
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
    srlSpeed->setValue(65 - g.Speed);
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
    if (m_activating || m_unloaded) {
        return;
    }
    m_activating = true;
    platform::DoEvents();
    setPointer(platform::screen::PointerDefault);
    if (FirstActivation && !m_unloaded) {
        FirstActivation = false;
        cmdMain[0]->setFocus();
        if (lstAvail->count() == 0) {
            m_activating = false;
            Form_Unload();
            done(QDialog::Rejected);
            return;
        }
        if (listIndex(lstShow) >= 0) {
            selectPreview(0);
        }
        traceWindow("frmSetup", "ready");
    }
    m_activating = false;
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
    if (hourglass()) {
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
                                            36, QStringLiteral("Delete Available Image"));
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
                         48, QStringLiteral("Delete Available Image"));
    } else if (result == pictures::DeleteResult::Failed) {
        platform::MsgBox(QStringLiteral("Unable to delete the ") + name
                             + QStringLiteral(" image from your hard drive.  Check that the image folder can be "
                                              "written to."),
                         48, QStringLiteral("Delete Available Image"));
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
                     48, QStringLiteral("No Available Images"));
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
        platform::WinHelp(this, platform::app::helpFile(), platform::HELP_CONTEXT, 35);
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
    cmdSound->setEnabled(cboSound->currentIndex() != 0);
}

void frmSetup::SaveAndClose(int save)
{
    // The pointer test alone is not enough: a message box or the copy window
    // closing re-activates the dialog, which sets the default pointer again.
    if (m_unloaded || m_saving || hourglass()) {
        return;
    }
    m_saving = true;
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
                         48, QStringLiteral("Save Error"));
    }
}

void frmSetup::installSoundtrack()
{
    Globals &g = globals();
    const int n = cboSound->currentIndex();
    if (n == g.Sound || n <= 0) {
        return;
    }
    // Without a CD folder setting there is no CD to look on.
    if (g.CdSoundDir.isEmpty() || utillib::fcount(g.CdSoundDir + QStringLiteral("Track1.Wav")) == 0) {
        selectSound(g.Sound >= 0 && g.Sound < cboSound->count() ? g.Sound : 0);
        platform::Beep();
        platform::MsgBox(NoCdText, 48, QStringLiteral("Play Soundtrack"));
        return;
    }
    g.TrackFile = g.CdSoundDir + QStringLiteral("Track") + QString::number(n) + QStringLiteral(".wav");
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
        options.speed = 65 - srlSpeed->value();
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
                         48, QStringLiteral("Save Error"));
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
                         48, QStringLiteral("Save Error"));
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
                         48, QStringLiteral("Save Error"));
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
    if (m_optPreviewBusy) {
        return;
    }
    m_optPreviewBusy = true;
    clearPreview();
    if (index == 0 || index == 1) {
        setPreviewColours(true);
        if (index == 0 && listIndex(lstShow) >= 0) {
            ShowPreview(true);
        } else if (index == 1 && listIndex(lstAvail) >= 0) {
            ShowPreview(false);
        }
    } else {
        setPreviewColours(false);
    }
    m_optPreviewBusy = false;
}

void frmSetup::lstAvail_Click()
{
    if (m_lstAvailBusy) {
        return;
    }
    m_lstAvailBusy = true;
    if (optPreview[1]->isChecked() && listIndex(lstAvail) >= 0) {
        ShowPreview(false);
    }
    m_lstAvailBusy = false;
}

void frmSetup::lstShow_Click()
{
    if (m_lstShowBusy) {
        return;
    }
    m_lstShowBusy = true;
    if (optPreview[0]->isChecked() && listIndex(lstShow) >= 0) {
        ShowPreview(true);
    }
    m_lstShowBusy = false;
}

void frmSetup::ShowPreview(bool fromShow)
{
    setPointer(platform::screen::PointerHourglass);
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
            if (landscape) {
                place(Shape1, 255, 540, 2520, 1680);
            } else {
                place(Shape1, 795, 375, 1360, 2040);
            }
            Shape2->hide();
            if (landscape) {
                place(Shape2, 135, 420, 2520, 1680);
                place(imgPreview, 135, 420, 2520, 1680);
            } else {
                place(Shape2, 720, 300, 1357, 2015);
                imgPreview->move(pixelsX(720), pixelsY(300));
            }
            Shape1->show();
            Shape2->show();
            imgPreview->show();
        }
    }
    platform::DoEvents();
    imgPreview->show();
    setPointer(platform::screen::PointerDefault);
}

// ---- Soundtrack audition ----

void frmSetup::cmdSound_Click()
{
    if (m_cmdSoundBusy) {
        return;
    }
    Globals &g = globals();
    const int n = cboSound->currentIndex();
    if (n <= 0) {
        return;
    }
    m_cmdSoundBusy = true;
    if (!TrackFilesFound) {
        if (g.CdSoundDir.isEmpty() || utillib::fcount(g.CdSoundDir + QStringLiteral("Track1.Wav")) == 0) {
            platform::Beep();
            platform::MsgBox(NoCdText, 48, QStringLiteral("Play Soundtrack"));
            m_cmdSoundBusy = false;
            return;
        }
        TrackFilesFound = true;
    }
    if (n != LoadedTrack) {
        LoadedTrack = n;
        g.TrackFile = g.CdSoundDir + QStringLiteral("Track") + QString::number(n) + QStringLiteral(".wav");
        g.SoundOpen = -1;
        setPointer(platform::screen::PointerHourglass);
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Close"));
        OpenSound();
        setPointer(platform::screen::PointerDefault);
    }
    if (cmdSound->text() == QStringLiteral("Stop")) {
        StopSound();
        cmdSound->setText(QStringLiteral("Play"));
    } else {
        PlaySound();
        cmdSound->setText(QStringLiteral("Stop"));
    }
    m_cmdSoundBusy = false;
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
