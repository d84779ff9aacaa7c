// Prints "ready", then waits until a window of W x H is shown and its content is drawn, and prints
// that moment as CLOCK_MONOTONIC nanoseconds. "Drawn" is the first frame that is not one flat
// colour: at least MIN_COLOURS distinct colours among pixels sampled on a grid, which text and
// pictures give at once and a bare background or an empty page never does. Frames are looked at
// when the X server reports damage to the window (and every 50 ms besides, in case a renderer's
// updates reach the window without damage events), so the page is not slowed by polling.
// usage: window_painted W H TIMEOUT_MS [MIN_COLOURS=12]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kSampleStep = 6, kMaxColours = 4096 };

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int shown(Display* d, Window w, int W, int H) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.width == W && a.height == H &&
         a.map_state == IsViewable;
}

// The window's pixels through shared memory: a plain XGetImage of a whole window copies it through
// the socket and takes tens of milliseconds on a busy machine.
typedef struct {
  XImage* image;
  XShmSegmentInfo shm;
} Snapshot;

static int snapshot_open(Display* d, Window w, int W, int H, Snapshot* s) {
  XWindowAttributes a;
  if (!XShmQueryExtension(d) || !XGetWindowAttributes(d, w, &a)) return 0;
  s->image = XShmCreateImage(d, a.visual, (unsigned)a.depth, ZPixmap, NULL, &s->shm, (unsigned)W,
                             (unsigned)H);
  if (!s->image) return 0;
  s->shm.shmid = shmget(IPC_PRIVATE, (size_t)s->image->bytes_per_line * (size_t)H, IPC_CREAT | 0600);
  if (s->shm.shmid < 0) return 0;
  s->shm.shmaddr = s->image->data = shmat(s->shm.shmid, NULL, 0);
  s->shm.readOnly = False;
  XShmAttach(d, &s->shm);
  XSync(d, False);
  shmctl(s->shm.shmid, IPC_RMID, NULL);  // freed when both sides detach
  return 1;
}

// Distinct colours among the sampled pixels, counted up to `enough`.
static int colours(Display* d, Window w, int W, int H, int enough, Snapshot* s) {
  static unsigned long seen[kMaxColours];
  int count = 0;
  if (!XShmGetImage(d, w, s->image, 0, 0, AllPlanes)) return 0;
  XImage* image = s->image;
  for (int y = 0; y < H && count < enough; y += kSampleStep) {
    for (int x = 0; x < W && count < enough; x += kSampleStep) {
      const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
      int known = 0;
      for (int i = 0; i < count && !known; ++i) known = seen[i] == pixel;
      if (!known) seen[count++] = pixel;
    }
  }
  return count;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int W = atoi(argv[1]), H = atoi(argv[2]);
  int min_colours = argc > 4 ? atoi(argv[4]) : 12;
  if (min_colours < 2) min_colours = 2;
  if (min_colours > kMaxColours) min_colours = kMaxColours;
  const long long deadline = now_ns() + atoll(argv[3]) * 1000000LL;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) return 2;
  // A window can go away between its event and our look at it.
  XSetErrorHandler(ignore_errors);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);

  Window target = 0;
  Damage damage = 0;
  Snapshot snapshot = {0};
  long long next_look = 0;
  while (now_ns() < deadline) {
    int look = 0;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == damage_event + XDamageNotify) {
        look = 1;
        continue;
      }
      Window w = e.type == MapNotify         ? e.xmap.window
                 : e.type == ConfigureNotify ? e.xconfigure.window
                                             : 0;
      if (!target && w && shown(d, w, W, H)) {
        target = w;
        if (!snapshot_open(d, target, W, H, &snapshot)) return 2;
        damage = XDamageCreate(d, target, XDamageReportNonEmpty);
        look = 1;
      }
    }
    if (target && (look || now_ns() >= next_look)) {
      if (colours(d, target, W, H, min_colours, &snapshot) >= min_colours) {
        printf("%lld\n", now_ns());
        return 0;
      }
      next_look = now_ns() + 50000000LL;
      // Empties the damage so the next drawing is reported again.
      XDamageSubtract(d, damage, None, None);
    }
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 10);
  }
  printf("timeout\n");
  return 1;
}
