/* The annotation tools on the page canvas: what a button-1 press, drag and
 * release do in each tool (freehand strokes, two-point shapes, polygons and
 * polylines entered vertex by vertex, notes and free-text boxes, the eraser's
 * press), the select tool's gestures (click, Shift-click, rubber band, group
 * move, handle drags) and the choice of the active tool. Positions given to
 * the gesture functions are canvas pixels; items are kept in page points.
 * Main thread only. */
#pragma once

#include <stdint.h>

#include "canvas/docview.h"

/* A vertex press this close to the first or last vertex, in canvas pixels,
 * closes the polygon or polyline. */
constexpr double TOOL_VERTEX_CLOSE_PIXELS = 8.0;
/* Hit distances of the select tool's handles and outline, in canvas pixels. */
constexpr double TOOL_ROTATE_GRAB_PIXELS = 14.0;
constexpr double TOOL_HANDLE_GRAB_PIXELS = 12.0;
constexpr double TOOL_OUTLINE_GRAB_PIXELS = 8.0;
/* The eraser takes a stroke closer than this to its press, in page points. */
constexpr double TOOL_ERASER_REACH = 6.0;
/* The size of a new note and of a new free-text box, in page points. */
constexpr double TOOL_NOTE_SIDE = 18.0;
constexpr double TOOL_FREETEXT_WIDTH = 180.0;
constexpr double TOOL_FREETEXT_HEIGHT = 60.0;
/* A new stroke's first point array. */
constexpr int32_t TOOL_FIRST_POINT_CAPACITY = 32;

/* Makes tool the active one. Leaving the select tool clears the selection;
 * a polygon or polyline being entered is finished and kept first. */
void docview_set_tool(DocView *view, AnnotTool tool);

/* A button-1 press at canvas point (x, y) in a tool other than TOOL_NONE;
 * toggle is Shift held (the select tool then toggles the item under the
 * press, or starts a rubber band). */
void docview_tool_press(DocView *view, double x, double y, bool toggle);
/* The pointer moved to the press point plus (dx, dy) canvas pixels. */
void docview_tool_drag(DocView *view, double dx, double dy);
/* Button 1 was released in a tool: the stroke, rubber band or handle drag
 * ends. */
void docview_end_tool_gesture(DocView *view);
/* Clears a running eraser drag's flag when set, else ends the tool
 * gesture. */
void docview_end_tool_gesture_once(DocView *view);

/* What canvas point (x, y) lies on when exactly one stroke or box is
 * selected: the rotate handle (HANDLE_ROTATE), a resize handle (0..7), the
 * item or its outline (HANDLE_MOVE), else HANDLE_NONE; the item's angle goes
 * to *angle (may be nullptr). The select tool's press grabs the same. */
int32_t docview_select_handle_at(DocView *view, double x, double y, float *angle);

/* Ends the entry of a polygon or polyline (the last stroke): kept with keep
 * and enough vertices (3 for a polygon, 2 for a polyline), else removed. */
void ink_finish(DocView *view, bool keep);
/* ink_finish while a polygon or polyline is being entered; else nothing. */
void docview_finish_stroke(DocView *view, bool keep);
/* The pointer is at canvas point (x, y) while vertices are entered: the
 * next vertex's preview follows it, held inside the shape's page. */
void docview_polyline_preview(DocView *view, double x, double y);

/* At the press of a move, resize or rotation of one item: copies the
 * primary item's points or rectangles as they are, and owes the drag an
 * undo step, recorded at its first real change (a click records none). */
void annot_transform_begin(DocView *view);
/* Frees the copies annot_transform_begin made. */
void annot_transform_end(DocView *view);

/* A new free-text box closed without text goes: the box at index, placed
 * last by the tool (the newest undo step is the state before it) and not the
 * file's, holding no text, is removed by taking back the undo step of its
 * placing. For the free-text editor when it closes; true when the box went. */
bool freetext_remove_if_empty(DocView *view, int32_t index);
