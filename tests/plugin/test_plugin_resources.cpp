// The embedded resource module and the shared typefaces, without an editor.
#include "BinaryData.h"
#include "editor/SharedTypefaces.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if ! defined (MELODRIX_RESOURCE_DIR) || ! defined (MELODRIX_MAKE_BINARY_DATA)
#error "MELODRIX_RESOURCE_DIR and MELODRIX_MAKE_BINARY_DATA must name the resource folder and the generator"
#endif

namespace
{
// One embedded resource as the generated module should present it. The size is that of the file
// alone and leaves out the zero byte stored after it.
struct ResourceRow
{
    const char* variable;
    const char* fileName;
    const char* block;
    int size;
};

// Row order is the order of the two name tables.
const std::vector<ResourceRow>& resourceTable()
{
    // The variable is the lookup key and the file name says what is embedded, and the two need not
    // resemble each other: DINProLight_otf holds Cantarell-Light.otf. Exchanging a font file
    // therefore changes the second column and leaves the key alone.
    static const std::vector<ResourceRow> rows {
        { "DINProLight_otf", "Cantarell-Light.otf", BinaryData::DINProLight_otf, BinaryData::DINProLight_otfSize },
        { "FiraSansBook_otf", "Cabin-Regular.otf", BinaryData::FiraSansBook_otf, BinaryData::FiraSansBook_otfSize },
        { "Norse_otf", "LeagueSpartan-Regular.otf", BinaryData::Norse_otf, BinaryData::Norse_otfSize },
        { "Norsebold_otf", "LeagueSpartan-Bold.otf", BinaryData::Norsebold_otf, BinaryData::Norsebold_otfSize },
        { "bug_svg", "bug.svg", BinaryData::bug_svg, BinaryData::bug_svgSize },
        { "circlequestion_svg", "circle-question.svg", BinaryData::circlequestion_svg, BinaryData::circlequestion_svgSize },
        { "colourIcon64_png", "colourIcon64.png", BinaryData::colourIcon64_png, BinaryData::colourIcon64_pngSize },
        { "colourIcon256_png", "colourIcon256.png", BinaryData::colourIcon256_png, BinaryData::colourIcon256_pngSize },
        { "templateIcon64_png", "templateIcon64.png", BinaryData::templateIcon64_png, BinaryData::templateIcon64_pngSize },
        { "buttonGreen_png", "buttonGreen.png", BinaryData::buttonGreen_png, BinaryData::buttonGreen_pngSize },
        { "buttonMagenta_png", "buttonMagenta.png", BinaryData::buttonMagenta_png, BinaryData::buttonMagenta_pngSize },
        { "buttonOverGreen_png", "buttonOverGreen.png", BinaryData::buttonOverGreen_png, BinaryData::buttonOverGreen_pngSize },
        { "buttonOverMagenta_png", "buttonOverMagenta.png", BinaryData::buttonOverMagenta_png,
          BinaryData::buttonOverMagenta_pngSize },
        { "logo_png", "logo.png", BinaryData::logo_png, BinaryData::logo_pngSize },
    };
    return rows;
}

// Reads in binary mode, since text mode would translate line ends on Windows and the bytes would
// no longer match. A file that cannot be opened gives an empty vector, which is why callers check
// for emptiness first.
std::vector<char> committedFile (const std::string& fileName)
{
    std::ifstream file (std::string (MELODRIX_RESOURCE_DIR) + "/" + fileName, std::ios::binary);
    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

// Undecodable data gives an invalid image rather than an error, so isValid() tells whether the
// decoding worked.
juce::Image loadImage (const char* block, int size)
{
    return juce::ImageFileFormat::loadFrom (block, static_cast<size_t> (size));
}

// The lookup's hash, written out independently: bytes as signed 8-bit values,
// h = h * 31 + c wrapping at 32 bits.
std::uint32_t nameHash (const char* name)
{
    // Unsigned, so the multiplication wraps at 32 bits by definition. The signed step in the loop
    // matters only for bytes of 0x80 and above: 0xe9 is added as -23, not as 233.
    std::uint32_t hash = 0;
    for (; *name != 0; ++name)
        hash = hash * 31u + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<signed char> (*name)));
    return hash;
}

