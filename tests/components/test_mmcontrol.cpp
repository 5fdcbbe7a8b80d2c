// The multimedia control against SDL's disk audio driver: whatever the control
// plays lands in a raw file, so the tests see the samples that left it.
#include "components/mmcontrol/mmcontrol.h"

#include "support/testhome.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>

namespace {

const QString TrackPath = QStringLiteral("c/solvenna/images/SndTrack.wav");
const QString TrackDos = QStringLiteral("C:\\SOLVENNA\\IMAGES\\SNDTRACK.WAV");

void putLe16(QByteArray &out, int v)
{
    const quint16 le = qToLittleEndian(static_cast<quint16>(v));
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void putLe32(QByteArray &out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

QByteArray riff(const QByteArray &fmt, const QByteArray &data)
{
    QByteArray out("RIFF");
    putLe32(out, static_cast<quint32>(4 + 8 + fmt.size() + 8 + data.size()));
    out.append("WAVEfmt ");
    putLe32(out, static_cast<quint32>(fmt.size()));
    out.append(fmt);
    out.append("data");
    putLe32(out, static_cast<quint32>(data.size()));
    out.append(data);
    return out;
}

double tone(int frame, int rate)
{
    return 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * frame / rate);
}

/** A 440 Hz sine at half scale, 8-bit unsigned or 16-bit signed PCM. */
QByteArray pcmWav(int rate, int bits, int channels, int frames)
{
    QByteArray fmt;
    putLe16(fmt, 1);
    putLe16(fmt, channels);
    putLe32(fmt, static_cast<quint32>(rate));
    putLe32(fmt, static_cast<quint32>(rate * channels * bits / 8));
    putLe16(fmt, channels * bits / 8);
    putLe16(fmt, bits);
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                data.append(static_cast<char>(128 + std::lround(127 * tone(i, rate))));
            } else {
                putLe16(data, static_cast<int>(std::lround(32767 * tone(i, rate))));
            }
        }
    }
    return riff(fmt, data);
}

/** The same sine as IMA ADPCM, mono, in whole blocks of 256 bytes (505 samples). */
QByteArray imaAdpcmWav(int rate, int blocks)
{
    static const std::array<int, 89> steps
        = {7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
           31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
           130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
           544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
           2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
           9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const std::array<int, 16> indexMove = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
    constexpr int blockAlign = 256;
    constexpr int samplesPerBlock = (blockAlign - 4) * 2 + 1;

    int predicted = 0;
    int index = 0;
    auto encode = [&](int sample) {
        int diff = sample - predicted;
        int nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        int step = steps[static_cast<size_t>(index)];
        int delta = step >> 3;
        for (int bit = 4; bit > 0; bit >>= 1, step >>= 1) {
            if (diff >= step) {
                nibble |= bit;
                diff -= step;
                delta += step;
            }
        }
        predicted = std::clamp(predicted + ((nibble & 8) ? -delta : delta), -32768, 32767);
        index = std::clamp(index + indexMove[static_cast<size_t>(nibble)], 0, 88);
        return nibble;
    };

    QByteArray data;
    int frame = 0;
    for (int b = 0; b < blocks; ++b) {
        // The block header carries the first sample whole.
        predicted = static_cast<int>(std::lround(32767 * tone(frame++, rate)));
        putLe16(data, predicted);
        data.append(static_cast<char>(index));
        data.append('\0');
        for (int i = 0; i < samplesPerBlock - 1; i += 2) {
            const int low = encode(static_cast<int>(std::lround(32767 * tone(frame++, rate))));
            const int high = encode(static_cast<int>(std::lround(32767 * tone(frame++, rate))));
            data.append(static_cast<char>(low | (high << 4)));
        }
    }
    QByteArray fmt;
    putLe16(fmt, 0x11);
    putLe16(fmt, 1);
    putLe32(fmt, static_cast<quint32>(rate));
    putLe32(fmt, static_cast<quint32>(rate * blockAlign / samplesPerBlock));
    putLe16(fmt, blockAlign);
    putLe16(fmt, 4);
    putLe16(fmt, 2);
    putLe16(fmt, samplesPerBlock);
    return riff(fmt, data);
}

/** Samples of raw device output clearly away from silence (a quarter of the tone's amplitude). */
qsizetype loudSamples(const QByteArray &raw, int bits)
{
    qsizetype loud = 0;
    if (bits == 8) {
        for (const char c : raw) {
            loud += std::abs(static_cast<unsigned char>(c) - 128) > 16;
        }
    } else {
        for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
            loud += std::abs(qFromLittleEndian<qint16>(raw.constData() + i)) > 4096;
        }
    }
    return loud;
}

