#include "midi/KSMidiMapping.h"

// The execution of bound commands. handleControlMessage() calls these on the audio thread
// for every consumed note or controller; what each command does to the model is added here
// by the command dispatch. Until then a bound command does nothing.

void KSMidiMapping::keyPressed (KSMidiCommandId, bool)
{
}

void KSMidiMapping::controllerValueChanged (KSMidiCommandId, std::uint8_t)
{
}
