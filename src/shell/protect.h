/* The protect bar and the password dialogs. */
#pragma once

#include <stdint.h>

struct AppWindow;
struct DocView;

/* Asks for the password of an encrypted document and opens it again. */
void pwdlg_show_for_document(AppWindow *app, DocView *view, int32_t wrong_password);
/* Reports the outcome of setting or removing a password. */
void protect_result_show(AppWindow *app, int32_t doc_id, int32_t removed,
                         const char *target_path, const char *error);
