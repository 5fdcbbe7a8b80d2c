// The copy-progress window: the number pictures, a copy that works, the two
// failure messages and a real disk-full copy.
#include "progress/frmproc.h"
#include "start/programsettings.h"
#include "support/testhome.h"
#include "support/tmpfs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(NumberPicture, ThousandsPicture)
{
    // Values are rounded to whole numbers and grouped by thousands: 1800 / 1024 is about 1.76 and
    // gives "2", 999.5 gives "1,000". Whatever rounds to zero gives an empty text, and -1 / 1024
    // leaves no minus sign behind.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {3072.0, "3,072"},        {1800.0 / 1024.0, "2"}, {0.0, ""},           {0.49, ""}, {999.5, "1,000"},
        {1234567.4, "1,234,567"}, {100000.0, "100,000"},  {-1.0 / 1024.0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatThousands(c.value), QString::fromLatin1(c.text)) << c.value;
    }
}

TEST(NumberPicture, GeneralNumberTextHasABlankOrMinusSign)
{
    // The first place belongs to the sign: a blank for zero and above, '-' below.
    EXPECT_EQ(numberText(5), QStringLiteral(" 5"));
    EXPECT_EQ(numberText(0), QStringLiteral(" 0"));
    EXPECT_EQ(numberText(-32), QStringLiteral("-32"));
}

TEST(NumberPicture, LowSpaceDetailLines)
{
    const QString lb = QStringLiteral("\n\r");
    // The count is in bytes and shown in K: 3145728 / 1024 = 3072. The drive is taken from the
    // start of the path.
    EXPECT_EQ(lowSpaceDetail(3145728, QStringLiteral("C:\\SOLVENNA\\IMAGES\\"), lb),
              QStringLiteral("\n\r\n\rCurrently 3,072 K available on drive C:"));
    EXPECT_EQ(lowSpaceDetail(1800, QStringLiteral("D:\\IMG\\"), lb),
              QStringLiteral("\n\r\n\rCurrently 2 K available on drive D:"));
    // 300 bytes are about 0.29 K, which rounds to zero and so to an empty text. That leaves the
    // two blanks before the K.
    EXPECT_EQ(lowSpaceDetail(300, QStringLiteral("C:\\IMG\\"), lb),
              QStringLiteral("\n\r\n\rCurrently  K available on drive C:"));
}

class CopyWindow : public ::testing::Test {
protected:
    CopyWindow()
    {
        // Answers message boxes without opening them, which would otherwise stop the modal run in
        // run(). The destructor removes it for the tests that follow.
        qputenv("SOLVENNA_AUTOANSWER", "1");
        settings.LineBreak = QStringLiteral("\n\r");
        settings.ImageDir = QStringLiteral("C:\\SOLVENNA\\IMAGES\\");
        home.mkdir(QStringLiteral("c/solvenna/images"));
        setup.setGeometry(100, 80, 421, 410);
    }
    ~CopyWindow() override { qunsetenv("SOLVENNA_AUTOANSWER"); }

    /** Runs the window modally as the setup dialog does; @return whether the choice went back to None. */
    bool run()
    {
        bool none = false;
        // Reads the settings and trackFile as they are now, so a test changes them before calling
        // run(). The callback refers to the local flag, which outlives the window.
        frmProc window(&setup, settings, trackFile, [&none] { none = true; });
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Update SoundTrack"));
        EXPECT_EQ(window.Label1->text(), QStringLiteral("Updating soundtrack file.  Please wait..."));
        EXPECT_EQ(window.Label1->width(), 250);
        // The text must fit the label's fixed width, or part of it would be cut off.
        EXPECT_LE(window.Label1->fontMetrics().horizontalAdvance(window.Label1->text()), 250);
        const QRect s = setup.geometry();
        const QRect w = window.geometry();
        EXPECT_EQ(w.topLeft(), QPoint(s.left() + (s.width() - w.width()) / 2, s.top() + (s.height() - w.height()) / 2))
            << "centred over the setup dialog";
        // Returns once the window has closed itself; nothing here closes it. The texts and the
        // position are therefore checked before.
        window.exec();
        return none;
    }

    // The copy gets this fixed name whatever the source file is called.
    QString destination() const { return home.file(QStringLiteral("c/solvenna/images/SndTrack.Wav")); }

    TestHome home;
    QWidget setup;
    Settings settings;                                               ///< the setup dialog's settings
    QString trackFile = QStringLiteral("C:\\CD\\SOUND\\Track3.wav"); ///< what the setup dialog hands the window
};

TEST_F(CopyWindow, SuccessfulCopyShowsNothing)
{
    home.write(QStringLiteral("c/cd/sound/Track3.wav"), "RIFF-track-3");
    // A track is already there with other content, so the copy has to replace it.
    home.write(QStringLiteral("c/solvenna/images/SndTrack.Wav"), "old track");
    const TraceCapture trace;
    EXPECT_FALSE(run());
    QFile copied(destination());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("RIFF-track-3"));
    EXPECT_TRUE(trace.events(QStringLiteral("msgbox")).isEmpty());
    EXPECT_TRUE(trace.events(QStringLiteral("beep")).isEmpty());
}

TEST_F(CopyWindow, OtherErrorsNameTheNumberAfterTwoBlanks)
{
    // The image folder is gone: the copy's error 5.
    QDir(home.file(QStringLiteral("c/solvenna/images"))).removeRecursively();
    home.write(QStringLiteral("c/cd/sound/Track3.wav"), "RIFF");
    const TraceCapture trace;
    EXPECT_TRUE(run());
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    // The two blanks before the 5 are the sentence's own and the one numberText puts in the sign's
    // place.
    EXPECT_EQ(boxes[0][QStringLiteral("text")].toString(),
              QStringLiteral("File copy error number  5 occurred while copying the soundtrack file."));
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Soundtrack Copy Error"));
    EXPECT_EQ(boxes[0][QStringLiteral("flags")].toInt(), 48);
    EXPECT_EQ(trace.events(QStringLiteral("beep")).size(), 1);
}

TEST_F(CopyWindow, RealDiskFullCopyReportsTheFreeSpace)
{
    // Drive C is a 3 MiB disk of its own; the track is on drive D.
    Tmpfs disk(home.file(QStringLiteral("c")), "size=3m");
    MOUNT_OR_SKIP(disk);
    // The new disk covers the folder the constructor made, so it has to be created again on it.
    home.mkdir(QStringLiteral("c/solvenna/images"));
    // 4 << 20 is 4194304 bytes, more than the disk's 3145728, so the copy cannot fit.
    home.write(QStringLiteral("d/sound/Track3.wav"), QByteArray(4 << 20, 'w'));
    trackFile = QStringLiteral("D:\\SOUND\\Track3.wav");
    const TraceCapture trace;
    EXPECT_TRUE(run());
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    // 3,072 K is the whole disk, so a partial copy must not take up any of the space that is
    // reported.
    EXPECT_EQ(boxes[0][QStringLiteral("text")].toString(),
              QStringLiteral("Unable to copy the soundtrack file due to insufficient disk space.\n\r\n\rCurrently "
                             "3,072 K available on drive C:"));
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Low Available Disk Space"));
    EXPECT_FALSE(QFile::exists(destination())) << "no partial copy";
    EXPECT_TRUE(QDir(home.file(QStringLiteral("c/solvenna/images"))).isEmpty());
}

} // namespace
