/*
 * Builds the icon buttons, popover menu rows, File menu, main menu and toolbar of the header row,
 * and keeps their enabled state in step with the current tab. Static tables describe the menu
 * rows; menu_rows_add turns them into widgets, connects each row to its window command and stores
 * some of them in AppWindow fields addressed by offset. Those fields start insensitive, and
 * app_update_sensitivity later walks a second offset table to enable what the tab allows. The
 * menus and toolbar can be built in any order, since the update skips fields that are still null.
 */
#include "shell/menus.h"

#include <initializer_list>
#include <span>

#include "common/text.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/tabs.h"
#include "worker/doc_kind.h"

constexpr size_t ICON_NAME_SIZE = 256;

/* ---- icons and buttons ---- */

void ui_install_icons(GdkDisplay *display)
{
    static gboolean installed = FALSE;
    if (installed || !display)
        return;
    // The flag is set only once a display is there, so an early call with a null display does not
    // use up the single installation.
    installed = TRUE;
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display),
                                     "/org/zuzodezur/icons");
    gtk_window_set_default_icon_name("quorvelline-logo");
}

GtkWidget *ui_logo_image(int pixel_size)
{
    GtkWidget *image = gtk_image_new_from_icon_name("quorvelline-logo");
    gtk_image_set_pixel_size(GTK_IMAGE(image), pixel_size);
    return image;
}

GtkWidget *ui_icon_image_sized(const char *name, int size)
{
    char symbolic[ICON_NAME_SIZE];
    // The buffer bounds the result: a name too long for it together with the suffix is cut, not
    // written past the end, and the theme would then be asked for the shortened name.
    g_snprintf(symbolic, sizeof symbolic, "%s-symbolic", name);
    GtkWidget *image = gtk_image_new_from_icon_name(symbolic);
    gtk_image_set_pixel_size(GTK_IMAGE(image), size);
    return image;
}

GtkWidget *ui_icon_image(const char *name)
{
    return ui_icon_image_sized(name, 16);
}

// Shared by the plain and the toggle icon buttons, which works because GtkToggleButton is a
// GtkButton. It returns the button it was given, so callers can create and fill it in one
// expression. A null tooltip sets none.
static GtkWidget *icon_button_fill(GtkWidget *button, const char *name, const char *tooltip)
{
    gtk_button_set_child(GTK_BUTTON(button), ui_icon_image(name));
    gtk_widget_add_css_class(button, "flat");
    if (tooltip)
        gtk_widget_set_tooltip_text(button, tooltip);
    return button;
}

GtkWidget *ui_icon_button(const char *name, const char *tooltip)
{
    return icon_button_fill(gtk_button_new(), name, tooltip);
}

GtkWidget *ui_toggle_icon_button(const char *name, const char *tooltip)
{
    return icon_button_fill(gtk_toggle_button_new(), name, tooltip);
}

GtkWidget *ui_icon_button_centered(const char *name, const char *tooltip)
{
    GtkWidget *button = ui_icon_button(name, tooltip);
    // Without this the button would be stretched to the full height of a taller horizontal row.
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    return button;
}

GtkWidget *ui_toggle_icon_button_centered(const char *name, const char *tooltip)
{
    GtkWidget *button = ui_toggle_icon_button(name, tooltip);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    return button;
}

GtkWidget *ui_close_button(const char *tooltip)
{
    GtkWidget *button = gtk_button_new();
    // The icon is 12 px here instead of the usual 16, so the button can't go through
    // icon_button_fill and repeats its steps.
    gtk_button_set_child(GTK_BUTTON(button), ui_icon_image_sized("ui-close", 12));
    gtk_widget_add_css_class(button, "flat");
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_widget_add_css_class(button, "close-button");
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    if (tooltip)
        gtk_widget_set_tooltip_text(button, tooltip);
    return button;
}

void ui_save_button_show_saved(GtkWidget *button, gboolean saved)
{
    // The label and the style class change together, and either state can be set repeatedly:
    // adding a class that is present or removing one that is absent does nothing.
    gtk_button_set_label(GTK_BUTTON(button), saved ? _("Saved!") : _("Save"));
    if (saved)
        gtk_widget_remove_css_class(button, "suggested-action");
    else
        gtk_widget_add_css_class(button, "suggested-action");
    // Pointer targeting is switched off instead of sensitivity, so the "Saved!" text is not drawn
    // dimmed like a disabled button.
    gtk_widget_set_can_target(button, !saved);
}

