/* The signatures button and popover on real widgets, with a signed PDF made
 * at test time, opened and verified by the real worker in this process: the
 * protect bar opens by itself and shows the button with the worst status,
 * the popover holds a row per signature, and "Show on page" scrolls to the
 * signature's box and selects it. Then the button alone for records built by
 * the test. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <math.h>
#include <openssl/pem.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "shell/platform/platform.h"
#include "canvas/navigate.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "fixtures_sig_changes.h"
#include "fixtures_sig_pdf.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/tabs.h"
#include "shell/protect.h"
#include "shell/sigpanel.h"
#include "worker/worker.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

#include <X11/keysym.h>

namespace {

/* Two pages; both signatures' boxes lie near the bottom of the second: the
 * first signed by the test signer (its root is in the user's folder), the
 * second, in a later revision, by a signer of a root nobody trusts. */
const std::string &two_signatures_pdf()
{
    static std::string path;
    if (path.empty()) {
        SigPrepareOptions o;
        o.objects = {{SIGFIX_PAGES, "<< /Type /Pages /Kids [13 0 R 3 0 R] /Count 2 >>"},
                     {13, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"}};
        PreparedSig first = sigpdf_prepare_signed("sigpanel-one.pdf", test_pki().signer, {}, o);
        PreparedSig second = sigpdf_add_field(first.path, "sigpanel-two.pdf", SigFieldSpec{});
        SignOptions untrusted;
        untrusted.extra_certs = {test_pki().other_root.x509()};
        sigpdf_sign(second, test_pki().other_signer, untrusted);
        path = second.path;
    }
    return path;
}

void trust_test_root(void)
{
    g_autofree char *dir = app_trusted_roots_dir();
    g_mkdir_with_parents(dir, 0700);
    g_autofree char *file = g_build_filename(dir, "test-root.pem", nullptr);
    FILE *f = fopen(file, "wb");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, test_pki().root.x509());
    fclose(f);
}

/* The rows of the popover: the boxes below it that hold a level icon. */
std::vector<GtkWidget *> popover_rows(ProtectBar *bar)
{
    std::vector<GtkWidget *> all, rows;
    collect_widgets(bar->sig_box, all);
    for (GtkWidget *c : all)
        if (GTK_IS_BOX(c) && GTK_IS_IMAGE(gtk_widget_get_first_child(c)))
            rows.push_back(c);
    return rows;
}

std::vector<std::string> texts_below(GtkWidget *root)
{
    std::vector<GtkWidget *> all;
    collect_widgets(root, all);
    std::vector<std::string> texts;
    for (GtkWidget *w : all)
        if (GTK_IS_LABEL(w))
            texts.push_back(gtk_label_get_text(GTK_LABEL(w)));
    return texts;
}

GtkWidget *button_below(GtkWidget *root, const char *label)
{
    std::vector<GtkWidget *> all;
    collect_widgets(root, all);
    for (GtkWidget *w : all)
        if (GTK_IS_BUTTON(w) && !GTK_IS_MENU_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
            strcmp(gtk_button_get_label(GTK_BUTTON(w)), label) == 0)
            return w;
    return nullptr;
}

bool has(const std::vector<std::string> &texts, const std::string &text)
{
    for (const std::string &t : texts)
        if (t == text)
            return true;
    return false;
}

class SigPanelOnWidgets : public ::testing::Test {
protected:
    AppWindow app{};
    GThread *worker = nullptr;
    bool window_closed = false;

    static void on_destroy(GtkWidget *, gpointer data)
    {
        SigPanelOnWidgets *self = (SigPanelOnWidgets *)data;
        self->window_closed = true;
        tabs_window_forget(nullptr, &self->app);
    }

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        trust_test_root();
        worker_results_collect();
        fixture_app_init(&app, 900);
        app.open_continuous = 1;
        app.verify_signatures_on_open = 1;
        worker = worker_start(app.request_queue, worker_results_sink, nullptr);

        app.window = GTK_WINDOW(gtk_window_new());
        g_signal_connect(app.window, "destroy", G_CALLBACK(on_destroy), this);
        GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(column), protectbar_new(&app));
        gtk_box_append(GTK_BOX(column), tabs_column_new(&app, false));
        gtk_window_set_child(app.window, column);
        gtk_window_set_default_size(app.window, 600, 500);
        gtk_window_present(app.window);
    }

    void TearDown() override
    {
        window_app_close(&app, worker);
    }
};

