#include "frmsetup.h"

#include "frmsetup_p.h"

#include "components/mmcontrol/mmcontrol.h"
#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/process/arguments.h"
#include "platform/process/termination.h"
#include "platform/process/trace.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/help.h"
#include "platform/win16/screen.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

// The dialog's construction from the design, its opening and activation, the
// selections the code makes, and the window's events. The lists, the preview,
// the options, the soundtrack and saving each have a file of their own.

using setup::pixelsX;
using setup::pixelsY;

namespace {

// The size the dialog shrinks to when it has no pictures to offer: one pixel at 15 twips a pixel.
constexpr int SmallestTwips = 15;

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

/** Selects row index of the list (none for -1) without the list's signals. */
void selectRowSilently(QListWidget *list, int index)
{
    const QSignalBlocker blocker(list);
    if (index < 0) {
        list->clearSelection();
        list->setCurrentRow(-1);
    } else {
        list->setCurrentRow(index);
    }
}

void traceWindow(const char *name, const char *what)
{
    platform::trace::event("window", {{QStringLiteral("name"), QString::fromLatin1(name)},
                                      {QStringLiteral("event"), QString::fromLatin1(what)}});
}

} // namespace

frmSetup::frmSetup(const Settings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_sound(settings.Sound)
{
    setupControls();
    setupTabOrder();
    // Ended by the desktop: close the audition device and the help window as Cancel would.
    platform::app::onTerminate(
        [this] {
            closeAudition();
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
    setFixedSize(pixelsX(setup::FormWidth), pixelsY(setup::FormHeight));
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
    srlSpeed->setRange(setup::SpeedFirst, setup::SpeedLast);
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
    for (const setup::DesignPlace &row : setup::Layout) {
        auto *control = findChild<QWidget *>(QLatin1StringView(row.name));
        Q_ASSERT(control);
        setup::place(control, row.twips);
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
    cmdSound->setEnabled(cboSound->currentIndex() != setup::NoSoundtrack);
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
    selectRowSilently(lstShow, index);
    lstShow_Click();
}

void frmSetup::selectAvail(int index)
{
    selectRowSilently(lstAvail, index);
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

// ---- Opening and activation ----

void frmSetup::Form_Load()
{
    FirstActivation = true;
    // Until the first activation: the dialog's commands wait for it to go.
    setup::showHourglass();

    const int top = (platform::screen::height() - setup::FormHeight) / 2;
    const int left = (platform::screen::width() - setup::FormWidth) / 2;
    move(pixelsX(left), pixelsY(top));

    ScanAvailable();
    if (lstAvail->count() > 0) {
        selectAvail(0);
    } else {
        // Out of sight until the first activation closes it.
        setMinimumSize(0, 0);
        setFixedSize(std::max(pixelsX(SmallestTwips), 1), std::max(pixelsY(SmallestTwips), 1));
        move(0, pixelsY(-100));
    }
    selectPreview(PreviewOff);
    fillOptions();

    const QString catalogue = pictures::cataloguePath(m_settings.ImageDir);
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
    setup::showDefaultPointer();
    if (FirstActivation && !m_unloaded) {
        FirstActivation = false;
        cmdMain[MainOk]->setFocus();
        if (lstAvail->count() == 0) {
            Form_Unload();
            done(QDialog::Rejected);
            return;
        }
        if (listIndex(lstShow) >= 0) {
            selectPreview(PreviewShowList);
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
    if (m_settings.SetupMode) {
        platform::WinHelp(this, platform::app::helpFile(), platform::HELP_QUIT, 0);
    }
    setup::showDefaultPointer();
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
    cmdMain_Click(MainCancel);
}

void frmSetup::reject()
{
    if (m_unloaded) {
        QDialog::reject();
        return;
    }
    cmdMain_Click(MainCancel);
}
