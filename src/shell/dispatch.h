/* The worker-result dispatcher: runs on the main loop for every result. */
#pragma once

#include <glib.h>

/* Applies one WorkerResult (passed as data) and frees it; returns
 * G_SOURCE_REMOVE so the idle source runs once. */
gboolean worker_dispatch_result(gpointer data);
