/*
 * Builds the Settings window and carries each change of a control into AppWindow, the display and
 * the settings file. The controls start from the current AppWindow values; their handlers store
 * the new value, redraw what depends on it and write the whole file through settings_save. One
 * static state holds the window and the widgets that handlers show, hide or relabel, and it is
 * zeroed when the window is destroyed. Its apply_guard must be set around changes made by the
 * program, or they would be taken for the user's. Restart Now fills relaunch_argv and quits.
 */
#include "shell/settings_window.h"

#include <string.h>

#include "canvas/canvas_bg.h"
#include "canvas/docview.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"
#include "shell/settings.h"
#include "shell/source_window.h"

/* The one Settings window and the widgets its handlers update. */
struct SettingsWindowState {
    AppWindow *app;
    GtkWindow *window;
    GtkStack *stack;
    // From here to image_label the widgets belong to the window's content. settings_page_build
    // replaces them, and they are nullptr while there is no window, which the update functions
    // test for.
    GtkWidget *restart_row;
    GtkWidget *bg_dropdown;
    GtkWidget *bg_color_row;
    GtkWidget *image_row;
    GtkWidget *fit_row;
    GtkWidget *parallax_row;
    GtkWidget *image_label;
    /* Set while the content is built or moved by the program: the
     * handlers then neither apply nor write anything. */
    int32_t apply_guard;
};

// All zero means that no window is open; state.window is what the other functions test.
static SettingsWindowState state;

/* Applies the index chosen in a drop-down to the settings. */
typedef void (*SettingsApplyFn)(AppWindow *app, guint index);

/* ---- redraws ---- */

static void settings_redraw_pages(AppWindow *app)
{
    // The tab list can be nullptr, and a view without a canvas has nothing to redraw.
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        if (view->canvas)
            gtk_widget_queue_draw(view->canvas);
    }
}

/* The background is drawn behind and between the pages: both are redrawn. */
static void settings_redraw_backgrounds(AppWindow *app)
{
    canvasbg_redraw_all(&app->view_host);
    settings_redraw_pages(app);
}

/* ---- rows ---- */

static GtkWidget *settings_row_new(const char *title, const char *description, GtkWidget *control)
{
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    // The text column takes the spare width, which pushes the control to the far end of the row.
    gtk_widget_set_hexpand(texts, TRUE);
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);

    GtkWidget *title_label = gtk_label_new(title);
    // Long translations wrap onto further lines instead of widening the window.
    gtk_label_set_wrap(GTK_LABEL(title_label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(title_label), 0.0f);
    gtk_box_append(GTK_BOX(texts), title_label);
    if (description && *description) {
        GtkWidget *desc = gtk_label_new(description);
        gtk_label_set_wrap(GTK_LABEL(desc), TRUE);
        gtk_label_set_xalign(GTK_LABEL(desc), 0.0f);
        gtk_widget_add_css_class(desc, "dim-label");
        gtk_box_append(GTK_BOX(texts), desc);
    }
    gtk_box_append(GTK_BOX(row), texts);
    gtk_widget_set_valign(control, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(row), control);
    return row;
}

static void settings_add_heading(GtkWidget *page, const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_add_css_class(label, "heading");
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_margin_top(label, 8);
    gtk_box_append(GTK_BOX(page), label);
}

static GtkWidget *settings_add_row(GtkWidget *page, const char *title, const char *description,
                                   GtkWidget *control)
{
    GtkWidget *row = settings_row_new(title, description, control);
    gtk_box_append(GTK_BOX(page), row);
    return row;
}

// One handler serves the drop-downs made by settings_add_dropdown; what differs between them is
// the apply function stored on the widget.
static void settings_on_dropdown_selected(GObject *dropdown, GParamSpec *, gpointer user_data)
{
    if (state.apply_guard)
        return;
    AppWindow *app = (AppWindow *)user_data;
    SettingsApplyFn apply = (SettingsApplyFn)g_object_get_data(dropdown, "settings-apply");
    if (apply)
        apply(app, gtk_drop_down_get_selected(GTK_DROP_DOWN(dropdown)));
    // Comes after apply, since the file is written from the fields that apply has just changed.
    settings_save(app);
}

