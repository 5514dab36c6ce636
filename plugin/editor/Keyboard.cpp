#include "editor/Keyboard.h"

#include "editor/Palette.h"

namespace
{
constexpr int pianoFirstNote = 21;
constexpr int pianoLastNote = 108;
constexpr int pianoWhiteKeys = 52;
constexpr int octaveLastNote = 11;
constexpr int octaveWhiteKeys = 7;
constexpr int middleC = 60;

// The size unit is this share of the screen's width; with no screen at all
// (a host without a display) it is the share of a common 1280-pixel screen.
constexpr double sizeUnitScreenShare = 0.4;
constexpr int screenlessSizeUnit = 512;
// The initial size in units, as whole-number fractions.
constexpr int widthPerUnitNumerator = 52, widthPerUnitDenominator = 29;
constexpr int heightPerUnitNumerator = 90, heightPerUnitDenominator = 580;

// A black key is this share of the height, less the gap at its bottom.
constexpr float blackKeyHeightShare = 55.0f / 90.0f;
constexpr float keyGap = 2.0f;
constexpr float blackKeyOutline = 2.0f;
constexpr float centsRange = 100.0f;

bool isBlackKey (int pitchClass)
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

// E and B have no black key to their right: the next white key is a whole key away.
bool isFollowedByWhiteKey (int pitchClass) { return pitchClass == 4 || pitchClass == 11; }

int screenSizeUnit()
{
    // Not the monitor the component is on: a component with no display
    // behind it cannot ask for one.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return juce::roundToInt (sizeUnitScreenShare * display->userArea.getWidth());
    return screenlessSizeUnit;
}
} // namespace

Keyboard::Keyboard (const NoteValues* activity, const NoteValues* intonation, bool shouldShowOneOctave)
    : oneOctave (shouldShowOneOctave),
      firstNote (oneOctave ? 0 : pianoFirstNote),
      lastNote (oneOctave ? octaveLastNote : pianoLastNote),
      numWhiteKeys (oneOctave ? octaveWhiteKeys : pianoWhiteKeys),
      sizeUnit (screenSizeUnit()),
      activitySource (activity),
      intonationSource (intonation)
{
    setSize (widthPerUnitNumerator * sizeUnit / widthPerUnitDenominator,
             heightPerUnitNumerator * sizeUnit / heightPerUnitDenominator);
}

juce::Colour Keyboard::keyColour (int note, bool black) const
{
    const auto idle = juce::Colour (black ? palette::caption : palette::meterBackground);
    const NoteValues activity = activitySource != nullptr ? *activitySource : nullptr;
    if (activity == nullptr || activity[note].load (std::memory_order_relaxed) <= 0.0f)
        return idle;

    // In tune or sharp at full brightness, dimming to black 100 cents flat;
    // with no intonation to read, as if in tune.
    const NoteValues intonation = intonationSource != nullptr ? *intonationSource : nullptr;
    const float cents = intonation != nullptr ? intonation[note].load (std::memory_order_relaxed) : 0.0f;
    return juce::Colour (palette::accent).withBrightness (juce::jlimit (0.0f, 1.0f, (cents + centsRange) / centsRange));
}

void Keyboard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::headerBand));

    const float keyWidth = (float) (getWidth() - 2) / (float) numWhiteKeys;
    const float height = (float) getHeight();
    const float blackKeyHeight = height * blackKeyHeightShare - keyGap;
    const float whiteKeyHeight = height - keyGap;

    // Keys are placed by their centres, half a white key apart but for the
    // steps from E and B. The white keys come first, so the black ones lie on top.
    for (const bool blackPass : { false, true })
    {
        float centre = (keyWidth + 2) / 2;
        for (int note = firstNote; note <= lastNote; ++note)
        {
            const int pitchClass = note % 12;
            const bool black = isBlackKey (pitchClass);
            if (black == blackPass)
            {
                g.setColour (keyColour (note, black));
                if (black)
                {
                    const juce::Rectangle<float> key (centre - keyWidth / 4, 0.0f, keyWidth / 2, blackKeyHeight);
                    g.fillRect (key);
                    g.setColour (juce::Colour (palette::headerBand));
                    g.drawRect (key, blackKeyOutline);
                }
                else
                {
                    g.fillRect (juce::Rectangle<float> (centre - (keyWidth - 2) / 2, 0.0f, keyWidth - 2, whiteKeyHeight));
                    if (note == middleC)
                    {
                        const float diameter = (keyWidth - 2) / 2;
                        g.setColour (juce::Colour (palette::windowBackground));
                        g.fillEllipse (juce::Rectangle<float> (diameter, diameter)
                                           .withCentre ({ centre, (blackKeyHeight + whiteKeyHeight) / 2 }));
                    }
                }
            }
            centre += isFollowedByWhiteKey (pitchClass) ? keyWidth : keyWidth / 2;
        }
    }
}
