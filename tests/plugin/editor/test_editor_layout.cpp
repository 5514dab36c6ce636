// Where the editor puts its children and what it paints itself, after one
// paint at the fixed size.
#include "EditorTestSupport.h"

#include "editor/SharedTypefaces.h"

using namespace editor_test;

namespace
{
// These are opaque ARGB values, compared exactly and not within a tolerance, so probes must sit on
// flat areas away from text and antialiased edges.
constexpr juce::uint32 background = 0xff182229;
constexpr juce::uint32 headerBand = 0xff141c21;
constexpr juce::uint32 iconSquare = 0xff495d67;

// Measures with the label's own font and drops the fraction, so that the expected rectangles below
// are in whole pixels.
int widthOf (const juce::Label& label, const juce::String& text) { return (int) getTextWidth (label.getFont(), text); }

// Gives each test a fresh editor that has been painted once. Painting matters because the header
// rows are placed from their measured texts: a test that changes a text calls snapshot() again
// before it reads bounds.
struct EditorLayout : ::testing::Test
{
    void SetUp() override
    {
        editor = openEditor (*harness.processor);
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can use the
        // editor without checking it.
        ASSERT_NE (editor, nullptr);
        image = snapshot (*editor);
    }

    // Must stay above the editor: members are destroyed in reverse order, and the editor has to go
    // before the processor it was opened on.
    ProcessorHarness harness;
    std::unique_ptr<OmbrelAudioProcessorEditor> editor;
    juce::Image image;
};
} // namespace

