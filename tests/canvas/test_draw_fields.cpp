/* Form-field values and frames, 3D placeholders and the watermark, drawn by
 * the canvas into an image and probed. */
#include "draw_fixture.h"
#include "fixtures_edition.h"

#include <cmath>
#include <string>

namespace {

// Draws pages with form fields, 3D items or a watermark spec into an image, then checks single
// pixel colours, counts of matching pixels and the box that holds ink. A test here first builds
// its page, then queues field values or sets state on the shared view, then draws and probes.
// Rebuilding the page does not drop queued values, so tests that loop over cases with values empty
// the queue after each case. The two tests on text helpers use no view: they call the helper on a
// cairo context of their own and measure the result.
class FieldDrawTest : public DrawTest {
protected:
    /* One white 200 x 200 point page at scale 1 with the given fields. */
    void fields(std::initializer_list<FormWidget> list)
    {
        // The page has to exist before its slot is filled in below. white_pages() gives it a white
        // ground, which some tests then remove to get grey instead.
        pages({{200, 200}});
        white_pages();
        PageSlot &slot = view.pages[0];
        slot.form_widget_count = (int32_t)list.size();
        slot.form_widgets = g_new0(FormWidget, list.size());
        int32_t i = 0;
        for (const FormWidget &f : list) {
            slot.form_widgets[i] = f;
            // The struct copy above only copies the pointer, which may point to a string literal.
            // Each slot gets its own heap copy; a null on_state stays null, as g_strdup passes
            // null through.
            slot.form_widgets[i].on_state = g_strdup(f.on_state);
            i++;
        }
    }

    // Appends a pending value without looking at whether the page or field exists, so tests can
    // queue values for missing ones. A second value for the same field is added, not swapped in.
    void edit(int32_t field, const char *value, int32_t page = 0)
    {
        FormValue *v = g_new0(FormValue, 1);
        v->page = page;
        v->field_index = field;
        v->value = g_strdup(value);
        g_ptr_array_add(view.form_edits, v);
    }

    /* Frees the pending values (the forms module owns them in the
     * program). */
    void clear_edits()
    {
        // The strings and structs are freed one by one before the length goes to 0. The array
        // itself stays, ready for the next edit().
        for (guint i = 0; i < view.form_edits->len; i++) {
            FormValue *v = (FormValue *)g_ptr_array_index(view.form_edits, i);
            g_free(v->value);
            g_free(v);
        }
        g_ptr_array_set_size(view.form_edits, 0);
    }

    void TearDown() override
    {
        // Runs before the base class takes the view down, since it still reads view.form_edits.
        // form_editor may hold the address of a test's local variable, which is gone by now, so it
        // is nulled here too.
        clear_edits();
        view.form_editor = nullptr;
        DrawTest::TearDown();
    }

    /* The first and last column and row that hold ink within the
     * rectangle, or -1s when it is all white. */
    struct Ink {
        int left = -1, right = -1, top = -1, bottom = -1;
    };
    // The right and bottom bounds are exclusive, while the returned edges are the last inked
    // column and row themselves. A result with left at -1 means that no pixel was dark enough.
    Ink ink_box(int x0, int y0, int x1, int y1)
    {
        Ink ink;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                Rgb p = pixel(x, y);
                // Ink needs all three channels at 160 or less. The comb separators at 204 and the
                // pale edges of smoothed glyphs do not count, nor do coloured frames with one
                // bright channel.
                if (p.r > 160 || p.g > 160 || p.b > 160)
                    continue;
                if (ink.left < 0 || x < ink.left)
                    ink.left = x;
                if (x > ink.right)
                    ink.right = x;
                // Rows are scanned downwards, so the first ink found fixes the top and the latest
                // one is the bottom. Columns restart on every row and need the comparisons above.
                if (ink.top < 0)
                    ink.top = y;
                ink.bottom = y;
            }
        return ink;
    }
};

// Everything not passed in stays zero: alignment 0, not hidden, no maximum length and a null
// on_state.
FormWidget field(int32_t type, double x0, double y0, double x1, double y1, int32_t flags = 0)
{
    FormWidget f = {};
    f.type = type;
    f.flags = flags;
    f.x0 = x0;
    f.y0 = y0;
    f.x1 = x1;
    f.y1 = y1;
    return f;
}

