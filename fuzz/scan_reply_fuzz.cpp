// libFuzzer target: the worker's reply as the plug-in scanner reads it
// (KSPluginScanProtocol::parseReply and appendDescriptions), from bytes another process sent.
//
// Each description read is made into a reply again, which must read back as as many
// descriptions of the same names and files. A crash, a sanitizer report, a hang or a reply
// that does not read back is a finding.

#include "standalone/KSPluginScanProtocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto reply = KSPluginScanProtocol::parseReply (juce::MemoryBlock (data, size));

    if (reply == nullptr)
        return 0;

    juce::OwnedArray<juce::PluginDescription> descriptions;
    KSPluginScanProtocol::appendDescriptions (*reply, descriptions);

    const auto again = KSPluginScanProtocol::parseReply (KSPluginScanProtocol::makeReply (descriptions));

    if (again == nullptr)
        std::abort();

    juce::OwnedArray<juce::PluginDescription> readAgain;
    KSPluginScanProtocol::appendDescriptions (*again, readAgain);

    if (readAgain.size() != descriptions.size())
        std::abort();

    for (int i = 0; i < descriptions.size(); ++i)
        if (readAgain[i]->name != descriptions[i]->name || readAgain[i]->fileOrIdentifier != descriptions[i]->fileOrIdentifier)
            std::abort();

    return 0;
}
