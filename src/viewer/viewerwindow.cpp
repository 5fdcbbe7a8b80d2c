/*
 * Runs the importer's window: photos become ticked list items, background threads read their
 * thumbnails, and an ImportJob turns the ticked ones into pictures in m_folder. The list itself is
 * the model, since each item holds its path under PathRole and its tick, and startImport reads
 * both from there. Thumbnail tasks never touch a widget: they post their result to thumbnailReady
 * on the window's own thread, stamped with m_generation so that results from before a Clear are
 * dropped. A set m_job means an import is running; updateActions derives the buttons from it, so
 * it has to be called after a change to m_job, m_folder or the list. The job's signals fill
 * m_imported, m_forShow and m_alreadyThere, from which importDone writes the summary and updates
 * the show.
 */
#include "viewerwindow.h"

#include "import/imagefolder.h"
#include "import/importjob.h"
#include "import/photo.h"

#include "pictures/pictures.h"
#include "platform/process/commandline.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cerrno>

#include <unistd.h>

namespace {

// The item's absolute path, which is also its identity: duplicates, thumbnails and unticking are
// all matched by it. thumbnailReady keeps the thumbnail's size in the role after this one, so a
// further role must start at UserRole + 2.
constexpr int PathRole = Qt::UserRole;

/** The thumbnail centred on a square, so that the grid stays even whatever the photo's shape. */
QPixmap squareIcon(const QImage &thumbnail, int size)
{
    // A thumbnail of 128 x 85 on a square of 128 is drawn at x 0, y (128 - 85) / 2 = 21, with
    // clear bands above and below. A null image has size 0 and draws nothing, which is how
    // addPhotos gets its empty placeholder.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.drawImage((size - thumbnail.width()) / 2, (size - thumbnail.height()) / 2, thumbnail);
    return pixmap;
}

QString photoCount(qsizetype n)
{
    return platform::cli::count(n, QStringLiteral("photo"), QStringLiteral("photos"));
}

// Builds a filter in QFileDialog's syntax, where ;; parts the choices and blanks part the
// patterns: suffixes jpg and png would give "Photos (*.jpg *.png);;All files (*)".
QString photoFilter()
{
    QStringList patterns;
    for (const QString &suffix : viewer::photoSuffixes()) {
        patterns.append(QStringLiteral("*.") + suffix);
    }
    return QStringLiteral("Photos (%1);;All files (*)").arg(patterns.join(u' '));
}

} // namespace

// A folder passed in wins and leaves "Add to the show" unticked; only a folder taken from the
// settings has its catalogue looked at to preset the box. With neither, m_folder stays empty,
// which keeps Import disabled until one is chosen.
ViewerWindow::ViewerWindow(const QString &folder, QWidget *parent)
    : QWidget(parent)
{
    setupWidgets();
    setupActions();
    if (!folder.isEmpty()) {
        setImageFolder(folder);
    } else {
        QString fromSettings;
        QString error;
        if (viewer::imageFolderFromSettings(&fromSettings, &error)) {
            setImageFolder(fromSettings);
            // A home whose show lists pictures (as the one-step setup leaves it) takes new ones into it.
            chkAddToShow->setChecked(
                !pictures::readCatalogueHead(pictures::cataloguePath(fromSettings + u'/'), 1, 1024).isEmpty());
        } else {
            lblFolder->setText(QStringLiteral("Image folder: none. %1; choose one.").arg(error));
        }
    }
    // setImageFolder has done this already in the other branches, but without a folder this is the
    // call that sets the buttons' first state.
    updateActions();
}

// The tasks hold this window's pointer and use m_thumbnails, so none may outlive it. Clearing
// first drops the tasks not yet begun, leaving only the running ones to wait for; results they
// have posted are discarded by Qt together with the window.
ViewerWindow::~ViewerWindow()
{
    m_thumbnails.clear();
    m_thumbnails.waitForDone();
}

