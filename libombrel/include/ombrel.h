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

enum {
    OMBREL_MODE_NONE = -1,
    OMBREL_MODE_MAJOR = 0,
    OMBREL_MODE_MINOR = 1
};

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

/* Scale types, the church modes. Only major (Ionian) and minor (Aeolian)
 * have degrees and chords; minor steps as the natural minor, every other
 * type as the major scale. */
enum {
    OMBREL_SCALE_TYPE_NONE = 0,
    OMBREL_SCALE_TYPE_IONIAN = 1,
    OMBREL_SCALE_TYPE_DORIAN = 2,
    OMBREL_SCALE_TYPE_PHRYGIAN = 3,
    OMBREL_SCALE_TYPE_LYDIAN = 4,
    OMBREL_SCALE_TYPE_MIXOLYDIAN = 5,
    OMBREL_SCALE_TYPE_AEOLIAN = 6,
    OMBREL_SCALE_TYPE_LOCRIAN = 7,
    OMBREL_SCALE_TYPE_MAJOR = OMBREL_SCALE_TYPE_IONIAN,
    OMBREL_SCALE_TYPE_MINOR = OMBREL_SCALE_TYPE_AEOLIAN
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

/* Subtypes: the model within a type, for the print-out and the General MIDI
 * program. A value not named for its type is the type's plain model: an
 * electric guitar or bass, a human voice, a grand piano, a violin. The
 * polyphony voice also turns the melody recognizer's peak test off. */
enum {
    OMBREL_GUITAR_CLASSICAL = 1,
    OMBREL_GUITAR_ACOUSTIC = 2,
    OMBREL_VOICE_HUMAN = 1,
    OMBREL_VOICE_FEMALE = 2,
    OMBREL_VOICE_MALE = 3,
    OMBREL_VOICE_PREPUBESCENT = 4,
    OMBREL_VOICE_POLYPHONY = 5,
    OMBREL_PIANO_UPRIGHT = 2,
    OMBREL_VIOLIN_VIOLA = 2,
    OMBREL_VIOLIN_CELLO = 3,
    OMBREL_VIOLIN_CONTRABASS = 4
};

/* The voice range the processor analyses: notes 36 to 86. */
extern const uint8_t ombrel_default_voice_range[2];

/* The note byte that stands for no note: a rest, an empty slot, silence. */
enum { OMBREL_NO_NOTE = 255 };

/* Event types of ombrel_process (and of the library's note events). */
enum {
    OMBREL_EVENT_CLEARED = 0,
    OMBREL_NOTE_OFF = 1,
    OMBREL_NOTE_ON = 2
};

/* One multi-pitch event of ombrel_process. */
typedef struct {
    int32_t type;  /* one of the event types above */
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

/* ---- The instance ----
 *
 * Threads: the library has no threads and no locks. An instance is used by
 * one thread at a time; the caller serialises every call on it (the
 * processor calls set, get and process from the audio thread while
 * listening, and everything else with processing suspended). Different
 * instances are independent, except that ombrel_decode writing a Standard
 * MIDI File must not run on two threads at once.
 *
 * "No allocation" below means no heap allocation, no lock and no file or
 * console I/O on the way: what an audio thread may call. */

/* Creates an instance for audio at sample_rate Hz, in blocks of at most
 * max_block frames per ombrel_process call, with every setting at its
 * default. Never returns null: running out of memory prints "ombrel_open"
 * through perror and ends the process with status 1. Nothing is checked
 * here; ombrel_initialize refuses rates outside 8000..384000 Hz.
 * Thread: any but the audio thread (allocates). */
ombrel_instance *ombrel_open(int32_t sample_rate, int32_t max_block);

/* Builds the analysis from the current settings: the resampler to 16000 Hz,
 * the effect chain's tuning, the window, transform and note dictionary
 * (read from dictionary_path, or synthesised when it is null, which takes
 * a moment), the buffers of the real-time road and the recognizers whose
 * switches are on. Then resets the instance and, with OMBREL_KEY_VERBOSE
 * on, prints the settings (ombrel_print).
 * Preconditions: an opened, not yet initialised instance; channels 1 or 2;
 * 0 < hop <= window_length <= fft_size (fft_size is rounded up to a power
 * of two); concert_pitch within 400..450 Hz; an instrument record the rules
 * of its type accept, which the caller keeps alive until ombrel_finalize
 * (defaults may be written into it: see ombrel_instrument).
 * Result: true when initialised; false, with the instance untouched and
 * still opened, for anything it cannot serve (a dictionary file that is
 * missing or short among them). No message either way.
 * Thread: any but the audio thread (allocates). The processor uses 1, 512,
 * 2048, 4096, OMBREL_INSTRUMENT_VOICE with ombrel_default_voice_range, 440
 * and no dictionary. */
bool ombrel_initialize(ombrel_instance *instance, int32_t channels, int32_t hop,
                       int32_t window_length, int32_t fft_size, int32_t instrument_type,
                       ombrel_instrument *instrument, float concert_pitch,
                       const char *dictionary_path);

/* Clears the running state of an initialised instance as if no audio had
 * been fed since ombrel_initialize: the effect modules' signal state, the
 * input ring, the spectra, the recognizers' histories, the elapsed time,
 * the current note, cents and chord. Settings stay. Does nothing for a null
 * or uninitialised instance.
 * Thread: the one using the instance; no allocation. */
void ombrel_reset(ombrel_instance *instance);

/* Releases what ombrel_initialize built and returns the instance to the
 * opened state; the settings and the effect modules stay, and a new
 * ombrel_initialize rebuilds from them (recognizer switches changed since
 * take effect then). Pointers read through ombrel_get into the buffers of
 * the analysis are invalid afterwards. Does nothing for a null or
 * uninitialised instance.
 * Thread: any but the audio thread (frees). */
void ombrel_finalize(ombrel_instance *instance);

/* Destroys the instance (finalising it first when it is initialised) and
 * sets *instance to null. A null argument or a null *instance does nothing,
 * so closing twice is harmless.
 * Thread: any but the audio thread (frees). */
void ombrel_close(ombrel_instance **instance);

/* Writes "major.minor.build date" ("2.7.58 20250721") into the buffer of
 * size bytes, cut and terminated when it is short (nothing is written for
 * size 0). Returns the length of the full text, 15, as snprintf does.
 * Thread: any; no allocation. */
int ombrel_version(char *buffer, size_t size);

/* Prints the settings of an initialised instance to standard output:
 * version, resampler, each effect module, instrument, window and transform,
 * frequency scale, dictionary and the algorithmic delay. Nothing for a
 * null or uninitialised instance.
 * Thread: any but the audio thread (console I/O). */
void ombrel_print(ombrel_instance *instance);

/* Writes the setting behind key (one of OMBREL_KEY_, see the table above)
 * from value, made with ombrel_int, ombrel_bool, ombrel_float or
 * ombrel_pointer as the key's type asks. Records given by pointer (the key,
 * the scale, the chord vocabulary, the harmonic weights) are copied.
 * Result: false for a null instance, a null pointer where a record is
 * expected, an invalid key record, a value an effect module refuses, and
 * a start time, duration or velocity exponent that is not a finite number,
 * and the keys that refuse by design (reserved key 17, the band make-up
 * gains, the tuner where no tuner exists); true otherwise, also for keys
 * outside 1..105 and the read-only results, which change nothing. Other
 * numbers outside a setting's range are clamped. Recognizer switches
 * set while initialised are accepted and ignored until the next
 * initialisation.
 * Thread: the one using the instance; no allocation. */
bool ombrel_set(ombrel_instance *instance, int32_t key, ombrel_value value);

/* Reads the setting or result behind key into out, a slot of at least 8
 * bytes, as a 32-bit integer (booleans 0 or 1), a 32-bit float or a
 * pointer, as the key's type says. Pointers point into the instance: the
 * settings records stay valid until ombrel_close, the analysis buffers
 * (spectrum, log spectrum, activations) until ombrel_finalize and are null
 * before initialisation. For OMBREL_KEY_EQ_RESPONSE and
 * OMBREL_KEY_CROSSOVER_RESPONSE the slot also carries an input: the 32-bit
 * band found there on entry (-1 for the equalizer's summed curve).
 * Result: false for a null instance or out, keys outside 1..120, the
 * write-only harmonic weights, reserved key 10 and a band a module refuses;
 * true otherwise (reserved key 17 writes nothing).
 * Thread: the one using the instance; no allocation. */
bool ombrel_get(ombrel_instance *instance, int32_t key, void *out);

/* Feeds one block of frames interleaved by channel (the channel count of
 * ombrel_initialize) and runs every analysis hop the input completes:
 * mix-down, resampling, effect chain, spectrum, decomposition and the
 * recognizers. The results of the newest hop are then read with ombrel_get
 * (current note, cents, key, chord, spectra...).
 * Preconditions: an initialised instance; 0 <= frames <= max_block of
 * ombrel_open; interleaved may be null only for 0 frames.
 * Result: the instance's event array, its first *event_count entries the
 * multi-pitch note events of this call's hops (0 when the notes recognizer
 * is off), valid until the next call; event_count may be null. Null, with
 * *event_count left alone, for a block it cannot take and for a null ("Bad
 * instance.") or uninitialised ("Instance not initialized.") instance, each
 * of those messages printed once on standard error.
 * Thread: the audio thread, or whichever uses the instance; no allocation,
 * lock or I/O (but for those two first complaints). */
ombrel_event *ombrel_process(ombrel_instance *instance, const float *interleaved, int32_t frames,
                             int32_t *event_count);

/* The total algorithmic delay of the analysis in samples at 16000 Hz: the
 * window's, the resampler's and the effect chain's (filters, crossover and
 * the limiter's look-ahead). 0 for a null or uninitialised instance.
 * Thread: the one using the instance; no allocation. */
float ombrel_latency(ombrel_instance *instance);

/* Converts the whole audio file at input (WAVE, AIFF, MP3, or what else
 * libsndfile reads, mono or stereo) into output, through the same analysis
 * as ombrel_process and the post-processing of whole files. The output's
 * extension chooses what is written: ".txt" a note list, ".csv" the
 * MIDI-as-CSV text, anything else a Standard MIDI File; the last two get a
 * side file, the output's name with ".txt", of tempo, key and parts.
 * temp_dir holds the converter's named temporary file; start_ms and end_ms
 * bound the written lists (-1 for no bound). progress, when not null, is
 * called on this thread at each stage and may cancel.
 * Preconditions: an initialised instance, with the settings of a file
 * conversion made before ombrel_initialize (its recognizer switches). A
 * file at a rate outside 8000..384000 Hz is refused as one that does not
 * open, and an output that would replace the input before anything is
 * written.
 * Result: OMBREL_OK, or an OMBREL_ERROR_ code; a message on standard error
 * says what failed to open. Writing a MIDI file prints the converter's two
 * lines on standard output, and verbose instances their progress lines.
 * Thread: a worker thread (it reads and writes files and allocates), one
 * conversion writing a MIDI file at a time in the process. */
int ombrel_decode(ombrel_instance *instance, const char *input, const char *output,
                  const char *temp_dir, float start_ms, float end_ms,
                  ombrel_progress_callback progress);

/* ---- Music-theory names and helpers (used by the processor and editor) ---- */
/* Pure functions: no state, no allocation, no failure report; any thread may
 * call them, the audio thread included. Names are constant strings that live
 * as long as the program; never free them. Pitch class 0 = C .. 11 = B; a
 * note is a MIDI note number, note 60 being C4. */

/* A scale type (1 Ionian .. 7 Locrian, 0 none; only 1 major and 6 minor have
 * degrees and chords) with its tonic pitch class (-1 none). */
typedef struct {
    int32_t scale_type;
    int32_t tonic_pc;
} ombrel_tonality;

/* The chord types of the harmonisation, a subset of the 49 that
 * chord_type_name spells; -1 is no chord. */
enum {
    OMBREL_CHORD_NONE = -1,
    OMBREL_CHORD_MAJOR = 0,
    OMBREL_CHORD_MINOR = 1,
    OMBREL_CHORD_DOMINANT_SEVENTH = 2,
    OMBREL_CHORD_DIMINISHED = 3
};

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
