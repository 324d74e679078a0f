/* Editing a view's annotations as a whole: the undo history (a series of
 * edits undone and redone, the 50-step limit, what clears it), deleting
 * items and the selection, and the clipboard shared by the views of one
 * owner with copy, paste and duplicate. */
#include "annot_fixture.h"

#include <functional>
#include <sstream>
#include <string>

#include "canvas/annot/annot.h"
#include "canvas/annot/clipboard.h"
#include "canvas/annot/deletion.h"
#include "canvas/annot/history.h"
#include "canvas/annot/item_selection.h"
#include "canvas/page_menu.h"

namespace {

// Runs the annotation commands on a view without widgets and checks the lists, counters and
// requests they leave behind. A step is recorded with annot_undo_push before the lists change; the
// low-level edits leave that to the caller, while paste and deletion of the selection record their
// own. Undo and redo are judged by comparing the text of state() before and after. Render requests
// pile up in the fake host's queue and rendered() empties it, so tests call it before an edit
// whose requests they want to see alone. The clipboard lives in the host, outside the view, and so
// outlasts the view's items.
class AnnotEditTest : public AnnotTest {
protected:
    /* Everything an undo step must put back, as text. */
    std::string state()
    {
        std::ostringstream out;
        for (guint i = 0; i < view.inks->len; i++) {
            const InkItem *it = ink((int32_t)i);
            out << "ink p" << it->page << " s" << it->shape << " m" << it->modified << " o"
                << it->objnum << ":";
            // Points are stored as x, y pairs, so a stroke with a point_count of 2 has four
            // numbers to print.
            for (int32_t k = 0; k < 2 * it->point_count; k++)
                out << " " << it->points[k];
            out << "\n";
        }
        for (guint i = 0; i < view.markups->len; i++) {
            const MarkupItem *it = markup((int32_t)i);
            out << "markup p" << it->page << ":";
            for (int32_t k = 0; k < it->rect_count; k++)
                out << " " << it->rects[k].x0 << "," << it->rects[k].y0;
            out << "\n";
        }
        for (guint i = 0; i < view.boxes->len; i++) {
            const BoxItem *it = box((int32_t)i);
            // Only the presence of an image is written, not its address, so the text stays the
            // same if an undo step gives the box another pointer.
            out << "box p" << it->page << " " << it->x0 << "," << it->y0 << "," << it->x1
                << "," << it->y1 << " '" << (it->contents ? it->contents : "") << "' img"
                << (it->image != nullptr) << "\n";
        }
        for (guint i = 0; i < view.form_edits->len; i++)
            out << "form " << ((FormValue *)g_ptr_array_index(view.form_edits, i))->value
                << "\n";
        // The numbers are printed in list order, so a step that restored them in another order
        // would also count as a difference.
        out << "deleted";
        for (guint i = 0; i < view.deleted_objnums->len; i++)
            out << " " << g_array_index(view.deleted_objnums, int32_t, i);
        out << "\nmodified " << view.annots_modified << view.forms_modified;
        return out.str();
    }

