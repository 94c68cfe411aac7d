#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kstest
{
/** A processor for tests and benchmarks that need one of their own: the buses it is given, MIDI in and out, no
    editor, one program and no state. Subclasses give the name and the block.
*/
struct PlainTestProcessor : juce::AudioProcessor
{
    explicit PlainTestProcessor (const BusesProperties& buses) : juce::AudioProcessor (buses) {}

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace kstest
