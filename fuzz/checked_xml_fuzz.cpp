// libFuzzer target: the check in front of JUCE 7.0.5's XML parser (KSCheckedXml), which every
// reader of XML from outside the program goes through.
//
// Each input is checked and, when the check passes it, parsed, on a thread whose stack is far
// smaller than a process's main thread's (as a host's worker threads can be), so that a
// document nested deeper than the parser's recursion fits overflows it. A crash, a sanitizer
// report, a stack overflow or a hang (the parser looping) is a finding; so is a document
// the check passed whose elements are nested deeper than KSCheckedXml::maximumDepth.
//
// The dictionary (fuzz/corpus/checked_xml.dict, -dict=) holds XML's tokens: declarations,
// comments, processing instructions, references, quotes.

#include "model/sequencer/KSCheckedXml.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>

namespace
{
    /** The stack of the parsing thread (a worker thread's as some hosts make them): the
        parser's recursion for KSCheckedXml::maximumDepth levels fits it (about 1.7 KiB a level
        with the sanitizers' frames), the few thousand levels of an input of 8 KiB do not.
    */
    constexpr std::size_t stackBytes = 1024 * 1024;

    struct Input
    {
        const std::uint8_t* data;
        std::size_t size;
    };

    int depthOf (const juce::XmlElement& element)
    {
        int deepest = 0;

        for (const auto* child : element.getChildIterator())
            if (! child->isTextElement())
                deepest = std::max (deepest, depthOf (*child));

        return deepest + 1;
    }

    void* parse (void* argument)
    {
        const auto& input = *static_cast<const Input*> (argument);

        if (const auto xml = KSCheckedXml::parse (input.data, input.size))
            if (depthOf (*xml) > KSCheckedXml::maximumDepth)
                std::abort();

        if (const auto outer = KSCheckedXml::parse (input.data, input.size, true))
            if (outer->getNumChildElements() != 0)
                std::abort();

        return nullptr;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Input input { data, size };
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, stackBytes);
    pthread_t thread;

    if (pthread_create (&thread, &attributes, parse, &input) != 0)
        std::abort();

    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);
    return 0;
}
