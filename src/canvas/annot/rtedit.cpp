/*
 * Lets a GtkTextView edit styled text whose style lives in buffer tags: fixed ones for the four
 * formats, others made on demand for sizes and colours. rtedit_attach comes first, because it sets
 * up the fixed tags, the "fmt" actions, the pending style and the signal handlers. Shortcuts and
 * the context popover activate those actions, which change tags or, for size and colour without a
 * selection, the pending style of the next typed text. rtedit_sync_actions then brings the action
 * states back in line with the buffer. rtedit_load fills the buffer from rich text, and
 * rtedit_serialize turns the tags back into it.
 */
#include "canvas/annot/rtedit.h"

#include <math.h>

#include "canvas/icons.h"
#include "common/color.h"
#include "common/text.h"

// The tag names here must match the fixed tags made in rtedit_attach, since tags are looked up by
// name. The action names get the prefix "fmt." for shortcuts and menu rows. The labels are only
// marked for translation here; main_page_new translates them when it builds the rows.
const RtFormat rt_formats[RT_FORMAT_COUNT] = {
    {RT_BOLD, "rt-bold", "bold", N_("Bold"), "<Control>b", "Ctrl+B", "menu-bold"},
    {RT_ITALIC, "rt-italic", "italic", N_("Italic"), "<Control>i", "Ctrl+I", "menu-italic"},
    {RT_UNDERLINE, "rt-underline", "underline", N_("Underlined"), "<Control>u", "Ctrl+U",
     "menu-underline"},
    {RT_STRIKE, "rt-strike", "strike", N_("Struck through"), "<Control><Shift>x",
     "Ctrl+Shift+X", "menu-strikeout"},
};

// Sizes offered by the size page, in points. Each must lie in 1..255 to fit the size byte of
// RtStyle; a size outside that range would be treated as the default by rtedit_on_size_action.
const int32_t rt_font_sizes[RT_FONT_SIZE_COUNT] = {6,  8,  9,  10, 11, 12, 14, 16,
                                                    18, 20, 24, 28, 36, 48, 72};

// The packed value is each component times 255, rounded: 0.92 gives 234.6, so 235 or 0xEB, in the
// first entry. Keep both forms in step, because the colour page compares, shows and applies the
// packed one.
const RtSwatch rt_palette[RT_PALETTE_COUNT] = {
    {"Giallo", 1.0, 0.92, 0.2, 0xFFEB33},  {"Verde", 0.3, 0.85, 0.35, 0x4DD959},
    {"Azzurro", 0.25, 0.6, 1.0, 0x4099FF}, {"Rosa", 1.0, 0.45, 0.7, 0xFF73B3},
    {"Arancio", 1.0, 0.55, 0.1, 0xFF8C1A}, {"Viola", 0.65, 0.35, 0.9, 0xA659E6},
    {"Rosso", 0.9, 0.15, 0.15, 0xE62626},  {"Nero", 0.1, 0.1, 0.1, 0x1A1A1A},
};

namespace {

/* Object-data keys on the view, the buffer, the tags and the popover. */
constexpr const char *KEY_ACTIONS = "rt-actions";
// Holds the view's RtPending, allocated in rtedit_attach and freed with the view.
constexpr const char *KEY_PENDING = "rt-pending";
constexpr const char *KEY_FONT_CSS = "rt-font-css";
// Holds the box colour plus 1, so that black is stored as 1 and a null pointer still means that no
// colour was set.
constexpr const char *KEY_BASE_RGB = "rt-base-rgb";
constexpr const char *KEY_MENU = "rt-menu";
// Marks size tags and holds their size in points. rtedit_style_at_iter and rtedit_apply_attr
// recognise size tags by this key, not by their name.
constexpr const char *KEY_SIZE = "rt-size";
// Marks colour tags and holds their colour plus 1, so that a black tag is not taken for a tag
// without a colour.
constexpr const char *KEY_COLOR = "rt-color";
constexpr const char *KEY_ACTION = "rt-action";
constexpr const char *KEY_PARAM = "rt-param";
constexpr const char *KEY_ACTION_NAME = "rt-action-name";
constexpr const char *KEY_PAGE = "rt-page";
constexpr const char *KEY_CHOOSER = "rt-chooser";
// Set on pages that have a parent page; the main page has none, which is how the Escape handler
// tells them apart.
constexpr const char *KEY_BACK = "rt-back";
// Holds the id of the running tick callback on the stack, and keeps a second one from being added
// meanwhile.
constexpr const char *KEY_TICK = "rt-tick";

constexpr const char *FONT_FAMILIES = "Helvetica, Nimbus Sans, Liberation Sans, Arial, sans-serif";

constexpr RtStyle SIZE_ATTR_MASK = RT_SIZE_MASK;
// Covers the flag as well as the value: clearing only the colour bits would leave the flag set and
// turn the text black instead of giving it the box's colour.
constexpr RtStyle COLOR_ATTR_MASK = RT_COLOR_MASK | RT_COLOR_SET;

/* The style waiting at a cursor position for the next typed text. */
struct RtPending {
    // The style bits that the pending style decides; the others still come from the neighbouring
    // text. 0 means that nothing is waiting.
    int64_t mask;
    // The new values of the bits in mask. A bit that is in mask but 0 here clears an inherited
    // one, which is how the default size or the box colour can be pending.
    int64_t value;
    // Cursor position in characters, not bytes. The pending style counts only while the cursor or
    // the inserted text starts exactly here.
    int32_t offset;
};

// Null when the buffer's table has no tag of that name.
GtkTextTag *lookup_tag(GtkTextBuffer *buffer, const char *name)
{
    return gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), name);
}

// Null until rtedit_attach has run; the view owns the group.
GSimpleActionGroup *view_actions(GtkTextView *view)
{
    return (GSimpleActionGroup *)g_object_get_data(G_OBJECT(view), KEY_ACTIONS);
}

// Null until rtedit_attach has run. The view owns the struct, and callers change it in place.
RtPending *view_pending(GtkTextView *view)
{
    return (RtPending *)g_object_get_data(G_OBJECT(view), KEY_PENDING);
}

/* Whether the tag covers start without a break up to end or beyond. */
bool tag_covers(GtkTextTag *tag, const GtkTextIter *start, const GtkTextIter *end)
{
    // Starting inside the tag is required, because the search below finds the next place where the
    // tag switches on or off, whichever of the two it is.
    if (!tag || !gtk_text_iter_has_tag(start, tag))
        return false;
    // From inside the tag the next toggle is its end, or the end of the buffer. With bold on 2..8,
    // a selection 3..6 finds 8 and is covered, while 3..10 also finds 8 and is not.
    GtkTextIter toggle = *start;
    gtk_text_iter_forward_to_tag_toggle(&toggle, tag);
    return gtk_text_iter_compare(&toggle, end) >= 0;
}