// The widgets are made without a parent; they get the window as parent, and so as owner, when
// their rows are added to the layout set on it.
void ViewerWindow::setupWidgets()
{
    setWindowTitle(QStringLiteral("Solvenna Viewer"));
    resize(760, 560);

    lblFolder = new QLabel;
    lblFolder->setWordWrap(true);
    cmdFolder = new QPushButton(QStringLiteral("Image &Folder..."));
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(lblFolder, 1);
    folderRow->addWidget(cmdFolder);

    cmdAddPhotos = new QPushButton(QStringLiteral("Add &Photos..."));
    cmdAddFolder = new QPushButton(QStringLiteral("Add F&older..."));
    cmdClear = new QPushButton(QStringLiteral("C&lear"));
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(cmdAddPhotos);
    addRow->addWidget(cmdAddFolder);
    addRow->addWidget(cmdClear);
    addRow->addStretch(1);

    lstPhotos = new QListWidget;
    lstPhotos->setViewMode(QListView::IconMode);
    lstPhotos->setIconSize(QSize(ThumbnailSize, ThumbnailSize));
    // Cells of 152 x 168 around an icon of 128 x 128 leave room for the file name beneath it.
    lstPhotos->setGridSize(QSize(ThumbnailSize + 24, ThumbnailSize + 40));
    lstPhotos->setResizeMode(QListView::Adjust);
    lstPhotos->setMovement(QListView::Static);
    lstPhotos->setUniformItemSizes(true);
    lstPhotos->setWordWrap(true);

    txtProblems = new QPlainTextEdit;
    txtProblems->setReadOnly(true);
    txtProblems->setMaximumHeight(80);
    // Takes no room until problem() has something to show.
    txtProblems->hide();

    prgImport = new QProgressBar;
    prgImport->setValue(0);
    cmdImport = new QPushButton(QStringLiteral("&Import"));
    cmdImport->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"));
    chkAddToShow = new QCheckBox(QStringLiteral("Add to the &show"));
    chkAddToShow->setToolTip(QStringLiteral("List the new pictures in the screen saver's show, after those it shows."));
    auto *importRow = new QHBoxLayout;
    importRow->addWidget(prgImport, 1);
    importRow->addWidget(chkAddToShow);
    importRow->addWidget(cmdImport);
    importRow->addWidget(cmdCancel);

    lblStatus = new QLabel(QStringLiteral("Add photos, untick those you do not want, then press Import."));
    lblStatus->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(folderRow);
    layout->addLayout(addRow);
    layout->addWidget(lstPhotos, 1);
    layout->addWidget(txtProblems);
    layout->addLayout(importRow);
    layout->addWidget(lblStatus);
}

void ViewerWindow::setupActions()
{
    connect(cmdAddPhotos, &QPushButton::clicked, this, &ViewerWindow::chooseFiles);
    connect(cmdAddFolder, &QPushButton::clicked, this, &ViewerWindow::chooseFolder);
    connect(cmdFolder, &QPushButton::clicked, this, &ViewerWindow::chooseImageFolder);
    connect(cmdClear, &QPushButton::clicked, this, &ViewerWindow::clearPhotos);
    connect(cmdImport, &QPushButton::clicked, this, &ViewerWindow::startImport);
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        // Cancelling only asks the job to stop. The window counts as importing until the job's
        // finished signal reaches importDone, so the other buttons stay disabled meanwhile.
        if (m_job) {
            m_job->cancel();
            lblStatus->setText(QStringLiteral("Cancelling..."));
        }
    });
    // This fires for a changed icon, tooltip or stored value as well as for a tick, and
    // updateActions walks the whole list. Code that changes items in bulk therefore blocks the
    // list's signals and calls updateActions once afterwards.
    connect(lstPhotos, &QListWidget::itemChanged, this, &ViewerWindow::updateActions);
}

void ViewerWindow::updateActions()
{
    const bool importing = !m_job.isNull();
    int ticked = 0;
    for (int i = 0; i < lstPhotos->count(); ++i) {
        ticked += lstPhotos->item(i)->checkState() == Qt::Checked ? 1 : 0;
    }
    cmdAddPhotos->setEnabled(!importing);
    cmdAddFolder->setEnabled(!importing);
    cmdFolder->setEnabled(!importing);
    cmdClear->setEnabled(!importing && lstPhotos->count() > 0);
    // Import needs a ticked photo and a folder; startImport tests both again before it uses them.
    cmdImport->setEnabled(!importing && ticked > 0 && !m_folder.isEmpty());
    cmdCancel->setEnabled(importing);
    chkAddToShow->setEnabled(!importing);
}

// The folder is not checked here, since it may vanish later anyway; startImport checks it when it
// is needed.
void ViewerWindow::setImageFolder(const QString &folder)
{
    m_folder = folder;
    lblFolder->setText(QStringLiteral("Image folder: %1").arg(QDir::toNativeSeparators(folder)));
    updateActions();
}

