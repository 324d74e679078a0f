/*
 * Reads a trusted list's key-file description into a fixed-size struct and works out the list's
 * age from it. Parsing fills a zeroed local struct that is copied out at the end, so a failed load
 * hands back zeros, which the age function answers with -1.
 */
#include "worker/sig_validation/trust_list.h"

#include <glib.h>
#include <string.h>

#include "common/text.h"

namespace {

constexpr const char *GROUP = "eu-trust-list";

// A missing key and a value that is not a valid integer both give 0, so neither fails the load.
int32_t integer_or_zero(GKeyFile *kf, const char *key)
{
    g_autoptr(GError) err = nullptr;
    gint v = g_key_file_get_integer(kf, GROUP, key, &err);
    return err ? 0 : v;
}

bool parse_into(GKeyFile *kf, const char *data, size_t length, TrustListInfo *out)
{
    if (!g_key_file_load_from_data(kf, data, length, G_KEY_FILE_NONE, nullptr))
        return false;
    g_autofree char *generated = g_key_file_get_string(kf, GROUP, "generated", nullptr);
    if (!generated)
        return false;
    // With no default zone given, a time lacking its own is rejected: 2024-05-01T10:00:00Z loads,
    // the same text without the Z does not.
    g_autoptr(GDateTime) when = g_date_time_new_from_iso8601(generated, nullptr);
    if (!when)
        return false;
    out->generated = g_date_time_to_unix(when);

    out->cas = integer_or_zero(kf, "cas");
    out->tsa = integer_or_zero(kf, "tsa");
    out->lotl_sequence = integer_or_zero(kf, "lotl_sequence");
    g_autofree char *unavailable =
        g_key_file_get_string(kf, GROUP, "lists_unavailable", nullptr);
    if (unavailable)
        text_copy_capped(out->lists_unavailable, sizeof out->lists_unavailable, unavailable);
    return true;
}

} // namespace

bool trust_list_parse(const char *data, size_t length, TrustListInfo *out)
{
    TrustListInfo info;
    memset(&info, 0, sizeof info);
    bool loaded = false;
    if (data && length < TRUST_LIST_INFO_MAX_BYTES) {
        g_autoptr(GKeyFile) kf = g_key_file_new();
        loaded = parse_into(kf, data, length, &info);
    }
    if (!loaded)
        memset(&info, 0, sizeof info);
    if (out)
        *out = info;
    return loaded;
}

int trust_list_info_age_days(const TrustListInfo *info, int64_t now)
{
    if (!info || info->generated <= 0 || info->generated > now)
        return -1;
    // Division drops the part day: 216000 seconds, two and a half days, gives 2.
    return (int)((now - info->generated) / 86400);
}