// Takes its icon from the names offered, through icon_theme_pick with no default; when that
// returns null, the button shows the label text instead. The list ends with nullptr, as
// check_names below does.
static GtkWidget *fallback_button_fill(GtkWidget *button, const char *const *names,
                                       const char *label, const char *tooltip)
{
    const char *icon = icon_theme_pick(names, nullptr);
    if (icon)
        gtk_button_set_icon_name(GTK_BUTTON(button), icon);
    else
        gtk_button_set_label(GTK_BUTTON(button), label);
    gtk_widget_add_css_class(button, "flat");
    if (tooltip)
        gtk_widget_set_tooltip_text(button, tooltip);
    return button;
}

GtkWidget *ui_icon_button_fallback(const char *const *names, const char *label,
                                   const char *tooltip)
{
    return fallback_button_fill(gtk_button_new(), names, label, tooltip);
}

GtkWidget *ui_toggle_button_fallback(const char *const *names, const char *label,
                                     const char *tooltip)
{
    return fallback_button_fill(gtk_toggle_button_new(), names, label, tooltip);
}

void menu_button_set_icon(GtkMenuButton *button, const char *name)
{
    gtk_menu_button_set_child(button, ui_icon_image(name));
}

GtkWidget *ui_menu_icon_button(const char *name, const char *tooltip)
{
    GtkWidget *button = gtk_menu_button_new();
    // The icon goes in as the menu button's child, which replaces any label or arrow it had;
    // menu_button_set_icon can therefore also be called later to swap the icon.
    menu_button_set_icon(GTK_MENU_BUTTON(button), name);
    menu_button_make_flat(GTK_MENU_BUTTON(button));
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    if (tooltip)
        gtk_widget_set_tooltip_text(button, tooltip);
    return button;
}

void menu_button_make_flat(GtkMenuButton *button)
{
    gtk_menu_button_set_has_frame(button, FALSE);
    gtk_widget_add_css_class(GTK_WIDGET(button), "flat");
    // GtkMenuButton is a wrapper around an inner toggle button, which is the part that draws the
    // background. The class is put on that first child as well, because styling the wrapper alone
    // may not reach it.
    GtkWidget *first = gtk_widget_get_first_child(GTK_WIDGET(button));
    if (first)
        gtk_widget_add_css_class(first, "flat");
}

/* ---- popover menu rows ---- */

char *menu_item_markup(const char *label, const char *accel)
{
    // Both arguments are escaped, so a label such as "Cut & Paste" becomes "Cut &amp; Paste"
    // instead of breaking the markup; the doubled percent sign yields a single one in the alpha
    // value. The caller frees the returned string.
    return g_markup_printf_escaped("%s <span alpha=\"55%%\" size=\"smaller\">(%s)</span>", label,
                                   accel);
}

/* A frameless row button holding [icon, label] in a box; returns the box in
 * *box_out for trailing parts. */
static GtkWidget *menu_row_new(const char *icon, GtkWidget *label, GtkWidget **box_out)
{
    // Every row with an icon is built here, so plain, check and submenu rows line up. The label
    // passed in is adopted by the new box. The box is handed out because the button accepts only
    // one child: a trailing part must be appended to the box, not to the button.
    GtkWidget *button = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_widget_set_hexpand(button, TRUE);
    gtk_widget_add_css_class(button, "menu-popover-item");
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget *image = ui_icon_image(icon);
    gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    // The label takes all the spare width, which pushes whatever is appended later, such as a
    // check mark or an arrow, to the right edge of the row.
    gtk_widget_set_hexpand(label, TRUE);
    gtk_box_append(GTK_BOX(box), image);
    gtk_box_append(GTK_BOX(box), label);
    gtk_button_set_child(GTK_BUTTON(button), box);
    if (box_out)
        *box_out = box;
    return button;
}