static GtkWidget *settings_add_dropdown(GtkWidget *page, AppWindow *app, const char *title,
                                        const char *description, const char *const *items,
                                        guint selected, SettingsApplyFn apply, GtkWidget **row_out)
{
    GtkWidget *dropdown = gtk_drop_down_new_from_strings(items);
    // Selected before the signal is connected, so the initial value does not reach the handler.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(dropdown), selected);
    g_object_set_data(G_OBJECT(dropdown), "settings-apply", (gpointer)apply);
    g_signal_connect(dropdown, "notify::selected", G_CALLBACK(settings_on_dropdown_selected), app);
    GtkWidget *row = settings_add_row(page, title, description, dropdown);
    // Callers pass row_out when the row has to be shown or hidden later, as with the image
    // placement.
    if (row_out)
        *row_out = row;
    return dropdown;
}

static void settings_on_switch_active(GObject *sw, GParamSpec *, gpointer user_data)
{
    if (state.apply_guard)
        return;
    // The field is an int32_t inside AppWindow, written straight from here: the AppWindow must
    // outlive the switch, and a field of another width must not be passed.
    int32_t *field = (int32_t *)g_object_get_data(sw, "settings-field");
    if (field)
        *field = gtk_switch_get_active(GTK_SWITCH(sw)) ? 1 : 0;
    settings_save((AppWindow *)user_data);
}

static GtkWidget *settings_add_switch(GtkWidget *page, AppWindow *app, const char *title,
                                      const char *description, int32_t *field, GtkWidget **row_out)
{
    GtkWidget *sw = gtk_switch_new();
    gtk_switch_set_active(GTK_SWITCH(sw), *field != 0);
    // Stores the address of the setting, not its value, so the handler needs no knowledge of which
    // setting it changes.
    g_object_set_data(G_OBJECT(sw), "settings-field", field);
    g_signal_connect(sw, "notify::active", G_CALLBACK(settings_on_switch_active), app);
    GtkWidget *row = settings_add_row(page, title, description, sw);
    if (row_out)
        *row_out = row;
    return sw;
}

/* A page of the stack: a vertical box inside a scrolled window. */
static GtkWidget *settings_add_page(GtkStack *stack, const char *name, const char *title)
{
    GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_start(page, 16);
    gtk_widget_set_margin_end(page, 16);
    gtk_widget_set_margin_top(page, 16);
    gtk_widget_set_margin_bottom(page, 16);
    GtkWidget *scrolled = gtk_scrolled_window_new();
    // No sideways scrolling: the page has to fit the window's width, and what is too tall scrolls.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), page);
    // The name is what settings_restore_defaults_apply remembers to come back to the same page;
    // the title is what the sidebar shows.
    gtk_stack_add_titled(stack, scrolled, name, title);
    return page;
}

/* ---- apply functions ---- */

static guint settings_clamp_index(guint index)
{
    // For settings with three choices, 0 to 2. Larger numbers become 0, among them
    // GTK_INVALID_LIST_POSITION and a negative setting cast to guint: -1 turns into 4294967295 and
    // then 0.
    return index > 2 ? 0 : index;
}

static void settings_update_restart_row(AppWindow *app)
{
    // Compares with the language the program started in, so going back to that one hides the row
    // again.
    if (state.restart_row)
        gtk_widget_set_visible(state.restart_row,
                               strcmp(app->language, app->language_at_start) != 0);
}

static void settings_update_background_rows(AppWindow *app)
{
    // Background 1 is a plain colour and 2 a picture. Each row shows with its own choice, and
    // background 0, the theme's, hides them all.
    if (state.bg_color_row)
        gtk_widget_set_visible(state.bg_color_row, app->canvas_bg == 1);
    GtkWidget *image_rows[] = {state.image_row, state.fit_row, state.parallax_row};
    for (GtkWidget *row : image_rows)
        if (row)
            gtk_widget_set_visible(row, app->canvas_bg == 2);
}

static void settings_apply_language(AppWindow *app, guint index)
{
    // Follows the order of the languages list in settings_build_general; the two have to change
    // together. Index 0 stores the empty text, the system's language.
    const char *language = index == 1 ? "it" : index == 2 ? "en" : "";
    g_strlcpy(app->language, language, sizeof app->language);
    settings_update_restart_row(app);
}

