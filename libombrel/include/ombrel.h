/* libombrel: the Melodrix analysis library.
 *
 * One opaque instance per caller, driven in a fixed order:
 *   ombrel_open, any ombrel_set, ombrel_initialize,
 *   per block ombrel_process and ombrel_get (or one ombrel_decode),
 *   ombrel_finalize (then set/initialise again if wanted), ombrel_close.
 *
 * The header compiles as C and as C++. Nothing here allocates on the audio
 * path; allocation failure anywhere prints the function's name through
 * perror and ends the process with status 1.
 */
#ifndef OMBREL_H
#define OMBREL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ombrel_instance ombrel_instance;

/* The 8-byte value ombrel_set takes by value: a 32-bit integer, boolean or
 * float in the low half, or a pointer in all 64 bits. A boolean is true when
 * the low 32 bits are not zero. Build values with the makers below, which
 * clear the high half first. */
typedef union {
    int32_t i;
    float f;
    const void *p;
    uint64_t bits;
} ombrel_value;

static inline ombrel_value ombrel_int(int32_t i) { ombrel_value v; v.bits = 0; v.i = i; return v; }
static inline ombrel_value ombrel_bool(bool b) { return ombrel_int(b ? 1 : 0); }
static inline ombrel_value ombrel_float(float f) { ombrel_value v; v.bits = 0; v.f = f; return v; }
static inline ombrel_value ombrel_pointer(const void *p) { ombrel_value v; v.bits = 0; v.p = p; return v; }

/* A key: mode 0 major, 1 minor, -1 none; tonic index 0..11 on the circle of
 * fifths (5 is C major and A minor), -1 none. */
typedef struct {
    int32_t mode;
    int32_t tonic_index;
} ombrel_key;

/* A scale: kind 12 chromatic, -1 follows the detected key, anything else a
 * fixed scale; scale type 1 Ionian .. 7 Locrian (0 none); tonic pitch class
 * 0 = C .. 11 (-1 none). */
typedef struct {
    int32_t kind;
    int32_t scale_type;
    int32_t tonic_pc;
} ombrel_scale;

enum {
    OMBREL_SCALE_AUTOMATIC = -1,
    OMBREL_SCALE_FIXED = 2,
    OMBREL_SCALE_CHROMATIC = 12
};

/* The instrument the analysis is tuned to. The caller owns it and keeps it
 * alive for the instance's life; initialisation may write defaults into it
 * when notes is null, count is 0 or frets is 0. */
typedef struct {
    int32_t subtype;
    const uint8_t *notes; /* open strings lowest first, or {lowest, highest} */
    int32_t count;        /* strings, or the number of notes of a range */
    int32_t frets;        /* 0 for the voice and the piano */
} ombrel_instrument;

enum {
    OMBREL_INSTRUMENT_GUITAR = 0,
    OMBREL_INSTRUMENT_BASS = 1,
    OMBREL_INSTRUMENT_VOICE = 2,
    OMBREL_INSTRUMENT_PIANO = 3,
    OMBREL_INSTRUMENT_VIOLIN_FAMILY = 4
};

/* The voice range the processor analyses: notes 36 to 86. */
extern const uint8_t ombrel_default_voice_range[2];

/* The note byte that stands for no note: a rest, an empty slot, silence. */
enum { OMBREL_NO_NOTE = 255 };

/* One multi-pitch event of ombrel_process. */
typedef struct {
    int32_t type;  /* 1 note-off, 2 note-on, 0 a cleared slot */
    float time;    /* ms since the last reset */
    uint8_t note;  /* before transposition; OMBREL_NO_NOTE in a cleared slot */
    float level;
    int32_t string; /* -1: none */
    int32_t value;  /* the transposition at initialisation */
} ombrel_event;

/* Called by ombrel_decode on the converting thread. Stage 0 before reading,
 * 1 while processing (progress is the fraction done), 2 after processing,
 * 3 after post-processing; a progress above 1 means no fraction is known.
 * Setting *cancel stops the conversion. */
typedef void (*ombrel_progress_callback)(bool *cancel, float progress, int32_t stage);

