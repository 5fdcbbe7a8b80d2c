// The setup dialog in this process: its controls, the opening sequence and
// the image lists, Delete, the preview, the audition and Help.
#include "setupfixture.h"

#include "components/mmcontrol/mmcontrol.h"
#include "platform/process/arguments.h"
#include "platform/win16/help.h"
#include "platform/win16/screen.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <functional>

#include <sys/stat.h>

namespace {

using SetupWindow = SetupFixture;

// Turns a design rectangle in twips into pixels. Each of the four values is divided on its own and
// rounded down, so at 15 twips per pixel a width of 1357 becomes 90, not 91. Expected rectangles
// must go through here rather than be written in pixels, so that they follow the screen's own
// ratio.
QRect twipsRect(int left, int top, int width, int height)
{
    const int x = platform::screen::twipsPerPixelX();
    const int y = platform::screen::twipsPerPixelY();
    return {left / x, top / y, width / x, height / y};
}

TEST_F(SetupWindow, ControlsStandAtTheirDesignPlacesInsideTheirFrames)
{
    pictures({QStringLiteral("SLV0001")});
    auto d = open();
    EXPECT_EQ(d->windowTitle(), QStringLiteral(" Solvenna Screen Saver Setup"));
    // Position is left out of the comparison because it depends on where the dialog is put on the
    // screen; only its size is part of the design.
    EXPECT_EQ(d->size(), twipsRect(0, 0, 6315, 6150).size());
    const struct {
        QWidget *control;
        QWidget *container;
        QString caption;
        QRect rect;
    } cases[] = {
        {d->fraShow, d.get(), QStringLiteral("Screen Saver Images:"), twipsRect(150, 75, 2925, 2070)},
        {d->lstShow, d->fraShow, {}, twipsRect(135, 330, 1350, 1590)},
        {d->cmdShow[0], d->fraShow, QStringLiteral("Remove"), twipsRect(1620, 330, 1155, 375)},
        {d->cmdShow[1], d->fraShow, QStringLiteral("Remove All"), twipsRect(1620, 840, 1155, 375)},
        {d->fraAvail, d.get(), QStringLiteral("Images on Hard Drive:"), twipsRect(3240, 75, 2925, 2070)},
        {d->lstAvail, d->fraAvail, {}, twipsRect(135, 330, 1350, 1590)},
        {d->cmdAvail[0], d->fraAvail, QStringLiteral("Add"), twipsRect(1620, 330, 1155, 375)},
        {d->cmdAvail[1], d->fraAvail, QStringLiteral("Add All"), twipsRect(1620, 840, 1155, 375)},
        {d->cmdAvail[2], d->fraAvail, QStringLiteral("Delete"), twipsRect(1620, 1545, 1155, 375)},
        {d->fraPreview, d.get(), QStringLiteral("Preview"), twipsRect(150, 2220, 2925, 3300)},
        {d->Frame1, d.get(), QStringLiteral("Options"), twipsRect(3240, 2220, 2925, 2025)},
        {d->Label2, d->Frame1, QStringLiteral("Transition Style:"), twipsRect(150, 270, 1635, 195)},
        {d->cboTrans, d->Frame1, {}, twipsRect(150, 525, 2640, 300)},
        {d->fraSpeed, d->Frame1, QStringLiteral("Display Speed"), twipsRect(150, 900, 2640, 975)},
        {d->Label1[0], d->fraSpeed, QStringLiteral("Slow"), twipsRect(105, 330, 495, 195)},
        {d->Label1[1], d->fraSpeed, QStringLiteral("Fast"), twipsRect(2160, 330, 375, 195)},
        {d->srlSpeed, d->fraSpeed, {}, twipsRect(120, 600, 2415, 255)},
        {d->Frame2, d.get(), QStringLiteral("Sound Track:"), twipsRect(3240, 4335, 2925, 1185)},
        {d->cboSound, d->Frame2, {}, twipsRect(120, 270, 2685, 300)},
        {d->cmdSound, d->Frame2, QStringLiteral("&Play"), twipsRect(1650, 690, 1155, 375)},
        {d->cmdMain[0], d.get(), QStringLiteral("&Ok"), twipsRect(1275, 5685, 1155, 375)},
        {d->cmdMain[1], d.get(), QStringLiteral("&Cancel"), twipsRect(2595, 5685, 1155, 375)},
        {d->cmdMain[2], d.get(), QStringLiteral("&Help"), twipsRect(3945, 5685, 1155, 375)},
    };
    for (const auto &c : cases) {
        // The object name goes into each failure message, since the loop would otherwise not tell
        // which of the table's rows failed.
        const QString name = c.control->objectName();
        EXPECT_EQ(c.control->parentWidget(), c.container) << name.toStdString();
        EXPECT_EQ(c.control->geometry(), c.rect) << name.toStdString();
        // Stays empty for lists, combo boxes and the scroll bar, which matches the {} caption in
        // their rows; a row with a caption for such a control would fail.
        QString caption;
        if (auto *box = qobject_cast<QGroupBox *>(c.control)) {
            caption = box->title();
        } else if (auto *button = qobject_cast<QAbstractButton *>(c.control)) {
            caption = button->text();
        } else if (auto *label = qobject_cast<QLabel *>(c.control)) {
            caption = label->text();
        }
        EXPECT_EQ(caption, c.caption) << name.toStdString();
    }
    EXPECT_TRUE(d->cmdMain[0]->isDefault());
    EXPECT_EQ(d->srlSpeed->minimum(), 1);
    EXPECT_EQ(d->srlSpeed->maximum(), 65);
    EXPECT_EQ(d->srlSpeed->pageStep(), 10);
    EXPECT_EQ(d->srlSpeed->singleStep(), 1);
    EXPECT_EQ(d->optPreview[0]->text(), QStringLiteral("Screen Saver Images"));
    EXPECT_EQ(d->optPreview[1]->text(), QStringLiteral("Images on Hard Drive"));
    EXPECT_EQ(d->optPreview[2]->text(), QStringLiteral("Turn Preview Off"));
}

// Compares the pixel width of each caption with the room its control leaves for text. The dialog's
// own font is used for the measuring, so a control given a wider font of its own would not be
// measured correctly here.
TEST_F(SetupWindow, EveryCaptionFitsItsControl)
{
    pictures({QStringLiteral("SLV0001")});
    auto d = open();
    const QFontMetrics fm(d->font());
    const QList<QWidget *> controls = d->findChildren<QWidget *>();
    int checked = 0;
    for (QWidget *w : controls) {
        QString text;
        // Starts from the full width; each branch below takes off what that kind of control needs
        // for its border, margin or indicator.
        int room = w->width();
        if (auto *box = qobject_cast<QGroupBox *>(w)) {
            text = box->title();
            room -= 8;
        } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            text = radio->text();
            // The round indicator stands in front of the text, so its width in the current style
            // comes off, plus 8 pixels for the gap and edges.
            room -= d->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio) + 8;
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            text = button->text();
            room -= 2 * d->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            // Labels are also checked for height, because their design boxes are barely one line
            // tall; one pixel of excess is tolerated.
            EXPECT_LE(fm.height(), w->height() + 1) << label->objectName().toStdString();
        } else {
            continue;
        }
        // The ampersand marks the shortcut letter and is not drawn as a character, so leaving it
        // in would measure "&Cancel" too wide.
        text.remove(u'&');
        if (text.isEmpty()) {
            continue;
        }
        ++checked;
        EXPECT_LE(fm.horizontalAdvance(text), room) << w->objectName().toStdString() << ": " << text.toStdString();
    }
    // Guards against a test that passes because the loop found nothing: if the casts stopped
    // matching, no width would be compared and no other check would fail.
    EXPECT_GT(checked, 20);
    for (QComboBox *combo : {d->cboTrans, d->cboSound}) {
        for (int i = 0; i < combo->count(); ++i) {
            // Takes 24 pixels off for the drop-down arrow and the frame. Items are checked one by
            // one since a combo box shows just the current one, and a long entry could go
            // unnoticed.
            EXPECT_LE(fm.horizontalAdvance(combo->itemText(i)), combo->width() - 24)
                << combo->itemText(i).toStdString();
        }
    }
}

