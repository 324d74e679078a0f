/* Entry points of the optional form, 3D and watermark modules. This edition
 * carries none of them: every hook does nothing. */
#pragma once

void modules_init(void);
