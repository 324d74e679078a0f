/* METADATA and EXTRACT_EXIF. */
#include "worker/worker_private.h"

void worker_handle_metadata(const WorkerRequest *request)
{
    worker_post_not_open(request);
}

void worker_handle_extract_exif(const WorkerRequest *request)
{
    worker_post_not_open(request);
}
