/*
 * Turns the note analysed for a block into MIDI messages. renderNoteMidi runs the steps in a fixed
 * order: a pending wheel reset, the melody note, its optional chord, then the bookkeeping.
 * currentNote keeps the untransposed melody note between blocks, while soundingNotes keeps what
 * went out, so a held note can be ended correctly after settings change. appendNotesOff is the
 * separate path that ends the sounding notes and centres the wheel.
 */
#include "OmbrelAudioProcessor.h"

#include <cmath>

namespace
{
// The harmonisation sounds the dominant seventh chord without its fifth.
constexpr int dominantSeventhChord = 2; // chord type "7"
constexpr int fifthInterval = 7;        // semitones above the root

// Pitch-wheel position of a bend in semitones, with a range of two.
int bendPosition (float semitones)
{
    // Larger bends stop at the end of the wheel's travel. No bend gives 8192, one semitone down
    // gives 4096.
    return juce::MidiMessage::pitchbendToPitchwheelPos (juce::jlimit (-2.0f, 2.0f, semitones), 2.0f);
}
} // namespace

void OmbrelAudioProcessor::renderNoteMidi (juce::MidiBuffer& midi, int channel, uint8_t note, bool pitchBend,
                                           bool harmonise)
{
    // The exchange consumes the request, so it yields one centre event. It goes in first because a
    // bend from updateNote falls on the same sample and has to win.
    if (pitchWheelResetRequested.exchange (false))
        midi.addEvent (juce::MidiMessage::pitchWheel (channel, pitchWheelCentre), 0);
    updateNote (midi, channel, note, 0, pitchBend);
    if (harmonise)
        harmoniseNotes (midi, intParameter (modeParameter), intParameter (tonicParameter),
                        boolParameter (seventhParameter));
    // Tracking follows harmonising so that the added chord tones are recorded and get their
    // note-offs later.
    soundingNotes.track (midi);
    updateNoteActivity (midi);
}

void OmbrelAudioProcessor::updateNote (juce::MidiBuffer& midi, int channel, uint8_t note, int samplePosition,
                                       bool pitchBend)
{
    const uint8_t held = currentNote.load();
    const int shift = transposition.load();
    const float cents = centsDeviation.load();

    const auto wheel = [&] (int position)
    {
        midi.addEvent (juce::MidiMessage::pitchWheel (channel, position), samplePosition);
    };
    const auto noteOn = [&] (int number)
    {
        // A pitch shifted out of the MIDI range is not sent, such as 120 with a shift of 12.
        // currentNote still takes the note.
        const int sent = number + shift;
        if (sent >= 0 && sent <= 127)
            midi.addEvent (juce::MidiMessage::noteOn (channel, sent, velocityFromLevel()), samplePosition);
    };
    // The held note ends with exactly what it switched on.
    const auto heldNoteOff = [&] { soundingNotes.appendNoteOffs (midi, samplePosition); };

    if (note == held)
    {
        if (note != OMBREL_NO_NOTE && pitchBend)
            wheel (bendPosition (cents / 100.0f));
        return;
    }
    if (note == OMBREL_NO_NOTE)
    {
        heldNoteOff();
        if (pitchBend)
            wheel (pitchWheelCentre);
        currentNote.store (OMBREL_NO_NOTE);
        return;
    }
    if (held == OMBREL_NO_NOTE)
    {
        noteOn (note);
        if (pitchBend)
            wheel (bendPosition (cents / 100.0f));
        currentNote.store (note);
        return;
    }

    // Cents from the held note's nominal pitch: within a semitone the held
    // note stays and bends towards the analysed pitch.
    const float distance = 100.0f * (float) ((int) note - (int) held) + cents;
    // With 60 held, 61 at -30 cents is 70 cents away: 60 stays and bends up 0.7 semitones. 61 at
    // +20 cents is 120 away, so 60 ends and 61 starts with its own bend of 0.2. Exactly 100 still
    // keeps the held note.
    if (std::abs (distance) > 100.0f)
    {
        heldNoteOff();
        noteOn (note);
        if (pitchBend)
            wheel (bendPosition (cents / 100.0f));
        currentNote.store (note);
        return;
    }
    if (pitchBend)
        wheel (bendPosition (distance / 100.0f));
}

