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
} // namespace

// Nothing refers to this file: a link through a static archive (JUCE's plug-in targets put the
// program's objects into one) keeps it only when asked for this symbol (-u).
extern "C" const bool ksEditorFactoryRegistered = [] {
    KSEditorFactory::set (&makeEditor);
    return true;
}();