// Makes a 20 x 20 field from its top-left corner. on_state is only borrowed here, with const cast
// away; fields() makes the copy, so the result must not be freed.
FormWidget toggle(int32_t type, double x0, double y0, const char *on_state)
{
    FormWidget f = field(type, x0, y0, x0 + 20, y0 + 20);
    f.on_state = (char *)on_state;
    return f;
}

constexpr int32_t TEXT = 2;

} // namespace

// A mark is expected only when the value equals the field's on-state "Yes". Any other value, the
// empty one included, leaves the field blank.
TEST_F(FieldDrawTest, CheckBoxesAndRadioButtonsInTheirOnState)
{
    struct {
        int32_t type;
        const char *value;
        bool marked;
    } cases[] = {
        {FORM_TYPE_CHECK_BOX, "Yes", true},
        {FORM_TYPE_CHECK_BOX, "Off", false},
        {FORM_TYPE_CHECK_BOX, "", false},
        {FORM_TYPE_RADIO_BUTTON, "Yes", true},
        {FORM_TYPE_RADIO_BUTTON, "Other", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        // Builds a fresh page for each case. It must come before the surface is cleared, because
        // it puts the white surface back.
        fields({toggle(c.type, 10, 10, "Yes")});
        /* Grey under the field, so that its white rectangle shows. */
        g_clear_pointer(&view.pages[0].surface, cairo_surface_destroy);
        edit(0, c.value);
        draw(200, 200);
        expect_pixel(5, 5, {224, 224, 224}, 1);
        if (c.type == FORM_TYPE_RADIO_BUTTON) {
            /* A dot of radius 0.28 x 20 at the centre. */
            expect_pixel(20, 20, c.marked ? Rgb{38, 38, 38} : WHITE, 2);
            // The dot ends at 20 + 5.6 = 25.6, so column 26 must be untouched white.
            expect_pixel(26, 20, WHITE, 0);
        } else {
            /* The check mark's corner at (0.4, 0.75) of the field. */
            expect_pixel(18, 25, c.marked ? Rgb{26, 26, 26} : WHITE, c.marked ? 20 : 0);
            // A point near the field's top-left corner, away from the check mark. It is white
            // rather than the grey 224 of the page, which proves that the field's ground was
            // painted.
            expect_pixel(12, 12, WHITE, 0);
        }
        clear_edits();
    }
}

TEST_F(FieldDrawTest, SingleLineTextByAlignment)
{
    struct {
        int32_t align;
        int left_min, left_max, right_min, right_max;
    } cases[] = {
        {0, 11, 14, 20, 60},     /* 2 px in from the left edge */
        {1, 40, 90, 110, 160},   /* centred on 100 */
        {2, 140, 180, 185, 189}, /* 2 px in from the right edge */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.align);
        FormWidget f = field(TEXT, 10, 50, 190, 70);
        f.align = c.align;
        fields({f});
        // "H" has a flat top and foot and no part below the baseline, so the ink box gives the
        // baseline and the capital height directly.
        edit(0, "HHHH");
        draw(200, 200);
        Ink ink = ink_box(0, 0, 200, 200);
        EXPECT_GE(ink.left, c.left_min);
        EXPECT_LE(ink.left, c.left_max);
        EXPECT_GE(ink.right, c.right_min);
        EXPECT_LE(ink.right, c.right_max);
        /* Size 0.6 x 20 = 12 px; the baseline 0.35 x 12 below the middle. */
        EXPECT_NEAR(ink.bottom, 64, 1);
        // Capitals at 12 px are about 9 px tall, with 2 px allowed for differences between fonts.
        EXPECT_NEAR(ink.top, 64 - 9, 2);
        clear_edits();
    }
}

TEST_F(FieldDrawTest, PasswordShowsOneStarACharacter)
{
    /* Underscores lie below the baseline; the stars shown in their place
     * stand above it. */
    fields({field(TEXT, 10, 50, 190, 70), field(TEXT, 10, 100, 190, 120, FORM_FLAG_PASSWORD)});
    edit(0, "____");
    edit(1, "____");
    draw(200, 200);
    // The two windows do not overlap, so each box holds the ink of one field only.
    Ink plain = ink_box(0, 40, 200, 80);
    Ink secret = ink_box(0, 90, 200, 130);
    // The field's middle is 60 and its baseline 60 + 0.35 x 12 = 64.2. For the password field the
    // same sum gives 114.2.
    EXPECT_GE(plain.top, 64) << "underscores";
    EXPECT_LT(secret.bottom, 114 - 2) << "stars";
    // The two characters differ in width, hence the wide margin. It still catches a star count far
    // from four.
    EXPECT_NEAR(secret.right - secret.left, plain.right - plain.left, 12) << "four of each";
}

