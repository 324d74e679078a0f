/*
 * Keeps the preference fields of AppWindow and settings.ini in step. settings_defaults fills the
 * fields and settings_load lays the file over them, so the defaults have to come first: a missing
 * key leaves the earlier value standing. Some numbers and switches are also looked up under an
 * older Italian name, and finding one there makes settings_load finish with settings_save, which
 * writes a new file with the English names. settings_read_language opens the file on its own and
 * needs no AppWindow.
 */
#include "shell/settings.h"

#include <math.h>
#include <string.h>

#include "common/text.h"
#include "shell/app.h"

constexpr char GROUP_PERSONALIZATION[] = "Personalization";
constexpr char GROUP_SECURITY[] = "Security";
constexpr char GROUP_GENERAL[] = "General";

// In these tables the position of a text is the number kept in AppWindow: "dark" is theme 2.
// Reordering one changes what stored numbers mean to the rest of the program, and a longer table
// needs its count raised in settings_load and settings_save.
static const char *const theme_texts[] = {"system", "light", "dark"};
static const char *const canvas_bg_texts[] = {"theme", "color", "image"};
static const char *const canvas_bg_fit_texts[] = {"fill", "tile", "center"};
static const char *const open_zoom_texts[] = {"fit-width", "fit-page", "100"};
static const char *const language_texts[] = {"it", "en"};

/* Where an older file kept a setting, under Italian names. */
struct LegacyKey {
    const char *group;
    const char *key;
};

char *settings_file_path(void)
{
    g_autofree char *dir = app_config_dir();
    return g_build_filename(dir, "settings.ini", nullptr);
}

// Also used by Restore Defaults on a filled AppWindow, hence the freeing of the old picture path.
// On the first call canvas_bg_image must already be nullptr or a g_malloc'd string.
void settings_defaults(AppWindow *app)
{
    const float sel[4] = {0.0f, 0.42f, 0.73f, 1.0f};
    const float bg[4] = {0.40f, 0.42f, 0.45f, 1.0f};
    memcpy(app->sel_color, sel, sizeof sel);
    app->sel_corner_radius = 3.0;
    app->theme = 0;
    app->canvas_bg = 0;
    memcpy(app->canvas_bg_color, bg, sizeof bg);
    g_clear_pointer(&app->canvas_bg_image, g_free);
    app->canvas_bg_fit = 0;
    app->canvas_bg_parallax = 0;
    app->undercover_default = 0;
    app->verify_signatures_on_open = 1;
    app->link_allow_internal = 1;
    app->safe_rewrite_on_save_failure = 1;
    app->low_memory_mode = 0;
    // Empty stands for the system's language.
    app->language[0] = '\0';
    app->open_zoom = 0;
    app->open_continuous = 1;
    app->protected_default = 0;
}

/* The group and key a value is read from: the English one when present, else
 * the legacy one (which sets the migration mark). nullptr when neither exists. */
static const char *pick_location(GKeyFile *kf, const char *group, const char *key,
                                 const LegacyKey *legacy, const char **key_out, bool *migrated)
{
    *key_out = key;
    // The English key wins when both are there, and the file is then not marked for migration.
    if (g_key_file_has_key(kf, group, key, nullptr))
        return group;
    // The mark is set because the old key exists, before its value is read: one that does not
    // parse still leads to a rewrite, with the value held so far.
    if (legacy && g_key_file_has_key(kf, legacy->group, legacy->key, nullptr)) {
        *migrated = true;
        *key_out = legacy->key;
        return legacy->group;
    }
    return nullptr;
}

/* Reads a key with getter into *value; a missing or unreadable key keeps it. */
template <typename Stored, typename Value>
static void read_key(GKeyFile *kf, const char *group, const char *key, const LegacyKey *legacy,
                     Stored (*getter)(GKeyFile *, const char *, const char *, GError **),
                     Value *value, bool *migrated)
{
    const char *k;
    const char *g = pick_location(kf, group, key, legacy, &k, migrated);
    if (!g)
        return;
    g_autoptr(GError) error = nullptr;
    // The getter returns a zero value on failure, so the error decides whether the result is used.
    // Otherwise a damaged number would turn into 0.
    Stored v = getter(kf, g, k, &error);
    if (!error)
        *value = (Value)v;
}

static void read_double(GKeyFile *kf, const char *group, const char *key, const LegacyKey *legacy,
                        double *value, bool *migrated)
{
    read_key(kf, group, key, legacy, g_key_file_get_double, value, migrated);
}

static void read_float(GKeyFile *kf, const char *key, const LegacyKey *legacy, float *value,
                       bool *migrated)
{
    // Goes through a double, as key files have no float getter, and starts from the current value
    // so that a missing key gives it back.
    double v = *value;
    read_double(kf, GROUP_PERSONALIZATION, key, legacy, &v, migrated);
    *value = (float)v;
}