void ViewerWindow::addPhotos(const QStringList &paths)
{
    QStringList photos;
    for (const QString &path : paths) {
        // Folders are searched with their subfolders, while a path that is no folder is taken as
        // it is. If it turns out not to be a photo, its thumbnail fails and thumbnailReady unticks
        // it.
        if (QFileInfo(path).isDir()) {
            photos += viewer::photosIn(path, viewer::Subfolders::Read);
        } else {
            photos.append(path);
        }
    }
    // Seeded with the paths listed already and extended in the loop, so a photo is skipped whether
    // it was added earlier or occurs twice in this call.
    QSet<QString> present;
    for (int i = 0; i < lstPhotos->count(); ++i) {
        present.insert(lstPhotos->item(i)->data(PathRole).toString());
    }

    // Without this each new item would set off updateActions several times, each a walk over the
    // list so far.
    const QSignalBlocker blocker(lstPhotos);
    const QPixmap placeholder = squareIcon(QImage(), ThumbnailSize);
    for (const QString &photo : std::as_const(photos)) {
        const QString path = QFileInfo(photo).absoluteFilePath();
        if (present.contains(path)) {
            continue;
        }
        present.insert(path);
        auto *item = new QListWidgetItem(QIcon(placeholder), QFileInfo(path).fileName(), lstPhotos);
        item->setData(PathRole, path);
        item->setToolTip(path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);

        // Copied here on the window's thread, as the task must not read m_generation while
        // clearPhotos may be changing it.
        const int generation = m_generation;
        // The pool is handed to readPhoto too, so that a task waiting for its share of the
        // decoding memory lends its thread to others.
        m_thumbnails.start([this, generation, path] {
            QString error;
            const QImage thumbnail
                = viewer::readPhoto(path, &error, QSize(ThumbnailSize, ThumbnailSize), &m_thumbnails);
            // The image reader calls a file it may not open "not found"; the import names it as this.
            if (thumbnail.isNull() && ::access(QFile::encodeName(path).constData(), R_OK) != 0 && errno == EACCES) {
                // Only EACCES is renamed; for another cause, such as a missing file, the reader's
                // own text stays.
                error = QStringLiteral("permission denied");
            }
            // Queued, because widgets may be touched only on the window's thread.
            QMetaObject::invokeMethod(
                this, [=, this] { thumbnailReady(generation, path, thumbnail, error); }, Qt::QueuedConnection);
        });
    }
    lblStatus->setText(photoCount(lstPhotos->count()) + u'.');
    updateActions();
}

void ViewerWindow::thumbnailReady(int generation, const QString &path, const QImage &thumbnail, const QString &error)
{
    // A photo queued in generation 0 and finished after Clear made it 1 is dropped here, even if
    // the same path has been added again: that item has a task of its own.
    if (generation != m_generation) {
        return;
    }
    for (int i = 0; i < lstPhotos->count(); ++i) {
        QListWidgetItem *item = lstPhotos->item(i);
        if (item->data(PathRole).toString() != path) {
            continue;
        }
        // The tick, tooltip and icon would each raise itemChanged; the one updateActions at the
        // end covers them.
        const QSignalBlocker blocker(lstPhotos);
        if (thumbnail.isNull()) {
            // Unreadable: shown, unticked, with the reason; importing it would only fail.
            item->setCheckState(Qt::Unchecked);
            item->setToolTip(QStringLiteral("%1\nCannot be read: %2").arg(path, error));
            QPixmap notice(ThumbnailSize, ThumbnailSize);
            notice.fill(Qt::transparent);
            QPainter painter(&notice);
            painter.setPen(palette().color(QPalette::PlaceholderText));
            // Leaves equal margins: on 128 x 128 the rectangle is 111 x 79 at (8, 24), and since
            // drawRect's outline reaches one pixel further, it ends at 119 and 103, 8 and 24 short
            // of the last pixel.
            painter.drawRect(notice.rect().adjusted(8, 24, -9, -25));
            painter.drawText(notice.rect(), Qt::AlignCenter, QStringLiteral("cannot be read"));
            // The painter must let go of the pixmap before the icon copies it.
            painter.end();
            item->setIcon(QIcon(notice));
        } else {
            item->setIcon(QIcon(squareIcon(thumbnail, ThumbnailSize)));
            item->setData(Qt::UserRole + 1, thumbnail.size());
        }
        // addPhotos keeps paths unique, so there is no second match.
        break;
    }
    updateActions();
}

void ViewerWindow::chooseFiles()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Add Photos"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        photoFilter());
    // A cancelled dialog gives an empty list, which adds nothing.
    addPhotos(files);
}

void ViewerWindow::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Add Folder"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    if (!folder.isEmpty()) {
        addPhotos({folder});
    }
}

void ViewerWindow::chooseImageFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Image Folder"), m_folder);
    if (!folder.isEmpty()) {
        setImageFolder(folder);
    }
}

void ViewerWindow::clearPhotos()
{
    // Raised along with emptying the queue because tasks already running cannot be removed; their
    // results arrive later with the old number.
    ++m_generation;
    m_thumbnails.clear();
    lstPhotos->clear();
    txtProblems->clear();
    txtProblems->hide();
    prgImport->setValue(0);
    updateActions();
}

