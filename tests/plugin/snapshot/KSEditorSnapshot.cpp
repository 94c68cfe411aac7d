// Paints the editor of a fresh plug-in processor headless, the way the ui tests do, and
// writes it as a binary PPM (P6): the CLAP host test, which has no JUCE of its own, compares
// what the plug-in's window shows on an X server with it. With a state file (a chunk as the
// plug-in saves it) the processor loads it first, so the two paint the same lanes: a fresh
// processor generates its riffs from random seeds.
//
//   ostrel_editor_snapshot <width> <height> <file.ppm> [<state chunk>]

#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main (int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf (stderr, "usage: %s <width> <height> <file.ppm> [<state chunk>]\n", argv[0]);
        return 2;
    }

    const auto width = std::atoi (argv[1]), height = std::atoi (argv[2]);
    int result = 1;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());

        if (argc == 5)
        {
            juce::MemoryBlock chunk;

            if (! juce::File (juce::String::fromUTF8 (argv[4])).loadFileAsData (chunk) || chunk.isEmpty())
            {
                std::fprintf (stderr, "cannot read the state chunk %s\n", argv[4]);
                return 1;
            }

            processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        }

        processor.getManager().setEditorSize (width, height, false);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

        if (editor != nullptr)
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

            if (auto* file = std::fopen (argv[3], "wb"))
            {
                std::fprintf (file, "P6\n%d %d\n255\n", image.getWidth(), image.getHeight());

                for (int y = 0; y < image.getHeight(); ++y)
                {
                    for (int x = 0; x < image.getWidth(); ++x)
                    {
                        const auto c = pixels.getPixelColour (x, y);
                        const unsigned char rgb[3] { c.getRed(), c.getGreen(), c.getBlue() };
                        std::fwrite (rgb, 1, 3, file);
                    }
                }

                result = std::fclose (file) == 0 ? 0 : 1;
            }

            processor.editorBeingDeleted (editor.get());
        }
    }

    return result;
}
