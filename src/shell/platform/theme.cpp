/* Light or dark: the Theme setting (system, light, dark) over the desktop's
 * colour scheme, read from the desktop portal. */
#include "shell/platform/platform.h"
#include "shell/platform/gtk_compat.h"

// Starts zeroed: preference "system", light, and not yet applied.
ThemeState theme_state;

constexpr char PORTAL_NAME[] = "org.freedesktop.portal.Desktop";
constexpr char PORTAL_PATH[] = "/org/freedesktop/portal/desktop";
constexpr char PORTAL_SETTINGS[] = "org.freedesktop.portal.Settings";
constexpr char APPEARANCE_NAMESPACE[] = "org.freedesktop.appearance";
constexpr char COLOR_SCHEME_KEY[] = "color-scheme";
// The portal call is synchronous, so a portal that doesn't answer can hold up the caller for this
// long.
constexpr int PORTAL_TIMEOUT_MS = 1000;

/* The session bus when one is reachable without starting a new one. */
static GDBusConnection *session_bus(void)
{
    const char *address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // With no address set, GLib could try to launch a bus. The socket test, for example on
    // /run/user/1000/bus, restricts the fallback to one that already exists.
    if (!address || !*address) {
        const char *runtime = g_getenv("XDG_RUNTIME_DIR");
        g_autofree char *socket = runtime ? g_build_filename(runtime, "bus", nullptr) : nullptr;
        if (!socket || !g_file_test(socket, G_FILE_TEST_EXISTS))
            return nullptr;
    }
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

gboolean theme_effective_dark(int preference, gboolean system_dark)
{
    if (preference == 1)
        return FALSE;
    if (preference == 2)
        return TRUE;
    return system_dark;
}

// The portal's Read wraps its answer in an extra variant, so the loop peels until a plain value is
// left: a variant holding a variant holding uint32 1 gives TRUE, and 0 or 2 gives FALSE.
gboolean theme_color_scheme_is_dark(GVariant *value)
{
    if (!value)
        return FALSE;
    g_autoptr(GVariant) inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        // The inner value is fetched before its container is released; g_autoptr releases the last
        // one.
        GVariant *next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        return g_variant_get_uint32(inner) == 1;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32))
        return g_variant_get_int32(inner) == 1;
    return FALSE;
}

static gboolean portal_prefers_dark(void)
{
    g_autoptr(GDBusConnection) bus = session_bus();
    if (!bus)
        return FALSE;
    // The expected type "(v)" turns a reply of another shape into an error. Like a timeout or an
    // absent portal, that gives a null reply and counts as light.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, PORTAL_NAME, PORTAL_PATH, PORTAL_SETTINGS, "Read",
        g_variant_new("(ss)", APPEARANCE_NAMESPACE, COLOR_SCHEME_KEY), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, PORTAL_TIMEOUT_MS, nullptr, nullptr);
    if (!reply)
        return FALSE;
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    return theme_color_scheme_is_dark(value);
}

gboolean theme_system_prefers_dark(void)
{
    const char *override = g_getenv(THEME_OVERRIDE_ENV);
    if (g_strcmp0(override, "1") == 0)
        return TRUE;
    if (g_strcmp0(override, "0") == 0)
        return FALSE;
    return portal_prefers_dark();
}

gboolean win32_system_prefers_dark(void)
{
    // A fixed choice returns before the bus is touched; the FALSE passed here has no effect for 1
    // or 2.
    if (theme_state.preference == 1 || theme_state.preference == 2)
        return theme_effective_dark(theme_state.preference, FALSE);
    return theme_system_prefers_dark();
}

void theme_set_dark(gboolean dark)
{
    // Kept as exactly 0 or 1, because the callers compare it with a value normalised in the same
    // way.
    theme_state.dark = dark ? 1 : 0;
    GtkSettings *settings = gtk_settings_get_default();
    if (settings)
        compat_settings_set_dark(settings, dark);
}

void theme_set_preference(int preference)
{
    // Out-of-range values move to the nearest end: 7 becomes 2 and -3 becomes 0. Without a toolkit
    // the choice is only stored, and theme_init_win32 applies it later.
    theme_state.preference = CLAMP(preference, 0, 2);
    if (!gtk_settings_get_default())
        return;
    gboolean dark = win32_system_prefers_dark();
    /* The first time it is applied whatever it was, so that "light" wins
     * over a desktop theme that is dark by itself. */
    if (!theme_state.initialized || (dark ? 1 : 0) != theme_state.dark) {
        theme_state.initialized = 1;
        theme_set_dark(dark);
    }
}

static gboolean theme_reread_idle(gpointer)
{
    // Cleared before the read, so a change announced later can queue another one. The scheme is
    // read afresh, not taken from the signal, so a fixed preference still wins.
    theme_state.reread_pending = 0;
    gboolean dark = win32_system_prefers_dark();
    if ((dark ? 1 : 0) != theme_state.dark)
        theme_set_dark(dark);
    return G_SOURCE_REMOVE;
}

static void portal_on_setting_changed(GDBusConnection *, const char *, const char *,
                                      const char *, const char *, GVariant *parameters,
                                      gpointer)
{
    const char *name_space = nullptr, *key = nullptr;
    // "&s" borrows the strings from parameters, so they mustn't be freed or kept after the handler
    // returns.
    g_variant_get_child(parameters, 0, "&s", &name_space);
    g_variant_get_child(parameters, 1, "&s", &key);
    if (g_strcmp0(name_space, APPEARANCE_NAMESPACE) != 0 || g_strcmp0(key, COLOR_SCHEME_KEY) != 0)
        return;
    // Several changes arriving before the idle callback runs share one re-read.
    if (theme_state.reread_pending)
        return;
    theme_state.reread_pending = 1;
    g_idle_add(theme_reread_idle, nullptr);
}

void theme_init_win32(GdkDisplay *)
{
    static gboolean done = FALSE;
    if (done)
        return;
    done = TRUE;
    // Marked as applied here, so a later theme_set_preference acts only when the effective value
    // differs.
    theme_state.initialized = 1;
    theme_set_dark(win32_system_prefers_dark());
    // The variable's mere presence, whatever its value, stops the subscription.
    if (g_getenv(THEME_OVERRIDE_ENV))
        return;
    /* Follow the desktop's changes; the connection stays for the process. */
    GDBusConnection *bus = session_bus();
    if (!bus)
        return;
    // The subscription covers every setting, so the handler filters by namespace and key. Its id
    // isn't kept because it lasts as long as the process.
    g_dbus_connection_signal_subscribe(bus, PORTAL_NAME, PORTAL_SETTINGS, "SettingChanged",
                                       PORTAL_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       portal_on_setting_changed, nullptr, nullptr);
}
