// The product's looks by what they draw: controls rendered at fixed values
// and probed at text-free pixels, and the factories and fonts the looks hand out.
#include "DesktopWindows.h"
#include "EditorTestSupport.h"

#include "editor/LookAndFeels.h"
#include "editor/SharedTypefaces.h"

#include <functional>

using namespace editor_test;

namespace
{
constexpr juce::uint32 transparent = 0x00000000;
constexpr juce::uint32 white = 0xffffffff;
constexpr juce::uint32 headerBand = 0xff141c21;
constexpr juce::uint32 barBackground = 0xff1c3644;
constexpr juce::uint32 meterBackground = 0xff202b32;
constexpr juce::uint32 caption = 0xff495d67;
constexpr juce::uint32 accent = 0xff09a3c3;
constexpr juce::uint32 highlight = 0xfff9a555;
constexpr juce::uint32 knobThumb = 0xff182229;

// A control drawn by one look, as the editor sets up its meters: a bar
// with no text box unless asked for, so that probes never meet text.
std::unique_ptr<juce::Slider> probeSlider (juce::LookAndFeel& look, juce::Slider::SliderStyle style, int width,
                                           int height, double minimum, double maximum, double value)
{
    auto slider = std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox);
    slider->setLookAndFeel (&look);
    slider->setRange (minimum, maximum);
    slider->setValue (value, juce::dontSendNotification);
    slider->setBounds (0, 0, width, height);
    return slider;
}

juce::Image render (juce::Slider& slider)
{
    auto image = snapshot (slider);
    slider.setLookAndFeel (nullptr);
    return image;
}

// Channels within a few units of each other: antialiased edges and gradients.
bool near (juce::uint32 seen, juce::uint32 expected, int tolerance = 3)
{
    const juce::Colour a (seen), b (expected);
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Every pixel of the rows and columns given is the colour (both ends included).
void expectArea (const juce::Image& image, int left, int right, int top, int bottom, juce::uint32 argb)
{
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (pixel (image, x, y) != argb)
            {
                ADD_FAILURE() << "(" << x << ", " << y << ") is " << hex (pixel (image, x, y)) << ", expected "
                              << hex (argb);
                return;
            }
}

std::unique_ptr<juce::Drawable> blackSquareIcon()
{
    const auto svg = juce::parseXML ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                                     "<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"#000000\"/></svg>");
    return juce::Drawable::createFromSVG (*svg);
}
} // namespace

TEST (EditorLooks, VuBarFadesInFromTheLeftAndIsEmptyAtItsMinimum)
{
    VUMeterLookAndFeel look;
    {
        auto bar = probeSlider (look, juce::Slider::LinearBar, 276, 20, -20.0, 5.0, -20.0);
        const auto image = render (*bar);
        // Inside the rounded background, clear of its corners: the background alone.
        expectArea (image, 12, 264, 2, 17, barBackground);
        // Nothing of the track anywhere, not even at an antialiased edge:
        // its green (0xa3) is far from the background's (0x36).
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Colour seen (pixel (image, x, y));
                if (seen.getAlpha() >= 0x10)
                {
                    ASSERT_LT (std::abs (seen.getGreen() - 0x36), 0x18) << x << "," << y << " " << hex (seen.getARGB());
                }
            }
    }
    {
        // Full: the bar reaches the full track colour at 0.8 of the width
        // (x 219.2 here) and fades from nothing at the left.
        auto bar = probeSlider (look, juce::Slider::LinearBar, 276, 20, -20.0, 5.0, 5.0);
        const auto image = render (*bar);
        expectArea (image, 222, 268, 4, 15, accent);
        const auto faded = juce::Colour (barBackground).overlaidWith (juce::Colour (accent).withAlpha (0.5f));
        EXPECT_TRUE (near (pixel (image, 110, 10), faded.getARGB(), 4)) << hex (pixel (image, 110, 10));
        EXPECT_TRUE (near (pixel (image, 4, 10), barBackground, 4)) << hex (pixel (image, 4, 10));
    }
}

