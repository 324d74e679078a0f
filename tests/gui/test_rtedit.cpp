/* The rich-text editor on a text view: rich text loaded into tags and saved
 * back as the model writes it, format toggles, sizes and colours on a
 * selection, the pending style for typed text, the style typed text takes
 * from its neighbours, the shortcuts and the context popover. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>
#include <utility>
#include <vector>

#include "canvas/annot/richtext.h"
#include "canvas/annot/rtedit.h"
#include "gui/gui_support.h"

namespace {

// Drives one text view through the rtedit and rtmenu calls and checks the outcome as packed styles
// per character, action states and serialized text. The fixture gives a test its own window, view
// and buffer, attaches the editor in SetUp, and closes an open popover before the window in
// TearDown. Helpers move the cursor or selection, insert text and activate actions; the tests then
// read back the buffer and the object data kept on the view. Offsets count characters and shift
// with typed text, so later steps in a test depend on earlier ones. Tests that send real X keys or
// clicks must call show_focused first.
constexpr RtStyle size_of(int points)
{
    // The cast comes before the shift, so the shift is done in the width of RtStyle and not in
    // that of int.
    return (RtStyle)points << RT_SIZE_SHIFT;
}

constexpr RtStyle color_of(uint32_t rgb)
{
    // The flag keeps black apart from no colour: color_of(0) has no colour bits but still carries
    // RT_COLOR_SET, while a style of 0 means plain text.
    return ((RtStyle)rgb << RT_COLOR_SHIFT) | RT_COLOR_SET;
}

std::string body(const char *inner)
{
    // One paragraph holds everything, so inner must be markup that may stand inside a paragraph;
    // line breaks are written as br elements.
    return std::string("<body><p>") + inner + "</p></body>";
}

/* The model's own writing of the runs the parser reads from rich. */
std::string model_rewrite(const char *rich)
{
    RichTextWriter *writer = richtext_writer_new();
    // The lambda captures nothing, so it converts to a plain C callback, and the writer travels
    // through the user data pointer. The run's length is passed on because the text is not assumed
    // to end at the run's end.
    auto cb = [](const char *text, int64_t length, RtStyle style, gpointer data) {
        richtext_writer_append((RichTextWriter *)data, text, (gssize)length, style);
    };
    // An EXPECT and not an ASSERT: the function returns a value, which a fatal assertion does not
    // allow, and the writer is still finished after a failed parse.
    EXPECT_TRUE(richtext_parse(rich, cb, writer)) << rich;
    g_autofree char *out = richtext_writer_finish(writer);
    // A null result becomes the empty string, as in serialized(), so the two can be compared
    // directly.
    return out ? out : "";
}

