// Every variable-length result of the library is a doubly linked list of
// heap nodes that own their records.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "ombrel.h"

typedef struct ombrel_node {
    struct ombrel_node *prev;
    struct ombrel_node *next;
    void *data;
} ombrel_node;

// count is 0 exactly when head and tail are null.
typedef struct ombrel_list {
    ombrel_node *head;
    ombrel_node *tail;
    uint64_t count;
} ombrel_list;

// Times and durations are milliseconds from the start of the analysed audio.
typedef struct {
    float onset;
    float duration;
    int32_t note;
    float level; // 0..1; the beat conversion stores a velocity 0..127 here
} ombrel_note;

typedef struct {
    float onset;
    float duration;
    uint8_t note; // OMBREL_NO_NOTE for a rest
    float level;  // largest activation over the note
    int32_t line; // 0 for notes 60 and above, 1 below, -1 for a rest
} ombrel_recognized_note;

typedef struct {
    int32_t type; // OMBREL_NOTE_OFF or OMBREL_NOTE_ON
    float time;
    int32_t note;
    float level;
} ombrel_note_event;

typedef struct {
    float time;
    int32_t tempo; // BPM of the tempo state at that beat
    int32_t level; // 2 the beat, 3 and 4 subdivisions, 1 and 0 groupings
    uint8_t note;  // 24
    uint8_t velocity;
} ombrel_beat;

typedef struct {
    float start;
    float end;
    float anchor; // the start, moved to the nearest beat of level 2 or less
    ombrel_key key;
} ombrel_section;

typedef struct {
    float time;
    float duration;
    int32_t type; // chord type 0..48, -1 none
    int32_t root; // pitch class, -1 none
    int32_t tone_count;
    uint32_t tone_mask; // bit t: the tone t semitones above the root sounds
    int32_t quality;    // 0 major .. 5 dominant, -1 other
    float level;
    int32_t metrical_level; // -1 unknown
    ombrel_key key;         // {-1, -1} until sections assign it
    int32_t degree;         // scale degree of the root, 0 unknown
} ombrel_chord;

typedef struct {
    float values[12]; // from C
    int32_t size;     // 12
} pitch_class_profile;

typedef struct {
    float start;
    float end;
    int32_t level; // level of the beat that starts it
    ombrel_key key;
    pitch_class_profile profile;
    ombrel_list *chords; // of ombrel_chord
} ombrel_segment;

typedef int (*ombrel_comparator)(const void *a, const void *b);

ombrel_node *new_node(ombrel_node *prev, ombrel_node *next, void *data);
void free_node(ombrel_node *node);
// A fresh copy of the record; the links are copied too, so append_node must
// overwrite them.
ombrel_node *copy_node(const ombrel_node *node, size_t record_size);
ombrel_list *new_list(ombrel_node *head, ombrel_node *tail, uint64_t count);
void clear_list(ombrel_list *list);
void free_list(ombrel_list *list);
ombrel_node *append_node(ombrel_list *list, ombrel_node *node);
ombrel_node *append_copies(ombrel_list *list, const ombrel_list *other, size_t record_size);
void remove_node(ombrel_list *list, ombrel_node *node);
ombrel_node *last_node(const ombrel_list *list);
bool sort_list(ombrel_list *list, ombrel_comparator compare);

// The two note layouts differ (an int32 note against a byte), so each has its
// own comparator over the same order: onset up, duration down, note up,
// level down.
int compare_notes(const void *a, const void *b);
int compare_recognized_notes(const void *a, const void *b);
// Time up; at equal times a note-off precedes a note-on.
int compare_events(const void *a, const void *b);

ombrel_note *new_note(float onset, float duration, int32_t note, float level);
// end_ms -1 means no end. Unsorted; the writer sorts with compare_events.
ombrel_list *notes_to_events(const ombrel_list *notes, float start_ms, float end_ms);
ombrel_list *melody_transpose_notes(const ombrel_list *notes, int32_t transposition);
ombrel_list *beats_to_notes(const ombrel_list *beats, float default_duration, float start_ms,
                            bool until_next_beat);
ombrel_list *create_single_section(float start_ms, float end_ms, float anchor_ms, ombrel_key key);
ombrel_key main_key(const ombrel_list *sections);