bool is_line_break(gunichar ch)
{
    return ch == '\n' || ch == '\r' || ch == 0x2029;
}

/* The style of the character before `before` when there is one and it is no
 * line break; else of the character at `after` unless that ends the buffer;
 * else plain. */
RtStyle style_beside(GtkTextBuffer *buffer, const GtkTextIter *before, const GtkTextIter *after)
{
    // A copy is moved, so the caller's iter stays where it is. Stepping back fails at the start of
    // the buffer, and then the following character decides. In "a", line break, "b", text typed
    // before "b" takes the style of "b", not that of the line above.
    GtkTextIter prev = *before;
    if (gtk_text_iter_backward_char(&prev) && !is_line_break(gtk_text_iter_get_char(&prev)))
        return rtedit_style_at_iter(buffer, &prev);
    if (!gtk_text_iter_is_end(after))
        return rtedit_style_at_iter(buffer, after);
    return 0;
}

// Takes over a floating state in both branches: setting the state consumes it, and without such an
// action it is sunk and released, so callers can pass a newly made variant and forget it. Setting
// the state does not activate the action, so no handler runs and changes the text.
void set_action_state(GSimpleActionGroup *group, const char *name, GVariant *state)
{
    GAction *action = g_action_map_lookup_action(G_ACTION_MAP(group), name);
    if (action)
        g_simple_action_set_state(G_SIMPLE_ACTION(action), state);
    else
        g_variant_unref(g_variant_ref_sink(state));
}

// Works only for actions with an int32 state, here "size" and "color". The fallback covers a view
// without actions or a group without that name.
int32_t action_state_int(GtkTextView *view, const char *name, int32_t fallback)
{
    GSimpleActionGroup *group = view_actions(view);
    GAction *action = group ? g_action_map_lookup_action(G_ACTION_MAP(group), name) : nullptr;
    g_autoptr(GVariant) state = action ? g_action_get_state(action) : nullptr;
    return state ? g_variant_get_int32(state) : fallback;
}

/* ---- handlers of the actions and the buffer ---- */

void rtedit_on_format_action(GSimpleAction *action, GVariant *, gpointer data)
{
    // Without a selection there is nothing to toggle. The pending style is not used here;
    // rtedit_sync_actions disables the format actions in that case.
    GtkTextView *view = GTK_TEXT_VIEW(data);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        return;
    const char *name = g_action_get_name(G_ACTION(action));
    for (const RtFormat &format : rt_formats) {
        if (g_strcmp0(format.action, name) != 0)
            continue;
        // A selection that has the format throughout loses it; one that has it partly or not at
        // all gets it everywhere. With "ab" bold in the selection "abcd", the first activation
        // makes all four bold and the second makes all four plain.
        GtkTextTag *tag = lookup_tag(buffer, format.tag);
        if (tag_covers(tag, &start, &end))
            gtk_text_buffer_remove_tag(buffer, tag, &start, &end);
        else
            gtk_text_buffer_apply_tag(buffer, tag, &start, &end);
    }
    rtedit_sync_actions(view);
}

void rtedit_on_size_action(GSimpleAction *, GVariant *parameter, gpointer data)
{
    GtkTextView *view = GTK_TEXT_VIEW(data);
    int32_t size = parameter ? g_variant_get_int32(parameter) : RT_DEFAULT_SIZE;
    // The default size is stored as no size at all, so 10 and values outside 1..255 take size tags
    // away instead of adding one. The mask still names the size bits, so a pending default also
    // overrides the larger size of a neighbour.
    if (size < 1 || size > 255 || size == RT_DEFAULT_SIZE) {
        rtedit_apply_attr(view, KEY_SIZE, SIZE_ATTR_MASK, 0, nullptr);
        return;
    }
    // The same size goes along twice: as packed bits for the pending style and as a tag for a
    // selection. For 14 points the bits are 14 shifted by 8, or 0xE00.
    rtedit_apply_attr(view, KEY_SIZE, SIZE_ATTR_MASK, (RtStyle)size << RT_SIZE_SHIFT,
                      rtedit_size_tag(gtk_text_view_get_buffer(view), size));
}

void rtedit_on_color_action(GSimpleAction *, GVariant *parameter, gpointer data)
{
    GtkTextView *view = GTK_TEXT_VIEW(data);
    int32_t color = parameter ? g_variant_get_int32(parameter) : -1;
    // A negative value, -1 in the menu, stands for the box colour: colour tags go and the colour
    // flag is cleared.
    if (color < 0) {
        rtedit_apply_attr(view, KEY_COLOR, COLOR_ATTR_MASK, 0, nullptr);
        return;
    }
    uint32_t rgb = (uint32_t)color & 0xFFFFFF;
    rtedit_apply_attr(view, KEY_COLOR, COLOR_ATTR_MASK,
                      ((RtStyle)rgb << RT_COLOR_SHIFT) | RT_COLOR_SET,
                      rtedit_color_tag(gtk_text_view_get_buffer(view), rgb));
}

/* Typed or pasted text takes the style of its neighbours, or the pending
 * style when it lands where that waits. */
void rtedit_on_insert_text(GtkTextBuffer *buffer, GtkTextIter *location, char *text, int length,
                           gpointer data)
{
    GtkTextView *view = GTK_TEXT_VIEW(data);
    // This runs after the default handler, so location is already behind the new text, and its
    // start is found by going back. Iters count characters while length counts bytes: "é" is 2
    // bytes but one step back.
    glong chars = g_utf8_strlen(text, length);
    int32_t end_offset = gtk_text_iter_get_offset(location);
    GtkTextIter start = *location;
    gtk_text_iter_backward_chars(&start, (int)chars);
    GtkTextIter end = *location;
    // An empty insertion has no range to style, and must not touch the pending style.
    if (gtk_text_iter_equal(&start, &end))
        return;
    // The neighbours are those outside the insertion: the character before its start, or else the
    // one after its end.
    RtStyle style = style_beside(buffer, &start, &end);
    RtPending *pending = view_pending(view);
    if (pending && pending->mask != 0 && pending->offset == gtk_text_iter_get_offset(&start)) {
        // Bits in the mask come from the pending style, the rest from the neighbour: a pending
        // size next to bold red text gives bold red text in the new size.
        style = (style & ~(RtStyle)pending->mask) | ((RtStyle)pending->value & pending->mask);
        // Moving the waiting place behind the insertion keeps the style going for the next key:
        // pending at 5, one typed letter ends at 6, and the next letter starts at 6.
        pending->offset = end_offset;
    }
    rtedit_apply_style_range(buffer, &start, &end, style);
    /* Later handlers get a valid iter at the end of the insertion. */
    gtk_text_buffer_get_iter_at_offset(buffer, location, end_offset);
}

