#pragma once

#include <QString>
#include <QStringList>

/** The application object: instance test, command line, help file. */
namespace platform::app {

/**
 * @return true when another instance of the program already runs for this
 * user. The first call takes a lock that this process holds for its whole
 * life; the kernel releases it when the process ends, also when it is killed.
 */
bool previousInstance();

/**
 * Records the arguments after the program name as the program received them,
 * before the toolkit takes out options of its own (-style, -platform, ...).
 */
void setArguments(const QStringList &arguments);

/** The command-line text exactly as given: the recorded arguments joined by one blank. */
QString commandLine();

/** The program's help file (a DOS path). */
void setHelpFile(const QString &path);
QString helpFile();

/** The per-user runtime folder of the login session ($XDG_RUNTIME_DIR). */
QString runtimeFolder();

/** Records the "exit" trace event with `code`; call just before the program ends. */
void recordExit(int code);

} // namespace platform::app
