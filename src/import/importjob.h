#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "pictures/pictures.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/**
 * Imports photos into the image folder: each photo is read, fitted and
 * encoded on a pool of threads, and stored under the next free picture name
 * in the order the photos were given, with its preview and (unless turned
 * off) its high-resolution copy (pictures::PictureStore). A photo whose bytes
 * the folder has a picture of already is not imported again. Once no name is
 * left, the photos still to come are not read at all. Signals arrive on the
 * job's thread.
 *
 * The photos are begun a block at a time, twice as many as there are
 * threads, the costliest of a block first (viewer::importCost), so that the
 * last ones to finish are short: a long photo begun last would leave the
 * other threads idle. At most two blocks of finished photos wait for an
 * earlier one to be stored.
 */
class ImportJob : public QObject {
    Q_OBJECT

public:
    ImportJob(QStringList photos, QString folder, QObject *parent = nullptr);
    ~ImportJob() override;

    /** Threads to use; 0 (the default) uses every core. */
    void setThreads(int threads);
    /** Whether to keep a high-resolution copy (.SVH) of each photo; on by default. Before start(). */
    void setCopies(bool withCopies);
    /** Starts the work; returns at once. */
    void start();
    /** Stops storing pictures; photos being read are dropped. finished follows. */
    void cancel();

    int total() const { return static_cast<int>(m_photos.size()); }
    int importedCount() const { return m_imported; }
    /** Photos the image folder had a picture of already. */
    int alreadyThereCount() const { return m_alreadyThere; }
    /** Photos not imported, those refused for want of a name included. */
    int failedCount() const { return m_failed; }
    /** Of the failed photos, those read but not stored: the image folder's fault, not the photo's. */
    int storeFailedCount() const { return m_storeFailed; }

signals:
    /** photo is now being read. */
    void begun(const QString &photo);
    /** done of total photos have been dealt with. */
    void progress(int done, int total);
    /** photo was stored as the picture name. */
    void imported(const QString &photo, const QString &name);
    /** photo was skipped, for reason. */
    void failed(const QString &photo, const QString &reason);
    /** The image folder has photo already, as the picture name. */
    void alreadyThere(const QString &photo, const QString &name);
    /** count photos found no free picture name, for reason; once, before finished. */
    void refused(int count, const QString &reason);
    /** photo was imported, but not quite as it was (a damaged colour profile, say): note tells how. */
    void noted(const QString &photo, const QString &note);
    /** Every photo has been dealt with, or the job was cancelled. */
    void finished(bool cancelled);

private:
    struct Prepared {
        QByteArray picture;
        QByteArray preview;
        QByteArray copy;
        QByteArray digest;
        QString alreadyThere; ///< the picture the folder has of the photo
        QString error;
        QString note;
        bool skipped = false;
    };

    /** Reads the photo for its digest and, unless the folder has it or has no name left, makes its files. */
    Prepared prepare(const QString &photo);
    /**
     * @return the photo's PhotoDigest, empty (with no error) when it is
     * not a regular file the import takes; error when it cannot be read
     */
    static QByteArray photoDigest(const QString &photo, QString *error);
    void finish(bool cancelled);

    void prepared(int index, const Prepared &result);
    void storeReady();
    /** @return the index of the photo to begin next; called once for each photo, from the pool's threads */
    int takeNext();

    QStringList m_photos;
    QString m_folder;
    std::unique_ptr<pictures::PictureStore> m_store; ///< from start()
    std::atomic_bool m_noNameLeft{false};
    QString m_noNameReason;
    QThreadPool m_pool;
    bool m_withCopies = true;
    std::atomic_bool m_cancelled{false};
    std::map<int, Prepared> m_ready; ///< prepared photos waiting for those before them
    std::mutex m_taking;
    std::vector<std::pair<qint64, int>>
        m_block;        ///< cost and minus the index of the block's photos not yet begun, costliest last
    int m_blockEnd = 0; ///< the index after the last block's
    int m_nextStore = 0;
    int m_reported = 0;
    int m_imported = 0;
    int m_alreadyThere = 0;
    int m_refused = 0;
    int m_failed = 0;
    int m_storeFailed = 0;
    bool m_finished = false;
};
