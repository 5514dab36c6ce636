// Keys that key sections hand to the chords and beat segments of a file.
// (Their alignment to the beat grid lives with the beat lists.)
#pragma once

#include "lists/lists.h"

// Every chord takes the key of the section it starts in (start <= time < end);
// a chord outside every section keeps its key.
void assign_section_keys(const ombrel_list *sections, ombrel_list *chords);
// Every segment that ends after a section's start and starts before its end
// takes that section's key; later sections overwrite earlier ones.
void assign_section_keys_to_segments(const ombrel_list *sections, ombrel_list *segments);
