#pragma once

#include <QByteArrayView>

namespace imageman {

/**
 * Follows a JPEG stream's own structure from its start-of-image marker:
 * marker segments by their lengths, each scan's entropy-coded data up to the
 * next marker, to the end-of-image marker of the main picture. Whatever
 * follows it (the video of a phone's motion photo, say) is no part of the
 * picture, and markers inside segments (an EXIF thumbnail) are skipped.
 * @return the offset just past the end-of-image marker, or -1 when the stream
 * ends before it, does not start as a JPEG, or is malformed.
 */
qsizetype jpegEnd(QByteArrayView jpeg);

/**
 * Follows the JPEG's markers as jpegEnd() does and asks JpegScanWork of each
 * of its scans whether a decoder may decode it, before any decoder (Qt's
 * reader among them) spends its time on them. @return nullptr when every scan
 * may be decoded or the stream is not one to judge (no frame before a scan:
 * the decoder refuses it anyway), else why not
 */
const char *jpegWorkRefusal(QByteArrayView jpeg);

} // namespace imageman
