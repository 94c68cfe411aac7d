// libFuzzer target: the plug-in browser's settings file (".kstvostrel.plugin-scan.settings")
// as KSSharedPropertiesFile reads it (through KSCheckedXml; a value that is XML is written
// back to text).
//
// Each input is the file of a new settings object. Reading must leave the file as it was;
// a save must then keep every value read and add its own, in a file that reads back. A
// crash, a sanitizer report, a hang, a file changed by reading or a value lost by a save is
// a finding.

#include "FuzzFileSupport.h"
#include "ui/browser/KSPluginBrowserSettings.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    const juce::File& settingsFile()
    {
        static const auto file = fuzzfile::useTemporaryStorage ("ostrel-browser-settings-fuzz").getChildFile (KSPluginBrowserSettings::fileName);
        return file;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto& file = settingsFile();

    if (! fuzzfile::write (file, data, size))
        return 0;

    const auto read = KSSharedPropertiesFile::readFile (file);

    {
        KSSharedPropertiesFile settings (file);

        if (settings.getAllProperties() != read)
            std::abort();
    }

    if (! fuzzfile::holds (file, data, size))
        std::abort();

    {
        KSSharedPropertiesFile settings (file);
        settings.setValue ("fuzzKey", "1");

        if (! settings.save())
            std::abort();
    }

    auto expected = read;
    expected.set ("fuzzKey", "1");
    const auto saved = KSSharedPropertiesFile::readFile (file);

    for (const auto& key : expected.getAllKeys())
        if (! saved.containsKey (key))
            std::abort();

    // The settings' change messages.
    fuzzfile::deliverMessages();
    return 0;
}
