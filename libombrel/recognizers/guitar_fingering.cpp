/*
 * Chooses a string and fret for each sounding note by a shortest-path search over the positions
 * that can play it. guitar_fingering_assign drives a frame: it collects candidates in ascending
 * pitch, computes path costs between all pairs, lets guitar_fingering_search score whole shapes
 * and has guitar_fingering_write store the winner. The stored frets, hand position and time carry
 * over to the next frame, where they set the price of moving the hand. Without a note-on, strings
 * are only released.
 */
#include "recognizers/guitar_fingering.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/numeric.h"

#include "base/allocate.h"

namespace {

// Rows are position_count wide even when fewer candidates are in use, so both matrices must be
// read and written with this stride.
int32_t *cell(const guitar_fingering *f, int32_t *matrix, int32_t r, int32_t s)
{
    return matrix + static_cast<size_t>(r) * static_cast<size_t>(f->position_count) +
           static_cast<size_t>(s);
}

// Frets per string of the candidates of a path, in path order: a string
// already taken keeps its fret unless the later candidate started later.
void frets_of_path(const guitar_fingering *f, const int32_t *path, int32_t length, int32_t *frets)
{
    float onsets[FINGERING_MAX_STRINGS];
    for (int32_t i = 0; i < FINGERING_MAX_STRINGS; ++i) {
        frets[i] = -1;
        onsets[i] = 0.0f;
    }
    for (int32_t k = 0; k < length; ++k) {
        const fingering_candidate *c = &f->candidates[path[k]];
        const int32_t index = c->string - 1;
        // Frets 5 and 7 met in that order on one string with onsets 100 and 140 leave 7; with
        // equal onsets 5 stays.
        if (frets[index] == -1 || c->onset > onsets[index]) {
            frets[index] = c->fret;
            onsets[index] = c->onset;
        }
    }
}

// The sounding notes (not dropped) as candidates on every string that
// reaches them; returns the note count and the candidate count.
void collect_candidates(guitar_fingering *f, int32_t *note_count, int32_t *candidate_count,
                        uint8_t *lowest, uint8_t *highest)
{
    int32_t notes = 0;
    int32_t count = 0;
    for (int32_t note = f->lowest_note; note <= f->highest_note; ++note) {
        const multi_pitch_note_state *s = &f->note_states[note - f->lowest_note];
        if (!s->sounding || s->dropped) continue;
        if (notes == 0) *lowest = static_cast<uint8_t>(note);
        *highest = static_cast<uint8_t>(note);
        // The tuning starts at the lowest string, the string numbers at the highest. With six
        // strings tuned from 40 and 45 upwards, note 45 becomes string 6 fret 5 and string 5 open.
        for (int32_t k = 0; k < f->string_count && count < f->position_count; ++k) {
            const int32_t fret = note - static_cast<int32_t>(f->tuning[k]);
            if (fret < 0 || fret > f->fret_count) continue;
            f->candidates[count++] = {notes, f->string_count - k, fret, s->onset_ms,
                                      static_cast<uint8_t>(note)};
        }
        // A note that no string reaches still counts. No path can then visit enough notes, so the
        // search fails instead of leaving the note out silently.
        ++notes;
    }
    *note_count = notes;
    *candidate_count = count;
}

// Cost of stepping from r to s. Neighbouring notes go to a higher-pitched string for the string
// distance plus the fret distance: string 6 fret 3 to string 5 fret 2 costs 1 + 1 = 2. A step that
// touches an open string is free, since it needs no stretch.
int32_t edge_cost(const fingering_candidate *r, const fingering_candidate *s, int32_t notes)
{
    if (r->note == s->note) return r == s ? 0 : FINGERING_NO_EDGE;
    if (abs(r->ordinal - s->ordinal) != 1) return FINGERING_NO_EDGE;
    if (s->string < r->string) {
        if (r->fret == 0 || s->fret == 0) return 0;
        return abs(s->string - r->string) + abs(s->fret - r->fret);
    }
    // With at most two notes sounding, both may share a string up to three frets apart;
    // frets_of_path then keeps just one of them.
    if (s->string == r->string && notes <= 2) {
        const int32_t d = abs(s->fret - r->fret);
        return d <= 3 ? d : FINGERING_NO_EDGE;
    }
    return FINGERING_NO_EDGE;
}

// Floyd-Warshall over the candidates, cubic in their number. next_hop begins as the direct step
// and takes the first step of any cheaper route, which lets the search walk a path forwards. Two
// missing edges add up to 2000000, which fits an int32_t and never undercuts a direct entry.
void shortest_paths(guitar_fingering *f, int32_t candidates, int32_t notes)
{
    for (int32_t r = 0; r < candidates; ++r) {
        for (int32_t s = 0; s < candidates; ++s) {
            *cell(f, f->costs, r, s) = edge_cost(&f->candidates[r], &f->candidates[s], notes);
            *cell(f, f->next_hop, r, s) = s;
        }
    }
    for (int32_t k = 0; k < candidates; ++k) {
        for (int32_t i = 0; i < candidates; ++i) {
            // The cost from k to itself is 0, so this entry cannot change during round k and one
            // read is enough.
            const int32_t ik = *cell(f, f->costs, i, k);
            for (int32_t m = 0; m < candidates; ++m) {
                const int32_t through = ik + *cell(f, f->costs, k, m);
                if (through < *cell(f, f->costs, i, m)) {
                    *cell(f, f->costs, i, m) = through;
                    *cell(f, f->next_hop, i, m) = *cell(f, f->next_hop, i, k);
                }
            }
        }
    }
}

void release_strings(guitar_fingering *f, const ombrel_event *events, int32_t event_count)
{
    for (int32_t i = 0; i < f->string_count; ++i) {
        if (f->string_frets[i] == -1) continue;
        // string_frets starts at the highest string and the tuning at the lowest, so with six
        // strings i = 5 reads tuning[0].
        const int32_t note =
            static_cast<int32_t>(f->tuning[f->string_count - 1 - i]) + f->string_frets[i];
        for (int32_t e = 0; e < event_count; ++e) {
            if (events[e].type == OMBREL_NOTE_OFF && static_cast<int32_t>(events[e].note) == note) {
                f->string_frets[i] = -1;
                break;
            }
        }
    }
}

} // namespace

