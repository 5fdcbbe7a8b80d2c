#include "firstpicture.h"

FirstPicture::FirstPicture(Request request)
    : m_request(std::move(request))
    , m_picture(m_picturePromise.get_future().share())
    , m_copy(m_copyPromise.get_future().share())
    , m_thread(&FirstPicture::run, this)
{
}

FirstPicture::~FirstPicture()
{
    m_thread.join();
}

void FirstPicture::run()
{
    Result picture;
    Result copy;
    // Whatever happens here, both results are given: the show may be waiting for either.
    try {
        picture = std::make_shared<const ImageMan::Prepared>(
            ImageMan::prepare(m_request.picture, m_request.landscapeZoom, m_request.portraitZoom));
        m_picturePromise.set_value(picture);
        if (!m_request.copy.isEmpty() && picture->picture) {
            const QSize own = picture->picture->ownSize();
            const QSize fit = own.width() < own.height() ? m_request.portraitFit : m_request.landscapeFit;
            if (!fit.isEmpty()) {
                copy = std::make_shared<const ImageMan::Prepared>(
                    ImageMan::prepareFitted(m_request.copy, fit, m_request.ratio));
            }
        }
        m_copyPromise.set_value(copy);
    } catch (...) {
        // Only an allocation can fail here; the show then decodes as it always does.
        if (!picture) {
            m_picturePromise.set_value(nullptr);
        }
        m_copyPromise.set_value(nullptr);
    }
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