TEST_F(SigPanelOnWidgets, SignedDocumentShowsTheButtonRowsAndScrollsToABox)
{
    /* The program's own style sheet, as the window shows the popover. */
    ui_install_css(gdk_display_get_default());
    DocView *view = app_open_document(&app, two_signatures_pdf().c_str());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pump_until(&app, [&] { return view->signatures_known && view->loaded; }, 30))
        << "no signature results";
    ASSERT_EQ(view->signature_count, 2);
    pump_for(&app, 0.3);

    /* The bar opened by itself, with the button and its separator. */
    ProtectBar *bar = app.protect_bar;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(view->bar_mode, BAR_PROTECT);
    EXPECT_TRUE(gtk_widget_get_visible(app.protect_bar_widget));
    EXPECT_TRUE(gtk_widget_get_visible(bar->sig_button));
    EXPECT_TRUE(gtk_widget_get_visible(bar->sig_separator));
    EXPECT_TRUE(gtk_widget_has_css_class(bar->sig_icon, "sig-untrusted"));
    EXPECT_FALSE(gtk_widget_has_css_class(bar->sig_icon, "sig-unverifiable"));
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(bar->sig_icon)), "sig-untrusted-symbolic");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(bar->sig_label)),
                 "2 signatures - Signed, not trusted");

    /* A row per signature, in order, with a button for each visible box. */
    gtk_menu_button_popup(GTK_MENU_BUTTON(bar->sig_button));
    pump_for(&app, 0.2);
    std::vector<GtkWidget *> rows = popover_rows(bar);
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> first = texts_below(rows[0]);
    std::vector<std::string> second = texts_below(rows[1]);
    EXPECT_TRUE(has(first, "Test Signer"));
    EXPECT_TRUE(has(first, "Intact, signed by a trusted signer"));
    EXPECT_TRUE(has(second, "Signer Under Untrusted Root"));
    EXPECT_TRUE(has(second, "Intact, but the signer is not trusted"));
    EXPECT_TRUE(has(texts_below(bar->sig_box), "Open the trusted certificates folder"));

    /* Consecutive rows are parted by their separator alone, without an empty
     * band around it. */
    graphene_rect_t above, below;
    ASSERT_TRUE(gtk_widget_compute_bounds(rows[0], bar->sig_box, &above));
    ASSERT_TRUE(gtk_widget_compute_bounds(rows[1], bar->sig_box, &below));
    EXPECT_LE(below.origin.y - (above.origin.y + above.size.height), 10.0f);

    /* The same results keep the popover as it is. */
    GtkWidget *row_before = rows[0];
    app_bar_refresh(&app);
    EXPECT_EQ(popover_rows(bar)[0], row_before);

    /* "Show on page": the second page's box comes to 60 points below the top. */
    GtkWidget *show = button_below(rows[1], "Show on page");
    ASSERT_NE(show, nullptr);
    GtkAdjustment *vadj = docview_vadjustment(view);
    ASSERT_NE(vadj, nullptr);
    gtk_adjustment_set_value(vadj, 0);
    g_signal_emit_by_name(show, "clicked");
    pump_for(&app, 0.2);
    EXPECT_EQ(view->selected_signature, 1);
    const SignatureResult &sig = view->signatures[1];
    ASSERT_EQ(sig.page, 1);
    const PageSlot &slot = view->pages[1];
    double x0, top, x1, bottom;
    page_rot_rect(view->rotation, slot.width_pt, slot.height_pt, sig.rect[0], sig.rect[1],
                  sig.rect[2], sig.rect[3], &x0, &top, &x1, &bottom);
    ASSERT_GT(top, 60.0);
    double wanted = fmin(docview_goto_value(view, 1, top - 60),
                         gtk_adjustment_get_upper(vadj) - gtk_adjustment_get_page_size(vadj));
    EXPECT_NEAR(gtk_adjustment_get_value(vadj), wanted, 1.0);
    EXPECT_GT(gtk_adjustment_get_value(vadj), view->pages[0].y);
    EXPECT_FALSE(gtk_widget_get_visible(
        GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(bar->sig_button)))));
}

