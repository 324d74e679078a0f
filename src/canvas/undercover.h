/* Undercover privacy mode: the bin that blurs and darkens a view. */
#pragma once

struct UndercoverBin;

/* Forgets the bin's view (called when the view is freed). */
void undercover_bin_detach(UndercoverBin *bin);
