// libFuzzer target: the plug-in scanner's request as its worker reads it
// (KSPluginScanProtocol::readRequest), from bytes another process sent.
//
// Whatever the bytes, the request read must be made again into a message that reads back
// as the same request. A crash, a sanitizer report, a hang or a request that does not read
// back is a finding.

#include "standalone/KSPluginScanProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto request = KSPluginScanProtocol::readRequest (juce::MemoryBlock (data, size));

    // A field ends at its first zero byte, so its bytes hold none. An overlong sequence
    // (F0 80 80 80) decodes to U+0000 all the same: the message must keep it byte for byte,
    // which the comparison below checks on the stored bytes.
    const auto again = KSPluginScanProtocol::readRequest (KSPluginScanProtocol::makeRequest (request.formatName, request.fileOrIdentifier));

    if (std::strcmp (again.formatName.toRawUTF8(), request.formatName.toRawUTF8()) != 0
        || std::strcmp (again.fileOrIdentifier.toRawUTF8(), request.fileOrIdentifier.toRawUTF8()) != 0)
        std::abort();

    return 0;
}
