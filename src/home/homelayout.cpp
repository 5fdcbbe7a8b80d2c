/*
 * Builds the folder tree, INI files and links that the saver needs, and names the saver for the
 * desktop. The layout runs in two stages: the Windows folder and its files come first, then the
 * settings file found there decides where the program and picture folders go. Whatever is already
 * present is kept, so a second run only fills gaps. Outcomes are gathered in one report that the
 * steps share, and a failure ends the run only where later steps depend on it. The other functions
 * test for a home, switch the saver on and word the advice on starting the idle runner.
 */
#include "homelayout.h"

#include "components/utillib/utillib.h"
#include "platform/files/savefile.h"
#include "platform/win16/desktop.h"
#include "platform/win16/dospath.h"
#include "platform/win16/profile.h"
#include "platform/win16/saverentry.h"
#include "start/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace home {
namespace {

// Settings as the setup dialog expects a fresh install: no option chosen yet,
// pictures in C:\SOLVENNA\IMAGES\, the product CD as drive D. A new home
// fills today's screens; a home without the line shows the pictures at the
// sizes made for 640 x 480 and 800 x 600 screens.
const QByteArray settingsFile = "[Solvenna]\r\n"
                                "IMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\n"
                                "MAIN_DIR=C:\\SOLVENNA\\\r\n"
                                "CD_DIR=D:\\\r\n"
                                "STYLE=0\r\n"
                                "SPEED=15\r\n"
                                "SOUND=0\r\n"
                                "FILL_SCREEN=1\r\n";

// No saver chosen yet: the setup dialog names this one once pictures are chosen.
const QByteArray systemFile = "[boot]\r\n"
                              "scrnsave.exe=\r\n";

// Written only when there is no win.ini; layOutHome adds the same 300 by itself to an existing
// file that lacks the key.
const QByteArray winFile = "[windows]\r\n"
                           "ScreenSaveActive=1\r\n"
                           "ScreenSaveTimeOut=300\r\n";

/** A path that is there, a dangling symbolic link included. */
bool present(const QString &path)
{
    // exists() follows a link and is false when its target is gone, so the link itself is tested
    // too. Without that, a dangling link would count as a free name.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Carries out the single steps of the layout. Each takes a path, leaves anything already there
// alone and notes failures in the report instead of stopping. It holds only a reference, so the
// report must outlive it.
class Layout {
public:
    explicit Layout(Report &report)
        : m_report(report)
    {
    }

    bool folder(const QString &dosPath)
    {
        const QString path = QDir::cleanPath(platform::dos::toHost(dosPath));
        if (QFileInfo(path).isDir()) {
            m_report.kept.append(path);
            return true;
        }
        // isDir() has already accepted a link to a folder, so anything present here is a file, a
        // dangling link or the like, and it is not replaced.
        if (present(path) || !QDir().mkpath(path)) {
            m_report.problems.append(QStringLiteral("cannot make the folder %1").arg(path));
            return false;
        }
        m_report.made.append(path);
        return true;
    }

    // An existing file is kept whatever it contains; the contents are neither compared nor merged.
    void file(const QString &dosPath, const QByteArray &contents)
    {
        const QString path = platform::dos::toHost(dosPath);
        if (present(path)) {
            m_report.kept.append(path);
        } else if (platform::saveFileAtomically(path, contents)) {
            m_report.made.append(path);
        } else {
            m_report.problems.append(QStringLiteral("cannot write %1").arg(path));
        }
    }

    // The source is opened only when the destination is missing, so a later run does not need it
    // once the copy exists.
    void copy(const QString &dosPath, const QString &source)
    {
        const QString path = platform::dos::toHost(dosPath);
        if (present(path)) {
            m_report.kept.append(path);
            return;
        }
        QFile from(source);
        if (!from.open(QIODevice::ReadOnly)) {
            m_report.problems.append(QStringLiteral("cannot read %1").arg(source));
        } else if (platform::saveFileAtomically(path, from.readAll())) {
            m_report.made.append(path);
        } else {
            m_report.problems.append(QStringLiteral("cannot write %1").arg(path));
        }
    }

    // Unlike the other steps, this one checks what is already there: isFile() and isExecutable()
    // look through a link, so a link whose program has gone is reported as a problem, not kept.
    void link(const QString &dosPath, const QString &target)
    {
        const QString path = platform::dos::toHost(dosPath);
        if (present(path)) {
            const QFileInfo info(path);
            if (info.isFile() && info.isExecutable()) {
                m_report.kept.append(path);
            } else {
                m_report.problems.append(
                    QStringLiteral("%1 is there but is no program; remove it and run this again").arg(path));
            }
            return;
        }
        // The link is made with the absolute path, since a relative target would be resolved from
        // the link's own folder, not from the working directory.
        const QFileInfo program(target);
        if (!program.isFile() || !program.isExecutable()) {
            m_report.problems.append(QStringLiteral("the program %1 is missing").arg(target));
        } else if (QFile::link(program.absoluteFilePath(), path)) {
            m_report.made.append(path);
        } else {
            m_report.problems.append(QStringLiteral("cannot link %1 to %2").arg(path, target));
        }
    }

    /** Links a drive to a folder, when the drive is missing and the folder is there. */
    void drive(QChar letter, const QString &target)
    {
        const QString path = platform::dos::driveFolder(letter);
        if (present(path)) {
            m_report.kept.append(path);
            return;
        }
        // Having no CD folder is no failure: nothing is linked and nothing is reported.
        if (target.isEmpty() || !QFileInfo(target).isDir()) {
            return;
        }
        if (QFile::link(QFileInfo(target).absoluteFilePath(), path)) {
            m_report.made.append(path);
        } else {
            m_report.problems.append(QStringLiteral("cannot link %1 to %2").arg(path, target));
        }
    }

    /** Adds key=value to an INI file that lacks the key; what the file holds stays. */
    void addMissingKey(const QString &file, const QString &section, const QString &key, const QString &value)
    {
        // This default marks an absent key. A key that is there with an empty value reads as an
        // empty text, which differs from it, and so is left as it is.
        const QString none = QStringLiteral("\x01");
        if (platform::profileValue(section, key, none, file) != none) {
            return;
        }
        if (!platform::WritePrivateProfileString(section, key, value, file)) {
            m_report.problems.append(QStringLiteral("cannot add %1 to %2").arg(key, file));
        }
    }

private:
    Report &m_report;
};

} // namespace

// The order matters: the INI files must be in place before the settings are loaded, and the
// settings before the folders they name. An early return hands back the report as filled so far,
// with imageDir not yet set.
Report layOutHome(const Sources &sources)
{
    Report report;
    Layout layout(report);
    const QString winDir = utillib::WinDir();
    // All the files of the first stage go into this folder, so without it there is nothing more to
    // do.
    if (!layout.folder(winDir)) {
        return report;
    }
    layout.file(winDir + QStringLiteral("\\Solvenna.ini"), settingsFile);
    layout.file(winDir + QStringLiteral("\\system.ini"), systemFile);
    layout.file(winDir + QStringLiteral("\\win.ini"), winFile);
    // Without an idle time the desktop would never start its saver.
    layout.addMissingKey(QStringLiteral("win.ini"), QStringLiteral("windows"), QStringLiteral("ScreenSaveTimeOut"),
                         QStringLiteral("300"));
    layout.link(winDir + u'\\' + platform::saverentry::ProgramName, sources.program);

    // The folders are where the settings file says, also one that was there already.
    const QFileInfo settings(platform::dos::toHost(winDir + QStringLiteral("\\Solvenna.ini")));
    // The steps above only note a failed write and keep whatever bears the name, so the file may
    // still be absent, a folder or unreadable here.
    if (!settings.isFile() || !settings.isReadable()) {
        report.problems.append(QStringLiteral("cannot read the settings file %1").arg(settings.filePath()));
        return report;
    }
    Settings values;
    if (!LoadSettings(values)) {
        report.problems.append(QStringLiteral("cannot read the settings file %1").arg(settings.filePath()));
        return report;
    }
    // Both folders are required before either is made, so an incomplete settings file creates
    // neither.
    if (values.MainDir.isEmpty() || values.ImageDir.isEmpty()) {
        report.problems.append(
            QStringLiteral("the settings file %1 names no MAIN_DIR or IMG_DIR").arg(settings.filePath()));
        return report;
    }
    if (layout.folder(values.MainDir)) {
        layout.copy(values.MainDir + QStringLiteral("SOLVENNA.HLP"), sources.helpFile);
    }
    // The result is not needed: a failure is in the report already, and imageDir is set either
    // way.
    layout.folder(values.ImageDir);
    report.imageDir = values.ImageDir;
    // The settings name the CD as drive D: its soundtracks are what the dialog offers.
    layout.drive(u'D', sources.cdFolder);
    return report;
}

// Tests only the Windows folder, which layOutHome makes first, so a layout that stopped halfway
// counts as a home too.
bool homeExists()
{
    return QFileInfo(platform::dos::toHost(utillib::WinDir())).isDir();
}

// Names the saver in system.ini and then switches the screen saver on. error is written only on
// failure, where it must point to a string; a failure leaves the active setting untouched.
bool makeDesktopSaver(QString *error)
{
    const QString entry = utillib::WinDir() + u'\\' + platform::saverentry::ProgramName;
    // The write is skipped when the entry already names this program in any mix of case.
    if (platform::saverentry::read().compare(entry, Qt::CaseInsensitive) != 0 && !platform::saverentry::write(entry)) {
        *error = QStringLiteral("cannot name the saver in %1")
                     .arg(platform::dos::toHost(utillib::WinDir() + QStringLiteral("\\system.ini")));
        return false;
    }
    // -1 stands for True, as the program passes it after the dialog's OK.
    int unused = 0;
    platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, -1, &unused, 0);
    return true;
}