// Presses Tab 17 times from Ok. The cycle has 14 stops, so the walk returns to cmdMain0 at the
// 14th press and the last three repeat the start, which proves that the order wraps. The Play
// button is not among the stops because it is disabled while no track is chosen, as the default
// settings have it.
TEST_F(SetupWindow, TabRunsThroughTheDesignOrderFromOk)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    auto d = open();
    d->activateWindow();
    // Activation is handled by the window system later, so the focus has to be awaited; a Tab sent
    // before would start from another widget or from none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == d->cmdMain[0]; }));
    QStringList visited;
    for (int i = 0; i < 17; ++i) {
        // The key goes to whichever widget has the focus at that moment, as it would from a
        // keyboard, so a control that swallows Tab would show up as a repeated name.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    // Only the selected option button of the group takes the focus.
    const QStringList expected
        = {QStringLiteral("cmdMain1"),    QStringLiteral("cmdMain2"),  QStringLiteral("lstShow"),
           QStringLiteral("cmdShow0"),    QStringLiteral("cmdShow1"),  QStringLiteral("lstAvail"),
           QStringLiteral("cmdAvail0"),   QStringLiteral("cmdAvail1"), QStringLiteral("cmdAvail2"),
           QStringLiteral("optPreview0"), QStringLiteral("cboTrans"),  QStringLiteral("srlSpeed"),
           QStringLiteral("cboSound"),    QStringLiteral("cmdMain0"),  QStringLiteral("cmdMain1"),
           QStringLiteral("cmdMain2"),    QStringLiteral("lstShow")};
    EXPECT_EQ(visited, expected);
}

// ---- Opening ----

TEST_F(SetupWindow, FirstOpeningSeedsTheCatalogueWithTheProductsPictures)
{
    // No catalogue is written beforehand, which is what makes this a first opening. ABC0001 is
    // there to show that a picture with another name prefix is listed as available but is not put
    // into the new catalogue.
    pictures({QStringLiteral("SLV0001"), QStringLiteral("ABC0001"), QStringLiteral("SLV0002")});
    auto d = open();
    EXPECT_EQ(entries(d->lstAvail),
              (QStringList{QStringLiteral("ABC0001"), QStringLiteral("SLV0001"), QStringLiteral("SLV0002")}));
    // Here the file is written by the opening itself, without Ok. This differs from an opening
    // with an existing catalogue, which leaves the file as it is.
    EXPECT_EQ(catalogueBytes(), QByteArray("SLV0001\r\nSLV0002\r\n"));
    EXPECT_EQ(entries(d->lstShow), (QStringList{QStringLiteral("SLV0001"), QStringLiteral("SLV0002")}));
    EXPECT_EQ(frmSetup::listIndex(d->lstShow), 0);
    EXPECT_EQ(frmSetup::listIndex(d->lstAvail), 0);
    EXPECT_EQ(d->focusWidget(), d->cmdMain[0]);
    EXPECT_TRUE(d->optPreview[0]->isChecked()) << "the first show picture is previewed";
    EXPECT_EQ(platform::screen::mousePointer(), platform::screen::PointerDefault);
}

TEST_F(SetupWindow, CatalogueLinesWithoutAPictureAreHiddenButKeptInTheFile)
{
    pictures(
        {QStringLiteral("SLV0001"), QStringLiteral("SLV0002"), QStringLiteral("ABCDEFGH"), QStringLiteral("abc0009")});
    // Six lines, of which two are shown. SLV0009 has no picture, the third line is empty, the
    // fourth is 100000 characters long, and the last tries to reach a picture through a parent
    // folder. "slv0002 " still finds SLV0002 in spite of its case and trailing space.
    const QByteArray stored = "SLV0009\r\nslv0002 \r\n\r\n" + QByteArray(100000, 'X') + "\r\nSLV0001\r\n../SLV0001\r\n";
    catalogue(stored);
    auto d = open();
    // The 8-character base name is cut to 7; the order ignores case.
    EXPECT_EQ(entries(d->lstAvail), (QStringList{QStringLiteral("abc0009"), QStringLiteral("ABCDEFG"),
                                                 QStringLiteral("SLV0001"), QStringLiteral("SLV0002")}));
    // The entry keeps the text of its line, lower case and trailing space included, although the
    // picture it stands for is named SLV0002.
    EXPECT_EQ(entries(d->lstShow), (QStringList{QStringLiteral("slv0002 "), QStringLiteral("SLV0001")}));
    EXPECT_EQ(frmSetup::listIndex(d->lstShow), 0);
    EXPECT_EQ(catalogueBytes(), stored) << "the catalogue is only written on OK";
}