    // The list pointer may be null, which counts as no steps.
    guint undo_steps() const { return view.undo ? view.undo->len : 0; }
    guint redo_steps() const { return view.redo ? view.redo->len : 0; }
};

/* ---- undo ---- */

TEST_F(AnnotEditTest, EditsUndoneAndRedoneGiveBackTheSameLists)
{
    // The object numbers 12 and 13 tie these items to the file, so deleting the stroke later also
    // changes the list of deleted numbers and undo has to restore both.
    from_file(ink(add_ink(0, SHAPE_FREEHAND, {1, 2, 3, 4})), 12);
    from_file(box(add_box(0, 10, 10, 50, 30)), 13);
    add_markup(1, {{5, 5, 60, 15}});
    FormValue *value = g_new0(FormValue, 1);
    value->value = g_strdup("before");
    g_ptr_array_add(view.form_edits, value);
    StampImage *image = stamp_image_new(2, 2, nullptr);
    box(0)->image = image;

    // states[0] is the view before any edit and states[i + 1] the view after edits[i], so five
    // edits give six states.
    std::vector<std::string> states = {state()};
    // The lambdas capture by reference, so the form edit uses whatever value points to when it
    // runs, not what it pointed to here.
    std::vector<std::function<void()>> edits = {
        [&] { /* a new stroke */
              annot_undo_push(&view);
              add_ink(1, SHAPE_LINE, {0, 0, 100, 100});
              annot_mark_changed(&view);
        },
        [&] { /* a group move of the file's box and stroke */
              // selection_move_by records nothing itself, so the push has to come first or the
              // move would merge into the step before it.
              annot_undo_push(&view);
              selection_set_single(&view, ANNOT_BOX, 0);
              selection_add(&view, ANNOT_INK, 0);
              selection_move_by(&view, 7, 9);
        },
        [&] { /* a form value and the deletion of the file's stroke */
              annot_undo_push(&view);
              // The old string is freed here, so undo can only bring back "before" if the recorded
              // step does not depend on this memory.
              g_free(value->value);
              value->value = g_strdup("after");
              view.forms_modified = 1;
              annot_delete_ink(&view, 0);
        },
        [&] { /* copy and paste of the box */
              // Neither this edit nor the next pushes a step, because annot_paste_at and
              // annot_delete_selection do so themselves. A push here would make the count below
              // exceed the number of edits.
              selection_set_single(&view, ANNOT_BOX, 0);
              annot_copy(&view);
              annot_paste_at(&view, 2, 300, 300);
        },
        [&] { /* the selection deleted */
              selection_set_single(&view, ANNOT_MARKUP, 0);
              annot_delete_selection(&view);
        },
    };
    for (auto &edit : edits) {
        edit();
        // The pointer is read from the list again after each edit, so that the form edit never
        // frees a string through an item that is no longer in the list.
        value = view.form_edits->len ? (FormValue *)g_ptr_array_index(view.form_edits, 0)
                                     : nullptr;
        states.push_back(state());
        // An edit that left the text unchanged would make the undo comparison below pass without
        // proving anything.
        ASSERT_NE(states.back(), states[states.size() - 2]);
    }
    EXPECT_EQ(undo_steps(), edits.size());

    // The condition lowers i before the body runs: with six states i starts at 5 and the body sees
    // 4, 3, 2, 1 and 0, which makes five undos.
    for (size_t i = states.size() - 1; i-- > 0;) {
        ASSERT_TRUE(annot_undo(&view));
        EXPECT_EQ(state(), states[i]) << "undo to state " << i;
        // Selected pairs are indices into the lists, so after the lists are put back they could
        // name other items; undo leaves nothing selected.
        EXPECT_EQ(selection_count(&view), 0);
    }
    EXPECT_FALSE(annot_undo(&view));
    for (size_t i = 1; i < states.size(); i++) {
        ASSERT_TRUE(annot_redo(&view));
        EXPECT_EQ(state(), states[i]) << "redo to state " << i;
    }
    EXPECT_FALSE(annot_redo(&view));
    EXPECT_EQ(undo_steps(), edits.size());
}

TEST_F(AnnotEditTest, UndoBringsBackTheFilesCopyByRenderingAgain)
{
    from_file(ink(add_ink(0, SHAPE_FREEHAND, {1, 2, 3, 4})), 12);
    annot_undo_push(&view);
    annot_delete_ink(&view, 0);
    // Drops the request caused by the deletion, so that the check after the undo sees only what
    // the undo queued.
    rendered();
    int32_t count;
    // The caller owns the returned array, which g_autofree releases, and the length comes back
    // through count.
    g_autofree int32_t *hidden = annot_hidden_objnums(&view, &count);
    EXPECT_EQ(count, 1);

    ASSERT_TRUE(annot_undo(&view));
    g_autofree int32_t *none = annot_hidden_objnums(&view, &count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(rendered().empty()) << "the pages are rendered with the file's copy again";

    /* a step that leaves the hidden numbers alone renders nothing */
    annot_undo_push(&view);
    // This stroke has no object number, so adding it and undoing it hides and reveals nothing of
    // the file.
    add_ink(0, SHAPE_LINE, {0, 0, 1, 1});
    ASSERT_TRUE(annot_undo(&view));
    EXPECT_TRUE(rendered().empty());
}

TEST_F(AnnotEditTest, HistoryHoldsFiftySteps)
{
    // The push comes before the add, so the step of round i holds a view with i strokes.
    for (int i = 0; i < 60; i++) {
        annot_undo_push(&view);
        add_ink(0, SHAPE_LINE, {(double)i, 0, 1, 1});
    }
    EXPECT_EQ(undo_steps(), ANNOT_UNDO_LIMIT);
    for (int i = 0; i < 50; i++)
        ASSERT_TRUE(annot_undo(&view)) << i;
    EXPECT_FALSE(annot_undo(&view));
    // The 50 steps left are those of rounds 10 to 59. Undoing the oldest of them returns to the
    // start of round 10, when ten strokes existed.
    EXPECT_EQ(view.inks->len, 10u) << "the ten oldest edits are beyond the history";
    EXPECT_EQ(redo_steps(), 50u);

    /* redo never makes the history longer than before */
    while (annot_redo(&view)) {
    }
    EXPECT_EQ(undo_steps(), ANNOT_UNDO_LIMIT);
    EXPECT_EQ(view.inks->len, 60u);

    /* after one undo a new edit forgets the redo step */
    ASSERT_TRUE(annot_undo(&view));
    EXPECT_EQ(redo_steps(), 1u);
    annot_undo_push(&view);
    EXPECT_EQ(redo_steps(), 0u);
    // The undo left 49 steps and the push makes 50 again, so no old step is lost here.
    EXPECT_EQ(undo_steps(), ANNOT_UNDO_LIMIT);
}

TEST_F(AnnotEditTest, ClicksAndEmptyCommandsRecordNoStep)
{
    add_box(0, 10, 10, 50, 30);
    add_ink(0, SHAPE_LINE, {0, 0, 100, 100});
    selection_set_single(&view, ANNOT_BOX, 0);
    selection_toggle(&view, ANNOT_INK, 0);
    // A move by zero changes no item, so it must neither record a step nor mark the view as
    // modified.
    selection_move_by(&view, 0, 0);
    selection_rubber_band(&view, 0, 0, 0, 600, 800);
    // With nothing selected the deletions below have no target, and annot_copy leaves the
    // clipboard empty, so both pastes have nothing to insert.
    selection_clear(&view);
    annot_delete_selection(&view);
    annot_delete_selected(&view);
    annot_copy(&view);
    annot_paste_at(&view, 0, 10, 10);
    annot_paste_in_view(&view);
    EXPECT_FALSE(annot_duplicate(&view));
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_EQ(view.annots_modified, 0);
}

TEST_F(AnnotEditTest, ReopenSaveAndCloseClearTheHistory)
{
    // Two recorded edits and one undo leave one step on each side, so the checks below cover the
    // redo list as well as the undo list.
    auto edit = [&] {
        annot_undo_push(&view);
        add_ink(0, SHAPE_LINE, {0, 0, 1, 1});
        annot_undo_push(&view);
        add_ink(0, SHAPE_LINE, {0, 0, 1, 1});
        ASSERT_TRUE(annot_undo(&view));
        ASSERT_GT(undo_steps() + redo_steps(), 0u);
    };

    edit();
    WorkerResult *saved = worker_result_new(WORKER_RESULT_SAVE, view.doc_id);
    // Called directly because fixture_take would only free a save result. The result stays with
    // the caller, which frees it afterwards.
    docview_take_save(&view, saved, worker_watermark_free);
    worker_result_free(saved);
    EXPECT_EQ(undo_steps() + redo_steps(), 0u) << "after a save";

    edit();
    // Selects an item so that the check after the reopen can tell a cleared selection from one
    // that was empty all along.
    selection_set_single(&view, ANNOT_INK, 0);
    WorkerResult *reopened = fixture_open_result(view.doc_id, 2);
    reopened->reopened = 1;
    fixture_take(&view, reopened);
    EXPECT_EQ(undo_steps() + redo_steps(), 0u) << "after a reopen";
    EXPECT_EQ(selection_count(&view), 0) << "the lists were rebuilt";

    edit(); /* the view is freed with a history: nothing may leak */
}

TEST_F(AnnotEditTest, ResetAndDiscardForgetEverything)
{
    // Both calls run on the same view, the second on what the first left. annots_modified is still
    // 1 after annot_reset, and annot_discard_edits has to bring it to 0.
    for (bool discard : {false, true}) {
        from_file(ink(add_ink(0, SHAPE_FREEHAND, {1, 2, 3, 4})), 12);
        annot_undo_push(&view);
        annot_delete_ink(&view, 0);
        add_box(0, 0, 0, 5, 5);
        selection_set_single(&view, ANNOT_BOX, 0);
        // Forgets the notices of the edits above, so that a non-empty list below comes from the
        // reset or discard itself.
        fake.changes.clear();
        if (discard)
            annot_discard_edits(&view);
        else
            annot_reset(&view);
        EXPECT_EQ(view.inks->len + view.boxes->len, 0u);
        EXPECT_EQ(view.deleted_objnums->len, 0u);
        EXPECT_EQ(selection_count(&view), 0);
        EXPECT_EQ(undo_steps() + redo_steps(), 0u);
        EXPECT_EQ(view.annots_modified, discard ? 0 : 1);
        EXPECT_FALSE(fake.changes.empty());
    }
}

/* ---- deletion ---- */

TEST_F(AnnotEditTest, DeletingAStrokeOfTheFileTakesTheWholeAnnotation)
{
    int32_t own = add_ink(1, SHAPE_LINE, {0, 0, 1, 1});
    for (int i = 0; i < 3; i++)
        from_file(ink(add_ink(1, SHAPE_FREEHAND, {(double)i, 0, 1, 1})), 21);
    int32_t last = add_ink(1, SHAPE_LINE, {9, 9, 10, 10});
    selection_set_single(&view, ANNOT_INK, own);
    selection_add(&view, ANNOT_INK, last);
    rendered();

    // Index 2 is the middle one of the strokes 1 to 3 that share number 21, so all three go and
    // the number is recorded once. The last stroke falls from index 4 to 1, and its selected pair
    // has to follow.
    annot_delete_ink(&view, 2);
    ASSERT_EQ(view.inks->len, 2u);
    EXPECT_EQ(ink(1)->points[0], 9);
    EXPECT_EQ(view.deleted_objnums->len, 1u);
    EXPECT_EQ(g_array_index(view.deleted_objnums, int32_t, 0), 21);
    EXPECT_EQ(rendered(), std::vector<int32_t>{1});
    EXPECT_EQ(view.annots_modified, 1);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_INK, 0}, {ANNOT_INK, 1}}));
    EXPECT_EQ(undo_steps(), 0u) << "callers record the step";
}

