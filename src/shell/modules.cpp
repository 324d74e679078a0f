/*
 * Gives modules_init an empty body, so calling it changes no state.
 */
#include "shell/modules.h"

void modules_init(void) {}
