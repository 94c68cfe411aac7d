// libFuzzer target: the known-plug-in list file (".kstvostrel.pgl") as the plug-in manager
// reads it when it is built (KSPluginManager, through KSCheckedXml and JUCE's
// KnownPluginList::recreateFromXml).
//
// Each input is the list file of a new manager. Reading must leave the file as it was; a
// list that was read is saved and must read back as the same plug-ins. A crash, a
// sanitizer report, a hang, a file changed by reading or a list that does not read back is
// a finding.

#include "FuzzFileSupport.h"
#include "standalone/KSPluginManager.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    struct Fixture
    {
        KSPluginManager::Options options (const juce::File& file) const
        {
            KSPluginManager::Options o;
            o.listFile = file;
            o.searchPath = juce::FileSearchPath();
            return o;
        }

        const juce::File root = fuzzfile::useTemporaryStorage ("ostrel-known-plugins-fuzz");
        const juce::File listFile = root.getChildFile (".kstvostrel.pgl");
        const juce::File savedFile = root.getChildFile ("saved.pgl");
    };

    juce::StringArray typeNames (const juce::KnownPluginList& list)
    {
        juce::StringArray names;

        for (const auto& type : list.getTypes())
            names.add (type.fileOrIdentifier + "|" + type.name);

        return names;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;

    if (! fuzzfile::write (fixture.listFile, data, size))
        return 0;

    juce::StringArray names;

    {
        KSPluginManager manager (fixture.options (fixture.listFile));
        names = typeNames (manager.knownPluginList);
    }

    if (! fuzzfile::holds (fixture.listFile, data, size))
        std::abort();

    if (! names.isEmpty())
    {
        (void) fixture.savedFile.deleteFile();

        {
            // A manager of the list read, saved to a file of its own.
            KSPluginManager source (fixture.options (fixture.listFile));
            KSPluginManager target (fixture.options (fixture.savedFile));
            target.knownPluginList.recreateFromXml (*source.knownPluginList.createXml());

            if (! target.savePluginList())
                std::abort();
        }

        KSPluginManager again (fixture.options (fixture.savedFile));

        if (typeNames (again.knownPluginList) != names)
            std::abort();
    }

    // The list's change messages.
    fuzzfile::deliverMessages();
    return 0;
}