TEST_F(AnnotEditTest, DeletingEachKind)
{
    from_file(markup(add_markup(2, {{0, 0, 5, 5}})), 31);
    add_markup(2, {{0, 0, 5, 5}});
    from_file(box(add_box(1, 0, 0, 5, 5)), 32);
    add_box(1, 0, 0, 5, 5);
    rendered();

    // The items at index 1 carry no object number. Removing them first leaves the file's items at
    // index 0 for the second half.
    annot_delete_markup(&view, 1);
    annot_delete_box(&view, 1);
    EXPECT_TRUE(rendered().empty()) << "items of the view alone leave the pages as they are";
    EXPECT_EQ(view.deleted_objnums->len, 0u);

    annot_delete_markup(&view, 0);
    annot_delete_box(&view, 0);
    std::vector<int32_t> pages = rendered();
    // Sorted because the order in which the two pages are queued is not part of the check.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(view.deleted_objnums->len, 2u);
    EXPECT_EQ(view.markups->len + view.boxes->len, 0u);
}

TEST_F(AnnotEditTest, DeletingTheSelectionIsOneStep)
{
    // Box i starts at x = i, so the survivor can be recognised by its coordinate after the indices
    // have shifted.
    for (int i = 0; i < 4; i++)
        add_box(0, i, 0, i + 1, 1);
    add_ink(0, SHAPE_LINE, {0, 0, 1, 1});
    add_ink(0, SHAPE_LINE, {5, 5, 6, 6});
    add_markup(0, {{0, 0, 5, 5}});
    selection_set_single(&view, ANNOT_BOX, 0);
    for (auto [kind, index] : Pairs{{ANNOT_BOX, 2}, {ANNOT_INK, 1}, {ANNOT_MARKUP, 0},
                                    {ANNOT_BOX, 3}})
        selection_add(&view, (AnnotKind)kind, index);
    /* a pair whose item has gone is dropped on the way */
    view.sel_pairs[view.sel_pair_count++] = {ANNOT_INK, 9};

    pagemenu_delete(nullptr, &view);
    // Boxes 0, 2 and 3 were selected, which leaves the one with x0 = 1. Each removal shifts the
    // later indices, so a deletion that ignored this would take the wrong box.
    EXPECT_EQ(view.boxes->len, 1u);
    EXPECT_EQ(box(0)->x0, 1);
    ASSERT_EQ(view.inks->len, 1u);
    EXPECT_EQ(ink(0)->points[0], 0);
    EXPECT_EQ(view.markups->len, 0u);
    EXPECT_EQ(selection_count(&view), 0);
    EXPECT_EQ(undo_steps(), 1u);
    ASSERT_TRUE(annot_undo(&view));
    // Four boxes, two strokes and one markup: a single undo brings back the whole group.
    EXPECT_EQ(view.boxes->len + view.inks->len + view.markups->len, 7u);
}