TEST_F(FieldDrawTest, CombFieldOneCharacterACell)
{
    FormWidget comb = field(TEXT, 20, 50, 180, 80, FORM_FLAG_COMB);
    // The field is 160 px wide, so the cells meet at 60, 100 and 140, where the separators are
    // looked for.
    comb.max_len = 4; /* cells of 40 px */
    FormWidget secret = comb;
    secret.y0 = 120;
    secret.y1 = 150;
    secret.flags |= FORM_FLAG_PASSWORD;
    fields({comb, secret});
    edit(0, "II");
    edit(1, "II");
    draw(200, 200);
    for (int32_t row : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "field " << row);
        // The top edge of the field in this row. The separator probe runs from y + 2 to y + 28,
        // which is 26 rows and keeps clear of the field's top and bottom edges.
        const int y = row == 0 ? 50 : 120;
        /* The separators: 1 px lines of black at 0.4, each across two
         * columns at half cover (204 over white). */
        for (int x : {60, 100, 140})
            EXPECT_EQ(count_near(x - 1, y + 2, x + 1, y + 28, {204, 204, 204}, 3), 2 * 26)
                << "separator at " << x;
        /* A character centred in each of the first two cells, none in the
         * others. */
        Ink first = ink_box(22, y + 1, 58, y + 29);
        Ink second = ink_box(62, y + 1, 98, y + 29);
        // With no ink the edges are -1 and the centres below would mean nothing, so the test stops
        // here. TearDown() still frees the queued values.
        ASSERT_GE(first.left, 0);
        ASSERT_GE(second.left, 0);
        // The first cell runs from 20 to 60 with its centre at 40, the second from 60 to 100 with
        // its centre at 80.
        EXPECT_NEAR((first.left + first.right) / 2.0, 40, 2);
        EXPECT_NEAR((second.left + second.right) / 2.0, 80, 2);
        EXPECT_EQ(ink_box(102, y + 1, 138, y + 29).left, -1);
        EXPECT_EQ(ink_box(142, y + 1, 178, y + 29).left, -1);
        if (row == 1) {
            /* A bullet is wider than a stem of "I" and sits around the
             * middle. */
            EXPECT_GE(first.right - first.left, 3);
            EXPECT_LT(first.bottom, y + 15 + 5);
        }
    }
}

TEST_F(FieldDrawTest, MultiLineTextStopsHalfALineBelowTheField)
{
    /* At scale 1 the size is 11 px and a line 13.75 px: a field 40 px high
     * shows three lines (the third ends 1.25 px below it); the fourth would
     * end 15 px below. A value with line breaks is shown line by line even
     * without the multi-line flag. */
    for (int32_t flags : {FORM_FLAG_MULTILINE, 0}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        fields({field(TEXT, 10, 40, 190, 80, flags)});
        // Five lines, one of them ended by "\r\n". That pair must count as a single break: an
        // extra blank line would push the third "HHH" out of the field and move the last ink up.
        edit(0, "HHH\nHHH\r\nHHH\nHHH\nHHH");
        draw(200, 200);
        Ink ink = ink_box(0, 0, 200, 200);
        EXPECT_NEAR(ink.left, 13, 1);
        // The first baseline is one text size below the top, at 51, and capitals of 11 px are
        // about 8 px tall, so ink starts near 43.
        EXPECT_NEAR(ink.top, 40 + 11 - 8, 2);
        // The third baseline is 40 + 2 x 13.75 + 11 = 78.5. A fourth line would have its baseline
        // at 92.25, well beyond the margin.
        EXPECT_NEAR(ink.bottom, 40 + 27.5 + 11, 1.5);
        clear_edits();
    }
}

