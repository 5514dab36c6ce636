// The plug-in's editor in JUCE's own VST3 host, on a virtual X display: the
// host embeds the plug-in's window, so the check reads the screen itself.
#include "Vst3HostSupport.h"

#include "support/signals.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>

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

// The plug-in's editor in a window of the host, as a user opens it.
struct HostWindow
{
    explicit HostWindow (juce::AudioPluginInstance& plugin)
    {
        window->setUsingNativeTitleBar (false);
        editor = plugin.createEditorIfNeeded();
        if (editor == nullptr)
            return;
        window->setContentNonOwned (editor, true);
        window->setTopLeftPosition (100, 100);
        window->setVisible (true);
        pump (200);
    }

    ~HostWindow()
    {
        window->clearContentComponent();
        delete editor;
        window.reset();
    }

    std::unique_ptr<juce::DocumentWindow> window =
        std::make_unique<juce::DocumentWindow> ("Melodrix host", juce::Colours::black, 0);
    juce::AudioProcessorEditor* editor = nullptr;
};

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// The image cache of the plug-in keeps a timer until its images have gone
// unused for 5 s, and the plug-in's JUCE shuts down on this thread, where a
// running timer asserts: unload it as a host does some time after the
// editor closed, not at once.
void unloadLater (std::unique_ptr<juce::AudioPluginInstance>& plugin)
{
    pump (8000);
    plugin->releaseResources();
    plugin.reset();
}
} // namespace

TEST (Vst3HostEditor, OpensAtItsFixedSizeAndPaints)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (plugin->hasEditor());

    auto hosted = std::make_unique<HostWindow> (*plugin);
    auto* editor = hosted->editor;
    ASSERT_NE (editor, nullptr);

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

    hosted.reset();
    unloadLater (plugin);
}

// The host switches "Listen" on while the window is open: the editor starts
// listening, and a sung phrase through processBlock gives its notes.
TEST (Vst3HostEditor, ListenSetByTheHostGivesTheNotesOfASungPhrase)
{
    constexpr int rate = 48000;
    constexpr int block = 512;
    auto plugin = load (rate, block);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (rate, block);
    auto hosted = std::make_unique<HostWindow> (*plugin);
    ASSERT_NE (hosted->editor, nullptr);

    auto* listen = parameterNamed (*plugin, "Listen");
    ASSERT_NE (listen, nullptr);
    listen->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i) // the change also reaches the plug-in with a block
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
        pump (10);
    }
    EXPECT_EQ (listen->getValue(), 1.0f) << "listening did not start";

    std::vector<float> phrase = signals::silence (0.3f, rate);
    for (int note : { 60, 64, 67, 72 })
    {
        signals::append (phrase, signals::harmonic (signals::note_frequency ((float) note), 0.8f, rate, 6, 0.2f, 20.0f, 5.0f));
        signals::append (phrase, signals::silence (0.25f, rate));
    }
    signals::append (phrase, signals::silence (1.0f, rate));

    std::vector<int> notes;
    std::map<int, int> sounding;
    for (size_t start = 0; start + block <= phrase.size(); start += block)
    {
        buffer.clear();
        buffer.copyFrom (0, 0, phrase.data() + start, block);
        midi.clear();
        plugin->processBlock (buffer, midi);
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            if (message.isNoteOn())
            {
                notes.push_back (message.getNoteNumber());
                ++sounding[message.getNoteNumber()];
            }
            else if (message.isNoteOff())
            {
                sounding[message.getNoteNumber()] = 0;
            }
        }
    }
    EXPECT_EQ (notes, (std::vector<int> { 60, 64, 67, 72 }));
    for (const auto& [note, count] : sounding)
        EXPECT_EQ (count, 0) << note;

    listen->setValueNotifyingHost (0.0f);
    pump (100);
    hosted.reset();
    unloadLater (plugin);
}
