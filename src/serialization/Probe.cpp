/*
 * Gives the length of a one-character juce::String, which is 1.
 */
#include <juce_core/juce_core.h>
int ostrelProbe() { return juce::String ("x").length(); }
