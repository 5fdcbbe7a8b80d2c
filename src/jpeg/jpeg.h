#pragma once

// The JPEG codec: what the rest of the program decodes and writes JPEGs with.
//
//   jpegmarkers.h     the marker codes, the frame header and the one walk over a JPEG's segments
//   jpegend.h         where a JPEG's main picture ends, and whether its scans ask too much work
//   jpegscaled.h      decoding at 1/8 to 8/8 through libjpeg, shrunk by area
//   jpegrows.h        the decoded rows, handed on in bands
//   jpegstrips.h      restart-marked sequential JPEGs decoded in strips at once
//   jpegprogressive.h the own progressive decoder at 1/8, 2/8 and 4/8
//   jpegwrite.h       the writer
//
// Inside the room, not for other rooms: jpegwork.h (the bound on the work a
// file's scans may ask), jpegerror.h (the one libjpeg error manager),
// areashrink.h (the area-averaging weights) and jpegprogressive_p.h (what the
// own progressive decoder's stages share).
#include "jpeg/jpegend.h"
#include "jpeg/jpegmarkers.h"
#include "jpeg/jpegprogressive.h"
#include "jpeg/jpegrows.h"
#include "jpeg/jpegscaled.h"
#include "jpeg/jpegstrips.h"
#include "jpeg/jpegwrite.h"
