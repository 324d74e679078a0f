/* The key dispatcher as a table from key value, modifier state and context to
 * the window command it activates, "taken" (consumed without a command) or
 * "passes" (not consumed). */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shell/commands.h"
#include "shell/keys.h"

namespace {

const GdkModifierType NONE = (GdkModifierType)0;
const GdkModifierType CTRL = GDK_CONTROL_MASK;
const GdkModifierType SHIFT = GDK_SHIFT_MASK;
const GdkModifierType CTRL_SHIFT = (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
const GdkModifierType ALT = GDK_ALT_MASK;
const GdkModifierType SUPER = GDK_SUPER_MASK;

const uint32_t NO_TAB = 0;
const uint32_t TAB = KEY_CTX_TAB;
const uint32_t FULLSCREEN = KEY_CTX_FULLSCREEN;
const uint32_t TAB_MARKUP = TAB | KEY_CTX_MARKUP;
const uint32_t TAB_VERTEX = TAB | KEY_CTX_VERTEX;
const uint32_t TAB_FORM = TAB | KEY_CTX_FORM_FOCUS;
const uint32_t TAB_FULLSCREEN = TAB | FULLSCREEN;
const uint32_t TAB_FULLSCREEN_FORM = TAB_FULLSCREEN | KEY_CTX_FORM_FOCUS;
const uint32_t TAB_VERTEX_FULLSCREEN = TAB_VERTEX | FULLSCREEN;
const uint32_t TAB_VERTEX_FORM = TAB_VERTEX | KEY_CTX_FORM_FOCUS;

struct KeyCase {
    const char *what;
    guint keyval;
    GdkModifierType state;
    uint32_t context;
    const char *answer;
};

std::string answer_of(const char *command)
{
    if (!command)
        return "passes";
    return *command ? command : "taken";
}

const KeyCase cases[] = {
    /* single letters on a tab, either case, Shift allowed, no command modifier */
    {"q closes the tab", GDK_KEY_q, NONE, TAB, "close-tab(-1)"},
    {"Q with Shift closes the tab", GDK_KEY_Q, SHIFT, TAB, "close-tab(-1)"},
    {"a closes the others", GDK_KEY_a, NONE, TAB, "close-other-tabs(-1)"},
    {"t closes all", GDK_KEY_t, NONE, TAB, "close-all-tabs(-1)"},
    {"n moves the tab", GDK_KEY_n, NONE, TAB, "move-to-new-window(-1)"},
    {"Alt+q is not a shortcut", GDK_KEY_q, ALT, TAB, "passes"},
    {"Super+t is not a shortcut", GDK_KEY_t, SUPER, TAB, "passes"},
    {"q without a tab passes on", GDK_KEY_q, NONE, NO_TAB, "passes"},
    {"Ctrl+q is nothing", GDK_KEY_q, CTRL, TAB, "passes"},

    /* notebook pages, with or without a tab */
    {"Ctrl+Tab", GDK_KEY_Tab, CTRL, TAB, "switch-tab(1)"},
    {"Ctrl+Shift+Tab", GDK_KEY_Tab, CTRL_SHIFT, TAB, "switch-tab(-1)"},
    {"Ctrl+Left-tab", GDK_KEY_ISO_Left_Tab, CTRL_SHIFT, TAB, "switch-tab(-1)"},
    {"Ctrl+Tab without a tab", GDK_KEY_Tab, CTRL, NO_TAB, "switch-tab(1)"},
    {"Ctrl+Left-tab without a tab", GDK_KEY_ISO_Left_Tab, CTRL, NO_TAB, "switch-tab(-1)"},

    /* Ctrl letters on a tab */
    {"Ctrl+c copies", GDK_KEY_c, CTRL, TAB, "copy"},
    {"Ctrl+C copies", GDK_KEY_C, CTRL_SHIFT, TAB, "copy"},
    {"Ctrl+s saves", GDK_KEY_s, CTRL, TAB, "save"},
    {"Ctrl+z undoes", GDK_KEY_z, CTRL, TAB, "undo"},
    {"Ctrl+Shift+Z redoes", GDK_KEY_Z, CTRL_SHIFT, TAB, "redo"},
    {"Ctrl+y redoes", GDK_KEY_y, CTRL, TAB, "redo"},
    {"Ctrl+g next hit", GDK_KEY_g, CTRL, TAB, "search-step(1)"},
    {"Ctrl+Shift+G previous hit", GDK_KEY_G, CTRL_SHIFT, TAB, "search-step(-1)"},
    {"Ctrl+f find", GDK_KEY_f, CTRL, TAB, "find"},
    {"Ctrl+Shift+F is not find", GDK_KEY_F, CTRL_SHIFT, TAB, "passes"},
    {"Ctrl+o open", GDK_KEY_o, CTRL, TAB, "open"},
    {"Ctrl+w closes", GDK_KEY_w, CTRL, TAB, "close-tab(-1)"},
    {"Ctrl+W (Shift) is nothing", GDK_KEY_W, CTRL_SHIFT, TAB, "passes"},

    /* markups only when one can be made; otherwise the key falls through */
    {"Ctrl+h highlight", GDK_KEY_h, CTRL, TAB_MARKUP, "markup('highlight')"},
    {"Ctrl+u underline", GDK_KEY_u, CTRL, TAB_MARKUP, "markup('underline')"},
    {"Ctrl+Shift+U squiggly", GDK_KEY_U, CTRL_SHIFT, TAB_MARKUP, "markup('squiggly')"},
    {"Ctrl+k strikeout", GDK_KEY_k, CTRL, TAB_MARKUP, "markup('strikeout')"},
    {"Ctrl+Shift+X strikeout", GDK_KEY_X, CTRL_SHIFT, TAB_MARKUP, "markup('strikeout')"},
    {"Ctrl+x alone is nothing", GDK_KEY_x, CTRL, TAB_MARKUP, "passes"},
    {"Ctrl+h without a markup falls through", GDK_KEY_h, CTRL, TAB, "passes"},

    /* without a tab: Ctrl+f and Ctrl+o work, c s g w are taken, the rest passes */
    {"no tab: Ctrl+f", GDK_KEY_f, CTRL, NO_TAB, "find"},
    {"no tab: Ctrl+o", GDK_KEY_o, CTRL, NO_TAB, "open"},
    {"no tab: Ctrl+C copies nothing, taken", GDK_KEY_C, CTRL_SHIFT, NO_TAB, "copy"},
    {"no tab: Ctrl+s saves nothing, taken", GDK_KEY_s, CTRL, NO_TAB, "save"},
    {"no tab: Ctrl+g taken", GDK_KEY_g, CTRL, NO_TAB, "taken"},
    {"no tab: Ctrl+G passes", GDK_KEY_G, CTRL_SHIFT, NO_TAB, "passes"},
    {"no tab: Ctrl+w closes nothing, taken", GDK_KEY_w, CTRL, NO_TAB, "close-tab(-1)"},
    {"no tab: Ctrl+z passes", GDK_KEY_z, CTRL, NO_TAB, "passes"},
    {"no tab: plus passes", GDK_KEY_plus, NONE, NO_TAB, "passes"},

    /* vertex entry, fullscreen, focused form field */
    {"Return finishes a shape", GDK_KEY_Return, NONE, TAB_VERTEX, "finish-shape(true)"},
    {"keypad Enter finishes a shape", GDK_KEY_KP_Enter, NONE, TAB_VERTEX, "finish-shape(true)"},
    {"Esc: shape first", GDK_KEY_Escape, NONE, TAB_VERTEX_FULLSCREEN, "finish-shape(false)"},
    {"Escape leaves fullscreen", GDK_KEY_Escape, NONE, TAB_FULLSCREEN, "leave-fullscreen"},
    {"Esc: fullscreen first", GDK_KEY_Escape, NONE, TAB_FULLSCREEN_FORM, "leave-fullscreen"},
    {"Escape clears the form focus", GDK_KEY_Escape, NONE, TAB_FORM, "clear-form-focus"},
    {"Escape alone passes", GDK_KEY_Escape, NONE, TAB, "passes"},
    {"no tab: Escape leaves fullscreen", GDK_KEY_Escape, NONE, FULLSCREEN, "leave-fullscreen"},
    {"no tab: Escape passes", GDK_KEY_Escape, NONE, NO_TAB, "passes"},
    {"Return without a focused field passes", GDK_KEY_Return, NONE, TAB, "passes"},
    {"Return activates the focused field", GDK_KEY_Return, NONE, TAB_FORM, "form-activate"},
    {"Space activates the focused field", GDK_KEY_space, NONE, TAB_FORM, "form-activate"},
    {"Return: shape first", GDK_KEY_Return, NONE, TAB_VERTEX_FORM, "finish-shape(true)"},
    {"Tab moves the form focus", GDK_KEY_Tab, NONE, TAB, "form-focus(1)"},
    {"Shift+Tab moves it back", GDK_KEY_Tab, SHIFT, TAB, "form-focus(-1)"},
    {"Left-tab moves it back", GDK_KEY_ISO_Left_Tab, SHIFT, TAB, "form-focus(-1)"},
    {"no tab: Tab passes", GDK_KEY_Tab, NONE, NO_TAB, "passes"},

    /* zoom and pages, with or without Ctrl */
    {"= zooms in", GDK_KEY_equal, NONE, TAB, "zoom-in"},
    {"+ zooms in", GDK_KEY_plus, SHIFT, TAB, "zoom-in"},
    {"Ctrl+plus zooms in", GDK_KEY_plus, CTRL_SHIFT, TAB, "zoom-in"},
    {"- zooms out", GDK_KEY_minus, NONE, TAB, "zoom-out"},
    {"Ctrl+- zooms out", GDK_KEY_minus, CTRL, TAB, "zoom-out"},
    {"Page Up", GDK_KEY_Page_Up, NONE, TAB, "prev-page"},
    {"Ctrl+Page Down", GDK_KEY_Page_Down, CTRL, TAB, "next-page"},
    {"an unbound key passes", GDK_KEY_b, NONE, TAB, "passes"},
    {"Space without a focused field passes", GDK_KEY_space, NONE, TAB, "passes"},
};

TEST(KeyDispatcher, KeyStateAndContextGiveTheCommand)
{
    for (const KeyCase &c : cases)
        EXPECT_EQ(answer_of(keys_action_for(c.keyval, c.state, c.context)), c.answer) << c.what;
}

/* The scrolled page view binds Page Up and Down itself: the window takes them
 * before it, and only them, so typing in an entry is left alone. */
TEST(KeyDispatcher, OnlyThePageKeysAreTakenBeforeTheFocus)
{
    EXPECT_TRUE(keys_taken_first(GDK_KEY_Page_Up));
    EXPECT_TRUE(keys_taken_first(GDK_KEY_Page_Down));
    for (guint keyval : {GDK_KEY_equal, GDK_KEY_minus, GDK_KEY_space, GDK_KEY_Tab,
                         GDK_KEY_Return, GDK_KEY_Escape, GDK_KEY_Down, GDK_KEY_g})
        EXPECT_FALSE(keys_taken_first(keyval)) << gdk_keyval_name(keyval);
}

/* Ctrl+Tab and Ctrl+Shift+Tab switch tabs wherever the focus is: GTK's own
 * focus movement would take them first; Tab alone moves the focus. */
TEST(KeyDispatcher, OnlyTheTabSwitchKeysAreTakenFromAnyFocus)
{
    const struct {
        guint keyval;
        GdkModifierType state;
        bool taken;
    } cases[] = {
        {GDK_KEY_Tab, GDK_CONTROL_MASK, true},
        {GDK_KEY_Tab, (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK), true},
        {GDK_KEY_ISO_Left_Tab, (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK), true},
        {GDK_KEY_Tab, (GdkModifierType)0, false},
        {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, false},
        {GDK_KEY_Page_Down, GDK_CONTROL_MASK, false},
        {GDK_KEY_f, GDK_CONTROL_MASK, false},
        {GDK_KEY_a, (GdkModifierType)0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keys_taken_from_any_focus(c.keyval, c.state), c.taken)
            << gdk_keyval_name(c.keyval) << " with state " << c.state;
}

/* A command the table answers must be one of the window's, with a target of
 * the right type: a misspelt one would leave its key doing nothing. */
TEST(KeyDispatcher, EveryCommandTheKeysNameExists)
{
    for (const KeyCase &c : cases) {
        std::string answer = answer_of(keys_action_for(c.keyval, c.state, c.context));
        if (answer != "taken" && answer != "passes") {
            EXPECT_TRUE(commands_known(answer.c_str())) << c.what << ": " << answer;
        }
    }
    const char *const wrong[] = {"close-tab", "close-tab('x')", "zoom-in(1)", "no-such-command",
                                 "markup"};
    for (const char *command : wrong)
        EXPECT_FALSE(commands_known(command)) << command;
}

} // namespace