// The pointers start as null because googletest runs TearDown even when SetUp stops at its
// assertion. TearDown tests them before use, so a run without a display fails with the message and
// does not crash.
class RtEdit : public ::testing::Test {
protected:
    GtkWidget *window = nullptr;
    GtkTextView *view = nullptr;
    GtkTextBuffer *buffer = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        view = GTK_TEXT_VIEW(gtk_text_view_new());
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        // The buffer belongs to the view and no reference is taken, so it must not be used once
        // the window is destroyed.
        buffer = gtk_text_view_get_buffer(view);
        // Attached before a test loads text or activates an action, since the helpers rely on what
        // the editor keeps on the view.
        rtedit_attach(view);
    }

    void TearDown() override
    {
        /* An open popover holds the pointer: closed before its window goes,
         * else GDK keeps the grab and the clicks of later tests go nowhere. */
        if (view && popover() && gtk_widget_get_visible(popover())) {
            gtk_popover_popdown(GTK_POPOVER(popover()));
            // The popdown needs the main loop to take effect, so events run before the window is
            // destroyed.
            run_pending_events(50);
        }
        if (window)
            gtk_window_destroy(GTK_WINDOW(window));
        run_pending_events(50);
    }

    // Gives the style of the character that follows the offset, not the style that typing there
    // would take. For "ab" with a bold b, offset 1 gives RT_BOLD.
    RtStyle style_at(int offset)
    {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer, &iter, offset);
        return rtedit_style_at_iter(buffer, &iter);
    }

    std::string text()
    {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        g_autofree char *t = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
        // The returned string is built before g_autofree releases t, so the copy is complete.
        return t;
    }

    // The insertion cursor lands on from and the selection bound on to. Equal offsets leave no
    // selection, which is how cursor_at works.
    void select(int from, int to)
    {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, to);
        gtk_text_buffer_select_range(buffer, &a, &b);
    }

    void cursor_at(int offset)
    {
        select(offset, offset);
    }

    /* Text typed at the cursor, through the buffer's interactive insert. */
    void type(const char *t)
    {
        // The interactive insert does not delete selected text first, unlike a key press in the
        // view, so callers place a bare cursor before typing.
        gtk_text_buffer_insert_interactive_at_cursor(buffer, t, -1, TRUE);
    }

    // Takes the action name with its "fmt." prefix, while state() and enabled() ask the group
    // itself and use the bare name, such as "bold".
    bool activate(const char *action, GVariant *param = nullptr)
    {
        return gtk_widget_activate_action_variant(GTK_WIDGET(view), action, param);
    }

    // The caller owns the returned reference; int_state and bool_state release it through
    // g_autoptr.
    GVariant *state(const char *name)
    {
        GActionGroup *group = G_ACTION_GROUP(g_object_get_data(G_OBJECT(view), "rt-actions"));
        return g_action_group_get_action_state(group, name);
    }

    bool enabled(const char *name)
    {
        GActionGroup *group = G_ACTION_GROUP(g_object_get_data(G_OBJECT(view), "rt-actions"));
        return g_action_group_get_action_enabled(group, name);
    }

    // For the states that hold a number: "size" in points and "color" as packed RGB, or -1 for the
    // box colour.
    int32_t int_state(const char *name)
    {
        g_autoptr(GVariant) s = state(name);
        return g_variant_get_int32(s);
    }

    bool bool_state(const char *name)
    {
        g_autoptr(GVariant) s = state(name);
        return g_variant_get_boolean(s);
    }

    // An empty result stands for text without formatting, for which the editor returns no rich
    // text.
    std::string serialized()
    {
        g_autofree char *rich = rtedit_serialize(view);
        return rich ? rich : "";
    }

    /* The window shown, focused and under the pointer, for XTest keys. */
    void show_focused()
    {
        gtk_window_present(GTK_WINDOW(window));
        // The window must be mapped before the focus request below, as X answers XSetInputFocus on
        // a window that is not viewable with an error.
        ASSERT_TRUE(pump_until(nullptr, [&] { return gtk_widget_get_mapped(window); }, 5));
        GdkSurface *surface = gtk_native_get_surface(GTK_NATIVE(window));
        Window xid = gdk_x11_surface_get_xid(surface);
        x_move_pointer(xid, 100, 100);
        Display *dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
        // Xlib buffers requests, so the focus change is sent now and not left to a later call.
        XFlush(dpy);
        gtk_widget_grab_focus(GTK_WIDGET(view));
        ASSERT_TRUE(pump_until(nullptr, [&] { return gtk_window_is_active(GTK_WINDOW(window)); },
                               5))
            << "the test window did not get the keyboard";
    }

    void chord(const std::vector<unsigned long> &keys)
    {
        x_press_chord(keys);
        // The condition never holds, so the loop runs for the full 0.3 and GTK can handle the key
        // events before the caller checks anything.
        pump_until(nullptr, [] { return false; }, 0.3);
    }

    // Null until a popover has been opened on the view, which is why tests assert it before use.
    // The plain cast lets null through without a GTK type warning.
    GtkWidget *popover()
    {
        return (GtkWidget *)g_object_get_data(G_OBJECT(view), "rt-menu");
    }
};

// The input is deliberately not in the model's own form: the 10pt on "g" is the default size and
// is dropped, leaving RT_BOLD. The saved text is therefore compared with model_rewrite and not
// with the input.
TEST_F(RtEdit, LoadsRunsIntoTagsAndSavesAsTheModelWrites)
{
    const std::string rich = body("a<b>b</b><i>c</i><u>d</u><s>e</s>"
                                  "<span style=\"font-size:16pt;color:#102030\">f</span>"
                                  "<span style=\"font-weight:bold;font-size:10pt\">g</span>"
                                  "<br/>h");
    rtedit_load(view, rich.c_str(), "ignored");
    EXPECT_EQ(text(), "abcdefg\nh");
    // One entry for each character of "abcdefg\nh": the "f" at 5 carries size and colour together,
    // and the line break at 7 counts as a plain character.
    const RtStyle want[] = {0,         RT_BOLD, RT_ITALIC, RT_UNDERLINE,
                            RT_STRIKE, size_of(16) | color_of(0x102030), RT_BOLD, 0, 0};
    for (int i = 0; i < (int)G_N_ELEMENTS(want); i++)
        EXPECT_EQ(style_at(i), want[i]) << "character " << i;
    // Loading leaves the cursor at the start and not behind the inserted text.
    GtkTextIter start;
    gtk_text_buffer_get_iter_at_mark(buffer, &start, gtk_text_buffer_get_insert(buffer));
    EXPECT_EQ(gtk_text_iter_get_offset(&start), 0);
    EXPECT_EQ(serialized(), model_rewrite(rich.c_str()));

    /* Loading did not run the typing handler: no style spread into the
     * plain runs. */
    EXPECT_EQ(style_at(0), 0u);
}