// Builds chords on note-ons only, so switching harmonising on during a held note has no effect
// until the next note starts.
void OmbrelAudioProcessor::harmoniseNotes (juce::MidiBuffer& midi, int mode, int tonic, bool seventh)
{
    if (midi.isEmpty())
        return;

    const ombrel_tonality scale { mode_to_scale_type (mode), key_tonic_pitch_class (mode, tonic) };
    harmonyMidi.clear();

    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        const int position = metadata.samplePosition;

        // Note-offs already name exactly the tones that were sent.
        if (message.isPitchWheel() || message.isNoteOff (false))
        {
            harmonyMidi.addEvent (message, position);
            continue;
        }
        // A note-on of velocity 0 passes this test and becomes note-offs for the chord tones
        // below; other kinds of message are dropped.
        if (! message.isNoteOn (true))
            continue;

        const int root = message.getNoteNumber();
        const int degree = scale_degree (&scale, root);
        const int type = degree_chord_type (scale.scale_type, degree, seventh);
        const auto chord = chord_type_template (type);
        const int channel = message.getChannel();
        const juce::uint8 velocity = message.getVelocity();

        for (int interval = 0; interval < 12; ++interval)
        {
            if (chord.weights[interval] == 0.0f || (interval == fifthInterval && type == dominantSeventhChord) || root + interval > 127)
                continue;
            if (velocity > 0)
                harmonyMidi.addEvent (juce::MidiMessage::noteOn (channel, root + interval, velocity), position);
            else
                harmonyMidi.addEvent (juce::MidiMessage::noteOff (channel, root + interval), position);
        }
    }
    midi.swapWith (harmonyMidi);
}

void OmbrelAudioProcessor::updateNoteActivity (const juce::MidiBuffer& midi)
{
    const int shift = transposition.load();
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (! message.isNoteOnOrOff())
            continue;
        // Undoes the transposition. The second modulo keeps the index in range: note 1 with a
        // shift of 3 gives -2, then 10.
        const int pitchClass = ((message.getNoteNumber() - shift) % 12 + 12) % 12;
        const float velocity = message.isNoteOn() ? (float) message.getVelocity() / 127.0f : 0.0f;
        // The last event of a pitch class wins, so a note-off followed by a note-on an octave away
        // leaves it active.
        noteActivity[pitchClass].store (velocity, std::memory_order_relaxed);
    }
}

void OmbrelAudioProcessor::appendNotesOff (juce::MidiBuffer& midi, int channel, int samplePosition)
{
    midi.clear();
    const int shift = transposition.load();
    const int lowest = juce::jlimit (0, 127, lowestNote + shift);
    const int highest = juce::jlimit (0, 127, highestNote + shift);

    for (int note = lowest; note <= highest; ++note)
        midi.addEvent (juce::MidiMessage::noteOff (channel, note), samplePosition);
    // Notes sent on another channel or transposition than the range covers.
    soundingNotes.appendNoteOffsOutside (midi, channel, lowest, highest, samplePosition);
    midi.addEvent (juce::MidiMessage::allNotesOff (channel), samplePosition);
    midi.addEvent (juce::MidiMessage::pitchWheel (channel, pitchWheelCentre), samplePosition);

    // The sequence above has already centred the wheel, so a pending reset is settled with it.
    // currentNote is not changed here.
    soundingNotes.clear();
    pitchWheelResetRequested.store (false);
    updateNoteActivity (midi);
}

juce::uint8 OmbrelAudioProcessor::velocityFromLevel() const
{
    // At 20 dB below the reference point the ratio is 0.1, and dynamics of 0.5 make that 0.316,
    // velocity 40. Dynamics of 0 give 127 at any level. The initial level of minus infinity counts
    // as ratio 0.
    const float distance = inputLevel.load() - (referenceLevel.load() + 3.01f);
    const float ratio = distance > -100.0f ? std::pow (10.0f, distance * 0.05f) : 0.0f;
    const float dynamics = dynamicsParameter->load();
    // A note-on of velocity 0 is a note-off to every receiver: the softest note is 1.
    return (juce::uint8) juce::jlimit (1, 127, (int) (127.0f * std::pow (std::min (1.0f, ratio), dynamics)));
}
