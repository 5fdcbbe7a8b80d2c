#include "firstpicture.h"

#include <system_error>

FirstPicture::FirstPicture(Request request)
    : m_request(std::move(request))
    , m_picture(m_picturePromise.get_future().share())
    , m_copy(m_copyPromise.get_future().share())
    , m_pictureThread(&FirstPicture::decodePicture, this)
{
    if (m_request.copy.isEmpty()) {
        m_copyPromise.set_value(nullptr);
        return;
    }
    try {
        m_copyThread = std::thread(&FirstPicture::fitCopy, this);
    } catch (const std::system_error &) {
        // No second thread to be had: the show fits the copy itself.
        m_copyPromise.set_value(nullptr);
    }
}

FirstPicture::~FirstPicture()
{
    m_pictureThread.join();
    if (m_copyThread.joinable()) {
        m_copyThread.join();
    }
}

// Whatever happens on the threads, each result is given: the show may be waiting for either.
// Only an allocation can fail there; the show then decodes as it always does.

void FirstPicture::decodePicture()
{
    Result picture;
    try {
        picture = std::make_shared<const ImageMan::Prepared>(
            ImageMan::prepare(m_request.picture, m_request.landscapeZoom, m_request.portraitZoom));
    } catch (...) {
    }
    m_picturePromise.set_value(picture);
}

void FirstPicture::fitCopy()
{
    Result copy;
    try {
        QSize own = ImageMan::headerSize(m_request.picture);
        if (!own.isValid()) {
            const Result picture = m_picture.get();
            own = picture && picture->picture ? picture->picture->ownSize() : QSize();
        }
        const QSize fit = own.width() < own.height() ? m_request.portraitFit : m_request.landscapeFit;
        if (own.isValid() && !fit.isEmpty()) {
            copy = std::make_shared<const ImageMan::Prepared>(
                ImageMan::prepareFitted(m_request.copy, fit, m_request.ratio));
        }
    } catch (...) {
    }
    m_copyPromise.set_value(copy);
}

FirstPicture::Result FirstPicture::picture(const QString &hostPath)
{
    return hostPath == m_request.picture ? m_picture.get() : nullptr;
}

FirstPicture::Result FirstPicture::copy(const QString &hostPath, QSize size, qreal ratio)
{
    if (m_request.copy.isEmpty() || hostPath != m_request.copy || ratio != m_request.ratio
        || (size != m_request.landscapeFit && size != m_request.portraitFit)) {
        return nullptr;
    }
    // Fitted for the picture's shape: the other size is not it.
    Result copy = m_copy.get();
    return copy && copy->fit == size ? copy : nullptr;
}
