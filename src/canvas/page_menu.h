/* The page menu of a view (button 3 on the page area): copying the selected
 * text, copying or saving an embedded image and showing its data, and the
 * commands on selected annotations, the annotation clipboard and text
 * markup. Main thread
 * only. */
#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <stdint.h>

struct ViewHost;
struct DocView;

/* What the menu offers for a click: its sections. */
struct PageMenuInputs {
    int32_t text;       /* a text selection exists */
    int32_t image;      /* index of the image rectangle under the click, -1 none */
    int32_t annotation; /* an annotation is selected */
    int32_t paste;      /* the annotation clipboard can be pasted */
    int32_t markup;     /* text markup lies under the click */
};

/* The inputs of the menu for a click at the canvas point of page (page
 * point x, y). In Protected Mode only the text and annotation inputs count. */
PageMenuInputs pagemenu_inputs(DocView *view, int32_t page, double x, double y);
/* 1 when the inputs give the menu at least one row. */
int32_t pagemenu_has_rows(const PageMenuInputs *inputs);

/* "pressed" of the button-3 gesture; x, y in the page area's pixels. When
 * the page's image rectangles are not known yet the menu waits for them. */
void pagemenu_popup(GtkGestureClick *gesture, int n_press, double x, double y, DocView *view);
/* The image rectangles of page have come: opens the menu that waited for
 * them, if any. */
void pagemenu_image_rects_known(DocView *view, int32_t page);

/* The image rows ("clicked"): close the menu and ask the worker for the image
 * under the click (to the clipboard, to a PNG file, or its data). */
void pagemenu_copy_image(GtkButton *button, DocView *view);
void pagemenu_save_image(GtkButton *button, DocView *view);
void pagemenu_show_image_metadata(GtkButton *button, DocView *view);
/* The text row: close the menu and copy the selected text. */
void pagemenu_copy_text(GtkButton *button, DocView *view);

/* The annotation rows: close the menu, then delete the selected items, copy
 * them to the clipboard, paste the clipboard at the menu's point, or
 * duplicate them. */
void pagemenu_delete(GtkButton *button, DocView *view);
void pagemenu_copy_annot(GtkButton *button, DocView *view);
void pagemenu_paste(GtkButton *button, DocView *view);
void pagemenu_duplicate(GtkButton *button, DocView *view);
/* The quarter-turn row: close the menu and turn the selected item or group
 * clockwise. */
void pagemenu_rotate(GtkButton *button, DocView *view);

/* The markup rows, whose object data "markup-kind" names a MarkupKind:
 * close the menu, then mark up the text selection and clear it, change the
 * kind of the markup under the menu's point, or clear the formatting there
 * ("Clear formatting"). */
void pagemenu_markup(GtkButton *button, DocView *view);
void pagemenu_change_markup(GtkButton *button, DocView *view);
void pagemenu_clear_formatting(GtkButton *button, DocView *view);

/* EXTRACT_IMAGE / EXTRACT_EXIF for an image of a page; ignored for a negative
 * page or index or a page past the last. */
void docview_request_extract_image(DocView *view, int32_t page, int32_t index,
                                   int32_t to_clipboard);
void docview_request_exif(DocView *view, int32_t page, int32_t index);

/* Writes the PNG bytes of an extracted image whole to path; a failure is
 * shown in the host's error bar. Answers 1 when the file was written. */
int32_t pagemenu_write_image(const ViewHost *host, const char *path, GBytes *png);
