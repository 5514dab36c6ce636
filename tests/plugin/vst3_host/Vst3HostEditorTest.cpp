// The plug-in's editor in JUCE's own VST3 host, on a virtual X display: the
// host embeds the plug-in's window, so the check reads the screen itself.
#include "Vst3HostSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vst3_host;

namespace
{
// The screen's pixels in area, as 0xRRGGBB.
struct ScreenGrab
{
    explicit ScreenGrab (juce::Rectangle<int> areaToRead) : area (areaToRead)
    {
        display = XOpenDisplay (nullptr);
        if (display != nullptr)
            image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    }

    ~ScreenGrab()
    {
        if (image != nullptr)
            XDestroyImage (image);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    juce::uint32 rgb (int x, int y) const { return (juce::uint32) XGetPixel (image, x, y) & 0xffffff; }

    juce::Rectangle<int> area;
    Display* display = nullptr;
    XImage* image = nullptr;
};
} // namespace

TEST (Vst3HostEditor, OpensAtItsFixedSizeAndPaints)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (plugin->hasEditor());

    auto window = std::make_unique<juce::DocumentWindow> ("Melodrix host", juce::Colours::black, 0);
    window->setUsingNativeTitleBar (false);
    auto* editor = plugin->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    window->setContentNonOwned (editor, true);
    window->setTopLeftPosition (100, 100);
    window->setVisible (true);
    pump (200);

    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 518);

    // The embedded window paints on its own loop turns; give it a few.
    const auto origin = editor->getScreenPosition();
    bool painted = false;
    for (int attempt = 0; attempt < 50 && ! painted; ++attempt)
    {
        ScreenGrab grab ({ origin.x, origin.y, 640, 518 });
        ASSERT_NE (grab.image, nullptr);
        painted = grab.rgb (20, 20) == 0x141c21;
        if (! painted)
            pump (100);
    }
    ASSERT_TRUE (painted) << "the editor's header never reached the screen";

    ScreenGrab grab ({ origin.x, origin.y, 640, 518 });
    ASSERT_NE (grab.image, nullptr);
    struct Probe
    {
        int x, y;
        juce::uint32 rgb;
    };
    for (const auto& p : { Probe { 5, 5, 0x182229 }, Probe { 300, 110, 0x182229 }, Probe { 608, 41, 0x141c21 },
                           Probe { 600, 24, 0x495d67 }, Probe { 615, 57, 0x495d67 }, Probe { 8, 517, 0x182229 } })
        EXPECT_EQ (grab.rgb (p.x, p.y), p.rgb) << p.x << "," << p.y;
    for (int x = 16; x <= 623; ++x)
        ASSERT_EQ (grab.rgb (x, 20), 0x141c21u) << "row 20 at x " << x;

    window->clearContentComponent();
    delete editor;
    window.reset();

    // The plug-in's image cache keeps a timer until its images have gone
    // unused for 5 s, and the plug-in's JUCE shuts down on this thread, where
    // a running timer asserts: unload it as a host does some time after the
    // editor closed, not at once.
    pump (8000);
    plugin->releaseResources();
    plugin.reset();
}
