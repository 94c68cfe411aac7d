#pragma once

#include <cstdint>
#include <set>

/** How a lane's scale finds a user scale type (id above 67) without depending on the model
    layer that keeps the process-wide user-scale list. The list registers itself with
    setInstance() when it is created and unregisters (nullptr) when it is destroyed; until
    then no user scale exists.
*/
class KSUserScaleLookup
{
public:
    virtual ~KSUserScaleLookup() = default;

    /** Copies the semitones of the first user scale with this id into notes and returns
        true; returns false and leaves notes unchanged when there is none.
    */
    virtual bool findUserScaleNotes (std::uint16_t id, std::set<std::uint8_t>& notes) const = 0;

    /** The semitones of the first user scale with this id as bits 0-11 (semitone s is bit
        s); 0 when there is none. A lane's scale calls this, also on the audio thread, so a
        lookup that can answer without allocating or waiting overrides it; this default
        asks findUserScaleNotes() and allocates.
    */
    virtual std::uint16_t findUserScaleMask (std::uint16_t id) const;

    /** The registered lookup, or nullptr. Any thread. */
    static const KSUserScaleLookup* getInstance() noexcept;

    /** Registers the process-wide lookup (nullptr to unregister). */
    static void setInstance (const KSUserScaleLookup* lookup) noexcept;
};
