#pragma once

#include <juce_core/juce_core.h>

/** The texts a failed generation shows the user (through the model's
    reportPatternGenerationError). The look's text constants for the same warnings refer to
    these.
*/
namespace KSGenerationMessages
{
    /** Remix dice mode on the selected lane while it has no notes. */
    inline constexpr const char* remixWithEmptySequence =
        "it is not possible to remix an empty sequence, add new steps to be able to remix them.";

    /** Smart dice mode on the selected lane while no preset is marked SMART. */
    inline constexpr const char* emptySmartList =
        "It looks like the SMART folder is empty which is required for this mode to do it's magic. \n"
        " Mark some of your presets as SMART and try again :)";

    /** The legacy genre generator found no preset with the selected genre tags. */
    inline constexpr const char* noGenrePreset =
        "No preset with the selected genres could be loaded.";

    /** A generation needed more working memory than the lane keeps for it; the lane is as
        it was.
    */
    inline constexpr const char* outOfScratchMemory =
        "This pattern could not be generated: it needs more working memory than a lane keeps for generating.";
}