/* ---- clipboard ---- */

TEST_F(AnnotEditTest, CopyMakesDetachedCopiesInOrder)
{
    from_file(box(add_box(1, 100, 200, 150, 260)), 40);
    // Set so that the copy can be seen to drop the flag along with the object number.
    box(0)->modified = 1;
    add_ink(1, SHAPE_LINE, {120, 210, 130, 220});
    add_markup(1, {{110, 230, 140, 240}});
    selection_set_single(&view, ANNOT_BOX, 0);
    selection_add(&view, ANNOT_MARKUP, 0);
    selection_add(&view, ANNOT_INK, 0);

    pagemenu_copy_annot(nullptr, &view);
    ASSERT_EQ(fake.clipboard_count, 3);
    // The items were selected as box, markup, stroke, but the clipboard holds them as stroke,
    // markup, box, the same order of kinds as the selection list.
    EXPECT_EQ(clipboard[0].kind, ANNOT_INK);
    EXPECT_EQ(clipboard[1].kind, ANNOT_MARKUP);
    EXPECT_EQ(clipboard[2].kind, ANNOT_BOX);
    const BoxItem *copied = clipboard[2].box;
    EXPECT_NE(copied, box(0));
    EXPECT_EQ(copied->page, 1);
    // The three fields are summed to check them at once: the copy has no tie to the file's
    // annotation 40, so a paste makes a new item.
    EXPECT_EQ(copied->from_document + copied->modified + copied->objnum, 0);
    EXPECT_STREQ(copied->contents, "text");
    EXPECT_NE(copied->contents, box(0)->contents);

    /* the clipboard outlives the items it was copied from */
    annot_free_all(&view);
    EXPECT_EQ(clipboard[0].ink->points[0], 120);

    /* copying with nothing selected empties it */
    selection_clear(&view);
    annot_copy(&view);
    EXPECT_EQ(fake.clipboard_count, 0);
    EXPECT_EQ(clipboard, nullptr);
}