/* The real main window, driven through XTest like a user. */
class SigPanelOnTheMainWindow : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        trust_test_root();
        app.verify_signatures_on_open = 1;
    }
    GtkWidget *popover()
    {
        return GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(app.protect_bar->sig_button)));
    }
    /* Clicks the widget until the popover's mapped state is as wanted: without
     * a window manager the first click can go to giving the window focus. */
    bool click_until_popover(GtkWidget *widget, bool mapped)
    {
        for (int i = 0; i < 3; i++) {
            x_click_widget(widget);
            if (pump_until([&] { return (bool)gtk_widget_get_mapped(popover()) == mapped; }, 2))
                return true;
        }
        return false;
    }
};

/* The outline panel shown and hidden again leaves nothing in the place of
 * its divider: the signature button there still opens its popover, time
 * after time. */
TEST_F(SigPanelOnTheMainWindow, TheButtonOpensItsPopoverAfterTheOutlineWasUsed)
{
    ASSERT_TRUE(x_has_xtest()) << "the X server has no XTest";
    DocView *view = open(two_signatures_pdf());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pump_until([&] { return view->signatures_known && view->bar_mode == BAR_PROTECT; },
                           30))
        << "the protect bar did not open for the signatures";
    pump_for(0.3);
    GtkWidget *button = app.protect_bar->sig_button;
    ASSERT_TRUE(gtk_widget_get_mapped(button));

    ASSERT_TRUE(click_until_popover(button, true)) << "the popover did not open at first";
    x_press_key(XK_Escape);
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(popover()); }, 2));

    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        x_click_widget(app.outline_toggle);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(app.outline_panel); }, 3))
            << "the outline did not open";
        x_click_widget(app.outline_toggle);
        ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(app.outline_panel); }, 3))
            << "the outline did not close";
        pump_for(0.2);
        EXPECT_TRUE(click_until_popover(button, true))
            << "the popover did not open after the outline was used";
        x_press_key(XK_Escape);
        ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(popover()); }, 2));
    }
}

/* A signed document opened behind another tab gets its protect bar, button
 * and status when its tab is shown, as one opened alone does. */
TEST_F(SigPanelOnTheMainWindow, ASignedTabOpenedInTheBackgroundShowsItsStatusWhenShown)
{
    DocView *signed_view = app_open_document(&app, two_signatures_pdf().c_str());
    DocView *plain = open(fixture_pdf("sigpanel-plain.pdf", 2));
    ASSERT_NE(signed_view, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(pump_until([&] { return signed_view->signatures_known != 0; }, 30))
        << "no signature results";
    pump_for(0.3);
    ASSERT_EQ(app_current_view(&app), plain);
    EXPECT_EQ(plain->bar_mode, BAR_NONE);
    EXPECT_FALSE(gtk_widget_get_visible(app.protect_bar_widget));

    x_click_widget(signed_view->tab_chip);
    ASSERT_TRUE(pump_until([&] { return app_current_view(&app) == signed_view; }, 5))
        << "the signed tab was not shown";
    pump_for(0.3);
    EXPECT_EQ(signed_view->bar_mode, BAR_PROTECT);
    EXPECT_TRUE(gtk_widget_get_mapped(app.protect_bar_widget));
    EXPECT_TRUE(gtk_widget_get_mapped(app.protect_bar->sig_button));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.protect_bar->sig_label)),
                 "2 signatures - Signed, not trusted");

    /* Back and forth again: the bar follows the tab and, closed by the user,
     * stays closed. */
    app_bar_close(&app, BAR_PROTECT);
    x_click_widget(plain->tab_chip);
    ASSERT_TRUE(pump_until([&] { return app_current_view(&app) == plain; }, 5));
    x_click_widget(signed_view->tab_chip);
    ASSERT_TRUE(pump_until([&] { return app_current_view(&app) == signed_view; }, 5));
    pump_for(0.2);
    EXPECT_EQ(signed_view->bar_mode, BAR_NONE);
}

/* A change the signature does not allow is named in the popover in the
 * session's language, English or Italian, and in no other. */
