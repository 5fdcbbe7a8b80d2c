#include "frmsetup.h"
#include "frmsetup_p.h"

#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/win16/dialogs.h"
#include "start/pause.h"

#include <QListWidget>
#include <QRadioButton>
#include <QSet>
#include <QSignalBlocker>

#include <algorithm>

// The two picture lists: the pictures in the image folder (lstAvail) and the
// show's list (lstShow), kept in the catalogue.

void frmSetup::removeEntry(QListWidget *list, int row)
{
    const QSignalBlocker blocker(list);
    delete list->takeItem(row);
}

void frmSetup::clearList(QListWidget *list)
{
    const QSignalBlocker blocker(list);
    list->clear();
}

void frmSetup::ScanAvailable()
{
    QStringList names = pictures::listPictures(m_settings.ImageDir, pictures::Scan::All);
    if (names.isEmpty()) {
        ReportNoImages(0);
        return;
    }
    // The list is kept in alphabetical order without regard to case, as the
    // file system treats names; Qt's own sorted list would compare case first.
    // Nothing but this scan adds to it, so sorting once here keeps it sorted.
    // The folder's listing is mostly in this order already; only names cut
    // short at 7 characters can stand out of it.
    const auto before = [](const QString &a, const QString &b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    };
    if (!std::is_sorted(names.cbegin(), names.cend(), before)) {
        std::stable_sort(names.begin(), names.end(), before);
    }
    utillib::Array2List(lstAvail, names, 0, static_cast<int>(names.size()));
}

