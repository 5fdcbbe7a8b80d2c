#include "importjob.h"

#include "photo.h"
#include "pictures/pictures.h"

#include <QDir>

ImportJob::ImportJob(QStringList photos, QString folder, QObject *parent)
    : QObject(parent)
    , m_photos(std::move(photos))
    , m_folder(std::move(folder))
{
}

ImportJob::~ImportJob()
{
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

void ImportJob::start()
{
    m_nextNumber = pictures::highestNumber(m_folder) + 1;
    if (m_photos.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { storeReady(); }, Qt::QueuedConnection);
        return;
    }
    for (int index = 0; index < m_photos.size(); ++index) {
        const QString photo = m_photos.at(index);
        m_pool.start([this, index, photo] {
            Prepared result;
            if (m_cancelled) {
                result.skipped = true;
            } else {
                const QImage image = viewer::readPhoto(photo, &result.error, {}, &m_pool);
                if (!image.isNull() && !m_cancelled) {
                    const QImage picture = viewer::fitOnBlack(image);
                    result.picture = viewer::encodeJpeg(picture);
                    result.preview = viewer::encodeJpeg(viewer::previewOf(picture));
                    if (result.picture.isEmpty() || result.preview.isEmpty()) {
                        result.error = QStringLiteral("cannot encode the picture");
                    }
                }
                result.skipped = m_cancelled;
            }
            QMetaObject::invokeMethod(
                this, [this, index, result] { prepared(index, result); }, Qt::QueuedConnection);
        });
    }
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
    while (!m_cancelled && !m_ready.empty() && m_ready.begin()->first == m_nextStore) {
        const Prepared result = std::move(m_ready.begin()->second);
        m_ready.erase(m_ready.begin());
        const QString &photo = m_photos.at(m_nextStore);
        ++m_nextStore;

        QString error = result.error;
        QString name;
        if (error.isEmpty()) {
            name = pictures::storePicture(m_folder, m_nextNumber, result.picture, result.preview, &error);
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
        }
        emit progress(m_nextStore, total());
    }
    if (m_nextStore == total() || (m_cancelled && m_reported == total())) {
        m_finished = true;
        emit finished(m_cancelled && m_nextStore < total());
    }
}
