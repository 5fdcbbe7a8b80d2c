#include "panelwindow.h"

#include "idlestate.h"
#include "previewstill.h"

#include "platform/process/trace.h"
#include "platform/win16/dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <csignal>

#include <sys/prctl.h>

namespace {

/** The preview's size: what a manager's preview window offers, a quarter of a 640 x 480 show. */
constexpr QSize PreviewSize(320, 240);
/** How long a saver has to end after SIGTERM before it is killed. */
constexpr int EndGraceMs = 3000;

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the preview is run inside a window; the panel's own value, if any, is not passed on.
    env.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
    return env;
}

/** Ends a child: SIGTERM, then SIGKILL when it has not ended within the grace time. */
void endNow(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning) {
        return;
    }
    process->terminate();
    if (!process->waitForFinished(EndGraceMs)) {
        process->kill();
        process->waitForFinished(EndGraceMs);
    }
}

} // namespace

PreviewFrame::PreviewFrame(QWidget *parent)
    : QWidget(parent)
{
    // A window of its own on the X server, for the saver to put its window in.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setFixedSize(PreviewSize);
}

void PreviewFrame::setMessage(const QString &message)
{
    m_message = message;
    update();
}

void PreviewFrame::setStill(const QImage &still)
{
    m_still = still;
    update();
}

void PreviewFrame::paintEvent(QPaintEvent *)
{
    // The saver's window covers this one while it runs; X keeps the painting below it.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::lightGray);
    if (m_still.isNull()) {
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_message);
        return;
    }
    painter.drawImage(rect(), m_still);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    painter.drawText(rect().adjusted(4, 4, -4, -2), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, m_message);
}

ElidingLabel::ElidingLabel(QWidget *parent)
    : QLabel(parent)
{
    // Laid out without regard to its text's width, so that a long line cannot widen the panel.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
}

void ElidingLabel::setFullText(const QString &text)
{
    m_full = text;
    setToolTip(text);
    elide();
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide()
{
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, contentsRect().width())));
}

PanelWindow::PanelWindow(const QStringList &systemFolders, const QDBusConnection &bus, QWidget *parent)
    : QWidget(parent)
    , m_systemFolders(systemFolders)
    , m_idle(new IdleState(bus, this))
{
    setupWidgets();
    setupActions();
    loadSettings();
    updateIdleState();
}

PanelWindow::~PanelWindow()
{
    endChildren();
}

void PanelWindow::setupWidgets()
{
    setWindowTitle(tr("Screen Saver"));

    m_frame = new PreviewFrame(this);
    m_saverList = new QComboBox(this);
    m_saverList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_setup = new QPushButton(tr("Set&up..."), this);
    m_test = new QPushButton(tr("&Test"), this);
    m_minutes = new QSpinBox(this);
    m_minutes->setRange(0, 999);
    m_minutes->setSpecialValueText(tr("Never"));
    // Written when the user is done with the value (Return, leaving the box, the arrows), not per digit.
    m_minutes->setKeyboardTracking(false);
    m_minutes->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_active = new QCheckBox(tr("Screen saver &on"), this);
    m_fillScreen = new QCheckBox(tr("&Fill large screens"), this);
    m_fillScreen->setToolTip(tr("Solvenna scales its show to fill a screen larger than 800 x 600"));
    m_allMonitors = new QCheckBox(tr("Pictures on every &monitor"), this);
    m_allMonitors->setToolTip(tr("Solvenna shows the pictures on each monitor, not only on the primary one"));
    m_idleLabel = new ElidingLabel(this);
    m_close = new QPushButton(tr("&Close"), this);

    auto *saverRow = new QHBoxLayout;
    saverRow->addWidget(m_saverList, 1);
    saverRow->addWidget(m_setup);
    saverRow->addWidget(m_test);

    auto *form = new QFormLayout;
    auto *saverLabel = new QLabel(tr("&Screen saver:"), this);
    saverLabel->setBuddy(m_saverList);
    form->addRow(saverLabel, saverRow);
    auto *waitLabel = new QLabel(tr("&Wait:"), this);
    waitLabel->setBuddy(m_minutes);
    form->addRow(waitLabel, m_minutes);
    form->addRow(QString(), m_active);
    form->addRow(tr("Solvenna:"), m_fillScreen);
    form->addRow(QString(), m_allMonitors);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_idleLabel, 1);
    bottom->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_frame, 0, Qt::AlignHCenter);
    layout->addLayout(form);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PanelWindow::setupActions()
{
    // activated and clicked come from the user alone; loading the settings moves the controls silently.
    connect(m_saverList, &QComboBox::activated, this, &PanelWindow::chooseSaver);
    connect(m_minutes, &QSpinBox::valueChanged, this, &PanelWindow::setMinutes);
    connect(m_active, &QCheckBox::clicked, this, &PanelWindow::setActive);
    connect(m_fillScreen, &QCheckBox::clicked, this,
            [this](bool on) { setShowSwitch(panel::ShowSwitch::FillScreen, on); });
    connect(m_allMonitors, &QCheckBox::clicked, this,
            [this](bool on) { setShowSwitch(panel::ShowSwitch::AllMonitors, on); });
    connect(m_setup, &QPushButton::clicked, this, [this] { runChosen(QStringLiteral("/c")); });
    connect(m_test, &QPushButton::clicked, this, [this] { runChosen(QStringLiteral("/s")); });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_idle, &IdleState::changed, this, &PanelWindow::updateIdleState);
}