TEST_F(AnnotEditTest, PastePutsTheGroupsCornerOnThePoint)
{
    add_box(0, 100, 200, 150, 260);
    add_ink(0, SHAPE_LINE, {120, 210, 300, 220});
    add_markup(0, {{110, 230, 140, 240}});
    selection_set_single(&view, ANNOT_BOX, 0);
    selection_add(&view, ANNOT_INK, 0);
    selection_add(&view, ANNOT_MARKUP, 0);
    annot_copy(&view);
    // The menu's paste takes its page and point from these context fields.
    view.context_page = 2;
    view.context_x = 10;
    view.context_y = 10;

    pagemenu_paste(nullptr, &view);
    ASSERT_EQ(view.boxes->len, 2u);
    const BoxItem *pasted = box(1);
    // The group's top left corner is (100, 200), the smallest x and y of its items. Bringing it to
    // (10, 10) moves everything by (-90, -190), so the box corner (150, 260) lands on (60, 70) and
    // the stroke's start (120, 210) on (30, 20).
    EXPECT_EQ((std::vector<double>{pasted->x0, pasted->y0, pasted->x1, pasted->y1}),
              (std::vector<double>{10, 10, 60, 70}));
    EXPECT_EQ(pasted->page, 2);
    EXPECT_EQ((std::vector<double>(ink(1)->points, ink(1)->points + 4)),
              (std::vector<double>{30, 20, 210, 30}));
    EXPECT_EQ(markup(1)->rects[0].x0, 20);
    EXPECT_EQ(markup(1)->rects[0].y1, 50);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_INK, 1}, {ANNOT_MARKUP, 1}, {ANNOT_BOX, 1}}));
    EXPECT_EQ(view.annots_modified, 1);
    EXPECT_EQ(view.drag_handle, HANDLE_NONE);
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(AnnotEditTest, TheClipboardIsSharedByTheViewsOfOneOwner)
{
    add_box(0, 100, 200, 150, 260);
    selection_set_single(&view, ANNOT_BOX, 0);
    annot_copy(&view);

    DocView other = {};
    docview_new(&other, &fake.host, 2, "/tmp/other.pdf", 1, 0);
    // The page is filled in by hand and never laid out, which is what leaves this view without a
    // visible page.
    other.page_count = 1;
    other.pages = g_new0(PageSlot, 1);
    other.pages[0].width_pt = 300;
    other.pages[0].height_pt = 400;
    other.loaded = 1;
    /* with no visible page the middle of the current page takes the group's centre */
    annot_paste_in_view(&other);
    ASSERT_EQ(other.boxes->len, 1u);
    const BoxItem *pasted = (const BoxItem *)g_ptr_array_index(other.boxes, 0);
    // The page's middle is (150, 200) and the box measures 50 x 60, so its corner goes to (150 -
    // 25, 200 - 30) = (125, 170).
    EXPECT_EQ((std::vector<double>{pasted->x0, pasted->y0, pasted->x1, pasted->y1}),
              (std::vector<double>{125, 170, 175, 230}));
    // TearDown frees only the fixture's own view, so this one is freed here, and the requests left
    // in the shared queue are dropped.
    docview_free(&other);
    fake.discard();
}

