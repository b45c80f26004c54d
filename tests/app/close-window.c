/* Closes a program's windows the way a window manager does: a
 * WM_DELETE_WINDOW message to each viewable top-level window whose
 * _NET_WM_PID is the program's process id. SIGTERM would skip the
 * program's own shutdown. Usage: tessaline-close-window PID */

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>

/* Gives -1 when the property is missing or is not a single 32-bit CARDINAL, which no real process
   id equals. */
static long window_pid(Display *d, Window w, Atom pid_atom)
{
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char *data = NULL;
	long pid = -1;

	/* Xlib returns format 32 items as longs, 8 bytes each on 64-bit Linux, hence the cast below. */
	if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type,
			       &format, &count, &after, &data) == Success &&
	    data && count == 1 && format == 32)
		pid = (long)*(unsigned long *)data;
	if (data)
		XFree(data);
	return pid;
}

/* A window without WM_PROTOCOLS makes XGetWMProtocols return zero, and so counts as not taking the
   message. */
static int wants_delete(Display *d, Window w, Atom del)
{
	Atom *protocols = NULL;
	int count = 0, found = 0;

	if (XGetWMProtocols(d, w, &protocols, &count)) {
		for (int i = 0; i < count; i++)
			found |= protocols[i] == del;
		XFree(protocols);
	}
	return found;
}

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s PID\n", argv[0]);
		return 2;
	}
	long pid = atol(argv[1]);
	Display *d = XOpenDisplay(NULL);
	if (!d) {
		fprintf(stderr, "%s: cannot open the X display\n", argv[0]);
		return 1;
	}
	Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
	Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
	Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);

	Window root_ret, parent, *children = NULL;
	unsigned int count = 0;
	int asked = 0;
	/* Reads only the root's direct children, where a program's windows sit unless a window manager
	   has reparented them. */
	XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children,
		   &count);
	for (unsigned int i = 0; i < count; i++) {
		Window w = children[i];
		XWindowAttributes attrs;
		/* The order matters: XGetWindowAttributes fills attrs before map_state is read. */
		if (window_pid(d, w, pid_atom) != pid ||
		    !XGetWindowAttributes(d, w, &attrs) ||
		    attrs.map_state != IsViewable || !wants_delete(d, w, del))
			continue;

		char *name = NULL;
		XFetchName(d, w, &name);
		printf("closing window 0x%lx \"%s\"\n", (unsigned long)w,
		       name ? name : "");
		if (name)
			XFree(name);

		XEvent ev = {0};
		ev.xclient.type = ClientMessage;
		ev.xclient.window = w;
		ev.xclient.message_type = protocols;
		ev.xclient.format = 32;
		ev.xclient.data.l[0] = (long)del;
		ev.xclient.data.l[1] = CurrentTime;
		/* With an empty event mask the server sends the event to the client that created the
		   window, whatever events it selected. */
		XSendEvent(d, w, False, NoEventMask, &ev);
		asked++;
	}
	if (children)
		XFree(children);
	/* This also flushes the messages, which Xlib may still hold in its output buffer. */
	XCloseDisplay(d);
	if (!asked) {
		fprintf(stderr, "%s: no window of process %ld to close\n",
			argv[0], pid);
		return 1;
	}
	return 0;
}
