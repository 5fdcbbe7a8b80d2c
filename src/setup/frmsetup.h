#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <array>

class MMControl;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;

/** The CD's soundtrack n (1 to 5) in the CD folder of the settings. */
QString cdTrackFile(int n);

/**
 * The setup dialog: the pictures on disk and the show list with its catalogue,
 * the options, the preview and the soundtrack audition. Loading runs the
 * opening sequence; OK and Cancel close it through SaveAndClose.
 */
class frmSetup : public QDialog {
    Q_OBJECT

public:
    explicit frmSetup(QWidget *parent = nullptr);
    ~frmSetup() override;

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

    // Event handlers; the control arrays pass the element's index.
    void cmdAvail_Click(int index);
    void cmdShow_Click(int index);
    void cmdMain_Click(int index);
    void optPreview_Click(int index);
    void lstAvail_Click();
    void lstAvail_DblClick();
    void lstShow_Click();
    void cboSound_Click();
    void cmdSound_Click();
    void mmSndTrack_Done();

    void ScanAvailable();
    void PruneShowList();
    void AddToShow();
    void ReportNoImages(int close);
    void SaveAndClose(int save);
    void UpdateSaverEntry();
    void ShowPreview(bool fromShow);
    void OpenSound();
    void PlaySound();
    void StopSound();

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

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void setupControls();
    void setupTabOrder();
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void fillOptions();
    void showSettings();
    void seedCatalogue(const QString &catalogue);
    void clearPreview();
    void setPreviewColours(bool on);
    void removeEntry(QListWidget *list, int row);
    void clearList(QListWidget *list);
    bool deletePictureFiles(const QString &name);
    void installSoundtrack();
    void rewriteSettings();
    void saveCatalogue();

    bool FirstActivation = true;
    int LoadedTrack = -1;
    bool TrackFilesFound = false;
    int m_openingPosition = 0;
    bool m_unloaded = false;
    bool m_activating = false;
    bool m_saving = false;
    // One re-entry flag per handler that lets events run.
    bool m_optPreviewBusy = false;
    bool m_lstAvailBusy = false;
    bool m_lstShowBusy = false;
    bool m_cmdSoundBusy = false;
};