TEST_F(RtEdit, UnparsableOrMissingRichTextLoadsThePlainText)
{
    // Covers an entity the parser rejects, an unclosed element, no rich text, and neither form,
    // which must give an empty buffer.
    struct Case {
        const char *rich;
        const char *plain;
        const char *text;
    } cases[] = {
        {"<body><p><b>a&nbsp;</b></p></body>", "plain a", "plain a"},
        {"<body><p><b>unclosed</p></body>", "plain b", "plain b"},
        {nullptr, "plain c", "plain c"},
        {nullptr, nullptr, ""},
    };
    for (const Case &c : cases) {
        // Bold text goes in before each case, so text or tags left over from an earlier load would
        // show up in the checks.
        rtedit_load(view, body("<b>old</b>").c_str(), nullptr);
        rtedit_load(view, c.rich, c.plain);
        EXPECT_EQ(text(), c.text);
        // The sample texts are ASCII, so the byte count from strlen equals the character count.
        for (int i = 0; i < (int)strlen(c.text); i++)
            EXPECT_EQ(style_at(i), 0u) << c.text << " at " << i;
        EXPECT_EQ(serialized(), "") << "plain text saves no rich text";
    }
}

TEST_F(RtEdit, FormatTogglesOnTheSelection)
{
    rtedit_load(view, body("ab<b>cd</b>ef").c_str(), nullptr);

    /* No selection: the actions are disabled and change nothing. */
    cursor_at(3);
    EXPECT_FALSE(enabled("bold"));
    // The result is not checked; the styles below show that the disabled action had no effect.
    activate("fmt.bold");
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(style_at(i), i == 2 || i == 3 ? RT_BOLD : 0u) << i;

    /* Part of the selection bold: bold for all of it. */
    select(1, 4);
    EXPECT_TRUE(enabled("bold"));
    EXPECT_FALSE(bool_state("bold"));
    EXPECT_TRUE(activate("fmt.bold"));
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(style_at(i), RT_BOLD) << i;
    EXPECT_EQ(style_at(0), 0u);
    EXPECT_TRUE(bool_state("bold"));

    /* All of it bold: bold goes. */
    select(2, 4);
    EXPECT_TRUE(bool_state("bold"));
    EXPECT_TRUE(activate("fmt.bold"));
    EXPECT_EQ(style_at(1), RT_BOLD);
    EXPECT_EQ(style_at(2), 0u);
    EXPECT_EQ(style_at(3), 0u);
    EXPECT_FALSE(bool_state("bold"));

    /* The other three toggles, each on its own tag. */
    select(0, 6);
    EXPECT_TRUE(activate("fmt.italic"));
    EXPECT_TRUE(activate("fmt.underline"));
    EXPECT_TRUE(activate("fmt.strike"));
    EXPECT_TRUE(bool_state("italic") && bool_state("underline") && bool_state("strike"));
    EXPECT_EQ(style_at(5), RT_ITALIC | RT_UNDERLINE | RT_STRIKE);
    EXPECT_EQ(style_at(1), RT_BOLD | RT_ITALIC | RT_UNDERLINE | RT_STRIKE);
    // The whole selection is underlined by now, so the second activation removes underline and
    // leaves the other styles alone.
    EXPECT_TRUE(activate("fmt.underline"));
    EXPECT_EQ(style_at(5), RT_ITALIC | RT_STRIKE);
}