TEST_F(SetupWindow, WithoutPicturesItReportsAndClosesWithoutSaving)
{
    // Must exist before open(), since the box and the beep come during the opening. The fixture's
    // constructor has already set the answer, so the box does not wait for a user.
    const TraceCapture trace;
    auto d = open();
    ASSERT_TRUE(d->isUnloaded());
    EXPECT_FALSE(d->isVisible());
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][QStringLiteral("text")].toString(),
              QStringLiteral("There are no available images.  Use the Solvenna Viewer to create new screen saver "
                             "images."));
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("No Available Images"));
    EXPECT_EQ(boxes[0][QStringLiteral("flags")].toInt(), 48);
    EXPECT_EQ(trace.events(QStringLiteral("beep")).size(), 1);
    // Together with the unchanged settings file below, this shows that closing for lack of
    // pictures saves nothing, neither the dialog's own settings nor the system's saver entry.
    EXPECT_TRUE(trace.events(QStringLiteral("profile")).isEmpty()) << "the saver entry was touched";
    EXPECT_EQ(iniBytes(), defaultIni);
}

// ---- Add, Remove ----

struct ListCase {
    const char *name;
    QStringList show;
    int showSelected; // -1: none
    // The available picture to add; left empty by the Remove cases, which don't read it.
    QString add;
    QStringList expected;
    // The row selected after the click, or -1 when nothing is.
    int expectedSelected;
};

// Add puts the name in front of the selected entry, or behind it when that entry is the last, and
// then selects the new one. Without a selection the first entry counts as selected: {a, b} takes c
// in front at row 0, while in {a} the first entry is also the last, so the new one is appended at
// row 1.
TEST_F(SetupWindow, AddPlacesTheNameByTheShowSelection)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002"), QStringLiteral("SLV0003")});
    auto d = open();
    const QString a = QStringLiteral("SLV0001"), b = QStringLiteral("SLV0002"), c = QStringLiteral("SLV0003");
    const ListCase cases[] = {
        {"empty list", {}, -1, c, {c}, 0},
        {"last selected: appended", {a, b}, 1, c, {a, b, c}, 2},
        {"first of three: in front", {a, b, c}, 0, c, {c, a, b, c}, 0},
        {"middle: in front", {a, b, c}, 1, a, {a, a, b, c}, 1},
        {"no selection: in front of the first", {a, b}, -1, c, {c, a, b}, 0},
        {"no selection, one entry: appended", {a}, -1, a, {a, a}, 1},
    };
    for (const auto &k : cases) {
        d->lstShow->clear();
        d->lstShow->addItems(k.show);
        // Must follow the refill, since a row can only be selected once it exists; -1 leaves the
        // list without a selection.
        d->selectShow(k.showSelected);
        d->selectAvail(d->lstAvail->row(d->lstAvail->findItems(k.add, Qt::MatchExactly).first()));
        // Created after the lists are set up, because the selections above load previews as well
        // and would be counted with those of the click.
        const TraceCapture trace;
        d->cmdAvail[0]->click();
        EXPECT_EQ(entries(d->lstShow), k.expected) << k.name;
        EXPECT_EQ(frmSetup::listIndex(d->lstShow), k.expectedSelected) << k.name;
        // The preview is on the show list: the new entry's is loaded (after
        // the first entry's when nothing was selected), and no other while
        // the entry goes in, for the load lets input run.
        qsizetype loads = 0;
        for (const QJsonObject &e : trace.events(QStringLiteral("pointer"))) {
            // The comparison adds 1 for each change to the hourglass and 0 for others, so the sum
            // is the number of preview loads begun.
            loads += e[QStringLiteral("value")].toInt() == platform::screen::PointerHourglass;
        }
        // Two loads are expected just for the two cases with entries but no selection, where the
        // first entry is selected before the new one. An empty list has no first entry to load, so
        // it gives one.
        EXPECT_EQ(loads, k.showSelected < 0 && !k.show.isEmpty() ? 2 : 1) << k.name;
    }
}

// After Remove the selection moves one row up but not above the first: row 2 goes to 1, row 1 to
// 0, and row 0 stays 0 on the entry that moved up. An emptied list has no selection, and without a
// selection the click changes nothing.
TEST_F(SetupWindow, RemoveSelectsTheEntryBeforeOrTheNewFirst)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002"), QStringLiteral("SLV0003")});
    auto d = open();
    const QString a = QStringLiteral("SLV0001"), b = QStringLiteral("SLV0002"), c = QStringLiteral("SLV0003");
    const ListCase cases[] = {
        {"first of three", {a, b, c}, 0, {}, {b, c}, 0},
        {"last of three", {a, b, c}, 2, {}, {a, b}, 1},
        {"middle", {a, b, c}, 1, {}, {a, c}, 0},
        {"the only one", {a}, 0, {}, {}, -1},
        {"nothing selected: nothing removed", {a, b}, -1, {}, {a, b}, -1},
    };
    for (const auto &k : cases) {
        d->lstShow->clear();
        d->lstShow->addItems(k.show);
        d->selectShow(k.showSelected);
        d->cmdShow[0]->click();
        EXPECT_EQ(entries(d->lstShow), k.expected) << k.name;
        EXPECT_EQ(frmSetup::listIndex(d->lstShow), k.expectedSelected) << k.name;
    }
}

