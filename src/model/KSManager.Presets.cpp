/*
 * Answers the lanes' questions about genre randomisation from the preset library, with a default
 * setting or false while presetManager is null.
 */
#include "model/KSManager.h"

#include "presets/KSPresetManager.h"

//== The preset library's share of pattern generation

KSSequencerHost::GenreRandomization KSManager::getGenreRandomization() const
{
    if (presetManager == nullptr)
        return {};

    return { presetManager->isGenreRandomizationEnabled(), presetManager->getSelectedGenreTags() };
}

bool KSManager::loadRandomGenrePreset (std::uint8_t laneIndex, std::uint8_t genreTag)
{
    return presetManager != nullptr && presetManager->loadRandomPreset (laneIndex, genreTag);
}
