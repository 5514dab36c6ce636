// Waits for a top-level window with the given title on the X display, saves
// a screenshot of it (binary PPM), finds the 640 x 518 editor in it and checks
// what a new user sees there: background, header band, icon squares, the
// keyboard's keys, the VU bar and the listen button. Fails when the window
// never shows.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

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

constexpr int editorWidth = 640;
constexpr int editorHeight = 518;
constexpr unsigned long background = 0x182229;
constexpr unsigned long headerBand = 0x141c21;
constexpr unsigned long iconSquare = 0x495d67;
constexpr unsigned long idleWhiteKey = 0x202b32;
constexpr unsigned long idleBlackKey = 0x495d67;
constexpr unsigned long vuBackground = 0x1c3644;

struct Screenshot
{
    int width = 0, height = 0;
    std::vector<unsigned long> rgb;

    unsigned long at (int x, int y) const { return rgb[(size_t) (y * width + x)]; }
};

// The editor's top-left corner in the window: centred across it (the window
// adds a border each side), and 16 rows above the first row whose header band
// spans its 608 pixels. The title bar and the Standalone's banner above it
// change with the toolkit's version; the editor does not.
bool locateEditor (const Screenshot& shot, int& left, int& top)
{
    if (shot.width < editorWidth)
        return false;
    left = (shot.width - editorWidth) / 2;
    for (int y = 0; y + editorHeight <= shot.height; ++y)
    {
        bool band = shot.at (left + 16, y + 15) != headerBand;
        for (int x = 16; band && x <= 623; ++x)
            band = shot.at (left + x, y + 16) == headerBand;
        if (band)
        {
            top = y;
            return true;
        }
    }
    return false;
}

int checkEditor (const Screenshot& shot)
{
    int left = 0, top = 0;
    if (! locateEditor (shot, left, top))
    {
        std::fprintf (stderr, "no %dx%d editor in the %dx%d window\n", editorWidth, editorHeight, shot.width, shot.height);
        return 1;
    }
    std::printf ("editor at (%d, %d) in the window\n", left, top);

    struct Probe
    {
        int x, y;
        unsigned long rgb;
        const char* what;
    };
    const Probe probes[] {
        { 5, 5, background, "background" },           { 300, 110, background, "gap below the header" },
        { 8, 517, background, "bottom left corner" },  { 639, 517, background, "bottom right corner" },
        { 20, 20, headerBand, "header band" },         { 608, 41, headerBand, "band between the icons" },
        { 600, 24, iconSquare, "help square" },        { 615, 57, iconSquare, "report square" },
        { 16, 434, headerBand, "keyboard panel edge" }, { 116, 501, headerBand, "keyboard panel bottom" },
        { 41, 430, idleWhiteKey, "keyboard C key" },   { 66, 396, idleBlackKey, "keyboard C sharp key" },
        { 360, 130, vuBackground, "VU bar" },
    };
    int failures = 0;
    for (const auto& p : probes)
    {
        const unsigned long seen = shot.at (left + p.x, top + p.y);
        if (seen != p.rgb)
        {
            std::fprintf (stderr, "%s at editor (%d, %d): %06lx, expected %06lx\n", p.what, p.x, p.y, seen, p.rgb);
            ++failures;
        }
    }
    for (int x = 16; x <= 623; ++x)
        if (shot.at (left + x, top + 20) != headerBand)
        {
            std::fprintf (stderr, "header row 20 breaks at editor x %d\n", x);
            ++failures;
            break;
        }
    // The listen button's disc is drawn from its image, not left to the background.
    if (shot.at (left + 556, top + 434) == background)
    {
        std::fprintf (stderr, "the listen button shows no image\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

Window findWindow (Display* display, Window parent, const char* title)
{
    if (hasTitle (display, parent, title))
        return parent;
    Window root = 0, owner = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree (display, parent, &root, &owner, &children, &count))
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findWindow (display, children[i], title);
        if (children != nullptr)
            XFree (children);
    }
    return found;
}
// Waits up to the given time for the window titled so.
Window waitForWindow (Display* display, const char* title, int seconds)
{
    Window window = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    while (window == 0 && std::chrono::steady_clock::now() < deadline)
    {
        window = findWindow (display, DefaultRootWindow (display), title);
        if (window == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    if (window == 0)
        std::fprintf (stderr, "no window titled \"%s\" within %d s\n", title, seconds);
    return window;
}

// Reads the whole window and saves it as binary PPM at path; says so unless quiet.
bool capture (Display* display, Window window, const char* path, Screenshot& shot, bool quiet = false)
{
    XWindowAttributes attributes;
    XGetWindowAttributes (display, window, &attributes);
    XImage* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                               AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        std::fprintf (stderr, "window could not be read\n");
        return false;
    }

    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.clear();
    std::set<unsigned long> colours;
    FILE* out = std::fopen (path, "wb");
    if (out != nullptr)
        std::fprintf (out, "P6\n%d %d\n255\n", attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const unsigned long pixel = XGetPixel (image, x, y) & 0xffffff;
            shot.rgb.push_back (pixel);
            colours.insert (pixel);
            if (out != nullptr)
            {
                const unsigned char rgb[3] = { (unsigned char) ((pixel >> 16) & 0xff),
                                               (unsigned char) ((pixel >> 8) & 0xff), (unsigned char) (pixel & 0xff) };
                std::fwrite (rgb, 1, 3, out);
            }
        }
    if (out != nullptr)
        std::fclose (out);
    XDestroyImage (image);

    if (! quiet)
        std::printf ("window %dx%d, %zu colours, screenshot %s\n", attributes.width, attributes.height,
                     colours.size(), path);
    return true;
}

//==============================================================================
// After a click on Listen: the disc shows the on image, and the elapsed
// time runs. The listen button's centre and the row of the elapsed time, in
// editor coordinates.
constexpr int listenX = 556;
constexpr int listenY = 434;
constexpr int timeRowLeft = 64;
constexpr int timeRowTop = 58;
constexpr int timeRowRight = 390;
constexpr int timeRowBottom = 76;

// The on image's magenta disc against the off image's green one.
bool showsOnColour (unsigned long rgb)
{
    const auto red = (int) ((rgb >> 16) & 0xff), green = (int) ((rgb >> 8) & 0xff), blue = (int) (rgb & 0xff);
    return red > green + 0x40 && blue > green + 0x20;
}

// Prints the screen position of the listen button's centre, for a click,
// and nothing else.
int locateListenButton (Display* display, const char* title, int seconds)
{
    const Window window = waitForWindow (display, title, seconds);
    if (window == 0)
        return 1;
    std::this_thread::sleep_for (std::chrono::seconds (2)); // the first frame
    Screenshot shot;
    int left = 0, top = 0;
    if (! capture (display, window, "/dev/null", shot, true) || ! locateEditor (shot, left, top))
    {
        std::fprintf (stderr, "no editor in the window\n");
        return 1;
    }
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), left + listenX, top + listenY, &x, &y, &child);
    std::printf ("%d %d\n", x, y);
    return 0;
}

