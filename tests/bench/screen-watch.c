/* Watches the X server's screen until at least MIN pixels of the colour RRGGBB
 * are shown, then prints the moment (ms since the epoch) and exits 0; exits 1
 * after TIMEOUT ms. What a person sees, not what a page holds: the screen is
 * read as the X server shows it.
 *   screen-watch RRGGBB MIN TIMEOUT
 * Built by the benchmarks that use it: cc -O2 -o screen-watch screen-watch.c -lX11 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const unsigned long colour = strtoul(argv[1], NULL, 16);
  const long min = atol(argv[2]);
  const double end = now_ms() + atof(argv[3]);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 2;
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  while (now_ms() < end) {
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    const double seen = now_ms();
    long count = 0;
    if (image != NULL) {
      for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
          if ((XGetPixel(image, x, y) & 0xffffff) == colour) ++count;
      XDestroyImage(image);
    }
    if (count >= min) {
      printf("%.0f\n", seen);
      return 0;
    }
    usleep(10000);
  }
  return 1;
}
