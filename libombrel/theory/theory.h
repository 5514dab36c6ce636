// Music-theory vocabulary used inside the library: key conversions, pitch
// spellings, notes, chord codes, cents and the General MIDI names. The
// helpers the processor and editor call are declared in ombrel.h; everything
// here is pure and returns constant strings that are never freed.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ombrel.h"

// Circle-of-fifths index of the key whose tonic is the pitch class; -1 when
// mode or pitch class is -1. Index 5 is C major and A minor.
int key_index_from_pitch_class(int mode, int pitch_class);
// The key's scale type and tonic pitch class; mode -1 (or a null key) gives
// {0, -1}, index -1 a tonic of -1.
ombrel_tonality key_to_scale(const ombrel_key *key);
bool key_values_none(int mode, int tonic_index);
// A null key compares as a key of none.
bool keys_differ(const ombrel_key *a, const ombrel_key *b);
bool key_values_differ(int mode1, int tonic_index1, int mode2, int tonic_index2);

// "" outside 0..11.
const char *pitch_class_name(int pitch_class, bool sharps);

// The note C of the octave, as an unsigned byte.
uint8_t octave_start_note(int octave);
// -1 for note -1 (none), 1 below note 60 (the bass line), 0 otherwise.
int note_line(int8_t note);
int key_scale_degree(const ombrel_key *key, int note);

// type x 12 + root; -1 when either is -1.
int chord_code(int type, int root);
// Code -1 gives -1 and -1; null outputs are skipped.
void split_chord_code(int code, int *type, int *root);

// Cents from f1 (the reference) to f2, rounded half away from zero; 0 when
// the ratio is not finite and positive.
int cents_between(float f1, float f2);

// General MIDI Level 1 program names by program 0..127 ("" for negative
// bytes), and the drum-kit names (the empty string for programs without one).
const char *gm_program_name_for_byte(int8_t program);
const char *gm_drum_kit_name(int program);