// Cursor and selection moves arrive as changes of these two marks; other marks are ignored, as
// they do not affect the action states.
void rtedit_on_mark_set(GtkTextBuffer *buffer, GtkTextIter *, GtkTextMark *mark, gpointer data)
{
    if (mark == gtk_text_buffer_get_insert(buffer) ||
        mark == gtk_text_buffer_get_selection_bound(buffer))
        rtedit_sync_actions(GTK_TEXT_VIEW(data));
}

void rtedit_load_run_cb(const char *text, int64_t length, RtStyle style, gpointer data)
{
    GtkTextBuffer *buffer = GTK_TEXT_BUFFER(data);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // The start is kept as an offset, because inserting text invalidates iters taken before it.
    int32_t offset = gtk_text_iter_get_offset(&end);
    gtk_text_buffer_insert(buffer, &end, text, (int)length);
    GtkTextIter start;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, offset);
    gtk_text_buffer_get_end_iter(buffer, &end);
    // Every run sets its full style, even style 0, so no tag of the run before can carry over. The
    // insert handler is blocked meanwhile by rtedit_load.
    rtedit_apply_style_range(buffer, &start, &end, style);
}

void rtedit_on_right_click(GtkGestureClick *gesture, int, double x, double y, gpointer data)
{
    GtkTextView *view = GTK_TEXT_VIEW(data);
    // Claiming the click in the capture phase keeps the text view's own gestures from handling it
    // and opening the built-in menu.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    int bx, by;
    gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_WIDGET, (int)x, (int)y, &bx,
                                          &by);
    GtkTextIter at;
    gtk_text_view_get_iter_at_location(view, &at, bx, by);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    // A click outside the selection moves the cursor there, so the menu acts on the clicked place.
    // A click inside it or on either edge keeps the selection, which the cut, copy and format rows
    // need.
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end) ||
        gtk_text_iter_compare(&at, &start) < 0 || gtk_text_iter_compare(&at, &end) > 0)
        gtk_text_buffer_place_cursor(buffer, &at);
    rtmenu_popup(view, x, y);
}

gboolean rtedit_on_menu_key(GtkWidget *widget, GVariant *, gpointer)
{
    GtkTextView *view = GTK_TEXT_VIEW(widget);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    GdkRectangle rect;
    gtk_text_view_get_iter_location(view, &cursor, &rect);
    int x, y;
    // The popover opens at the lower left corner of the cursor's character. The location is in
    // buffer coordinates, which differ from the widget's when the text is scrolled, and
    // rtmenu_popup expects the widget's.
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, rect.x,
                                          rect.y + rect.height, &x, &y);
    rtmenu_popup(view, x, y);
    return TRUE;
}

} // namespace

/* ---- tags and styles ---- */

uint32_t rt_rgb_pack(double r, double g, double b)
{
    return color_pack_rgb(r, g, b);
}

// Gives the one tag of a size, making it on first use; its name ties it to the size, so a second
// one is never created in the same table. The scale is relative to the view's font: 14 points give
// 1.4, so a new base size from rtedit_set_base_style resizes the styled text too.
GtkTextTag *rtedit_size_tag(GtkTextBuffer *buffer, int32_t size)
{
    char name[32];
    g_snprintf(name, sizeof name, "rt-size-%d", size);
    GtkTextTag *tag = lookup_tag(buffer, name);
    if (!tag) {
        tag = gtk_text_buffer_create_tag(buffer, name, "scale", size / (double)RT_DEFAULT_SIZE,
                                         nullptr);
        g_object_set_data(G_OBJECT(tag), KEY_SIZE, GINT_TO_POINTER(size));
    }
    return tag;
}

GtkTextTag *rtedit_color_tag(GtkTextBuffer *buffer, uint32_t rgb)
{
    // Bits above the 24 of the colour would make a second tag name for the same colour and spoil
    // the stored value, so they are cut first.
    rgb &= 0xFFFFFF;
    char name[32];
    g_snprintf(name, sizeof name, "rt-color-%06x", rgb);
    GtkTextTag *tag = lookup_tag(buffer, name);
    if (!tag) {
        GdkRGBA rgba = {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f,
                        (rgb & 0xff) / 255.0f, 1.0f};
        tag = gtk_text_buffer_create_tag(buffer, name, "foreground-rgba", &rgba, nullptr);
        // Stored plus 1: 0x000000 becomes 1 and stays distinct from a tag without this key.
        g_object_set_data(G_OBJECT(tag), KEY_COLOR, GUINT_TO_POINTER(rgb + 1));
    }
    return tag;
}

// Rebuilds the packed style of the character after iter from its tags. The four formats are found
// by tag name, size and colour by the data on the tags, so foreign tags have no effect.
RtStyle rtedit_style_at_iter(GtkTextBuffer *buffer, const GtkTextIter *iter)
{
    RtStyle style = 0;
    for (const RtFormat &format : rt_formats) {
        GtkTextTag *tag = lookup_tag(buffer, format.tag);
        if (tag && gtk_text_iter_has_tag(iter, tag))
            style |= format.mask;
    }
    /* Lowest priority first: the last size and colour win. */
    GSList *tags = gtk_text_iter_get_tags(iter);
    for (GSList *l = tags; l; l = l->next) {
        GObject *tag = G_OBJECT(l->data);
        gpointer size_data = g_object_get_data(tag, KEY_SIZE);
        if (size_data) {
            // Each size tag first clears the size found before it. With tags for 12 and 18 points
            // on the same character, the one of higher priority decides, as it does on screen.
            int32_t size = GPOINTER_TO_INT(size_data);
            style &= ~RT_SIZE_MASK;
            if (size >= 1 && size <= 255 && size != RT_DEFAULT_SIZE)
                style |= (RtStyle)size << RT_SIZE_SHIFT;
        }
        guint color = GPOINTER_TO_UINT(g_object_get_data(tag, KEY_COLOR));
        if (color)
            style = (style & ~RT_COLOR_MASK) |
                    ((RtStyle)((color - 1) & 0xFFFFFF) << RT_COLOR_SHIFT) | RT_COLOR_SET;
    }
    // The list belongs to the caller, the tags in it do not, so only the list is freed.
    g_slist_free(tags);
    return style;
}