// PNG stores its numbers high byte first: the bytes 00 00 00 ca give 202. Without the unsigned
// cast, 0xca could be sign-extended where char is signed and would set all the upper bits.
std::uint32_t bigEndian32 (const char* bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char> (bytes[i]);
    return value;
}

TEST (EditorResources, TablesListTheResourcesInRowOrder)
{
    const auto& rows = resourceTable();
    // The generated tables are plain arrays without bounds checks, so a wrong count must end the
    // test before the loop indexes them.
    ASSERT_EQ (BinaryData::namedResourceListSize, static_cast<int> (rows.size()));

    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (rows[i].variable);
        EXPECT_STREQ (BinaryData::namedResourceList[i], rows[i].variable);
        EXPECT_STREQ (BinaryData::resourceFileNames[i], rows[i].fileName);
    }
}

TEST (EditorResources, EveryBlockIsItsCommittedFileFollowedByAZeroByte)
{
    for (const auto& row : resourceTable())
    {
        SCOPED_TRACE (row.fileName);
        const auto file = committedFile (row.fileName);
        ASSERT_FALSE (file.empty());
        // Must hold before memcmp, which reads as many bytes from the block as the file has.
        ASSERT_EQ (row.size, static_cast<int> (file.size()));
        EXPECT_EQ (std::memcmp (row.block, file.data(), file.size()), 0);
        // The byte just past the stated size. The SVG test depends on it, because it reads the
        // blocks as zero-terminated text.
        EXPECT_EQ (row.block[row.size], '\0');
    }
}

TEST (EditorResources, GetNamedResourceAnswersVariableNamesByTheirHash)
{
    const auto logoFile = committedFile ("logo.png");
    ASSERT_FALSE (logoFile.empty());

    // Starts at -1, a value the lookup never reports here, so a size that was not written is
    // noticed. It is reset before each further lookup for the same reason.
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("logo_png", size), BinaryData::logo_png);
    EXPECT_EQ (size, BinaryData::logo_pngSize);
    EXPECT_EQ (size, static_cast<int> (logoFile.size()));

    for (const auto& row : resourceTable())
    {
        SCOPED_TRACE (row.variable);
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (row.variable, size), row.block);
        EXPECT_EQ (size, row.size);
    }

    // Only the hash is compared: another name with the logo's hash finds it.
    ASSERT_EQ (nameHash ("logo_png"), 0x78ded995u);
    // The names differ only in their last two characters, and those add the same amount to the
    // hash: 'n' and 'g' give 110 * 31 + 103 = 3513, 'o' and 'H' give 111 * 31 + 72 = 3513.
    ASSERT_EQ (nameHash ("logo_poH"), 0x78ded995u);
    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("logo_poH", size), BinaryData::logo_png);
    EXPECT_EQ (size, BinaryData::logo_pngSize);
}

TEST (EditorResources, GetNamedResourceRefusesFileNamesEmptyAndNullNames)
{
    // The names are near misses: the file name instead of the variable, nothing, the wrong case,
    // one letter short. The cast on the null pointer is needed because a bare nullptr would have a
    // different type from the strings and the loop's list could not be deduced.
    for (const char* name : { "logo.png", "", "LOGO_PNG", "logo_pn", static_cast<const char*> (nullptr) })
    {
        SCOPED_TRACE (name == nullptr ? "nullptr" : name);
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        // A refusal also writes the size, so a caller who looks only at the size sees 0 and not
        // the previous answer.
        EXPECT_EQ (size, 0);
    }
}

TEST (EditorResources, OriginalFilenameNeedsTheExactVariableName)
{
    // This pair shows why the reverse lookup exists: the hyphen cannot stand in a variable name,
    // so the file name cannot be derived from it.
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("circlequestion_svg"), "circle-question.svg");

    for (const auto& row : resourceTable())
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (row.variable), row.fileName);

    // "logo_poH" hashes like "logo_png", but this lookup compares strings.
    for (const char* name : { "bug.svg", "", "logo_poH", "bug_svg ", static_cast<const char*> (nullptr) })
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr) << (name == nullptr ? "nullptr" : name);
}

