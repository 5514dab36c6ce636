// The editor's surface and the placement of every child. The layout runs on
// every paint, because the header rows follow the current texts of their
// labels (the timestamp changes every 10 ms while listening).
#include "editor/OmbrelAudioProcessorEditor.h"

#include "editor/Palette.h"

namespace
{
constexpr int margin = 16;
constexpr int headerHeight = 86;
constexpr int headerInset = 8;
constexpr int logoWidth = 32;
constexpr int textColumnGap = 8;
// The four text rows fill the header interior exactly: 14 + 20 + 18 + 18 = 70, which is
// headerHeight 86 less headerInset 8 at top and bottom. Changing one of these heights makes rows
// overlap or leaves a gap.
constexpr int productSeriesHeight = 14;
constexpr int productHeight = 20;
constexpr int textRowHeight = 18;
constexpr int captionPadding = 8;
constexpr int timestampPadding = 16;
// The readout values share five units: one for the level, two for the key and two for the note.
constexpr int valueUnits = 5;
constexpr int gainKnobOverhang = 10;
constexpr int iconSide = 16;
constexpr int iconGap = 2;
constexpr int meterInset = 8;
constexpr int channelMeterHeight = 18;
// The second channel meter starts 26 below the first and the volume meter at 2 * 26 + 4 = 56, so
// its 14 pixels end at 70, the bottom of the header interior.
constexpr int channelMeterPitch = 26;
constexpr int volumeMeterGap = 4;
constexpr int volumeMeterHeight = 14;

constexpr int bandGap = 16;
// Equals the sum of the left column: six rows of 24, three gaps of 8 and two of 16 give 144 + 56 +
// 32 = 232. A new row or a larger gap needs this raised too.
constexpr int middleBandHeight = 232;
constexpr int rowHeight = 24;
constexpr int menuLabelWidth = 96;
constexpr int menuGap = 4;
constexpr int menuWidthExtra = 12;
constexpr int rowGap = 8;
constexpr int groupGap = 16;
constexpr int switchWidth = 32;
constexpr int switchGap = 8;
constexpr int rightColumnGap = 28;
constexpr int barInset = 2;
constexpr int barHeight = 20;
constexpr float percentOfVuWidth = 20.0f / 25.0f;
constexpr int intonationGap = 10;
constexpr int spectrumHeight = 88;
constexpr int listenGap = 32;
constexpr int keyboardGap = 96;
constexpr int dynamicsOffset = 80;
constexpr int dynamicsWidth = 96;
constexpr int dynamicsLabelHeight = 16;
constexpr int dynamicsKnobSide = 96;
constexpr int dynamicsBlockHeight = dynamicsLabelHeight + dynamicsKnobSide;

int textWidth (const juce::Label& label) { return (int) getTextWidth (label.getFont(), label.getText()); }

// Places component at x on row with the given width (never negative); returns its right edge.
int place (juce::Component& component, int x, juce::Rectangle<int> row, int width)
{
    // Only the row's top and height are used; x and width come from the caller, so a row can be
    // filled from left to right by passing each returned edge on.
    component.setBounds (x, row.getY(), juce::jmax (0, width), row.getHeight());
    return component.getRight();
}
} // namespace