// Makes style the whole style of the range: all tags go first, of whatever origin, and those for
// the set bits come back. Without that step an old size or colour would stay beneath the new one
// and could win by priority.
void rtedit_apply_style_range(GtkTextBuffer *buffer, const GtkTextIter *start,
                              const GtkTextIter *end, RtStyle style)
{
    gtk_text_buffer_remove_all_tags(buffer, start, end);
    for (const RtFormat &format : rt_formats)
        if (style & format.mask)
            gtk_text_buffer_apply_tag_by_name(buffer, format.tag, start, end);
    if (rt_style_size(style))
        gtk_text_buffer_apply_tag(buffer, rtedit_size_tag(buffer, rt_style_size(style)), start,
                                  end);
    if (style & RT_COLOR_SET)
        gtk_text_buffer_apply_tag(buffer, rtedit_color_tag(buffer, rt_style_color(style)), start,
                                  end);
}

namespace {

// Carries the searched key and the result through the tag table's foreach callback. The array
// borrows the tags; the table owns them.
struct TagCollect {
    const char *key;
    GPtrArray *tags;
};

void rtmenu_collect_tags_cb(GtkTextTag *tag, gpointer data)
{
    TagCollect *collect = (TagCollect *)data;
    if (g_object_get_data(G_OBJECT(tag), collect->key))
        g_ptr_array_add(collect->tags, tag);
}

} // namespace

// Sets one attribute, size or colour, on the selection or as pending style at the cursor. A
// selection uses tag and the cursor uses value, so both must describe the same thing; a null tag
// goes with value 0 and means the default.
void rtedit_apply_attr(GtkTextView *view, const char *key, RtStyle mask, RtStyle value,
                       GtkTextTag *tag)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
        // A selection may mix several sizes or colours, and each has its own tag, so every tag of
        // this kind is taken off before the new one goes on. Leaving one would let tag priority
        // decide which is seen.
        g_autoptr(GPtrArray) tags = g_ptr_array_new();
        TagCollect collect = {key, tags};
        gtk_text_tag_table_foreach(gtk_text_buffer_get_tag_table(buffer), rtmenu_collect_tags_cb,
                                   &collect);
        for (guint i = 0; i < tags->len; i++)
            gtk_text_buffer_remove_tag(buffer, GTK_TEXT_TAG(tags->pdata[i]), &start, &end);
        if (tag)
            gtk_text_buffer_apply_tag(buffer, tag, &start, &end);
    } else if (RtPending *pending = view_pending(view)) {
        GtkTextIter cursor;
        gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
        int32_t offset = gtk_text_iter_get_offset(&cursor);
        // At the same place, choices add up: 18 points and then red leave both waiting, and a
        // second size replaces the first. After the cursor has moved, an old choice is dropped and
        // a new one starts.
        if (pending->offset == offset) {
            pending->mask = (int64_t)((RtStyle)pending->mask | mask);
            pending->value = (int64_t)(((RtStyle)pending->value & ~mask) | (value & mask));
        } else {
            pending->mask = (int64_t)mask;
            pending->value = (int64_t)(value & mask);
            pending->offset = offset;
        }
    }
    rtedit_sync_actions(view);
}

// Derives all action states from the buffer, so the menu shows what is really there. Called after
// each change by an action, on cursor moves and before the menu's size and colour pages are built.
void rtedit_sync_actions(GtkTextView *view)
{
    GSimpleActionGroup *group = view_actions(view);
    if (!group)
        return;
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    bool selection = gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
    for (const RtFormat &format : rt_formats) {
        GAction *action = g_action_map_lookup_action(G_ACTION_MAP(group), format.action);
        if (!action)
            continue;
        // Formats need a selection, so without one they are disabled and shown as off, even inside
        // bold text.
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), selection);
        bool on = selection && tag_covers(lookup_tag(buffer, format.tag), &start, &end);
        g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(on));
    }

    RtStyle style;
    if (selection) {
        // A mixed selection reports the size and colour of its first character.
        style = rtedit_style_at_iter(buffer, &start);
    } else {
        /* No selection: start is the cursor. */
        style = style_beside(buffer, &start, &start);
        RtPending *pending = view_pending(view);
        // The states show what typing here would give, by the same rule as rtedit_on_insert_text.
        // With mask 0 this changes nothing, so an empty pending style needs no check of its own.
        if (pending && pending->offset == gtk_text_iter_get_offset(&start))
            style = (style & ~(RtStyle)pending->mask) | ((RtStyle)pending->value & pending->mask);
    }
    int32_t size = rt_style_size(style);
    set_action_state(group, "size", g_variant_new_int32(size ? size : RT_DEFAULT_SIZE));
    set_action_state(group, "color",
                     g_variant_new_int32((style & RT_COLOR_SET) ? (int32_t)rt_style_color(style)
                                                                : -1));
}

/* ---- attaching, loading and saving ---- */

