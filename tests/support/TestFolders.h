#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace ostreltest
{
/** A path below the system's temporary folder that no other test process picks: ctest runs
    many test processes at once, and getNonexistentChildFile() lets two of them choose the
    same name before either has created it.
*/
inline juce::File uniqueTemporaryPath (const juce::String& prefix, const juce::String& suffix = {})
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::String ((int) ::getpid()) + "-"
                       + juce::String::toHexString (juce::Random().nextInt64()) + suffix);
}
} // namespace ostreltest
