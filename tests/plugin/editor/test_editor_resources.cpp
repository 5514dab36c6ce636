// The embedded faces and images as the editor draws them: fonts named by the
// product's families resolve through the default look, and the icons and
// listen images reach the screen.
#include "EditorTestSupport.h"

#include "BinaryData.h"
#include "editor/SharedTypefaces.h"

using namespace editor_test;

namespace
{
constexpr juce::uint32 background = 0xff182229;
constexpr juce::uint32 iconFill = 0xff141c21;

// Counts exact matches only, so blended pixels along an antialiased edge are left out. The right
// and bottom edges of the area are exclusive.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += pixel (image, x, y) == argb ? 1 : 0;
    return count;
}
} // namespace

TEST (EditorResources, ProductFamiliesResolveOnlyThroughTheProductLook)
{
    // A font that names a face resolves by name, which the stock look cannot
    // do for faces made from memory; earlier tests may have cached answers.
    juce::Typeface::clearTypefaceCache();
    // Without the stock look in place at the start, the two inequalities that follow would say
    // nothing about the product's look.
    EXPECT_EQ (dynamic_cast<CustomDefaultLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    // This also puts the stock look's answer for the font into the typeface cache. The same font
    // is asked for again once the editor is open, so a stale entry would be noticed there.
    EXPECT_NE (juce::Font ("Norse", "Bold", 22.0f).getTypefacePtr(), norseBoldTypeface);
    EXPECT_NE (juce::Font (15.0f).getTypefacePtr(), firaSansBookTypeface);

    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);

    const auto productFont = editor->productLabel.getFont();
    // The label names a different family from the face it ends up with: the look maps League
    // Spartan Bold to the same typeface as Norse Bold.
    EXPECT_EQ (productFont.getTypefaceName(), "League Spartan");
    EXPECT_EQ (productFont.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (productFont.getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (productFont.getExtraKerningFactor(), 0.1f);
    EXPECT_EQ (productFont.getTypefacePtr(), norseBoldTypeface);

    struct Case
    {
        juce::Font font;
        // A reference to the shared pointer, so the table reads the face when it compares and
        // holds no share in it.
        const juce::Typeface::Ptr& face;
        const char* what;
    };
    const Case cases[] {
        { juce::Font ("Norse", "Bold", 22.0f), norseBoldTypeface, "Norse Bold" },
        { juce::Font ("Norse", "Regular", 22.0f), norseTypeface, "Norse Regular" },
        { juce::Font ("DIN Pro", "Light", 16.0f), dinProLightTypeface, "DIN Pro Light" },
        { juce::Font ("Fira Sans", "Book", 15.0f), firaSansBookTypeface, "Fira Sans Book" },
        { juce::Font (15.0f), firaSansBookTypeface, "default sans-serif" },
        { editor->levelLabel.getFont(), firaSansBookTypeface, "caption" },
        { editor->productSeriesLabel.getFont(), firaSansBookTypeface, "slogan" },
    };
    for (const auto& c : cases)
    {
        // Checked first, because two null pointers would compare equal and let a face that failed
        // to load pass.
        ASSERT_NE (c.face, nullptr) << c.what;
        EXPECT_EQ (c.font.getTypefacePtr(), c.face) << c.what;
    }
}

TEST (EditorResources, IconsAreDrawnInTheBandColour)
{
    for (const auto& [svg, size] : { std::pair (BinaryData::circlequestion_svg, BinaryData::circlequestion_svgSize),
                                     std::pair (BinaryData::bug_svg, BinaryData::bug_svgSize) })
    {
        auto drawable = juce::Drawable::createFromImageData (svg, (size_t) size);
        ASSERT_NE (drawable, nullptr);
        // replaceColour returns true only if it found the colour, so this pins down that the SVG
        // files are drawn in black. With another source colour the replacement would leave the
        // icon as it was.
        EXPECT_TRUE (drawable->replaceColour (juce::Colours::black, juce::Colour (iconFill)));
    }

    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    const auto image = snapshot (*editor);
    // Each icon fills its 10 x 10 area inside the square, which stays at its corners.
    for (const auto& icon : { juce::Rectangle<int> (603, 27, 10, 10), juce::Rectangle<int> (603, 45, 10, 10) })
    {
        // Both colours must occur among the 100 pixels, the icon's fill and the one around it, so
        // neither an empty area nor a solid block passes.
        EXPECT_GT (countPixels (image, icon, iconFill), 5) << icon.toString();
        EXPECT_GT (countPixels (image, icon, 0xff495d67), 5) << icon.toString();
    }
}

TEST (EditorResources, ListenButtonShowsItsImagePerState)
{
    ProcessorHarness h;
    h.processor->prepareToPlay (44100.0, 512); // so that listening starts
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    const juce::Rectangle<int> disc (491, 369, 130, 130);

    // A clipped image shares its pixels with the snapshot it came from; the copy keeps the off
    // state on its own.
    const auto off = snapshot (*editor).getClippedImage (disc).createCopy();
    // Switches through the parameter instead of a click, so the button also has to follow the
    // processor's state.
    h.set ("listen", 1.0f);
    pump (50);
    ASSERT_TRUE (editor->listenButton.getToggleState());
    const auto onSnapshot = snapshot (*editor);
    const auto on = onSnapshot.getClippedImage (disc).createCopy();

    // The clipped images start at 0, 0, so the centre is moved by the disc's position: (556, 434)
    // - (491, 369) = (65, 65).
    const auto centre = disc.getCentre() - disc.getPosition();
    int differing = 0;
    for (int y = 0; y < disc.getHeight(); ++y)
        for (int x = 0; x < disc.getWidth(); ++x)
            differing += off.getPixelAt (x, y) != on.getPixelAt (x, y) ? 1 : 0;
    // More than a quarter of the area, 16900 / 4 = 4225 pixels, has to change, so a slight
    // difference in shading is not enough.
    EXPECT_GT (differing, disc.getWidth() * disc.getHeight() / 4);
    EXPECT_NE (hex (pixel (off, centre.x, centre.y)), hex (background));

    // Outside its disc the button is see-through in both states.
    for (const auto& corner : { juce::Point<int> (488, 366), juce::Point<int> (623, 366), juce::Point<int> (488, 501) })
        EXPECT_EQ (hex (pixel (onSnapshot, corner.x, corner.y)), hex (background)) << corner.toString();
    // The editor goes before the processor gives up its resources.
    editor.reset();
    h.processor->releaseResources();
}