static void read_bool(GKeyFile *kf, const char *group, const char *key, const LegacyKey *legacy,
                      int32_t *value, bool *migrated)
{
    read_key(kf, group, key, legacy, g_key_file_get_boolean, value, migrated);
}

/* An enumeration stored as one of its texts; no match keeps the value. */
static void read_enum(GKeyFile *kf, const char *group, const char *key, const char *const *texts,
                      int count, int32_t *value)
{
    g_autofree char *s = g_key_file_get_string(kf, group, key, nullptr);
    if (!s)
        return;
    for (int i = 0; i < count; i++) {
        // The comparison is exact: "Dark" matches nothing and the old value stays.
        if (strcmp(s, texts[i]) == 0) {
            *value = i;
            return;
        }
    }
}

static bool is_known_language(const char *s)
{
    for (const char *lang : language_texts)
        if (g_strcmp0(s, lang) == 0)
            return true;
    return false;
}

void settings_load(AppWindow *app)
{
    g_autofree char *path = settings_file_path();
    g_autoptr(GKeyFile) kf = g_key_file_new();
    // No file yet, or one that cannot be read: the current values stand and nothing is written.
    if (!g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, nullptr))
        return;

    bool migrated = false;
    static const LegacyKey sel_legacy[] = {
        {"Personalizzazione", "sel_color_red"},
        {"Personalizzazione", "sel_color_green"},
        {"Personalizzazione", "sel_color_blue"},
        {"Personalizzazione", "sel_color_alpha"},
    };
    static const char *const sel_keys[] = {"sel_color_red", "sel_color_green", "sel_color_blue",
                                           "sel_color_alpha"};
    for (int i = 0; i < 4; i++)
        read_float(kf, sel_keys[i], &sel_legacy[i], &app->sel_color[i], &migrated);
    static const LegacyKey radius_legacy = {"Personalizzazione", "sel_corner_radius"};
    read_double(kf, GROUP_PERSONALIZATION, "sel_corner_radius", &radius_legacy,
                &app->sel_corner_radius, &migrated);

    read_bool(kf, GROUP_SECURITY, "undercover_default", nullptr, &app->undercover_default,
              &migrated);
    // Not read through read_bool, which would keep the current value on a parse error.
    if (g_key_file_has_key(kf, GROUP_SECURITY, "verify_signatures_on_open", nullptr)) {
        /* A value that does not parse turns checking off. */
        gboolean verify =
            g_key_file_get_boolean(kf, GROUP_SECURITY, "verify_signatures_on_open", nullptr);
        app->verify_signatures_on_open = verify ? 1 : 0;
    }
    static const LegacyKey links_legacy = {"Sicurezza", "link_salti_interni"};
    read_bool(kf, GROUP_SECURITY, "link_allow_internal", &links_legacy, &app->link_allow_internal,
              &migrated);
    static const LegacyKey rewrite_legacy = {"Generale",
                                             "riscrittura_sicura_su_salvataggio_fallito"};
    read_bool(kf, GROUP_GENERAL, "safe_rewrite_on_save_failure", &rewrite_legacy,
              &app->safe_rewrite_on_save_failure, &migrated);
    static const LegacyKey memory_legacy = {"Generale", "risparmia_memoria_documenti_lunghi"};
    read_bool(kf, GROUP_GENERAL, "low_memory_mode", &memory_legacy, &app->low_memory_mode,
              &migrated);

    read_enum(kf, GROUP_PERSONALIZATION, "theme", theme_texts, 3, &app->theme);
    read_enum(kf, GROUP_PERSONALIZATION, "canvas_bg", canvas_bg_texts, 3, &app->canvas_bg);
    read_enum(kf, GROUP_PERSONALIZATION, "canvas_bg_fit", canvas_bg_fit_texts, 3,
              &app->canvas_bg_fit);

    static const char *const bg_keys[] = {"canvas_bg_color_red", "canvas_bg_color_green",
                                          "canvas_bg_color_blue"};
    for (int i = 0; i < 3; i++) {
        /* "nan" parses as a double but is no colour: it keeps the value. */
        float v = app->canvas_bg_color[i];
        // Works on a copy, so that the stored colour is replaced once the value has been tested. A
        // value of 1.7 becomes 1.0 and -0.2 becomes 0.0.
        read_float(kf, bg_keys[i], nullptr, &v, &migrated);
        if (!isnan(v))
            app->canvas_bg_color[i] = CLAMP(v, 0.0f, 1.0f);
    }
    read_bool(kf, GROUP_PERSONALIZATION, "canvas_bg_parallax", nullptr, &app->canvas_bg_parallax,
              &migrated);

    g_autofree char *image =
        g_key_file_get_string(kf, GROUP_PERSONALIZATION, "canvas_bg_image", nullptr);
    // An empty path counts as none and leaves the current picture.
    if (image && *image) {
        g_free(app->canvas_bg_image);
        // Hands the string over to AppWindow; without the steal, g_autofree would free it at the
        // end of this function.
        app->canvas_bg_image = g_steal_pointer(&image);
    }

    read_enum(kf, GROUP_GENERAL, "open_zoom", open_zoom_texts, 3, &app->open_zoom);
    g_autofree char *language = g_key_file_get_string(kf, GROUP_GENERAL, "language", nullptr);
    // An empty or unknown language leaves the field alone. g_strcmp0 in the test also accepts the
    // nullptr of a missing key.
    if (is_known_language(language))
        g_strlcpy(app->language, language, sizeof app->language);
    read_bool(kf, GROUP_GENERAL, "open_continuous", nullptr, &app->open_continuous, &migrated);

    // Has to stay last: settings_save writes from AppWindow, so a key not yet read by then would
    // be lost from the file.
    if (migrated) {
        g_message("settings: moving the Italian key names to the English ones");
        settings_save(app);
    }
}