// Children draw after their parent's paint returns, so they appear at the bounds set here, on top
// of what this method fills. The order of steps matters: rectangles are cut from what earlier
// steps left, and some children are placed from bounds that others have just received.
void OmbrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    // Each removeFromTop below shortens content, so it holds only the part not yet given to a
    // band.
    auto content = getLocalBounds().reduced (margin);
    const auto header = content.removeFromTop (headerHeight);
    g.setColour (juce::Colour (palette::headerBand));
    g.fillRect (header);

    // Header: logo, text column and gain block on the left half, meters and
    // icon buttons on the right.
    auto interior = header.reduced (headerInset);
    // Cutting off the left half leaves interior as the right half, which gets the extra pixel when
    // the width is odd. Its height is unchanged.
    auto leftHalf = interior.removeFromLeft (interior.getWidth() / 2);
    const auto rightHalf = interior;

    const auto logoArea = leftHalf.removeFromLeft (logoWidth);
    // The logo is stretched to the full 32 by 70 area without keeping its proportions.
    g.drawImage (logo, logoArea.toFloat(), juce::RectanglePlacement::stretchToFit, false);

    auto textColumn = leftHalf.withTrimmedLeft (textColumnGap).withTrimmedRight (textColumnGap);
    productSeriesLabel.setBounds (textColumn.withHeight (productSeriesHeight));
    productLabel.setBounds (textColumn.withTrimmedTop (productSeriesHeight).withHeight (productHeight));

    // Rows are taken from the bottom up: the readout gets offsets 52 to 70 of the column, the time
    // row 34 to 52, directly below the product name.
    const auto readoutRow = textColumn.removeFromBottom (textRowHeight);
    const int levelWidth = textWidth (levelLabel) + captionPadding;
    const int keyWidth = textWidth (keyLabel) + captionPadding;
    const int noteWidth = textWidth (noteLabel) + captionPadding;
    // The captions take what their text needs and the values divide the rest. With 195 pixels
    // left, a unit is 39, so the level gets 39 and the key and note 78 each. The division's
    // remainder stays empty at the right, and a row too narrow for its captions gives the values
    // no width.
    const int unit = juce::jmax (0, (readoutRow.getWidth() - levelWidth - keyWidth - noteWidth) / valueUnits);
    int x = readoutRow.getX();
    x = place (levelLabel, x, readoutRow, levelWidth);
    x = place (levelValueLabel, x, readoutRow, unit);
    x = place (keyLabel, x, readoutRow, keyWidth);
    x = place (keyValueLabel, x, readoutRow, 2 * unit);
    x = place (noteLabel, x, readoutRow, noteWidth);
    place (noteValueLabel, x, readoutRow, 2 * unit);

    const auto timeRow = textColumn.removeFromBottom (textRowHeight);
    x = place (elapsedTimeLabel, timeRow.getX(), timeRow, textWidth (elapsedTimeLabel) + captionPadding);
    x = place (timestampLabel, x, timeRow, textWidth (timestampLabel) + timestampPadding);
    // The chord takes what is left after the timestamp, so it shifts when the timestamp's width
    // changes. If x has passed the row's end, place turns the negative width into 0.
    place (chordLabel, x, timeRow, timeRow.getRight() - x);

    // A square as wide as the interior is high, 70 by 70, with the two gain labels in its upper
    // and lower halves.
    const auto gainBlock = rightHalf.withWidth (interior.getHeight());
    preGainLabel.setBounds (gainBlock.withHeight (gainBlock.getHeight() / 2));
    gainValueLabel.setBounds (gainBlock.withTrimmedTop (gainBlock.getHeight() / 2));
    // The knob reaches 10 pixels past the block on each side, making it 90 by 90 around the
    // labels.
    gainKnob.setBounds (gainBlock.expanded (gainKnobOverhang));

    const int side = juce::jmin (iconSide, rightHalf.getWidth());
    const juce::Rectangle<int> helpArea (rightHalf.getRight() - side, rightHalf.getY(), side, side);
    const auto reportArea = helpArea.translated (0, side + iconGap);
    // These squares are painted by the editor itself and lie behind the two icon buttons.
    g.setColour (juce::Colour (palette::caption));
    g.fillRect (helpArea);
    g.fillRect (reportArea);
    helpButton.setBounds (helpArea);
    reportBugButton.setBounds (reportArea);

    const int meterX = gainBlock.getRight() + meterInset;
    // The meters fill the space between the gain block and the icons, 8 pixels clear of both. With
    // the block ending at 100 and the icons starting at 400, they run from 108 to 392.
    const int meterWidth = juce::jmax (0, helpArea.getX() - gainBlock.getRight() - 2 * meterInset);
    channelMeters[0].setBounds (meterX, rightHalf.getY(), meterWidth, channelMeterHeight);
    channelMeters[1].setBounds (meterX, rightHalf.getY() + channelMeterPitch, meterWidth, channelMeterHeight);
    volumeMeter.setBounds (meterX, rightHalf.getY() + 2 * channelMeterPitch + volumeMeterGap, meterWidth,
                           volumeMeterHeight);

    // Body: a middle band of menus, switches and bars, and a bottom band with
    // the keyboard, the dynamics knob and the listen button.
    content.removeFromTop (bandGap);
    // removeFromTop takes no more than is left, so in a short editor the middle band shrinks first
    // to what remains and the bottom band may end up empty.
    const auto middleBand = content.removeFromTop (middleBandHeight);
    content.removeFromTop (bandGap);
    const auto bottomBand = content;
    const int contentWidth = middleBand.getWidth();
    const int halfWidth = contentWidth / 2;

    const int menuX = middleBand.getX() + menuLabelWidth + menuGap;
    // Menus end 12 pixels past the middle. For a content width of 600 they start at 100, are 212
    // wide and end at 312, leaving 16 before the right column at 328.
    const int menuWidth = juce::jmax (0, contentWidth - halfWidth + menuWidthExtra - menuLabelWidth - menuGap);
    // Returns the bottom of the row, from which the next row's top is counted. A null label leaves
    // the caption column blank, as for the notation menu.
    const auto placeMenuRow = [&] (juce::Label* label, juce::ComboBox& menu, int y)
    {
        if (label != nullptr)
            label->setBounds (middleBand.getX(), y, menuLabelWidth, rowHeight);
        menu.setBounds (menuX, y, menuWidth, rowHeight);
        return y + rowHeight;
    };

    int y = placeMenuRow (&lineInputMenuLabel, lineInputMenu, middleBand.getY());
    const int switchY = y + rowGap;
    passthroughButton.setBounds (menuX, switchY, switchWidth, rowHeight);
    harmoniseButton.setBounds (passthroughButton.getRight() + switchGap, switchY, switchWidth, rowHeight);
    // No gap here: the seventh switch touches the harmonise switch, setting the two apart as a
    // pair.
    seventhButton.setBounds (harmoniseButton.getRight(), switchY, switchWidth, rowHeight);
    pitchBendButton.setBounds (seventhButton.getRight() + switchGap, switchY, switchWidth, rowHeight);
    y = placeMenuRow (&midiOutputMenuLabel, midiOutputMenu, switchY + rowHeight + groupGap);
    y = placeMenuRow (nullptr, notationMenu, y + rowGap);
    y = placeMenuRow (&scaleMenuLabel, scaleMenu, y + groupGap);
    y = placeMenuRow (&modeMenuLabel, modeMenu, y + rowGap);
    placeMenuRow (&tonicMenuLabel, tonicMenu, y + rowGap);

    const int columnX = middleBand.getX() + halfWidth + rightColumnGap;
    const int columnWidth = juce::jmax (0, contentWidth - halfWidth - rightColumnGap);
    // The right column lines up with rows already placed on the left, so lineInputMenu and
    // midiOutputMenu must have their bounds by now. The inset of 2 centres a 20 pixel bar in a 24
    // pixel row.
    vuMeter.setBounds (columnX, lineInputMenu.getY() + barInset, columnWidth, barHeight);
    // The fraction is cut off: a VU meter 272 wide gives a percentage bar of 217, and the label
    // beside it takes the other 55.
    const int percentWidth = (int) ((float) vuMeter.getWidth() * percentOfVuWidth);
    percentMeter.setBounds (columnX, switchY + barInset, percentWidth, barHeight);
    vuMeterLabel.setBounds (percentMeter.getRight(), switchY, columnX + columnWidth - percentMeter.getRight(),
                            rowHeight);
    midiChannelMenuLabel.setBounds (columnX, midiOutputMenu.getY(), menuLabelWidth, rowHeight);
    // The width is chosen so that this menu ends level with the percentage bar above it.
    midiChannelMenu.setBounds (midiChannelMenuLabel.getRight() + menuGap, midiOutputMenu.getY(),
                               juce::jmax (0, percentWidth - menuLabelWidth - menuGap), rowHeight);
    intonationBar.setBounds (columnX, midiChannelMenuLabel.getBottom() + intonationGap, columnWidth, barHeight);
    const int spectrumSide = juce::jmin (spectrumHeight, middleBand.getHeight());
    // Anchored to the bottom of the band, so it ends level with the tonic menu when the band has
    // its full height.
    spectrumAnalyser.setBounds (columnX, middleBand.getBottom() - spectrumSide, columnWidth, spectrumSide);

    // Reserves a square for the listen button plus a gap of 32. A bottom band of 600 by 120 gives
    // 600 - 120 - 32 = 448 for the keyboard and dynamics, and a button of 120 starting at 480.
    const int leftPart = juce::jlimit (0, bottomBand.getWidth(),
                                       bottomBand.getWidth() - bottomBand.getHeight() - listenGap);
    const int listenSide = juce::jmin (bottomBand.getHeight(), bottomBand.getWidth() - leftPart);
    listenButton.setBounds (bottomBand.getRight() - listenSide, bottomBand.getY(), listenSide, listenSide);
    keyboard.setBounds (bottomBand.getX(), bottomBand.getY(), juce::jmax (0, leftPart - keyboardGap),
                        bottomBand.getHeight());
    // In that example the keyboard ends at 352 and the knob spans 368 to 464, 16 pixels clear of
    // its neighbours on both sides.
    const int dynamicsX = bottomBand.getX() + leftPart - dynamicsOffset;
    // Centres label and knob together, 112 high. In a lower band the offset turns negative and the
    // block sticks out above and below.
    const int dynamicsY = bottomBand.getY() + (bottomBand.getHeight() - dynamicsBlockHeight) / 2;
    dynamicsLabel.setBounds (dynamicsX, dynamicsY, dynamicsWidth, dynamicsLabelHeight);
    dynamicsKnob.setBounds (dynamicsX, dynamicsY + dynamicsLabelHeight, dynamicsKnobSide, dynamicsKnobSide);
}