TEST_F(SetupWindow, ClicksSelectEntriesAndAClickBelowThemKeepsTheSelection)
{
    // The two previews have different sizes so that the checks below can tell from the pixmap's
    // size which picture was loaded.
    picture(QStringLiteral("SLV0001"), QSize(160, 100));
    picture(QStringLiteral("SLV0002"), QSize(80, 130));
    auto d = open();
    for (QListWidget *list : {d->lstShow, d->lstAvail}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(frmSetup::listIndex(list), 1) << list->objectName().toStdString();
        // Three pixels above the bottom edge lies below the two entries, so the click hits empty
        // space. A list view would normally drop its selection there; these lists must keep row 1.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
        EXPECT_EQ(frmSetup::listIndex(list), 1) << list->objectName().toStdString();
    }
    // A user's click previews the entry clicked, like a code-made selection:
    // each click below must bring the other picture's own preview.
    for (int i = 0; i < 2; ++i) {
        QListWidget *list = i == 0 ? d->lstShow : d->lstAvail;
        d->optPreview[i]->click();
        // Both lists are left on row 1 by the loop above, so 0, 1, 0 makes each click a real
        // change of row; a click on the row already selected would prove nothing.
        for (int row : {0, 1, 0}) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
            EXPECT_EQ(d->imgPreview->pixmap().size(), row == 0 ? QSize(160, 100) : QSize(80, 130))
                << list->objectName().toStdString() << " row " << row;
        }
    }
    QTest::mouseDClick(d->lstAvail->viewport(), Qt::LeftButton, {},
                       d->lstAvail->visualItemRect(d->lstAvail->item(0)).center());
    // The first opening already placed SLV0001 in the show list once, so the double click makes it
    // two.
    EXPECT_EQ(entries(d->lstShow).count(QStringLiteral("SLV0001")), 2) << "a double click adds";
}

TEST_F(SetupWindow, AddAllAndRemoveAll)
{
    pictures({QStringLiteral("SLV0002"), QStringLiteral("ABC0001"), QStringLiteral("SLV0001")});
    // One picture is already in the show list, so Add All is seen to replace the list's contents:
    // the result has the three available names in their order, not four entries with SLV0002
    // twice.
    catalogue("SLV0002\r\n");
    auto d = open();
    d->cmdAvail[1]->click();
    EXPECT_EQ(entries(d->lstShow), entries(d->lstAvail));
    EXPECT_EQ(frmSetup::listIndex(d->lstShow), 0);
    // Makes sure there is a preview to lose; otherwise the null check after Remove All could pass
    // without the preview ever having been cleared.
    ASSERT_FALSE(d->imgPreview->pixmap().isNull()) << "the show list is previewed";
    d->cmdShow[1]->click();
    EXPECT_EQ(d->lstShow->count(), 0);
    EXPECT_TRUE(d->imgPreview->pixmap().isNull());
}

TEST_F(SetupWindow, AvailClicksAreIgnoredWhileTheHourglassShows)
{
    pictures({QStringLiteral("SLV0001")});
    auto d = open();
    // Empties the show list first, so that a later count of 0 or 1 tells directly whether Add All
    // ran.
    d->cmdShow[1]->click();
    // The hourglass stands for work in progress. The pointer is shared by the whole process, so it
    // is put back below before the same click is tried again.
    platform::screen::setMousePointer(platform::screen::PointerHourglass);
    d->cmdAvail[1]->click();
    EXPECT_EQ(d->lstShow->count(), 0);
    platform::screen::setMousePointer(platform::screen::PointerDefault);
    d->cmdAvail[1]->click();
    EXPECT_EQ(d->lstShow->count(), 1);
}

// ---- Delete ----

TEST_F(SetupWindow, DeleteDeclinedChangesNothing)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    auto d = open();
    const TraceCapture trace;
    // The answer is read when the box appears, so it has to be set before the click. 7 declines
    // the question here, where the tests below accept it with 6.
    answer(7);
    d->cmdAvail[2]->click();
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][QStringLiteral("text")].toString(),
              QStringLiteral("Are you sure you want to permanently delete the SLV0001 image from your hard drive ?"));
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Delete Available Image"));
    EXPECT_EQ(boxes[0][QStringLiteral("flags")].toInt(), 36);
    EXPECT_EQ(trace.events(QStringLiteral("beep")).size(), 1);
    // The file, both lists and the pointer are checked one after the other, since a decline must
    // return before the first of these steps has any effect.
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("c/solvenna/images/SLV0001.SVB"))));
    EXPECT_EQ(entries(d->lstAvail).size(), 2);
    EXPECT_EQ(entries(d->lstShow).size(), 2);
    EXPECT_EQ(platform::screen::mousePointer(), platform::screen::PointerDefault);
}

TEST_F(SetupWindow, DeleteAcceptedRemovesBothFilesAndEveryShowEntry)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002"), QStringLiteral("SLV0003")});
    // SLV0002 stands at rows 0, 2 and 4, so the removal has to deal with rows that shift as
    // entries go. A forward loop that steps on after each removal could skip some.
    catalogue("SLV0002\r\nSLV0001\r\nSLV0002\r\nSLV0003\r\nSLV0002\r\n");
    auto d = open();
    d->selectAvail(1); // SLV0002
    // With the middle SLV0002 selected, the selection has to follow the list as it shrinks: the
    // nearest entry before it that remains is SLV0001, at row 0 of the two left.
    d->selectShow(2);  // the middle SLV0002
    answer(6);
    d->cmdAvail[2]->click();
    const QDir images(imageDirHost(home));
    // The pair must go together: the .SVB is the picture and the .PRV its preview, and a lone .PRV
    // would be left behind on the disk.
    EXPECT_FALSE(images.exists(QStringLiteral("SLV0002.SVB")));
    EXPECT_FALSE(images.exists(QStringLiteral("SLV0002.PRV")));
    EXPECT_TRUE(images.exists(QStringLiteral("SLV0001.SVB")));
    EXPECT_EQ(entries(d->lstAvail), (QStringList{QStringLiteral("SLV0001"), QStringLiteral("SLV0003")}));
    EXPECT_EQ(frmSetup::listIndex(d->lstAvail), 0) << "the entry before the deleted one";
    EXPECT_EQ(entries(d->lstShow), (QStringList{QStringLiteral("SLV0001"), QStringLiteral("SLV0003")}));
    EXPECT_EQ(frmSetup::listIndex(d->lstShow), 0) << "the selection moved to the entry before the removed one";
    // Two pictures are still available, so the dialog stays open; deleting the last one closes it,
    // as a later test shows.
    EXPECT_FALSE(d->isUnloaded());
}