TEST_F(FieldDrawTest, TheFieldInTheEditorAndUnknownFieldsAreLeftOut)
{
    fields({field(TEXT, 10, 10, 100, 30), field(TEXT, 10, 50, 100, 70)});
    g_clear_pointer(&view.pages[0].surface, cairo_surface_destroy);
    edit(0, "HHH");
    edit(1, "HHH");
    // The page has two fields and the view one page, so this value and the next belong to nothing.
    // Drawing has to pass over them.
    edit(7, "HHH");
    edit(1, "HHH", 3);
    GtkWidget *editor = nullptr;
    // The address of a local variable stands in for a widget, so this pointer may be compared with
    // null but never used as a GtkWidget.
    view.form_editor = (GtkWidget *)&editor; /* only its presence counts */
    view.edited_form_page = 0;
    view.edited_form_index = 1;
    draw(200, 200);
    EXPECT_GT(count_near(12, 10, 100, 30, {0, 0, 0}, 60), 10);
    /* Under the field in the editor: the white rectangle the editor sits on,
     * and no value. */
    EXPECT_EQ(count_near(10, 50, 100, 70, WHITE, 0), 90 * 20);
    view.form_editor = nullptr;
}

TEST_F(FieldDrawTest, RequiredMarkersNeedTheFormsCapability)
{
    // The next three fields are copies of this one that differ in place and in one property, so a
    // missing marker can only come from that property.
    FormWidget required = field(TEXT, 20, 20, 100, 40, FORM_FLAG_REQUIRED);
    FormWidget hidden = required;
    hidden.y0 = 60;
    hidden.y1 = 80;
    hidden.hidden = 1;
    FormWidget button = required;
    button.type = FORM_TYPE_PUSH_BUTTON;
    button.y0 = 100;
    button.y1 = 120;
    FormWidget signature = required;
    signature.type = FORM_TYPE_SIGNATURE;
    signature.y0 = 140;
    signature.y1 = 160;
    FormWidget optional = field(FORM_TYPE_CHECK_BOX, 20, 170, 100, 190);
    fields({required, hidden, button, signature, optional});
    const Rgb red = {217, 26, 26};

    draw(200, 200);
    EXPECT_EQ(count_near(100, 10, 115, 40, red), 0) << "this edition has no forms";

    // Only the draws made after this object exists show the marker; the draw above is the same
    // page without it.
    FullEdition full;
    draw(200, 200);
    /* A bold "*" of 12 px, 1 px right of the field, its baseline 10 px below
     * the top. */
    EXPECT_GT(count_near(100, 10, 115, 40, red), 4);
    EXPECT_EQ(count_near(95, 10, 101, 40, red), 0) << "right of the field";
    // The baseline is at 20 + 10 = 30, so nothing red may appear from row 31 down.
    EXPECT_EQ(count_near(100, 31, 115, 40, red), 0) << "on its baseline";
    for (int y : {60, 100, 140, 170})
        EXPECT_EQ(count_near(100, y - 10, 115, y + 20, red), 0) << "field at " << y;
}

