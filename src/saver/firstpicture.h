#pragma once

#include "components/imageman/imageman.h"

#include <QSize>
#include <QString>

#include <future>
#include <memory>
#include <thread>

/**
 * The show's first picture, decoded on a thread of its own while the window
 * is created, shown and given the input: the picture file at the loader's
 * zooms and, when the show fills the screen, on a second thread its
 * high-resolution copy fitted at the display's size for the picture's shape
 * (from the picture's header where that tells it, else once it is decoded). The show's first
 * picture step takes what it asks for from here and decodes anything else
 * itself.
 *
 * Destroying it waits for the threads: nothing of it runs once it is gone.
 */
class FirstPicture {
public:
    struct Request {
        QString picture; ///< host path of the picture file
        int landscapeZoom = 0;
        int portraitZoom = 0;
        /** Host path of the copy to fit, empty when the show draws the picture as it is. */
        QString copy;
        QSize landscapeFit; ///< the display's size in device pixels for a landscape (or square) picture
        QSize portraitFit;
        qreal ratio = 1;
    };

    explicit FirstPicture(Request request);
    ~FirstPicture();
    FirstPicture(const FirstPicture &) = delete;
    FirstPicture &operator=(const FirstPicture &) = delete;

    /** The picture decoded from hostPath, once it is; null at once for another file. */
    std::shared_ptr<const ImageMan::Prepared> picture(const QString &hostPath);
    /** The copy at hostPath fitted at size, once it is; null at once for another file or size. */
    std::shared_ptr<const ImageMan::Prepared> copy(const QString &hostPath, QSize size, qreal ratio);

private:
    using Result = std::shared_ptr<const ImageMan::Prepared>;
    void decodePicture();
    void fitCopy();

    const Request m_request;
    std::promise<Result> m_picturePromise;
    std::promise<Result> m_copyPromise;
    std::shared_future<Result> m_picture;
    std::shared_future<Result> m_copy;
    std::thread m_pictureThread;
    std::thread m_copyThread;
};