/* A row label, with the key hint dimmed after it when accel is not empty. */
static GtkWidget *menu_label_new(const char *label, const char *accel)
{
    GtkWidget *text = gtk_label_new(nullptr);
    if (accel && *accel) {
        // The label keeps its own copy of the text, so the markup can be freed automatically at
        // the end of this block.
        g_autofree char *markup = menu_item_markup(label, accel);
        gtk_label_set_markup(GTK_LABEL(text), markup);
    } else {
        // Plain text is set without markup parsing, so an ampersand or angle bracket in a label
        // needs no escaping on this path.
        gtk_label_set_text(GTK_LABEL(text), label);
    }
    return text;
}

GtkWidget *menu_item_new(const char *icon, const char *label, const char *accel)
{
    return menu_row_new(icon, menu_label_new(label, accel), nullptr);
}

GtkWidget *menu_hint_item_new(const char *text, const char *hint)
{
    // With no icon and no trailing part there is no need for a box, so the label is the button's
    // direct child and menu_row_new is not used.
    GtkWidget *label = menu_label_new(text, hint);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget *button = gtk_button_new();
    gtk_button_set_child(GTK_BUTTON(button), label);
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_widget_set_halign(button, GTK_ALIGN_FILL);
    gtk_widget_add_css_class(button, "menu-popover-item");
    return button;
}

GtkWidget *menu_item_new_plain(const char *icon, const char *label)
{
    return menu_item_new(icon, label, nullptr);
}

GtkWidget *menu_check_item_new(const char *icon, const char *label)
{
    GtkWidget *box;
    // The row's label is made without a key hint, so a check row has no place for an accelerator.
    GtkWidget *row = menu_row_new(icon, gtk_label_new(label), &box);
    GtkWidget *indicator = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(indicator, "menu-check-indicator");
    gtk_widget_set_valign(indicator, GTK_ALIGN_CENTER);
    static const char *const check_names[] = {"object-select-symbolic", "emblem-ok-symbolic",
                                              nullptr};
    // If neither name is picked, the first one is still used as the default, so the image is given
    // a name in either case.
    GtkWidget *check = gtk_image_new_from_icon_name(
        icon_theme_pick(check_names, "object-select-symbolic"));
    gtk_widget_set_halign(check, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(check, GTK_ALIGN_CENTER);
    // The mark is made transparent instead of hidden, so it keeps its space and the row does not
    // change width when it is checked. A new row starts unchecked.
    gtk_widget_set_opacity(check, 0.0);
    gtk_box_append(GTK_BOX(indicator), check);
    gtk_box_append(GTK_BOX(box), indicator);
    // These two keys are how menu_check_item_set finds the parts again, so the strings must match
    // there. The row stores bare pointers without a reference; they stay valid because both
    // widgets live inside the row itself.
    g_object_set_data(G_OBJECT(row), "check-icon", check);
    g_object_set_data(G_OBJECT(row), "check-indicator", indicator);
    return row;
}

GtkWidget *menu_submenu_item_new(const char *icon, const char *label)
{
    GtkWidget *box;
    GtkWidget *row = menu_row_new(icon, gtk_label_new(label), &box);
    GtkWidget *arrow = ui_icon_image("nav-next-page");
    gtk_widget_add_css_class(arrow, "dim-label");
    gtk_box_append(GTK_BOX(box), arrow);
    return row;
}

/* ---- menus and toolbar ---- */

void menu_popdown_from(GtkWidget *widget)
{
    // The search starts at the widget itself and goes upwards, so passing the popover works too. A
    // null widget, or one outside any popover, does nothing.
    GtkWidget *popover = widget ? gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER) : nullptr;
    if (popover)
        gtk_popover_popdown(GTK_POPOVER(popover));
}

void menu_check_item_set(GtkWidget *row, gboolean state)
{
    GtkWidget *icon = (GtkWidget *)g_object_get_data(G_OBJECT(row), "check-icon");
    GtkWidget *indicator = (GtkWidget *)g_object_get_data(G_OBJECT(row), "check-indicator");
    // A row that was not made by menu_check_item_new has neither pointer attached, and the call
    // then leaves it unchanged.
    if (icon)
        gtk_widget_set_opacity(icon, state ? 1.0 : 0.0);
    if (indicator) {
        if (state)
            gtk_widget_add_css_class(indicator, "checked");
        else
            gtk_widget_remove_css_class(indicator, "checked");
    }
}