TEST_F(AnnotEditTest, PasteInViewKeepsTheGroupOnThePage)
{
    add_box(0, 0, 0, 500, 700);
    selection_set_single(&view, ANNOT_BOX, 0);
    annot_copy(&view);
    uniform_pages(1, 400, 300); /* smaller than the group */
    annot_paste_in_view(&view);
    // Centring a 500 x 700 group on a 400 x 300 page would put its corner at (-50, -200); the
    // corner is held at 0 on both axes instead.
    EXPECT_EQ(box(1)->x0, 0);
    EXPECT_EQ(box(1)->y0, 0);
}

TEST_F(AnnotEditTest, DuplicateLandsBesideTheOriginal)
{
    // A copy moves by 12 points on each axis, and each axis is settled separately on the 600 x 800
    // page. A right edge of 595 would reach 607, so that copy goes left, from 495 to 483. In the
    // last case right gives 607 and left gives -7, so the position stays at 5.
    struct Case {
        const char *what;
        PageRect item;
        double x0, y0;
    } cases[] = {
        {"room right and below", {100, 100, 200, 150}, 112, 112},
        {"5 points from the right edge", {495, 100, 595, 150}, 483, 112},
        {"at the bottom", {100, 700, 200, 795}, 112, 688},
        {"wider than the page allows", {5, 5, 595, 795}, 5, 5},
    };
    for (const Case &c : cases) {
        annot_free_all(&view);
        add_box(1, c.item.x0, c.item.y0, c.item.x1, c.item.y1);
        selection_set_single(&view, ANNOT_BOX, 0);
        pagemenu_duplicate(nullptr, &view);
        ASSERT_EQ(view.boxes->len, 2u) << c.what;
        EXPECT_EQ(box(1)->x0, c.x0) << c.what;
        EXPECT_EQ(box(1)->y0, c.y0) << c.what;
        EXPECT_EQ(box(1)->page, 1);
        EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, 1}})) << c.what;
    }

    /* a group: only the items of the primary's page, moved together */
    annot_free_all(&view);
    add_box(1, 100, 100, 200, 150);
    add_ink(1, SHAPE_LINE, {300, 300, 350, 350});
    selection_set_single(&view, ANNOT_BOX, 0);
    selection_add(&view, ANNOT_INK, 0);
    ASSERT_TRUE(annot_duplicate(&view));
    // Both items move by the same 12 points, which keeps their distance, and the two copies become
    // the selection.
    EXPECT_EQ(box(1)->x0, 112);
    EXPECT_EQ(ink(1)->points[0], 312);
    EXPECT_EQ(selection_count(&view), 2);
}

} // namespace
