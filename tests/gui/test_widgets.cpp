/* The tab and bar widgets on a display: the tab title follows its full label
 * and shortens when narrow; the tab slot jumps to its target while unmapped;
 * the priority bar hides its lowest level first. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/widgets/priority_bar.h"
#include "shell/widgets/tab_slot.h"
#include "shell/widgets/tab_title.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

static void allocate(GtkWidget *widget, int width, int height)
{
    GtkAllocation allocation = {0, 0, width, height};
    gtk_widget_size_allocate(widget, &allocation, -1);
}

TEST(Widgets, TitleFollowsItsFullLabel)
{
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    GtkWidget *full = NULL;
    GtkWidget *title = g_object_ref_sink(tab_title_new("report.final.pdf", &full));
    ASSERT_TRUE(GTK_IS_LABEL(full));
    GtkWidget *shortened = gtk_widget_get_last_child(title);
    ASSERT_NE(full, shortened);
    EXPECT_STREQ("report.final", gtk_label_get_label(GTK_LABEL(shortened)));
    gtk_label_set_text(GTK_LABEL(full), TAB_TITLE_MARKER "<b>x</b>.epub");
    EXPECT_STREQ(TAB_TITLE_MARKER "<b>x</b>", gtk_label_get_label(GTK_LABEL(shortened)));
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(shortened)));

    // Narrower than the full name: the short label is shown instead.
    int minimum = 0, natural = 0;
    gtk_widget_measure(title, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, NULL, NULL);
    EXPECT_GT(natural, 0);
    EXPECT_LE(minimum, natural);
    allocate(title, natural, 20);
    EXPECT_TRUE(gtk_widget_get_child_visible(full));
    allocate(title, MAX(1, natural / 2), 20);
    EXPECT_FALSE(gtk_widget_get_child_visible(full));
    EXPECT_TRUE(gtk_widget_get_child_visible(shortened));
    g_object_unref(title);
}

TEST(Widgets, SlotAndBar)
{
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    GtkWidget *chip = gtk_label_new("chip");
    GtkWidget *slot = g_object_ref_sink(tab_slot_new(chip, 4));
    int natural = 0;
    gtk_widget_measure(slot, GTK_ORIENTATION_HORIZONTAL, -1, NULL, &natural, NULL, NULL);
    EXPECT_GT(natural, 4);
    // unmapped: jumps to the target at once
    tab_slot_animate_to(TAB_SLOT(slot), 0.0);
    EXPECT_DOUBLE_EQ(0.0, tab_slot_get_fraction(TAB_SLOT(slot)));
    gtk_widget_measure(slot, GTK_ORIENTATION_HORIZONTAL, -1, NULL, &natural, NULL, NULL);
    EXPECT_EQ(0, natural);
    g_object_unref(slot);

    GtkWidget *bar = g_object_ref_sink(priority_bar_new(4));
    GtkWidget *keep = gtk_label_new("always here");
    GtkWidget *drop = gtk_label_new("first to go away");
    priority_bar_add(PRIORITY_BAR(bar), keep, PRIORITY_START, PRIORITY_NEVER_HIDE);
    priority_bar_add(PRIORITY_BAR(bar), drop, PRIORITY_END, 1);
    int minimum = 0;
    gtk_widget_measure(bar, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, NULL, NULL);
    EXPECT_LT(minimum, natural);
    allocate(bar, natural, 24);
    EXPECT_TRUE(gtk_widget_get_child_visible(drop));
    allocate(bar, minimum, 24);
    EXPECT_FALSE(gtk_widget_get_child_visible(drop));
    EXPECT_TRUE(gtk_widget_get_visible(drop)) << "the owner's flag is left alone";
    allocate(bar, natural, 24);
    EXPECT_TRUE(gtk_widget_get_child_visible(drop));
    g_object_unref(bar);
}