/* Popovers with sub-pages go back to "main" on closing and on Escape. */
static void menu_stack_on_closed(GtkPopover *, gpointer stack)
{
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "main");
}

// On a sub-page Escape goes back to "main" and is consumed, so the popover stays open. On "main",
// or with no visible page, the key is passed on and the popover can close as usual.
static gboolean menu_stack_on_key(GtkEventControllerKey *, guint keyval, guint, GdkModifierType,
                                  gpointer stack)
{
    if (keyval != GDK_KEY_Escape)
        return FALSE;
    const char *page = gtk_stack_get_visible_child_name(GTK_STACK(stack));
    if (!page || g_strcmp0(page, "main") == 0)
        return FALSE;
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "main");
    return TRUE;
}

/* One row of a menu page. */
enum MenuRowKind : int32_t { MENU_ROW, MENU_CHECK_ROW, MENU_SEPARATOR };

// Zero can't serve as the "no field" mark, because it is the valid offset of a structure's first
// member; SIZE_MAX can't be a real offset.
constexpr size_t MENU_NO_FIELD = SIZE_MAX;

// A separator uses only kind and leaves the texts null. The accel text is display only: it adds
// the hint to the label but binds no key, so it has to be kept in agreement with the shortcut
// table by hand. A check row ignores it.
struct MenuRowSpec {
    MenuRowKind kind;
    const char *icon;
    const char *label;
    const char *accel;  /* the key hint, or nullptr */
    const char *command; /* the detailed window command */
    size_t field;       /* the AppWindow field keeping the row (it starts insensitive) */
};

// N_() only marks the labels for translation; the lookup happens when menu_rows_add runs, as a
// static table may be initialised before the language is set. Rows without a field, such as
// "Open..." and "Quit", are never disabled by the sensitivity table.
static const MenuRowSpec file_menu_rows[] = {
    {MENU_ROW, "menu-open", N_("Open..."), "Ctrl+O", "open", MENU_NO_FIELD},
    {MENU_ROW, "menu-move-window", N_("New Window"), nullptr, "new-window", MENU_NO_FIELD},
    {MENU_ROW, "menu-save-as", N_("Save As..."), nullptr, "save-as",
     offsetof(AppWindow, menu_save_as)},
    {MENU_ROW, "menu-close-tab", N_("Close Tab"), "Ctrl+W", "close-tab(-1)",
     offsetof(AppWindow, menu_close_tab)},
    {MENU_SEPARATOR, nullptr, nullptr, nullptr, nullptr, MENU_NO_FIELD},
    {MENU_ROW, "menu-quit", N_("Quit"), nullptr, "quit", MENU_NO_FIELD},
};

/* The main menu below its Print and Fullscreen buttons. */
static const MenuRowSpec main_menu_rows[] = {
    {MENU_SEPARATOR, nullptr, nullptr, nullptr, nullptr, MENU_NO_FIELD},
    {MENU_ROW, "menu-move-window", N_("Move to New Window"), nullptr,
     "move-to-new-window(-1)", offsetof(AppWindow, menu_move_window)},
    {MENU_SEPARATOR, nullptr, nullptr, nullptr, nullptr, MENU_NO_FIELD},
    {MENU_ROW, "menu-open-folder", N_("Open Containing Folder"), nullptr, "open-folder",
     offsetof(AppWindow, menu_open_folder)},
    {MENU_CHECK_ROW, "menu-continuous-mode", N_("Continuous Mode"), nullptr, "continuous",
     offsetof(AppWindow, menu_continuous)},
    {MENU_CHECK_ROW, "menu-dual-mode", N_("Dual"), nullptr, "dual",
     offsetof(AppWindow, menu_dual)},
    {MENU_SEPARATOR, nullptr, nullptr, nullptr, nullptr, MENU_NO_FIELD},
    {MENU_ROW, "menu-rotate-left", N_("Rotate Left"), nullptr, "rotate-left",
     offsetof(AppWindow, menu_rotate_left)},
    {MENU_ROW, "menu-rotate-right", N_("Rotate Right"), nullptr, "rotate-right",
     offsetof(AppWindow, menu_rotate_right)},
    {MENU_SEPARATOR, nullptr, nullptr, nullptr, nullptr, MENU_NO_FIELD},
    {MENU_ROW, "menu-properties", N_("Document Properties"), nullptr, "properties",
     offsetof(AppWindow, menu_properties)},
    {MENU_ROW, "menu-pdf-source", N_("Open PDF Source"), nullptr, "pdf-source",
     offsetof(AppWindow, menu_pdf_source)},
    {MENU_ROW, "menu-optimize", N_("Optimize PDF"), nullptr, "optimize",
     offsetof(AppWindow, menu_optimize)},
    {MENU_SEPARATOR, nullptr, nullptr, nullptr, nullptr, MENU_NO_FIELD},
    {MENU_ROW, "menu-settings", N_("Settings"), nullptr, "settings", MENU_NO_FIELD},
    {MENU_ROW, "menu-performance", N_("Performance..."), nullptr, "performance", MENU_NO_FIELD},
    {MENU_SEPARATOR, nullptr, nullptr, nullptr, nullptr, MENU_NO_FIELD},
    {MENU_ROW, "menu-shortcuts", N_("Keyboard Shortcuts"), nullptr, "shortcuts",
     MENU_NO_FIELD},
    {MENU_ROW, "menu-about", N_("About Quorvelline"), nullptr, "about", MENU_NO_FIELD},
};

