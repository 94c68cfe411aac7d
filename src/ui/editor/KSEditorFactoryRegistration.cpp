#include "audio/KSEditorFactory.h"
#include "audio/KSProcessor.h"
#include "ui/editor/KSEditor.h"

// The processor builds its editor through this factory: whatever links the ui layer (the
// plug-ins, the standalone application, the ui tests) has an editor.
namespace
{
juce::AudioProcessorEditor* makeEditor (KSProcessor& processor)
{
    return new KSEditor (processor);
}

[[maybe_unused]] const bool registered = [] {
    KSEditorFactory::set (&makeEditor);
    return true;
}();
} // namespace