TEST_F(RtEdit, SizesAndColoursOnTheSelection)
{
    rtedit_load(view, body("abcdef").c_str(), "abcdef");
    // Covers offsets 1 to 4, so the characters at 0 and 5 stay plain and the first serves as the
    // control.
    select(1, 5);
    EXPECT_TRUE(activate("fmt.size", g_variant_new_int32(16)));
    EXPECT_TRUE(activate("fmt.color", g_variant_new_int32(0x4099FF)));
    EXPECT_EQ(style_at(0), 0u);
    EXPECT_EQ(style_at(1), size_of(16) | color_of(0x4099FF));
    EXPECT_EQ(int_state("size"), 16);
    EXPECT_EQ(int_state("color"), 0x4099FF);

    /* A new size on part of it replaces the old one there. */
    select(3, 5);
    EXPECT_TRUE(activate("fmt.size", g_variant_new_int32(24)));
    // The character at 2 is outside the new selection and keeps 16, while 3 takes 24; both keep
    // the colour, since size and colour change independently.
    EXPECT_EQ(style_at(2), size_of(16) | color_of(0x4099FF));
    EXPECT_EQ(style_at(3), size_of(24) | color_of(0x4099FF));

    /* 10 pt and the box colour take the tags off: the saved text carries
     * neither. */
    select(0, 6);
    EXPECT_TRUE(activate("fmt.size", g_variant_new_int32(10)));
    EXPECT_TRUE(activate("fmt.color", g_variant_new_int32(-1)));
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(style_at(i), 0u) << i;
    EXPECT_EQ(int_state("size"), 10);
    EXPECT_EQ(int_state("color"), -1);
    EXPECT_EQ(serialized(), "");

    /* Out of range sizes are the default too. */
    select(0, 2);
    // The size 300 neither gets stored nor keeps an earlier size; the character reads as plain.
    EXPECT_TRUE(activate("fmt.size", g_variant_new_int32(300)));
    EXPECT_EQ(style_at(0), 0u);
}

TEST_F(RtEdit, PendingStyleAtTheCursor)
{
    rtedit_load(view, body("ab").c_str(), "ab");
    cursor_at(2);
    EXPECT_TRUE(activate("fmt.size", g_variant_new_int32(20)));
    EXPECT_TRUE(activate("fmt.color", g_variant_new_int32(0xE62626)));
    EXPECT_EQ(int_state("size"), 20);
    EXPECT_EQ(int_state("color"), 0xE62626);
    // Two separate inserts: the chosen style must survive the first one and reach the "e" as well.
    type("cd");
    type("e");
    EXPECT_EQ(text(), "abcde");
    EXPECT_EQ(style_at(1), 0u);
    for (int i = 2; i < 5; i++)
        EXPECT_EQ(style_at(i), size_of(20) | color_of(0xE62626)) << i;

    /* Moving away first forgets it. */
    cursor_at(1);
    EXPECT_TRUE(activate("fmt.size", g_variant_new_int32(36)));
    cursor_at(0);
    type("x");
    EXPECT_EQ(style_at(0), 0u);
    EXPECT_EQ(int_state("size"), 10);

    /* The saved text is what the model writes for the same runs. */
    {
        RichTextWriter *writer = richtext_writer_new();
        // The text is now "xabcde": the plain "x" joins "ab" into one run, followed by the styled
        // "cde".
        richtext_writer_append(writer, "xab", -1, 0);
        richtext_writer_append(writer, "cde", -1, size_of(20) | color_of(0xE62626));
        g_autofree char *want = richtext_writer_finish(writer);
        EXPECT_EQ(serialized(), want);
    }
}

TEST_F(RtEdit, TypedTextTakesItsNeighboursStyle)
{
    rtedit_load(view, body("<b>ab</b><br/><i>cd</i>").c_str(), nullptr);
    ASSERT_EQ(text(), "ab\ncd");
    /* After other text: the style before it. */
    cursor_at(2);
    type("X");
    EXPECT_EQ(style_at(2), RT_BOLD);
    /* At the start of a line: the style after it. */
    cursor_at(4);
    type("Y");
    EXPECT_EQ(style_at(4), RT_ITALIC);
    /* At the start of the buffer too. */
    cursor_at(0);
    type("Z");
    EXPECT_EQ(style_at(0), RT_BOLD);
    /* A new line at the end of the buffer: plain. */
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
    // The break follows the italic "d", but "W" then starts a line with nothing after it, so there
    // is no neighbour on its line to copy from.
    type("\n");
    type("W");
    EXPECT_EQ(style_at(gtk_text_buffer_get_char_count(buffer) - 1), 0u);
    EXPECT_EQ(text(), "ZabX\nYcd\nW");
}

