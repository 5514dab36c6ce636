// The keyboard and the spectrum view, painted from arrays and records the
// tests fill, and in the editor from the processor's own.
#include "EditorTestSupport.h"

#include "editor/Keyboard.h"
#include "editor/SpectrumAnalyser.h"

#include <support/signals.h>

#include <array>
#include <cmath>

using namespace editor_test;

namespace
{
constexpr juce::uint32 transparent = 0x00000000;
constexpr juce::uint32 panel = 0xff141c21;
constexpr juce::uint32 windowBackground = 0xff182229;
constexpr juce::uint32 barBackground = 0xff1c3644;
constexpr juce::uint32 idleWhite = 0xff202b32;
constexpr juce::uint32 idleBlack = 0xff495d67;
constexpr juce::uint32 accent = 0xff09a3c3;

juce::uint32 lit (float brightness) { return juce::Colour (accent).withBrightness (brightness).getARGB(); }

// Per-note arrays as the processor keeps them, long enough for the full piano.
struct NoteArrays
{
    std::array<std::atomic<float>, 109> activity {};
    std::array<std::atomic<float>, 109> intonation {};
    Keyboard::NoteValues activitySource = activity.data();
    Keyboard::NoteValues intonationSource = intonation.data();
};

juce::Image paintKeyboard (NoteArrays& arrays, bool oneOctave, int width, int height)
{
    Keyboard keyboard (&arrays.activitySource, &arrays.intonationSource, oneOctave);
    keyboard.setBounds (0, 0, width, height);
    return snapshot (keyboard);
}

// The runs of one colour along a row, counted from left to right.
int runsOf (const juce::Image& image, int y, juce::uint32 argb)
{
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const bool here = pixel (image, x, y) == argb;
        runs += here && ! inside ? 1 : 0;
        inside = here;
    }
    return runs;
}

std::shared_ptr<const SpectrumBuffer> record (std::initializer_list<float> values)
{
    auto buffer = std::make_shared<SpectrumBuffer> (values.size());
    size_t i = 0;
    for (const float value : values)
        buffer->values[i++].store (value);
    return buffer;
}

juce::Image paintSpectrum (std::shared_ptr<const SpectrumBuffer> spectrum, float gain, bool logScale, int width,
                           int height)
{
    SpectrumAnalyser view ([spectrum] { return spectrum; }, gain, logScale, 100.0f);
    view.setBounds (0, 0, width, height);
    return snapshot (view);
}

bool isEmpty (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixel (image, x, y) != transparent)
                return false;
    return true;
}

// The rows of a column from the top that hold the colour.
int rowsFromTop (const juce::Image& image, int x, juce::uint32 argb, int from = 0)
{
    int y = from;
    while (y < image.getHeight() && pixel (image, x, y) == argb)
        ++y;
    return y - from;
}
} // namespace

// One octave of white keys 40 pixels apart: W = 40, the C key from x 2 to 40,
// the C sharp key centred at 41 and 20 wide.
TEST (EditorViews, OneOctaveHasItsSevenWhiteAndFiveBlackKeys)
{
    NoteArrays arrays;
    const auto image = paintKeyboard (arrays, true, 7 * 40 + 2, 90);

    EXPECT_EQ (runsOf (image, 80, idleWhite), 7) << "below the black keys";
    EXPECT_EQ (runsOf (image, 20, idleBlack), 5);

    // The C key, and the gaps round it in the panel colour.
    EXPECT_EQ (hex (pixel (image, 1, 80)), hex (panel));
    EXPECT_EQ (hex (pixel (image, 2, 80)), hex (idleWhite));
    EXPECT_EQ (hex (pixel (image, 39, 80)), hex (idleWhite));
    EXPECT_EQ (hex (pixel (image, 40, 80)), hex (panel));
    EXPECT_EQ (hex (pixel (image, 20, 87)), hex (idleWhite));
    EXPECT_EQ (hex (pixel (image, 20, 88)), hex (panel)) << "white keys end 2 pixels above the bottom";

    // The C sharp key spans x 31 to 51, rows 0 to 53, inside a 2-pixel outline.
    EXPECT_EQ (hex (pixel (image, 33, 20)), hex (idleBlack));
    EXPECT_EQ (hex (pixel (image, 48, 20)), hex (idleBlack));
    EXPECT_EQ (hex (pixel (image, 31, 20)), hex (panel));
    EXPECT_EQ (hex (pixel (image, 50, 20)), hex (panel));
    EXPECT_EQ (hex (pixel (image, 41, 60)), hex (panel)) << "the gap between C and D below the black key";
}