TEST (EditorLooks, IntonationBarGrowsFromTheCentre)
{
    IntonationBarLookAndFeel look;
    struct Case
    {
        int width;
        double cents;
        std::function<void (const juce::Image&)> check;
    };
    const Case cases[] {
        // Drawing area x 1 to 200 (or 201), rows 1 to 18.
        { 202, 0.0, [] (const juce::Image& image) { expectArea (image, 1, 200, 1, 18, meterBackground); } },
        { 203, 0.0, [] (const juce::Image& image) { expectArea (image, 1, 201, 1, 18, meterBackground); } },
        { 202, 100.0,
          [] (const juce::Image& image)
          {
              expectArea (image, 152, 199, 1, 18, accent);
              EXPECT_TRUE (near (pixel (image, 102, 9), meterBackground, 6)) << hex (pixel (image, 102, 9));
              expectArea (image, 1, 100, 1, 18, meterBackground);
          } },
        { 202, -100.0,
          [] (const juce::Image& image)
          {
              expectArea (image, 2, 49, 1, 18, accent);
              EXPECT_TRUE (near (pixel (image, 99, 9), meterBackground, 6)) << hex (pixel (image, 99, 9));
              expectArea (image, 101, 200, 1, 18, meterBackground);
          } },
        // Half way (x 151): the fade reaches the full colour just there.
        { 202, 50.0,
          [] (const juce::Image& image)
          {
              const auto halfWay = juce::Colour (meterBackground).interpolatedWith (juce::Colour (accent), 0.5f);
              EXPECT_TRUE (near (pixel (image, 125, 9), halfWay.getARGB(), 6)) << hex (pixel (image, 125, 9));
              EXPECT_TRUE (near (pixel (image, 150, 9), accent, 6)) << hex (pixel (image, 150, 9));
              expectArea (image, 152, 200, 1, 18, meterBackground);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " wide at " + juce::String (c.cents) + " cents");
        auto bar = probeSlider (look, juce::Slider::LinearBar, c.width, 20, -100.0, 100.0, c.cents);
        c.check (render (*bar));
    }

    // A vertical bar draws nothing inside the frame that JUCE draws round a
    // bar with no text box.
    auto vertical = probeSlider (look, juce::Slider::LinearBarVertical, 20, 202, -100.0, 100.0, 80.0);
    expectArea (render (*vertical), 1, 18, 1, 200, transparent);
}

TEST (EditorLooks, IntonationBarTextSitsAtTheRight)
{
    IntonationBarLookAndFeel look;
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::TextBoxRight);
    bar.setLookAndFeel (&look);
    juce::Label* text = nullptr;
    for (auto* child : bar.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            text = label;
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (text->getJustificationType().getFlags(), juce::Justification::right);
    EXPECT_EQ (hex (text->findColour (juce::Label::outlineColourId).getARGB()), hex (barBackground));
    EXPECT_EQ (hex (text->findColour (juce::Label::textColourId).getARGB()), hex (white));
    bar.setLookAndFeel (nullptr);
}

TEST (EditorLooks, ChannelAndLevelMetersFillUpToTheValue)
{
    ChannelMeterLookAndFeel channel;
    LevelMeterLookAndFeel level;
    {
        // sliderPos = 1 + 0.5 x 200 = 101.
        auto meter = probeSlider (channel, juce::Slider::LinearBar, 202, 10, -100.0, 0.0, -50.0);
        const auto image = render (*meter);
        EXPECT_EQ (hex (pixel (image, 50, 5)), hex (caption));
        EXPECT_EQ (hex (pixel (image, 150, 5)), hex (transparent));
        expectArea (image, 1, 100, 1, 8, caption);
        expectArea (image, 101, 200, 1, 8, transparent);
    }
    {
        // Vertical: the bar rises from the bottom.
        auto meter = probeSlider (channel, juce::Slider::LinearBarVertical, 10, 202, -100.0, 0.0, -50.0);
        const auto image = render (*meter);
        expectArea (image, 1, 8, 101, 200, caption);
        expectArea (image, 1, 8, 1, 100, transparent);
    }
    {
        // The level meter adds a frame round the whole slider in the
        // slider's text-box outline colour: here the slider's own.
        auto meter = probeSlider (level, juce::Slider::LinearBar, 202, 10, -100.0, 0.0, -50.0);
        meter->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::red);
        const auto image = render (*meter);
        EXPECT_EQ (hex (pixel (image, 50, 5)), hex (accent));
        EXPECT_EQ (hex (pixel (image, 150, 5)), hex (meterBackground));
        for (const auto& [x, y] : { std::pair (0, 5), std::pair (201, 5), std::pair (100, 0), std::pair (100, 9) })
            EXPECT_EQ (hex (pixel (image, x, y)), hex (0xffff0000)) << x << "," << y;
    }
}

