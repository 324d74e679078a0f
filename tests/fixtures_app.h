/* An application record for tests of the shell: its usual parts, views held
 * in its tabs, and the request queue's content. */
#pragma once

#include <vector>

#include "fixtures_view.h"

struct AppWindow;

/* The parts of an application record that opening a document needs: the
 * request queue (no worker pops it), the view host, the tabs, the batch of
 * opens and the default window width. */
void fixture_app_init(AppWindow *app, int32_t default_width);
/* Frees what fixture_app_init made: the queued requests, the views held in
 * app->tabs and the arrays. */
void fixture_app_free(AppWindow *app);
/* Frees every view held in app->tabs, then the array itself. */
void fixture_free_tabs(AppWindow *app);
/* Frees the requests left in app->request_queue. */
void fixture_discard_requests(AppWindow *app);

/* A dragged tab's id as a drop hands it over: document doc_id of process
 * pid (g_value_unset it). */
GValue fixture_tab_id_value(int32_t pid, int32_t doc_id);

/* A new view of path, held in app->tabs. */
DocView *fixture_add_view(AppWindow *app, const char *path);

/* The queue's content in order; the requests are freed. */
std::vector<Queued> fixture_take_queued(AppWindow *app);
/* The queue's content in order, left in place. */
std::vector<Queued> fixture_peek_queued(AppWindow *app);
