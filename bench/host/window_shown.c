// Prints "ready", then waits until a window of W x H is shown on the display and prints that moment
// as CLOCK_MONOTONIC nanoseconds, from X events (polling with xdotool adds 50-100 ms per probe).
// usage: window_shown W H TIMEOUT_MS
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int shown(Display* d, Window w, int W, int H) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.width == W && a.height == H && a.map_state == IsViewable;
}

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  int W = atoi(argv[1]), H = atoi(argv[2]);
  long long deadline = now_ns() + atoll(argv[3]) * 1000000LL;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  while (now_ns() < deadline) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      Window w = e.type == MapNotify ? e.xmap.window : e.type == ConfigureNotify ? e.xconfigure.window : 0;
      if (w && shown(d, w, W, H)) {
        printf("%lld\n", now_ns());
        return 0;
      }
    }
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 10);
  }
  printf("timeout\n");
  return 1;
}