void menu_table_labels(GPtrArray *out)
{
    using MenuTable = std::span<const MenuRowSpec>;
    // Wrapping both arrays in spans gives them one type although their lengths differ, so a single
    // loop can visit them. Separators have no label and are skipped. The pointers added refer to
    // string literals, so the array must not free its elements. Print and Fullscreen are built
    // outside the tables and are not included.
    for (MenuTable table : {MenuTable(file_menu_rows), MenuTable(main_menu_rows)})
        for (const MenuRowSpec &spec : table)
            if (spec.label)
                g_ptr_array_add(out, (gpointer)spec.label);
}

/* Appends the rows to page; a row kept in a field of app starts insensitive. */
static void menu_rows_add(AppWindow *app, GtkWidget *page, const MenuRowSpec *rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const MenuRowSpec &spec = rows[i];
        // Separators are dealt with first because their label, icon and command are null and must
        // not reach the translation and row code below.
        if (spec.kind == MENU_SEPARATOR) {
            gtk_box_append(GTK_BOX(page), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
            continue;
        }
        const char *label = _(spec.label);
        GtkWidget *row = spec.kind == MENU_CHECK_ROW ? menu_check_item_new(spec.icon, label)
                                                     : menu_item_new(spec.icon, label, spec.accel);
        commands_connect_button(row, spec.command);
        // The offset turns the table entry into a write to an AppWindow member: for
        // offsetof(AppWindow, menu_save_as) this is the same as assigning app->menu_save_as. The
        // cast is unchecked, so a field named in a table has to be a GtkWidget pointer. The row
        // stays insensitive until app_update_sensitivity enables it, so a new field also needs a
        // row in app_sensitivity_rows.
        if (spec.field != MENU_NO_FIELD) {
            *(GtkWidget **)((char *)app + spec.field) = row;
            gtk_widget_set_sensitive(row, FALSE);
        }
        gtk_box_append(GTK_BOX(page), row);
    }
}

static GtkWidget *menu_page_new(void)
{
    GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(page, "menu-page");
    return page;
}

GtkWidget *app_build_file_menu(AppWindow *app)
{
    GtkWidget *stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
    // With both settings off, the stack asks for the size of the visible page instead of that of
    // its largest page, so the popover fits what it shows.
    gtk_stack_set_hhomogeneous(GTK_STACK(stack), FALSE);
    gtk_stack_set_vhomogeneous(GTK_STACK(stack), FALSE);

    GtkWidget *page = menu_page_new();
    menu_rows_add(app, page, file_menu_rows, G_N_ELEMENTS(file_menu_rows));
    // The page name has to stay "main": the closed and Escape handlers return to it by that name.
    gtk_stack_add_named(GTK_STACK(stack), page, "main");

    GtkWidget *popover = gtk_popover_new();
    gtk_popover_set_child(GTK_POPOVER(popover), stack);
    g_signal_connect(popover, "closed", G_CALLBACK(menu_stack_on_closed), stack);
    GtkEventController *keys = gtk_event_controller_key_new();
    // In the capture phase the handler sees Escape before the focused row and before the popover's
    // own closing, which is what lets it go back one page instead.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(menu_stack_on_key), stack);
    // The popover takes ownership of the controller, so it is not released here.
    gtk_widget_add_controller(popover, keys);

    GtkWidget *button = gtk_menu_button_new();
    gtk_menu_button_set_label(GTK_MENU_BUTTON(button), _("File"));
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
    menu_button_make_flat(GTK_MENU_BUTTON(button));
    return button;
}

