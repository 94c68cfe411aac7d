#pragma once

class KSSequencer;

/** A one-shot action that a lane runs at the start of its next step, inside its rendering.

    The performance manager installs one on the selected lane for a quantised remix key
    (KSSequencer::setRemixLoader). The lane holds only a pointer to it, published atomically,
    so installing one never races with the audio thread taking it; whatever the action needs
    it keeps itself, and it must outlive every lane it is installed on.
*/
class KSRemixLoader
{
public:
    virtual ~KSRemixLoader() = default;

    /** Runs the pending action on the lane that reached its step: audio thread, inside
        rendering, with that lane's lock held. Must not allocate or block.
    */
    virtual void runRemixLoader (KSSequencer& lane) noexcept = 0;
};
