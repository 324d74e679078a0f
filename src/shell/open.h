/* Deciding which files are documents and opening lists of them
 * (app_open_paths is declared with the application record). */
#pragma once

#include <stdint.h>

/* 1 when the path ends in one of the supported extensions (any case). */
int32_t path_is_supported(const char *path);