TEST (EditorResources, PngHeadersGiveTheImageSizesAndDepths)
{
    // Expected header fields, read straight from the bytes, so that this test does not depend on
    // JUCE's decoder.
    struct PngRow
    {
        const char* block;
        std::uint32_t width, height;
        int bitDepth, colourType;
    };

    // PNG's colour type for red, green and blue with an alpha channel.
    constexpr int rgba = 6;
    const PngRow rows[] {
        { BinaryData::colourIcon64_png, 64, 64, 16, rgba },
        { BinaryData::colourIcon256_png, 256, 256, 16, rgba },
        { BinaryData::templateIcon64_png, 64, 64, 16, rgba },
        { BinaryData::buttonGreen_png, 202, 202, 8, rgba },
        { BinaryData::buttonMagenta_png, 202, 202, 8, rgba },
        { BinaryData::buttonOverGreen_png, 202, 202, 8, rgba },
        { BinaryData::buttonOverMagenta_png, 202, 202, 8, rgba },
        { BinaryData::logo_png, 75, 162, 8, rgba },
    };

    for (const auto& row : rows)
    {
        // A PNG opens with this signature of 8 bytes, then the first chunk's length in bytes 8 to
        // 11 and its type at 12. The chunk's data starts at 16: width, height at 20, bit depth at
        // 24 and colour type at 25.
        EXPECT_EQ (std::memcmp (row.block, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ (std::memcmp (row.block + 12, "IHDR", 4), 0);
        EXPECT_EQ (bigEndian32 (row.block + 16), row.width);
        EXPECT_EQ (bigEndian32 (row.block + 20), row.height);
        EXPECT_EQ (static_cast<unsigned char> (row.block[24]), row.bitDepth);
        EXPECT_EQ (static_cast<unsigned char> (row.block[25]), row.colourType);
    }
}

TEST (EditorResources, PngImagesDecodeToTheirSizes)
{
    for (const auto& row : resourceTable())
    {
        if (! juce::String (row.fileName).endsWith (".png"))
            continue;

        SCOPED_TRACE (row.fileName);
        const auto image = loadImage (row.block, row.size);
        ASSERT_TRUE (image.isValid());
        // The expected size comes from the file's own header, so a new image needs no second set
        // of numbers here.
        EXPECT_EQ (image.getWidth(), static_cast<int> (bigEndian32 (row.block + 16)));
        EXPECT_EQ (image.getHeight(), static_cast<int> (bigEndian32 (row.block + 20)));
    }
}

// The listen images: one disc for all four, flat inside, on a transparent
// ground; the "over" images add a rim near the edge.
TEST (EditorResources, ListenImagesAreDiscsOnATransparentGround)
{
    // The order is used by index further down: 0 and 1 are the plain discs, 2 and 3 their "over"
    // versions, and each pair has green before magenta.
    const juce::Image images[] {
        loadImage (BinaryData::buttonGreen_png, BinaryData::buttonGreen_pngSize),
        loadImage (BinaryData::buttonMagenta_png, BinaryData::buttonMagenta_pngSize),
        loadImage (BinaryData::buttonOverGreen_png, BinaryData::buttonOverGreen_pngSize),
        loadImage (BinaryData::buttonOverMagenta_png, BinaryData::buttonOverMagenta_pngSize),
    };

    for (const auto& image : images)
    {
        ASSERT_TRUE (image.isValid());

        // The last point is not a corner of the image but lies outside the circle: from the centre
        // near (101, 101) it is 81 pixels off in both directions, about 115 away, while the radius
        // is about 101.
        for (const auto corner : { juce::Point<int> (0, 0), { 201, 0 }, { 0, 201 }, { 201, 201 }, { 20, 20 } })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0);

        // Points well inside the disc but off the drawing are opaque and flat.
        const auto disc = image.getPixelAt (101, 20);
        // This pixel is the reference for the flat colour; the points after it must match it
        // exactly, alpha included.
        EXPECT_EQ (disc.getAlpha(), 0xff);
        for (const auto inside : { juce::Point<int> (30, 101), { 172, 101 }, { 101, 186 }, { 60, 60 } })
            EXPECT_EQ (image.getPixelAt (inside.x, inside.y).getARGB(), disc.getARGB());
    }

    // The same outline: the four agree on coverage along the middle row and column.
    for (int i = 0; i < 202; ++i)
        for (const auto& image : images)
        {
            EXPECT_EQ (image.getPixelAt (i, 101).getAlpha(), images[0].getPixelAt (i, 101).getAlpha()) << i;
            EXPECT_EQ (image.getPixelAt (101, i).getAlpha(), images[0].getPixelAt (101, i).getAlpha()) << i;
        }
    // These two fix where the edge is, between column 0 and column 3. The loop above compares the
    // images only with each other and would also pass if all four had the same wrong outline.
    EXPECT_EQ (images[0].getPixelAt (0, 101).getAlpha(), 0);
    EXPECT_EQ (images[0].getPixelAt (3, 101).getAlpha(), 0xff);

    // Near the edge the plain discs stay flat and the "over" discs show a rim.
    for (int i = 0; i < 4; ++i)
    {
        const auto nearEdge = images[i].getPixelAt (101, 6).getARGB();
        const auto disc = images[i].getPixelAt (101, 20).getARGB();
        // One comparison covers both expectations: the two colours must be equal for images 0 and
        // 1 and must differ for 2 and 3.
        EXPECT_EQ (nearEdge == disc, i < 2) << "image " << i;
    }

    // Off is green, on is magenta, and the "over" discs are lighter.
    const auto discOf = [&images] (int i) { return images[i].getPixelAt (101, 20); };
    // Only the relation between channels is checked, so a shade may be adjusted as long as the hue
    // keeps its meaning.
    EXPECT_GT (discOf (0).getGreen(), discOf (0).getRed());
    EXPECT_GT (discOf (1).getRed(), discOf (1).getGreen());
    EXPECT_GT (discOf (1).getBlue(), discOf (1).getGreen());
    EXPECT_GT (discOf (2).getBrightness(), discOf (0).getBrightness());
    EXPECT_GT (discOf (3).getBrightness(), discOf (1).getBrightness());
}

// The tray icon: a white note on an orange-red rounded square; the template
// is the same note alone, white on a transparent ground.
TEST (EditorResources, TrayIconsAreAWhiteNoteOnOrangeRedAndAlone)
{
    const auto colour64 = loadImage (BinaryData::colourIcon64_png, BinaryData::colourIcon64_pngSize);
    const auto colour256 = loadImage (BinaryData::colourIcon256_png, BinaryData::colourIcon256_pngSize);
    const auto templateImage = loadImage (BinaryData::templateIcon64_png, BinaryData::templateIcon64_pngSize);

    for (const auto& icon : { colour64, colour256 })
    {
        const auto last = icon.getWidth() - 1;
        EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
        EXPECT_EQ (icon.getPixelAt (last, last).getAlpha(), 0) << "rounded corner";

        // An eighth of the way in at half height, (8, 32) in the small icon and (32, 128) in the
        // large one, so both are sampled at the same place of the drawing.
        const auto ground = icon.getPixelAt (icon.getWidth() / 8, icon.getHeight() / 2);
        EXPECT_EQ (ground.getAlpha(), 0xff);
        EXPECT_GT (ground.getRed(), 0xc0);
        EXPECT_LT (ground.getBlue(), 0x60);
        EXPECT_GT (ground.getRed(), ground.getGreen());
        EXPECT_GT (ground.getGreen(), ground.getBlue());
    }

    int white = 0, opaque = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const auto pixel = templateImage.getPixelAt (x, y);
            const auto inColour = colour64.getPixelAt (x, y);
            // Counted before the transparent pixels are skipped, so this covers the whole colour
            // icon and does not depend on the template.
            white += inColour == juce::Colours::white ? 1 : 0;

            if (pixel.getAlpha() == 0)
                continue;

            ++opaque;
            // White, up to the rounding of JUCE's premultiplied pixels at the edges.
            EXPECT_GE (std::min ({ pixel.getRed(), pixel.getGreen(), pixel.getBlue() }), 0xf0) << x << ", " << y;

            // Where the template is solid, the colour icon shows its note.
            if (pixel.getAlpha() == 0xff)
            {
                // Limited to solid pixels because at a soft edge the colour icon mixes the note
                // with its orange-red ground and is not pure white.
                EXPECT_EQ (inColour, juce::Colours::white) << x << ", " << y;
            }
        }

    // Of 4096 pixels the note must take more than 204 and fewer than 2048. This rules out an empty
    // template, which would pass the loop without a single comparison, and one that is a filled
    // square.
    EXPECT_GT (opaque, 64 * 64 / 20);
    EXPECT_LT (opaque, 64 * 64 / 2);
    EXPECT_GT (white, 64 * 64 / 20);
    EXPECT_EQ (templateImage.getPixelAt (32, 2).getAlpha(), 0);
}