/* Results of ombrel_decode. */
enum {
    OMBREL_OK = 0,
    OMBREL_ERROR_NULL_INSTANCE = 1,
    OMBREL_ERROR_NOT_INITIALIZED = 2,
    OMBREL_ERROR_TOO_MANY_CHANNELS = 6,
    OMBREL_ERROR_OPEN_INPUT = 8,
    OMBREL_ERROR_OPEN_OUTPUT = 10,
    OMBREL_ERROR_TEMP_FILE = 11,
    OMBREL_ERROR_CANCELLED = 12,
    OMBREL_ERROR_MIDI_CONVERSION = 13
};

/* Settings keys. ombrel_set writes keys 1 to 105 (keys outside that range
 * return true and change nothing; read-only results return true and ignore
 * the value; switches marked "pre" return true but are ignored while the
 * instance is initialised). ombrel_get reads keys 1 to 120 into a slot of at
 * least 8 bytes: a 32-bit integer or float, or a pointer. Keys 10, 17, 28,
 * 35 and 43 are reserved and have no names. */
enum {
    OMBREL_KEY_VERBOSE = 1,
    OMBREL_KEY_OUTPUT_FORMAT = 2,
    OMBREL_KEY_MAX_DURATION = 3,
    OMBREL_KEY_TRIM_SILENCE = 4,
    OMBREL_KEY_START_TIME = 5,
    OMBREL_KEY_NORMALIZE = 6,
    OMBREL_KEY_AMPLIFIER = 7,
    OMBREL_KEY_AMPLIFIER_GAIN = 8,
    OMBREL_KEY_LEVELER = 9,
    OMBREL_KEY_LOW_CUT_FILTER = 11,
    OMBREL_KEY_LOW_CUT_FREQUENCY = 12,
    OMBREL_KEY_LOW_CUT_ORDER = 13,
    OMBREL_KEY_NOISE_GATE = 14,
    OMBREL_KEY_COMPRESSOR = 15,
    OMBREL_KEY_LIMITER = 16,
    OMBREL_KEY_PENALTY_MODE = 18,
    OMBREL_KEY_PENALTY_WEIGHT_1 = 19,
    OMBREL_KEY_PENALTY_WEIGHT_2 = 20,
    OMBREL_KEY_PENALTY_WEIGHT_3 = 21,
    OMBREL_KEY_SMOOTHING_TIME = 22,
    OMBREL_KEY_BEATS_PER_BAR = 23,
    OMBREL_KEY_TEMPO = 24,
    OMBREL_KEY_PPQ = 25,
    OMBREL_KEY_KEY = 26,
    OMBREL_KEY_HARMONIC_DECAY = 27,
    OMBREL_KEY_MAX_ITERATIONS = 29,
    OMBREL_KEY_TOLERANCE = 30,
    OMBREL_KEY_GUITAR_FINGERING = 31,
    OMBREL_KEY_SCALE = 32,
    OMBREL_KEY_TARGET_LEVEL = 33,
    OMBREL_KEY_HIGHEST_FREQUENCY = 34,
    OMBREL_KEY_METER = 36,
    OMBREL_KEY_METRICAL_LEVELS = 37,
    OMBREL_KEY_NOTES = 38,
    OMBREL_KEY_CHORDS = 39,
    OMBREL_KEY_MELODY = 40,
    OMBREL_KEY_KEY_DETECTION = 41,
    OMBREL_KEY_POST_PROCESSING = 42,
    OMBREL_KEY_CHORD_VOCABULARY = 44,
    OMBREL_KEY_CHORD_CLOSE_POSITION = 45,
    OMBREL_KEY_CHORD_REDUCED_VOICING = 46,
    OMBREL_KEY_EQUALIZER = 47,
    OMBREL_KEY_EQ_BAND1_TYPE = 48,
    OMBREL_KEY_EQ_BAND2_TYPE = 49,
    OMBREL_KEY_EQ_BAND3_TYPE = 50,
    OMBREL_KEY_EQ_BAND1_FREQUENCY = 51,
    OMBREL_KEY_EQ_BAND2_FREQUENCY = 52,
    OMBREL_KEY_EQ_BAND3_FREQUENCY = 53,
    OMBREL_KEY_EQ_BAND1_Q = 54,
    OMBREL_KEY_EQ_BAND2_Q = 55,
    OMBREL_KEY_EQ_BAND3_Q = 56,
    OMBREL_KEY_EQ_BAND1_GAIN = 57,
    OMBREL_KEY_EQ_BAND2_GAIN = 58,
    OMBREL_KEY_EQ_BAND3_GAIN = 59,
    OMBREL_KEY_REALTIME_OUTPUT = 60,
    OMBREL_KEY_VELOCITY_EXPONENT = 61,
    OMBREL_KEY_LOUDNESS_METER = 62,
    OMBREL_KEY_TUNER = 63,
    OMBREL_KEY_HARMONIC_WEIGHTS = 64,
    OMBREL_KEY_CROSSOVER = 65,
    OMBREL_KEY_CROSSOVER_CUTOFF = 66,
    OMBREL_KEY_CROSSOVER_QUALITY = 67,
    OMBREL_KEY_BAND1_LIMITER = 68,
    OMBREL_KEY_BAND2_LIMITER = 69,
    OMBREL_KEY_BAND3_LIMITER = 70,
    OMBREL_KEY_BAND1_THRESHOLD = 71,
    OMBREL_KEY_BAND2_THRESHOLD = 72,
    OMBREL_KEY_BAND3_THRESHOLD = 73,
    OMBREL_KEY_BAND1_RATIO = 74,
    OMBREL_KEY_BAND2_RATIO = 75,
    OMBREL_KEY_BAND3_RATIO = 76,
    OMBREL_KEY_BAND1_ATTACK = 77,
    OMBREL_KEY_BAND2_ATTACK = 78,
    OMBREL_KEY_BAND3_ATTACK = 79,
    OMBREL_KEY_BAND1_RELEASE = 80,
    OMBREL_KEY_BAND2_RELEASE = 81,
    OMBREL_KEY_BAND3_RELEASE = 82,
    OMBREL_KEY_BAND1_MAKEUP = 83,
    OMBREL_KEY_BAND2_MAKEUP = 84,
    OMBREL_KEY_BAND3_MAKEUP = 85,
    OMBREL_KEY_TRANSPOSITION = 86,
    OMBREL_KEY_CHORD_OCTAVE = 87,
    OMBREL_KEY_FASTEST_LEVEL = 88,
    OMBREL_KEY_SLOWEST_LEVEL = 89,
    OMBREL_KEY_OFFLINE = 90,
    OMBREL_KEY_ELAPSED_TIME = 91,
    OMBREL_KEY_INPUT_LEVEL = 92,
    OMBREL_KEY_NOISE_FLOOR = 93,
    OMBREL_KEY_LATENCY_SAMPLES = 94,
    OMBREL_KEY_LATENCY_MS = 95,
    OMBREL_KEY_ASYMMETRIC_WINDOW = 96,
    OMBREL_KEY_LOUDNESS = 97,
    OMBREL_KEY_ACTIVE_NOTES = 98,
    OMBREL_KEY_CURRENT_NOTE = 99,
    OMBREL_KEY_CENTS = 100,
    OMBREL_KEY_CURRENT_CHORD = 101,
    OMBREL_KEY_FINGERING = 102,
    OMBREL_KEY_FINGERING_POSITION = 103,
    OMBREL_KEY_FINGERING_STATUS = 104,
    OMBREL_KEY_MELODY_LINES = 105,
    OMBREL_KEY_SPECTRUM = 106,
    OMBREL_KEY_SPECTRUM_BINS = 107,
    OMBREL_KEY_LOG_SPECTRUM = 108,
    OMBREL_KEY_LOG_SPECTRUM_POINTS = 109,
    OMBREL_KEY_TUNER_RESULT = 110,
    OMBREL_KEY_ACTIVATIONS = 111,
    OMBREL_KEY_ATOMS = 112,
    OMBREL_KEY_NOTE_COUNT = 113,
    OMBREL_KEY_CHROMA = 114,
    OMBREL_KEY_EQ_RESPONSE_POINTS = 115,
    OMBREL_KEY_EQ_RESPONSE = 116,
    OMBREL_KEY_CROSSOVER_LEVELS_IN = 117,
    OMBREL_KEY_CROSSOVER_LEVELS_OUT = 118,
    OMBREL_KEY_CROSSOVER_RESPONSE_POINTS = 119,
    OMBREL_KEY_CROSSOVER_RESPONSE = 120,};

