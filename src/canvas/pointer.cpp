#include "canvas/pointer.h"

/* The link policy comes with the pointer handling. Links that lead out of the
 * document are never opened, so until then a bare URI does nothing. */
void link_activate_uri(AppWindow *, DocView *, const char *) {}
