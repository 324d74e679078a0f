/* The undo and redo history of a view's annotations: snapshots of the whole
 * annotation state, taken before each edit and put back on undo and redo.
 * Main thread only. */
#pragma once

#include <stdint.h>

#include "canvas/annot/annot.h"

struct DocView;

/* The most snapshots the undo history holds. */
constexpr guint ANNOT_UNDO_LIMIT = 50;

/* A snapshot of the view's items, form-field values, change marks,
 * watermark and deleted object numbers, all copied. */
AnnotSnapshot *annot_snapshot_take(DocView *view);
/* Frees a snapshot with all its copies; nullptr is ignored. */
void annot_snapshot_free(AnnotSnapshot *snapshot);
/* Replaces the view's annotation state by copies of the snapshot's (which
 * stays usable), with the selection cleared; pages whose hidden
 * annotations change are rendered again. */
void annot_snapshot_apply(DocView *view, const AnnotSnapshot *snapshot);

/* Records the current state as one undo step and forgets the redo steps;
 * the oldest step goes beyond ANNOT_UNDO_LIMIT. Callers record a step once
 * per user action, right before its first real change: a press or click
 * that changes nothing records none. */
void annot_undo_push(DocView *view);
/* Puts back the newest undo step (the current state becomes a redo step);
 * false when there is none. */
bool annot_undo(DocView *view);
/* Puts back the newest redo step (the current state becomes an undo step);
 * false when there is none. */
bool annot_redo(DocView *view);
/* Takes back the newest undo step: its state is put back and the step is
 * gone, with no redo step made; false when there is none. For an edit that
 * ended up changing nothing worth keeping. */
bool annot_undo_retract(DocView *view);
/* Frees every undo and redo step. */
void annot_undo_clear(DocView *view);
/* Frees both histories with their arrays, without telling the owner: for a
 * view that goes away. */
void annot_history_free(DocView *view);
