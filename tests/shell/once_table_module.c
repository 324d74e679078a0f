/* A loadable module that, as a graphics driver does when it first looks at
 * the processor, makes a table once per process under pthread_once and keeps
 * it in a global of its own, never freeing it. Built without the sanitizers
 * and without frame pointers, as system libraries are. */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

static pthread_once_t detected = PTHREAD_ONCE_INIT;
static unsigned char *table;

static void detect(void)
{
    table = realloc(table, 128);
    if (table)
        memset(table, 0xff, 128);
}

__attribute__((visibility("default"))) int once_table_detect(void)
{
    pthread_once(&detected, detect);
    return table != NULL;
}
