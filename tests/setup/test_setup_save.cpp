// Saving the setup dialog: the option lines of the settings file, the
// catalogue, the soundtrack install, the desktop's saver entry and state, and
// files that cannot be written.
#include "setupfixture.h"

#include "platform/process/arguments.h"
#include "platform/win16/desktop.h"
#include "platform/win16/profile.h"
#include "start/entry.h"
#include "support/tmpfs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <sys/stat.h>

namespace {

// ---- Saving from the dialog ----

using SetupSave = SetupFixture;

// Path comparison ignores case, so an event that spells the name in another case still counts.
// Each "file" event naming the path is returned in trace order, without a look at its other
// members.
QList<QJsonObject> writesOf(const TraceCapture &trace, const QString &path)
{
    QList<QJsonObject> writes;
    for (const QJsonObject &e : trace.events(QStringLiteral("file"))) {
        if (e[QStringLiteral("path")].toString().compare(path, Qt::CaseInsensitive) == 0) {
            writes.append(e);
        }
    }
    return writes;
}

const QString iniPath = QStringLiteral("C:\\WINDOWS\\Solvenna.ini");
const QString cataloguePath = QStringLiteral("C:\\SOLVENNA\\IMAGES\\Solvenna.Dat");

// Works on its own copy, so the caller's bytes, such as defaultIni, stay as they were. Each
// occurrence of the searched text is replaced, and if it is missing the bytes come back unchanged.
QByteArray replaced(QByteArray bytes, const QByteArray &from, const QByteArray &to)
{
    return bytes.replace(from, to);
}

// The bar and the stored number run in opposite directions: position 50 belongs to SPEED=15 and
// position 60 to SPEED=5. Comparing the whole file also proves that the other lines, their order
// and their line ends survive the save.
TEST_F(SetupSave, OnlyTheMovedSpeedIsWritten)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    auto d = open();
    ASSERT_EQ(d->srlSpeed->value(), 50);
    ASSERT_EQ(d->openingPosition(), 50);
    d->srlSpeed->setValue(60);
    d->cmdMain[0]->click();
    EXPECT_TRUE(d->isUnloaded());
    EXPECT_EQ(iniBytes(), replaced(defaultIni, "SPEED=15", "SPEED=5"));
    EXPECT_EQ(catalogueBytes(), QByteArray("SLV0001\r\nSLV0002\r\n"));
}

// ABC0001 has a picture but no catalogue line, and GONE001 has a line but no picture. Just SLV0001
// has both, so the catalogue is written even though the user changed nothing, while the settings
// file is not.
TEST_F(SetupSave, NothingChangedLeavesTheSettingsFileUntouched)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("ABC0001")});
    catalogue("SLV0001\r\nGONE001\r\n");
    auto d = open();
    const TraceCapture trace;
    d->cmdMain[0]->click();
    EXPECT_TRUE(writesOf(trace, iniPath).isEmpty());
    EXPECT_EQ(iniBytes(), defaultIni);
    EXPECT_EQ(writesOf(trace, cataloguePath).size(), 1);
    EXPECT_EQ(catalogueBytes(), QByteArray("SLV0001\r\n")) << "the pruned list is saved on OK";
}

TEST_F(SetupSave, CancelWritesNothing)
{
    pictures({QStringLiteral("SLV0001")});
    cd();
    auto d = open();
    d->selectSound(2);
    d->cmdSound->click();
    d->srlSpeed->setValue(20);
    d->cmdShow[1]->click();
    // Capturing begins after the edits and the audition, so the checks below concern what the
    // Cancel click itself causes.
    const TraceCapture trace;
    d->cmdMain[1]->click();
    EXPECT_TRUE(d->isUnloaded());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(trace.events(QStringLiteral("file")).isEmpty());
    EXPECT_TRUE(trace.events(QStringLiteral("profile")).isEmpty());
    EXPECT_EQ(iniBytes(), defaultIni);
    EXPECT_EQ(catalogueBytes(), QByteArray("SLV0001\r\n"));
    const auto mci = trace.events(QStringLiteral("mci"));
    // The list must hold an event before last() may be called on it. Its last command has to be
    // Close, which shows that Cancel also ends the audition started by cmdSound.
    ASSERT_FALSE(mci.isEmpty());
    EXPECT_EQ(mci.last()[QStringLiteral("command")].toString(), QStringLiteral("Close"));
}

