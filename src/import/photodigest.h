#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace viewer {

/**
 * How the image folder knows a photo: by the SHA-256 of its bytes (32 bytes),
 * fed a block at a time. libcrypto's, which uses the processor's SHA
 * instructions: a camera's photo costs a few milliseconds, not the tenth of a
 * second of a plain implementation.
 */
class PhotoDigest {
public:
    PhotoDigest();
    ~PhotoDigest();
    PhotoDigest(const PhotoDigest &) = delete;
    PhotoDigest &operator=(const PhotoDigest &) = delete;

    void add(QByteArrayView bytes);
    /** @return the digest of all that was added */
    QByteArray result();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace viewer
