#pragma once

namespace juce
{
class AudioProcessorEditor;
}

class KSProcessor;

//==============================================================================
/** How the processor builds its editor without knowing the user interface.

    The processor sits in the headless core, which never includes anything that draws; the
    editor lives in the ui layer above it. The layer that draws registers a function here
    (src/ui/editor/KSEditorFactoryRegistration.cpp does, from a static initialiser, in every
    executable and module that links the ui layer: the plug-ins, the standalone application,
    the ui tests), and KSProcessor::createEditor calls it. Where nothing is registered (the
    core's own tests, the benchmarks of the lower layers) the processor has no editor.

    set() is called before main or on the message thread; get() on the message thread.
*/
struct KSEditorFactory
{
    /** Builds an editor for the processor; the caller (the host, through JUCE) owns it. */
    using Function = juce::AudioProcessorEditor* (*) (KSProcessor&);

    static void set (Function function) noexcept;
    static Function get() noexcept;
};