TEST_F(SetupWindow, DeleteNeverLeavesTheImageFolderNorFollowsWildcards)
{
    // Names that a host file system allows: a wildcard, a backslash, dots.
    pictures(
        {QStringLiteral("SLV0001"), QStringLiteral("SLV1001"), QStringLiteral("SLV*001"), QStringLiteral("..\\OUT1")});
    // Seen from the image folder, "..\OUT1" names this file if the backslash is taken as a folder
    // separator. The second file, one folder further up, covers a path that climbs too far.
    home.write(QStringLiteral("c/solvenna/OUT1.SVB"), "outside");
    home.write(QStringLiteral("c/OUT1.SVB"), "outside");
    auto d = open();
    ASSERT_EQ(entries(d->lstAvail), (QStringList{QStringLiteral("..\\OUT1"), QStringLiteral("SLV*001"),
                                                 QStringLiteral("SLV0001"), QStringLiteral("SLV1001")}));
    answer(6);
    // Row 1 is "SLV*001". Taken as a pattern it would also match SLV0001 and SLV1001, which the
    // checks below expect to find untouched.
    d->selectAvail(1);
    d->cmdAvail[2]->click();
    const QDir images(imageDirHost(home));
    EXPECT_FALSE(images.exists(QStringLiteral("SLV*001.SVB")));
    EXPECT_FALSE(images.exists(QStringLiteral("SLV*001.PRV")));
    EXPECT_TRUE(images.exists(QStringLiteral("SLV0001.SVB")));
    EXPECT_TRUE(images.exists(QStringLiteral("SLV1001.PRV")));

    // Row 0 is still "..\OUT1", as the entry removed before stood behind it. Here the request is
    // refused, although the host has a file of exactly that name in the folder.
    d->selectAvail(0);
    d->cmdAvail[2]->click();
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("c/solvenna/OUT1.SVB"))));
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("c/OUT1.SVB"))));
    EXPECT_TRUE(images.exists(QStringLiteral("..\\OUT1.SVB"))) << "refused, not deleted";
    // Four entries less the wildcard one: the refused name keeps its place in the list, in step
    // with its file.
    EXPECT_EQ(entries(d->lstAvail).size(), 3);
}

TEST_F(SetupWindow, DeletingTheLastPictureSavesAnEmptyCatalogueAndTurnsTheSaverOff)
{
    pictures({QStringLiteral("SLV0001")});
    // Names a saver in the [boot] section, so that the test can see its value being emptied while
    // the key and the section remain.
    home.write(QStringLiteral("c/windows/system.ini"), "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR\r\n");
    auto d = open();
    // Set after open(), so that a later false can only come from the signal that open() connected
    // to this field.
    screenSaveActive = true;
    const TraceCapture trace;
    // The same answer serves two boxes: it accepts the deletion and then dismisses the message
    // that no pictures are left.
    answer(6);
    d->cmdAvail[2]->click();
    EXPECT_TRUE(d->isUnloaded());
    // Unlike an opening without pictures, this way out ends as accepted, for the now empty
    // catalogue and the saver entry have to be saved.
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // Existence is checked apart from the contents, because the catalogue must be an empty file
    // and not an absent one, which the next opening would fill with pictures again.
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("c/solvenna/images/Solvenna.dat"))));
    EXPECT_EQ(catalogueBytes(), QByteArray());
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), QByteArray("[boot]\r\nscrnsave.exe=\r\n"));
    EXPECT_FALSE(screenSaveActive);
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1][QStringLiteral("title")].toString(), QStringLiteral("No Available Images"));
}

// ---- Preview ----

QColor fillOf(const QFrame *shape)
{
    // The shapes are plain frames whose colour is read from the Window role of their palette; this
    // gives the colour set, not the pixels drawn.
    return shape->palette().color(QPalette::Window);
}

// A tall picture and a wide one use different panels. The wide one, 160 x 100, gets a fixed image
// area, while the tall one keeps its own 80 x 130 pixels at a fixed corner. Row 1 comes first
// because the dialog opens on row 0, so each step changes the selection and has to lay the panel
// out anew.
TEST_F(SetupWindow, PreviewLayoutsFollowThePicturesShape)
{
    picture(QStringLiteral("SLV0001"), QSize(160, 100));
    picture(QStringLiteral("SLV0002"), QSize(80, 130));
    auto d = open();
    ASSERT_TRUE(d->optPreview[0]->isChecked());
    const struct {
        int row;
        QRect shape1, shape2, image;
    } cases[] = {
        {1, twipsRect(795, 375, 1360, 2040), twipsRect(720, 300, 1357, 2015),
         QRect(twipsRect(720, 300, 0, 0).topLeft(), QSize(80, 130))},
        {0, twipsRect(255, 540, 2520, 1680), twipsRect(135, 420, 2520, 1680), twipsRect(135, 420, 2520, 1680)},
    };
    for (const auto &c : cases) {
        d->selectShow(c.row);
        EXPECT_EQ(d->Shape1->geometry(), c.shape1) << c.row;
        EXPECT_EQ(d->Shape2->geometry(), c.shape2) << c.row;
        // At 15 twips per pixel the wide area is 168 x 112, so the label is larger than the 160 x
        // 100 preview; the expected size comes from the design here, not from the picture.
        EXPECT_EQ(d->imgPreview->geometry(), c.image) << c.row;
        EXPECT_FALSE(d->imgPreview->pixmap().isNull());
        EXPECT_TRUE(d->imgPreview->isVisible());
    }
    EXPECT_EQ(fillOf(d->Shape1), QColor(0, 0, 128));
    EXPECT_EQ(fillOf(d->Shape2), QColor(0, 0, 0));
}