void rtedit_attach(GtkTextView *view)
{
    // Call once per view, before the other functions: a second call would connect every handler
    // again. Tags and handlers go to the buffer the view has at this moment, so set the buffer
    // first.
    g_return_if_fail(GTK_IS_TEXT_VIEW(view));
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    struct FixedTag {
        const char *name;
        const char *property;
        int value;
    } const fixed[] = {
        {"rt-bold", "weight", PANGO_WEIGHT_BOLD},
        {"rt-italic", "style", PANGO_STYLE_ITALIC},
        {"rt-underline", "underline", PANGO_UNDERLINE_SINGLE},
        {"rt-strike", "strikethrough", TRUE},
    };
    // One loop serves four properties, because weight, the two enums and the boolean are each
    // passed as an int in the variable arguments. Tags already in the table are kept, as their
    // names must be unique.
    for (const FixedTag &tag : fixed)
        if (!lookup_tag(buffer, tag.name))
            gtk_text_buffer_create_tag(buffer, tag.name, tag.property, tag.value, nullptr);

    GSimpleActionGroup *group = g_simple_action_group_new();
    for (const RtFormat &format : rt_formats) {
        // The group takes its own reference to the action, and the automatic one ends with each
        // turn of the loop.
        g_autoptr(GSimpleAction) action =
            g_simple_action_new_stateful(format.action, nullptr, g_variant_new_boolean(FALSE));
        g_signal_connect(action, "activate", G_CALLBACK(rtedit_on_format_action), view);
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    }
    // Size and colour take an int32 parameter and carry an int32 state, which the menu pages read
    // for their ticks. The colour starts at -1, the box colour.
    g_autoptr(GSimpleAction) size = g_simple_action_new_stateful(
        "size", G_VARIANT_TYPE_INT32, g_variant_new_int32(RT_DEFAULT_SIZE));
    g_signal_connect(size, "activate", G_CALLBACK(rtedit_on_size_action), view);
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(size));
    g_autoptr(GSimpleAction) color =
        g_simple_action_new_stateful("color", G_VARIANT_TYPE_INT32, g_variant_new_int32(-1));
    g_signal_connect(color, "activate", G_CALLBACK(rtedit_on_color_action), view);
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(color));
    gtk_widget_insert_action_group(GTK_WIDGET(view), "fmt", G_ACTION_GROUP(group));
    // The widget holds its own reference to the group; this hands over the one from creation, so
    // the group can be reached from the view and lives as long as it.
    g_object_set_data_full(G_OBJECT(view), KEY_ACTIONS, group, g_object_unref);
    // Zeroed memory is a valid start: mask 0 means that no style waits.
    g_object_set_data_full(G_OBJECT(view), KEY_PENDING, g_new0(RtPending, 1), g_free);

    GtkEventController *shortcuts = gtk_shortcut_controller_new();
    // The shortcuts name the actions instead of calling handlers, so a disabled action also blocks
    // its shortcut.
    for (const RtFormat &format : rt_formats) {
        g_autofree char *name = g_strdup_printf("fmt.%s", format.action);
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(shortcuts),
            gtk_shortcut_new(gtk_shortcut_trigger_parse_string(format.accel),
                             gtk_named_action_new(name)));
    }
    gtk_widget_add_controller(GTK_WIDGET(view), shortcuts);

    GtkGesture *click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    // The capture phase lets this gesture see the press before the text view's own ones, so that
    // it can claim it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect(click, "pressed", G_CALLBACK(rtedit_on_right_click), view);
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(click));

    GtkEventController *menu_keys = gtk_shortcut_controller_new();
    // Also in the capture phase, so these keys reach our menu before the view's own key bindings
    // for its built-in one.
    gtk_event_controller_set_propagation_phase(menu_keys, GTK_PHASE_CAPTURE);
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(menu_keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Shift>F10|Menu"),
                         gtk_callback_action_new(rtedit_on_menu_key, nullptr, nullptr)));
    gtk_widget_add_controller(GTK_WIDGET(view), menu_keys);

    g_signal_connect(buffer, "mark-set", G_CALLBACK(rtedit_on_mark_set), view);
    // Connected after the default handler, because rtedit_on_insert_text needs the text in the
    // buffer and location moved to its end.
    g_signal_connect_after(buffer, "insert-text", G_CALLBACK(rtedit_on_insert_text), view);
    rtedit_sync_actions(view);
}

void rtedit_load(GtkTextView *view, const char *rich, const char *plain)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    // The handler would give each loaded run the style of its neighbours or a pending one, so it
    // is blocked while the buffer is filled. Blocking and unblocking match by function and data,
    // so view must be the one given at connection.
    g_signal_handlers_block_by_func(buffer, (gpointer)rtedit_on_insert_text, view);
    // The runs are appended at the end, so the buffer has to be empty first.
    gtk_text_buffer_set_text(buffer, "", 0);
    // A failed parse has called nothing, so the buffer is still empty and the plain text takes
    // over; without that either, the buffer stays empty.
    if (!rich || !richtext_parse(rich, rtedit_load_run_cb, buffer))
        gtk_text_buffer_set_text(buffer, plain ? plain : "", -1);
    g_signal_handlers_unblock_by_func(buffer, (gpointer)rtedit_on_insert_text, view);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_place_cursor(buffer, &start);
}

// Returns null when no text carries a style, an empty buffer included; then the plain contents say
// it all. The caller frees the result.
char *rtedit_serialize(GtkTextView *view)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    RichTextWriter *writer = richtext_writer_new();
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(buffer, &at);
    while (!gtk_text_iter_is_end(&at)) {
        GtkTextIter next = at;
        // With a null tag this stops at the next change of any tag, so each piece has one style
        // and its first character speaks for it. Bold "ab" before plain "cd" gives 0..2 and 2..4.
        // Without further changes it stops at the buffer's end, which ends the loop.
        gtk_text_iter_forward_to_tag_toggle(&next, nullptr);
        g_autofree char *text = gtk_text_buffer_get_text(buffer, &at, &next, FALSE);
        richtext_writer_append(writer, text, -1, rtedit_style_at_iter(buffer, &at));
        at = next;
    }
    return richtext_writer_finish(writer);
}

void rtedit_set_base_style(GtkTextView *view, double size_px, double r, double g, double b)
{
    GtkCssProvider *provider =
        (GtkCssProvider *)g_object_get_data(G_OBJECT(view), KEY_FONT_CSS);
    // The provider is made once and reloaded on later calls, so changes such as a new zoom do not
    // pile up style sheets on the view. Its priority, one above the application's, lets it win
    // over the program's own rules.
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(view)),
                                       GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        g_object_set_data_full(G_OBJECT(view), KEY_FONT_CSS, provider, g_object_unref);
    }
    /* CSS numbers take a point whatever the locale. */
    char size[G_ASCII_DTOSTR_BUF_SIZE];
    // A size that is not finite becomes 0, as "nan" or "inf" would not be valid CSS. 13.333 is
    // written as 13.33.
    g_ascii_formatd(size, sizeof size, "%.2f", isfinite(size_px) ? size_px : 0);
    g_autofree char *css = g_strdup_printf(
        "textview, textview text { font-family: %s; font-size: %spx; color: rgb(%d,%d,%d); }",
        FONT_FAMILIES, size, color_byte(r), color_byte(g), color_byte(b));
    gtk_css_provider_load_from_data(provider, css, -1);
    g_object_set_data(G_OBJECT(view), KEY_BASE_RGB, GUINT_TO_POINTER(rt_rgb_pack(r, g, b) + 1));
}

/* ---- the context popover ---- */

/* The symbolic icon of an icon name of the program's bundle. */
GtkWidget *symbolic_image_new(const char *name)
{
    g_autofree char *icon_name = g_strconcat(name, "-symbolic", nullptr);
    return gtk_image_new_from_icon_name(icon_name);
}