TEST (EditorResources, LogoIsAFigureOnATransparentGround)
{
    const auto logo = loadImage (BinaryData::logo_png, BinaryData::logo_pngSize);
    ASSERT_TRUE (logo.isValid());

    // The image is 75 x 162, so its last column is 74 and its last row 161.
    for (const auto corner : { juce::Point<int> (0, 0), { 74, 0 }, { 0, 161 }, { 74, 161 } })
        EXPECT_EQ (logo.getPixelAt (corner.x, corner.y).getAlpha(), 0);

    // Drawn as the header draws it, 32 x 70, a good part is still solid.
    juce::Image small (juce::Image::ARGB, 32, 70, true);
    {
        // The inner block ends the Graphics object before the pixels are read, so the drawing is
        // complete by then.
        juce::Graphics g (small);
        // 75 x 162 and 32 x 70 have slightly different proportions; stretching fills the target
        // completely instead of leaving a narrow margin.
        g.drawImage (logo, { 0.0f, 0.0f, 32.0f, 70.0f }, juce::RectanglePlacement::stretchToFit, false);
    }

    int solid = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 32; ++x)
            solid += small.getPixelAt (x, y).getAlpha() == 0xff ? 1 : 0;

    // Between 448 and 1680 of the 2240 pixels: enough for the figure to survive the reduction, but
    // not a filled rectangle.
    EXPECT_GT (solid, 32 * 70 / 5);
    EXPECT_LT (solid, 32 * 70 * 3 / 4);
}