TEST (EditorLooks, VolumeMeterIsARoundedBarInARoundedOutline)
{
    VolumeMeterLookAndFeel look;
    {
        auto meter = probeSlider (look, juce::Slider::LinearBar, 202, 14, -100.0, 0.0, -50.0);
        const auto image = render (*meter);
        // The bar: x 3 to 99, rows 3 to 10, with round ends.
        expectArea (image, 10, 92, 4, 9, caption);
        // No background inside the outline.
        expectArea (image, 110, 190, 3, 10, transparent);
        // The 1-pixel outline straddles the drawing area's edge at y 1.
        const juce::Colour edge (pixel (image, 100, 1));
        EXPECT_TRUE (near (edge.withAlpha (1.0f).getARGB(), meterBackground, 4)) << hex (edge.getARGB());
        EXPECT_GT (edge.getAlpha(), 0x40);
    }
    {
        // At its minimum the bar has no width at all.
        auto meter = probeSlider (look, juce::Slider::LinearBar, 202, 14, -100.0, 0.0, -100.0);
        expectArea (render (*meter), 8, 190, 3, 10, transparent);
    }
}

TEST (EditorLooks, LinearSliderIsALineWithARoundThumb)
{
    CustomLinearSliderLookAndFeel look;
    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        auto slider = probeSlider (look, juce::Slider::LinearHorizontal, 202, 20, 0.0, 1.0, 0.5);
        slider->setEnabled (enabled);
        const int thumbX = juce::roundToInt (slider->getPositionOfValue (0.5));
        const auto image = render (*slider);

        // The line is 8 pixels thick on the centre row; its track part is
        // transparent, so the background shows on both sides of the thumb.
        EXPECT_EQ (hex (pixel (image, 30, 10)), hex (meterBackground));
        EXPECT_EQ (hex (pixel (image, 170, 10)), hex (meterBackground));
        EXPECT_EQ (hex (pixel (image, 30, 2)), hex (transparent));

        const auto thumb = enabled ? juce::Colour (highlight)
                                   : juce::Colour (meterBackground).overlaidWith (juce::Colour (highlight).withAlpha (0.5f));
        EXPECT_TRUE (near (pixel (image, thumbX, 10), thumb.getARGB())) << hex (pixel (image, thumbX, 10));
    }
}

TEST (EditorLooks, KnobIsARingWithANotch)
{
    Type1KnobLookAndFeel look;
    const auto knob = [&look] (double value, bool enabled)
    {
        // Area (10, 10, 80, 80): radius 40, line 8, ring from radius 32 to 40,
        // notch from radius 25.6 to 35.2.
        auto slider = probeSlider (look, juce::Slider::Rotary, 100, 100, 0.0, 1.0, value);
        slider->setRotaryParameters (juce::MathConstants<float>::pi, 3.0f * juce::MathConstants<float>::pi, true);
        slider->setEnabled (enabled);
        return render (*slider);
    };

    // At 0 the notch is at the bottom; the ring at 3 o'clock shows its colour.
    const auto enabled = knob (0.0, true);
    EXPECT_EQ (hex (pixel (enabled, 86, 50)), hex (highlight));
    EXPECT_EQ (hex (pixel (enabled, 50, 80)), hex (knobThumb));
    EXPECT_EQ (hex (pixel (enabled, 50, 50)), hex (transparent));
    EXPECT_EQ (hex (knob (0.0, false).getPixelAt (86, 50).getARGB()), hex (meterBackground));

    // A quarter turn on, the notch is at 9 o'clock and the bottom is ring.
    const auto quarter = knob (0.25, true);
    EXPECT_EQ (hex (pixel (quarter, 19, 50)), hex (knobThumb));
    EXPECT_EQ (hex (pixel (quarter, 50, 86)), hex (highlight));
    EXPECT_EQ (hex (pixel (quarter, 50, 80)), hex (transparent));
}

TEST (EditorLooks, AlertsShowTheProductsColoursAndThePointingHand)
{
    CustomDefaultLookAndFeel look;
    struct Case
    {
        juce::String button1, button2;
        int numButtons;
    };
    for (const auto& c : { Case { "Okay", "Report", 2 }, Case { "Cancel", {}, 1 } })
    {
        SCOPED_TRACE (c.button1);
        std::unique_ptr<juce::AlertWindow> alert (look.createAlertWindow (
            "Conversion failed", "The file could not be read.", c.button1, c.button2, {},
            juce::MessageBoxIconType::WarningIcon, c.numButtons, nullptr));
        ASSERT_NE (alert, nullptr);
        alert->setLookAndFeel (&look);
        const auto buttons = alertButtons (*alert);
        ASSERT_EQ ((int) buttons.size(), c.numButtons);
        for (auto* button : buttons)
            EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor::PointingHandCursor) << button->getButtonText();

        const auto image = snapshot (*alert);
        EXPECT_EQ (hex (pixel (image, alert->getWidth() - 12, 12)), hex (headerBand));
        alert->setLookAndFeel (nullptr);
    }
}

