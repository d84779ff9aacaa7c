/* X11 behaviour the functional tests need from outside the program, with plain Xlib:
 *   x11_probe close WINDOW            the window manager's close (WM_DELETE_WINDOW)
 *   x11_probe bad-targets COUNT SECS  a CLIPBOARD owner whose list of targets holds COUNT atoms the
 *                                     server never made (a broken or hostile owner)
 *   x11_probe slow-text MS SECS TEXT  a CLIPBOARD owner that takes MS milliseconds to hand over
 * TEXT The owners print "ready" once they own the clipboard and serve it until another program
 * takes it or SECS seconds pass. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

static int close_window(Display* display, Window window) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

static void answer(Display* display, XSelectionRequestEvent* request, Atom property) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request->display;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.property = property;
  reply.xselection.time = request->time;
  XSendEvent(display, request->requestor, False, NoEventMask, &reply);
  XFlush(display);
}

static int serve(Display* display, int bogus_targets, int delay_ms, int seconds, const char* text) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) return 1;
  printf("ready\n");
  fflush(stdout);

  long* atoms = calloc((size_t)bogus_targets + 2, sizeof(long));
  int count = 0;
  atoms[count++] = (long)targets;
  if (text != NULL) atoms[count++] = (long)utf8;
  for (int i = 0; i < bogus_targets; ++i) atoms[count++] = 0x3f000000L + i; /* never interned */

  const time_t end = time(NULL) + seconds;
  const int fd = ConnectionNumber(display);
  while (time(NULL) < end) {
    if (!XPending(display)) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(fd, &ready);
      struct timeval wait = {0, 200000};
      select(fd + 1, &ready, NULL, NULL, &wait);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) break;
    if (event.type != SelectionRequest) continue;
    XSelectionRequestEvent* request = &event.xselectionrequest;
    const Atom property = request->property != None ? request->property : request->target;
    if (request->target == targets) {
      XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace,
                      (unsigned char*)atoms, count);
      answer(display, request, property);
    } else if (text != NULL && request->target == utf8) {
      usleep((useconds_t)delay_ms * 1000);
      XChangeProperty(display, request->requestor, property, utf8, 8, PropModeReplace,
                      (const unsigned char*)text, (int)strlen(text));
      answer(display, request, property);
    } else {
      answer(display, request, None);
    }
  }
  free(atoms);
  return 0;
}

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  int status = 2;
  if (argc == 3 && strcmp(argv[1], "close") == 0) {
    status = close_window(display, (Window)strtoul(argv[2], NULL, 0));
  } else if (argc == 4 && strcmp(argv[1], "bad-targets") == 0) {
    status = serve(display, atoi(argv[2]), 0, atoi(argv[3]), NULL);
  } else if (argc == 5 && strcmp(argv[1], "slow-text") == 0) {
    status = serve(display, 0, atoi(argv[2]), atoi(argv[3]), argv[4]);
  } else {
    fprintf(stderr,
            "usage: x11_probe close WINDOW | bad-targets COUNT SECS | slow-text MS SECS TEXT\n");
  }
  XCloseDisplay(display);
  return status;
}
