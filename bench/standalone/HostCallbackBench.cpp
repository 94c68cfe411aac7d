// The standalone host's audio callback against processBlock called directly: what the holder
// and its player add to every device block (silent input, MIDI collection, channel set-up,
// the two locks). The processor does nothing, so the difference is the host's own cost.
// Goal: under 0.05 % of a 64-sample block at 48 kHz (667 ns).

#include "standalone/host/FakeAudioDevice.h"
#include "support/PlainTestProcessor.h"

#include "audio/KSProcessor.h"
#include "standalone/host/KSStandaloneHolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
struct IdleProcessor : kstest::PlainTestProcessor
{
    IdleProcessor() : kstest::PlainTestProcessor (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo())) {}
    const juce::String getName() const override { return "Idle"; }
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override { benchmark::DoNotOptimize (audio.getWritePointer (0)); }
};

constexpr int blockSize = 64;

void BM_ProcessBlockDirectly (benchmark::State& state)
{
    IdleProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, blockSize);
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.processBlock (audio, midi);
    }
}

void BM_HolderCallback (benchmark::State& state)
{
    IdleProcessor processor;
    kstest::FakeAudioDevice* device = nullptr;
    {
        KSStandaloneHolder holder (std::make_unique<kstest::FakeAudioDeviceType> (&device));
        auto setup = holder.deviceManager.getAudioDeviceSetup();
        setup.bufferSize = blockSize;
        holder.deviceManager.setAudioDeviceSetup (setup, false);
        holder.player.setProcessor (&processor);

        juce::AudioBuffer<float> outputs (2, blockSize);
        for (auto _ : state)
            holder.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, blockSize, {});

        holder.player.setProcessor (holder.processor.get());
    }
}
} // namespace

BENCHMARK (BM_ProcessBlockDirectly);
BENCHMARK (BM_HolderCallback);

int main (int argc, char** argv)
{
    // The holder's processor reads and writes the storage folder: a temporary one, not the user's.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ostrel-bench-host-" + juce::String::toHexString (juce::Random().nextInt64()));
    root.createDirectory();
    ::setenv ("OSTREL_STORAGE_ROOT", root.getFullPathName().toRawUTF8(), 1);
    ::setenv ("DISPLAY", ":65500", 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    root.deleteRecursively();
    return result;
}
