#include "shell/window.h"

#include "shell/app.h"

void app_build_window(AppWindow *app)
{
    GApplication *application = g_application_get_default();
    GtkWidget *window = gtk_application_window_new(GTK_APPLICATION(application));
    gtk_window_set_title(GTK_WINDOW(window), app_version_string());
    app->default_width = 1100;
    gtk_window_set_default_size(GTK_WINDOW(window), app->default_width, 760);
    g_object_set_data(G_OBJECT(window), "app", app);
    app->window = GTK_WINDOW(window);
}
