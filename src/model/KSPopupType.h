#pragma once

#include <cstdint>

/**
    The kinds of popup message that the model and its parts queue for the editor
    (KSPopupController). The numbers are what producers and the editor's popup agree on: the
    editor picks the popup's lead text and buttons from them. Never renumber.
*/
enum class KSPopupType : std::uint8_t
{
    presetSystemCreationFailed = 0, ///< the preset folders could not be created
    packImageLoadFailed = 1,        ///< a chosen pack image could not be loaded
    packImportFailed = 2,           ///< a pack file could not be imported
    packExportFailed = 3,           ///< a pack could not be exported
    packAlreadyExists = 4,          ///< text: the pack name that is taken
    packImageAssignFailed = 5,      ///< text: the pack name
    presetLoadFailed = 6,           ///< text: the preset name
    presetSaveFailed = 7,           ///< text: the preset name
    presetAlreadyExists = 8,        ///< text: the preset name that is taken
    newerVersionState = 9,          ///< a state or preset was saved by a newer version
    pluginsLoadFailed = 10,         ///< text: the instruments that could not be restored, one a line
    samplesMissing = 11,            ///< text: the missing or invalid samples
    userSampleImportFailed = 12,    ///< a user sample could not be imported
    midiImportFailed = 13,          ///< text: why the MIDI file could not be imported
    blank = 14,                     ///< no lead text; only the message's own text is shown
    midiImportChoice = 15,          ///< question: how to import a dropped MIDI file
    midiImportTruncated = 16,       ///< the imported MIDI file was cut to 32 steps
    presetOverwriteQuestion = 17,   ///< question; text: the preset name
    packDeleteQuestion = 18,        ///< question; text: the pack name
    presetDeleteQuestion = 19,      ///< question; text: the preset name
    folderRemoveQuestion = 20,      ///< question; text: the folder
    pluginListQuestion = 21         ///< question (Yes/No); text: the whole question
};
