#pragma once

#include <QPointer>
#include <QThreadPool>
#include <QWidget>

class ImportJob;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

/**
 * The viewer's window: choose photos or a folder of them, see them as
 * thumbnails in their turned shape, and import the ticked ones into the image
 * folder with a progress bar and a cancel button, adding them to the show
 * when "Add to the show" is ticked.
 */
class ViewerWindow : public QWidget {
    Q_OBJECT

public:
    /** folder: the image folder; empty to take it from the Solvenna settings. */
    explicit ViewerWindow(const QString &folder = {}, QWidget *parent = nullptr);
    ~ViewerWindow() override;

    /** Adds photos (files, or folders of them) to the list; each once. */
    void addPhotos(const QStringList &paths);
    /** Sets the image folder that imports go to. */
    void setImageFolder(const QString &folder);
    QString imageFolder() const { return m_folder; }

    /** Thumbnails this big at most, in either direction. */
    static constexpr int ThumbnailSize = 128;

    QListWidget *lstPhotos = nullptr;
    QPushButton *cmdAddPhotos = nullptr;
    QPushButton *cmdAddFolder = nullptr;
    QPushButton *cmdClear = nullptr;
    QPushButton *cmdFolder = nullptr;
    QPushButton *cmdImport = nullptr;
    QPushButton *cmdCancel = nullptr;
    QCheckBox *chkAddToShow = nullptr;
    QProgressBar *prgImport = nullptr;
    QLabel *lblFolder = nullptr;
    QLabel *lblStatus = nullptr;
    QPlainTextEdit *txtProblems = nullptr;

signals:
    /** An import has ended, cancelled or not. */
    void importFinished();

private:
    void setupWidgets();
    void setupActions();
    void updateActions();

    void chooseFiles();
    void chooseFolder();
    void chooseImageFolder();
    void clearPhotos();
    void startImport();
    void importDone(bool cancelled);
    void thumbnailReady(int generation, const QString &path, const QImage &thumbnail, const QString &error);
    void untick(const QString &photo);
    void problem(const QString &text);

    QString m_folder;
    QThreadPool m_thumbnails;
    int m_generation = 0;
    QPointer<ImportJob> m_job;
    QStringList m_imported;
    QStringList m_forShow; ///< the pictures of the photos imported or there already, in their order
    int m_alreadyThere = 0;
};
