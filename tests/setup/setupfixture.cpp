/*
 * Builds a small Windows-like home for a test and opens the setup dialog on it. The constructor
 * sets the message box answer, the dummy audio driver, the mouse pointer and the default settings
 * file; a test then adds pictures, a catalogue or CD tracks and calls open(). That order matters,
 * since open() loads the settings file and shows the dialog at once. The destructor resets the
 * answer and the pointer, which would otherwise carry over to later tests in the same process.
 */
#include "setupfixture.h"

#include "platform/win16/screen.h"
#include "start/settings.h"
#include "support/imagebytes.h"

#include <QColor>
#include <QImage>
#include <QTest>

const QByteArray SetupFixture::defaultIni
    = "[Solvenna]\r\nIMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\nMAIN_DIR=C:\\SOLVENNA\\\r\n"
      "CD_DIR=C:\\CD\\\r\nSTYLE=2\r\nSPEED=15\r\nSOUND=0\r\n";

namespace {

QByteArray png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return imageBytes(image, "PNG");
}

// Makes a silent mono WAV of 8-bit samples at 8000 Hz; 0x80 is the middle level of unsigned
// samples. One sample is one byte, so 300 ms gives 8000 * 300 / 1000 = 2400 data bytes.
QByteArray waveBytes(int milliseconds)
{
    const quint32 rate = 8000;
    const quint32 samples = rate * static_cast<quint32>(milliseconds) / 1000;
    QByteArray data(static_cast<qsizetype>(samples), '\x80');
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    };
    auto u16 = [&wav](quint16 v) {
        wav.append(static_cast<char>(v & 0xff));
        wav.append(static_cast<char>(v >> 8));
    };
    wav += "RIFF";
    // The RIFF size leaves out the eight bytes up to its own end: 4 for WAVE, 24 for the format
    // chunk and 8 for the data chunk's header make 36, plus the samples.
    u32(36 + samples);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate);
    u16(1);
    u16(8);
    wav += "data";
    u32(samples);
    wav += data;
    return wav;
}

} // namespace

SetupFixture::SetupFixture()
{
    answer(1);
    qputenv("SDL_AUDIODRIVER", "dummy");
    platform::screen::setMousePointer(platform::screen::PointerDefault);
    home.mkdir(QStringLiteral("c/solvenna/images"));
    ini(defaultIni);
}

SetupFixture::~SetupFixture()
{
    qunsetenv("SOLVENNA_AUTOANSWER");
    platform::screen::setMousePointer(platform::screen::PointerDefault);
}

void SetupFixture::picture(const QString &name, QSize preview) const
{
    const QString base = QStringLiteral("c/solvenna/images/") + name;
    home.write(base + QStringLiteral(".SVB"), png(QSize(64, 48), Qt::darkGreen));
    home.write(base + QStringLiteral(".PRV"), png(preview, Qt::red));
}

void SetupFixture::pictures(const QStringList &names) const
{
    for (const QString &name : names) {
        picture(name);
    }
}

void SetupFixture::catalogue(const QByteArray &bytes) const
{
    home.write(QStringLiteral("c/solvenna/images/Solvenna.dat"), bytes);
}

QByteArray SetupFixture::catalogueBytes() const
{
    return home.read(QStringLiteral("c/solvenna/images/Solvenna.dat"));
}

void SetupFixture::ini(const QByteArray &bytes) const
{
    home.write(QStringLiteral("c/windows/Solvenna.ini"), bytes);
}

QByteArray SetupFixture::iniBytes() const
{
    return home.read(QStringLiteral("c/windows/Solvenna.ini"));
}

void SetupFixture::cd(const QList<int> &tracks) const
{
    for (int n : tracks) {
        home.write(QStringLiteral("c/cd/sound/Track%1.wav").arg(n), waveBytes(200 + 100 * n));
    }
}

void SetupFixture::answer(int value)
{
    qputenv("SOLVENNA_AUTOANSWER", QByteArray::number(value));
}

std::unique_ptr<frmSetup> SetupFixture::open()
{
    // Read afresh as the entry reads it, from its start values.
    settings = Settings{};
    settings.Style = 0;
    settings.Speed = 15;
    settings.SetupMode = setupMode;
    EXPECT_TRUE(LoadSettings(settings));
    auto dialog = std::make_unique<frmSetup>(settings);
    // The slot writes into the fixture, so the returned dialog must be destroyed before the
    // fixture is.
    QObject::connect(dialog.get(), &frmSetup::screenSaveActiveSet, [this](bool active) { screenSaveActive = active; });
    dialog->show();
    // A dialog that closed itself also ends the wait, so a test without pictures still gets it
    // back to inspect.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->isReady() || dialog->isUnloaded(); }));
    return dialog;
}

QStringList SetupFixture::entries(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        names.append(list->item(i)->text());
    }
    return names;
}

QString SetupFixture::imageDirHost(const TestHome &home)
{
    return home.file(QStringLiteral("c/solvenna/images"));
}