TEST (EditorViews, KeysLightWithTheirIntonation)
{
    struct Case
    {
        float activity, cents;
        juce::uint32 expected;
    };
    // The E key, centred at 2.5 W + 1 = 101.
    for (const auto& c : { Case { 0.8f, -25.0f, lit (0.75f) }, Case { 0.8f, 30.0f, lit (1.0f) },
                           Case { 0.8f, 0.0f, lit (1.0f) }, Case { 0.1f, -50.0f, lit (0.5f) },
                           Case { 0.8f, -100.0f, 0xff000000 }, Case { 0.8f, -150.0f, 0xff000000 },
                           Case { 0.0f, -25.0f, idleWhite }, Case { 0.0f, 30.0f, idleWhite } })
    {
        SCOPED_TRACE (juce::String (c.activity) + " at " + juce::String (c.cents) + " cents");
        NoteArrays arrays;
        arrays.activity[4] = c.activity;
        arrays.intonation[4] = c.cents;
        const auto image = paintKeyboard (arrays, true, 7 * 40 + 2, 90);
        EXPECT_EQ (hex (pixel (image, 101, 70)), hex (c.expected));
        EXPECT_EQ (hex (pixel (image, 101, 20)), hex (c.expected));
        // Its neighbours stay idle.
        EXPECT_EQ (hex (pixel (image, 141, 70)), hex (idleWhite));
        EXPECT_EQ (hex (pixel (image, 81, 20)), hex (idleBlack));
    }

    // A black key lights the same way: F sharp, centred at 4 W + 1 = 161.
    NoteArrays arrays;
    arrays.activity[6] = 1.0f;
    arrays.intonation[6] = -20.0f;
    EXPECT_EQ (hex (pixel (paintKeyboard (arrays, true, 7 * 40 + 2, 90), 161, 20)), hex (lit (0.8f)));
}

TEST (EditorViews, KeyboardWithoutItsArrays)
{
    NoteArrays arrays;
    arrays.activity[0] = 1.0f;
    arrays.intonation[0] = -60.0f;
    arrays.activity[1] = 1.0f;

    struct Case
    {
        const char* name;
        bool activity, intonation;
        juce::uint32 cKey, cSharpKey;
    };
    // No activity: the idle colours, not whatever the context holds. No
    // intonation: a lit key is in tune.
    for (const auto& c : { Case { "no activity", false, true, idleWhite, idleBlack },
                           Case { "neither", false, false, idleWhite, idleBlack },
                           Case { "no intonation", true, false, lit (1.0f), lit (1.0f) } })
    {
        SCOPED_TRACE (c.name);
        Keyboard::NoteValues activity = c.activity ? arrays.activity.data() : nullptr;
        Keyboard::NoteValues intonation = c.intonation ? arrays.intonation.data() : nullptr;
        Keyboard keyboard (&activity, &intonation, true);
        keyboard.setBounds (0, 0, 7 * 40 + 2, 90);
        const auto image = snapshot (keyboard);
        EXPECT_EQ (hex (pixel (image, 20, 70)), hex (c.cKey));
        EXPECT_EQ (hex (pixel (image, 41, 20)), hex (c.cSharpKey));
    }

    // Sources that are themselves missing read as absent arrays.
    Keyboard keyboard (nullptr, nullptr, true);
    keyboard.setBounds (0, 0, 7 * 40 + 2, 90);
    const auto image = snapshot (keyboard);
    EXPECT_EQ (hex (pixel (image, 20, 70)), hex (idleWhite));
    EXPECT_EQ (hex (pixel (image, 41, 20)), hex (idleBlack));
}