// JUCE fills an SVG path's subpath only when it is closed, and takes a fill
// or stroke attribute over the default black that the buttons replace.
TEST (EditorResources, SvgIconsAreOneEvenOddPathOfClosedSubpaths)
{
    for (const auto* text : { BinaryData::bug_svg, BinaryData::circlequestion_svg })
    {
        // No length is given, so the text ends at the zero byte that follows each embedded block.
        const auto svg = juce::String::fromUTF8 (text);
        SCOPED_TRACE (svg.toStdString());
        EXPECT_TRUE (svg.startsWith ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">"));

        const auto xml = juce::parseXML (svg);
        ASSERT_NE (xml, nullptr);
        ASSERT_EQ (xml->getNumChildElements(), 1);
        const auto* path = xml->getChildElement (0);
        ASSERT_TRUE (path->hasTagName ("path"));
        EXPECT_EQ (path->getStringAttribute ("fill-rule"), "evenodd");
        // The required fill-rule attribute does not trip this search, because "fill=" needs the
        // equals sign directly after the word.
        EXPECT_FALSE (svg.contains ("fill=") || svg.contains ("stroke"));

        const auto data = path->getStringAttribute ("d");
        ASSERT_TRUE (data.startsWith ("M"));
        EXPECT_TRUE (data.endsWith ("Z"));
        // Starts at 1 to pass over the opening M, then visits each later M and looks at the
        // character before it. In "M0 0H9ZM2 2" the second M is at 7 and the Z at 6. The search
        // ends when indexOf() gives -1. A space between Z and M would fail, and a lower-case m is
        // not looked for.
        for (int m = data.indexOf (1, "M"); m > 0; m = data.indexOf (m + 1, "M"))
            EXPECT_EQ (data[m - 1], 'Z') << "subpath before offset " << m << " is open";
        EXPECT_GT (data.indexOf (1, "M"), 0) << "a disc or body with shapes cut out needs several subpaths";
    }
}

