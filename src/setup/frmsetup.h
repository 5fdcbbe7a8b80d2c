#pragma once

#include "busy.h"

#include "start/settings.h"

#include <QDialog>
#include <QString>

#include <array>

class MMControl;
class QImage;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;

/** The CD's soundtrack n (1 to 5) in the CD folder of the settings. */
QString cdTrackFile(const Settings &settings, int n);

/**
 * The setup dialog: the pictures on disk and the show list with its catalogue,
 * the options, the preview and the soundtrack audition. Loading runs the
 * opening sequence; OK and Cancel close it through SaveAndClose.
 */
class frmSetup : public QDialog {
    Q_OBJECT

public:
    /** Loads the dialog with the settings it shows and saves. */
    explicit frmSetup(const Settings &settings, QWidget *parent = nullptr);
    ~frmSetup() override;

    // The elements of the control arrays.
    enum ShowButton { ShowRemove, ShowRemoveAll };
    enum AvailButton { AvailAdd, AvailAddAll, AvailDelete };
    enum PreviewOption { PreviewShowList, PreviewAvailList, PreviewOff };
    enum MainButton { MainOk, MainCancel, MainHelp };

    // The controls, as the design names them.
    QGroupBox *fraShow = nullptr;
    QListWidget *lstShow = nullptr;
    std::array<QPushButton *, 2> cmdShow{};
    QGroupBox *fraAvail = nullptr;
    QListWidget *lstAvail = nullptr;
    std::array<QPushButton *, 3> cmdAvail{};
    QGroupBox *fraPreview = nullptr;
    QFrame *Shape1 = nullptr;
    QFrame *Shape2 = nullptr;
    QLabel *imgPreview = nullptr;
    std::array<QRadioButton *, 3> optPreview{};
    QGroupBox *Frame1 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *cboTrans = nullptr;
    QGroupBox *fraSpeed = nullptr;
    std::array<QLabel *, 2> Label1{};
    QScrollBar *srlSpeed = nullptr;
    QGroupBox *Frame2 = nullptr;
    QComboBox *cboSound = nullptr;
    QPushButton *cmdSound = nullptr;
    std::array<QPushButton *, 3> cmdMain{};
    MMControl *mmSndTrack = nullptr;

    /** Selections made by the code: each raises the same click handling as a user's. */
    void selectShow(int index);
    void selectAvail(int index);
    void selectPreview(int index);
    void selectSound(int index);

    /** The selected entry of a list, -1 for none. */
    static int listIndex(const QListWidget *list);

    /** True once the first activation has been handled and the dialog takes input. */
    bool isReady() const { return !FirstActivation; }
    /** True once the window has been unloaded. */
    bool isUnloaded() const { return m_unloaded; }
    /** The speed position shown at opening. */
    int openingPosition() const { return m_openingPosition; }
    /** The soundtrack number the settings file holds: as read at start, then as the save wrote it. */
    int savedSound() const { return m_sound; }

signals:
    /**
     * The save made this the desktop's saver (true) or switched the desktop's
     * saver off (false): what the program leaves the desktop's saver as once
     * the dialog has closed.
     */
    void screenSaveActiveSet(bool active);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    // Construction, opening and activation (frmsetup.cpp).
    void setupControls();
    void createLists();
    void createPreview();
    void createOptions();
    void createSoundtrack();
    void createMainButtons();
    void placeControls();
    void connectControls();
    void setupTabOrder();
    /** Decides every enabled state of the controls. */
    void updateActions();
    void Form_Load();
    void Form_Activate();
    void Form_Unload();

    // The picture lists (frmsetuplists.cpp); the control arrays pass the element's index.
    void cmdAvail_Click(int index);
    void cmdShow_Click(int index);
    void lstAvail_DblClick();
    void ScanAvailable();
    void seedCatalogue(const QString &catalogue);
    void PruneShowList();
    void AddToShow();
    void addAllToShow();
    /** Asks, then deletes the selected picture from the disk and from both lists. */
    void deleteAvailable();
    /** Removes every entry of name from the show list. */
    void removeFromShow(const QString &name);
    bool deletePictureFiles(const QString &name);
    void ReportNoImages(int close);
    void removeEntry(QListWidget *list, int row);
    void clearList(QListWidget *list);

    // The preview (frmsetuppreview.cpp).
    void optPreview_Click(int index);
    void lstAvail_Click();
    void lstShow_Click();
    void ShowPreview(bool fromShow);
    /** Puts the picture on the panel the picture's shape takes. */
    void showPreviewImage(const QImage &image);
    void clearPreview();
    void setPreviewColours(bool on);

    // The options (frmsetupoptions.cpp).
    void fillOptions();
    void showSettings();

    // The soundtrack (frmsetupsound.cpp).
    void cboSound_Click();
    void cmdSound_Click();
    void mmSndTrack_Done();
    void OpenSound();
    void PlaySound();
    void StopSound();
    /** Closes the audition's wave file when one is open. */
    void closeAudition();
    void installSoundtrack();

    // OK, Cancel, Help and saving (frmsetupsave.cpp).
    void cmdMain_Click(int index);
    void SaveAndClose(int save);
    /** Writes what OK keeps; false when the program is ending meanwhile. */
    bool saveChanges();
    void saveCatalogue();
    /** The options that differ from those the dialog opened with. */
    OptionLines changedOptions() const;
    void rewriteSettings();
    void UpdateSaverEntry();

    /** The settings the dialog was loaded with; the dialog reads them and changes none. */
    const Settings m_settings;
    int16_t m_sound = 0; ///< see savedSound()
    bool FirstActivation = true;
    int16_t SoundOpen = 0; ///< a CD track is open in mmSndTrack, or is to be opened
    int LoadedTrack = -1;
    bool TrackFilesFound = false;
    int m_openingPosition = 0;
    bool m_unloaded = false;
    /** The handlers at work now; see setup::Busy. */
    setup::WorkSet m_running;
};