TEST (EditorLooks, MenuIconTakesTheItemsTextColour)
{
    CustomComboBoxLookAndFeel look;
    const auto icon = blackSquareIcon();
    ASSERT_NE (icon, nullptr);
    const juce::Colour red (0xffff0000);

    struct Case
    {
        bool highlighted, active;
        const juce::Colour* itemColour;
        juce::uint32 expected;
    };
    // The icon sits in the 17 x 22 area left of the text, at (6.5, 4).
    for (const auto& c : { Case { true, true, nullptr, white }, Case { false, true, nullptr, meterBackground },
                           Case { false, true, &red, 0xffff0000 }, Case { true, true, &red, white },
                           Case { false, false, nullptr, meterBackground }, Case { true, false, nullptr, meterBackground } })
    {
        SCOPED_TRACE (juce::String (c.highlighted ? "highlighted" : "plain") + (c.active ? ", active" : ", inactive")
                      + (c.itemColour != nullptr ? ", red item" : ""));
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        {
            juce::Graphics g (image);
            look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, c.active, c.highlighted, false, false, "Item", {},
                                    icon.get(), c.itemColour);
        }
        EXPECT_EQ (hex (pixel (image, 14, 12)), hex (c.expected));
        EXPECT_EQ (hex (pixel (image, 195, 12)), hex (c.highlighted && c.active ? headerBand : transparent));
    }

    // The menu's own icon keeps its black.
    juce::Image untouched (juce::Image::ARGB, 16, 16, true);
    {
        juce::Graphics g (untouched);
        icon->drawWithin (g, { 0.0f, 0.0f, 16.0f, 16.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    EXPECT_EQ (hex (pixel (untouched, 8, 8)), hex (0xff000000));
}

TEST (EditorLooks, SliderLabelsUseTheLightFace)
{
    juce::Label label;
    label.setSize (48, 24);
    label.setFont (juce::Font (40.0f));

    CustomSliderLookAndFeel slider;
    const auto knobFont = slider.getLabelFont (label);
    EXPECT_FLOAT_EQ (knobFont.getHeight(), 24.0f) << "the label's height, not its font's";
    EXPECT_EQ (knobFont.getTypefacePtr(), dinProLightTypeface);

    CustomLinearSliderLookAndFeel linear;
    ChannelMeterLookAndFeel channel;
    VolumeMeterLookAndFeel volume;
    LevelMeterLookAndFeel level;
    VUMeterLookAndFeel vu;
    IntonationBarLookAndFeel intonation;
    for (juce::LookAndFeel* look : std::initializer_list<juce::LookAndFeel*> { &linear, &channel, &volume, &level, &vu,
                                                                              &intonation })
    {
        const auto font = look->getLabelFont (label);
        EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
        EXPECT_EQ (font.getTypefacePtr(), dinProLightTypeface);
    }
}

TEST (EditorLooks, DefaultLookDrawsNoBackgroundBehindAToggledImageButton)
{
    CustomDefaultLookAndFeel look;
    juce::DrawableButton button ("listenButton", juce::DrawableButton::ImageFitted);
    button.setLookAndFeel (&look);
    juce::Image disc (juce::Image::ARGB, 20, 20, true);
    juce::Graphics (disc).fillAll (juce::Colours::green);
    juce::DrawableImage image;
    image.setImage (disc);
    button.setImages (&image);
    button.setClickingTogglesState (true);
    button.setToggleState (true, juce::dontSendNotification);
    button.setBounds (0, 0, 100, 100);
    const auto shot = snapshot (button);
    EXPECT_EQ (hex (pixel (shot, 2, 2)), hex (transparent));
    EXPECT_EQ (hex (pixel (shot, 50, 50)), hex (juce::Colours::green.getARGB()));
    button.setLookAndFeel (nullptr);
}

TEST (EditorLooks, TextWidthOfNothingIsZero)
{
    const juce::Font font (dinProLightTypeface);
    EXPECT_EQ (getTextWidth (font.withHeight (16.0f), ""), 0.0f);
    const float short_ = getTextWidth (font.withHeight (16.0f), "Key:");
    EXPECT_GT (short_, 0.0f);
    EXPECT_GT (getTextWidth (font.withHeight (16.0f), "Key: Key:"), short_);
    EXPECT_GT (getTextWidth (font.withHeight (32.0f), "Key:"), short_);
}

// In the editor, nothing listening: the VU bar at its minimum shows only its
// background away from its text.
TEST (EditorLooks, EditorMetersAtRest)
{
    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    const auto image = snapshot (*editor);
    // The VU bar lies at (348, 120, 276, 20); its value text is centred.
    for (const auto& [x, y] : { std::pair (360, 130), std::pair (380, 126), std::pair (420, 134) })
        EXPECT_EQ (hex (pixel (image, x, y)), hex (barBackground)) << x << "," << y;
}