static void settings_apply_zoom(AppWindow *app, guint index)
{
    app->open_zoom = (int32_t)settings_clamp_index(index);
}

static void settings_apply_layout(AppWindow *app, guint index)
{
    // The first entry of the layouts list is the continuous one, so index 0 stores 1 and index 1
    // stores 0.
    app->open_continuous = index == 0;
}

static void settings_apply_theme(AppWindow *app, guint index)
{
    app->theme = (int32_t)settings_clamp_index(index);
    // Takes effect at once, unlike the language, which waits for a restart.
    theme_set_preference(app->theme);
}

static void settings_apply_background(AppWindow *app, guint index)
{
    app->canvas_bg = (int32_t)settings_clamp_index(index);
    // Shows the rows that belong to the new background and hides the others before the redraw.
    settings_update_background_rows(app);
    settings_redraw_backgrounds(app);
}

static void settings_apply_fit(AppWindow *app, guint index)
{
    app->canvas_bg_fit = (int32_t)settings_clamp_index(index);
    settings_redraw_backgrounds(app);
}

// A second handler on the parallax switch, for the redraw alone: settings_on_switch_active stores
// the field and writes the file.
static void settings_on_parallax_active(GObject *, GParamSpec *, gpointer user_data)
{
    if (!state.apply_guard)
        settings_redraw_backgrounds((AppWindow *)user_data);
}

/* Keeps a picked colour with the given opacity; FALSE while the window is
 * applying values, which changes nothing. */
static gboolean color_taken(float color[4], const GdkRGBA *rgba, float alpha)
{
    if (state.apply_guard)
        return FALSE;
    color[0] = rgba->red;
    color[1] = rgba->green;
    color[2] = rgba->blue;
    color[3] = alpha;
    return TRUE;
}

static void settings_on_sel_color(GtkWidget *, const GdkRGBA *rgba, gpointer user_data)
{
    AppWindow *app = (AppWindow *)user_data;
    // The selection colour keeps the opacity that was picked. While the guard is set, the handler
    // ends here without a redraw or a write.
    if (!color_taken(app->sel_color, rgba, rgba->alpha))
        return;
    settings_redraw_pages(app);
    settings_save(app);
}

static void settings_on_bg_color(GtkWidget *, const GdkRGBA *rgba, gpointer user_data)
{
    AppWindow *app = (AppWindow *)user_data;
    // The background is stored fully opaque whatever opacity arrives, in line with its button,
    // which offers none.
    if (!color_taken(app->canvas_bg_color, rgba, 1.0f))
        return;
    settings_redraw_backgrounds(app);
    settings_save(app);
}

static void settings_on_radius_changed(GtkSpinButton *spin, gpointer user_data)
{
    if (state.apply_guard)
        return;
    AppWindow *app = (AppWindow *)user_data;
    // Stored before the redraw. Each step of the spin button redraws the pages and writes the
    // file.
    app->sel_corner_radius = gtk_spin_button_get_value(spin);
    settings_redraw_pages(app);
    settings_save(app);
}

/* ---- the background picture ---- */

static void settings_update_image_label(AppWindow *app)
{
    if (!state.image_label)
        return;
    // The label sits directly inside its button, and the tooltip goes on the button so that it
    // shows over the whole of it.
    GtkWidget *button = gtk_widget_get_parent(state.image_label);
    if (app->canvas_bg_image && *app->canvas_bg_image) {
        // The button shows the file name alone; the tooltip has the full path.
        g_autofree char *base = g_path_get_basename(app->canvas_bg_image);
        gtk_label_set_text(GTK_LABEL(state.image_label), base);
        gtk_widget_set_tooltip_text(button, app->canvas_bg_image);
    } else {
        gtk_label_set_text(GTK_LABEL(state.image_label), _("Choose..."));
        gtk_widget_set_tooltip_text(button, nullptr);
    }
}