ombrel_instance *ombrel_open(int32_t sample_rate, int32_t max_block);
/* Returns false, leaving the instance as it was, for arguments it cannot
 * serve; dictionary_path null computes the note dictionary. */
bool ombrel_initialize(ombrel_instance *instance, int32_t channels, int32_t hop,
                       int32_t window_length, int32_t fft_size, int32_t instrument_type,
                       ombrel_instrument *instrument, float concert_pitch,
                       const char *dictionary_path);
void ombrel_reset(ombrel_instance *instance);
void ombrel_finalize(ombrel_instance *instance);
/* Destroys the instance and nulls the caller's pointer. */
void ombrel_close(ombrel_instance **instance);
/* "major.minor.build date" into the buffer (cut and terminated when short);
 * returns the full length. */
int ombrel_version(char *buffer, size_t size);
void ombrel_print(ombrel_instance *instance);
bool ombrel_set(ombrel_instance *instance, int32_t key, ombrel_value value);
/* For keys 116 and 120 the slot also carries an input: the 32-bit band found
 * there on entry. */
bool ombrel_get(ombrel_instance *instance, int32_t key, void *out);

/* Feeds a block of interleaved frames (at most the maximum block). Returns
 * the instance's event array, valid until the next call, or null. */
ombrel_event *ombrel_process(ombrel_instance *instance, const float *interleaved, int32_t frames,
                             int32_t *event_count);
