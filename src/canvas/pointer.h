/* Pointer input on the page area of a view: the button-1 press, drag and
 * release, the double click, the cursor chosen by what lies under the
 * pointer, the links, 3D items and image rectangles at a page point, the text
 * and image rectangle requests, and Protected Mode with its banner. Main
 * thread only. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/links.h"

struct DocView;

/* A release closer than this to its press, in canvas pixels on both axes, is
 * a click; otherwise it ends a drag. */
constexpr double POINTER_CLICK_SLOP = 3.0;
/* Orbit of a pressed 3D item per pixel of drag, in radians. */
constexpr float POINTER_ORBIT_PER_PIXEL = 0.008f;

/* ---- pure helpers ---- */

/* 1 when a release at offset (dx, dy) from its press is a click. */
int32_t pointer_is_click(double dx, double dy);
/* 1 when the page point lies in the rectangle, its corners in any order,
 * edges included. */
int32_t pointer_rect_contains(double x0, double y0, double x1, double y1, double x, double y);

/* ---- controllers ---- */

/* Adds the button-1 drag and click gestures, the button-3 page menu gesture
 * and the motion controller to view->canvas. */
void docview_attach_pointer_controllers(DocView *view);

/* The same press, drag and release at canvas points, for callers that have
 * no gesture (x, y canvas pixels; dx, dy the offset from the press). */
void pointer_press(DocView *view, double x, double y);
void pointer_drag(DocView *view, double dx, double dy);
void pointer_release(DocView *view, double dx, double dy);

/* ---- cursor ---- */

/* Chooses and sets the cursor for the canvas point (x, y); remembers the
 * point as the last pointer position. */
void docview_update_cursor(DocView *view, double x, double y);
/* docview_update_cursor at the last pointer position, when one is known
 * (after a page's text rectangles arrived). */
void docview_refresh_cursor(DocView *view);
/* Sets the page area's cursor by name (nullptr: the default cursor); "rotate"
 * and "eraser" are drawn by the program. */
void docview_set_cursor(DocView *view, const char *name);
/* The cursor of the select tool at canvas point (x, y): the cursor of a
 * running handle drag, else of the handle or item of the one selected stroke
 * or box under the point, "move" over a member of a larger selection,
 * "pointer" over any other annotation, else "default". */
const char *docview_select_cursor_name(DocView *view, double x, double y);
/* The cursor of the active tool: nullptr in browse mode. */
const char *docview_tool_cursor_name(DocView *view);

/* ---- what lies at a page point (page points, unrotated) ---- */

/* Index of the first link, 3D item or image rectangle of the page that
 * contains the point, or -1 (also for an invalid page). */
int32_t docview_link_at(DocView *view, int32_t page, double x, double y);
int32_t docview_media_at(DocView *view, int32_t page, double x, double y);
int32_t docview_image_rect_at(DocView *view, int32_t page, double x, double y);

/* The page point under a canvas point, clamped to the page. */
void docview_pointer_page_point(DocView *view, int32_t page, double cx, double cy, double *px,
                                double *py);

/* ---- requests ---- */

/* Pushes one IMAGE_RECTS / TEXT_RECTS request for the page unless its
 * rectangles are already requested or known. */
void docview_request_image_rects(DocView *view, int32_t page);
void docview_request_text_rects(DocView *view, int32_t page);

/* ---- links and Protected Mode ---- */

/* Follows link index of page under the link policy; nothing in Protected
 * Mode or for a link that no longer exists. */
void docview_activate_link(DocView *view, int32_t page, int32_t index);

/* The Protected Mode banner of a view (sets view->protected_banner), shown
 * while the mode is on; its button ends the mode. For the tab to place above
 * the page area. */
GtkWidget *docview_protected_banner_new(DocView *view);
void docview_leave_protected_mode(GtkButton *button, DocView *view);

