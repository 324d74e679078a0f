/* The key dispatcher as a table from key value, modifier state and context to
 * the action it takes (KEY_NONE: the key passes on). */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/keys.h"

namespace {

const GdkModifierType NONE = (GdkModifierType)0;
const GdkModifierType CTRL = GDK_CONTROL_MASK;
const GdkModifierType SHIFT = GDK_SHIFT_MASK;
const GdkModifierType CTRL_SHIFT = (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
const GdkModifierType ALT = GDK_ALT_MASK;
const GdkModifierType SUPER = GDK_SUPER_MASK;

const uint32_t TAB = KEY_CTX_TAB;
const uint32_t NO_TAB = 0;

struct KeyCase {
    const char *what;
    guint keyval;
    GdkModifierType state;
    uint32_t context;
    KeyAction action;
};

const KeyCase cases[] = {
    /* single letters on a tab, either case, Shift allowed, no command modifier */
    {"q closes the tab", GDK_KEY_q, NONE, TAB, KEY_CLOSE_TAB},
    {"Q with Shift closes the tab", GDK_KEY_Q, SHIFT, TAB, KEY_CLOSE_TAB},
    {"a closes the others", GDK_KEY_a, NONE, TAB, KEY_CLOSE_OTHER_TABS},
    {"t closes all", GDK_KEY_t, NONE, TAB, KEY_CLOSE_ALL_TABS},
    {"n moves the tab", GDK_KEY_n, NONE, TAB, KEY_MOVE_TO_NEW_WINDOW},
    {"Alt+q is not a shortcut", GDK_KEY_q, ALT, TAB, KEY_NONE},
    {"Super+t is not a shortcut", GDK_KEY_t, SUPER, TAB, KEY_NONE},
    {"q without a tab passes on", GDK_KEY_q, NONE, NO_TAB, KEY_NONE},
    {"Ctrl+q is nothing", GDK_KEY_q, CTRL, TAB, KEY_NONE},

    /* notebook pages, with or without a tab */
    {"Ctrl+Tab", GDK_KEY_Tab, CTRL, TAB, KEY_NEXT_TAB},
    {"Ctrl+Shift+Tab", GDK_KEY_Tab, CTRL_SHIFT, TAB, KEY_PREV_TAB},
    {"Ctrl+Left-tab", GDK_KEY_ISO_Left_Tab, CTRL_SHIFT, TAB, KEY_PREV_TAB},
    {"Ctrl+Tab without a tab", GDK_KEY_Tab, CTRL, NO_TAB, KEY_NEXT_TAB},
    {"Ctrl+Left-tab without a tab", GDK_KEY_ISO_Left_Tab, CTRL, NO_TAB, KEY_PREV_TAB},

    /* Ctrl letters on a tab */
    {"Ctrl+c copies", GDK_KEY_c, CTRL, TAB, KEY_COPY},
    {"Ctrl+C copies", GDK_KEY_C, CTRL_SHIFT, TAB, KEY_COPY},
    {"Ctrl+s saves", GDK_KEY_s, CTRL, TAB, KEY_SAVE},
    {"Ctrl+z undoes", GDK_KEY_z, CTRL, TAB, KEY_UNDO},
    {"Ctrl+Shift+Z redoes", GDK_KEY_Z, CTRL_SHIFT, TAB, KEY_REDO},
    {"Ctrl+y redoes", GDK_KEY_y, CTRL, TAB, KEY_REDO},
    {"Ctrl+g next hit", GDK_KEY_g, CTRL, TAB, KEY_SEARCH_NEXT},
    {"Ctrl+Shift+G previous hit", GDK_KEY_G, CTRL_SHIFT, TAB, KEY_SEARCH_PREV},
    {"Ctrl+f find", GDK_KEY_f, CTRL, TAB, KEY_FIND},
    {"Ctrl+Shift+F is not find", GDK_KEY_F, CTRL_SHIFT, TAB, KEY_NONE},
    {"Ctrl+o open", GDK_KEY_o, CTRL, TAB, KEY_OPEN},
    {"Ctrl+w closes", GDK_KEY_w, CTRL, TAB, KEY_CLOSE_TAB},
    {"Ctrl+W (Shift) is nothing", GDK_KEY_W, CTRL_SHIFT, TAB, KEY_NONE},

    /* markups only when one can be made; otherwise the key falls through */
    {"Ctrl+h highlight", GDK_KEY_h, CTRL, TAB | KEY_CTX_MARKUP, KEY_HIGHLIGHT},
    {"Ctrl+u underline", GDK_KEY_u, CTRL, TAB | KEY_CTX_MARKUP, KEY_UNDERLINE},
    {"Ctrl+Shift+U squiggly", GDK_KEY_U, CTRL_SHIFT, TAB | KEY_CTX_MARKUP, KEY_SQUIGGLY},
    {"Ctrl+k strikeout", GDK_KEY_k, CTRL, TAB | KEY_CTX_MARKUP, KEY_STRIKEOUT},
    {"Ctrl+Shift+X strikeout", GDK_KEY_X, CTRL_SHIFT, TAB | KEY_CTX_MARKUP, KEY_STRIKEOUT},
    {"Ctrl+x alone is nothing", GDK_KEY_x, CTRL, TAB | KEY_CTX_MARKUP, KEY_NONE},
    {"Ctrl+h without a markup falls through", GDK_KEY_h, CTRL, TAB, KEY_NONE},

    /* without a tab: Ctrl+f and Ctrl+o work, c s g w are taken, the rest passes */
    {"no tab: Ctrl+f", GDK_KEY_f, CTRL, NO_TAB, KEY_FIND},
    {"no tab: Ctrl+o", GDK_KEY_o, CTRL, NO_TAB, KEY_OPEN},
    {"no tab: Ctrl+C taken", GDK_KEY_C, CTRL_SHIFT, NO_TAB, KEY_SWALLOW},
    {"no tab: Ctrl+s taken", GDK_KEY_s, CTRL, NO_TAB, KEY_SWALLOW},
    {"no tab: Ctrl+g taken", GDK_KEY_g, CTRL, NO_TAB, KEY_SWALLOW},
    {"no tab: Ctrl+G passes", GDK_KEY_G, CTRL_SHIFT, NO_TAB, KEY_NONE},
    {"no tab: Ctrl+w taken", GDK_KEY_w, CTRL, NO_TAB, KEY_SWALLOW},
    {"no tab: Ctrl+z passes", GDK_KEY_z, CTRL, NO_TAB, KEY_NONE},
    {"no tab: plus passes", GDK_KEY_plus, NONE, NO_TAB, KEY_NONE},

    /* vertex entry, fullscreen, focused form field */
    {"Return finishes a shape", GDK_KEY_Return, NONE, TAB | KEY_CTX_VERTEX, KEY_FINISH_SHAPE},
    {"keypad Enter finishes a shape", GDK_KEY_KP_Enter, NONE, TAB | KEY_CTX_VERTEX,
     KEY_FINISH_SHAPE},
    {"Escape cancels a shape before fullscreen", GDK_KEY_Escape, NONE,
     TAB | KEY_CTX_VERTEX | KEY_CTX_FULLSCREEN, KEY_CANCEL_SHAPE},
    {"Escape leaves fullscreen", GDK_KEY_Escape, NONE, TAB | KEY_CTX_FULLSCREEN,
     KEY_LEAVE_FULLSCREEN},
    {"Escape leaves fullscreen before the form focus", GDK_KEY_Escape, NONE,
     TAB | KEY_CTX_FULLSCREEN | KEY_CTX_FORM_FOCUS, KEY_LEAVE_FULLSCREEN},
    {"Escape clears the form focus", GDK_KEY_Escape, NONE, TAB | KEY_CTX_FORM_FOCUS,
     KEY_CLEAR_FORM_FOCUS},
    {"Escape alone passes", GDK_KEY_Escape, NONE, TAB, KEY_NONE},
    {"no tab: Escape leaves fullscreen", GDK_KEY_Escape, NONE, KEY_CTX_FULLSCREEN,
     KEY_LEAVE_FULLSCREEN},
    {"no tab: Escape passes", GDK_KEY_Escape, NONE, NO_TAB, KEY_NONE},
    {"Return without a focused field passes", GDK_KEY_Return, NONE, TAB, KEY_NONE},
    {"Return activates the focused field", GDK_KEY_Return, NONE, TAB | KEY_CTX_FORM_FOCUS,
     KEY_FORM_ACTIVATE},
    {"Space activates the focused field", GDK_KEY_space, NONE, TAB | KEY_CTX_FORM_FOCUS,
     KEY_FORM_ACTIVATE},
    {"Return in vertex entry finishes even with a focused field", GDK_KEY_Return, NONE,
     TAB | KEY_CTX_VERTEX | KEY_CTX_FORM_FOCUS, KEY_FINISH_SHAPE},
    {"Tab moves the form focus", GDK_KEY_Tab, NONE, TAB, KEY_FORM_NEXT},
    {"Shift+Tab moves it back", GDK_KEY_Tab, SHIFT, TAB, KEY_FORM_PREV},
    {"Left-tab moves it back", GDK_KEY_ISO_Left_Tab, SHIFT, TAB, KEY_FORM_PREV},
    {"no tab: Tab passes", GDK_KEY_Tab, NONE, NO_TAB, KEY_NONE},

    /* zoom and pages, with or without Ctrl */
    {"= zooms in", GDK_KEY_equal, NONE, TAB, KEY_ZOOM_IN},
    {"+ zooms in", GDK_KEY_plus, SHIFT, TAB, KEY_ZOOM_IN},
    {"Ctrl+plus zooms in", GDK_KEY_plus, CTRL_SHIFT, TAB, KEY_ZOOM_IN},
    {"- zooms out", GDK_KEY_minus, NONE, TAB, KEY_ZOOM_OUT},
    {"Ctrl+- zooms out", GDK_KEY_minus, CTRL, TAB, KEY_ZOOM_OUT},
    {"Page Up", GDK_KEY_Page_Up, NONE, TAB, KEY_PREV_PAGE},
    {"Ctrl+Page Down", GDK_KEY_Page_Down, CTRL, TAB, KEY_NEXT_PAGE},
    {"an unbound key passes", GDK_KEY_b, NONE, TAB, KEY_NONE},
    {"Space without a focused field passes", GDK_KEY_space, NONE, TAB, KEY_NONE},
};

TEST(KeyDispatcher, KeyStateAndContextGiveTheAction)
{
    for (const KeyCase &c : cases)
        EXPECT_EQ(keys_action_for(c.keyval, c.state, c.context), c.action) << c.what;
}

/* The actions that need no tab, and the consumption rule without one. */
TEST(KeyDispatcher, WithoutATabOnlyTheWindowActionsConsume)
{
    AppWindow *app = nullptr;
    EXPECT_FALSE(keys_perform(app, nullptr, KEY_NONE));
    EXPECT_TRUE(keys_perform(app, nullptr, KEY_SWALLOW));
    EXPECT_FALSE(keys_perform(app, nullptr, KEY_ZOOM_IN));
    EXPECT_FALSE(keys_perform(app, nullptr, KEY_CLOSE_TAB));
}

} // namespace
