/* Undercover's keys as a table from key value, modifier state and the facts
 * of the moment to what they do: Ctrl+Shift+N toggles on a loaded document,
 * Space switches the shape while Undercover is on, outside text and form
 * fields; everything else passes on. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shell/undercover_switch.h"

namespace {

const GdkModifierType NONE = (GdkModifierType)0;
const GdkModifierType SHIFT = GDK_SHIFT_MASK;
const GdkModifierType CTRL = GDK_CONTROL_MASK;
const GdkModifierType CTRL_SHIFT = (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
const GdkModifierType CTRL_ALT_SHIFT =
    (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK);
const GdkModifierType CTRL_SUPER_SHIFT =
    (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK);
/* Caps Lock and a held button are not among the modifiers that count. */
const GdkModifierType CTRL_SHIFT_LOCK =
    (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_LOCK_MASK | GDK_BUTTON1_MASK);
const GdkModifierType ALT = GDK_ALT_MASK;
const GdkModifierType SUPER = GDK_SUPER_MASK;

/* tab, loaded, on, focus_in_text, form_focused */
const UndercoverKeyFacts NO_TAB = {false, false, false, false, false};
const UndercoverKeyFacts LOADING = {true, false, false, false, false};
const UndercoverKeyFacts OFF = {true, true, false, false, false};
const UndercoverKeyFacts ON = {true, true, true, false, false};
const UndercoverKeyFacts ON_IN_ENTRY = {true, true, true, true, false};
const UndercoverKeyFacts ON_IN_FORM = {true, true, true, false, true};
const UndercoverKeyFacts OFF_IN_ENTRY = {true, true, false, true, false};

struct KeyCase {
    const char *what;
    guint keyval;
    GdkModifierType state;
    UndercoverKeyFacts facts;
    const char *answer;
};

std::string answer_of(UndercoverKeyAction action)
{
    switch (action) {
    case UNDERCOVER_KEY_TOGGLE: return "toggle";
    case UNDERCOVER_KEY_SHAPE: return "shape";
    case UNDERCOVER_KEY_PASSES: break;
    }
    return "passes";
}

const KeyCase cases[] = {
    /* turning it on and off */
    {"Ctrl+Shift+N turns it on", GDK_KEY_N, CTRL_SHIFT, OFF, "toggle"},
    {"Ctrl+Shift+N turns it off", GDK_KEY_N, CTRL_SHIFT, ON, "toggle"},
    {"lower-case n with Ctrl+Shift", GDK_KEY_n, CTRL_SHIFT, OFF, "toggle"},
    {"Caps Lock and a button do not count", GDK_KEY_N, CTRL_SHIFT_LOCK, OFF, "toggle"},
    {"also from the search entry", GDK_KEY_N, CTRL_SHIFT, OFF_IN_ENTRY, "toggle"},
    {"Ctrl+Alt+Shift+N does not", GDK_KEY_N, CTRL_ALT_SHIFT, OFF, "passes"},
    {"Ctrl+Super+Shift+N does not", GDK_KEY_N, CTRL_SUPER_SHIFT, ON, "passes"},
    {"Ctrl+N without Shift does not", GDK_KEY_n, CTRL, OFF, "passes"},
    {"Shift+N without Ctrl does not", GDK_KEY_N, SHIFT, OFF, "passes"},
    {"a document still loading", GDK_KEY_N, CTRL_SHIFT, LOADING, "passes"},
    {"no tab", GDK_KEY_N, CTRL_SHIFT, NO_TAB, "passes"},
    {"Ctrl+Shift+M is not it", GDK_KEY_M, CTRL_SHIFT, OFF, "passes"},

    /* circle and band */
    {"Space switches while on", GDK_KEY_space, NONE, ON, "shape"},
    {"Shift+Space switches too", GDK_KEY_space, SHIFT, ON, "shape"},
    {"Space while off scrolls as usual", GDK_KEY_space, NONE, OFF, "passes"},
    {"Space types in an entry", GDK_KEY_space, NONE, ON_IN_ENTRY, "passes"},
    {"Space stays with a focused form field", GDK_KEY_space, NONE, ON_IN_FORM, "passes"},
    {"Ctrl+Space", GDK_KEY_space, CTRL, ON, "passes"},
    {"Alt+Space", GDK_KEY_space, ALT, ON, "passes"},
    {"Super+Space", GDK_KEY_space, SUPER, ON, "passes"},
    {"Space without a tab", GDK_KEY_space, NONE, NO_TAB, "passes"},
    {"another key while on", GDK_KEY_b, NONE, ON, "passes"},
};

TEST(UndercoverKeys, KeyStateAndFactsGiveTheAction)
{
    for (const KeyCase &c : cases)
        EXPECT_EQ(answer_of(undercover_key_action(c.keyval, c.state, &c.facts)), c.answer)
            << c.what;
}

} // namespace
