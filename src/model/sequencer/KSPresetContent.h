#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A preset as the lane's randomisers read it: its name and the whole content of its file
    (a "ksst" stream whose root holds the lane objects "sequencer-0" to "sequencer-5"),
    already in memory.
*/
struct KSPresetContent
{
    juce::String name;
    juce::MemoryBlock data;
};

/** Presets in the order of the list they come from (such as the smart list). */
using KSPresetContentList = std::vector<KSPresetContent>;
