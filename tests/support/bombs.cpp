/*
 * Builds compact image files whose stated size is far larger than their byte count, each function
 * returning a complete file in memory. The PNG and GIF are assembled field by field, and their
 * compressed data is generated here to fill the stated size, except in a PNG asked for without
 * pixels. The JPEG is encoded by Qt and only its stated size is patched, so its data still covers
 * 16 x 16 pixels. That path returns an empty array if encoding fails or the frame header is not
 * found.
 */
#include "bombs.h"

#include "bytefields.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

namespace bombs {
namespace {

// The length counts the data alone, while the CRC covers the type and the data but not the length.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray body = type + data;
    return be32(static_cast<quint32>(data.size())) + body
           + be32(static_cast<quint32>(
               ::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), static_cast<uInt>(body.size()))));
}

} // namespace

QByteArray pngOf(quint32 w, quint32 h, bool withPixels)
{
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a")
                     + pngChunk("IHDR", be32(w) + be32(h) + QByteArray::fromHex("0800000000"));
    if (withPixels) {
        // Zeroed fields make zlib use its own allocator; deflateInit reads them, so they must be
        // set first.
        z_stream z{};
        deflateInit(&z, 9);
        const QByteArray row(static_cast<qsizetype>(w) + 1, '\0'); // filter byte 0, then the pixels
        QByteArray out;
        QByteArray chunk(1 << 16, '\0');
        for (quint32 y = 0; y < h; ++y) {
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
            z.avail_in = static_cast<uInt>(row.size());
            const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
            // A full output chunk may mean that more is waiting, so deflate runs again until it
            // leaves room. By then the row is consumed and, on the last row, the stream is
            // finished.
            do {
                z.next_out = reinterpret_cast<Bytef *>(chunk.data());
                z.avail_out = static_cast<uInt>(chunk.size());
                deflate(&z, flush);
                out.append(chunk.constData(), chunk.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        png += pngChunk("IDAT", out);
    }
    return png + pngChunk("IEND", {});
}

QByteArray jpegClaiming(quint16 w, quint16 h, bool progressive)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) {
        return {};
    }
    // The frame header: marker, length, precision, then height and width.
    const qsizetype sof = jpeg.indexOf(QByteArray::fromHex(progressive ? "ffc2" : "ffc0"));
    if (sof < 0) {
        return {};
    }
    return jpeg.replace(sof + 5, 4, be16(h) + be16(w));
}

QByteArray gifBomb(quint16 screenW, quint16 screenH, quint16 frameW, quint16 frameH)
{
    QByteArray gif = "GIF89a" + le16(screenW) + le16(screenH) + QByteArray::fromHex("800000") // 2-colour table
                     + QByteArray::fromHex("000000ffffff") + "\x2c" + le16(0) + le16(0) + le16(frameW) + le16(frameH)
                     + QByteArray(1, '\0') + QByteArray(1, '\x02');
    QByteArray codes;
    quint32 acc = 0;
    int bits = 0;
    // Packs codes lowest bit first, as GIF requires. Fewer than 8 bits are left between calls, so
    // a 12-bit code never overflows the accumulator.
    const auto put = [&](int code, int width) {
        acc |= static_cast<quint32>(code) << bits;
        bits += width;
        while (bits >= 8) {
            codes.append(static_cast<char>(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    const qint64 pixels = qint64(frameW) * frameH;
    qint64 written = 0;
    while (written < pixels) {
        int width = 3;
        int next = 6;
        put(4, width); // clear
        put(0, width);
        written += 1;
        // Each code is the one the decoder is about to add: the previous run plus one pixel.
        while (next < 4094 && written < pixels) {
            put(next, width);
            // Code 6 stands for 2 pixels, 7 for 3, and so on. One full round up to code 4093
            // covers 8,362,005 pixels.
            written += next - 4;
            ++next;
            // The decoder widens its codes at the same point: after code 7 is sent, next is 8 and
            // codes grow from 3 to 4 bits. A step too early or late would garble the rest.
            if (next == (1 << width) && width < 12) {
                ++width;
            }
        }
        if (written >= pixels) {
            put(5, width); // end of information
        }
    }
    if (bits > 0) {
        codes.append(static_cast<char>(acc & 0xff));
    }
    for (qsizetype i = 0; i < codes.size(); i += 255) {
        const QByteArray block = codes.mid(i, 255);
        gif += static_cast<char>(block.size()) + block;
    }
    return gif + QByteArray(1, '\0') + ";";
}

} // namespace bombs