// Two screenshots a second apart while listening.
int checkListening (Display* display, const char* title, const char* firstPath, const char* secondPath)
{
    const Window window = waitForWindow (display, title, 5);
    if (window == 0)
        return 1;
    std::this_thread::sleep_for (std::chrono::milliseconds (500)); // the click's repaint
    Screenshot first, second;
    if (! capture (display, window, firstPath, first))
        return 1;
    std::this_thread::sleep_for (std::chrono::seconds (1));
    if (! capture (display, window, secondPath, second))
        return 1;

    int left = 0, top = 0, secondLeft = 0, secondTop = 0;
    if (! locateEditor (first, left, top) || ! locateEditor (second, secondLeft, secondTop) || left != secondLeft
        || top != secondTop)
    {
        std::fprintf (stderr, "no editor, or one that moved, in the screenshots\n");
        return 1;
    }

    int failures = 0;
    for (const auto* shot : { &first, &second })
    {
        const unsigned long disc = shot->at (left + listenX, top + listenY);
        if (! showsOnColour (disc))
        {
            std::fprintf (stderr, "the listen button shows %06lx, not its on image\n", disc);
            ++failures;
        }
    }
    int changed = 0;
    for (int y = timeRowTop; y < timeRowBottom; ++y)
        for (int x = timeRowLeft; x < timeRowRight; ++x)
            changed += first.at (left + x, top + y) != second.at (left + x, top + y) ? 1 : 0;
    std::printf ("%d pixels of the elapsed time changed in a second\n", changed);
    if (changed == 0)
    {
        std::fprintf (stderr, "the elapsed time stood still\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
} // namespace

// <title> <screenshot.ppm> [seconds]: the editor as a new user first sees it.
// --locate <title> [seconds]: prints where to click Listen on the screen.
// --listening <title> <first.ppm> <second.ppm>: the checks after that click.
int main (int argc, char** argv)
{
    const bool locate = argc >= 3 && std::strcmp (argv[1], "--locate") == 0;
    const bool listening = argc >= 5 && std::strcmp (argv[1], "--listening") == 0;
    if (argc < 3 || (std::strncmp (argv[1], "--", 2) == 0 && ! locate && ! listening))
    {
        std::fprintf (stderr,
                      "usage: %s <window title> <screenshot.ppm> [seconds]\n"
                      "       %s --locate <window title> [seconds]\n"
                      "       %s --listening <window title> <first.ppm> <second.ppm>\n",
                      argv[0], argv[0], argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 2;
    }

    // Windows may vanish while the tree is walked.
    XSetErrorHandler (ignoreErrors);

    int result = 1;
    if (locate)
    {
        result = locateListenButton (display, argv[2], argc > 3 ? std::atoi (argv[3]) : 30);
    }
    else if (listening)
    {
        result = checkListening (display, argv[2], argv[3], argv[4]);
    }
    else
    {
        const char* title = argv[1];
        const int seconds = argc > 3 ? std::atoi (argv[3]) : 30;
        const Window window = waitForWindow (display, title, seconds);
        Screenshot shot;
        // Give the program time to paint its first frame.
        if (window != 0)
            std::this_thread::sleep_for (std::chrono::seconds (2));
        if (window != 0 && capture (display, window, argv[2], shot))
            result = checkEditor (shot);
    }
    XCloseDisplay (display);
    return result;
}