namespace {

// Null before the first opening and again after the view has lost its root.
GtkWidget *view_popover(GtkTextView *view)
{
    return (GtkWidget *)g_object_get_data(G_OBJECT(view), KEY_MENU);
}

/* The popover leaves with the view's window: a text view takes only its own
 * kinds of children when it is disposed, so the popover goes when the view
 * loses its root, and the next opening makes it anew. */
void rtmenu_on_view_destroy(GtkWidget *widget, GParamSpec *, gpointer)
{
    // The signal also comes when the view gains a root; only the loss matters.
    if (gtk_widget_get_root(widget))
        return;
    GtkWidget *popover = view_popover(GTK_TEXT_VIEW(widget));
    // The popover is forgotten before it is unparented, so that no later look-up finds a dead
    // widget. The handler goes too, since the next rtmenu_popup connects it again along with a new
    // popover.
    g_object_set_data(G_OBJECT(widget), KEY_MENU, nullptr);
    g_signal_handlers_disconnect_by_func(widget, (gpointer)rtmenu_on_view_destroy, nullptr);
    if (popover)
        gtk_widget_unparent(popover);
}

gboolean rtmenu_transition_tick(GtkWidget *stack, GdkFrameClock *, gpointer)
{
    GtkWidget *popover = gtk_widget_get_ancestor(stack, GTK_TYPE_POPOVER);
    // The pages differ in size and the stack follows the visible one, so the popover is presented
    // anew on each frame while the page slides, to keep its size and place in step.
    if (popover)
        gtk_popover_present(GTK_POPOVER(popover));
    if (gtk_stack_get_transition_running(GTK_STACK(stack)))
        return G_SOURCE_CONTINUE;
    // Clearing the id lets the next page change start a new callback.
    g_object_set_data(G_OBJECT(stack), KEY_TICK, nullptr);
    return G_SOURCE_REMOVE;
}

void rtmenu_show_page(GtkStack *stack, const char *name)
{
    GtkWidget *page = gtk_stack_get_child_by_name(stack, name);
    if (!page)
        return;
    // The page becomes visible before the focus moves, as focus goes to widgets that are shown.
    // The move lets the keyboard go on inside the new page.
    gtk_stack_set_visible_child(stack, page);
    gtk_widget_child_focus(page, GTK_DIR_TAB_FORWARD);
    GtkWidget *popover = gtk_widget_get_ancestor(GTK_WIDGET(stack), GTK_TYPE_POPOVER);
    if (popover)
        gtk_popover_present(GTK_POPOVER(popover));
    // One callback is enough: if the user changes page during a slide, the running one goes on
    // until the last transition ends.
    if (!g_object_get_data(G_OBJECT(stack), KEY_TICK)) {
        guint id = gtk_widget_add_tick_callback(GTK_WIDGET(stack), rtmenu_transition_tick,
                                                nullptr, nullptr);
        g_object_set_data(G_OBJECT(stack), KEY_TICK, GUINT_TO_POINTER(id));
    }
}

gboolean rtmenu_on_key(GtkEventControllerKey *, guint keyval, guint, GdkModifierType,
                       gpointer data)
{
    if (keyval != GDK_KEY_Escape)
        return FALSE;
    GtkStack *stack = GTK_STACK(data);
    GtkWidget *page = gtk_stack_get_visible_child(stack);
    const char *back = page ? (const char *)g_object_get_data(G_OBJECT(page), KEY_BACK) : nullptr;
    // On the main page Escape is left unhandled, so the popover closes itself. On the others it
    // goes one page up: from "custom" to "color", then to "main".
    if (!back)
        return FALSE;
    rtmenu_show_page(stack, back);
    return TRUE;
}

void rtmenu_on_page_row_clicked(GtkButton *button, gpointer stack)
{
    const char *page = (const char *)g_object_get_data(G_OBJECT(button), KEY_PAGE);
    if (page)
        rtmenu_show_page(GTK_STACK(stack), page);
}

void close_popover_of(GtkWidget *widget)
{
    GtkWidget *popover = gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER);
    if (popover)
        gtk_popover_popdown(GTK_POPOVER(popover));
}

// Runs a row's action on the view, not on the button: the "fmt" group sits on the view, and the
// clipboard rows name actions of the text view itself. A null parameter is right for rows without
// one. The row keeps its reference to the parameter, so it can be clicked again.
void rtmenu_on_action_row_clicked(GtkButton *button, gpointer view)
{
    const char *action = (const char *)g_object_get_data(G_OBJECT(button), KEY_ACTION);
    GVariant *param = (GVariant *)g_object_get_data(G_OBJECT(button), KEY_PARAM);
    close_popover_of(GTK_WIDGET(button));
    if (action)
        gtk_widget_activate_action_variant(GTK_WIDGET(view), action, param);
}

void rtmenu_on_custom_color_apply(GtkButton *button, gpointer view)
{
    GtkColorChooser *chooser =
        GTK_COLOR_CHOOSER(g_object_get_data(G_OBJECT(button), KEY_CHOOSER));
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(chooser, &rgba);
    close_popover_of(GTK_WIDGET(button));
    // Goes through the same action as the palette rows, so a chosen colour reaches the selection
    // or the pending style in the same way.
    gtk_widget_activate_action_variant(
        GTK_WIDGET(view), "fmt.color",
        g_variant_new_int32((int32_t)rt_rgb_pack(rgba.red, rgba.green, rgba.blue)));
}

void rtmenu_swatch_draw(GtkDrawingArea *area, cairo_t *cr, int width, int height, gpointer data)
{
    uint32_t rgb = GPOINTER_TO_UINT(data);
    // One pixel is kept free for the outline, half of whose width lies outside the circle: 14 by
    // 14 gives radius 6. Areas of 2 pixels or less leave nothing to draw.
    double radius = MIN(width, height) / 2.0 - 1;
    if (radius <= 0)
        return;
    cairo_arc(cr, width / 2.0, height / 2.0, radius, 0, 2 * G_PI);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
    // The path is preserved because the outline below strokes the same circle. The outline uses
    // the theme's text colour, faded, so that a swatch close to the background can still be seen.
    cairo_fill_preserve(cr);
    GdkRGBA fg;
    gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(area)), &fg);
    cairo_set_source_rgba(cr, fg.red, fg.green, fg.blue, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

GtkWidget *swatch_new(uint32_t rgb)
{
    GtkWidget *area = gtk_drawing_area_new();
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), 14);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), 14);
    gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
    // The colour travels inside the data pointer itself, so there is nothing to allocate or free.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), rtmenu_swatch_draw,
                                   GUINT_TO_POINTER(rgb & 0xFFFFFF), nullptr);
    return area;
}

GtkWidget *row_button_new(GtkWidget *content)
{
    GtkWidget *button = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_widget_add_css_class(button, "menu-popover-item");
    gtk_button_set_child(GTK_BUTTON(button), content);
    return button;
}

GtkWidget *start_label_new(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // The label takes the spare width, which pushes a hint or arrow after it to the far end of the
    // row.
    gtk_widget_set_hexpand(label, TRUE);
    return label;
}

/* A menu row: icon, label, and the shortcut hint dimmed after it; a row that
 * opens a page ends with an arrow. */