TEST_F(SetupWindow, PreviewOffIgnoresTheListsAndMissingFilesClearIt)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002"), QStringLiteral("SLV0003")});
    // The .SVB stays, so SLV0002 is still listed in both lists; only loading its preview fails.
    QFile::remove(home.file(QStringLiteral("c/solvenna/images/SLV0002.PRV")));
    catalogue("SLV0001\r\nSLV0002\r\nSLV0003\r\n");
    auto d = open();
    const TraceCapture trace;

    // The colours are those of the preview-off panel, the reverse in tone of the on state: Shape1
    // turns black and Shape2 white.
    d->optPreview[2]->click();
    EXPECT_EQ(fillOf(d->Shape1), QColor(0, 0, 0));
    EXPECT_EQ(fillOf(d->Shape2), QColor(255, 255, 255));
    // The selections still change while the preview is off. Row 2 of the available list is
    // therefore what appears as soon as the preview is switched to that list below.
    d->selectShow(2);
    d->selectAvail(2);
    EXPECT_TRUE(d->imgPreview->pixmap().isNull()) << "preview off";

    d->optPreview[1]->click();
    EXPECT_FALSE(d->imgPreview->pixmap().isNull());
    d->selectAvail(1); // its .PRV is missing
    EXPECT_TRUE(d->imgPreview->pixmap().isNull());
    // Brings back a good preview between the failing ones, so that each later null pixmap is the
    // result of its own step and not left over from the one before.
    d->selectAvail(0);
    ASSERT_FALSE(d->imgPreview->pixmap().isNull());
    // A .PRV that is a FIFO: reading it would wait for a writer forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.file(QStringLiteral("c/solvenna/images/SLV0002.PRV"))).constData(), 0600),
              0);
    d->selectAvail(1);
    EXPECT_TRUE(d->imgPreview->pixmap().isNull());
    d->selectAvail(0);
    EXPECT_FALSE(d->imgPreview->pixmap().isNull());
    // Its .PRV is still on the disk. The preview must be empty all the same, for it is shown only
    // as long as the picture itself exists.
    QFile::remove(home.file(QStringLiteral("c/solvenna/images/SLV0003.SVB")));
    d->selectAvail(2); // its picture is gone
    EXPECT_TRUE(d->imgPreview->pixmap().isNull());

    // Back to the show list, now empty: cleared, the preview-on panel.
    d->cmdShow[1]->click();
    d->optPreview[0]->click();
    EXPECT_TRUE(d->imgPreview->pixmap().isNull());
    EXPECT_EQ(fillOf(d->Shape1), QColor(0, 0, 128));
    EXPECT_EQ(fillOf(d->Shape2), QColor(0, 0, 0));
    // The trace has run since before the first click, so none of the failed previews above may
    // have put up a message; they just clear the panel.
    EXPECT_TRUE(trace.events(QStringLiteral("msgbox")).isEmpty());
}

// Loading a preview lets events run, so a handler can be entered again before it has finished.
// Each case queues a second call of the same handler and then makes the first one directly; the
// queued call runs inside the load and has to return without starting another.
TEST_F(SetupWindow, APreviewHandlerStartedAgainWhileItsPreviewLoadsReturnsAtOnce)
{
    pictures({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    catalogue("SLV0001\r\nSLV0002\r\n");
    auto d = open();
    const struct {
        const char *name;
        int option;
        std::function<void()> start;
    } cases[] = {
        {"show list selection", 0, [&] { d->selectShow(1); }},
        {"hard drive list selection", 1, [&] { d->selectAvail(1); }},
        {"preview choice", 1, [&] { d->selectPreview(1); }},
    };
    for (const auto &c : cases) {
        // Points the preview at the list that the case works on; a selection in the other list
        // would load nothing and leave no pointer changes to count.
        d->selectPreview(c.option);
        const TraceCapture trace;
        // Runs in the events that the preview's load lets through.
        QMetaObject::invokeMethod(d.get(), c.start, Qt::QueuedConnection);
        // This direct call is the outer one. It must come after the queueing, or its load would be
        // over before there is a second call to let through.
        c.start();
        QList<int> pointers;
        for (const QJsonObject &e : trace.events(QStringLiteral("pointer"))) {
            pointers.append(e[QStringLiteral("value")].toInt());
        }
        // One load sets the hourglass and then the default pointer. A nested load would show up as
        // further values between or after these two.
        EXPECT_EQ(pointers, (QList<int>{platform::screen::PointerHourglass, platform::screen::PointerDefault}))
            << c.name << ": one load, not a second one inside it";
        EXPECT_FALSE(d->imgPreview->pixmap().isNull()) << c.name;
    }
}

// ---- Audition ----

TEST_F(SetupWindow, PlayStopsAndTheChoiceOfAnotherTrackStopsToo)
{
    pictures({QStringLiteral("SLV0001")});
    // Writes the tracks before the dialog opens, so that Play finds them at once; a later test
    // covers the CD that arrives afterwards.
    cd();
    auto d = open();
    EXPECT_FALSE(d->cmdSound->isEnabled()) << "None is chosen";
    // Entry 0 is None, so the entry's number is also the track's: 2 plays Track2.wav and 4 plays
    // Track4.wav.
    d->selectSound(2);
    EXPECT_TRUE(d->cmdSound->isEnabled());

    d->cmdSound->click();
    EXPECT_EQ(d->cmdSound->text(), QStringLiteral("Stop"));
    // The name joins CD_DIR from the settings with the Sound folder. The files were written under
    // a lower-case folder, so finding them relies on names being matched without regard to case.
    EXPECT_EQ(d->mmSndTrack->FileName(), QStringLiteral("C:\\CD\\Sound\\Track2.wav"));
    EXPECT_EQ(d->mmSndTrack->Mode(), MMControl::ModePlay);
    d->cmdSound->click();
    // The caption now has no ampersand: the design text "&Play" holds until the first Play, after
    // which the code switches between "Stop" and "Play".
    EXPECT_EQ(d->cmdSound->text(), QStringLiteral("Play"));
    EXPECT_EQ(d->mmSndTrack->Mode(), MMControl::ModeStop);

    d->cmdSound->click();
    // Choosing another track while one plays stops it and does not start the new one; that takes
    // another click.
    d->selectSound(4);
    EXPECT_EQ(d->cmdSound->text(), QStringLiteral("Play"));
    EXPECT_EQ(d->mmSndTrack->Mode(), MMControl::ModeStop);
    d->cmdSound->click();
    EXPECT_EQ(d->mmSndTrack->FileName(), QStringLiteral("C:\\CD\\Sound\\Track4.wav"));
    EXPECT_EQ(d->mmSndTrack->Mode(), MMControl::ModePlay);

    // The track starts again when it reaches its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->mmSndTrack->Position() > 0; }));
    // Opened once the track is moving, so the end awaited next is that of this play and not a
    // trace of the stops before. Track4 lasts 200 + 100 * 4 = 600 ms, well within the limit of ten
    // seconds.
    const TraceCapture trace;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trace.events(QStringLiteral("mci_done")).isEmpty(); }, 10000));
    // The restart may come a moment after the end is reported, so the mode is awaited and not read
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->mmSndTrack->Mode() == MMControl::ModePlay; }));

    d->selectSound(0);
    EXPECT_FALSE(d->cmdSound->isEnabled());
    EXPECT_EQ(d->mmSndTrack->Mode(), MMControl::ModeStop);
}