// The tuning and note states are kept as pointers and must outlive the recognizer.
guitar_fingering *guitar_fingering_open(const uint8_t *tuning, int32_t string_count,
                                        int32_t fret_count, uint8_t lowest_note,
                                        uint8_t highest_note,
                                        const multi_pitch_note_state *note_states, bool bypass)
{
    if (!tuning) return nullptr;
    if (string_count < 1 || string_count > FINGERING_MAX_STRINGS) return nullptr;
    if (fret_count < 0 || highest_note < lowest_note) return nullptr;
    // Every open string must lie in the range the note states cover.
    for (int32_t k = 0; k < string_count; ++k) {
        if (tuning[k] < lowest_note || tuning[k] > highest_note) return nullptr;
    }
    guitar_fingering *f = allocate_or_exit<guitar_fingering>(1, "guitar_fingering_open");
    f->bypass = bypass;
    f->tuning = tuning;
    f->string_count = string_count;
    f->fret_count = fret_count;
    f->position_count = string_count * (fret_count + 1);
    f->lowest_note = lowest_note;
    f->highest_note = highest_note;
    f->note_states = note_states;
    f->time_constant_ms = 1000.0f;
    f->max_fret_span = 3;
    f->max_total_span = string_count + 2;
    const char *name = "guitar_fingering_initialize";
    const size_t p = static_cast<size_t>(f->position_count);
    f->candidates = allocate_or_exit<fingering_candidate>(p, name);
    // Memory grows with the square of the positions: 6 strings and 22 frets make 138 positions and
    // 19044 entries per matrix.
    f->costs = allocate_or_exit<int32_t>(p * p, name);
    f->next_hop = allocate_or_exit<int32_t>(p * p, name);
    // A path is followed one step past the note count before it is refused.
    f->path = allocate_or_exit<int32_t>(p + 1, name);
    f->best_path = allocate_or_exit<int32_t>(p + 1, name);
    f->allocated = true;
    guitar_fingering_clear(f);
    return f;
}

// The caller's pointer is cleared, so a second close returns false and frees nothing.
bool guitar_fingering_close(guitar_fingering **f)
{
    if (!f || !*f) return false;
    guitar_fingering *g = *f;
    if (g->allocated) {
        free(g->candidates);
        free(g->costs);
        free(g->next_hop);
        free(g->path);
        free(g->best_path);
    }
    free(g);
    *f = nullptr;
    return true;
}

bool guitar_fingering_clear(guitar_fingering *f)
{
    if (!f) return false;
    for (int32_t i = 0; i < FINGERING_MAX_STRINGS; ++i) f->string_frets[i] = -1;
    f->hand_position = -1;
    f->last_time_ms = 0.0f;
    f->status = 0;
    return true;
}

// False can mean an unusable call, a frame without note-on, no notes, too many notes or a failed
// search; only the last sets the status to 1. After a failed search the previous shape, hand
// position and time stay as they were.
bool guitar_fingering_assign(guitar_fingering *f, const ombrel_event *events, int32_t event_count,
                             float now_ms)
{
    if (!f || !events || event_count <= 0 || !f->allocated || !f->note_states || f->bypass)
        return false;
    bool note_on = false;
    // A note-on at level 0 does not count as one.
    for (int32_t e = 0; e < event_count && !note_on; ++e)
        note_on = events[e].type == OMBREL_NOTE_ON && events[e].level != 0.0f;
    if (!note_on) {
        release_strings(f, events, event_count);
        return false;
    }
    f->status = 0;
    int32_t notes, candidates;
    uint8_t lowest = 0, highest = 0;
    collect_candidates(f, &notes, &candidates, &lowest, &highest);
    if (notes == 0 || notes > f->string_count) return false;
    shortest_paths(f, candidates, notes);
    // The weight of hand movement depends on the time since the last fingering that was written.
    float decay = decay_factor(f->time_constant_ms, now_ms - f->last_time_ms);
    // A clock that ran backwards (or is not a number) weighs hand movement as
    // if no time had passed.
    if (!(decay <= 1.0f)) decay = 1.0f;
    if (!guitar_fingering_search(f, notes, candidates, lowest, highest, decay)) {
        f->status = 1;
        return false;
    }
    guitar_fingering_write(f, now_ms);
    return true;
}