TEST (EditorResources, SvgIconsHaveBlackToReplaceAndFillTheirSquares)
{
    // Must not be pure black, or a pixel that was replaced could not be told from one that was
    // not.
    const juce::Colour iconColour (0xff141c21);

    // The disc fills most of its square; the beetle, with its seam down the
    // middle, at least a few pixels on each side of it.
    struct IconRow
    {
        const char* block;
        int size;
        int minimumCoveredPixels;
    };

    for (const auto& [block, size, minimumCoveredPixels] : { IconRow { BinaryData::circlequestion_svg, BinaryData::circlequestion_svgSize, 24 },
                                                             IconRow { BinaryData::bug_svg, BinaryData::bug_svgSize, 4 } })
    {
        auto drawable = juce::Drawable::createFromImageData (block, static_cast<size_t> (size));
        ASSERT_NE (drawable, nullptr);
        // True only if some black was found. An icon with a colour of its own would fail here, and
        // the buttons could not recolour it.
        EXPECT_TRUE (drawable->replaceColour (juce::Colours::black, iconColour));

        // Drawn as the editor's icon buttons draw them, 10 x 10: some pixels
        // are fully covered, in the replaced colour, and none is still black.
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        {
            juce::Graphics g (image);
            drawable->drawWithin (g, { 0.0f, 0.0f, 10.0f, 10.0f }, juce::RectanglePlacement::centred, 1.0f);
        }

        int covered = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // Exact equality counts only pixels the shape covers completely; a partly covered
                // one has a lower alpha. The minimum is out of 100 pixels.
                covered += pixel == iconColour ? 1 : 0;
                EXPECT_NE (pixel, juce::Colours::black);
            }
        EXPECT_GE (covered, minimumCoveredPixels);
    }
}

TEST (EditorResources, QuestionMarkIsCutOutOfTheDisc)
{
    auto drawable = juce::Drawable::createFromImageData (BinaryData::circlequestion_svg,
                                                         static_cast<size_t> (BinaryData::circlequestion_svgSize));
    ASSERT_NE (drawable, nullptr);

    // As large as the icons' viewBox of 512 x 512, so path coordinates are pixel coordinates and
    // the points below can be read off the drawing.
    juce::Image image (juce::Image::ARGB, 512, 512, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, 512.0f, 512.0f }, juce::RectanglePlacement::centred, 1.0f);
    }

    EXPECT_EQ (image.getPixelAt (256, 40).getAlpha(), 0xff);  // the disc
    EXPECT_EQ (image.getPixelAt (256, 394).getAlpha(), 0);    // the dot, a hole
    EXPECT_EQ (image.getPixelAt (256, 320).getAlpha(), 0);    // the stem
    // Opaque again, because the space enclosed by the hook is part of the disc and not of the
    // hole.
    EXPECT_EQ (image.getPixelAt (256, 196).getAlpha(), 0xff); // inside the hook
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);        // outside the disc
}