TEST_F(SetupSave, NewSoundtrackIsCopiedFromTheCdOfThirtyLines)
{
    QByteArray ini = "IMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\nCD_DIR=C:\\CD\\\r\nIMG_DIR=C:\\SOUNDS\\\r\n";
    for (int i = 0; i < 25; ++i) {
        ini += "REMARK" + QByteArray::number(i) + "\r\n";
    }
    ini += "IMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\nSOUND=0\r\n";
    // The local byte array hides the fixture's method of the same name, hence the explicit this.
    this->ini(ini);
    pictures({QStringLiteral("SLV0001")});
    cd();
    auto d = open();
    d->selectSound(3);
    d->cmdMain[0]->click();
    EXPECT_EQ(iniBytes(), replaced(ini, "SOUND=0", "SOUND=3"));
    EXPECT_EQ(home.read(QStringLiteral("c/solvenna/images/SndTrack.Wav")),
              home.read(QStringLiteral("c/cd/sound/Track3.wav")));
    EXPECT_EQ(d->savedSound(), 3);
    EXPECT_EQ(cdTrackFile(settings, 3), QStringLiteral("C:\\CD\\Sound\\Track3.wav"));
}

// A soundtrack that cannot be found does not stop the save. The sound list falls back to entry 0
// after one message, and the transition chosen in the same session is still written, index 7
// becoming STYLE=7.
TEST_F(SetupSave, WithoutTheCdTheOldSoundtrackStaysAndTheRestIsSaved)
{
    pictures({QStringLiteral("SLV0001")});
    auto d = open();
    d->selectSound(3);
    d->cboTrans->setCurrentIndex(7);
    const TraceCapture trace;
    d->cmdMain[0]->click();
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][QStringLiteral("text")].toString(),
              QStringLiteral("Unable to find soundtrack files.  Please place the Solvenna CD in your CD ROM Drive and "
                             "try again."));
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Play Soundtrack"));
    EXPECT_EQ(d->cboSound->currentIndex(), 0);
    EXPECT_EQ(iniBytes(), replaced(defaultIni, "STYLE=2", "STYLE=7"));
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("c/solvenna/images/SndTrack.Wav"))));
}

TEST_F(SetupSave, FailedCopySavesNoSoundtrack)
{
    ini(replaced(defaultIni, "SOUND=0", "SOUND=2"));
    pictures({QStringLiteral("SLV0001")});
    cd({1}); // the CD is there, its third track is not
    auto d = open();
    // Proves that the stored 2 was loaded. Without this, the 0 expected at the end could simply be
    // the starting value.
    ASSERT_EQ(d->cboSound->currentIndex(), 2);
    d->selectSound(3);
    const TraceCapture trace;
    d->cmdMain[0]->click();
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Soundtrack Copy Error"));
    EXPECT_EQ(d->cboSound->currentIndex(), 0);
    // Replacing the text by itself yields defaultIni, so the expected file is the one with
    // SOUND=0. The file began with SOUND=2, therefore a failed copy resets the stored choice and
    // does not keep the earlier track.
    EXPECT_EQ(iniBytes(), replaced(defaultIni, "SOUND=0", "SOUND=0"));
    EXPECT_EQ(d->savedSound(), 0);
}

// Saving changes option lines that are already there and adds none. Index 5 is chosen, but with no
// STYLE line to hold it the file keeps its exact bytes.
TEST_F(SetupSave, AStyleWithoutItsLineIsNotSaved)
{
    const QByteArray ini = "IMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\nSPEED=15\r\n";
    this->ini(ini);
    pictures({QStringLiteral("SLV0001")});
    auto d = open();
    d->cboTrans->setCurrentIndex(5);
    d->cmdMain[0]->click();
    EXPECT_EQ(iniBytes(), ini);
}

// ---- Files that cannot be written ----

