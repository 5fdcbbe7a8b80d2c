#include "frmsetup.h"
#include "frmsetup_p.h"

#include "components/mmcontrol/mmcontrol.h"
#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/files/readfile.h"
#include "platform/files/savefile.h"
#include "platform/process/arguments.h"
#include "platform/process/faultpoint.h"
#include "platform/process/termination.h"
#include "platform/process/trace.h"
#include "platform/win16/desktop.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/dospath.h"
#include "platform/win16/help.h"
#include "platform/win16/profile.h"
#include "platform/win16/saverentry.h"
#include "start/pause.h"
#include "start/settings.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QScrollBar>

// OK, Cancel and Help; saving the catalogue, the soundtrack, the options and
// the desktop's saver entry.

namespace {

/** A settings file is a few hundred bytes; anything this large is not one. */
constexpr qint64 MaxSettingsBytes = 1 << 20;

/**
 * The settings file's bytes; false when it is no regular file of a settings
 * file's size or cannot be read. What is opened is what is checked, so a
 * FIFO or device swapped in after a look at the name cannot hang the read.
 */
bool readSettings(const QString &hostPath, QByteArray *bytes)
{
    return platform::file::readRegular(hostPath, MaxSettingsBytes, bytes);
}

/** The help file's topic of the setup dialog. */
constexpr int SetupHelpTopic = 35;

} // namespace

void frmSetup::cmdMain_Click(int index)
{
    switch (index) {
    case MainOk:
        SaveAndClose(1);
        break;
    case MainCancel:
        SaveAndClose(0);
        break;
    case MainHelp:
        platform::WinHelp(this, platform::app::helpFile(), platform::HELP_CONTEXT, SetupHelpTopic);
        break;
    default:
        break;
    }
}

void frmSetup::SaveAndClose(int save)
{
    if (m_unloaded || setup::hourglassShows()) {
        return;
    }
    // The hourglass alone is not enough: the copy window closing re-activates
    // the dialog, which shows the default pointer again while the save goes on.
    const setup::Busy busy(m_running, setup::Work::Saving);
    if (!busy.entered()) {
        return;
    }
    setup::showHourglass();
    clearPreview();
    Pause(5);
    closeAudition();
    if (save != 0 && !saveChanges()) {
        return;
    }
    setup::showDefaultPointer();
    Form_Unload();
    done(save != 0 ? QDialog::Accepted : QDialog::Rejected);
}

bool frmSetup::saveChanges()
{
    // Each step's end is a point where tests kill the save (platform::faultPoint).
    platform::faultPoint("save-begun");
    saveCatalogue();
    platform::faultPoint("catalogue-written");
    const bool changed = cboSound->currentIndex() != m_sound || cboTrans->currentIndex() != m_settings.Style
                         || srlSpeed->value() != m_openingPosition;
    if (changed) {
        installSoundtrack();
        // Ended by the desktop while the copy window was up: the dialog is unloaded already.
        if (platform::app::terminating()) {
            return false;
        }
        platform::faultPoint("soundtrack-copied");
        rewriteSettings();
        platform::faultPoint("settings-written");
    }
    UpdateSaverEntry();
    platform::faultPoint("saver-entry-written");
    return true;
}

void frmSetup::saveCatalogue()
{
    const QString path = pictures::cataloguePath(m_settings.ImageDir, pictures::CatalogueSpelling::DialogSave);
    if (pictures::writeCatalogue(path, setup::entries(lstShow)) < 0) {
        platform::MsgBox(QStringLiteral("Unable to save the screen saver image list ") + path
                             + QStringLiteral(".  The old list was kept."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
    }
}

OptionLines frmSetup::changedOptions() const
{
    OptionLines options;
    if (srlSpeed->value() != m_openingPosition) {
        options.speed = setup::speedSeconds(srlSpeed->value());
    }
    if (cboTrans->currentIndex() != m_settings.Style) {
        options.style = cboTrans->currentIndex();
    }
    if (cboSound->currentIndex() != m_sound) {
        options.sound = cboSound->currentIndex();
    }
    return options;
}

void frmSetup::rewriteSettings()
{
    const OptionLines options = changedOptions();
    if (!options.speed && !options.style && !options.sound) {
        return;
    }
    const QString hostPath = platform::dos::toHost(m_settings.IniPath);
    QByteArray bytes;
    if (!readSettings(hostPath, &bytes)) {
        platform::MsgBox(QStringLiteral("Unable to read the settings file ") + m_settings.IniPath
                             + QStringLiteral(".  The options were not saved."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
        return;
    }
    bool soundReplaced = false;
    const QByteArray rewritten = rewriteOptionLines(bytes, options, &soundReplaced);
    if (rewritten == bytes) {
        return;
    }
    QString why;
    const bool ok = platform::saveFileAtomically(hostPath, rewritten, &why);
    platform::trace::event("file", {{QStringLiteral("op"), QStringLiteral("write")},
                                    {QStringLiteral("path"), m_settings.IniPath},
                                    {QStringLiteral("result"), ok ? static_cast<int>(rewritten.count('\n')) : -1}});
    if (!ok) {
        platform::MsgBox(QStringLiteral("Unable to save the options in the settings file ") + m_settings.IniPath
                             + QStringLiteral(".  The old file was kept."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
        return;
    }
    if (soundReplaced) {
        m_sound = static_cast<int16_t>(*options.sound);
    }
}

void frmSetup::UpdateSaverEntry()
{
    const QString &section = platform::saverentry::Section;
    const QString &key = platform::saverentry::Key;
    const QString &file = platform::saverentry::File;
    QString buffer(60, u' ');
    platform::GetPrivateProfileString(section, key, QStringLiteral("x"), buffer, 60, file);
    const bool bothFilled = lstShow->count() > 0 && lstAvail->count() > 0;
    int written = -1;
    if (!buffer.toUpper().contains(platform::saverentry::ProgramName)) {
        if (bothFilled) {
            written = platform::WritePrivateProfileString(
                section, key, utillib::WinDir() + u'\\' + platform::saverentry::ProgramName, file);
            if (written != 0) {
                emit screenSaveActiveSet(true);
            }
        }
    } else if (!bothFilled) {
        written = platform::WritePrivateProfileString(section, key, QString(), file);
        if (written != 0) {
            int unused = 0;
            platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, 0, &unused, platform::SPIF_UPDATEINIFILE);
            emit screenSaveActiveSet(false);
        }
    }
    if (written == 0) {
        platform::MsgBox(QStringLiteral("Unable to update the screen saver entry in system.ini.  The old entry was "
                                        "kept."),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Save Error"));
    }
}
