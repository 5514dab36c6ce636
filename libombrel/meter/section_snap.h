// Key sections moved onto the beat grid: the nearest beat of level 2 or less
// (the earlier of two equally near); a section time without any such beat
// stays where it was.
#pragma once

#include "lists/lists.h"

// Start and end of every section to their nearest beats.
void snap_sections_to_beats(ombrel_list *sections, const ombrel_list *beats);
// The anchor of every section to its nearest beat.
void snap_section_anchors_to_beats(ombrel_list *sections, const ombrel_list *beats);
