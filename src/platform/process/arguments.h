#pragma once

#include <QString>
#include <QStringList>

/** What the program was started with: its arguments as given, and its help file. */
namespace platform::app {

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

} // namespace platform::app
