/* How long the canvas background takes to decode a 6000 x 4000 photo: the
 * fixtures' gradient JPEG read, turned upright, scaled down to 3840 x 2560
 * and premultiplied into its surface, as a load's thread does it (median and
 * best of several rounds). No display needed. Run it with scripts/bench_view. */
#include <glib.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas/canvas_bg.h"
#include "fixtures.h"
#include "fixtures_images.h"

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? MAX(1, atoi(argv[1])) : 7;
    std::string path = fixture_picture_jpeg("background.jpg", 6000, 4000);
    const double megabytes = (double)fixture_read_file(path).size() / (1024.0 * 1024.0);
    std::vector<double> times;
    int width = 0, height = 0;
    for (int i = 0; i < rounds; i++) {
        gint64 start = g_get_monotonic_time();
        cairo_surface_t *surface = canvasbg_decode(path.c_str());
        times.push_back((double)(g_get_monotonic_time() - start) / 1000.0);
        if (!surface) {
            fprintf(stderr, "the picture could not be decoded\n");
            fixture_dir_remove();
            return 1;
        }
        width = cairo_image_surface_get_width(surface);
        height = cairo_image_surface_get_height(surface);
        cairo_surface_destroy(surface);
    }
    std::sort(times.begin(), times.end());
    printf("canvas background: 6000 x 4000 JPEG (%.1f MiB) decoded at %d x %d in %.1f ms "
           "(median of %d, best %.1f ms)\n",
           megabytes, width, height, times[times.size() / 2], rounds, times.front());
    fixture_dir_remove();
    return 0;
}
