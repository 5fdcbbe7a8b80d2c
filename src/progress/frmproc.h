#pragma once

#include "start/programsettings.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;

/** The "###,###" number picture: nearest whole number, comma groups, nothing at all for 0. */
QString formatThousands(double value);

/** The general number-to-text form: a blank (or a minus sign) before the digits. */
QString numberText(long long value);

/**
 * The low-space detail: two line breaks, then the free kilobytes on the image
 * folder's drive in the "###,###" picture and the drive ("C:").
 */
QString lowSpaceDetail(qint64 freeBytes, const QString &imageDir, const QString &lineBreak);

/**
 * The copy-progress window: copies a CD soundtrack into the image folder as the
 * saver's soundtrack at its first activation, reports a failed copy, and
 * closes itself. It is shown modally over the setup dialog.
 */
class frmProc : public QDialog {
    Q_OBJECT

public:
    /**
     * @param setupWindow the dialog it is centred over
     * @param settings the image folder to copy into and the line break of the messages
     * @param trackFile the soundtrack to copy
     * @param selectNoSound called after a failed copy: the soundtrack choice goes back to "None"
     */
    frmProc(QWidget *setupWindow, const Settings &settings, QString trackFile, std::function<void()> selectNoSound);

    /** The error number of the last copy (0: it succeeded). */
    int copyError() const { return m_copyError; }

    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Form_Load();
    void Form_Activate();

    QWidget *m_setup = nullptr;
    const Settings m_settings;
    QString m_trackFile;
    std::function<void()> m_selectNoSound;
    bool m_activated = false;
    bool m_done = false;
    int m_copyError = 0;
};