// Works without an open Settings window too: the choice is stored, drawn and saved, while the
// widget updates are skipped for pointers that are nullptr.
void settings_on_background_image_chosen(AppWindow *app, const char *path)
{
    if (!path || !*path)
        return;
    g_free(app->canvas_bg_image);
    app->canvas_bg_image = g_strdup(path);
    // Picking a picture also switches the background to it, whichever kind was set before.
    app->canvas_bg = 2;
    // Comes after the new path is stored and before the redraw, so that the old picture is not
    // drawn again.
    canvasbg_reset_image(&app->view_host);
    if (state.bg_dropdown) {
        // Moving the drop-down emits notify::selected. Without the guard its handler would apply
        // the background and write the file a first time, before the rest of this function has
        // run.
        state.apply_guard = 1;
        gtk_drop_down_set_selected(GTK_DROP_DOWN(state.bg_dropdown), 2);
        state.apply_guard = 0;
    }
    settings_update_background_rows(app);
    settings_update_image_label(app);
    settings_redraw_backgrounds(app);
    settings_save(app);
}

static void settings_on_image_files(GListModel *files, gpointer user_data)
{
    // Nothing was picked, so the current picture stays.
    if (!files || g_list_model_get_n_items(files) == 0)
        return;
    // g_list_model_get_item returns a reference of our own, which g_autoptr gives back.
    g_autoptr(GFile) file = (GFile *)g_list_model_get_item(files, 0);
    // A file without a local path gives nullptr and is ignored, because the setting stores a path.
    g_autofree char *path = file ? g_file_get_path(file) : nullptr;
    if (path)
        settings_on_background_image_chosen((AppWindow *)user_data, path);
}

static void settings_choose_background_image(GtkButton *, gpointer user_data)
{
    AppWindow *app = (AppWindow *)user_data;
    g_autoptr(GtkFileFilter) images = gtk_file_filter_new();
    gtk_file_filter_set_name(images, _("Images"));
    gtk_file_filter_add_pixbuf_formats(images);
    GtkFileFilter *filters[] = {images, nullptr};

    g_autoptr(GFile) folder = nullptr;
    // The dialog starts in the folder of the current picture. Without one, folder stays nullptr
    // and no starting folder is requested.
    if (app->canvas_bg_image && *app->canvas_bg_image) {
        g_autoptr(GFile) current = g_file_new_for_path(app->canvas_bg_image);
        folder = g_file_get_parent(current);
    }
    CompatFileRequest request = {};
    request.mode = COMPAT_FILE_OPEN;
    request.title = _("Background image");
    request.initial_folder = folder;
    request.filters = filters;
    request.default_filter = images;
    compat_file_dialog_show(state.window, &request, settings_on_image_files, app);
}

/* ---- the pages ---- */

static void settings_on_restart_clicked(GtkButton *, gpointer user_data)
{
    settings_restart_now((AppWindow *)user_data);
}

static void settings_on_restore_clicked(GtkButton *, gpointer user_data)
{
    settings_restore_defaults_prompt((AppWindow *)user_data);
}

static void settings_build_general(GtkWidget *page, AppWindow *app)
{
    const char *languages[] = {_("System default"), "Italiano", "English", nullptr};
    // The reverse of settings_apply_language: "it" selects 1, "en" selects 2 and everything else,
    // the empty text included, selects the system entry.
    guint language = strcmp(app->language, "it") == 0   ? 1
                     : strcmp(app->language, "en") == 0 ? 2
                                                        : 0;
    settings_add_dropdown(page, app, _("Language"), nullptr, languages, language,
                          settings_apply_language, nullptr);

    GtkWidget *restart = gtk_button_new_with_label(_("Restart Now"));
    gtk_widget_add_css_class(restart, "suggested-action");
    g_signal_connect(restart, "clicked", G_CALLBACK(settings_on_restart_clicked), app);
    state.restart_row = settings_add_row(page, _("The new language applies after a restart."),
                                         _("Open documents are opened again."), restart);
    // The row is new and visible by default, so it has to be hidden here unless a language change
    // is still waiting for a restart.
    settings_update_restart_row(app);

    settings_add_heading(page, _("Opening documents"));
    const char *zooms[] = {_("Fit width"), _("Fit page"), "100%", nullptr};
    // The stored number goes through the clamp, because the drop-down must start on an entry it
    // has.
    settings_add_dropdown(page, app, _("Zoom"), nullptr, zooms,
                          settings_clamp_index((guint)app->open_zoom), settings_apply_zoom,
                          nullptr);
    const char *layouts[] = {_("Continuous"), _("Single page"), nullptr};
    settings_add_dropdown(page, app, _("Page layout"), nullptr, layouts,
                          app->open_continuous ? 0 : 1, settings_apply_layout, nullptr);

    settings_add_heading(page, _("Saving and memory"));
    settings_add_switch(page, app, _("Rewrite the file if saving fails"),
                        _("When a file can't be updated in place, a full copy replaces it. If that "
                          "fails too, you are asked where to save."),
                        &app->safe_rewrite_on_save_failure, nullptr);
    settings_add_switch(page, app, _("Save memory on long documents"),
                        _("Frees pages you have scrolled past. Uses far less memory; going back "
                          "renders them again."),
                        &app->low_memory_mode, nullptr);
}