TEST_F(RtEdit, BaseStyleAndColourPacking)
{
    for (const RtSwatch &swatch : rt_palette)
        EXPECT_EQ(rt_rgb_pack(swatch.r, swatch.g, swatch.b), swatch.packed) << swatch.name;
    // Channels are clamped to 0 to 1 and then rounded: 2.0 gives FF, -1.0 gives 00 and 0.5 gives
    // 80. NaN, below, counts as 0.
    EXPECT_EQ(rt_rgb_pack(2.0, -1.0, 0.5), 0xFF0080u);
    EXPECT_EQ(rt_rgb_pack(NAN, 1.0, 0.0), 0x00FF00u);

    rtedit_set_base_style(view, 13.333, 1.0, 0.0, 0.5);
    // The colour is stored plus one, so black is kept as 1 and differs from the null that unset
    // object data returns.
    EXPECT_EQ(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), "rt-base-rgb")),
              0xFF0080u + 1);
    GtkCssProvider *provider =
        GTK_CSS_PROVIDER(g_object_get_data(G_OBJECT(view), "rt-font-css"));
    ASSERT_NE(provider, nullptr);
    g_autofree char *css = gtk_css_provider_to_string(provider);
    EXPECT_NE(strstr(css, "13.33px"), nullptr) << css;
    EXPECT_NE(strstr(css, "rgb(255,0,128)"), nullptr) << css;
    // A second call must reload the existing provider; a new one for each call would let style
    // providers pile up.
    rtedit_set_base_style(view, 20, 0, 0, 0);
    EXPECT_EQ(g_object_get_data(G_OBJECT(view), "rt-font-css"), provider) << "one provider";
}

/* The rows of the visible popover page, as the labels they show. */
std::vector<std::string> page_labels(GtkWidget *page)
{
    std::vector<GtkWidget *> widgets;
    collect_widgets(page, widgets);
    std::vector<std::string> labels;
    for (GtkWidget *w : widgets)
        if (GTK_IS_LABEL(w))
            labels.push_back(gtk_label_get_text(GTK_LABEL(w)));
    return labels;
}

// The first label with exactly this text decides, and its enclosing button is returned. The result
// is null when no label matches or the match is not inside a button.
GtkWidget *row_labelled(GtkWidget *page, const char *label)
{
    std::vector<GtkWidget *> widgets;
    collect_widgets(page, widgets);
    for (GtkWidget *w : widgets)
        if (GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), label) == 0)
            return gtk_widget_get_ancestor(w, GTK_TYPE_BUTTON);
    return nullptr;
}

void click(GtkWidget *button)
{
    ASSERT_NE(button, nullptr);
    // Emits the signal directly, without pointer or focus, so it also works on rows of a stack
    // page that is not showing.
    g_signal_emit_by_name(button, "clicked");
}

/* Whether a check row's tick shows. */
bool ticked(GtkWidget *row)
{
    // Relies on the row's layout: the button's child is a box whose first child is the tick. The
    // tick is hidden by opacity, so its visible property would not tell.
    GtkWidget *box = gtk_button_get_child(GTK_BUTTON(row));
    return gtk_widget_get_opacity(gtk_widget_get_first_child(box)) > 0.5;
}

