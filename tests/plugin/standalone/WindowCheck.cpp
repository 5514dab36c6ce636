// Waits for a top-level window with the given title on the X display, saves
// a screenshot of it (binary PPM) and fails when the window never shows or
// its pixels are all one colour.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace
{
// Compares the property's raw bytes with the title whatever its type, so both STRING and
// UTF8_STRING values can match. The length 256 counts units of four bytes, so up to 1024 bytes are
// read.
bool propertyIs (Display* display, Window window, Atom property, const char* title)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool match = false;
    if (XGetWindowProperty (display, window, property, 0, 256, False, AnyPropertyType, &type, &format, &count,
                            &remaining, &data)
            == Success
        && data != nullptr)
    {
        // Format 8 means count is a number of bytes, comparable with strlen; requiring equal
        // lengths keeps a title that merely starts with the text from matching.
        match = format == 8 && count == std::strlen (title) && std::memcmp (data, title, count) == 0;
        XFree (data);
    }
    return match;
}

// The title as WM_NAME or _NET_WM_NAME, in whatever encoding the toolkit chose.
bool hasTitle (Display* display, Window window, const char* title)
{
    return propertyIs (display, window, XA_WM_NAME, title)
           || propertyIs (display, window, XInternAtom (display, "_NET_WM_NAME", False), title);
}

// Xlib's default handler ends the process on a protocol error; returning from this one lets the
// failed call report failure to its caller instead.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

// Searches depth first and tests a window before its children, so an outer window wins over a
// nested one with the same title. Returns 0 when nothing matches.
Window findWindow (Display* display, Window parent, const char* title)
{
    if (hasTitle (display, parent, title))
        return parent;
    Window root = 0, owner = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // A window that has gone makes this fail, which counts as no match in that branch.
    if (XQueryTree (display, parent, &root, &owner, &children, &count))
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findWindow (display, children[i], title);
        if (children != nullptr)
            XFree (children);
    }
    return found;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <window title> <screenshot.ppm> [seconds]\n", argv[0]);
        return 2;
    }
    const char* title = argv[1];
    const int seconds = argc > 3 ? std::atoi (argv[3]) : 30;

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 2;
    }

    // Windows may vanish while the tree is walked.
    XSetErrorHandler (ignoreErrors);

    Window window = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    // Each round walks the tree anew, with 200 ms between rounds, because the window may appear at
    // any moment before the deadline.
    while (window == 0 && std::chrono::steady_clock::now() < deadline)
    {
        window = findWindow (display, DefaultRootWindow (display), title);
        if (window == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    if (window == 0)
    {
        std::fprintf (stderr, "no window titled \"%s\" within %d s\n", title, seconds);
        return 1;
    }

    // Give the program time to paint its first frame.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    XWindowAttributes attributes;
    XGetWindowAttributes (display, window, &attributes);
    // ZPixmap delivers whole pixel values, which the shifts below rely on.
    XImage* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                               AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        std::fprintf (stderr, "window could not be read\n");
        return 1;
    }

    std::set<unsigned long> colours;
    FILE* out = std::fopen (argv[2], "wb");
    if (out != nullptr)
        std::fprintf (out, "P6\n%d %d\n255\n", attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const unsigned long pixel = XGetPixel (image, x, y);
            colours.insert (pixel);
            if (out != nullptr)
            {
                // Takes the pixel as 0xRRGGBB: 0x336699 gives the bytes 51, 102 and 153, in the
                // order P6 expects.
                const unsigned char rgb[3] = { (unsigned char) ((pixel >> 16) & 0xff),
                                               (unsigned char) ((pixel >> 8) & 0xff), (unsigned char) (pixel & 0xff) };
                std::fwrite (rgb, 1, 3, out);
            }
        }
    if (out != nullptr)
        std::fclose (out);
    XDestroyImage (image);
    XCloseDisplay (display);

    std::printf ("window %dx%d, %zu colours, screenshot %s\n", attributes.width, attributes.height, colours.size(),
                 argv[2]);
    // At least five distinct pixel values are needed to pass.
    return colours.size() > 4 ? 0 : 1;
}