// A manifest the generator must refuse leaves no module behind: the build
// stops instead of embedding a lookup that could answer wrongly.
TEST (EditorResources, GeneratorRefusesAmbiguousOrBrokenManifests)
{
    // One manifest that must be refused, with the rule it breaks, which is shown when the row
    // fails.
    struct ManifestRow
    {
        const char* why;
        const char* manifest;
    };

    const ManifestRow rows[] {
        { "two names with one hash", "logo_png logo.png\nlogo_poH bug.svg\n" },
        { "a variable twice", "bug_svg bug.svg\nbug_svg circle-question.svg\n" },
        { "not an identifier", "bug-svg bug.svg\n" },
        { "a path, not a file name", "bug_svg ../resources/bug.svg\n" },
        { "a missing file", "bug_svg no-such-file.svg\n" },
        { "a third field", "bug_svg bug.svg extra\n" },
        { "a variable without a file", "bug_svg\n" },
        { "no resource at all", "# nothing\n" },
    };

    // One minute for each wait, so that a generator that hangs fails the test instead of blocking
    // the run.
    constexpr int generatorTimeoutMs = 60000;
    const ScratchFolder scratch;
    const auto& folder = scratch.dir;
    ASSERT_TRUE (folder.isDirectory());
    const auto manifest = folder.getChildFile ("manifest.txt");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.why);
        // Each row overwrites the same file, so the generator never sees the lines of an earlier
        // one.
        ASSERT_TRUE (manifest.replaceWithText (row.manifest));

        juce::ChildProcess generator;
        // The arguments are the manifest, the folder with the resources and the folder for the
        // output. Only the error stream is captured, so the message checked below must arrive
        // there.
        ASSERT_TRUE (generator.start (juce::StringArray { MELODRIX_MAKE_BINARY_DATA, manifest.getFullPathName(),
                                                          MELODRIX_RESOURCE_DIR, folder.getFullPathName() },
                                      juce::ChildProcess::wantStdErr));
        // Read before waiting: this returns once the generator has closed its output, while a
        // generator whose pipe is full would stall if nobody read it.
        const auto message = generator.readAllProcessOutput();
        ASSERT_TRUE (generator.waitForProcessToFinish (generatorTimeoutMs));
        EXPECT_NE (generator.getExitCode(), 0u);
        // The prefix shows that the generator itself refused; a crash would also give a nonzero
        // exit code, but not this text.
        EXPECT_TRUE (message.contains ("make_binary_data:")) << message;
        // All rows share the folder, so a file left by one would also fail the rows after it. The
        // accepted manifest has to come last for the same reason, since it does write both files.
        EXPECT_FALSE (folder.getChildFile ("BinaryData.h").exists());
        EXPECT_FALSE (folder.getChildFile ("BinaryData.cpp").exists());
    }

    // The same generator accepts a well-formed manifest, comments included.
    ASSERT_TRUE (manifest.replaceWithText ("# icons\nbug_svg  bug.svg  # the beetle\n\nlogo_png logo.png\n"));
    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { MELODRIX_MAKE_BINARY_DATA, manifest.getFullPathName(),
                                                      MELODRIX_RESOURCE_DIR, folder.getFullPathName() }));
    generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (generatorTimeoutMs));
    EXPECT_EQ (generator.getExitCode(), 0u);

    const auto header = folder.getChildFile ("BinaryData.h").loadFileAsString();
    // Ties this fresh run to the module linked into the test: the same file must get the same size
    // in both.
    EXPECT_TRUE (header.contains ("const int bug_svgSize = " + juce::String (BinaryData::bug_svgSize) + ";"));
    // Two resources from four lines; the comment line and the blank one do not count.
    EXPECT_TRUE (header.contains ("const int namedResourceListSize = 2;"));
    const auto source = folder.getChildFile ("BinaryData.cpp").loadFileAsString();
    // The same hash that nameHash() gives for "logo_png", here as the case label of the generated
    // lookup.
    EXPECT_TRUE (source.contains ("case 0x78ded995u: dataSizeInBytes = logo_pngSize; return logo_png;"));
}

// The typeface is held by reference, so a row takes no share in the object, and the pointer is
// read when a test runs rather than when this static table is built.
struct FaceRow
{
    const juce::Typeface::Ptr& typeface;
    const char* name;
    const char* style;
};

// The variables are named after the roles, while name and style are what the embedded font files
// say of themselves, as with the file names in resourceTable().
const FaceRow faceRows[] {
    { dinProLightTypeface, "Cantarell", "Light" },
    { firaSansBookTypeface, "Cabin", "Regular" },
    { norseTypeface, "League Spartan", "Regular" },
    { norseBoldTypeface, "League Spartan", "Bold" },
};

TEST (EditorResources, SharedTypefacesExistWithTheEmbeddedFacesNames)
{
    for (const auto& row : faceRows)
    {
        SCOPED_TRACE (row.style);
        ASSERT_NE (row.typeface.get(), nullptr);
        EXPECT_EQ (row.typeface->getName(), row.name);
        EXPECT_EQ (row.typeface->getStyle(), row.style);

        // A face with outlines, not an empty stand-in.
        juce::Path outline;
        EXPECT_TRUE (row.typeface->getOutlineForGlyph ('M', outline));
        EXPECT_FALSE (outline.isEmpty());
        EXPECT_GT (row.typeface->getStringWidth ("MELODRIX"), 0.0f);
    }

    // The two share a family name and differ only in style, so a mix-up would give one object for
    // both.
    EXPECT_NE (norseTypeface.get(), norseBoldTypeface.get());
    EXPECT_NE (dinProLightTypeface.get(), firaSansBookTypeface.get());
}

