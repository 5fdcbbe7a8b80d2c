#pragma once

#include <QObject>
#include <QString>

#include <memory>

/**
 * The multimedia control: plays one wave file through SDL's audio, driven the
 * way the old MCI control was, by setting properties and then a command:
 *
 *     mm.setWait(true);
 *     mm.setCommand(QStringLiteral("Stop"));
 *
 * Notify and Wait apply to the next command only and are False again after
 * it. Commands: "Open" (FileName with DeviceType "WaveAudio"), "Play" (from
 * the current position to the end), "Stop" (stays at the current position),
 * "Prev" (stops and moves back to the start), "Close". Other commands, and
 * every command but "Open" while nothing is open, do nothing.
 *
 * Errors are never reported: a missing audio device, a missing or unreadable
 * file or one that is not a wave file leaves the control not open.
 *
 * Done() is raised, always queued on the control's thread and never from the
 * audio thread:
 *  - when a play reaches the end of the file (also a "Play" sent at the end),
 *    whatever Notify was;
 *  - after any other command sent with Notify True, once it has completed.
 * A play that is stopped, rewound or closed before its end raises nothing.
 *
 * Commands must be sent from the control's thread.
 */
class MMControl : public QObject {
    Q_OBJECT

public:
    /** Mode() texts. */
    static inline const QString ModeNotOpen = QStringLiteral("Not Open");
    static inline const QString ModeStop = QStringLiteral("Stop");
    static inline const QString ModePlay = QStringLiteral("Play");

    explicit MMControl(QObject *parent = nullptr);
    ~MMControl() override;

    /** Raise Done() after the next command. */
    void setNotify(bool on);
    bool Notify() const;

    /** Let the next command return only when it has finished ("Play": at the end of the file). */
    void setWait(bool on);
    bool Wait() const;

    /** Accepted for the old interface; every control has an audio stream of its own. */
    void setShareable(bool on);
    bool Shareable() const;

    /** "WaveAudio" (case ignored), or empty, which means the same. */
    void setDeviceType(const QString &type);
    QString DeviceType() const;

    /** The wave file for "Open": a DOS path (C:\SOLVENNA\IMAGES\SndTrack.Wav) or a host path. */
    void setFileName(const QString &path);
    QString FileName() const;

    /** Executes a command; see the class comment. Resets Notify and Wait. */
    void setCommand(const QString &command);
    /** @return the last command sent. */
    QString Command() const;

    /** @return the play position in milliseconds from the start of the file; 0 when not open. */
    qint32 Position() const;
    /** @return the length of the open file in milliseconds; 0 when not open. */
    qint32 Length() const;

    /** @return "Not Open", "Stop" (open, not playing) or "Play". */
    QString Mode() const;

    /** Opens path as a wave file for one listener: no Done() for the open, which returns once it is done. */
    void openWaveFile(const QString &path);
    /** Starts the open file again from its start, waiting for the stop and the rewind, not for the play. */
    void playFromTheStart();

signals:
    /** A play has reached the end of the file, or a command sent with Notify True has completed. */
    void Done();

private:
    struct Device;

    /** @return an empty text on success, else why the file could not be opened. */
    QString open();
    void play(bool wait);
    void stop();
    void rewind();
    void close();
    void finishPlay(quint64 playId);
    void raiseDone();

    bool m_notify = false;
    bool m_wait = false;
    bool m_shareable = false;
    QString m_deviceType;
    QString m_fileName;
    QString m_command;
    quint64 m_lastPlayId = 0;
    std::unique_ptr<Device> m_device;
};
