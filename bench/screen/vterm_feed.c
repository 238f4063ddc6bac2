/* Feeds a file through libvterm with a screen attached, in 255-byte writes, and reports the
 * seconds spent (reading the file excluded). */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vterm.h>

/* Ignores the rectangle; it is registered so that the measured time includes libvterm's calls to a
   damage callback. */
static int damage(VTermRect rect, void *user) {
    (void)rect;
    (void)user;
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *data = malloc(size);
    if (fread(data, 1, size, f) != (size_t)size) return 1;
    fclose(f);

    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    VTerm *vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen *screen = vterm_obtain_screen(vt);
    static VTermScreenCallbacks callbacks = {.damage = damage};
    vterm_screen_set_callbacks(screen, &callbacks, NULL);
    vterm_screen_reset(screen, 1);
    /* The last write carries what is left: 600 bytes go in as 255, 255 and 90. */
    for (long at = 0; at < size; at += 255) {
        long n = size - at < 255 ? size - at : 255;
        vterm_input_write(vt, data + at, n);
    }
    /* Flushed before the second clock reading, so that damage still pending counts in the time. */
    vterm_screen_flush_damage(screen);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    VTermScreenCell cell;
    VTermPos pos = {0, 0};
    vterm_screen_get_cell(screen, pos, &cell);
    vterm_free(vt);
    /* The nanosecond difference may be negative, and the sum still comes out right: 1 s and
       -400000000 ns give 0.6. */
    printf("%.6f\n", (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9);
    return 0;
}