void ViewerWindow::startImport()
{
    QStringList photos;
    for (int i = 0; i < lstPhotos->count(); ++i) {
        if (lstPhotos->item(i)->checkState() == Qt::Checked) {
            photos.append(lstPhotos->item(i)->data(PathRole).toString());
        }
    }
    // Also keeps the progress range from becoming 0 to 0, which Qt shows as an endless busy bar.
    if (photos.isEmpty() || m_folder.isEmpty()) {
        return;
    }
    if (!QFileInfo(m_folder).isDir()) {
        problem(QStringLiteral("The image folder %1 does not exist.").arg(m_folder));
        return;
    }
    txtProblems->clear();
    txtProblems->hide();
    m_imported.clear();
    m_forShow.clear();
    m_alreadyThere = 0;

    // Set before start() so that updateActions sees a running import; the signals are connected
    // before it too, so none is missed.
    m_job = new ImportJob(photos, m_folder, this);
    prgImport->setRange(0, static_cast<int>(photos.size()));
    prgImport->setValue(0);
    connect(m_job, &ImportJob::progress, prgImport, &QProgressBar::setValue);
    connect(m_job, &ImportJob::imported, this, [this](const QString &photo, const QString &name) {
        m_imported.append(name);
        m_forShow.append(name);
        untick(photo);
        lblStatus->setText(QStringLiteral("Saved %1.").arg(name));
    });
    // Goes into the show like a new picture but is not counted as made, hence the two lists.
    connect(m_job, &ImportJob::alreadyThere, this, [this](const QString &photo, const QString &name) {
        ++m_alreadyThere;
        m_forShow.append(name);
        untick(photo);
    });
    // The photo keeps its tick, so the next Import tries it again.
    connect(m_job, &ImportJob::failed, this, [this](const QString &photo, const QString &reason) {
        problem(QStringLiteral("Skipped %1: %2").arg(photo, reason));
    });
    connect(m_job, &ImportJob::refused, this, [this](int count, const QString &reason) {
        problem(QStringLiteral("%1 not imported: %2").arg(photoCount(count), reason));
    });
    connect(m_job, &ImportJob::finished, this, &ViewerWindow::importDone);
    lblStatus->setText(QStringLiteral("Importing %1...").arg(photoCount(photos.size())));
    m_job->start();
    updateActions();
}

void ViewerWindow::importDone(bool cancelled)
{
    // m_job is cleared first so that updateActions below sees the import as over. The job is
    // deleted later, not here, because its own finished signal is what called this.
    ImportJob *job = m_job;
    m_job = nullptr;
    if (job) {
        job->deleteLater();
    }
    QString text = m_imported.isEmpty()     ? QStringLiteral("No pictures were made.")
                   : m_imported.size() == 1 ? QStringLiteral("Made 1 picture, %1.").arg(m_imported.first())
                                            : QStringLiteral("Made %1 pictures, %2 to %3.")
                                                  .arg(m_imported.size())
                                                  .arg(m_imported.first(), m_imported.last());
    if (m_alreadyThere > 0) {
        text += QStringLiteral(" %1 in the image folder already.")
                    .arg(platform::cli::count(m_alreadyThere, QStringLiteral("photo was"),
                                              QStringLiteral("photos were")));
    }
    // This runs after a cancelled import as well: the pictures finished before the stop are kept
    // and can still join the show.
    if (!m_forShow.isEmpty()) {
        QString error;
        viewer::ShowChange change;
        if (!chkAddToShow->isChecked()) {
            // The hint is about new pictures only; photos that were there already do not need it.
            if (!m_imported.isEmpty()) {
                text += QStringLiteral(
                    " They are listed under Images on Hard Drive the next time the Solvenna setup opens.");
            }
        } else if (viewer::addToShow(m_folder, m_forShow, &error, &change)) {
            // Photos there already go into the show too, as the terminal does.
            text += QStringLiteral(" They are in the show.");
            const QString leftOut = viewer::leftOutOfTheShow(change.listed);
            if (!leftOut.isEmpty()) {
                text += u' ' + leftOut;
            }
        } else {
            problem(QStringLiteral("Not added to the show: %1.").arg(error));
            text += QStringLiteral(" They could not be added to the show.");
        }
    }
    if (cancelled) {
        text = QStringLiteral("Cancelled. ") + text;
    }
    lblStatus->setText(text);
    updateActions();
    // Sent last, when the buttons and the status text already show the finished state.
    emit importFinished();
}

// The comparison is exact, so photo has to be the path as startImport took it from the item.
void ViewerWindow::untick(const QString &photo)
{
    // A photo that is in the folder now is unticked, so that pressing Import again does not try it twice.
    for (int i = 0; i < lstPhotos->count(); ++i) {
        if (lstPhotos->item(i)->data(PathRole).toString() == photo) {
            lstPhotos->item(i)->setCheckState(Qt::Unchecked);
        }
    }
}

// Messages add up until startImport or clearPhotos empties the box.
void ViewerWindow::problem(const QString &text)
{
    txtProblems->show();
    txtProblems->appendPlainText(text);
}