struct Track {
    const char *name;
    std::function<QByteArray()> wav;
    int outputBits;    // what SDL decodes it to, and so what the disk driver writes
    qsizetype samples; // frames x channels
    int lengthMs;
};

void PrintTo(const Track &track, std::ostream *out)
{
    *out << track.name;
}

const Track Pcm8Mono{"Pcm8Mono", [] { return pcmWav(11025, 8, 1, 3308); }, 8, 3308, 300};
const Track Pcm16Stereo{"Pcm16Stereo", [] { return pcmWav(22050, 16, 2, 6615); }, 16, 2 * 6615, 300};
const Track ImaAdpcm{"ImaAdpcm", [] { return imaAdpcmWav(11025, 7); }, 16, 7 * 505, 320};

class MMControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read by SDL when its audio starts (once per process) and at every device open.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(home.file(QStringLiteral("disk.raw"))));
    }

    void openTrack(const Track &track)
    {
        home.write(TrackPath, track.wav());
        mm.openWaveFile(TrackDos);
    }

    void send(const char *command, bool wait = false)
    {
        mm.setWait(wait);
        mm.setCommand(QString::fromLatin1(command));
    }

    /** Closes the device, which flushes the disk driver's file, and returns its loud samples. */
    qsizetype closeAndCountLoud(const Track &track)
    {
        send("Close", true);
        return loudSamples(home.read(QStringLiteral("disk.raw")), track.outputBits);
    }

    /** Delivers what is already queued for the control, without waiting. */
    void drainQueued() { QCoreApplication::sendPostedEvents(&mm); }

    TestHome home;
    MMControl mm;
    QSignalSpy done{&mm, &MMControl::Done};
};

class MMControlFormats : public MMControlTest, public ::testing::WithParamInterface<Track> { };

TEST_P(MMControlFormats, PlaysTheFileToTheEndAndRaisesDoneOnce)
{
    const Track &track = GetParam();
    QList<QThread *> doneThreads;
    QObject::connect(
        &mm, &MMControl::Done, &mm, [&] { doneThreads << QThread::currentThread(); }, Qt::DirectConnection);
    openTrack(track);
    ASSERT_EQ(mm.Mode(), MMControl::ModeStop);
    EXPECT_NEAR(mm.Length(), track.lengthMs, 2);
    EXPECT_EQ(mm.Position(), 0);

    send("Play");
    EXPECT_EQ(mm.Mode(), MMControl::ModePlay);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_NE(mm.Mode(), MMControl::ModePlay);
    EXPECT_GE(mm.Position(), mm.Length());
    drainQueued();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(doneThreads, QList<QThread *>{mm.thread()}) << "Done raised on the audio thread";

    const qsizetype loud = closeAndCountLoud(track);
    EXPECT_EQ(mm.Mode(), MMControl::ModeNotOpen);
    // Most of a sine lies above a quarter of its amplitude; more than one pass would overshoot.
    EXPECT_GT(loud, track.samples / 2);
    EXPECT_LE(loud, track.samples);
}

INSTANTIATE_TEST_SUITE_P(Wave, MMControlFormats, ::testing::Values(Pcm8Mono, Pcm16Stereo, ImaAdpcm),
                         [](const auto &param) { return std::string(param.param.name); });

// The completion handler of both windows: Stop and Prev waiting, then Play running on.
TEST_F(MMControlTest, PrevAndPlayStartTheTrackAgainFromTheStart)
{
    TraceCapture trace;
    openTrack(Pcm8Mono);
    send("Play");
    ASSERT_TRUE(done.wait(5000));

    send("Stop", true);
    send("Prev", true);
    EXPECT_EQ(mm.Position(), 0);
    EXPECT_EQ(mm.Mode(), MMControl::ModeStop);
    send("Play");
    EXPECT_EQ(mm.Mode(), MMControl::ModePlay);
    EXPECT_LT(mm.Position(), mm.Length() / 2);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_GE(mm.Position(), mm.Length());

    // The saver's play check sends "Play" at the end: it completes at once, so the handler runs again.
    send("Play");
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(done.count(), 3);
    EXPECT_EQ(mm.Position(), mm.Length());

    // The windows' own call sends the same three commands.
    mm.playFromTheStart();
    EXPECT_EQ(mm.Mode(), MMControl::ModePlay);
    EXPECT_LT(mm.Position(), mm.Length() / 2);
    ASSERT_TRUE(done.wait(5000));

    EXPECT_GT(closeAndCountLoud(Pcm8Mono), Pcm8Mono.samples) << "the second pass wrote no samples";

    QStringList commands;
    for (const QJsonObject &e : trace.events(QStringLiteral("mci"))) {
        EXPECT_EQ(e.value(QStringLiteral("file")).toString(), TrackDos);
        commands << e.value(QStringLiteral("command")).toString();
    }
    EXPECT_EQ(commands, QStringList({"Open", "Play", "Stop", "Prev", "Play", "Play", "Stop", "Prev", "Play", "Close"}));
    EXPECT_EQ(trace.events(QStringLiteral("mci")).at(1).value(QStringLiteral("mode")).toString(), MMControl::ModePlay);
}