TEST (EditorResources, FindSharedTypefaceAnswersExactFamilyAndStylePairs)
{
    struct MappingRow
    {
        const char* family;
        const char* style;
        // Compared by address: the lookup must return the shared object itself, not an equal face
        // loaded again. Null marks a pair that must not be found.
        const juce::Typeface* expected;
    };

    // Each face answers to two pairs, its role and its own name, and the styles do not mix: "Fira
    // Sans" goes with "Book" and "Cabin" with "Regular", so "Fira Sans" with "Regular" finds
    // nothing. Case counts too, as "norse" shows.
    const MappingRow rows[] {
        { "DIN Pro", "Light", dinProLightTypeface.get() },
        { "Cantarell", "Light", dinProLightTypeface.get() },
        { "Fira Sans", "Book", firaSansBookTypeface.get() },
        { "Cabin", "Regular", firaSansBookTypeface.get() },
        { "Norse", "Regular", norseTypeface.get() },
        { "League Spartan", "Regular", norseTypeface.get() },
        { "Norse", "Bold", norseBoldTypeface.get() },
        { "League Spartan", "Bold", norseBoldTypeface.get() },
        { "Norse", "Light", nullptr },
        { "norse", "Bold", nullptr },
        { "League Spartan", "Bold Italic", nullptr },
        { "Fira Sans", "Regular", nullptr },
        { "Cantarell", "Regular", nullptr },
        { "DIN Pro", "", nullptr },
        { "", "Regular", nullptr },
        { "<Sans-Serif>", "Regular", nullptr },
    };

    for (const auto& row : rows)
        EXPECT_EQ (findSharedTypeface (row.family, row.style).get(), row.expected) << row.family << " / " << row.style;
}

TEST (EditorResources, StockLookDoesNotFindTheEmbeddedFacesByName)
{
    // The result depends on the default look being JUCE's own, so a different one left behind by
    // another test is reported here first.
    ASSERT_NE (dynamic_cast<juce::LookAndFeel_V4*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    // JUCE keeps resolved typefaces by name and style. Without this, a font resolved under another
    // look could be answered from the cache.
    juce::Typeface::clearTypefaceCache();

    for (const auto& font : { juce::Font ("Norse", "Bold", 22.0f), juce::Font ("League Spartan", "Bold", 22.0f),
                              juce::Font ("DIN Pro", "Light", 16.0f) })
    {
        const auto resolved = font.getTypefacePtr();
        // Compares with all the shared faces, so a fallback to the wrong one of them is caught as
        // well.
        for (const auto& row : faceRows)
            EXPECT_NE (resolved.get(), row.typeface.get()) << font.getTypefaceName() << " / " << font.getTypefaceStyle();
    }
}

// The mapping is what a look needs to serve the faces by name: one that asks
// it first resolves fonts naming the role families to the shared objects.
TEST (EditorResources, LookAskingTheMappingResolvesFontsByName)
{
    struct MappingLook : juce::LookAndFeel_V4
    {
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
        {
            // The pointer is tested as it is assigned, so only a pair the mapping knows is
            // answered here; other fonts take JUCE's usual road.
            if (auto shared = findSharedTypeface (font.getTypefaceName(), font.getTypefaceStyle()))
                return shared;
            return LookAndFeel_V4::getTypefaceForFont (font);
        }
    };

    MappingLook look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    // Needed after the change of look: a "Norse" already resolved by the stock look would
    // otherwise come from the cache, and the mapping would never be asked.
    juce::Typeface::clearTypefaceCache();

    // The checks up to the reset are EXPECT, not ASSERT. An ASSERT that failed would leave the
    // function early, and the default look would not be put back.
    EXPECT_EQ (juce::Font ("Norse", "Bold", 22.0f).getTypefacePtr().get(), norseBoldTypeface.get());
    EXPECT_EQ (juce::Font ("DIN Pro", "Light", 16.0f).getTypefacePtr().get(), dinProLightTypeface.get());
    EXPECT_EQ (juce::Font ("Fira Sans", "Book", 15.0f).getTypefacePtr().get(), firaSansBookTypeface.get());

    // The product label's road: built from the regular face, then restyled.
    juce::Font label (norseTypeface);
    label.setHeight (22.0f);
    // The font took its family from the typeface, "League Spartan". Changing the style makes it
    // resolve again through the look, now as "League Spartan" with "Bold", which the mapping
    // answers with the bold face.
    label.setTypefaceStyle ("Bold");
    EXPECT_EQ (label.getTypefacePtr().get(), norseBoldTypeface.get());

    // Must come before look goes out of scope at the end of the test; null brings JUCE's own look
    // back. The cache is then cleared again, so later tests do not get the shared faces by name.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}
} // namespace