static GtkWidget *settings_color_button(const float rgba_values[4], const char *title,
                                        gboolean alpha, CompatColorCallback callback,
                                        AppWindow *app)
{
    // Without alpha the button starts fully opaque, whatever the fourth number says.
    GdkRGBA rgba = {rgba_values[0], rgba_values[1], rgba_values[2],
                    alpha ? rgba_values[3] : 1.0f};
    GtkWidget *button = compat_color_button_new(&rgba, callback, app);
    /* The selection colour offers alpha, which the helper's button leaves
     * off; the dialog takes the row's own title. */
    if (GTK_IS_COLOR_BUTTON(button)) {
        gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(button), alpha);
        gtk_color_button_set_title(GTK_COLOR_BUTTON(button), title);
    }
    compat_color_button_set_rgba(button, &rgba);
    return button;
}

static void settings_build_appearance(GtkWidget *page, AppWindow *app)
{
    const char *themes[] = {_("System default"), _("Light"), _("Dark"), nullptr};
    settings_add_dropdown(page, app, _("Theme"), nullptr, themes,
                          settings_clamp_index((guint)app->theme), settings_apply_theme, nullptr);

    settings_add_heading(page, _("Text selection"));
    settings_add_row(page, _("Color"), nullptr,
                     settings_color_button(app->sel_color, _("Selection color"), TRUE,
                                           settings_on_sel_color, app));
    // Whole pixels from 0 to 20. A radius outside this range in the file is shown at the nearer
    // end, while the setting itself keeps its value until the user changes it.
    GtkWidget *radius = gtk_spin_button_new_with_range(0, 20, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(radius), app->sel_corner_radius);
    g_signal_connect(radius, "value-changed", G_CALLBACK(settings_on_radius_changed), app);
    settings_add_row(page, _("Corner radius (px)"), nullptr, radius);

    settings_add_heading(page, _("Document background"));
    const char *backgrounds[] = {_("Theme default"), _("Color"), _("Image"), nullptr};
    // Kept in state so that settings_on_background_image_chosen can move it to "Image".
    state.bg_dropdown = settings_add_dropdown(
        page, app, _("Background"), _("What you see around and between the pages."), backgrounds,
        settings_clamp_index((guint)app->canvas_bg), settings_apply_background, nullptr);
    state.bg_color_row = settings_add_row(page, _("Color"), nullptr,
                                          settings_color_button(app->canvas_bg_color,
                                                                _("Background color"), FALSE,
                                                                settings_on_bg_color, app));

    GtkWidget *image_button = gtk_button_new();
    // Created empty; settings_update_image_label fills it once it is inside its button, which that
    // function reaches as the label's parent.
    state.image_label = gtk_label_new(nullptr);
    // Shortens a long name in the middle, so that its beginning and its extension stay readable.
    gtk_label_set_ellipsize(GTK_LABEL(state.image_label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(state.image_label), 20);
    gtk_button_set_child(GTK_BUTTON(image_button), state.image_label);
    g_signal_connect(image_button, "clicked", G_CALLBACK(settings_choose_background_image), app);
    state.image_row = settings_add_row(page, _("Image"), nullptr, image_button);
    settings_update_image_label(app);

    const char *fits[] = {_("Fill"), _("Tile"), _("Center"), nullptr};
    settings_add_dropdown(page, app, _("Image placement"), nullptr, fits,
                          settings_clamp_index((guint)app->canvas_bg_fit), settings_apply_fit,
                          &state.fit_row);
    GtkWidget *parallax =
        settings_add_switch(page, app, _("Parallax"),
                            _("The image follows the scrolling, but only slightly."),
                            &app->canvas_bg_parallax, &state.parallax_row);
    // Connected after the handler of settings_add_switch, and handlers run in the order they were
    // connected: the field already has its new value when the redraw starts.
    g_signal_connect(parallax, "notify::active", G_CALLBACK(settings_on_parallax_active), app);
    // Has to follow the rows above, as it skips those that state does not hold yet.
    settings_update_background_rows(app);
}

static void settings_build_security(GtkWidget *page, AppWindow *app)
{
    settings_add_switch(page, app, _("Undercover"),
                        _("New documents open blurred and darkened except around the pointer, so "
                          "people nearby can't read them. Turn it off for one document from the "
                          "Protect bar."),
                        &app->undercover_default, nullptr);
    settings_add_switch(page, app, _("Check digital signatures"),
                        _("When a PDF is opened, checks that signed content is unchanged and who "
                          "signed it. Signers are trusted only if their certificate is in the "
                          "trusted certificates folder. The app never goes online: revocation is "
                          "checked only with the evidence the document carries."),
                        &app->verify_signatures_on_open, nullptr);
    settings_add_heading(page, _("Links"));
    settings_add_switch(page, app, _("Follow links within the document"),
                        _("Table of contents, cross-references, notes."), &app->link_allow_internal,
                        nullptr);
}

void settings_page_build(AppWindow *app)
{
    // Called for a new window and again by Restore Defaults; without a window there is nowhere to
    // put the content.
    if (!state.window)
        return;
    /* Setting the controls to the current values is no change: nothing is
     * applied or written while the pages are built. */
    state.apply_guard = 1;
    state.app = app;

    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget *left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A fixed minimum width for the sidebar column; -1 leaves the height to the layout.
    gtk_widget_set_size_request(left, 170, -1);
    GtkWidget *stack = gtk_stack_new();
    state.stack = GTK_STACK(stack);
    gtk_stack_set_transition_type(state.stack, GTK_STACK_TRANSITION_TYPE_CROSSFADE);
    gtk_widget_set_hexpand(stack, TRUE);
    gtk_widget_set_vexpand(stack, TRUE);

    GtkWidget *sidebar = gtk_stack_sidebar_new();
    gtk_stack_sidebar_set_stack(GTK_STACK_SIDEBAR(sidebar), state.stack);
    gtk_widget_set_vexpand(sidebar, TRUE);
    gtk_box_append(GTK_BOX(left), sidebar);
    GtkWidget *restore = gtk_button_new_with_label(_("Restore Defaults"));
    gtk_widget_set_margin_start(restore, 8);
    gtk_widget_set_margin_end(restore, 8);
    gtk_widget_set_margin_top(restore, 8);
    gtk_widget_set_margin_bottom(restore, 8);
    g_signal_connect(restore, "clicked", G_CALLBACK(settings_on_restore_clicked), app);
    gtk_box_append(GTK_BOX(left), restore);

    gtk_box_append(GTK_BOX(content), left);
    gtk_box_append(GTK_BOX(content), gtk_separator_new(GTK_ORIENTATION_VERTICAL));
    gtk_box_append(GTK_BOX(content), stack);

    // The order of these three calls is the order of the pages in the sidebar, and the first one
    // added is the page shown at the start.
    settings_build_general(settings_add_page(state.stack, "general", _("General")), app);
    settings_build_appearance(settings_add_page(state.stack, "appearance", _("Appearance")), app);
    settings_build_security(settings_add_page(state.stack, "security", _("Security")), app);

    // On a rebuild this replaces the old content, whose widgets go with it. By now state points at
    // the new ones.
    gtk_window_set_child(state.window, content);
    // Cleared last: a guard left set would make the window's controls do nothing.
    state.apply_guard = 0;
}

/* ---- the window ---- */

static void settings_window_on_destroy(GtkWidget *, gpointer)
{
    // Drops the pointers to widgets that are going away and clears the guard, so the next
    // settings_window_open builds a new window.
    memset(&state, 0, sizeof state);
}

void settings_window_open(AppWindow *app)
{
    // There is one window at a time: a second call just brings the open one to the front.
    if (!state.window) {
        state.app = app;
        GtkWidget *window = gtk_window_new();
        state.window = GTK_WINDOW(window);
        gtk_window_set_title(state.window, _("Settings"));
        if (app->window) {
            // Keeps the window above the main one and closes it along with it.
            gtk_window_set_transient_for(state.window, app->window);
            gtk_window_set_destroy_with_parent(state.window, TRUE);
        }
        gtk_window_set_default_size(state.window, 660, 520);
        dialog_install_header(state.window, TRUE);
        g_signal_connect(window, "destroy", G_CALLBACK(settings_window_on_destroy), nullptr);
        // Needs state.window, which is set above; without it the build would return at once and
        // leave the window empty.
        settings_page_build(app);
    }
    gtk_window_present(state.window);
}

void settings_window_show(AppWindow *app)
{
    settings_window_open(app);
}

GtkWindow *settings_window_get(void)
{
    return state.window;
}

/* ---- Restore Defaults ---- */

static void settings_on_restore_answer(int response, gpointer user_data)
{
    // The position in the buttons list: 1 is Restore, and every other answer changes nothing.
    if (response == 1)
        settings_restore_defaults_apply((AppWindow *)user_data);
}

void settings_restore_defaults_prompt(AppWindow *app)
{
    const char *buttons[] = {_("Cancel"), _("Restore"), nullptr};
    compat_alert_show(state.window, _("Restore the default settings?"),
                      _("Every setting goes back to its initial value."), buttons, 0, 0,
                      settings_on_restore_answer, app);
}

void settings_restore_defaults_apply(AppWindow *app)
{
    // The window can be closed before the question is answered, and nothing is restored then.
    if (!state.window)
        return;
    // Copied, because the name belongs to the old stack, which goes away when settings_page_build
    // replaces the content.
    g_autofree char *page = state.stack ? g_strdup(gtk_stack_get_visible_child_name(state.stack))
                                        : nullptr;
    settings_defaults(app);
    // Written directly: the rebuild below runs under the guard, so the controls' handlers do not
    // save.
    settings_save(app);
    theme_set_preference(app->theme);
    settings_redraw_pages(app);
    // The defaults have cleared the picture path, so the canvas side is reset before its
    // backgrounds are redrawn.
    canvasbg_reset_image(&app->view_host);
    settings_redraw_backgrounds(app);
    // Building the content anew brings each control to its default without updating them one by
    // one. It also renews the pointers in state.
    settings_page_build(app);
    // The new stack starts on its first page, so the page the user was on is chosen again.
    if (page && state.stack)
        gtk_stack_set_visible_child_name(state.stack, page);
}

/* ---- Restart Now ---- */

void settings_restart_now(AppWindow *app)
{
    // The whole list is checked before anything is touched: one document with unsaved annotations,
    // forms or source text stops the restart and leaves relaunch_argv as it was.
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        if (view->annots_modified || view->forms_modified || srcview_unsaved(app, view->doc_id)) {
            // The alert belongs to the Settings window when it is open, else to the main one. It
            // is a notice with no answer to handle, hence the nullptr callback.
            compat_alert_show(state.window ? state.window : app->window,
                              _("Some documents have unsaved changes"),
                              _("Save or close them, then restart."), nullptr, 0, 0, nullptr,
                              nullptr);
            return;
        }
    }

    GPtrArray *paths = g_ptr_array_new();
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        // A tab without a path cannot be opened again and is left out.
        if (view->path)
            g_ptr_array_add(paths, g_strdup(view->path));
    }
    // Ends the list as g_strfreev and other users of a string vector expect; with no tabs it is
    // the single entry.
    g_ptr_array_add(paths, nullptr);
    // Frees the list of an earlier attempt, if there was one, before it is replaced.
    g_strfreev(app->relaunch_argv);
    // FALSE frees the GPtrArray alone and returns its pointer block, which relaunch_argv then owns
    // together with the strings.
    app->relaunch_argv = (char **)g_ptr_array_free(paths, FALSE);

    GApplication *application = g_application_get_default();
    // The list has to be complete before this, as quitting ends the main loop.
    if (application)
        g_application_quit(application);
}