TEST_F(SetupSave, UnwritableOrVanishedSettingsFileKeepsItsBytesAndSaysSo)
{
    pictures({QStringLiteral("SLV0001")});
    const QString host = home.file(QStringLiteral("c/windows/Solvenna.ini"));
    // Both obstacles are put in place after the dialog has read the file, so opening succeeds and
    // the save is the step that fails. The first round makes the file read-only, the second
    // removes it.
    for (const bool vanish : {false, true}) {
        ini(defaultIni);
        auto d = open();
        d->srlSpeed->setValue(30);
        if (vanish) {
            QFile::remove(host);
        } else {
            QFile::setPermissions(host, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        const TraceCapture trace;
        d->cmdMain[0]->click();
        const auto boxes = trace.events(QStringLiteral("msgbox"));
        ASSERT_EQ(boxes.size(), 1) << vanish;
        EXPECT_TRUE(boxes[0][QStringLiteral("text")].toString().contains(iniPath)) << vanish;
        EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Save Error"));
        if (vanish) {
            EXPECT_FALSE(QFile::exists(host)) << "nothing partial is left";
        } else {
            EXPECT_EQ(iniBytes(), defaultIni);
            // Write permission has to come back here, since the next round writes the same file
            // again through ini().
            QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner);
        }
        // A failed save still closes the dialog; the message box is the user's sign that the
        // settings were not stored.
        EXPECT_TRUE(d->isUnloaded());
    }
}

TEST_F(SetupSave, SettingsThatAreNoSettingsFileAtSaveTimeAreNotReadAndSaySo)
{
    pictures({QStringLiteral("SLV0001")});
    const QString host = home.file(QStringLiteral("c/windows/Solvenna.ini"));
    // 2 << 20 is 2,097,152 spaces. Added to otherwise valid settings, they make the size the one
    // reason for refusing the file.
    const QByteArray huge = defaultIni + QByteArray(2 << 20, ' ');
    // Each entry puts something else at the settings path. Opening a fifo for reading can block
    // until a writer appears, and /dev/zero has no end, so a save that simply read the path might
    // hang. The functions return void because the ASSERT macros inside them need that.
    const struct {
        const char *what;
        std::function<void()> replace;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(host).constData(), 0600), 0); }},
        {"link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), host)); }},
        {"folder", [&] { ASSERT_TRUE(QDir().mkdir(host)); }},
        {"over a megabyte",
         [&] {
             QFile f(host);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(huge);
         }},
    };
    for (const auto &c : cases) {
        ini(defaultIni);
        auto d = open();
        d->srlSpeed->setValue(30);
        // The path must be free first: mkfifo, link and mkdir all fail when the name already
        // exists.
        QFile::remove(host);
        c.replace();
        const TraceCapture trace;
        d->cmdMain[0]->click();
        const auto boxes = trace.events(QStringLiteral("msgbox"));
        ASSERT_EQ(boxes.size(), 1) << c.what;
        EXPECT_TRUE(
            boxes[0][QStringLiteral("text")].toString().startsWith(QStringLiteral("Unable to read the settings file ")))
            << c.what;
        EXPECT_TRUE(d->isUnloaded()) << c.what;
        // QFile::remove does not delete folders, so the folder case needs its own clean-up before
        // ini() can create a file there in the next round.
        if (QFileInfo(host).isDir()) {
            QDir(host).removeRecursively();
        } else {
            // Restricts the comparison to the oversized file. The fifo reports size 0, and the
            // link is left out because reading through it to /dev/zero would not end.
            if (QFileInfo(host).size() > 0 && !QFileInfo(host).isSymLink()) {
                EXPECT_EQ(iniBytes(), huge) << c.what << ": left as it was";
            }
            QFile::remove(host);
        }
    }
}