TEST_F(MMControlTest, StopHoldsThePositionAndPlayGoesOnFromThere)
{
    const Track &track = Pcm16Stereo;
    openTrack(track);
    send("Play");
    ASSERT_TRUE(QTest::qWaitFor([this] { return mm.Position() > 0; }));
    send("Stop", true);
    EXPECT_EQ(mm.Mode(), MMControl::ModeStop);
    const qint32 stoppedAt = mm.Position();
    EXPECT_LT(stoppedAt, mm.Length());

    // The device runs on, writing silence: once it has written more than the whole track, a
    // play that had not stopped would have ended.
    const QString disk = home.file(QStringLiteral("disk.raw"));
    const qint64 trackBytes = track.samples * 2;
    const qint64 grownTo = QFileInfo(disk).size() + trackBytes + 16384;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(disk).size() >= grownTo; }));
    EXPECT_EQ(mm.Position(), stoppedAt);
    EXPECT_EQ(mm.Mode(), MMControl::ModeStop);
    drainQueued();
    EXPECT_EQ(done.count(), 0);

    send("Play");
    ASSERT_TRUE(done.wait(5000));
    const qsizetype loud = closeAndCountLoud(track);
    EXPECT_GT(loud, track.samples / 2);
    EXPECT_LE(loud, track.samples) << "the play after Stop started again from the beginning";
}

TEST_F(MMControlTest, PlayWithWaitReturnsAtTheEnd)
{
    openTrack(Pcm8Mono);
    send("Play", true);
    EXPECT_FALSE(mm.Wait());
    EXPECT_EQ(mm.Mode(), MMControl::ModeStop);
    EXPECT_GE(mm.Position(), mm.Length());
    EXPECT_GT(mm.Length(), 0);
    // The end is still reported, on the event loop as always.
    EXPECT_EQ(done.count(), 0);
    drainQueued();
    EXPECT_EQ(done.count(), 1);
    EXPECT_GT(closeAndCountLoud(Pcm8Mono), Pcm8Mono.samples / 2);
}

TEST_F(MMControlTest, NotifyAndWaitHoldForOneCommand)
{
    openTrack(Pcm8Mono);
    EXPECT_FALSE(mm.Wait());

    mm.setNotify(true);
    mm.setWait(true);
    mm.setCommand(QStringLiteral("Prev"));
    EXPECT_FALSE(mm.Notify());
    EXPECT_FALSE(mm.Wait());
    EXPECT_EQ(done.count(), 0) << "Done must come through the event loop";
    drainQueued();
    EXPECT_EQ(done.count(), 1);

    send("Stop", true);
    mm.setCommand(QStringLiteral("Pause"));
    drainQueued();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(mm.Mode(), MMControl::ModeStop);
    EXPECT_EQ(mm.Command(), QStringLiteral("Pause"));
}

// Ending the saver closes the track wherever it is; the next open must not hear the old play.
TEST_F(MMControlTest, CloseDuringPlayLeavesNoStaleDone)
{
    openTrack(Pcm16Stereo);
    send("Play");
    ASSERT_EQ(mm.Mode(), MMControl::ModePlay);
    send("Close", true);
    EXPECT_EQ(mm.Mode(), MMControl::ModeNotOpen);

    // A play that ended with its Done still queued when the device closed.
    openTrack(Pcm8Mono);
    send("Play", true);
    send("Close", true);

    openTrack(Pcm8Mono);
    send("Play", true); // returns at the end of the new track
    drainQueued();
    EXPECT_EQ(done.count(), 1) << "one Done, for the new track only";
    EXPECT_GE(mm.Position(), mm.Length());
}