// Tries each position of the lowest note against each of the highest, walks the cheapest path
// between them and adds the cost of the whole shape. string_frets is left alone, so a failed
// search does no harm to the current shape.
bool guitar_fingering_search(guitar_fingering *f, int32_t note_count, int32_t candidate_count,
                             uint8_t lowest, uint8_t highest, float decay)
{
    int32_t best = FINGERING_NO_EDGE;
    bool found = false;
    for (int32_t start = 0; start < candidate_count; ++start) {
        if (f->candidates[start].note != lowest) continue;
        for (int32_t end = 0; end < candidate_count; ++end) {
            if (f->candidates[end].note != highest) continue;
            int32_t length = 1;
            int32_t g = 0;
            int32_t at = start;
            f->path[0] = start;
            while (at != end && length <= note_count) {
                const int32_t next = *cell(f, f->next_hop, at, end);
                g += *cell(f, f->costs, at, next);
                at = next;
                f->path[length++] = at;
            }
            // Each valid step moves to a neighbouring note, so a path of exactly note_count
            // positions from lowest to highest plays every note once.
            if (at != end || length != note_count) continue;

            int32_t frets[FINGERING_MAX_STRINGS];
            frets_of_path(f, f->path, length, frets);
            int32_t fretted = 0, min_fret = 0, max_fret = 0, min_index = 0, max_index = 0;
            for (int32_t i = 0; i < FINGERING_MAX_STRINGS; ++i) {
                if (frets[i] <= 0) continue;
                if (fretted == 0 || frets[i] < min_fret) min_fret = frets[i];
                if (fretted == 0 || frets[i] > max_fret) max_fret = frets[i];
                if (fretted == 0) min_index = i;
                max_index = i;
                ++fretted;
            }
            // Low frets, high-pitched strings and few fretted notes are cheaper. Frets 3, 2, 0, 1,
            // 0 on strings 5 to 1 have a path cost of 2; lowest fret 1, index 1 and three fretted
            // notes make 7. The span of 2 frets and 3 strings adds 5, giving 12. Coming from no
            // hand position at full weight adds 10 * 2, for a total of 32.
            if (fretted >= 1) g += min_fret + min_index + fretted;
            if (fretted >= 2) {
                const int32_t span = max_fret - min_fret;
                const int32_t total = span + (max_index - min_index);
                if (span > f->max_fret_span || total > f->max_total_span) continue;
                g += total;
            }
            // An all-open shape counts as position -1, so it is free to reach from no position but
            // costs 60 from fret 5 at full weight.
            const int32_t hand_fret = fretted >= 1 ? min_fret : -1;
            g += static_cast<int32_t>(
                roundf(10.0f * static_cast<float>(abs(hand_fret - f->hand_position)) * decay));
            // best starts at the price of a missing edge, so a path that uses one cannot win. Ties
            // keep the shape found first.
            if (g < best) {
                best = g;
                found = true;
                f->best_length = length;
                // The next pair reuses path, so the winner needs its own copy.
                for (int32_t k = 0; k < length; ++k) f->best_path[k] = f->path[k];
            }
        }
    }
    return found;
}

// Call it only after a successful search, which fills best_path. All strings are rewritten, so
// those outside the new path become unplayed.
void guitar_fingering_write(guitar_fingering *f, float now_ms)
{
    frets_of_path(f, f->best_path, f->best_length, f->string_frets);
    f->hand_position = -1;
    for (int32_t i = 0; i < f->string_count; ++i) {
        const int32_t fret = f->string_frets[i];
        if (fret > 0 && (f->hand_position == -1 || fret < f->hand_position))
            f->hand_position = fret;
    }
    f->last_time_ms = now_ms;
}

// The pointer leads into the recognizer: its contents change with later assignments and it ends
// with close.
const int32_t *guitar_fingering_frets(const guitar_fingering *f)
{
    return f ? f->string_frets : nullptr;
}

// The position of the shape that sounds now: released strings leave no
// position, although the hand (which the next search starts from) stays put.
int32_t guitar_fingering_position(const guitar_fingering *f)
{
    if (!f) return -1;
    int32_t lowest = -1;
    for (int32_t i = 0; i < f->string_count && i < FINGERING_MAX_STRINGS; ++i) {
        const int32_t fret = f->string_frets[i];
        if (fret > 0 && (lowest == -1 || fret < lowest)) lowest = fret;
    }
    return lowest;
}

int32_t guitar_fingering_status(const guitar_fingering *f) { return f ? f->status : 0; }