static GtkWidget *menu_wide_button(const char *icon, const char *tooltip, const char *command)
{
    GtkWidget *button = gtk_button_new();
    gtk_button_set_child(GTK_BUTTON(button), ui_icon_image(icon));
    gtk_widget_set_tooltip_text(button, tooltip);
    // Both buttons made this way expand, so they share the spare width of the linked row between
    // them.
    gtk_widget_set_hexpand(button, TRUE);
    commands_connect_button(button, command);
    return button;
}

GtkWidget *app_build_hamburger_menu(AppWindow *app)
{
    GtkWidget *page = menu_page_new();

    GtkWidget *linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(linked, "linked");
    gtk_widget_set_margin_start(linked, 8);
    gtk_widget_set_margin_end(linked, 8);
    // Print is not a table row, so its field is stored and its insensitive start is set by hand,
    // just as menu_rows_add does for the others. Fullscreen keeps no field and stays enabled
    // without a document.
    app->menu_print = menu_wide_button("menu-print", _("Print"), "print");
    gtk_widget_set_sensitive(app->menu_print, FALSE);
    gtk_box_append(GTK_BOX(linked), app->menu_print);
    gtk_box_append(GTK_BOX(linked), menu_wide_button("menu-fullscreen", _("Fullscreen"),
                                                     "fullscreen"));
    gtk_box_append(GTK_BOX(page), linked);
    menu_rows_add(app, page, main_menu_rows, G_N_ELEMENTS(main_menu_rows));

    GtkWidget *popover = gtk_popover_new();
    gtk_popover_set_child(GTK_POPOVER(popover), page);
    GtkWidget *button = gtk_menu_button_new();
    // The icon is set before the button is made flat, in the same order as in ui_menu_icon_button.
    menu_button_set_icon(GTK_MENU_BUTTON(button), "ui-menu-hamburger");
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
    menu_button_make_flat(GTK_MENU_BUTTON(button));
    gtk_widget_set_tooltip_text(button, "Menu");
    return button;
}

/* The toggles only ask for a mode change; their active state is set by the
 * bar refresh from the tab's mode. */
static void toolbar_on_search_clicked(GtkButton *, gpointer data)
{
    app_bar_toggle((AppWindow *)data, BAR_SEARCH);
}

static void toolbar_on_protect_clicked(GtkButton *, gpointer data)
{
    app_bar_toggle((AppWindow *)data, BAR_PROTECT);
}

GtkWidget *app_build_toolbar(AppWindow *app)
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(box, "linked");
    GtkWidget *protect = gtk_toggle_button_new();
    gtk_button_set_child(GTK_BUTTON(protect), ui_icon_image("ui-protect"));
    gtk_widget_set_tooltip_text(protect, _("Protect document (set/change/remove password)"));
    g_signal_connect(protect, "clicked", G_CALLBACK(toolbar_on_protect_clicked), app);
    GtkWidget *search = gtk_toggle_button_new();
    gtk_button_set_child(GTK_BUTTON(search), ui_icon_image("ui-search"));
    gtk_widget_set_tooltip_text(search, _("Search the document (Ctrl+F)"));
    g_signal_connect(search, "clicked", G_CALLBACK(toolbar_on_search_clicked), app);
    gtk_box_append(GTK_BOX(box), protect);
    gtk_box_append(GTK_BOX(box), search);
    // An insensitive parent disables its children, but an enabled parent does not enable a child
    // that is insensitive itself. The sensitivity table lists toolbar_box and neither toggle, so
    // enabling the box alone leaves both toggles disabled; each needs its own call.
    gtk_widget_set_sensitive(box, FALSE);
    gtk_widget_set_sensitive(protect, FALSE);
    gtk_widget_set_sensitive(search, FALSE);
    app->protect_toggle = protect;
    app->search_toggle = search;
    app->toolbar_box = box;
    return box;
}

