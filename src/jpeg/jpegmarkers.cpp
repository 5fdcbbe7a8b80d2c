/*
 * Reads a JPEG's frame header and steps through its markers without copying the data. readFrame()
 * turns a frame header into numbers and leaves refusing it to the caller. JpegMarkers keeps one
 * position: next() reads a marker and its segment there, and nextInScan() searches coded data for
 * the next marker. Both move the position only when they succeed, so after a stop it still shows
 * where the failed step began.
 */
#include "jpegmarkers.h"

#include <algorithm>

namespace imageman {

JpegFrameInfo readFrame(int code, QByteArrayView header)
{
    const auto at = [&header](qsizetype i) { return i < header.size() ? static_cast<uchar>(header[i]) : 0; };
    JpegFrameInfo frame;
    frame.marker = code;
    frame.headerBytes = static_cast<int>(header.size());
    frame.precision = at(0);
    frame.height = (at(1) << 8) | at(2);
    frame.width = (at(3) << 8) | at(4);
    frame.components = at(5);
    // A header too short for its components reads as zeros: each user judges that by its own rules.
    for (int c = 0; c < frame.components; ++c) {
        const int h = at(7 + 3 * c) >> 4;
        const int v = at(7 + 3 * c) & 15;
        if (c < 4) {
            frame.ids[size_t(c)] = at(6 + 3 * c);
            frame.h[size_t(c)] = h;
            frame.v[size_t(c)] = v;
            frame.quantTables[size_t(c)] = at(8 + 3 * c);
        }
        // All components count here, even past the four whose values are kept.
        frame.maxH = std::max(frame.maxH, h);
        frame.maxV = std::max(frame.maxV, v);
        frame.samplingInRange = frame.samplingInRange && h >= 1 && h <= 4 && v >= 1 && v <= 4;
    }
    // A second pass, as maxH and maxV must be final first. Each side rounds up: width 17 at h 1 of
    // maxH 2 gives (17 + 1) / 2 = 9 samples.
    for (int c = 0; c < frame.components; ++c) {
        const qint64 h = std::max(1, at(7 + 3 * c) >> 4);
        const qint64 v = std::max(1, at(7 + 3 * c) & 15);
        frame.samples += (frame.width * h + frame.maxH - 1) / frame.maxH * ((frame.height * v + frame.maxV - 1) / frame.maxV);
    }
    return frame;
}

namespace {

/** The bytes from a position on, as readCode() reads them. */
struct Cursor {
    QByteArrayView bytes;
    qsizetype at;
    int next() { return at < bytes.size() ? static_cast<uchar>(bytes[at++]) : -1; }
};

} // namespace

JpegMarkers::JpegMarkers(QByteArrayView bytes, qsizetype from)
    : m_bytes(bytes)
    , m_at(from)
{
}

bool JpegMarkers::startsJpeg(QByteArrayView bytes)
{
    return bytes.size() >= 4 && static_cast<uchar>(bytes[0]) == 0xFF && static_cast<uchar>(bytes[1]) == jpegmarker::SOI;
}

bool JpegMarkers::next(JpegSegment &segment)
{
    segment = JpegSegment();
    Cursor cursor{m_bytes, m_at};
    const int code = jpegmarker::readCode(cursor, true);
    if (code < 0 || code == 0) {
        m_stop = code == -1 ? Stop::Truncated : Stop::Malformed;
        return false;
    }
    segment.code = code;
    segment.at = cursor.at - 1;
    if (jpegmarker::standsAlone(code) || code == jpegmarker::SOI || code == jpegmarker::EOI) {
        segment.end = m_at = cursor.at;
        return true;
    }
    if (cursor.at + 2 > m_bytes.size()) {
        m_stop = Stop::Truncated;
        return false;
    }
    segment.length = (static_cast<uchar>(m_bytes[cursor.at]) << 8) | static_cast<uchar>(m_bytes[cursor.at + 1]);
    const qsizetype body = cursor.at + 2;
    // The bounds keep the slice inside the bytes whatever the length says: below 2 gives an empty
    // payload, past the end gives what is there.
    segment.payload = m_bytes.sliced(body, std::min<qsizetype>(std::max(segment.length - 2, 0), m_bytes.size() - body));
    // The length counts its own two bytes: with the field at 4 and a length of 16, the payload is
    // 14 bytes from 6 and the segment ends at 20.
    segment.end = cursor.at + segment.length;
    if (segment.length < 2) {
        m_stop = Stop::Malformed;
        return false;
    }
    if (segment.end > m_bytes.size()) {
        m_stop = Stop::Truncated;
        return false;
    }
    m_at = segment.end;
    return true;
}

bool JpegMarkers::nextInScan(JpegScanMarker &marker)
{
    const qsizetype size = m_bytes.size();
    qsizetype from = m_at;
    for (;;) {
        const qsizetype ff = from < size ? m_bytes.sliced(from).indexOf('\xFF') : -1;
        if (ff < 0) {
            m_stop = Stop::Truncated;
            return false;
        }
        qsizetype code = from + ff + 1;
        while (code < size && static_cast<uchar>(m_bytes[code]) == 0xFF) {
            ++code;
        }
        if (code >= size) {
            m_stop = Stop::Truncated;
            return false;
        }
        // Bytes 12 FF 00 34 FF D0: the first 0xFF is followed by 0, so it is data and the search
        // goes on from offset 3; the second gives code 0xD0, ff 4 and position 6.
        from = code + 1;
        if (m_bytes[code] != 0) {
            marker.code = static_cast<uchar>(m_bytes[code]);
            marker.ff = code - 1;
            m_at = from;
            return true;
        }
    }
}

} // namespace imageman