TEST_F(SetupSave, FullDisksKeepTheOldCatalogueSettingsAndSaverEntry)
{
    // The image folder and the Windows folder each on a small disk of their own.
    Tmpfs images(home.file(QStringLiteral("c/solvenna/images")));
    MOUNT_OR_SKIP(images);
    Tmpfs windows(home.file(QStringLiteral("c/windows")));
    MOUNT_OR_SKIP(windows);
    // The files are created after both mounts, because a mount hides what its folder held before.
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    catalogue("SLV0001\r\n");
    ini(defaultIni);
    const QByteArray systemIni = "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\OTHER.SCR\r\n";
    home.write(QStringLiteral("c/windows/system.ini"), systemIni);
    auto d = open();
    d->cmdAvail[1]->click();
    d->srlSpeed->setValue(30);
    // The disks are filled as late as possible: the dialog has opened and been edited by now, so
    // the lack of space hits just the writes made on OK.
    ASSERT_TRUE(images.fill());
    ASSERT_TRUE(windows.fill());
    const TraceCapture trace;
    d->cmdMain[0]->click();
    EXPECT_EQ(catalogueBytes(), QByteArray("SLV0001\r\n"));
    EXPECT_EQ(iniBytes(), defaultIni);
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), systemIni);
    // The saver entry could not be written, so the desktop's saver must not be switched on either.
    EXPECT_FALSE(screenSaveActive);
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    // Each failed file gets its own message, in the order catalogue, settings, system.ini. Three
    // boxes also show that one failure does not keep the later files from being tried.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_TRUE(boxes[0][QStringLiteral("text")].toString().contains(QStringLiteral("Solvenna.Dat")));
    EXPECT_TRUE(boxes[1][QStringLiteral("text")].toString().contains(iniPath));
    EXPECT_TRUE(boxes[2][QStringLiteral("text")].toString().contains(QStringLiteral("system.ini")));
    EXPECT_TRUE(d->isUnloaded());
}

TEST_F(SetupSave, ReadOnlyCatalogueAndSystemIniAreKept)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    catalogue("SLV0002\r\n");
    home.write(QStringLiteral("c/windows/system.ini"), "[boot]\r\n");
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(home.file(QStringLiteral("c/solvenna/images/Solvenna.dat")), readOnly);
    QFile::setPermissions(home.file(QStringLiteral("c/windows/system.ini")), readOnly);
    auto d = open();
    d->cmdAvail[1]->click();
    const TraceCapture trace;
    d->cmdMain[0]->click();
    EXPECT_EQ(catalogueBytes(), QByteArray("SLV0002\r\n"));
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), QByteArray("[boot]\r\n"));
    // One box each for the catalogue and system.ini. No option was changed, so the settings file
    // adds no third message.
    EXPECT_EQ(trace.events(QStringLiteral("msgbox")).size(), 2);
    EXPECT_FALSE(screenSaveActive);
}

// ---- The desktop's saver entry ----

QString saverEntry()
{
    QString value;
    // The default "(none)" tells a missing key apart from one that is present, as the profile call
    // returns it when it finds no entry.
    platform::GetPrivateProfileString(QStringLiteral("boot"), QStringLiteral("scrnsave.exe"), QStringLiteral("(none)"),
                                      value, 200, QStringLiteral("system.ini"));
    return value;
}

