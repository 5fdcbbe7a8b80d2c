/*
 * Walks a JPEG held in memory from marker to marker to learn two things: where the main picture
 * ends, and whether its scans ask too much work of a decoder. walkJpeg() hands each segment that
 * has a length to a visitor, then passes over the coded data of a scan. jpegEnd() walks with no
 * visitor; jpegWorkRefusal() brings one that starts JpegScanWork at the first frame and asks it
 * about the scans that follow, up to the first refusal.
 */
#include "jpegend.h"

#include "jpegmarkers.h"
#include "jpegwork.h"

#include <functional>

namespace imageman {
namespace {

/** Called with each marker segment's code and body; false ends the walk. */
using SegmentVisit = std::function<bool(int marker, QByteArrayView body)>;

qsizetype walkJpeg(QByteArrayView jpeg, const SegmentVisit &visit)
{
    if (!JpegMarkers::startsJpeg(jpeg)) {
        return -1;
    }
    JpegMarkers markers(jpeg);
    JpegSegment segment;
    while (markers.next(segment)) {
        if (segment.code == jpegmarker::EOI) {
            return segment.end;
        }
        // The walk began past the first start-of-image marker, so one met here lies inside the
        // picture: malformed.
        if (segment.code == jpegmarker::SOI) {
            return -1;
        }
        if (jpegmarker::standsAlone(segment.code)) {
            continue;
        }
        if (visit && !visit(segment.code, segment.payload)) {
            return -1;
        }
        if (segment.code != jpegmarker::SOS) {
            continue;
        }
        // Entropy-coded data, with its restart markers, up to the next marker segment.
        JpegScanMarker marker;
        do {
            if (!markers.nextInScan(marker)) {
                return -1;
            }
        } while (jpegmarker::isRestart(marker.code));
        // nextInScan() has moved past the marker that ended the data; next() needs its 0xFF to
        // read it as a segment.
        markers.seek(marker.ff);
    }
    return -1;
}

} // namespace

qsizetype jpegEnd(QByteArrayView jpeg)
{
    return walkJpeg(jpeg, {});
}

const char *jpegWorkRefusal(QByteArrayView jpeg)
{
    JpegScanWork work;
    bool framed = false;
    int ids[4]{};
    int components = 0;
    const char *refused = nullptr;
    walkJpeg(jpeg, [&](int marker, QByteArrayView body) {
        const auto at = [&body](qsizetype i) { return i < body.size() ? static_cast<unsigned char>(body[i]) : 0; };
        if (jpegmarker::isFrame(marker) && !framed) {
            const JpegFrameInfo frame = readFrame(marker, body);
            components = qMin(frame.components, 4);
            int h[4]{};
            int v[4]{};
            for (int c = 0; c < components; ++c) {
                ids[c] = frame.ids[size_t(c)];
                h[c] = qBound(1, frame.h[size_t(c)], 4);
                v[c] = qBound(1, frame.v[size_t(c)], 4);
            }
            work.start(frame.width, frame.height, components, h, v, jpegmarker::isProgressive(marker));
            framed = true;
            return true;
        }
        if (marker != jpegmarker::SOS || !framed) {
            return true;
        }
        const int count = at(0);
        int indices[4]{};
        for (int i = 0; i < count && i < 4; ++i) {
            const int id = at(1 + 2 * i);
            indices[i] = -1;
            for (int c = 0; c < components; ++c) {
                if (ids[c] == id) {
                    indices[i] = c;
                }
            }
        }
        // Two bytes per component follow the count, so with 3 components the tail starts at 7: Ss,
        // Se, then Ah and Al in one byte (0x21 is 2 and 1).
        const qsizetype tail = 1 + 2 * qsizetype(count);
        // indices holds four, so a larger count goes in as 0.
        refused = work.admit(qMin(count, 4) == count ? count : 0, indices, at(tail), at(tail + 1), at(tail + 2) >> 4,
                             at(tail + 2) & 15);
        return refused == nullptr;
    });
    return refused;
}

} // namespace imageman