// 88 keys from A0, W = 20: the j-th white key is centred at 11 + 20 j.
TEST (EditorViews, FullKeyboardFromA0WithADotOnMiddleC)
{
    NoteArrays arrays;
    arrays.activity[108] = 1.0f; // C8, the last white key
    arrays.activity[22] = 1.0f;  // A sharp 0, the first black key
    const auto image = paintKeyboard (arrays, false, 52 * 20 + 2, 90);

    EXPECT_EQ (runsOf (image, 80, idleWhite) + runsOf (image, 80, lit (1.0f)), 52);
    EXPECT_EQ (runsOf (image, 20, idleBlack), 35) << "and the lit A sharp 0";
    EXPECT_EQ (hex (pixel (image, 11 + 20 * 51, 80)), hex (lit (1.0f)));
    EXPECT_EQ (hex (pixel (image, 21, 20)), hex (lit (1.0f))) << "A sharp 0, between A0 and B0";

    // Middle C is the 24th white key; its dot of diameter 9 sits at height
    // ((90 x 55 / 90 - 2) + (90 - 2)) / 2 = 70.5, below the black keys.
    const int middleC = 11 + 20 * 23;
    EXPECT_EQ (hex (pixel (image, middleC, 70)), hex (windowBackground));
    EXPECT_EQ (hex (pixel (image, middleC, 64)), hex (idleWhite));
    EXPECT_EQ (hex (pixel (image, middleC, 77)), hex (idleWhite));
    EXPECT_EQ (hex (pixel (image, middleC - 20, 70)), hex (idleWhite)) << "only middle C has a dot";
}

TEST (EditorViews, KeyboardStartsAtItsSizeUnitFromTheScreen)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr) << "run on a display";
    const int unit = juce::roundToInt (0.4 * display->userArea.getWidth());
    NoteArrays arrays;
    for (const bool oneOctave : { true, false })
    {
        Keyboard keyboard (&arrays.activitySource, &arrays.intonationSource, oneOctave);
        EXPECT_EQ (keyboard.getWidth(), 52 * unit / 29);
        EXPECT_EQ (keyboard.getHeight(), 90 * unit / 580);
    }
}

TEST (EditorViews, SpectrumWithoutARecordDrawsNothing)
{
    EXPECT_TRUE (isEmpty (paintSpectrum (nullptr, 0.0f, true, 200, 100)));
    EXPECT_TRUE (isEmpty (paintSpectrum (record ({}), 0.0f, true, 200, 100)));

    SpectrumAnalyser unset ({}, 0.0f, true, 100.0f);
    unset.setBounds (0, 0, 200, 100);
    EXPECT_TRUE (isEmpty (snapshot (unset)));
}

// Eight bars of pitch 25 on a view 100 high; bar i spans x from 25 i + 0.5 to
// 25 (i + 1), so columns 25 i + 1 to 25 i + 24 are whole.
TEST (EditorViews, SpectrumBarLengths)
{
    struct Case
    {
        const char* name;
        float value, gain;
        bool logScale;
        int bright, dark;
    };
    for (const auto& c : {
             Case { "at the reference level", 1.0f, 0.0f, true, 80, 20 },
             Case { "20 dB below it", 0.1f, 0.0f, true, 64, 16 },
             Case { "a gain of 20 dB", 1.0f, 20.0f, true, 64, 16 },
             Case { "100 dB above the reference", 1.0f, -100.0f, true, 100, 0 },
             Case { "100 dB down", 1.0e-5f, 0.0f, true, 1, 0 },
             Case { "120 dB down", 1.0e-6f, 0.0f, true, 1, 0 },
             Case { "silence", 0.0f, 0.0f, true, 1, 0 },
             Case { "below zero", -1.0f, 0.0f, true, 1, 0 },
             Case { "a gain of 100 dB", 1.0f, 100.0f, true, 1, 0 },
             Case { "a gain above 100 dB", 1.0f, 130.0f, true, 1, 0 },
             Case { "linear, half", 0.5f, 0.0f, false, 40, 10 },
             Case { "linear, a tenth of the gain", 1.0f, 20.0f, false, 8, 2 },
         })
    {
        SCOPED_TRACE (c.name);
        const float v = c.value;
        const auto image = paintSpectrum (record ({ v, v, v, v, v, v, v, v }), c.gain, c.logScale, 200, 100);
        for (int bar = 0; bar < 8; ++bar)
        {
            const int x = 25 * bar + 12;
            EXPECT_EQ (rowsFromTop (image, x, accent), c.bright) << "bar " << bar;
            EXPECT_EQ (rowsFromTop (image, x, barBackground, c.bright), c.dark) << "bar " << bar;
            if (c.bright + c.dark < 100)
            {
                EXPECT_EQ (hex (pixel (image, x, c.bright + c.dark)), hex (transparent)) << "bar " << bar;
            }
        }
        // The half-pixel gaps between bars.
        for (int bar = 1; bar < 8; ++bar)
            EXPECT_NE (pixel (image, 25 * bar, 0), accent) << "gap before bar " << bar;
    }
}