TEST_F(SigPanelOnTheMainWindow, TheDisallowedChangeIsNamedInTheSessionsLanguage)
{
    SigPrepareOptions o;
    o.docmdp = 2;
    PreparedSig prepared = sigpdf_prepare_signed("sigpanel-mdp-signed.pdf", test_pki().signer, {}, o);
    std::string data = "BT /F1 12 Tf 20 250 Td (Changed page) Tj ET";
    std::string path = fixture_sig_append_update(
        prepared.path, "sigpanel-mdp.pdf",
        {{4, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                 "\nendstream"}});
    struct Language {
        std::string code, reason, other;
    } languages[] = {
        {"", "page content or resources (object changed)", "oggetto"},
        {"it", "contenuto o risorse delle pagine (oggetto modificato)", "object"},
    };
    for (const Language &l : languages) {
        SCOPED_TRACE("language \"" + l.code + "\"");
        ScopedLanguage language(l.code);
        ASSERT_TRUE(language.available()) << "no catalogue for " << l.code;
        DocView *view = open(path);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(pump_until([&] { return view->signatures_known != 0; }, 30))
            << "no signature results";
        pump_for(0.3);
        ASSERT_EQ(view->signature_count, 1);
        EXPECT_EQ(view->signatures[0].disallowed_changes, 1);
        std::vector<GtkWidget *> widgets;
        collect_widgets(popover(), widgets);
        std::string found;
        for (GtkWidget *w : widgets)
            if (GTK_IS_LABEL(w) && strstr(gtk_label_get_text(GTK_LABEL(w)), l.reason.c_str()))
                found = gtk_label_get_text(GTK_LABEL(w));
        EXPECT_NE(found, "") << "no row names " << l.reason;
        EXPECT_EQ(found.find(l.other), std::string::npos) << found;
        app_close_tab(&app, view);
        pump_for(0.2);
    }
}

/* Records set by the test: one signature's title, several signatures' worst
 * level, a new results array rebuilding the rows, and no results hiding the
 * button. */
TEST_F(SigPanelOnWidgets, ButtonFollowsTheCurrentTabsRecords)
{
    ProtectBar *bar = app.protect_bar;
    DocView *view = fixture_add_view(&app, "/docs/records.pdf");
    auto records = [](std::vector<SigVerdict> verdicts) {
        SignatureResult *out = g_new0(SignatureResult, verdicts.size());
        for (size_t i = 0; i < verdicts.size(); i++) {
            out[i].verdict = verdicts[i];
            out[i].cert_status = verdicts[i] == SIG_OK ? CERT_OK : CERT_UNCHECKED;
            out[i].page = -1;
            g_snprintf(out[i].signer_cn, sizeof out[i].signer_cn, "Signer %zu", i + 1);
        }
        return out;
    };
    struct Case {
        std::vector<SigVerdict> verdicts;
        const char *css_class;
        const char *label;
    } cases[] = {
        {{SIG_OK}, "sig-trusted", "Signed, trusted"},
        {{SIG_OK, SIG_ALTERED}, "sig-altered", "2 signatures - Signature altered"},
        {{SIG_CERT_PROBLEM, SIG_UNVERIFIABLE, SIG_OK}, "sig-unverifiable",
         "3 signatures - Signature not verifiable"},
    };
    for (const Case &c : cases) {
        g_free(view->signatures);
        view->signatures = records(c.verdicts);
        view->signature_count = (int32_t)c.verdicts.size();
        sigbutton_update(bar, view);
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(gtk_widget_get_visible(bar->sig_button));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(bar->sig_label)), c.label);
        int classes = 0;
        for (const char *each :
             {"sig-trusted", "sig-untrusted", "sig-unverifiable", "sig-changed", "sig-altered"})
            classes += gtk_widget_has_css_class(bar->sig_icon, each) ? 1 : 0;
        EXPECT_EQ(classes, 1);
        EXPECT_TRUE(gtk_widget_has_css_class(bar->sig_icon, c.css_class));
        EXPECT_EQ(popover_rows(bar).size(), c.verdicts.size());
        EXPECT_EQ(bar->shown_results, view->signatures);
    }

    view->signature_count = 0;
    sigbutton_update(bar, view);
    EXPECT_FALSE(gtk_widget_get_visible(bar->sig_button));
    EXPECT_FALSE(gtk_widget_get_visible(bar->sig_separator));
    EXPECT_EQ(bar->shown_view, nullptr);
    EXPECT_EQ(bar->shown_results, nullptr);
    EXPECT_EQ(bar->shown_count, 0);
    sigbutton_update(bar, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(bar->sig_button));
}

} // namespace