GtkWidget *menu_row_new(const char *icon, const char *label, const char *hint, bool opens_page)
{
    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_append(GTK_BOX(content), symbolic_image_new(icon));
    gtk_box_append(GTK_BOX(content), start_label_new(label));
    if (hint) {
        GtkWidget *text = gtk_label_new(hint);
        gtk_widget_add_css_class(text, "dim-label");
        gtk_box_append(GTK_BOX(content), text);
    }
    if (opens_page) {
        GtkWidget *arrow = symbolic_image_new("nav-next-page");
        gtk_widget_add_css_class(arrow, "dim-label");
        gtk_box_append(GTK_BOX(content), arrow);
    }
    return row_button_new(content);
}

// The page name is stored as a pointer and not copied, so it must outlive the row; the callers
// pass string literals.
void page_row_connect(GtkWidget *row, GtkStack *stack, const char *page)
{
    g_object_set_data(G_OBJECT(row), KEY_PAGE, (gpointer)page);
    g_signal_connect(row, "clicked", G_CALLBACK(rtmenu_on_page_row_clicked), stack);
}

/* Appends to page a row that opens the page target. */
void page_row_add(GtkWidget *page, GtkStack *stack, const char *icon, const char *label,
                  const char *target)
{
    GtkWidget *row = menu_row_new(icon, label, nullptr, true);
    page_row_connect(row, stack, target);
    gtk_box_append(GTK_BOX(page), row);
}

// Makes a page that starts with a row leading back to the page named by back. That name is kept on
// the page as well, so Escape and the row lead to the same place; it is not copied and must
// outlive the page.
GtkWidget *rtmenu_page_new(GtkStack *stack, const char *title, const char *back)
{
    GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(page, "menu-page");
    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget *arrow = symbolic_image_new("nav-next-page");
    // The forward arrow is reused for going back, with a style class to mirror it.
    gtk_widget_add_css_class(arrow, "icon-mirror-h");
    gtk_box_append(GTK_BOX(content), arrow);
    GtkWidget *heading = start_label_new(title);
    gtk_widget_add_css_class(heading, "heading");
    gtk_box_append(GTK_BOX(content), heading);
    GtkWidget *button = row_button_new(content);
    gtk_widget_set_tooltip_text(button, _("Back"));
    page_row_connect(button, stack, back);
    gtk_box_append(GTK_BOX(page), button);
    gtk_box_append(GTK_BOX(page), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    g_object_set_data(G_OBJECT(page), KEY_BACK, (gpointer)back);
    return page;
}

GtkWidget *rtmenu_check_row_new(const char *label, bool ticked, int64_t color)
{
    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    static const char *const tick_names[] = {"object-select-symbolic", "emblem-ok-symbolic",
                                             nullptr};
    GtkWidget *tick =
        gtk_image_new_from_icon_name(icon_theme_pick(tick_names, "object-select-symbolic"));
    // An unticked row keeps its tick image, fully transparent, so that labels and swatches of all
    // rows line up.
    gtk_widget_set_opacity(tick, ticked ? 1.0 : 0.0);
    gtk_box_append(GTK_BOX(content), tick);
    // Negative means a row without a swatch; 0 is black and does get one.
    if (color >= 0)
        gtk_box_append(GTK_BOX(content), swatch_new((uint32_t)color));
    gtk_box_append(GTK_BOX(content), start_label_new(label));
    return row_button_new(content);
}

/* A row activates an action of the view on a click, with the parameter when
 * has_param is set. */
void rtmenu_action_row_new(GtkTextView *view, GtkWidget *row, const char *action,
                           bool has_param, int32_t param)
{
    if (has_param)
        g_object_set_data_full(G_OBJECT(row), KEY_PARAM,
                               g_variant_ref_sink(g_variant_new_int32(param)),
                               (GDestroyNotify)g_variant_unref);
    g_object_set_data(G_OBJECT(row), KEY_ACTION, (gpointer)action);
    // This enables the row, so a caller that wants it disabled has to say so after this call.
    gtk_widget_set_sensitive(row, TRUE);
    g_signal_connect(row, "clicked", G_CALLBACK(rtmenu_on_action_row_clicked), view);
}

void add_separator(GtkWidget *page)
{
    gtk_box_append(GTK_BOX(page), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
}

GtkWidget *main_page_new(GtkTextView *view, GtkStack *stack)
{
    // Read once while building: rtmenu_popup builds the pages anew on each opening, so the rows
    // match the selection at that time.
    bool selection = gtk_text_buffer_get_has_selection(gtk_text_view_get_buffer(view));
    GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(page, "menu-page");
    struct ClipboardRow {
        const char *icon;
        const char *label;
        const char *hint;
        const char *action;
        bool needs_selection;
    } const clipboard[] = {
        {"menu-cut", N_("Cut"), "Ctrl+X", "clipboard.cut", true},
        {"menu-copy", N_("Copy"), "Ctrl+C", "clipboard.copy", true},
        {"menu-paste", N_("Paste"), "Ctrl+V", "clipboard.paste", false},
        {"menu-select-all", N_("Select all"), "Ctrl+A", "selection.select-all", false},
    };
    for (const ClipboardRow &c : clipboard) {
        GtkWidget *row = menu_row_new(c.icon, _(c.label), c.hint, false);
        rtmenu_action_row_new(view, row, c.action, false, 0);
        gtk_widget_set_sensitive(row, selection || !c.needs_selection);
        gtk_box_append(GTK_BOX(page), row);
    }
    add_separator(page);
    for (const RtFormat &format : rt_formats) {
        GtkWidget *row = menu_row_new(format.icon, _(format.label), format.hint, false);
        char *name = g_strdup_printf("fmt.%s", format.action);
        // The name is built at run time and KEY_ACTION only points to it, so the row owns it under
        // this second key and frees it with itself.
        g_object_set_data_full(G_OBJECT(row), KEY_ACTION_NAME, name, g_free);
        rtmenu_action_row_new(view, row, name, false, 0);
        gtk_widget_set_sensitive(row, selection);
        gtk_box_append(GTK_BOX(page), row);
    }
    add_separator(page);
    page_row_add(page, stack, "menu-font-size", _("Font size"), "size");
    page_row_add(page, stack, "annot-color", _("Text color"), "color");
    return page;
}

GtkWidget *size_page_new(GtkTextView *view, GtkStack *stack)
{
    GtkWidget *page = rtmenu_page_new(stack, _("Font size"), "main");
    // The tick comes from the action state. A current size that is not in the list, such as 13,
    // leaves all rows unticked.
    int32_t current = action_state_int(view, "size", RT_DEFAULT_SIZE);
    for (int32_t size : rt_font_sizes) {
        g_autofree char *label = size == RT_DEFAULT_SIZE
                                     ? g_strdup_printf(_("%d pt (box default)"), size)
                                     : g_strdup_printf(_("%d pt"), size);
        GtkWidget *row = rtmenu_check_row_new(label, size == current, -1);
        rtmenu_action_row_new(view, row, "fmt.size", true, size);
        gtk_box_append(GTK_BOX(page), row);
    }
    return page;
}

/* The box colour as 0xRRGGBB, or -1 when none was set. */
int64_t base_color(GtkTextView *view)
{
    guint stored = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), KEY_BASE_RGB));
    // Undoes the shift by 1 from rtedit_set_base_style: stored 1 is black, stored 0 is no colour.
    return stored ? (int64_t)(stored - 1) : -1;
}

