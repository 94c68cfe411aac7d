#pragma once

#include <cstdint>

/**
    The editor's lock mode: whether note edits in the piano roll edit notes or their lock flags.
    Kept per plug-in instance by the model (KSManager::setLockMode). Stored as one byte in the
    state; never renumber.
*/
enum class KSLockMode : std::uint8_t
{
    normalEditing = 0,
    lockEditing = 1
};
