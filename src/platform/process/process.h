#pragma once

/**
 * The process as the host starts and ends it: the arguments as received
 * (arguments.h), what every program does with its command line before Qt is
 * set up (commandline.h), ending on SIGTERM, SIGINT and SIGHUP with the
 * signal's exit code (termination.h), the named moments at which a test may
 * stop the process (faultpoint.h) and the trace of everything a user or the
 * desktop could observe (trace.h).
 */

#include "platform/process/arguments.h"
#include "platform/process/commandline.h"
#include "platform/process/faultpoint.h"
#include "platform/process/termination.h"
#include "platform/process/trace.h"