// Picks one of three texts: a desktop known to start autostart entries, sway, or anything else.
// The first match wins, so the order of the tests decides when several apply.
QString idleRunnerStart(const QProcessEnvironment &env)
{
    // The desktops whose sessions start the programs of /etc/xdg/autostart.
    static const QStringList autostarting{
        QStringLiteral("GNOME"),      QStringLiteral("KDE"),      QStringLiteral("XFCE"),     QStringLiteral("MATE"),
        QStringLiteral("X-CINNAMON"), QStringLiteral("CINNAMON"), QStringLiteral("LXQT"),     QStringLiteral("UNITY"),
        QStringLiteral("BUDGIE"),     QStringLiteral("LXDE"),     QStringLiteral("PANTHEON"), QStringLiteral("DEEPIN")};
    // The variable may hold several names: ubuntu:GNOME becomes UBUNTU and GNOME, and the second
    // one matches. Whole names are compared, in capitals like the list above.
    const QStringList desktops
        = env.value(QStringLiteral("XDG_CURRENT_DESKTOP")).toUpper().split(u':', Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        if (autostarting.contains(desktop)) {
            return QStringLiteral("The idle runner solvenna-idle starts the saver; on this desktop (%1) it starts "
                                  "with every login from its autostart entry.")
                .arg(desktop.left(1) + desktop.mid(1).toLower());
        }
    }
    // SWAYSOCK also identifies sway in a session that does not set XDG_CURRENT_DESKTOP.
    if (desktops.contains(QStringLiteral("SWAY")) || env.contains(QStringLiteral("SWAYSOCK"))) {
        return QStringLiteral("The idle runner solvenna-idle starts the saver; sway reads no autostart entries, so "
                              "add this line to ~/.config/sway/config to start it with every login: "
                              "exec solvenna-idle");
    }
    // Only the wording depends on this; the advice is the same for both.
    const QString where = env.contains(QStringLiteral("WAYLAND_DISPLAY")) ? QStringLiteral("compositor")
                                                                          : QStringLiteral("window manager");
    return QStringLiteral("The idle runner solvenna-idle starts the saver; where the desktop starts no autostart "
                          "entries (a %1 of its own), start it from the session's start-up file with: "
                          "solvenna-idle &")
        .arg(where);
}

} // namespace home