TEST_F(RtEdit, PopoverPagesFollowTheStyle)
{
    ASSERT_NO_FATAL_FAILURE(show_focused());
    // The blue base colour set here is what the custom page's chooser must be preset to near the
    // end of the test.
    rtedit_set_base_style(view, 14, 0, 0, 1);
    rtedit_load(view, body("ab<span style=\"color:#123456;font-size:14pt\">cd</span>").c_str(),
                nullptr);
    // Between "c" and "d", so the popover has to report 14 pt and #123456 from the text around the
    // cursor.
    cursor_at(3);
    rtmenu_popup(view, 10, 10);
    ASSERT_NE(popover(), nullptr);
    EXPECT_TRUE(pump_until(nullptr, [&] { return gtk_widget_get_visible(popover()); }, 3));
    GtkStack *stack = GTK_STACK(gtk_popover_get_child(GTK_POPOVER(popover())));
    EXPECT_STREQ(gtk_stack_get_visible_child_name(stack), "main");

    /* Without a selection: cut, copy and the format rows are insensitive. */
    GtkWidget *main_page = gtk_stack_get_child_by_name(stack, "main");
    for (const char *label : {"Cut", "Copy", "Bold", "Struck through"})
        EXPECT_FALSE(gtk_widget_get_sensitive(row_labelled(main_page, label))) << label;
    for (const char *label : {"Paste", "Select all", "Font size", "Text color"})
        EXPECT_TRUE(gtk_widget_get_sensitive(row_labelled(main_page, label))) << label;

    GtkWidget *size_page = gtk_stack_get_child_by_name(stack, "size");
    EXPECT_TRUE(ticked(row_labelled(size_page, "14 pt")));
    EXPECT_FALSE(ticked(row_labelled(size_page, "10 pt (box default)")));

    /* A colour outside the palette gets its own ticked row. */
    GtkWidget *color_page = gtk_stack_get_child_by_name(stack, "color");
    GtkWidget *extra = row_labelled(color_page, "#123456");
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(ticked(extra));
    EXPECT_FALSE(ticked(row_labelled(color_page, "Box color")));

    /* Sub-pages, and Escape back to the main page. */
    click(row_labelled(main_page, "Text color"));
    EXPECT_STREQ(gtk_stack_get_visible_child_name(stack), "color");
    click(row_labelled(color_page, "More Colors..."));
    EXPECT_STREQ(gtk_stack_get_visible_child_name(stack), "custom");
    // The row clicks are emitted signals but Escape is a real key, so the loop runs first to let
    // the page change settle. Each Escape then goes back one level: custom, color, main.
    pump_until(nullptr, [] { return false; }, 0.3);
    chord({XK_Escape});
    EXPECT_STREQ(gtk_stack_get_visible_child_name(stack), "color");
    chord({XK_Escape});
    EXPECT_STREQ(gtk_stack_get_visible_child_name(stack), "main");

    /* A palette row closes the popover and colours the typed text. */
    click(row_labelled(color_page, "Verde"));
    EXPECT_TRUE(pump_until(nullptr, [&] { return !gtk_widget_get_visible(popover()); }, 3));
    type("x");
    // The "x" goes in at 3 with the chosen colour in place of #123456, while the 14 pt still comes
    // from its neighbours.
    EXPECT_EQ(style_at(3), size_of(14) | color_of(0x4DD959));

    /* On a palette colour, no extra row; "Box color" ticked with none. */
    cursor_at(4);
    rtmenu_popup(view, 10, 10);
    // The stack and its pages are looked up again after each popup, so no widget pointer from an
    // earlier opening is relied on.
    stack = GTK_STACK(gtk_popover_get_child(GTK_POPOVER(popover())));
    color_page = gtk_stack_get_child_by_name(stack, "color");
    EXPECT_TRUE(ticked(row_labelled(color_page, "Verde")));
    // An empty label is no problem here: index 0 of an empty std::string is the terminating NUL,
    // which differs from '#'.
    for (const std::string &label : page_labels(color_page))
        EXPECT_NE(label[0], '#') << label;
    gtk_popover_popdown(GTK_POPOVER(popover()));
    cursor_at(1);
    rtmenu_popup(view, 10, 10);
    stack = GTK_STACK(gtk_popover_get_child(GTK_POPOVER(popover())));
    color_page = gtk_stack_get_child_by_name(stack, "color");
    EXPECT_TRUE(ticked(row_labelled(color_page, "Box color")));
    size_page = gtk_stack_get_child_by_name(stack, "size");
    EXPECT_TRUE(ticked(row_labelled(size_page, "10 pt (box default)")));

    /* The custom colour's Apply: the chooser's colour on the selection. */
    gtk_popover_popdown(GTK_POPOVER(popover()));
    select(0, 2);
    rtmenu_popup(view, 10, 10);
    stack = GTK_STACK(gtk_popover_get_child(GTK_POPOVER(popover())));
    GtkWidget *custom = gtk_stack_get_child_by_name(stack, "custom");
    std::vector<GtkWidget *> widgets;
    collect_widgets(custom, widgets);
    GtkWidget *chooser = nullptr, *apply = nullptr;
    // Takes the first colour chooser in the walk, so one nested inside it would not replace it.
    // Apply is recognised by its style class and not by its text.
    for (GtkWidget *w : widgets) {
        if (GTK_IS_COLOR_CHOOSER(w) && !chooser)
            chooser = w;
        if (GTK_IS_BUTTON(w) && gtk_widget_has_css_class(w, "suggested-action"))
            apply = w;
    }
    ASSERT_TRUE(chooser && apply);
    GdkRGBA preset;
    // Read before the chooser is changed: the selected "ab" has no colour of its own, so the
    // preset is the base colour, 0x0000FF.
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &preset);
    EXPECT_EQ(rt_rgb_pack(preset.red, preset.green, preset.blue), 0x0000FFu)
        << "preset to the box colour";
    // These fractions are exact in float, so packing the chooser's values and the double literals
    // below gives the same colour, 0x804000.
    GdkRGBA pick = {0.5f, 0.25f, 0.0f, 1.0f};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &pick);
    click(apply);
    EXPECT_EQ(style_at(0), color_of(rt_rgb_pack(0.5, 0.25, 0.0)));
    EXPECT_EQ(style_at(1), color_of(rt_rgb_pack(0.5, 0.25, 0.0)));
}

