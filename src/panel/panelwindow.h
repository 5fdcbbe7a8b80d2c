#pragma once

#include "saverlist.h"

#include <QDBusConnection>
#include <QLabel>
#include <QWidget>

#include <functional>

class IdleState;
class QCheckBox;
class QComboBox;
class QProcess;
class QPushButton;
class QSpinBox;

/** The black frame the chosen saver draws its preview in, with a line of text while none runs. */
class PreviewFrame : public QWidget {
    Q_OBJECT
public:
    explicit PreviewFrame(QWidget *parent = nullptr);
    void setMessage(const QString &message);
    /** A picture to show in place of a running saver, with the message below it; null for none. */
    void setStill(const QImage &still);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
    QImage m_still;
};

/** A one-line label that keeps its width: text too long for it ends in "...", and shows whole as its tooltip. */
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
};

/**
 * The screen-saver panel: chooses the desktop's saver (system.ini's [boot]
 * scrnsave.exe), its idle time (win.ini's [windows] ScreenSaveTimeOut) and
 * whether it is on (the live state and win.ini's ScreenSaveActive), and the
 * show's own switches (Solvenna.ini's FILL_SCREEN and ALL_MONITORS), each
 * written as soon as it is changed; shows the chosen saver in a preview frame
 * (run with XSCREENSAVER_WINDOW naming the frame), runs it with "/c" (Setup)
 * and "/s" (Test), and tells what the idle runner is doing.
 *
 * One Solvenna runs at a time, so the preview ends before Setup or Test
 * starts and comes back when they end. Traces "savers" (entries: the
 * list's entries in order, chosen: the place of the chosen one) each time the
 * settings are read, "preview" (program, window,
 * width, height; off X program, still: whether a still stands in for it, width, height), "run" (program, argument),
 * "idle_state" (text: the line shown) and "window" (name "panel", event "ready").
 */
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    /** systemFolders: where installed saver programs are looked for; bus: where the idle runner is asked. */
    PanelWindow(const QStringList &systemFolders, const QDBusConnection &bus, QWidget *parent = nullptr);
    ~PanelWindow() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setupWidgets();
    void setupActions();
    /** Reads the settings afresh into the controls, and previews the chosen saver. */
    void loadSettings();
    void updateActions();
    void updateIdleState();

    void chooseSaver(int index);
    void setMinutes(int minutes);
    void setActive(bool active);
    void setShowSwitch(panel::ShowSwitch which, bool on);
    void updateMinutesSuffix();
    void failed(const QString &what);

    QString chosenProgram() const;
    void startPreview();
    /** Ends the preview (SIGTERM) and calls then once it has ended, or at once when none runs. */
    void stopPreview(std::function<void()> then = {});
    /** Runs the chosen saver with argument in the foreground (Test, Setup). */
    void runChosen(const QString &argument);
    void endChildren();

    const QStringList m_systemFolders;
    QList<panel::Saver> m_savers;

    QComboBox *m_saverList = nullptr;
    QPushButton *m_setup = nullptr;
    QPushButton *m_test = nullptr;
    QSpinBox *m_minutes = nullptr;
    QCheckBox *m_active = nullptr;
    QCheckBox *m_fillScreen = nullptr;
    QCheckBox *m_allMonitors = nullptr;
    bool m_hasSettings = false;
    ElidingLabel *m_idleLabel = nullptr;
    QPushButton *m_close = nullptr;
    PreviewFrame *m_frame = nullptr;
    IdleState *m_idle = nullptr;

    QProcess *m_preview = nullptr;
    QString m_previewProgram;
    bool m_previewStopping = false;
    std::function<void()> m_afterPreview;
    QProcess *m_foreground = nullptr;
    bool m_shown = false;
    bool m_closing = false;
};