TEST_F(FieldDrawTest, HoverFocusAndAlertFrames)
{
    FormWidget f = field(TEXT, 20, 20, 100, 60);
    FormWidget hidden = field(TEXT, 120, 20, 180, 60);
    hidden.hidden = 1;
    // The page and index are pointers to members, so one loop can set the hover, focus or alert
    // pair. A hidden field gets no hover or focus frame but does get the alert frame. The colour
    // is not read where drawn is false.
    struct {
        const char *what;
        int32_t DocView::*page;
        int32_t DocView::*index;
        int32_t field;
        bool in_editor;
        Rgb colour; /* over white */
        bool drawn;
    } cases[] = {
        {"hover", &DocView::hover_form_page, &DocView::hover_form_index, 0, false, {51, 128, 255},
         true},
        {"hover hidden", &DocView::hover_form_page, &DocView::hover_form_index, 1, false, {}, false},
        {"focus", &DocView::focused_form_page, &DocView::focused_form_index, 0, false,
         {242, 153, 26}, true},
        {"focus in the editor", &DocView::focused_form_page, &DocView::focused_form_index, 0, true,
         {}, false},
        {"focus hidden", &DocView::focused_form_page, &DocView::focused_form_index, 1, false, {},
         false},
        {"alert", &DocView::alert_form_page, &DocView::alert_form_index, 0, false, {230, 38, 38},
         true},
        {"alert hidden", &DocView::alert_form_page, &DocView::alert_form_index, 1, false,
         {230, 38, 38}, true},
        {"alert of a field that is not there", &DocView::alert_form_page,
         &DocView::alert_form_index, 5, false, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fields({f, hidden});
        // All the states are switched off first, as the view is shared by the cases and a frame
        // from the one before would otherwise remain. The indexes can keep old values, since page
        // -1 matches no page.
        view.hover_form_page = view.focused_form_page = view.alert_form_page = -1;
        view.edited_form_page = -1;
        view.*c.page = 0;
        view.*c.index = c.field;
        GtkWidget *editor = nullptr;
        if (c.in_editor) {
            view.form_editor = (GtkWidget *)&editor;
            view.edited_form_page = 0;
            view.edited_form_index = c.field;
        }
        draw(200, 200);
        const int left = c.field == 1 ? 120 : 20;
        /* The left edge of the frame, at the field's middle height (the
         * focus dash is on there: 4 on, 2 off from the top-left corner
         * going right, so down the left edge it starts after 2 sides). */
        if (c.drawn) {
            expect_pixel(left, 30, c.colour, 30);
            // Three pixels further in, the field is plain white: the frame is a thin line and does
            // not fill the field.
            expect_pixel(left + 3, 30, WHITE, 0);
        } else {
            EXPECT_EQ(count_inked(0, 0, 200, 200), 0);
        }
        view.form_editor = nullptr;
        clear_edits();
    }
}

TEST_F(FieldDrawTest, TheEditedFieldHasAWhiteGround)
{
    fields({field(TEXT, 20, 20, 100, 60)});
    // Without the page's surface the ground is grey, so a white rectangle over the field can be
    // told from the page.
    g_clear_pointer(&view.pages[0].surface, cairo_surface_destroy);
    view.edited_form_page = 0;
    view.edited_form_index = 0;
    draw(200, 200);
    expect_pixel(50, 40, WHITE, 0);
    expect_pixel(10, 40, {224, 224, 224}, 1);
    // The page has one field, so index 4 matches none and the spot that was white turns back to
    // grey.
    view.edited_form_index = 4; /* no such field */
    draw(200, 200);
    expect_pixel(50, 40, {224, 224, 224}, 1);
}

TEST_F(DrawTest, ModelPlaceholders)
{
    const Rgb slate = {64, 77, 102}, hint = {115, 122, 143};
    struct {
        const char *what;
        const char *error;
        int32_t pending, loaded;
        bool with_data;
        bool placeholder, hint;
    } cases[] = {
        {"content not available", nullptr, 0, 0, false, true, false},
        {"loading", nullptr, 1, 0, false, true, false},
        {"an error, with the hint to click", "The stream could not be read", 0, 0, false, true,
         true},
        {"a long error kept inside", "A very long error text that goes on and on past the edge",
         0, 0, false, true, true},
        {"loaded without data", nullptr, 0, 1, false, true, false},
        {"loaded: the 3D module draws it", nullptr, 0, 1, true, false, false},
    };
    FullEdition full;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pages({{200, 200}});
        white_pages();
        PageSlot &slot = view.pages[0];
        slot.media = g_new0(Model3DItem, 1);
        slot.media_count = 1;
        Model3DItem &item = slot.media[0];
        item.x0 = 40;
        item.y0 = 40;
        item.x1 = 160;
        item.y1 = 140; /* half height at 90 */
        // A null error stays null through g_strdup, which is how the cases without an error are
        // told apart from the others.
        item.error = g_strdup(c.error);
        item.load_pending = c.pending;
        item.loaded = c.loaded;
        if (c.with_data) {
            item.data = (guint8 *)g_strdup("U3D");
            item.data_size = 3;
        }
        draw(200, 200);
        /* Nothing outside the item's rectangle. */
        EXPECT_EQ(count_inked(0, 0, 200, 40) + count_inked(0, 140, 200, 200) +
                      count_inked(0, 40, 40, 140) + count_inked(160, 40, 200, 140),
                  0);
        /* "3D Model" above the middle, the state below it. */
        EXPECT_EQ(count_near(40, 70, 160, 85, slate, 25) > 10, c.placeholder);
        // The count is turned into yes or no and compared with what the case expects. More than 10
        // matching pixels are needed, so a few blended edge pixels do not pass for text.
        EXPECT_EQ(count_near(40, 90, 160, 101, slate, 25) > 10, c.placeholder);
        EXPECT_EQ(count_near(40, 106, 160, 117, hint, 25) > 10, c.hint);
    }

    /* Without the capability there is no placeholder. */
    pages({{200, 200}});
    white_pages();
    view.pages[0].media = g_new0(Model3DItem, 1);
    view.pages[0].media_count = 1;
    // The leading 0 fills the member ahead of the corners, and the members not listed become zero:
    // no data, not loaded, no error.
    view.pages[0].media[0] = {0, 40, 40, 160, 140};
    // The FullEdition object is still alive here, so it is the kind of document alone that takes
    // the placeholder away.
    view.doc_kind = DOC_KIND_EPUB;
    draw(200, 200);
    EXPECT_EQ(count_inked(0, 0, 200, 200), 0);
}

