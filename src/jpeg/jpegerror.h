#pragma once

#include "jpegwork.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace imageman {

/**
 * The one error manager of every libjpeg decoding and encoding here, and the
 * decoder's progress monitor: an error ends the work by a jump to jump with
 * its text in message. A decoder's warning (libjpeg only warns about corrupt
 * data, then pads the picture) does so too when any warning fails or it is
 * one about damage; an encoder's never does, as it only warns about what it
 * has already handled. Before each scan's data the progress monitor asks
 * JpegScanWork whether it may be decoded. Everything that must survive the
 * jump lives outside the setjmp's function or is made before it.
 */
struct JpegErrors {
    jpeg_error_mgr base{}; ///< first, so that libjpeg's err pointer is this object's
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    bool onlyDamage = true;
    bool warningsPass = false; ///< an encoder's: none of its warnings fails
    JpegScanWork work;
    int scanSeen = 0; ///< the last scan the monitor admitted

    /**
     * Creates info's decompressor with these errors and this monitor (libjpeg
     * clears the rest of info at creation): after the setjmp on jump.
     */
    void create(jpeg_decompress_struct &info, bool onlyDamageFails);
    /** Creates info's compressor with these errors, after the setjmp on jump. */
    void create(jpeg_compress_struct &info);
};

/** @return whether libjpeg's warning code means that part of the picture is missing or wrong */
bool warningDamagesPicture(int code);

} // namespace imageman