GtkWidget *color_page_new(GtkTextView *view, GtkStack *stack)
{
    GtkWidget *page = rtmenu_page_new(stack, _("Text color"), "main");
    int32_t current = action_state_int(view, "color", -1);
    int64_t base = base_color(view);
    // The state -1 means that the text follows the box colour. The swatch shows that colour, or
    // black when none is known, as a negative value would leave the swatch out.
    GtkWidget *row = rtmenu_check_row_new(_("Box color"), current == -1, base < 0 ? 0 : base);
    rtmenu_action_row_new(view, row, "fmt.color", true, -1);
    gtk_box_append(GTK_BOX(page), row);
    add_separator(page);
    bool in_palette = false;
    for (const RtSwatch &swatch : rt_palette)
        in_palette = in_palette || (int64_t)swatch.packed == current;
    // A colour from the chooser or a loaded document may be missing in the palette; it gets a
    // ticked row of its own, so the current colour can be seen. 0x123456 is labelled #123456,
    // which with its end takes 8 of the 16 bytes.
    if (current >= 0 && !in_palette) {
        char label[16];
        g_snprintf(label, sizeof label, "#%06X", (unsigned)current);
        row = rtmenu_check_row_new(label, true, current);
        rtmenu_action_row_new(view, row, "fmt.color", true, current);
        gtk_box_append(GTK_BOX(page), row);
    }
    for (const RtSwatch &swatch : rt_palette) {
        row = rtmenu_check_row_new(swatch.name, (int64_t)swatch.packed == current, swatch.packed);
        rtmenu_action_row_new(view, row, "fmt.color", true, (int32_t)swatch.packed);
        gtk_box_append(GTK_BOX(page), row);
    }
    add_separator(page);
    page_row_add(page, stack, "annot-color", _("More Colors..."), "custom");
    return page;
}

GtkWidget *custom_page_new(GtkTextView *view, GtkStack *stack)
{
    GtkWidget *page = rtmenu_page_new(stack, _("More Colors..."), "color");
    GtkWidget *chooser = gtk_color_chooser_widget_new();
    // Styles hold 24 bits of colour and no opacity, so none is offered.
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(chooser), FALSE);
    g_object_set(chooser, "show-editor", TRUE, nullptr);
    gtk_widget_set_margin_start(chooser, 8);
    gtk_widget_set_margin_end(chooser, 8);
    // The chooser starts from the current text colour, else the box colour, else black.
    int64_t preset = action_state_int(view, "color", -1);
    if (preset < 0)
        preset = MAX(base_color(view), 0);
    GdkRGBA rgba = {((preset >> 16) & 0xff) / 255.0f, ((preset >> 8) & 0xff) / 255.0f,
                    (preset & 0xff) / 255.0f, 1.0f};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &rgba);
    gtk_box_append(GTK_BOX(page), chooser);

    GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    gtk_widget_set_margin_top(buttons, 6);
    gtk_widget_set_margin_end(buttons, 8);
    GtkWidget *cancel = gtk_button_new_with_label(_("Cancel"));
    // Cancel only returns to the colour page; the menu stays open and the text is unchanged.
    page_row_connect(cancel, stack, "color");
    gtk_box_append(GTK_BOX(buttons), cancel);
    GtkWidget *apply = gtk_button_new_with_label(_("Apply"));
    gtk_widget_add_css_class(apply, "suggested-action");
    // A borrowed pointer: button and chooser sit on the same page and go together.
    g_object_set_data(G_OBJECT(apply), KEY_CHOOSER, chooser);
    g_signal_connect(apply, "clicked", G_CALLBACK(rtmenu_on_custom_color_apply), view);
    gtk_box_append(GTK_BOX(buttons), apply);
    gtk_box_append(GTK_BOX(page), buttons);
    return page;
}

} // namespace

// Opens the menu at a point in the view's widget coordinates. The popover is kept for later
// openings while the view has a root, but its contents are new each time, so ticks and enabled
// rows are never left from an earlier opening.
void rtmenu_popup(GtkTextView *view, double x, double y)
{
    GtkWidget *popover = view_popover(view);
    if (!popover) {
        popover = gtk_popover_new();
        gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
        gtk_widget_set_halign(popover, GTK_ALIGN_START);
        gtk_widget_set_parent(popover, GTK_WIDGET(view));
        g_object_set_data(G_OBJECT(view), KEY_MENU, popover);
        // Connected only together with a new popover; rtmenu_on_view_destroy disconnects it when
        // that popover goes.
        g_signal_connect(view, "notify::root", G_CALLBACK(rtmenu_on_view_destroy), nullptr);
    }
    GtkWidget *stack_widget = gtk_stack_new();
    GtkStack *stack = GTK_STACK(stack_widget);
    gtk_stack_set_transition_type(stack, GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
    // Each page keeps its own size; otherwise the short main page would be as large as the one
    // with the colour chooser.
    gtk_stack_set_hhomogeneous(stack, FALSE);
    gtk_stack_set_vhomogeneous(stack, FALSE);
    // This replaces the stack of the previous opening, which the popover lets go along with its
    // rows.
    gtk_popover_set_child(GTK_POPOVER(popover), stack_widget);

    gtk_stack_add_named(stack, main_page_new(view, stack), "main");
    // The pages after this read their ticks and the chooser's colour from the action states, so
    // those must be up to date before they are built.
    rtedit_sync_actions(view);
    gtk_stack_add_named(stack, size_page_new(view, stack), "size");
    gtk_stack_add_named(stack, color_page_new(view, stack), "color");
    gtk_stack_add_named(stack, custom_page_new(view, stack), "custom");
    gtk_stack_set_visible_child_name(stack, "main");

    GtkEventController *keys = gtk_event_controller_key_new();
    // In the capture phase Escape gets here before the widgets inside a page or the popover can
    // act on it.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(rtmenu_on_key), stack);
    gtk_widget_add_controller(stack_widget, keys);

    GdkRectangle at = {(int)x, (int)y, 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
    gtk_popover_popup(GTK_POPOVER(popover));
}
