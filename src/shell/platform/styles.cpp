/* The application stylesheet, compiled in, with the annotation swatch
 * classes generated from the palette. */
#include "shell/platform/platform.h"
#include "shell/platform/gtk_compat.h"

// The position in this table is the link to the stylesheet: entry i supplies the background of
// class annot-swatch-i, so the first entry colours annot-swatch-0 and the last annot-swatch-7.
// Reordering entries changes the colour behind each number wherever that class is used. The bound
// comes from the header: an extra entry fails to compile, but a missing one compiles and leaves a
// null name with zero components, which is black. Components must stay within 0 to 1, since
// ui_css_text scales them without clamping.
const SwatchColor annot_swatch_palette[ANNOT_SWATCH_COUNT] = {
    {"Giallo", 1.0, 0.92, 0.2},  {"Verde", 0.3, 0.85, 0.35}, {"Azzurro", 0.25, 0.6, 1.0},
    {"Rosa", 1.0, 0.45, 0.7},    {"Arancio", 1.0, 0.55, 0.1}, {"Viola", 0.65, 0.35, 0.9},
    {"Rosso", 0.9, 0.15, 0.15},  {"Nero", 0.1, 0.1, 0.1},
};

// The adjacent literals join into one string, and the comments between them never reach the
// toolkit. Names such as @theme_bg_color are resolved from the current theme, so those rules
// follow light and dark; the editors drawn over the page use fixed black text instead. More
// specific selectors refine general ones: annot-swatch asks for 18px, and the popover rule raises
// that to 32px. The last rule removes the focus outline from every widget, so focus has to show in
// another way, as the close buttons do with a background tint.
static const char app_css[] =
    /* header row */
    "headerbar, .app-header { min-height: 28px; padding: 0 2px; }\n"
    ".app-header { border-bottom: 1px solid alpha(currentColor, 0.15); }\n"
    "button.header-action, button.header-file, button.header-toolbar, button.header-hamburger"
    " { min-height: 24px; padding-top: 1px; padding-bottom: 1px; margin-top: 4px;"
    " margin-bottom: 4px; }\n"
    "button.header-file { padding-left: 4px; padding-right: 4px; }\n"
    "button.header-toolbar { padding-left: 2px; padding-right: 2px; }\n"
    "button.header-hamburger { padding-left: 6px; padding-right: 6px; }\n"
    "button.header-save { padding: 1px 5px; }\n"
    /* action bars */
    "actionbar > revealer > box { padding: 0 4px; }\n"
    "actionbar button { padding: 0; min-width: 16px; min-height: 16px; }\n"
    /* status bar and toolbar */
    ".status-bar, .toolbar-bar { background-color: @theme_bg_color; }\n"
    ".status-bar > box, .status-bar box.status-box { padding: 4px; }\n"
    ".status-bar button { padding: 0 6px; }\n"
    /* the bars' own dividers, not the rows of a popover opened from them */
    ".status-bar separator.vertical { margin: 4px 2px; }\n"
    ".toolbar-bar { min-height: 38px; }\n"
    ".toolbar-bar > box { padding: 3px 6px; }\n"
    ".toolbar-bar button { padding: 6px; border-radius: 6px; -gtk-icon-size: 16px; }\n"
    ".toolbar-bar separator.vertical { margin: 8px 6px; min-height: 18px; }\n"
    ".toolbar-bar entry { min-height: 28px; }\n"
    /* tab strip */
    ".tabbar button { min-width: 26px; min-height: 24px; border-radius: 4px; }\n"
    "headerbar .tabbar button { min-width: 32px; margin-top: 6px; margin-bottom: 6px; }\n"
    ".tab-chip { border-radius: 4px; padding: 2px 4px 2px 8px; background-color: transparent; }\n"
    ".tab-chip:hover { background-color: alpha(@theme_fg_color, 0.08); }\n"
    ".tab-chip.selected { background-color: alpha(@theme_fg_color, 0.14); }\n"
    ".tab-chip.selected:hover { background-color: alpha(@theme_fg_color, 0.20); }\n"
    ".tab-drop-arrow { color: @theme_selected_bg_color; }\n"
    ".tab-drag-icon { background-color: alpha(black, 0.74); border-radius: 10px;"
    " color: white; }\n"
    ".tab-drag-icon label { color: white; }\n"
    ".tab-drag-icon.tear { min-width: 240px; min-height: 150px;"
    " border: 1px solid alpha(white, 0.35); background-color: alpha(black, 0.82); }\n"
    ".tab-drag-row { padding: 2px 10px; min-height: 30px; }\n"
    ".tab-drag-body { padding: 12px 16px; }\n"
    /* round close buttons */
    "button.close-button { border-radius: 9999px; min-width: 18px; min-height: 18px;"
    " padding: 0; background: transparent; box-shadow: none; border: none; }\n"
    "button.close-button:hover, button.close-button:focus-visible"
    " { background-color: alpha(@theme_fg_color, 0.14); }\n"
    /* popover menus */
    "popover > contents { padding: 4px 2px; }\n"
    ".menu-page { min-width: 240px; }\n"
    "button.menu-popover-item { padding: 3px 4px; margin-left: 8px; margin-right: 8px; }\n"
    "popover separator { min-height: 2px; background-color: alpha(@theme_fg_color, 0.18); }\n"
    ".icon-mirror-h { -gtk-icon-transform: scaleX(-1); }\n"
    /* the check mark of a drop-down's chosen row stands apart from its text */
    "dropdown popover listview row > box { border-spacing: 8px; }\n"
    ".menu-check-indicator { min-width: 14px; min-height: 14px; border-radius: 3px;"
    " border: 1px solid alpha(@theme_fg_color, 0.35); }\n"
    ".menu-check-indicator.checked { background-color: @theme_selected_bg_color;"
    " border-color: @theme_selected_bg_color; }\n"
    /* annotation style bar and swatches */
    ".markup-style-bar { padding: 2px 6px; }\n"
    ".markup-color-swatch { border-radius: 9999px; min-width: 18px; min-height: 18px;"
    " padding: 0; }\n"
    ".markup-width-item { padding: 2px 6px; }\n"
    ".annot-swatch { min-width: 18px; min-height: 18px; border-radius: 9999px; padding: 0;"
    " border: 2px solid transparent; }\n"
    ".annot-swatch.selected { border: 3px solid @theme_selected_bg_color; }\n"
    ".annot-swatch-popover .annot-swatch { min-width: 32px; min-height: 32px; }\n"
    /* 3D view */
    ".gl3d-toolbar { background-color: @theme_bg_color;"
    " background-image: linear-gradient(alpha(@theme_fg_color, 0.14),"
    " alpha(@theme_fg_color, 0.14)); padding: 2px 4px; }\n"
    ".gl3d-preset, .gl3d-menu-item { padding: 2px 8px; }\n"
    ".gl3d-presets { padding: 2px; }\n"
    ".gl3d-zoom-osd { border-radius: 9999px; padding: 2px 10px;"
    " font-feature-settings: \"tnum\"; transition: opacity 250ms; }\n"
    "listview.model-tree row { padding: 0 2px; min-height: 20px; }\n"
    /* find bar */
    "button.search-flag-btn { padding: 6px 4px; min-width: 20px; font-size: 0.85em;"
    " font-weight: 500; }\n"
    ".mono-data { font-family: \"JetBrains Mono\", \"Cascadia Code\", \"DejaVu Sans Mono\","
    " monospace; }\n"
    /* page-number field */
    ".page-entry { background-color: alpha(currentColor, 0.09);"
    " border: 1px solid alpha(currentColor, 0.25); border-radius: 4px; padding: 1px 5px; }\n"
    ".page-entry:hover { background-color: alpha(currentColor, 0.16); }\n"
    /* outline hit counter */
    ".toc-search-count, .toc-toggle-btn .toc-search-count { background-color: #ffeb33;"
    " color: black; font-weight: bold; border-radius: 6px; padding: 0 6px; }\n"
    /* errors */
    ".error { padding: 2px 6px; border-left: 2px solid @error_color;"
    " background-color: alpha(@error_color, 0.10); }\n"
    /* The theme's error red drawn toward the text colour: a dark theme's own
     * error red is too dark on its grey to read. */
    ".error-text { color: mix(@error_color, @theme_fg_color, 0.6); }\n"
    /* signature verdicts */
    ".sig-trusted { color: @success_color; }\n"
    ".sig-untrusted { color: @warning_color; }\n"
    ".sig-changed { color: @warning_color; }\n"
    ".sig-altered { color: @error_color; }\n"
    ".sig-unverifiable { color: alpha(@theme_fg_color, 0.6); }\n"
    /* welcome area and About */
    ".wave-bg { color: alpha(@theme_fg_color, 0.16); font-size: 7px; letter-spacing: 0; }\n"
    ".wave-preview { color: alpha(@theme_fg_color, 0.55); font-size: 9px;"
    " letter-spacing: 0; }\n"
    ".about-wave { background-color: alpha(@theme_fg_color, 0.07); border-radius: 12px; }\n"
    ".about-name { font-size: 26px; font-weight: 700; }\n"
    /* editors drawn over the page */
    ".comb-field, .field-editor, .freetext-editor, .freetext-editor text,"
    " .note-popup-body, .note-popup-body text { background: transparent; border: none;"
    " box-shadow: none; outline: none; color: black; caret-color: black; }\n"
    ".comb-field selection, .field-editor selection, .freetext-editor selection,"
    " .note-popup-body selection { background-color:"
    " alpha(@theme_selected_bg_color, 0.35); }\n"
    ".comb-field { font-family: monospace; letter-spacing: 0.35em; }\n"
    ".freetext-editor text { background-color: white; }\n"
    ".note-popup { background-color: @theme_base_color;"
    " border: 1px solid alpha(@theme_fg_color, 0.22); border-radius: 8px;"
    " box-shadow: 0 4px 14px alpha(black, 0.35); }\n"
    ".note-popup-header { padding: 4px 6px; }\n"
    ".note-popup-title { font-weight: bold; }\n"
    ".note-popup-btn { padding: 0 4px; min-height: 20px; }\n"
    /* The text view's own margins space the text from above and below:
     * padding there too would take the popup's least height past 100. */
    ".note-popup-body { padding: 0 8px; }\n"
    ".note-popup-footer { padding: 2px 6px; }\n"
    ".note-popup-grip { min-width: 12px; min-height: 12px; }\n"
    "*:focus-visible { outline: none; }\n";

