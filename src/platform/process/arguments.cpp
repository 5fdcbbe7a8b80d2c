/*
 * Keeps the start arguments and the help file path in function-local statics, made on first use;
 * until a setter runs, the getters give empty strings.
 */
#include "platform/process/arguments.h"

namespace platform::app {
namespace {

QStringList &argumentsValue()
{
    static QStringList value;
    return value;
}

QString &helpFileValue()
{
    static QString value;
    return value;
}

} // namespace

void setArguments(const QStringList &arguments)
{
    argumentsValue() = arguments;
}

QString commandLine()
{
    return argumentsValue().join(u' ');
}

void setHelpFile(const QString &path)
{
    helpFileValue() = path;
}

QString helpFile()
{
    return helpFileValue();
}

} // namespace platform::app
