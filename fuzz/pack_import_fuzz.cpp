// libFuzzer target: the pack import fed damaged packs.
//
// An input whose first byte is even is the whole pack file (damaged archives); one whose
// first byte is odd is a manifest "pack.ksx" (the bytes after the first), put into a sound
// archive beside a picture and three presets (damaged manifests). Each input is imported
// into one long-lived model that holds a user preset "Keep".
//
// A refused pack is the expected outcome for damaged input. Findings: any crash, sanitizer
// report, hang or oversized allocation; a refused import that changed the user folder or
// the image cache; a temporary file left behind; a stored preset lost other than by being
// replaced with a pack's complete copy; a file written outside the library's folders.

#include "FuzzModelSupport.h"
#include "model/KSPopupType.h"
#include "model/KSStorage.h"
#include "presets/KSPresetManager.h"

#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <string>

namespace
{
    using fuzzmodel::ProcessorSide;
    using fuzzmodel::check;

    using FolderContent = std::map<juce::String, std::string>;

    /** Every file below folder (hidden ones included), by path relative to it. */
    FolderContent contentOf (const juce::File& folder)
    {
        FolderContent content;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            content[file.getRelativePathFrom (folder)] = bytes.isEmpty() ? std::string()
                                                                         : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
        }

        return content;
    }

    /** One model for the whole run, on storage in a temporary folder; the calling thread is
        its message thread, so the import runs wholly on it.
    */
    struct Fixture
    {
        Fixture()
        {
            root.createDirectory();
            ::setenv (KSStorage::storageRootVariable, root.getFullPathName().toRawUTF8(), 1);

            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            model = std::make_unique<KSManager> (&side, playhead, createEmptyMidiDevices());
            library().savePreset ("UKeep", { 1, 0, 0 });
            keep = contentOf (library().getUserFolder());
            check (keep.size() == 1);
        }

        KSPresetManager& library()  { return model->getPresetManager(); }

        /** Back to one user preset "Keep", no pack, an empty image cache. */
        void reset()
        {
            while (! library().getPacks().empty())
                library().removePack (0, true);

            library().getImageCacheFolder().deleteRecursively();
            library().getImageCacheFolder().createDirectory();

            for (const auto& file : library().getUserFolder().findChildFiles (juce::File::findFiles, false, "*"))
                file.deleteFile();

            for (const auto& [name, bytes] : keep)
                library().getUserFolder().getChildFile (name).replaceWithData (bytes.data(), bytes.size());

            library().updateUserPresets();
            model->getPopupController().messages.clear();
        }

        const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getNonexistentChildFile ("ostrel-pack-import-fuzz", {}, false);
        ProcessorSide side;
        KSPlayhead playhead { side, false };
        std::unique_ptr<KSManager> model;
        FolderContent keep;
    };

    juce::MemoryBlock packWithManifest (const std::uint8_t* manifest, std::size_t size)
    {
        juce::ZipFile::Builder builder;
        const auto add = [&builder] (const juce::String& name, const void* data, std::size_t numBytes)
        {
            builder.addEntry (new juce::MemoryInputStream (data, numBytes, true), 0, name, juce::Time (2024, 0, 1, 0, 0));
        };

        static const std::uint8_t png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        add ("cover.png", png, sizeof (png));
        add ("_presets/p0.ksp", "ksst-zero", 9);
        add ("_presets/p1.ksp", "ksst-one", 8);
        add ("_presets/p2.ksp", "ksst-two", 8);
        add ("pack.ksx", manifest, size);

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    auto& library = fixture.library();

    const auto bytes = size > 0 && (data[0] & 1) != 0 ? packWithManifest (data + 1, size - 1)
                                                      : juce::MemoryBlock (data, size);
    const auto packFile = fixture.root.getChildFile ("input.ospack");
    check (packFile.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto rootBefore = fixture.root.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    const auto imagesBefore = contentOf (library.getImageCacheFolder());

    library.importPackOnThisThread (packFile);

    // A pack that would replace "Keep" asks first: the input's size chooses the answer. Once
    // the question is gone, so are the files staged for it.
    auto& popups = fixture.model->getPopupController().messages;

    for (std::size_t i = 0; i < popups.size(); ++i)
    {
        if (popups[i].type == KSPopupType::presetOverwriteQuestion && popups[i].resultCallback)
        {
            const auto answer = popups[i].resultCallback;
            popups.clear();
            answer ((size & 2) != 0 ? 1 : 0);
            break;
        }
    }

    popups.clear();

    const auto user = contentOf (library.getUserFolder());

    // Nothing hidden (a temporary file) stays, and nothing new appears beside the folders.
    for (const auto& [name, content] : user)
        check (! name.startsWithChar ('.'));

    for (const auto& [name, content] : contentOf (library.getImageCacheFolder()))
        check (! name.startsWithChar ('.'));

    check (fixture.root.findChildFiles (juce::File::findFilesAndDirectories, false, "*") == rootBefore);

    if (library.getPacks().empty())
    {
        // Refused: the library's files are as they were.
        check (user == fixture.keep);
        check (contentOf (library.getImageCacheFolder()) == imagesBefore);
    }
    else
    {
        // Imported: every user preset is "Keep" as it was, or one of the pack's presets.
        const auto& pack = *library.getPacks().front();

        for (const auto& [name, content] : user)
        {
            const auto id = "U" + juce::File::createFileWithoutCheckingPath ("/" + name).getFileNameWithoutExtension();
            check (pack.presets.count (id) > 0 || fixture.keep.count (name) > 0);

            if (pack.presets.count (id) == 0)
                check (fixture.keep.at (name) == content);
        }
    }

    fixture.reset();
    return 0;
}