static const char *enum_text(const char *const *texts, int count, int32_t value)
{
    // A number outside the table is written as its first text, so theme 7 is stored as "system".
    return texts[(value >= 0 && value < count) ? value : 0];
}

void settings_save(AppWindow *app)
{
    g_autofree char *path = settings_file_path();
    g_autofree char *dir = g_path_get_dirname(path);
    // Creates what is missing of the path; 0700 keeps a new folder to its owner.
    g_mkdir_with_parents(dir, 0700);

    // Starts empty instead of loading the old file. That is how the Italian groups disappear after
    // a migration, and unknown keys and comments go with them.
    g_autoptr(GKeyFile) kf = g_key_file_new();
    const char *p = GROUP_PERSONALIZATION;
    g_key_file_set_double(kf, p, "sel_color_red", app->sel_color[0]);
    g_key_file_set_double(kf, p, "sel_color_green", app->sel_color[1]);
    g_key_file_set_double(kf, p, "sel_color_blue", app->sel_color[2]);
    g_key_file_set_double(kf, p, "sel_color_alpha", app->sel_color[3]);
    g_key_file_set_double(kf, p, "sel_corner_radius", app->sel_corner_radius);
    g_key_file_set_string(kf, p, "theme", enum_text(theme_texts, 3, app->theme));
    g_key_file_set_string(kf, p, "canvas_bg", enum_text(canvas_bg_texts, 3, app->canvas_bg));
    g_key_file_set_double(kf, p, "canvas_bg_color_red", app->canvas_bg_color[0]);
    g_key_file_set_double(kf, p, "canvas_bg_color_green", app->canvas_bg_color[1]);
    g_key_file_set_double(kf, p, "canvas_bg_color_blue", app->canvas_bg_color[2]);
    // Without a picture the key is left out, and the next load finds none.
    if (app->canvas_bg_image)
        g_key_file_set_string(kf, p, "canvas_bg_image", app->canvas_bg_image);
    g_key_file_set_string(kf, p, "canvas_bg_fit",
                          enum_text(canvas_bg_fit_texts, 3, app->canvas_bg_fit));
    g_key_file_set_boolean(kf, p, "canvas_bg_parallax", app->canvas_bg_parallax);

    const char *s = GROUP_SECURITY;
    g_key_file_set_boolean(kf, s, "undercover_default", app->undercover_default);
    g_key_file_set_boolean(kf, s, "verify_signatures_on_open", app->verify_signatures_on_open);
    g_key_file_set_boolean(kf, s, "link_allow_internal", app->link_allow_internal);

    const char *g = GROUP_GENERAL;
    g_key_file_set_boolean(kf, g, "safe_rewrite_on_save_failure",
                           app->safe_rewrite_on_save_failure);
    g_key_file_set_boolean(kf, g, "low_memory_mode", app->low_memory_mode);
    g_key_file_set_string(kf, g, "language", app->language);
    g_key_file_set_string(kf, g, "open_zoom", enum_text(open_zoom_texts, 3, app->open_zoom));
    g_key_file_set_boolean(kf, g, "open_continuous", app->open_continuous);

    g_autoptr(GError) error = nullptr;
    // A failed write is logged and nothing more: the values stay in force for this run.
    if (!g_key_file_save_to_file(kf, path, &error))
        g_message("settings: failed to save %s: %s", path, error->message);
}

void settings_read_language(char *buf, size_t size)
{
    if (!buf || size == 0)
        return;
    // Set before the file is opened, so each early return leaves an empty text.
    buf[0] = '\0';
    g_autofree char *path = settings_file_path();
    g_autoptr(GKeyFile) kf = g_key_file_new();
    if (!g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, nullptr))
        return;
    g_autofree char *language = g_key_file_get_string(kf, GROUP_GENERAL, "language", nullptr);
    // Copies nothing but a text from language_texts, cut to size with its terminating zero.
    if (is_known_language(language))
        g_strlcpy(buf, language, size);
}
