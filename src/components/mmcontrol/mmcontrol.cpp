#include "mmcontrol.h"

#include "platform/process/trace.h"
#include "platform/win16/dospath.h"

#include <QFile>
#include <QJsonObject>
#include <QLibrary>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/**
 * SDL, loaded at the first "Open": a show without a soundtrack never maps the
 * library and the audio stack it brings (sound servers, codecs, Wayland),
 * which would otherwise be loaded and relocated before the first picture.
 * Each call below goes through the pointer of the same name.
 */
struct Sdl {
#define SOLVENNA_SDL_FUNCTIONS(F)                                                                                      \
    F(SDL_SetHintWithPriority)                                                                                         \
    F(SDL_InitSubSystem)                                                                                               \
    F(SDL_GetError)                                                                                                    \
    F(SDL_RWFromFP)                                                                                                    \
    F(SDL_LoadWAV_RW)                                                                                                  \
    F(SDL_FreeWAV)                                                                                                     \
    F(SDL_OpenAudioDevice)                                                                                             \
    F(SDL_CloseAudioDevice)                                                                                            \
    F(SDL_PauseAudioDevice)                                                                                            \
    F(SDL_LockAudioDevice)                                                                                             \
    F(SDL_UnlockAudioDevice)
#define SOLVENNA_SDL_POINTER(name) decltype(&::name) name = nullptr;
    SOLVENNA_SDL_FUNCTIONS(SOLVENNA_SDL_POINTER)
#undef SOLVENNA_SDL_POINTER

    /** Why SDL cannot be used; empty once every function is found. */
    QString missing;

    Sdl()
    {
        // The run-time name of the SDL 2 library, the one its package installs.
        QLibrary library(QStringLiteral("SDL2-2.0"), 0);
        if (!library.load()) {
            missing = library.errorString();
            return;
        }
        // The library stays loaded for the life of the process (QLibrary unloads only when asked).
#define SOLVENNA_SDL_RESOLVE(name)                                                                                     \
    name = reinterpret_cast<decltype(name)>(library.resolve(#name));                                                  \
    if (!name && missing.isEmpty()) {                                                                                  \
        missing = QStringLiteral("the SDL library lacks " #name);                                                      \
    }
        SOLVENNA_SDL_FUNCTIONS(SOLVENNA_SDL_RESOLVE)
#undef SOLVENNA_SDL_RESOLVE
    }
#undef SOLVENNA_SDL_FUNCTIONS
};

/** SDL once loaded; only the control's thread and SDL's audio threads (after Open) use it. */
const Sdl &sdl()
{
    static const Sdl loaded;
    return loaded;
}

/**
 * SDL's audio is started at the first "Open" and kept for the rest of the process.
 * @return an empty text when it runs, else why it does not.
 */
QString audioError()
{
    static const QString error = []() -> QString {
        const Sdl &s = sdl();
        if (!s.missing.isEmpty()) {
            return s.missing;
        }
        // Audio brings up SDL's event subsystem, whose SIGINT and SIGTERM handlers would
        // only queue a quit event that nobody reads: the program handles those itself.
        s.SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
        return s.SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? QString() : QString::fromUtf8(s.SDL_GetError());
    }();
    return error;
}

/**
 * Opens a wave file for SDL only when it is a regular file, without blocking on
 * the way: a FIFO would wait for a writer, a device such as /dev/zero never end.
 */
SDL_RWops *openRegular(const QString &hostPath)
{
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st { };
    FILE *stream = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(stream = ::fdopen(fd, "rb"))) {
        ::close(fd);
        return nullptr;
    }
    SDL_RWops *rw = sdl().SDL_RWFromFP(stream, SDL_TRUE);
    if (!rw) {
        std::fclose(stream);
    }
    return rw;
}

/** A device buffer of about 20 ms, so that Position moves in small steps. */
Uint16 bufferFrames(int frequency)
{
    Uint16 frames = 64;
    while (frames < 4096 && frames < frequency / 50) {
        frames = static_cast<Uint16>(frames * 2);
    }
    return frames;
}

} // namespace

/**
 * One open wave file and the SDL device that plays it. The audio thread runs
 * feed() with the device lock held; the control takes the same lock whenever
 * it changes more than one field at a time.
 */
struct MMControl::Device {
    MMControl *owner = nullptr;
    SDL_AudioDeviceID id = 0;
    Uint8 *samples = nullptr;
    Uint32 length = 0; // bytes, whole frames
    Uint32 frameBytes = 1;
    int frequency = 1;
    Uint8 silence = 0;