// The saver counts as this one by file name alone, ignoring case and folder, so
// d:\old\sssolven.scr is left as it is. Emptying the list clears the entry and switches the
// desktop saver off if the entry was this program's; an entry for another saver is not touched.
TEST_F(SetupSave, SaverEntryFollowsTheLists)
{
    const QString ours = QStringLiteral("C:\\WINDOWS\\SSSOLVEN.SCR");
    const struct {
        const char *name;
        QByteArray systemIni;
        bool emptyShow;
        bool activeBefore;
        QString entry; // empty: the file is left as it was
        bool activeAfter;
        bool spiOff;
    } cases[] = {
        {"key missing", "[boot]\r\nshell=progman.exe\r\n", false, false, ours, true, false},
        {"another saver", "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\FLYING.SCR\r\n", false, false, ours, true, false},
        {"this saver, lower case, another folder",
         "[boot]\r\nscrnsave.exe=d:\\old\\sssolven.scr\r\n",
         false,
         false,
         {},
         false,
         false},
        {"this saver, list emptied", "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR\r\n", true, true,
         QStringLiteral(""), false, true},
        {"another saver, list emptied",
         "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\FLYING.SCR\r\n",
         true,
         true,
         {},
         true,
         false},
    };
    pictures({QStringLiteral("SLV0001")});
    for (const auto &c : cases) {
        home.write(QStringLiteral("c/windows/system.ini"), c.systemIni);
        auto d = open();
        // Set after open() and before the click, so the value checked later is either this one,
        // left alone by the save, or one the save has set.
        screenSaveActive = c.activeBefore;
        if (c.emptyShow) {
            d->cmdShow[1]->click();
        }
        const TraceCapture trace;
        d->cmdMain[0]->click();
        // The test is for null, not for empty: a case written {} expects untouched bytes, while a
        // QStringLiteral is not null and is compared with the entry read back.
        if (c.entry.isNull()) {
            EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), c.systemIni) << c.name;
        } else {
            EXPECT_EQ(saverEntry(), c.entry) << c.name;
        }
        EXPECT_EQ(screenSaveActive, c.activeAfter) << c.name;
        bool spiOff = false;
        for (const QJsonObject &e : trace.events(QStringLiteral("spi"))) {
            // Action 17 is SPI_SETSCREENSAVEACTIVE, value 0 means off, and fuWinIni 1 asks for the
            // change to be stored in win.ini as well. One matching event is enough, whatever else
            // was traced.
            spiOff = spiOff
                     || (e[QStringLiteral("action")].toInt() == 17 && e[QStringLiteral("value")].toInt() == 0
                         && e[QStringLiteral("fuWinIni")].toInt() == 1);
        }
        EXPECT_EQ(spiOff, c.spiOff) << c.name;
    }
}

// ---- The desktop's saver state around the dialog, through the entry routine ----

bool desktopSaverActive()
{
    int active = 0;
    platform::SystemParametersInfo(platform::SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    // Any non-zero value counts as active, which matters because the test below switches the saver
    // on with -1.
    return active != 0;
}

TEST_F(SetupSave, DesktopSaverIsOffWhileTheDialogIsOpenAndFollowsItsOutcome)
{
    enum Action { Cancel, Ok, EmptyAndOk };
    // Cancel brings back the state found at the start, whichever it was. OK decides anew: the
    // third case goes from off to on, the fourth from on to off.
    const struct {
        const char *name;
        bool activeAtStart;
        QByteArray systemIni;
        Action action;
        bool activeAfter;
    } cases[] = {
        {"active, Cancel", true, "[boot]\r\n", Cancel, true},
        {"inactive, Cancel", false, "[boot]\r\n", Cancel, false},
        {"inactive, OK with pictures", false, "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\FLYING.SCR\r\n", Ok, true},
        {"active, this saver's entry emptied", true, "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR\r\n", EmptyAndOk,
         false},
    };
    pictures({QStringLiteral("SLV0001")});
    platform::app::setArguments({QStringLiteral("/c")});
    for (const auto &c : cases) {
        int on = c.activeAtStart ? -1 : 0;
        int unused = 0;
        platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, on, &unused, 0);
        home.write(QStringLiteral("c/windows/system.ini"), c.systemIni);
        // Starts as true so that the check after Main fails if the dialog was not run at all.
        bool activeWhileOpen = true;
        ProgramWindows windows;
        // Builds the real dialog but shows it without a modal loop, so the lambda itself can click
        // the buttons. The signal has to be connected to the function handed in by Main, since
        // that is how the dialog's choice reaches the entry routine.
        windows.runSetup = [&](const Settings &given, const std::function<void(bool)> &setScreenSaveActive) {
            frmSetup d(given);
            QObject::connect(&d, &frmSetup::screenSaveActiveSet, setScreenSaveActive);
            d.show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return d.isReady(); }));
            activeWhileOpen = desktopSaverActive();
            if (c.action == EmptyAndOk) {
                d.cmdShow[1]->click();
            }
            d.cmdMain[c.action == Cancel ? 1 : 0]->click();
        };
        EXPECT_EQ(Main(windows), ExitOk) << c.name;
        EXPECT_FALSE(activeWhileOpen) << c.name;
        EXPECT_EQ(desktopSaverActive(), c.activeAfter) << c.name;
    }
    // The arguments belong to the whole process, so they are cleared for the tests that run after
    // this one.
    platform::app::setArguments({});
}

} // namespace
