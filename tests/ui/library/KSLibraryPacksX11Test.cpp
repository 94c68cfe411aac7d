/*
 * Drives the library page with simulated mouse input in a window on an X display and checks what
 * reaches the library model. The rig fills the library with two packs, shows the first and finds
 * tree rows on screen, so that the tests can aim at their centres. Input is queued, so messages
 * are delivered between an action and the checks that depend on it. One test drags a preset row
 * from the shown pack over both pack rows; the other types into the header's author field and
 * clicks elsewhere.
 */
#include "LibraryWindowTestSupport.h"

#include "support/KSXDisplay.h"

#include <gtest/gtest.h>

using namespace librarytest;

namespace
{
    /** The library page as a window of its own, showing pack "A" with two presets and a
        second pack "B" to drop onto.
    */
    struct PacksWindowRig : LibraryWindowRig
    {
        PacksWindowRig()
            : LibraryWindowRig ({ { "Deep", {} } }, { { "Kick", {} }, { "Hat", {} } }, [] (LibraryRig& rig)
                                {
                                    for (const auto* name : { "A", "B" })
                                    {
                                        auto pack = std::make_unique<KSPresetManager::Pack>();
                                        pack->name = name;
                                        pack->presets = name == juce::String ("A") ? KSPresetManager::PresetList { "UKick", "UHat" } : KSPresetManager::PresetList {};
                                        rig.library().addNewPack (pack);
                                    }

                                    // Index 0 shows pack A, so the list starts with A's presets
                                    // and B is the other pack to drop onto.
                                    rig.library().setBrowserFolder (KSPresetManager::FolderId::Pack, 0);
                                })
        {
        }

        KSLibraryPanel::BrowserPresetItem& packRow (int i)
        {
            return *static_cast<KSLibraryPanel::BrowserPresetItem*> (page->packsItem->getSubItem (i));
        }

        // Gives nullptr when the tree has no component for the row, or when that component has no
        // child with the ID "pack"; callers must check before aiming at it.
        juce::Component* packComponent (int i)
        {
            auto* shown = page->folderTree->getItemComponent (&packRow (i));

            for (auto* child : shown != nullptr ? shown->getChildren() : juce::Array<juce::Component*>())
                if (child->getComponentID() == "pack")
                    return child;

            return nullptr;
        }
    };
} // namespace

TEST (KSLibraryPacksX11, presetRowsDraggedOntoAnotherPackMoveThereAndTheShownPackRefusesThem)
{
    KSTEST_REQUIRE_X_DISPLAY();
    PacksWindowRig rig;
    auto& list = *rig.page->presetList;
    // The list does not keep the pack's stored order: Kick was added before Hat, yet Hat comes
    // first.
    ASSERT_EQ (rowIds (list), (std::vector<std::string> { "UHat", "UKick" }));

    auto* row = rowOf (list, *list.findItem ("UKick"));
    auto* onB = rig.packComponent (1);
    auto* onA = rig.packComponent (0);
    ASSERT_TRUE (row != nullptr && onA != nullptr && onB != nullptr);

    const auto start = rig.centreOf (*row);
    const auto hoverA = rig.centreOf (*onA) - juce::Point<float> ((float) onA->getWidth() / 4.0f, 0.0f);
    const auto end = rig.centreOf (*onB) - juce::Point<float> ((float) onB->getWidth() / 4.0f, 0.0f);

    rig.mouse (start, false);
    rig.mouse (start, true);

    // The button stays down and the eighth step lands exactly on hoverA, so the refusal is tested
    // over A's own row.
    for (int i = 1; i <= 8; ++i)
    {
        rig.mouse (start + (hoverA - start) * ((float) i / 8.0f), true);
        deliverMessages();
    }

    // The pack being shown does not take its own presets.
    ASSERT_TRUE (rig.page->isDragAndDropActive());
    EXPECT_FALSE (rig.packRow (0).dropHover);

    // The same drag goes on from A to B without a release, which shows that the refusal did not
    // end it.
    for (int i = 1; i <= 4; ++i)
    {
        rig.mouse (hoverA + (end - hoverA) * ((float) i / 4.0f), true);
        deliverMessages();
    }

    EXPECT_TRUE (rig.packRow (1).dropHover);
    rig.mouse (end, false);

    // The drag may end some time after the release, so this waits up to 20 rounds of 20 ms.
    for (int i = 0; i < 20 && rig.page->isDragAndDropActive(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    const auto& packs = rig.library.library().getPacks();
    EXPECT_EQ (packs[1]->presets, KSPresetManager::PresetList { "UKick" });
    EXPECT_EQ (packs[0]->presets, KSPresetManager::PresetList { "UHat" });
    EXPECT_FALSE (rig.packRow (1).dropHover);
    EXPECT_EQ (rowIds (list), std::vector<std::string> { "UHat" });
    // The shown pack is still shown, and nothing asked to take the preset out of it.
    EXPECT_EQ (rig.library.library().getBrowserPackIndex(), 0);
    EXPECT_TRUE (rig.library.popups().empty());
}

TEST (KSLibraryPacksX11, aClickElsewhereCommitsTheOpenEditor)
{
    KSTEST_REQUIRE_X_DISPLAY();
    PacksWindowRig rig;
    auto& header = *rig.page->packHeader;

    header.authorEditButton->triggerClick();
    deliverMessages();
    // The commit under test comes from losing the focus, so the editor must hold it first.
    ASSERT_TRUE (header.authorEditor->hasKeyboardFocus (true));
    header.authorEditor->setText ("Mara", true);

    // A press on the search field takes the focus: the author is stored as typed.
    rig.mouse (rig.centreOf (*rig.page->searchBox->editor), true);
    rig.mouse (rig.centreOf (*rig.page->searchBox->editor), false);
    deliverMessages();

    EXPECT_FALSE (header.authorEditor->isVisible());
    EXPECT_EQ (rig.library.library().getPacks()[0]->author, "Mara");
}
