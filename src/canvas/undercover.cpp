#include "canvas/undercover.h"

/* The bin itself comes with the Undercover mode; until then no view has one,
 * so there is nothing to detach. */
void undercover_bin_detach(UndercoverBin *) {}