// The same open dialog is used before and after the CD appears, which shows that the files are
// looked for at each click and that a failed try is not remembered.
TEST_F(SetupWindow, PlayWithoutTheCdReportsItUntilTheCdIsFound)
{
    pictures({QStringLiteral("SLV0001")});
    auto d = open();
    d->selectSound(1);
    const TraceCapture trace;
    d->cmdSound->click();
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][QStringLiteral("text")].toString(),
              QStringLiteral("Unable to find soundtrack files.  Please place the Solvenna CD in your CD ROM Drive and "
                             "try again."));
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Play Soundtrack"));
    // Still the design caption with its ampersand, so the failed click never entered the playing
    // state.
    EXPECT_EQ(d->cmdSound->text(), QStringLiteral("&Play"));
    cd();
    d->cmdSound->click();
    EXPECT_EQ(d->cmdSound->text(), QStringLiteral("Stop"));
    // Counts over both clicks: the one message belongs to the first, and the second added none.
    EXPECT_EQ(trace.events(QStringLiteral("msgbox")).size(), 1);
}

// ---- Help ----

TEST_F(SetupWindow, HelpOpensTopic35AndUnloadingClosesIt)
{
    pictures({QStringLiteral("SLV0001")});
    QByteArray html = "<html><body><h1>Contents</h1>";
    // The lines above the topic make the page taller than its window, so reaching the topic needs
    // scrolling. Those added after it let the heading come up to the top; a topic at the very end
    // would stop lower down.
    for (int i = 0; i < 200; ++i) {
        html += "<p>filler line</p>";
    }
    html += "<a name=\"35\"></a><h2>Setup</h2><p>How to set up the saver.</p>";
    for (int i = 0; i < 200; ++i) {
        html += "<p>more filler</p>";
    }
    home.write(QStringLiteral("c/solvenna/SOLVENNA.HLP"), html + "</body></html>");
    platform::app::setHelpFile(QStringLiteral("C:\\SOLVENNA\\SOLVENNA.HLP"));
    // Has to be set before open(), which copies it into the settings that the dialog is made from.
    setupMode = true;
    auto d = open();

    d->cmdMain[2]->click();
    auto *browser = qobject_cast<QTextBrowser *>(platform::helpWindow());
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isVisible());
    // The scrolling may come after the window is shown, so the position is awaited; any value
    // above 0 means the page has left its start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->verticalScrollBar()->value() > 0; }))
        << "scrolled down to the topic";
    // Takes the text under the top left corner of the visible page. The heading may lie just above
    // that point, so the block before it is accepted as well.
    const QTextCursor top = browser->cursorForPosition(QPoint(4, 4));
    EXPECT_TRUE(top.block().text().contains(QStringLiteral("Setup"))
                || top.block().previous().text().contains(QStringLiteral("Setup")))
        << top.block().text().toStdString();

    d->cmdMain[1]->click();
    // The help window may be destroyed only once events run again after the dialog closes, hence
    // the wait for the pointer to become null.
    EXPECT_TRUE(QTest::qWaitFor([] { return platform::helpWindow() == nullptr; }));
}

struct NestingCase {
    const char *name;
    // The markup between the topic's anchor and the end of the page; the test adds the surrounding
    // tags.
    QByteArray body;
    bool shown; ///< false: refused with the message an unreadable help file gives
};

// GoogleTest finds this overload by the type's namespace and prints the short name in its
// messages, in place of a byte dump or of markup that can be thousands of characters long.
void PrintTo(const NestingCase &c, std::ostream *os)
{
    *os << c.name;
}

// Repeats the opening part, one character of text and the closing part, so that the levels close
// from the inside out. Depth 2 with "<b>" and "</b>" gives "<b><b>x</b></b>".
QByteArray nested(const QByteArray &open, const QByteArray &close, int depth)
{
    return open.repeated(depth) + "x" + close.repeated(depth);
}

// Joins the setup home with a test parameter, so each nesting case gets a fresh home, help file
// and dialog.
class HelpNesting : public SetupFixture, public ::testing::WithParamInterface<NestingCase> { };

TEST_P(HelpNesting, DeepNestingIsRefusedAsQtReadsIt)
{
    const NestingCase &c = GetParam();
    pictures({QStringLiteral("SLV0001")});
    // The anchor for topic 35 stands before the nested part, so the topic can be found whatever
    // the body holds and a refusal is due to the nesting.
    home.write(QStringLiteral("c/solvenna/SOLVENNA.HLP"),
               "<html><body><a name=\"35\"></a>" + c.body + "</body></html>");
    platform::app::setHelpFile(QStringLiteral("C:\\SOLVENNA\\SOLVENNA.HLP"));
    setupMode = true;
    auto d = open();
    const TraceCapture trace;

    d->cmdMain[2]->click();
    const auto help = trace.events(QStringLiteral("help"));
    ASSERT_EQ(help.size(), 1);
    // The traced result, the message and the window have to agree: an accepted page gives 1, no
    // box and a visible window, a refused one gives 0, one box and no visible window.
    EXPECT_EQ(help[0][QStringLiteral("result")].toInt(), c.shown ? 1 : 0);
    EXPECT_EQ(trace.events(QStringLiteral("msgbox")).size(), c.shown ? 0 : 1);
    EXPECT_EQ(platform::helpWindow() != nullptr && platform::helpWindow()->isVisible(), c.shown);
    d->cmdMain[1]->click();
}