void PanelWindow::loadSettings()
{
    m_savers = panel::findSavers(m_systemFolders);
    const QString entry = panel::saverEntry();
    qsizetype chosen = panel::indexOfEntry(m_savers, entry);
    if (chosen < 0) {
        m_savers.append(panel::unlistedSaver(entry));
        chosen = m_savers.size() - 1;
    }
    {
        const QSignalBlocker blockList(m_saverList);
        m_saverList->clear();
        for (const panel::Saver &saver : std::as_const(m_savers)) {
            m_saverList->addItem(saver.label);
        }
        m_saverList->setCurrentIndex(static_cast<int>(chosen));
    }
    QJsonArray entries;
    for (const panel::Saver &saver : std::as_const(m_savers)) {
        entries.append(saver.entry);
    }
    platform::trace::event("savers", {{QStringLiteral("entries"), entries}, {QStringLiteral("chosen"), chosen}});
    {
        const QSignalBlocker blockMinutes(m_minutes);
        m_minutes->setValue(panel::timeoutMinutes());
    }
    updateMinutesSuffix();
    m_active->setChecked(panel::saverActive());
    const std::optional<panel::ShowSwitches> switches = panel::showSwitches();
    m_hasSettings = switches.has_value();
    m_fillScreen->setChecked(switches && switches->fillScreen);
    m_allMonitors->setChecked(switches && switches->allMonitors);
    updateActions();
    if (m_shown && chosenProgram() != m_previewProgram) {
        stopPreview([this] { startPreview(); });
    }
}

void PanelWindow::updateActions()
{
    const bool idle = !m_foreground;
    const bool runnable = !chosenProgram().isEmpty();
    m_saverList->setEnabled(idle);
    m_setup->setEnabled(idle && runnable);
    m_test->setEnabled(idle && runnable);
    m_minutes->setEnabled(idle);
    m_active->setEnabled(idle);
    m_fillScreen->setEnabled(idle && m_hasSettings);
    m_allMonitors->setEnabled(idle && m_hasSettings);
}

void PanelWindow::updateIdleState()
{
    const QString text = IdleState::describe(m_idle->snapshot());
    if (text != m_idleLabel->fullText()) {
        m_idleLabel->setFullText(text);
        platform::trace::event("idle_state", {{QStringLiteral("text"), text}});
    }
}

QString PanelWindow::chosenProgram() const
{
    const int index = m_saverList->currentIndex();
    return index >= 0 && index < m_savers.size() ? m_savers[index].hostPath : QString();
}

void PanelWindow::chooseSaver(int index)
{
    if (index < 0 || index >= m_savers.size()) {
        return;
    }
    if (m_savers[index].entry.compare(panel::saverEntry().trimmed(), Qt::CaseInsensitive) != 0
        && !panel::setSaverEntry(m_savers[index].entry)) {
        failed(tr("The screen saver could not be saved in system.ini."));
        return;
    }
    updateActions();
    if (chosenProgram() != m_previewProgram || !m_preview) {
        stopPreview([this] { startPreview(); });
    }
}

void PanelWindow::updateMinutesSuffix()
{
    m_minutes->setSuffix(m_minutes->value() == 1 ? tr(" minute") : tr(" minutes"));
}

void PanelWindow::setShowSwitch(panel::ShowSwitch which, bool on)
{
    if (!panel::setShowSwitch(which, on)) {
        failed(tr("The choice could not be saved in Solvenna.ini."));
        return;
    }
    // The show reads its settings when it starts: the preview starts again to show the change.
    stopPreview([this] { startPreview(); });
}

void PanelWindow::setMinutes(int minutes)
{
    updateMinutesSuffix();
    if (!panel::setTimeoutMinutes(minutes)) {
        failed(tr("The idle time could not be saved in win.ini."));
    }
}

void PanelWindow::setActive(bool active)
{
    if (!panel::setSaverActive(active)) {
        failed(tr("The screen saver could not be switched %1.").arg(active ? tr("on") : tr("off")));
    }
}

void PanelWindow::failed(const QString &what)
{
    platform::MsgBox(what, platform::MB_ICONEXCLAMATION, tr("Screen Saver"));
    loadSettings();
}

void PanelWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown) {
        return;
    }
    m_shown = true;
    // Once the frame is on the screen, so that the saver finds its window.
    QTimer::singleShot(0, this, [this] {
        startPreview();
        platform::trace::event("window", {{QStringLiteral("name"), QStringLiteral("panel")},
                                          {QStringLiteral("event"), QStringLiteral("ready")}});
    });
}

