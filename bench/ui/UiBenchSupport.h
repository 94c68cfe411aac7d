#pragma once

// What the benches of the editor's lists hold before their list: JUCE's GUI, the image store
// the rows draw from (held as an editor holds it) and a model's stand-in processor side.

#include "../BenchModelSupport.h"

#include "ui/look/KSImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace benchsupport
{
    struct UiListProcess
    {
        /** Gives the process its own scratch storage folder, named folderName. */
        explicit UiListProcess (const char* folderName) { prepareModelProcess (folderName); }

        /** A model on this process's stand-in processor side, with no MIDI devices. */
        std::unique_ptr<KSManager> makeModel() { return std::make_unique<KSManager> (&side, playhead, createEmptyMidiDevices()); }

        juce::ScopedJuceInitialiser_GUI gui;
        struct ImageStore
        {
            ImageStore() { KSImages::retain(); }
            ~ImageStore() { KSImages::release(); }
        } images;
        ProcessorSide side;
        KSPlayhead playhead { side, true };
    };
} // namespace benchsupport