    std::atomic<Uint32> position{0}; // bytes
    std::atomic<bool> playing{false};
    std::atomic<quint64> playId{0};

    std::mutex endMutex;
    std::condition_variable ended;

    ~Device()
    {
        // Closing joins the audio thread, so feed() never sees freed samples.
        if (id != 0) {
            sdl().SDL_CloseAudioDevice(id);
        }
        if (samples) {
            sdl().SDL_FreeWAV(samples);
        }
    }

    qint32 toMs(Uint32 bytes) const { return static_cast<qint32>(qint64(bytes / frameBytes) * 1000 / frequency); }

    static void SDLCALL feed(void *user, Uint8 *stream, int len);
};

void SDLCALL MMControl::Device::feed(void *user, Uint8 *stream, int len)
{
    auto *d = static_cast<Device *>(user);
    const Uint32 wanted = static_cast<Uint32>(len);
    Uint32 copied = 0;
    if (d->playing.load()) {
        const Uint32 pos = d->position.load();
        copied = std::min(wanted, d->length - pos);
        std::memcpy(stream, d->samples + pos, copied);
        d->position.store(pos + copied);
    }
    std::memset(stream + copied, d->silence, wanted - copied);

    if (d->playing.load() && d->position.load() >= d->length) {
        d->playing.store(false);
        // Done belongs to the window's thread: hand the end over as a queued call,
        // posted before a waiting "Play" is woken so that it is there when the command returns.
        MMControl *owner = d->owner;
        const quint64 playId = d->playId.load();
        QMetaObject::invokeMethod(
            owner, [owner, playId] { owner->finishPlay(playId); }, Qt::QueuedConnection);
        {
            std::lock_guard lock(d->endMutex);
        }
        d->ended.notify_all();
    }
}

MMControl::MMControl(QObject *parent)
    : QObject(parent)
{
}

MMControl::~MMControl() = default;

void MMControl::setNotify(bool on)
{
    m_notify = on;
}

bool MMControl::Notify() const
{
    return m_notify;
}

void MMControl::setWait(bool on)
{
    m_wait = on;
}

bool MMControl::Wait() const
{
    return m_wait;
}

void MMControl::setShareable(bool on)
{
    m_shareable = on;
}

bool MMControl::Shareable() const
{
    return m_shareable;
}

void MMControl::setDeviceType(const QString &type)
{
    m_deviceType = type;
}

QString MMControl::DeviceType() const
{
    return m_deviceType;
}

void MMControl::setFileName(const QString &path)
{
    m_fileName = path;
}

QString MMControl::FileName() const
{
    return m_fileName;
}

QString MMControl::Command() const
{
    return m_command;
}

qint32 MMControl::Position() const
{
    return m_device ? m_device->toMs(m_device->position.load()) : 0;
}

qint32 MMControl::Length() const
{
    return m_device ? m_device->toMs(m_device->length) : 0;
}

QString MMControl::Mode() const
{
    if (!m_device) {
        return ModeNotOpen;
    }
    return m_device->playing.load() ? ModePlay : ModeStop;
}

void MMControl::openWaveFile(const QString &path)
{
    setNotify(false);
    setWait(true);
    setShareable(false);
    setDeviceType(QStringLiteral("WaveAudio"));
    setFileName(path);
    setCommand(QStringLiteral("Open"));
}

void MMControl::playFromTheStart()
{
    setWait(true);
    setCommand(QStringLiteral("Stop"));
    setWait(true);
    setCommand(QStringLiteral("Prev"));
    setWait(false);
    setCommand(QStringLiteral("Play"));
}

void MMControl::setCommand(const QString &command)
{
    m_command = command;
    const bool notify = m_notify;
    const bool wait = m_wait;
    // Like the old control, the two flags hold for one command only.
    m_notify = false;
    m_wait = false;

    QString result = QStringLiteral("ok");
    bool known = true;
    if (command == QLatin1String("Open")) {
        const QString error = open();
        if (!error.isEmpty()) {
            result = error;
        }
    } else if (!m_device
               && (command == QLatin1String("Play") || command == QLatin1String("Stop")
                   || command == QLatin1String("Prev") || command == QLatin1String("Close"))) {
        result = QStringLiteral("not open");
    } else if (command == QLatin1String("Play")) {
        play(wait);
    } else if (command == QLatin1String("Stop")) {
        stop();
    } else if (command == QLatin1String("Prev")) {
        rewind();
    } else if (command == QLatin1String("Close")) {
        close();
    } else {
        known = false;
        result = QStringLiteral("unknown command");
    }

    platform::trace::event("mci", {{QStringLiteral("command"), command},
                                   {QStringLiteral("file"), m_fileName},
                                   {QStringLiteral("result"), result},
                                   {QStringLiteral("mode"), Mode()},
                                   {QStringLiteral("position"), Position()},
                                   {QStringLiteral("length"), Length()},
                                   {QStringLiteral("wait"), wait},
                                   {QStringLiteral("notify"), notify}});

    // A play reports its own end; every other notified command reports when it returns.
    if (notify && known && command != QLatin1String("Play")) {
        QMetaObject::invokeMethod(this, &MMControl::raiseDone, Qt::QueuedConnection);
    }
}

QString MMControl::open()
{
    close();
    if (!m_deviceType.isEmpty() && m_deviceType.compare(QLatin1String("WaveAudio"), Qt::CaseInsensitive) != 0) {
        return QStringLiteral("unsupported device type");
    }
    if (const QString error = audioError(); !error.isEmpty()) {
        return QStringLiteral("no audio: ") + error;
    }
    const Sdl &s = sdl();

    auto device = std::make_unique<Device>();
    device->owner = this;
    SDL_AudioSpec wave{};
    SDL_RWops *file = openRegular(platform::dos::toHost(m_fileName));
    if (!file) {
        return QStringLiteral("cannot load: not a readable regular file");
    }
    if (!s.SDL_LoadWAV_RW(file, 1, &wave, &device->samples, &device->length)) {
        return QStringLiteral("cannot load: ") + QString::fromUtf8(s.SDL_GetError());
    }
    device->frameBytes = std::max<Uint32>(1, SDL_AUDIO_BITSIZE(wave.format) / 8 * wave.channels);
    device->frequency = std::max(1, wave.freq);
    device->length -= device->length % device->frameBytes;

    wave.samples = bufferFrames(wave.freq);
    wave.callback = &Device::feed;
    wave.userdata = device.get();
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes, so feed() copies the file as it is.
    device->id = s.SDL_OpenAudioDevice(nullptr, 0, &wave, &obtained, 0);
    if (device->id == 0) {
        return QStringLiteral("no audio device: ") + QString::fromUtf8(s.SDL_GetError());
    }
    device->silence = obtained.silence;
    m_device = std::move(device);
    s.SDL_PauseAudioDevice(m_device->id, 0);
    return {};
}

void MMControl::play(bool wait)
{
    Device &d = *m_device;
    if (!d.playing.load()) {
        sdl().SDL_LockAudioDevice(d.id);
        d.playId.store(++m_lastPlayId);
        if (d.position.load() >= d.length) {
            // Nothing left to play: the play is over as soon as it starts.
            QMetaObject::invokeMethod(
                this, [this, id = m_lastPlayId] { finishPlay(id); }, Qt::QueuedConnection);
        } else {
            d.playing.store(true);
        }
        sdl().SDL_UnlockAudioDevice(d.id);
    }
    if (!wait) {
        return;
    }
    const auto left = std::chrono::milliseconds(Length() - Position());
    std::unique_lock lock(d.endMutex);
    // The margin only guards against an audio thread that has stalled for good.
    if (!d.ended.wait_for(lock, left + std::chrono::seconds(5), [&d] { return !d.playing.load(); })) {
        lock.unlock();
        stop();
    }
}

void MMControl::stop()
{
    sdl().SDL_LockAudioDevice(m_device->id);
    m_device->playing.store(false);
    sdl().SDL_UnlockAudioDevice(m_device->id);
}

void MMControl::rewind()
{
    sdl().SDL_LockAudioDevice(m_device->id);
    m_device->playing.store(false);
    m_device->position.store(0);
    sdl().SDL_UnlockAudioDevice(m_device->id);
}

void MMControl::close()
{
    m_device.reset();
}

void MMControl::finishPlay(quint64 playId)
{
    // A play that was followed by another one, or whose file was closed, is no longer reported.
    if (!m_device || m_device->playId.load() != playId || m_device->playing.load()) {
        return;
    }
    raiseDone();
}

void MMControl::raiseDone()
{
    platform::trace::event("mci_done", {{QStringLiteral("file"), m_fileName},
                                        {QStringLiteral("position"), Position()},
                                        {QStringLiteral("length"), Length()}});
    emit Done();
}