// Builds a new text at each call: the fixed rules first, then one generated rule per palette
// entry. The generated rules set nothing but the background, so size, border and rounding still
// come from the shared annot-swatch rule, and a swatch needs both classes to look right.
char *ui_css_text(void)
{
    // The fixed text is copied, not used as a format, so a percent sign in the stylesheet would
    // need no doubling. The formatting below applies to the generated lines alone.
    GString *text = g_string_new(app_css);
    // The loop and the table share ANNOT_SWATCH_COUNT, so a larger palette gets its classes
    // without a change here.
    for (int i = 0; i < ANNOT_SWATCH_COUNT; i++) {
        const SwatchColor *color = &annot_swatch_palette[i];
        // The casts drop the fraction instead of rounding: the first entry's green of 0.92 gives
        // 234.6 and is written as 234, so its line reads rgb(255,234,51). Whole numbers also keep
        // the text independent of the locale. A floating-point format would follow the decimal
        // separator that i18n_init may have brought in, and a decimal comma would break the CSS.
        g_string_append_printf(text, ".annot-swatch-%d { background-color: rgb(%d,%d,%d); }\n",
                               i, (int)(color->red * 255), (int)(color->green * 255),
                               (int)(color->blue * 255));
    }
    // FALSE frees only the GString wrapper and hands its character buffer to the caller, who
    // releases it with g_free.
    return g_string_free(text, FALSE);
}

// Nothing here remembers an earlier call: a second one for the same display would add another
// provider with the same rules. The stylesheet needn't be installed again when the theme changes,
// because its named colours are looked up in the theme in use.
void ui_install_css(GdkDisplay *display)
{
    // Without a display there is nothing to attach a provider to, so the text isn't even built.
    if (!display)
        return;
    g_autofree char *text = ui_css_text();
    // This reference is dropped on return. The display holds its own once the provider is added,
    // which keeps the rules in force after this function ends.
    g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
    // Loaded before it is attached, so the display gets the complete rules at once and needn't
    // restyle for an empty provider first.
    compat_css_provider_load_string(provider, text);
    // Application priority ranks above the theme and below the user's own stylesheet. These rules
    // therefore override the theme even where its selectors are more specific, while a user's
    // gtk.css can still override them.
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}
