#pragma once

#include "jpegwork.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace imageman {

/**
 * The one error manager and progress monitor of every libjpeg decoding here:
 * an error ends the decoding by a jump to jump with its text in message,
 * and so does a warning (libjpeg only warns about corrupt data, then pads the
 * picture) when any warning fails or it is one about damage; before each
 * scan's data the progress monitor asks JpegScanWork whether it may be
 * decoded. Everything that must survive the jump lives outside the setjmp's
 * function or is made before it.
 */
struct JpegErrors {
    jpeg_error_mgr base{}; ///< first, so that libjpeg's err pointer is this object's
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    bool onlyDamage = true;
    JpegScanWork work;
    int scanSeen = 0; ///< the last scan the monitor admitted

    /**
     * Creates info's decompressor with these errors and this monitor (libjpeg
     * clears the rest of info at creation): after the setjmp on jump.
     */
    void create(jpeg_decompress_struct &info, bool onlyDamageFails);
};

/** @return whether libjpeg's warning code means that part of the picture is missing or wrong */
bool warningDamagesPicture(int code);

} // namespace imageman