TEST_F(MMControlTest, DestroyedWhilePlayingIsSafe)
{
    home.write(TrackPath, Pcm16Stereo.wav());
    for (int i = 0; i < 5; ++i) {
        auto *control = new MMControl;
        control->setWait(true);
        control->setDeviceType(QStringLiteral("WaveAudio"));
        control->setFileName(TrackDos);
        control->setCommand(QStringLiteral("Open"));
        control->setCommand(QStringLiteral("Play"));
        ASSERT_EQ(control->Mode(), MMControl::ModePlay);
        delete control;
    }
    // Whatever the audio thread had queued for the deleted controls is dropped with them.
    QCoreApplication::sendPostedEvents();
}

TEST_F(MMControlTest, PlayBeforeOpenDoesNothing)
{
    TraceCapture trace;
    home.write(TrackPath, Pcm8Mono.wav());
    mm.setFileName(TrackDos);
    send("Play");
    send("Prev", true);
    EXPECT_EQ(mm.Mode(), MMControl::ModeNotOpen);
    EXPECT_EQ(mm.Position(), 0);
    drainQueued();
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(trace.events(QStringLiteral("mci")).at(0).value(QStringLiteral("result")).toString(),
              QStringLiteral("not open"));

    // Nothing was left pending: the file opens stopped at its start.
    send("Open", true);
    EXPECT_EQ(mm.Mode(), MMControl::ModeStop);
    EXPECT_EQ(mm.Position(), 0);
}

// SDL's audio starts once per process, so the machine without sound runs in a fresh child.
TEST_F(MMControlTest, WithoutAudioDeviceOpenFailsQuietly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("SDL_AUDIODRIVER", "no-such-driver");
            openTrack(Pcm8Mono);
            send("Play");
            drainQueued();
            std::exit(mm.Mode() == MMControl::ModeNotOpen && done.isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

bool sdlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libSDL2");
}

// A process that never opens a wave file does not carry SDL and its audio stack;
// the first "Open" loads it. In a fresh child, so that no earlier test has loaded it.
TEST_F(MMControlTest, SdlIsLoadedOnlyByTheFirstOpen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = sdlMapped();
            send("Play");
            const bool afterPlay = sdlMapped();
            openTrack(Pcm8Mono);
            std::exit(!before && !afterPlay && sdlMapped() && mm.Mode() == MMControl::ModeStop ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

struct BadOpen {
    const char *name;
    const char *deviceType;
    QByteArray contents; // empty: no file at all
};

void PrintTo(const BadOpen &c, std::ostream *out)
{
    *out << c.name;
}

class MMControlBadOpen : public MMControlTest, public ::testing::WithParamInterface<BadOpen> { };

TEST_P(MMControlBadOpen, LeavesTheControlNotOpenAndSilent)
{
    TraceCapture trace;
    const BadOpen &c = GetParam();
    if (!c.contents.isEmpty()) {
        home.write(TrackPath, c.contents);
    }
    mm.setDeviceType(QString::fromLatin1(c.deviceType));
    mm.setFileName(TrackDos);
    send("Open", true);
    EXPECT_EQ(mm.Mode(), MMControl::ModeNotOpen);
    EXPECT_EQ(mm.Length(), 0);
    for (const char *command : {"Play", "Stop", "Prev", "Play", "Close"}) {
        send(command);
        EXPECT_EQ(mm.Mode(), MMControl::ModeNotOpen) << command;
    }
    drainQueued();
    EXPECT_EQ(done.count(), 0);
    const QList<QJsonObject> events = trace.events(QStringLiteral("mci"));
    ASSERT_EQ(events.size(), 6);
    EXPECT_NE(events.at(0).value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
}

TEST_F(MMControlTest, AFifoIsRefusedWithoutWaitingForAWriter)
{
    home.mkdir(QStringLiteral("c/solvenna/images"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.file(TrackPath)).constData(), 0600), 0);
    ::alarm(30); // ends the test if the open still waits
    mm.setFileName(TrackDos);
    send("Open", true);
    ::alarm(0);
    EXPECT_EQ(mm.Mode(), MMControl::ModeNotOpen);
}

INSTANTIATE_TEST_SUITE_P(Wave, MMControlBadOpen,
                         ::testing::Values(BadOpen{"MissingFile", "WaveAudio", {}},
                                           BadOpen{"Garbage", "WaveAudio", QByteArray(4000, '\x5a')},
                                           BadOpen{"TruncatedHeader", "WaveAudio", pcmWav(11025, 8, 1, 100).left(30)},
                                           BadOpen{"NotAWave", "WaveAudio",
                                                   QByteArray("\xff\xd8\xff\xe0 JFIF picture")},
                                           BadOpen{"OtherDevice", "Sequencer", pcmWav(11025, 8, 1, 100)}),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