const QByteArray table = "<table><tr><td>";
const QByteArray tableEnd = "</td></tr></table>";

// The cases come in pairs around a limit: 8 nested tables are shown and 10 refused, 32 lists shown
// and 40 refused. Depth counts, not number: 200 groups of 3 tables pass. Unclosed cells and items
// pass too, since a new one ends the one before. In the quoted and commented cases a closing tag
// follows each opening one, so a plain count of tags would stay near depth 1, yet the tables are
// really 10 deep and must be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpNesting,
    ::testing::Values(NestingCase{"EightTables", nested(table, tableEnd, 8), true},
                      NestingCase{"TenTables", nested(table, tableEnd, 10), false},
                      NestingCase{"ManyTablesSideBySide", nested(table, tableEnd, 3).repeated(200), true},
                      NestingCase{"UnclosedCellsAndItems",
                                  "<table>" + QByteArray("<tr><td>cell").repeated(100) + "</table><ul>"
                                      + QByteArray("<li>item").repeated(100) + "</ul>",
                                  true},
                      // Closing tags that Qt's parser does not see as tags close nothing.
                      NestingCase{"ClosersInQuotedValues", nested(table + "<p title=\"</table>\">", tableEnd, 10),
                                  false},
                      NestingCase{"ClosersInComments", nested(table + "<!-- </table> -->", tableEnd, 10), false},
                      NestingCase{"UnclosedTables", table.repeated(10), false},
                      NestingCase{"SelfClosedTables", QByteArray("<table/>").repeated(20), true},
                      NestingCase{"ThirtyTwoLists", nested("<ul><li>", "</li></ul>", 32), true},
                      NestingCase{"FortyLists", nested("<ul><li>", "</li></ul>", 40), false},
                      NestingCase{"FortyDivisions", nested("<div>", "</div>", 40), false}),
    [](const auto &row) { return std::string(row.param.name); });

// Runs without the setup fixture and its dialog, so it sets the message box answer itself and has
// to remove it again, or it would stay set for later tests.
TEST(Help, MissingFileGivesAMessage)
{
    TestHome home;
    qputenv("SOLVENNA_AUTOANSWER", "1");
    const TraceCapture trace;
    // A null owner window is allowed here; the failure is told by the return value 0 as well as by
    // the message, which names the path asked for.
    EXPECT_EQ(platform::WinHelp(nullptr, QStringLiteral("C:\\NOWHERE\\SOLVENNA.HLP"), platform::HELP_CONTEXT, 35), 0);
    qunsetenv("SOLVENNA_AUTOANSWER");
    EXPECT_EQ(platform::helpWindow(), nullptr);
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0][QStringLiteral("text")].toString().contains(QStringLiteral("C:\\NOWHERE\\SOLVENNA.HLP")));
    const auto help = trace.events(QStringLiteral("help"));
    ASSERT_EQ(help.size(), 1);
    EXPECT_EQ(help[0][QStringLiteral("result")].toInt(), 0);
}

// One arrangement of screen, dialog and window frame with the place expected for a help window
// that asks for 560 x 420.
struct PlacementCase {
    const char *name;
    QRect window; ///< the dialog's frame
    // Left, top, right and bottom widths of the help window's own frame; {} means none.
    QMargins frame;
    // The usable part of the screen in desktop coordinates, so it need not start at 0: the second
    // monitor's begins at x = 1920.
    QRect room;
    QRect placed; ///< the help's contents
};

// Needs no home or dialog, because the placement is worked out from the rectangles alone.
class HelpPlacement : public ::testing::TestWithParam<PlacementCase> { };

TEST_P(HelpPlacement, BesideWhereThereIsRoomOverOnlyWhereThereIsNone)
{
    const PlacementCase &c = GetParam();
    // The right side is tried first, 8 pixels off the dialog: 100 + 640 + 8 = 748. If the width
    // doesn't fit it is narrowed, as on the 1280 screen, where 968 leaves 312. With too little
    // room there the left side is used: 1200 - 8 - 560 = 632. With a frame, the contents start at
    // 319 + 642 + 8 + 1 = 970 and are 1280 - 970 - 1 = 309 wide. If neither side has room, the
    // help covers the dialog, pushed against the right edge: 800 - 560 = 240.
    const QRect placed = platform::helpPlacement(c.window, c.frame, QSize(560, 420), c.room);
    // Only the contents are compared; the check that follows adds the frame, because a title bar
    // off the screen could not be reached. This is also why a low dialog moves the help up: 1080 -
    // 420 = 660 in place of 800.
    EXPECT_EQ(placed, c.placed) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    // Whole on the screen, frame included.
    EXPECT_TRUE(c.room.contains(placed.marginsAdded(c.frame)));
}

// The dialog is 640 x 480 without a frame; openbox's frame adds 1 a side and 21 above.
INSTANTIATE_TEST_SUITE_P(
    Screens, HelpPlacement,
    ::testing::Values(
        PlacementCase{"RightWhereItFits", {100, 100, 640, 480}, {}, {0, 0, 1920, 1080}, {748, 100, 560, 420}},
        PlacementCase{
            "CentredOn1280NarrowedToTheRight", {320, 160, 640, 480}, {}, {0, 0, 1280, 800}, {968, 160, 312, 420}},
        PlacementCase{
            "LeftWhereOnlyTheLeftHasRoom", {1200, 100, 640, 480}, {}, {0, 0, 1920, 1080}, {632, 100, 560, 420}},
        PlacementCase{"FramesCount", {319, 139, 642, 502}, {1, 21, 1, 1}, {0, 0, 1280, 800}, {970, 160, 309, 420}},
        PlacementCase{"OverOnlyWithoutRoomOnEitherSide", {80, 60, 640, 480}, {}, {0, 0, 800, 600}, {240, 60, 560, 420}},
        PlacementCase{"KeptOnTheScreenBelow", {100, 800, 640, 480}, {}, {0, 0, 1920, 1080}, {748, 660, 560, 420}},
        PlacementCase{
            "ScreenOfASecondMonitor", {2000, 100, 640, 480}, {}, {1920, 0, 1280, 1024}, {2648, 100, 552, 420}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
