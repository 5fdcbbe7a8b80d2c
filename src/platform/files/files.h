#pragma once

/**
 * Files on the host, as every program of the package reads and writes them:
 * replacing a file atomically and checked (savefile.h), reading a regular
 * file without blocking on a FIFO and within a size (readfile.h), the one
 * rule for reading and writing the text files (textfile.h), the per-user
 * runtime folder of the session (runtimefolder.h) and the lock that keeps a
 * second instance out (instancelock.h).
 */

#include "platform/files/instancelock.h"
#include "platform/files/readfile.h"
#include "platform/files/runtimefolder.h"
#include "platform/files/savefile.h"
#include "platform/files/textfile.h"
