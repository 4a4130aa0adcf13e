/* Watches the X server's screen until at least MIN pixels of the colour RRGGBB
 * are shown, then prints the moment (ms since the epoch) and exits 0; exits 1
 * after TIMEOUT ms. What a person sees, not what a page holds: the screen is
 * read as the X server shows it.
 *   screen-watch RRGGBB MIN TIMEOUT
 * The screen is read through shared memory (MIT-SHM, under a millisecond for
 * a 1600 x 1000 screen); a plain XGetImage copies it through the socket and
 * takes 75 to 300 ms on a loaded machine, which would add that much to every
 * moment measured. Without the extension the plain read is used.
 * The screen is read again only when the server reports it drawn to (the
 * DAMAGE extension): a watcher reading it in a loop kept a core and part of
 * the X server busy while the measured program started. Without the
 * extension it reads every 2 ms.
 * Built by the benchmarks that use it: cc -O2 -o screen-watch screen-watch.c -lX11 -lXext -lXdamage */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

/* An image of the whole screen backed by a shared segment, or NULL when the server cannot share one. */
static XImage* shared_image(Display* display, const XWindowAttributes* attributes, XShmSegmentInfo* segment) {
  if (!XShmQueryExtension(display)) return NULL;
  XImage* image = XShmCreateImage(display, attributes->visual, attributes->depth, ZPixmap, NULL, segment,
                                  attributes->width, attributes->height);
  if (image == NULL) return NULL;
  segment->shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * image->height, IPC_CREAT | 0600);
  if (segment->shmid < 0) {
    XDestroyImage(image);
    return NULL;
  }
  segment->shmaddr = image->data = shmat(segment->shmid, NULL, 0);
  segment->readOnly = False;
  const Bool attached = segment->shmaddr != (char*)-1 && XShmAttach(display, segment);
  XSync(display, False);
  /* Marked for removal now: it goes once both sides have detached, also when this program dies. */
  shmctl(segment->shmid, IPC_RMID, NULL);
  if (!attached) {
    image->data = NULL;
    XDestroyImage(image);
    return NULL;
  }
  return image;
}

static long count_colour(const XImage* image, unsigned long colour) {
  long count = 0;
  /* 32-bit pixels in this machine's byte order (a local server) are read in
   * place; XGetPixel costs a call per pixel, some 10 ms a screen. */
  if (image->bits_per_pixel == 32 && image->byte_order == (*(const char*)&(int){1} ? LSBFirst : MSBFirst)) {
    for (int y = 0; y < image->height; ++y) {
      const unsigned int* row = (const unsigned int*)(image->data + (size_t)y * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x)
        if ((row[x] & 0xffffff) == colour) ++count;
    }
    return count;
  }
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      if ((XGetPixel((XImage*)image, x, y) & 0xffffff) == colour) ++count;
  return count;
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
  XShmSegmentInfo segment;
  XImage* shared = shared_image(display, &attributes, &segment);
  int damage_event, damage_error;
  Damage damage = None;
  if (XDamageQueryExtension(display, &damage_event, &damage_error)) {
    damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    XSync(display, False);
  }
  while (now_ms() < end) {
    XImage* image = shared;
    if (shared == NULL || !XShmGetImage(display, root, shared, 0, 0, AllPlanes))
      image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    const double seen = now_ms();
    long count = 0;
    if (image != NULL) {
      count = count_colour(image, colour);
      if (image != shared) XDestroyImage(image);
    }
    if (count >= min) {
      printf("%.0f\n", seen);
      return 0;
    }
    if (damage == None) {
      usleep(2000);
      continue;
    }
    /* Waits until something is drawn (or the time is up), then takes the
     * reported damage so that the next drawing is reported again. */
    while (!XPending(display)) {
      const double left = end - now_ms();
      if (left <= 0) return 1;
      struct timeval wait = {(time_t)(left / 1000), (suseconds_t)((long)left % 1000) * 1000};
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(ConnectionNumber(display), &readable);
      select(ConnectionNumber(display) + 1, &readable, NULL, NULL, &wait);
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
    XDamageSubtract(display, damage, None, None);
  }
  return 1;
}