/* Total algorithmic delay in samples at 16000 Hz; 0 when not initialised. */
float ombrel_latency(ombrel_instance *instance);
/* Converts a whole audio file; the output's extension chooses the format.
 * Returns one of the OMBREL_OK / OMBREL_ERROR_ codes. */
int ombrel_decode(ombrel_instance *instance, const char *input, const char *output,
                  const char *temp_dir, float start_ms, float end_ms,
                  ombrel_progress_callback progress);

/* ---- Music-theory names and helpers (used by the processor and editor) ---- */
/* Pure functions: no state, no allocation. Names are constant strings that
 * live as long as the program; never free them. Pitch class 0 = C .. 11 = B;
 * a note is a MIDI note number, note 60 being C4. */

/* A scale type (1 Ionian .. 7 Locrian, 0 none; only 1 major and 6 minor have
 * degrees and chords) with its tonic pitch class (-1 none). */
typedef struct {
    int32_t scale_type;
    int32_t tonic_pc;
} ombrel_tonality;

/* Weight of each interval 0..11 semitones above the root (1 for a chord
 * tone, else 0) and the number of tones sounded. */
typedef struct {
    float weights[12];
    int32_t tone_count;
} ombrel_chord_template;

/* 0 (major) gives 1, 1 (minor) gives 6, anything else 0. */
int mode_to_scale_type(int mode);
/* Tonic pitch class of a key given by mode and circle-of-fifths index; -1
 * when either is -1. */
int key_tonic_pitch_class(int mode, int tonic_index);
/* Degree 1..7 of the note in the tonality, 0 for a note outside the scale,
 * a null tonality, scale type 0 or tonic -1. The note is taken as a signed
 * byte. */
int scale_degree(const ombrel_tonality *tonality, int note);
/* The diatonic chord type of a degree in scale type 1 or 6; -1 otherwise.
 * seventh turns the major scale's fifth degree into a dominant seventh. */
int degree_chord_type(int scale_type, int degree, bool seventh);
/* Intervals of chord types 0..3 ("7" sounds 3 tones: its fifth is left
 * out); any other type is the root alone. */
ombrel_chord_template chord_type_template(int type);

/* "" when mode or index is -1 or the index lies outside 0..11. */
const char *key_tonic_name(int mode, int tonic_index);
/* "m" for minor, else "". */
const char *key_mode_suffix(int mode);
/* The other mode on the same index; {-1, -1} for null or a mode other than
 * 0 and 1. */
ombrel_key relative_key(const ombrel_key *key);
/* True when either field is -1; a null key counts as none. */
bool key_is_none(const ombrel_key *key);
/* "I" .. "VII", "" outside 1..7. */
const char *degree_name(int degree);
/* "" outside 0..48. */
const char *chord_type_name(int type);
/* The pitch class spelled for the key (sharps from index 5 upward, flats
 * below); "" for a null key, a key of none or a pitch class outside 0..11. */
const char *key_pitch_class_name(const ombrel_key *key, int pitch_class);
/* Writes the note's name and octave ("F#4"; "C#4/Db4" without a key) with
 * its terminator and returns its length; returns 0 and leaves the buffer
 * alone for note -1, a null buffer or a buffer that is too small. */
int note_label(char *buffer, int size, int note, const ombrel_key *key);
/* ---- end of music-theory names and helpers ---- */

#ifdef __cplusplus
}
#endif

#endif /* OMBREL_H */