void PanelWindow::closeEvent(QCloseEvent *event)
{
    endChildren();
    QWidget::closeEvent(event);
}

void PanelWindow::startPreview()
{
    if (m_preview || m_foreground || m_closing) {
        return;
    }
    const QString program = chosenProgram();
    m_previewProgram = program;
    m_frame->setStill({});
    if (program.isEmpty()) {
        m_frame->setMessage(m_saverList->currentIndex() == 0 ? QString() : tr("This saver cannot be run."));
        return;
    }
    // Off X the frame is no X window: a saver given its id would not find it and cover the whole screen.
    // Solvenna's first picture is then drawn here as the show would place it on this screen.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        const bool solvenna = QFileInfo(program).canonicalFilePath().endsWith(QLatin1String("/sssolven"));
        const std::optional<Settings> settings = solvenna ? panel::showSettings() : std::nullopt;
        const QImage still = settings ? panel::previewStill(*settings, screen()->size(), PreviewSize) : QImage();
        m_frame->setStill(still);
        m_frame->setMessage(still.isNull() ? tr("No preview on this display.")
                                           : tr("The first picture as the show places it: no live preview here."));
        platform::trace::event("preview", {{QStringLiteral("program"), program},
                                           {QStringLiteral("still"), !still.isNull()},
                                           {QStringLiteral("width"), m_frame->width()},
                                           {QStringLiteral("height"), m_frame->height()}});
        return;
    }
    const WId window = m_frame->winId();
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("XSCREENSAVER_WINDOW"), QString::number(window));
    m_preview = new QProcess(this);
    m_preview->setProcessEnvironment(env);
    m_preview->setProcessChannelMode(QProcess::ForwardedChannels);
    // The preview must not outlive the panel, even one that is killed: it would hold the saver's
    // single-instance lock and keep the real saver from starting.
    m_preview->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QProcess *preview = m_preview;
    connect(preview, &QProcess::finished, this, [this, preview] {
        preview->deleteLater();
        if (preview != m_preview) {
            return;
        }
        m_preview = nullptr;
        if (m_closing) {
            return;
        }
        const bool stopped = m_previewStopping;
        m_previewStopping = false;
        if (stopped) {
            if (auto then = std::exchange(m_afterPreview, {})) {
                then();
            }
            return;
        }
        // It ended by itself: a saver with nothing to show may have switched the desktop's saver off.
        m_frame->setMessage(tr("The saver has ended."));
        loadSettings();
    });
    connect(preview, &QProcess::errorOccurred, this, [this, preview](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && preview == m_preview) {
            m_preview = nullptr;
            preview->deleteLater();
            m_frame->setMessage(tr("This saver cannot be run."));
        }
    });
    m_frame->setStill({});
    m_frame->setMessage(QString());
    platform::trace::event("preview", {{QStringLiteral("program"), program},
                                       {QStringLiteral("window"), static_cast<qint64>(window)},
                                       {QStringLiteral("width"), m_frame->width()},
                                       {QStringLiteral("height"), m_frame->height()}});
    preview->start(program, {QStringLiteral("/p"), QString::number(window)});
}

void PanelWindow::stopPreview(std::function<void()> then)
{
    if (!m_preview) {
        m_previewProgram.clear();
        if (then) {
            then();
        }
        return;
    }
    m_afterPreview = std::move(then);
    if (m_previewStopping) {
        return;
    }
    m_previewStopping = true;
    m_previewProgram.clear();
    m_preview->terminate();
    QTimer::singleShot(EndGraceMs, m_preview, &QProcess::kill);
}

void PanelWindow::runChosen(const QString &argument)
{
    const QString program = chosenProgram();
    if (program.isEmpty() || m_foreground) {
        return;
    }
    m_foreground = new QProcess(this);
    m_foreground->setProcessEnvironment(childEnvironment());
    m_foreground->setProcessChannelMode(QProcess::ForwardedChannels);
    updateActions();
    QProcess *child = m_foreground;
    const auto ended = [this, child] {
        if (child != m_foreground) {
            return;
        }
        m_foreground = nullptr;
        child->deleteLater();
        if (m_closing) {
            return;
        }
        // Setup may have changed the saver, and a saver with nothing to show switches it off.
        loadSettings();
        startPreview();
    };
    connect(child, &QProcess::finished, this, ended);
    connect(child, &QProcess::errorOccurred, this, [this, ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            ended();
            failed(tr("The screen saver could not be started."));
        }
    });
    // One Solvenna runs at a time: the preview goes first.
    stopPreview([this, child, program, argument] {
        m_frame->setStill({});
        m_frame->setMessage(argument == QLatin1String("/c") ? tr("Setting up...") : tr("Testing..."));
        platform::trace::event("run", {{QStringLiteral("program"), program}, {QStringLiteral("argument"), argument}});
        child->start(program, {argument});
    });
}

void PanelWindow::endChildren()
{
    m_closing = true;
    m_afterPreview = {};
    endNow(m_preview);
    endNow(m_foreground);
}
