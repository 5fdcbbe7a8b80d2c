/*
 * Imports a list of photos into a folder: pool threads prepare the pictures in parallel, and the
 * object's own thread stores them in the order of the list. Each pool task takes one index from
 * takeNext and hands its result back through a queued call to prepared, so the object's thread
 * must run an event loop. The results waiting there and their counters need no lock, as only that
 * thread touches them; the choice of the next photo is shared by the workers and is locked.
 */
#include "importjob.h"

#include "photo.h"
#include "pictures/pictures.h"

#include <QDir>

#include <algorithm>

ImportJob::ImportJob(QStringList photos, QString folder, QObject *parent)
    : QObject(parent)
    , m_photos(std::move(photos))
    , m_folder(std::move(folder))
{
}

ImportJob::~ImportJob()
{
    // Running tasks use the members, so they must end before these go; clear drops the tasks not
    // yet begun.
    m_cancelled = true;
    m_pool.clear();
    m_pool.waitForDone();
}

void ImportJob::setThreads(int threads)
{
    if (threads > 0) {
        m_pool.setMaxThreadCount(threads);
    }
}

void ImportJob::setCopies(bool withCopies)
{
    m_withCopies = withCopies;
}

void ImportJob::start()
{
    m_nextNumber = pictures::highestNumber(m_folder) + 1;
    if (m_photos.isEmpty()) {
        // Queued, so that finished is emitted only after start has returned, as with photos.
        QMetaObject::invokeMethod(
            this, [this] { storeReady(); }, Qt::QueuedConnection);
        return;
    }
    for (int i = 0; i < m_photos.size(); ++i) {
        m_pool.start([this] {
            const int index = takeNext();
            const QString photo = m_photos.at(index);
            QMetaObject::invokeMethod(
                this, [this, photo] { emit begun(photo); }, Qt::QueuedConnection);
            Prepared result;
            if (m_cancelled) {
                result.skipped = true;
            } else {
                viewer::ImportedPhoto made = viewer::importPhoto(photo, m_withCopies, &m_pool);
                result.picture = std::move(made.picture);
                result.preview = std::move(made.preview);
                result.copy = std::move(made.copy);
                result.error = std::move(made.error);
                result.note = std::move(made.note);
                result.skipped = m_cancelled;
            }
            QMetaObject::invokeMethod(
                this, [this, index, result] { prepared(index, result); }, Qt::QueuedConnection);
        });
    }
}

// There is one task per photo, so an empty block always has photos left to refill it.
int ImportJob::takeNext()
{
    const std::lock_guard lock(m_taking);
    if (m_block.empty()) {
        const int begin = m_blockEnd;
        m_blockEnd = std::min(total(), begin + 2 * std::max(1, m_pool.maxThreadCount()));
        for (int index = begin; index < m_blockEnd; ++index) {
            // The index is negated to break ties: costs 5, 9, 9 at 0, 1, 2 sort to (5,0), (9,-2),
            // (9,-1) and are taken as 1, 2, 0.
            m_block.emplace_back(m_cancelled ? 0 : viewer::importCost(m_photos.at(index)), -index);
        }
        // Ascending, so that the costliest, and of equal ones the earliest, comes off the back.
        std::sort(m_block.begin(), m_block.end());
    }
    const int index = -m_block.back().second;
    m_block.pop_back();
    return index;
}

void ImportJob::cancel()
{
    // Photos not yet begun are skipped at once; each still reports, and finished follows the last.
    m_cancelled = true;
}

void ImportJob::prepared(int index, const Prepared &result)
{
    ++m_reported;
    m_ready.emplace(index, result);
    storeReady();
}

void ImportJob::storeReady()
{
    if (m_finished) {
        return;
    }
    // A result waits until all earlier ones are stored: if photo 1 reports before photo 0, both
    // are stored when 0 arrives.
    while (!m_cancelled && !m_ready.empty() && m_ready.begin()->first == m_nextStore) {
        const Prepared result = std::move(m_ready.begin()->second);
        m_ready.erase(m_ready.begin());
        const QString &photo = m_photos.at(m_nextStore);
        ++m_nextStore;

        QString error = result.error;
        QString name;
        if (error.isEmpty()) {
            QList<pictures::Companion> extra;
            if (!result.copy.isEmpty()) {
                extra.append({QStringLiteral(".SVH"), result.copy});
            }
            name = pictures::storePicture(m_folder, m_nextNumber, result.picture, result.preview, &error, extra);
        }
        if (name.isEmpty()) {
            ++m_failed;
            if (result.error.isEmpty()) {
                ++m_storeFailed;
            }
            emit failed(photo, error);
        } else {
            ++m_imported;
            emit imported(photo, name);
            if (!result.note.isEmpty()) {
                emit noted(photo, result.note);
            }
        }
        emit progress(m_nextStore, total());
    }
    // After a cancel, finished waits until every task has reported.
    if (m_nextStore == total() || (m_cancelled && m_reported == total())) {
        m_finished = true;
        emit finished(m_cancelled && m_nextStore < total());
    }
}
