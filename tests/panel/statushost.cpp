// A stand-in for the idle runner in the tests: serves a StatusExport on the
// session bus and changes it as told on standard input, one command a line:
//   running 0|1
//   inhibitors [APP<TAB>REASON[;APP<TAB>REASON...]]
// It says "published" or "refused" at the start and "ok" after each command.
#include "idlestatus/statusexport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StatusExport status;
    const bool published = status.publish(QDBusConnection::sessionBus());
    std::puts(published ? "published" : "refused");
    std::fflush(stdout);
    if (!published) {
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        if (!std::fgets(buffer, sizeof buffer, stdin)) {
            app.quit();
            return;
        }
        const QString line = QString::fromUtf8(buffer).chopped(1);
        const QString command = line.section(u' ', 0, 0);
        const QString argument = line.section(u' ', 1);
        if (command == QLatin1String("running")) {
            status.setRunning(argument == QLatin1String("1"));
        } else if (command == QLatin1String("inhibitors")) {
            idle::status::Inhibitors inhibitors;
            for (const QString &item : argument.split(u';', Qt::SkipEmptyParts)) {
                inhibitors.append({item.section(u'\t', 0, 0), item.section(u'\t', 1)});
            }
            status.setInhibitors(inhibitors);
        }
        std::puts("ok");
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}