/* ---- sensitivity ---- */

#define ROW(field, rule) {offsetof(AppWindow, field), rule}

// Each entry pairs one widget field with the condition that enables it. Controls that move or zoom
// through pages ask for pages, the two PDF commands ask for a PDF, and the rest need just a loaded
// document. The order of entries does not matter, but each field must be a GtkWidget pointer,
// since app_update_sensitivity reads it by offset.
const SensitivityRow app_sensitivity_rows[] = {
    ROW(menu_continuous, SENSITIVE_WHEN_LOADED),  ROW(menu_dual, SENSITIVE_WHEN_LOADED),
    ROW(menu_close_tab, SENSITIVE_WHEN_LOADED),   ROW(menu_print, SENSITIVE_WHEN_LOADED),
    ROW(menu_move_window, SENSITIVE_WHEN_LOADED), ROW(menu_open_folder, SENSITIVE_WHEN_LOADED),
    ROW(menu_save_as, SENSITIVE_WHEN_LOADED),     ROW(menu_rotate_left, SENSITIVE_WHEN_LOADED),
    ROW(menu_rotate_right, SENSITIVE_WHEN_LOADED), ROW(menu_properties, SENSITIVE_WHEN_LOADED),
    ROW(prev_page_button, SENSITIVE_WITH_PAGES),  ROW(next_page_button, SENSITIVE_WITH_PAGES),
    ROW(zoom_out_button, SENSITIVE_WITH_PAGES),   ROW(zoom_in_button, SENSITIVE_WITH_PAGES),
    ROW(fit_width_button, SENSITIVE_WITH_PAGES),  ROW(fit_page_button, SENSITIVE_WITH_PAGES),
    ROW(outline_toggle, SENSITIVE_WITH_PAGES),    ROW(page_entry, SENSITIVE_WHEN_LOADED),
    ROW(page_count_label, SENSITIVE_WHEN_LOADED), ROW(zoom_label, SENSITIVE_WITH_PAGES),
    ROW(toolbar_box, SENSITIVE_WHEN_LOADED),      ROW(menu_optimize, SENSITIVE_WHEN_PDF),
    ROW(menu_pdf_source, SENSITIVE_WHEN_PDF),
};
// The header declares the array without a length, so code that sees only the header can't compute
// the count and needs this constant.
const size_t app_sensitivity_row_count = G_N_ELEMENTS(app_sensitivity_rows);

#undef ROW

// Every rule requires a loaded document first, and a null view counts as not loaded, so the later
// view accesses are reached only with a valid pointer. For example, a loaded PDF with page_count 0
// satisfies SENSITIVE_WHEN_LOADED and SENSITIVE_WHEN_PDF but not SENSITIVE_WITH_PAGES. A rule not
// tested by name falls through to the plain loaded check.
gboolean sensitivity_rule_holds(SensitivityRule rule, const DocView *view)
{
    gboolean loaded = view && view->loaded;
    if (rule == SENSITIVE_WHEN_PDF)
        return loaded && view->doc_kind == DOC_KIND_PDF;
    if (rule == SENSITIVE_WITH_PAGES)
        return loaded && view->page_count > 0;
    return loaded;
}

// Brings the header widgets in line with the current tab, so it has to run again whenever the tab,
// its loaded state, page count or view mode changes. With no tab the view is null: both check
// marks are cleared and every widget in the table is disabled.
void app_update_sensitivity(AppWindow *app)
{
    DocView *view = app_current_view(app);
    if (app->menu_continuous)
        menu_check_item_set(app->menu_continuous, view && view->continuous);
    if (app->menu_dual)
        menu_check_item_set(app->menu_dual, view && view->dual);
    for (size_t i = 0; i < app_sensitivity_row_count; i++) {
        const SensitivityRow &row = app_sensitivity_rows[i];
        // Reads the member that the table names by offset, the counterpart of the write in
        // menu_rows_add. A null value means that the widget has not been built, and it is skipped.
        GtkWidget *widget = *(GtkWidget **)((char *)app + row.field);
        if (widget)
            gtk_widget_set_sensitive(widget, sensitivity_rule_holds(row.rule, view));
    }
    /* The commands the buttons run follow them. */
    commands_update(app);
}
