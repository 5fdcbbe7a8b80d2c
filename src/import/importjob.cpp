/*
 * Prepares photos on pool threads and stores the results one by one, in the order given, on the
 * job's own thread. start() queues one task per photo; each takes an index from takeNext, runs
 * prepare and posts the result to prepared, which parks it in m_ready until storeReady reaches its
 * turn. The counters, m_ready and the signals thus belong to the job's thread, which needs a
 * running event loop. The pool's threads share the block under its mutex, and two atomic flags
 * carry cancelling and the lack of names to them.
 */
#include "importjob.h"

#include "photo.h"
#include "photodigest.h"
#include "pictures/pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

ImportJob::ImportJob(QStringList photos, QString folder, QObject *parent)
    : QObject(parent)
    , m_photos(std::move(photos))
    , m_folder(std::move(folder))
{
}

ImportJob::~ImportJob()
{
    // Tasks use the photos, the store, the mutex and the block, and some of those members are
    // destroyed before m_pool. So tasks not begun are dropped and running ones waited for while
    // everything still exists.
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
    // The folder is listed once, here, however many photos follow.
    m_store = std::make_unique<pictures::PictureStore>(m_folder);
    if (m_photos.isEmpty()) {
        // Queued, so that finished comes after start() has returned, as it does when there are
        // photos.
        QMetaObject::invokeMethod(
            this, [this] { storeReady(); }, Qt::QueuedConnection);
        return;
    }
    for (int i = 0; i < m_photos.size(); ++i) {
        m_pool.start([this] {
            // The task asks for its photo instead of capturing i, so that the costliest can go
            // first. There are as many tasks as photos, so each photo is taken once.
            const int index = takeNext();
            const QString photo = m_photos.at(index);
            QMetaObject::invokeMethod(
                this, [this, photo] { emit begun(photo); }, Qt::QueuedConnection);
            const Prepared result = prepare(photo);
            QMetaObject::invokeMethod(
                this, [this, index, result] { prepared(index, result); }, Qt::QueuedConnection);
        });
    }
}

ImportJob::Prepared ImportJob::prepare(const QString &photo)
{
    Prepared result;
    if (m_cancelled) {
        result.skipped = true;
        return result;
    }
    result.digest = photoDigest(photo, &result.error);
    if (!result.error.isEmpty()) {
        return result;
    }
    result.alreadyThere = result.digest.isEmpty() ? QString() : m_store->known(result.digest);
    // A photo that could only be refused is not decoded.
    if (!result.alreadyThere.isEmpty() || m_noNameLeft) {
        return result;
    }
    viewer::ImportedPhoto made = viewer::importPhoto(photo, m_withCopies, &m_pool);
    result.picture = std::move(made.picture);
    result.preview = std::move(made.preview);
    result.copy = std::move(made.copy);
    result.error = std::move(made.error);
    result.note = std::move(made.note);
    result.skipped = m_cancelled;
    return result;
}

QByteArray ImportJob::photoDigest(const QString &photo, QString *error)
{
    // Anything but a regular file of a size the import takes is left to importPhoto to name.
    const QFileInfo info(photo);
    if (!info.isFile() || info.size() > viewer::MaxFileBytes) {
        return {};
    }
    // O_NONBLOCK keeps the open from hanging should the path have become a FIFO since isFile(). A
    // failure other than a permission one returns empty without an error, and importPhoto then
    // names it.
    const int fd = ::open(QFile::encodeName(photo).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            *error = QStringLiteral("permission denied");
        }
        return {};
    }
    viewer::PhotoDigest hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return {};
        }
        if (n == 0) {
            break;
        }
        hash.add(QByteArrayView(buffer.constData(), n));
    }
    ::close(fd);
    return hash.result();
}

int ImportJob::takeNext()
{
    const std::lock_guard lock(m_taking);
    if (m_block.empty()) {
        const int begin = m_blockEnd;
        // With 4 threads and 20 photos the blocks are the indices 0 to 7, 8 to 15 and 16 to 19. In
        // a tie (5, -2) sorts before (5, -1), so index 1 comes off the back first.
        m_blockEnd = std::min(total(), begin + 2 * std::max(1, m_pool.maxThreadCount()));
        for (int index = begin; index < m_blockEnd; ++index) {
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
    // Stops at the first gap: with 0, 2 and 3 ready, 0 is stored while 2 and 3 wait for 1. The
    // flag is read again on each turn, since a slot may call cancel().
    while (!m_cancelled && !m_ready.empty() && m_ready.begin()->first == m_nextStore) {
        const Prepared result = std::move(m_ready.begin()->second);
        m_ready.erase(m_ready.begin());
        const QString &photo = m_photos.at(m_nextStore);
        ++m_nextStore;

        // The same photo may come twice in one import, by two names.
        const QString there = !result.alreadyThere.isEmpty()                       ? result.alreadyThere
                              : result.error.isEmpty() && !result.digest.isEmpty() ? m_store->pictureOf(result.digest)
                                                                                   : QString();
        QString error = result.error;
        QString name;
        if (!there.isEmpty()) {
            ++m_alreadyThere;
            emit alreadyThere(photo, there);
        } else if (error.isEmpty() && m_noNameLeft) {
            // prepare may have left this photo undecoded, with an empty picture, so it must not
            // reach store(). m_noNameLeft is never reset, which keeps such photos in this branch.
            ++m_refused;
        } else if (error.isEmpty()) {
            QList<pictures::Companion> extra;
            if (!result.copy.isEmpty()) {
                extra.append({pictures::CopyExtension, result.copy});
            }
            switch (m_store->store(result.picture, result.preview, extra, result.digest, &name, &error)) {
            case pictures::StoreResult::Stored:
                ++m_imported;
                emit imported(photo, name);
                if (!result.note.isEmpty()) {
                    emit noted(photo, result.note);
                }
                break;
            case pictures::StoreResult::NoNameLeft:
                m_noNameLeft = true;
                m_noNameReason = error;
                ++m_refused;
                break;
            case pictures::StoreResult::Failed:
                ++m_failed;
                ++m_storeFailed;
                emit failed(photo, error);
                break;
            }
        } else {
            ++m_failed;
            emit failed(photo, error);
        }
        emit progress(m_nextStore, total());
    }
    // A cancelled job ends when every photo has reported, skipped ones included: of 5 with 2
    // stored, the fifth report finishes it. A cancel that comes after the last photo was stored
    // still finishes as not cancelled.
    if (m_nextStore == total() || (m_cancelled && m_reported == total())) {
        finish(m_cancelled && m_nextStore < total());
    }
}

void ImportJob::finish(bool cancelled)
{
    m_finished = true;
    if (m_store) {
        m_store->finish();
    }
    if (m_refused > 0) {
        // Refused photos are counted apart until here, and added before the signals so that a slot
        // asking for failedCount() gets them too.
        m_failed += m_refused;
        m_storeFailed += m_refused;
        emit refused(m_refused, m_noNameReason);
    }
    emit finished(cancelled);
}
