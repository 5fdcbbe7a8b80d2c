#pragma once

#include "idlestatus/statusexport.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

/**
 * What the idle runner says about itself on the session bus (idle::status):
 * followed while the object lives, through the service's appearance and
 * its Changed signal, without polling.
 */
class IdleState : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        bool present = false; ///< a runner serves the status
        bool running = false;
        idle::status::Inhibitors inhibitors;
    };

    explicit IdleState(const QDBusConnection &bus, QObject *parent = nullptr);

    const Snapshot &snapshot() const { return m_snapshot; }

    /** "Idle runner: not running", "... running" or "... running, held off by APP (REASON), ...". */
    static QString describe(const Snapshot &snapshot);

signals:
    void changed();

private slots:
    void refresh();

private:
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    Snapshot m_snapshot;
};