TEST(DrawFitText, WholeCharactersGiveWayToAnEllipsis)
{
    // The surface is never drawn on for a check. It only provides a context with a font, so its
    // size does not matter.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t *cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    auto width = [&](const char *text) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, text, &e);
        return e.x_advance;
    };
    // The limit is inclusive: a text exactly this wide is returned whole, and one pixel less
    // forces it to be shortened. When not even the dots fit, as with a width of 1, the dots are
    // returned all the same.
    const double full = width("content not available");
    struct {
        const char *text;
        double max_width;
        const char *want; /* nullptr: shortened, checked below */
    } cases[] = {
        {"content not available", full, "content not available"},
        {"content not available", full - 1, nullptr},
        {"\u00e8\u00e8\u00e8\u00e8\u00e8\u00e8\u00e8\u00e8\u00e8\u00e8", 30, nullptr},
        {"content not available", 1, "..."},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        g_autofree char *got = draw_fit_text(cr, c.text, c.max_width);
        SCOPED_TRACE(testing::Message() << c.text << " in " << c.max_width << ": " << got);
        ASSERT_TRUE(g_utf8_validate(got, -1, nullptr));
        if (c.want) {
            EXPECT_STREQ(got, c.want);
            continue;
        }
        std::string shortened = got;
        // Guards the subtraction below, which would wrap round for a string shorter than three
        // bytes.
        ASSERT_GE(shortened.size(), 3u);
        EXPECT_EQ(shortened.substr(shortened.size() - 3), "...");
        const std::string kept = shortened.substr(0, shortened.size() - 3);
        // rfind with position 0 can only match at the very start, so a result of 0 means that the
        // text begins with the kept part.
        EXPECT_EQ(std::string(c.text).rfind(kept, 0), 0u) << "a prefix of the text";
        EXPECT_LE(width(got), c.max_width);
        /* One character more would not fit. */
        const char *next = g_utf8_next_char(c.text + kept.size());
        g_autofree char *longer =
            g_strdup_printf("%.*s...", (int)(next - c.text), c.text);
        EXPECT_GT(width(longer), c.max_width);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST_F(DrawTest, NoWatermarkWithoutTheWatermarkModule)
{
    pages({{200, 200}});
    white_pages();
    WatermarkSpec spec = {};
    spec.text = (char *)"DRAFT";
    spec.size = 40;
    spec.opacity = 1;
    // The view only borrows the spec, which lives on the stack, so the pointer is taken back after
    // the draw. At size 40 and full opacity any drawn text would show up as ink.
    view.watermark = &spec;
    draw(200, 200);
    view.watermark = nullptr;
    EXPECT_EQ(count_inked(0, 0, 200, 200), 0);
}

TEST(CanvasShowText, CentresALineOnItsPointScaledWithYUp)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 20);
    cairo_text_extents_t e;
    cairo_text_extents(cr, "HHH", &e);
    cairo_translate(cr, 100, 50);
    // The line carries its own scale and its advance width. The width has to be measured with the
    // same font and size that are set on the context, or the centring is off.
    CanvasTextLine line = {cr, "HHH", 2.0, e.x_advance};
    canvas_show_text_cb(10, 5, &line); /* (20, -10) from the centre on the canvas */
    cairo_destroy(cr);
    // Pending drawing must be written out before the pixels are read straight from memory.
    cairo_surface_flush(surface);
    const guint8 *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The start values lie outside the image. If nothing is drawn, the centre comes out as (200 -
    // 1) / 2 = 99.5 and the check against 120 fails.
    int left = 200, right = -1, bottom = -1;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 200; x++)
            if ((*(const uint32_t *)(data + y * stride + x * 4) & 0xff) < 128) {
                // The test above looks at the low byte of the pixel only, which is enough for
                // black text on white. Rows are reached through the stride, as they may be padded.
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    // The point (10, 5) scaled by 2 is 20 right and 10 up from the origin at (100, 50), that is
    // (120, 40). Ink standing on a baseline at 40 has 39 as its last row.
    EXPECT_NEAR((left + right) / 2.0, 120, 2);
    EXPECT_NEAR(bottom, 39, 1) << "the baseline 10 px above the centre";
    cairo_surface_destroy(surface);
}
