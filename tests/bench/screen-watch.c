/* Watches the X server's screen until at least MIN pixels of the colour RRGGBB
 * are shown, then prints the moment (ms since the epoch) and exits 0; exits 1
 * after TIMEOUT ms. What a person sees, not what a page holds: the screen is
 * read as the X server shows it.
 *   screen-watch RRGGBB MIN TIMEOUT
 * The screen is read through shared memory (MIT-SHM, under a millisecond for
 * a 1600 x 1000 screen); a plain XGetImage copies it through the socket and
 * takes 75 to 300 ms on a loaded machine, which would add that much to every
 * moment measured. Without the extension the plain read is used.
 * Built by the benchmarks that use it: cc -O2 -o screen-watch screen-watch.c -lX11 -lXext */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stdio.h>
#include <stdlib.h>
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
    usleep(2000);
  }
  return 1;
}
