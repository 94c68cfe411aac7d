// libFuzzer target: the object format reader and updater fed arbitrary bytes.
//
// Opens a reader over the input and walks everything it holds (properties of every
// kind, nested objects, dictionaries, structured data, nested streams in byte blocks),
// then runs the updater's parse and rewrite on the same bytes and checks that what it
// writes is a well-formed stream. The library's own errors are the expected outcome for
// damaged input; any crash, sanitizer report, hang or oversized allocation is a finding.

#include "TarnReaderWalk.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tarnwalk::walkStream (data, size);
    tarnwalk::updateStream (data, size);
    return 0;
}