TEST_F(RtEdit, ShortcutsAndMenuKey)
{
    ASSERT_NO_FATAL_FAILURE(show_focused());
    rtedit_load(view, body("abcd").c_str(), nullptr);

    /* Without a selection Ctrl+B does nothing. */
    cursor_at(2);
    chord({XK_Control_L, XK_b});
    // The chord must not insert a letter either, so the text is checked along with the style.
    EXPECT_EQ(text(), "abcd");
    EXPECT_EQ(style_at(1), 0u);

    select(0, 2);
    chord({XK_Control_L, XK_b});
    EXPECT_EQ(style_at(0), RT_BOLD);
    chord({XK_Control_L, XK_i});
    chord({XK_Control_L, XK_u});
    chord({XK_Control_L, XK_Shift_L, XK_x});
    EXPECT_EQ(style_at(1), RT_BOLD | RT_ITALIC | RT_UNDERLINE | RT_STRIKE);
    // The selection survives the earlier chords, so a second Ctrl+B finds it bold throughout and
    // takes bold off again.
    chord({XK_Control_L, XK_b});
    EXPECT_EQ(style_at(1), RT_ITALIC | RT_UNDERLINE | RT_STRIKE);
    EXPECT_EQ(text(), "abcd");

    /* Shift+F10 opens the popover, Escape closes it. */
    chord({XK_Shift_L, XK_F10});
    ASSERT_NE(popover(), nullptr);
    EXPECT_TRUE(pump_until(nullptr, [&] { return gtk_widget_get_visible(popover()); }, 3));
    chord({XK_Escape});
    EXPECT_TRUE(pump_until(nullptr, [&] { return !gtk_widget_get_visible(popover()); }, 3));

    /* The right button on the text outside the selection moves the cursor
     * there and opens the popover. */
    GtkTextIter at;
    // Offset 3 is the "d", outside the selected "ab"; this is what makes the click move the
    // cursor.
    gtk_text_buffer_get_iter_at_offset(buffer, &at, 3);
    GdkRectangle rect;
    gtk_text_view_get_iter_location(view, &at, &rect);
    int wx, wy;
    // One unit right of the character's left edge and halfway down its height, so the click falls
    // on "d" and not on its border with "c".
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, rect.x + 1,
                                          rect.y + rect.height / 2, &wx, &wy);
    graphene_point_t from = GRAPHENE_POINT_INIT((float)wx, (float)wy), p;
    // The point goes from buffer to view, then to window coordinates. The surface transform below
    // adds the offset of the window's content within its X surface, as the pointer is placed
    // relative to that surface.
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(view), window, &from, &p));
    GdkSurface *surface = gtk_native_get_surface(GTK_NATIVE(window));
    double sx, sy;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
    x_move_pointer(gdk_x11_surface_get_xid(surface), (int)(p.x + sx), (int)(p.y + sy));
    // Lets GTK process the pointer's arrival before the button is pressed.
    pump_until(nullptr, [] { return false; }, 0.2);
    x_click_button(3);
    EXPECT_TRUE(pump_until(nullptr, [&] { return gtk_widget_get_visible(popover()); }, 3));
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    EXPECT_EQ(gtk_text_iter_get_offset(&cursor), 3);
    // The click also drops the old selection, so the menu would act on the new cursor position and
    // not on "ab".
    EXPECT_FALSE(gtk_text_buffer_get_has_selection(buffer));
}

} // namespace
