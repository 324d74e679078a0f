/* Whole-chip scrolling of the tab strip: the offsets the strip may rest at
 * are the left edges of its chips, so that the first chip in view is never
 * cut. Pure arithmetic on the chips' edges, in the strip's pixels. */
#pragma once

/* The offset after a move from `from` to `to`: moving right, the first chip
 * edge at or past `to` (so that what the move brought into view on the right
 * stays); moving left, the last edge at or before `to`; never past max, and 0
 * when no edge lies that way. edges are ascending. */
double strip_snap(const double *edges, int count, double from, double to, double max);

/* One chip along from value: the next edge past it (direction > 0) or the
 * one before it, within 0 and max. */
double strip_step(const double *edges, int count, double value, int direction, double max);

/* The room to leave after chips `content` pixels wide in a strip `page`
 * pixels wide, so that the strip's last offset is a chip edge too: 0 when
 * they fit. */
double strip_end_room(const double *edges, int count, double content, double page);

/* The offset at which a strip `page` pixels wide shows the chip from start
 * to end whole, nearest to value: value brought back to the edge before it,
 * then moved the least that shows the chip (to its start when it is wider
 * than the strip); within 0 and max. start is one of the edges. */
double strip_reveal(const double *edges, int count, double value, double page, double max,
                    double start, double end);