void frmSetup::seedCatalogue(const QString &catalogue)
{
    // The catalogue starts as the product's own pictures of the whole list.
    if (pictures::writeCatalogue(catalogue, setup::entries(lstAvail)) < 0) {
        platform::MsgBox(QStringLiteral("Unable to create the screen saver image list ") + catalogue
                             + QStringLiteral(".  Check that the image folder can be written to."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
        return;
    }
    Pause(5);
    pictures::loadCatalogue(lstShow, catalogue);
    Pause(5);
    bool changed = false;
    int i = 0;
    while (i < lstShow->count()) {
        selectShow(i);
        if (!lstShow->item(i)->text().startsWith(QStringLiteral("SLV"))) {
            removeEntry(lstShow, i);
            changed = true;
        } else {
            ++i;
        }
    }
    if (changed) {
        Pause(5);
        if (pictures::writeCatalogue(catalogue, setup::entries(lstShow)) < 0) {
            platform::MsgBox(QStringLiteral("Unable to save the screen saver image list ") + catalogue
                                 + QStringLiteral(".  Check that the image folder can be written to."),
                             platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
        }
    }
}

void frmSetup::PruneShowList()
{
    // The same match as LBFindString (whole entry, case ignored, trailing
    // blanks ignored), through a set: a long catalogue against a large folder
    // would otherwise cost one pass over lstAvail per entry.
    QSet<QString> available;
    available.reserve(lstAvail->count());
    for (int j = 0; j < lstAvail->count(); ++j) {
        available.insert(setup::withoutTrailingBlanks(lstAvail->item(j)->text()).toUpper());
    }
    // One pass decides every entry, and the list is refilled at once only
    // when some are left out: taking them out one by one would move the rest
    // each time. The dialog is loading, with the preview off, so selecting
    // each entry on the way would show nothing.
    QStringList kept;
    kept.reserve(lstShow->count());
    for (int i = 0; i < lstShow->count(); ++i) {
        const QString text = lstShow->item(i)->text();
        if (available.contains(setup::withoutTrailingBlanks(text).toUpper())) {
            kept.append(text);
        }
    }
    if (kept.size() != lstShow->count()) {
        clearList(lstShow);
        const QSignalBlocker blocker(lstShow);
        lstShow->addItems(kept);
    }
}

void frmSetup::AddToShow()
{
    const int avail = listIndex(lstAvail);
    if (avail < 0) {
        return;
    }
    const QString name = lstAvail->item(avail)->text();
    if (listIndex(lstShow) < 0 && lstShow->count() > 0) {
        selectShow(0);
    }
    const int count = lstShow->count();
    const int selected = listIndex(lstShow);
    // The new entry is selected below; the selection that Qt's list moves
    // along with the insertion is not the user's and loads no preview.
    const int row = count == 0 || count == selected + 1 ? count : selected;
    {
        const QSignalBlocker blocker(lstShow);
        lstShow->insertItem(row, name);
    }
    selectShow(row);
}

void frmSetup::lstAvail_DblClick()
{
    AddToShow();
}

void frmSetup::cmdAvail_Click(int index)
{
    if (setup::hourglassShows()) {
        return;
    }
    switch (index) {
    case AvailAdd:
        AddToShow();
        break;
    case AvailAddAll:
        addAllToShow();
        break;
    case AvailDelete:
        deleteAvailable();
        break;
    default:
        break;
    }
    // Every one of these buttons ends on the default pointer, also when it
    // never showed the hourglass.
    platform::DoEvents();
    setup::showDefaultPointer();
}

void frmSetup::addAllToShow()
{
    clearList(lstShow);
    {
        const QSignalBlocker blocker(lstShow);
        lstShow->addItems(setup::entries(lstAvail));
    }
    if (lstShow->count() > 0) {
        selectShow(0);
    }
}

void frmSetup::deleteAvailable()
{
    const int selected = listIndex(lstAvail);
    if (lstAvail->count() == 0 || selected < 0) {
        return;
    }
    setup::showHourglass();
    platform::Beep();
    const QString text = lstAvail->item(selected)->text();
    const int answer
        = platform::MsgBox(QStringLiteral("Are you sure you want to permanently delete the ") + text
                               + QStringLiteral(" image from your hard drive ?"),
                           platform::MB_YESNO | platform::MB_ICONQUESTION, QStringLiteral("Delete Available Image"));
    if (answer != platform::IDYES) {
        return;
    }
    const QString name = setup::withoutTrailingBlanks(text);
    if (!deletePictureFiles(name)) {
        return;
    }
    removeEntry(lstAvail, selected);
    selectAvail(-1);
    if (lstAvail->count() > 0) {
        selectAvail(selected > 0 ? selected - 1 : 0);
    }
    removeFromShow(name);
    if (lstAvail->count() == 0) {
        clearList(lstShow);
        ReportNoImages(1);
    }
}

void frmSetup::removeFromShow(const QString &name)
{
    for (int j = utillib::LBFindString(lstShow, -1, name, 0); j != -1;
         j = utillib::LBFindString(lstShow, -1, name, 0)) {
        // A selected entry hands its selection to the one above it (at the top, below).
        if (listIndex(lstShow) == j) {
            if (j == 0) {
                selectShow(lstShow->count() > 1 ? 1 : -1);
            } else {
                selectShow(j - 1);
            }
        }
        platform::DoEvents();
        removeEntry(lstShow, j);
    }
}

bool frmSetup::deletePictureFiles(const QString &name)
{
    const pictures::DeleteResult result = pictures::deletePicture(m_settings.ImageDir, name);
    if (result == pictures::DeleteResult::NotAName) {
        platform::MsgBox(QStringLiteral("The image name ") + name
                             + QStringLiteral(" does not name a picture in the image folder.  Nothing was deleted."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Delete Available Image"));
    } else if (result == pictures::DeleteResult::Failed) {
        platform::MsgBox(QStringLiteral("Unable to delete the ") + name
                             + QStringLiteral(" image from your hard drive.  Check that the image folder can be "
                                              "written to."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Delete Available Image"));
    }
    return result == pictures::DeleteResult::Deleted;
}

void frmSetup::cmdShow_Click(int index)
{
    if (index == ShowRemove) {
        const int i = listIndex(lstShow);
        if (i < 0) {
            return;
        }
        removeEntry(lstShow, i);
        selectShow(-1);
        if (lstShow->count() > 0) {
            selectShow(i > 0 ? i - 1 : 0);
        }
        if (optPreview[PreviewShowList]->isChecked() && lstShow->count() == 0) {
            clearPreview();
        }
    } else if (index == ShowRemoveAll) {
        clearList(lstShow);
        if (optPreview[PreviewShowList]->isChecked()) {
            clearPreview();
        }
    }
}

void frmSetup::ReportNoImages(int close)
{
    platform::Beep();
    platform::MsgBox(QStringLiteral("There are no available images.  Use the Solvenna Viewer to create new screen "
                                    "saver images."),
                     platform::MB_ICONEXCLAMATION, QStringLiteral("No Available Images"));
    setup::showDefaultPointer();
    if (close != 0) {
        SaveAndClose(close);
    }
}
