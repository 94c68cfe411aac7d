#include "midi/KSMidiMapping.h"

// The commands that act on the selected and linked lanes. Filled in by the selected-lane
// command set; until then no id is one of them.

bool KSMidiMapping::selectedLaneKeyPressed (KSMidiCommandId, bool)
{
    return false;
}

bool KSMidiMapping::selectedLaneControllerValueChanged (KSMidiCommandId, std::uint8_t)
{
    return false;
}