TEST (EditorViews, SpectrumPeaksStandAtTheirBins)
{
    const auto image = paintSpectrum (record ({ 0, 0, 1, 0, 0, 0.5f, 0, 0 }), 0.0f, true, 200, 100);
    for (int bar = 0; bar < 8; ++bar)
    {
        SCOPED_TRACE (bar);
        const int expected = bar == 2 ? 80 : bar == 5 ? 75 : 1;
        for (const int x : { 25 * bar + 1, 25 * bar + 12, 25 * bar + 24 })
            EXPECT_EQ (rowsFromTop (image, x, accent), expected) << "column " << x;
    }
    // -6 dB: (-6.02 / 100 + 1) x 100 = 93.98 long, bright to 75.2.
    EXPECT_EQ (hex (pixel (image, 25 * 5 + 12, 76)), hex (barBackground));
}

// The view paints from its own reference: a record the processor drops
// while the view holds it is still painted whole.
TEST (EditorViews, SpectrumPaintsTheRecordItTookFromTheProcessor)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (48000.0, 512);
    p.setActive (true);
    ASSERT_TRUE (p.active.load());

    juce::AudioBuffer<float> tone (2, 512);
    for (int block = 0; block < 40; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                tone.setSample (channel, i,
                                0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0
                                                         * (block * 512 + i) / 48000.0));
        h.run (tone);
    }

    const auto listening = p.getSpectrum();
    ASSERT_NE (listening, nullptr);
    SpectrumAnalyser fromProcessor ([&p] { return p.getSpectrum(); }, p.referenceLevel.load(), true, 100.0f);
    fromProcessor.setBounds (0, 0, 276, 88);
    const auto whileListening = snapshot (fromProcessor);
    int longBars = 0;
    for (int x = 0; x < 276; ++x)
        longBars += pixel (whileListening, x, 2) == accent ? 1 : 0;
    EXPECT_GT (longBars, 0) << "the tone shows";

    // Listening stops just after the view took its reference.
    SpectrumAnalyser stoppedMeanwhile (
        [&p]
        {
            auto taken = p.getSpectrum();
            p.setActive (false);
            return taken;
        },
        p.referenceLevel.load(), true, 100.0f);
    stoppedMeanwhile.setBounds (0, 0, 276, 88);
    const auto painted = snapshot (stoppedMeanwhile);
    EXPECT_EQ (p.getSpectrum(), nullptr);
    EXPECT_EQ (listening.use_count(), 1) << "only the test holds the record now";
    for (int y = 0; y < 88; ++y)
        for (int x = 0; x < 276; ++x)
            ASSERT_EQ (pixel (painted, x, y), pixel (whileListening, x, y)) << x << "," << y;

    // Stopped: nothing more to paint.
    EXPECT_TRUE (isEmpty (snapshot (fromProcessor)));
    p.releaseResources();
}

// In the editor, not listening: the keyboard at (16, 366, 344, 136) shows
// its idle C and C sharp keys.
TEST (EditorViews, EditorKeyboardAtRest)
{
    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    const auto image = snapshot (*editor);
    EXPECT_EQ (hex (pixel (image, 41, 430)), hex (idleWhite));
    EXPECT_EQ (hex (pixel (image, 66, 396)), hex (idleBlack));
    EXPECT_EQ (hex (pixel (image, 16, 434)), hex (panel));

    // A sounding E lights in the editor as in the view.
    h.processor->noteActivity[4] = 0.8f;
    h.processor->noteIntonation[4] = -25.0f;
    const auto sounding = snapshot (*editor);
    // E is centred at 16 + 2.5 x 342 / 7 + 1 = 139.1.
    EXPECT_EQ (hex (pixel (sounding, 139, 480)), hex (lit (0.75f)));
}