TEST_F (EditorLayout, FixedRectangles)
{
    auto& e = *editor;
    using R = juce::Rectangle<int>;
    // Bounds are x, y, width and height relative to the parent. The header's text rows are missing
    // here because their widths depend on the font; the next test works those out.
    const std::vector<std::pair<juce::Component*, R>> expected {
        { &e.productSeriesLabel, { 64, 24, 248, 14 } },   { &e.productLabel, { 64, 38, 248, 20 } },
        { &e.preGainLabel, { 320, 24, 70, 35 } },         { &e.gainValueLabel, { 320, 59, 70, 35 } },
        { &e.gainKnob, { 310, 14, 90, 90 } },             { &e.helpButton, { 600, 24, 16, 16 } },
        { &e.reportBugButton, { 600, 42, 16, 16 } },      { &e.channelMeters[0], { 398, 24, 194, 18 } },
        { &e.channelMeters[1], { 398, 50, 194, 18 } },    { &e.volumeMeter, { 398, 80, 194, 14 } },
        { &e.lineInputMenuLabel, { 16, 118, 96, 24 } },   { &e.lineInputMenu, { 116, 118, 216, 24 } },
        { &e.passthroughButton, { 116, 150, 32, 24 } },   { &e.harmoniseButton, { 156, 150, 32, 24 } },
        { &e.seventhButton, { 188, 150, 32, 24 } },       { &e.pitchBendButton, { 228, 150, 32, 24 } },
        { &e.midiOutputMenuLabel, { 16, 190, 96, 24 } },  { &e.midiOutputMenu, { 116, 190, 216, 24 } },
        { &e.notationMenu, { 116, 222, 216, 24 } },       { &e.scaleMenuLabel, { 16, 262, 96, 24 } },
        { &e.scaleMenu, { 116, 262, 216, 24 } },          { &e.modeMenuLabel, { 16, 294, 96, 24 } },
        { &e.modeMenu, { 116, 294, 216, 24 } },           { &e.tonicMenuLabel, { 16, 326, 96, 24 } },
        { &e.tonicMenu, { 116, 326, 216, 24 } },          { &e.vuMeter, { 348, 120, 276, 20 } },
        { &e.percentMeter, { 348, 152, 220, 20 } },       { &e.vuMeterLabel, { 568, 150, 56, 24 } },
        { &e.midiChannelMenuLabel, { 348, 190, 96, 24 } }, { &e.midiChannelMenu, { 448, 190, 120, 24 } },
        { &e.intonationBar, { 348, 224, 276, 20 } },      { &e.spectrumAnalyser, { 348, 262, 276, 88 } },
        { &e.listenButton, { 488, 366, 136, 136 } },      { &e.keyboard, { 16, 366, 344, 136 } },
        { &e.dynamicsLabel, { 376, 378, 96, 16 } },       { &e.dynamicsKnob, { 376, 394, 96, 96 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    // The gain knob lies over its two labels and, added after them, takes the
    // mouse there (once shown, as a host's window shows it).
    e.setVisible (true);
    // The point (355, 90) lies both in the gain value label (y 59 to 93) and in the knob (y 14 to
    // 103), so the result depends on which is in front.
    EXPECT_EQ (e.getComponentAt (355, 90), &e.gainKnob);

    // Painting again places nothing elsewhere.
    snapshot (e);
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();
}

// Works out the expected widths from the fonts in use, in place of fixed numbers. The lower row
// shares 248 pixels from x 64 between three captions and their values; the upper row gives the
// chord whatever is left up to x 312.
TEST_F (EditorLayout, HeaderRowsFollowTheirTexts)
{
    auto& e = *editor;
    // Captions measure in the default face, which must be the product's.
    EXPECT_EQ (e.levelLabel.getFont().getTypefacePtr(), firaSansBookTypeface);

    const int wl = widthOf (e.levelLabel, "Level:") + 8;
    const int wk = widthOf (e.keyLabel, "Key:") + 8;
    const int wn = widthOf (e.noteLabel, "Note:") + 8;
    // More than the 8 pixels of padding means that the text was really measured; a font that
    // failed to load could give a width of 0.
    ASSERT_GT (wl, 8);
    // The space left by the captions is cut into five units, one for the level and two each for
    // key and note. With captions of 98 in total, u is 150 / 5 = 30 and the values are 30, 60 and
    // 60 wide.
    const int u = (248 - wl - wk - wn) / 5;
    ASSERT_GT (u, 0);

    int x = 64;
    for (const auto& [label, width] : { std::pair (&e.levelLabel, wl), std::pair (&e.levelValueLabel, u),
                                        std::pair (&e.keyLabel, wk), std::pair (&e.keyValueLabel, 2 * u),
                                        std::pair (&e.noteLabel, wn), std::pair (&e.noteValueLabel, 2 * u) })
    {
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (x, 76, width, 18)) << label->getName();
        x += width;
    }
    // Not an equality, because the division by five can leave up to 4 pixels unused at the right.
    EXPECT_LE (x, 64 + 248);

    const int elapsed = widthOf (e.elapsedTimeLabel, "Elapsed time:") + 8;
    const int stamp = widthOf (e.timestampLabel, "00:00.00") + 16;
    EXPECT_EQ (e.elapsedTimeLabel.getBounds(), juce::Rectangle<int> (64, 58, elapsed, 18));
    EXPECT_EQ (e.timestampLabel.getBounds(), juce::Rectangle<int> (64 + elapsed, 58, stamp, 18));
    // The chord starts where the timestamp ends and always stops at 312, which is 64 + 248, so a
    // wider timestamp makes it narrower.
    EXPECT_EQ (e.chordLabel.getBounds(), juce::Rectangle<int> (64 + elapsed + stamp, 58, 312 - 64 - elapsed - stamp, 18));

    // The next paint follows a new timestamp.
    e.timestampLabel.setText ("59:59.99", juce::dontSendNotification);
    snapshot (e);
    EXPECT_EQ (e.timestampLabel.getWidth(), widthOf (e.timestampLabel, "59:59.99") + 16);
    EXPECT_EQ (e.chordLabel.getX(), e.timestampLabel.getRight());
    EXPECT_EQ (e.chordLabel.getRight(), 312);
}

// Covers the case where captions alone overrun the column. The width left for the values would be
// negative, and they must end at 0 while the captions keep their full measured width.
TEST_F (EditorLayout, OverlongCaptionsLeaveEmptyValueLabels)
{
    auto& e = *editor;
    e.levelLabel.setText ("A caption far too long for the header column of the editor", juce::dontSendNotification);
    e.timestampLabel.setText ("A timestamp that runs past the column", juce::dontSendNotification);
    snapshot (e);

    const int wl = widthOf (e.levelLabel, e.levelLabel.getText()) + 8;
    // Confirms that the text is long enough to overrun in the current font; otherwise the zero
    // widths below would not be expected.
    ASSERT_GT (wl, 248);
    EXPECT_EQ (e.levelLabel.getBounds(), juce::Rectangle<int> (64, 76, wl, 18));
    for (auto* value : { &e.levelValueLabel, &e.keyValueLabel, &e.noteValueLabel })
        EXPECT_EQ (value->getWidth(), 0) << value->getName();
    // Zero-width values: each caption starts where the one before ends.
    EXPECT_EQ (e.keyLabel.getX(), e.levelLabel.getRight());
    EXPECT_EQ (e.noteLabel.getX(), e.keyLabel.getRight());

    // The same condition for the upper row: past x 312 the chord's remaining width would be
    // negative, and it must be 0.
    ASSERT_GT (e.timestampLabel.getRight(), 312);
    EXPECT_EQ (e.chordLabel.getX(), e.timestampLabel.getRight());
    EXPECT_EQ (e.chordLabel.getWidth(), 0);
}

// Probes single pixels at corners and gaps, where a shape that is off by one would show the
// neighbouring colour.
TEST_F (EditorLayout, SurfacePixels)
{
    struct Probe
    {
        int x, y;
        juce::uint32 argb;
    };
    // For example, (608, 41) is in the two-pixel gap between the help icon, which ends at row 39,
    // and the bug icon, which starts at row 42. (600, 24) and (615, 57) are the outer corners of
    // those two icons.
    for (const auto& p : { Probe { 5, 5, background }, Probe { 20, 20, headerBand }, Probe { 300, 110, background },
                           Probe { 608, 41, headerBand }, Probe { 600, 24, iconSquare },
                           Probe { 615, 57, iconSquare }, Probe { 8, 517, background },
                           Probe { 639, 517, background }, Probe { 623, 101, headerBand },
                           Probe { 16, 434, headerBand }, Probe { 116, 501, headerBand } })
        EXPECT_EQ (hex (pixel (image, p.x, p.y)), hex (p.argb)) << p.x << "," << p.y;

    // Row 20 also crosses the gain knob's bounds, x 310 to 399 from y 14, so the knob must leave
    // its margin unpainted. The fatal check stops at the first wrong pixel instead of reporting
    // hundreds.
    for (int x = 16; x <= 623; ++x)
        ASSERT_EQ (hex (pixel (image, x, 20)), hex (headerBand)) << "row 20 at x " << x;

    // The logo is drawn in its own colours over the band.
    std::set<juce::uint32> logoColours;
    // Scans the 32 by 70 pixels from (24, 24), which end before the header texts at x 64.
    for (int y = 24; y < 94; ++y)
        for (int x = 24; x < 56; ++x)
            logoColours.insert (pixel (image, x, y));
    // The bare band would give one colour and a single flat shape on it two, so more than two
    // shows that a picture was drawn.
    EXPECT_GT (logoColours.size(), 2u);
    // This is the logo's own size, larger than the area scanned above; 75 by 162 scaled to a
    // height of 70 is about 32 wide.
    EXPECT_EQ (editor->logo.getWidth(), 75);
    EXPECT_EQ (editor->logo.getHeight(), 162);
}
