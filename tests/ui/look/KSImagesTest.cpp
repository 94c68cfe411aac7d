/*
 * Tests a process-wide image store that counts its users, together with the functions that fill
 * its map, look up style cards and draw icons in one colour. The loading and drawing tests fill a
 * local map from a small table of named resources, passing its names, its count and a lookup
 * function to loadImages. Tests that touch the shared store own a FreeStoreAfterwards, because the
 * first test demands a store that is not loaded and an earlier failure must not leak into it.
 * Pointers taken from the shared store hold until the last user releases it.
 */
#include "ui/look/KSImages.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSResourceTableDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Frees the shared store after a test that left it loaded. */
struct FreeStoreAfterwards
{
    // Runs on every way out of a test, including the early return of a failed ASSERT, so the next
    // test finds the store unloaded.
    ~FreeStoreAfterwards()
    {
        // Each release takes one user away, so the loop ends at zero however many users the test
        // left behind.
        while (KSImages::getNumUsers() > 0)
            KSImages::release();
        // A store loaded through images() alone has no user, so the loop above never runs for it.
        // Freeing happens when the count falls from one to zero, hence the retain just before the
        // release.
        if (KSImages::isLoaded())
        {
            KSImages::retain();
            KSImages::release();
        }
    }
};

// Names as they stand in a resource table. loadImages cuts the last four characters to make the
// key, so "HookRiffs1600_png" is stored under "HookRiffs1600".
const char* const styleCardNames[] = { "BassHooks1600_png", "GuitarandHybrid1600_png", "HookRiffs1600_png", "Hybrid1600_png",
                                       "LeadArps1600_png", "Neon_Drive1600_png", "Pulse1600_png", "Rubycon_Loop1600_png" };
} // namespace

TEST (KSImages, retainAndReleaseCountUsersAndTheLastReleaseFreesTheStore)
{
    // Declared before the first assertion so that it exists when one of them ends the test.
    FreeStoreAfterwards cleanUp;
    ASSERT_FALSE (KSImages::isLoaded());

    KSImages::retain();
    KSImages::retain();
    KSImages::release();
    EXPECT_TRUE (KSImages::isLoaded());
    EXPECT_EQ (KSImages::getNumUsers(), 1);

    // The count goes from 1 to 0 here, and that step frees the images.
    KSImages::release();
    EXPECT_FALSE (KSImages::isLoaded());

    KSImages::release(); // no users: changes nothing
    EXPECT_EQ (KSImages::getNumUsers(), 0);
    EXPECT_FALSE (KSImages::isLoaded());

    // images() loads without counting a user; it stays loaded until a retain/release pair.
    KSImages::images();
    EXPECT_TRUE (KSImages::isLoaded());
    EXPECT_EQ (KSImages::getNumUsers(), 0);
    KSImages::retain();
    KSImages::release();
    EXPECT_FALSE (KSImages::isLoaded());
}

TEST (KSImages, theStoreLoadsOnceForConcurrentUsers)
{
    // The threads below retain and never release, so four users are left for this object to take
    // away.
    FreeStoreAfterwards cleanUp;
    std::vector<std::unique_ptr<std::thread>> threads;
    std::atomic<int> sameMap { 0 };
    // Loads the store on this thread before the others start. Each thread then compares its own
    // map address with this one, and as nobody releases in between, the address stays valid.
    const auto* first = &KSImages::images();
    for (int i = 0; i < 4; ++i)
        threads.push_back (std::make_unique<std::thread> ([&]
                                                          {
                                                              KSImages::retain();
                                                              // Four threads may add at the same moment, so the
                                                              // sum has to be atomic.
                                                              sameMap += &KSImages::images() == first ? 1 : 0;
                                                          }));
    // The threads use locals by reference, so they must have ended before the results are read and
    // the locals go away.
    for (auto& t : threads)
        t->join();
    EXPECT_EQ (sameMap.load(), 4);
    EXPECT_EQ (KSImages::getNumUsers(), 4);
}

TEST (KSImages, loadImagesKeysByNameWithoutEndingAndSkipsWhatItCannotUse)
{
    // Six entries, of which three can be used: an SVG, a PNG with its ending in capitals, and a
    // name that is nothing but an ending. The others fail for three different reasons: the wrong
    // ending, no data for the name, and data that does not parse.
    kstest::ResourceTableDouble table;
    table.add ("ArrowLightDownActive_svg", kstest::ResourceTableDouble::svgSquareAndCircle (24));
    table.add ("Logo_PNG", kstest::ResourceTableDouble::png (4, 2, juce::Colours::red));
    table.add ("readme_txt", "not an image");
    table.addUnknown ("ghost_svg");
    table.add ("broken_svg", "<<< this is no svg");
    table.add ("_svg", kstest::ResourceTableDouble::svgSquareAndCircle (8));

    KSImages::DrawableMap map;
    KSImages::loadImages (map, table.getNames(), table.getCount(), &kstest::ResourceTableDouble::getNamedResource);

    EXPECT_EQ (map.size(), 3u);
    ASSERT_TRUE (map.contains ("ArrowLightDownActive"));
    ASSERT_TRUE (map.contains ("Logo"));
    EXPECT_TRUE (map.contains ("")); // a four-character name has an empty key
    EXPECT_FALSE (map.contains ("readme"));
    EXPECT_FALSE (map.contains ("ghost"));
    EXPECT_FALSE (map.contains ("broken")); // no null drawable left behind

    // A bitmap becomes a DrawableImage, which gives access to the decoded picture. Its width of 4
    // shows that the table's own data was decoded.
    auto* picture = dynamic_cast<juce::DrawableImage*> (map.at ("Logo").get());
    ASSERT_NE (picture, nullptr);
    EXPECT_EQ (picture->getImage().getWidth(), 4);

    // A count of zero or below reads no names at all, even though the table has entries.
    KSImages::DrawableMap none;
    KSImages::loadImages (none, table.getNames(), 0, &kstest::ResourceTableDouble::getNamedResource);
    KSImages::loadImages (none, table.getNames(), -3, &kstest::ResourceTableDouble::getNamedResource);
    EXPECT_EQ (none.size(), 0u);
}

TEST (KSImages, theLaterOfTwoNamesWithOneKeyWins)
{
    // The ending is not part of the key, so "icon_svg" and "icon_png" both claim "icon". Table
    // order decides between them.
    kstest::ResourceTableDouble table;
    table.add ("icon_svg", kstest::ResourceTableDouble::svgSquareAndCircle (24));
    table.add ("icon_png", kstest::ResourceTableDouble::png (3, 3, juce::Colours::blue));
    table.add ("kept_png", kstest::ResourceTableDouble::png (5, 5, juce::Colours::blue));
    table.add ("kept_svg", "garbage"); // a later one that does not parse keeps the earlier one

    KSImages::DrawableMap map;
    KSImages::loadImages (map, table.getNames(), table.getCount(), &kstest::ResourceTableDouble::getNamedResource);
    // An SVG does not load as a DrawableImage, so the type tells which entry is in the map: the
    // later PNG for "icon", the earlier PNG for "kept".
    EXPECT_NE (dynamic_cast<juce::DrawableImage*> (map.at ("icon").get()), nullptr);
    EXPECT_NE (dynamic_cast<juce::DrawableImage*> (map.at ("kept").get()), nullptr);
}

TEST (KSImages, aMissingNameGivesAnEmptyDrawableThatDrawsNothing)
{
    KSImages::DrawableMap map;
    // Unlike std::map::at, this lookup does not throw for an unknown name. It hands out one shared
    // drawable, which is why the address for a second unknown name is the same.
    const auto& fallback = map.at ("noSuchIcon");
    ASSERT_NE (fallback, nullptr);
    EXPECT_EQ (&map.at ("another"), &fallback);

    // Three draws go onto one picture: the fallback itself, the fallback recoloured, and a null
    // drawable. One painted pixel from any of them would fail the count below.
    const auto image = kstest::paintToImage (20, 20, [&] (juce::Graphics& g)
                                             {
                                                 fallback->drawWithin (g, { 0, 0, 20, 20 }, juce::RectanglePlacement::centred, 1.0f);
                                                 KSImages::drawColouredImageWithin (g, fallback.get(), { 0, 0, 20, 20 }, juce::Colours::white, juce::RectanglePlacement::centred);
                                                 KSImages::drawColouredImageWithin (g, nullptr, { 0, 0, 20, 20 }, juce::Colours::white, juce::RectanglePlacement::centred);
                                             });
    EXPECT_EQ (kstest::countPainted (image), 0);

    FreeStoreAfterwards cleanUp;
    EXPECT_NE (KSImages::images().at ("surelyNotEmbedded").get(), nullptr);
}

TEST (KSImages, styleCardsAreFoundByTheirNormalisedName)
{
    kstest::ResourceTableDouble table;
    for (const auto* name : styleCardNames)
        table.add (name, kstest::ResourceTableDouble::png (2, 2, juce::Colours::green));
    KSImages::DrawableMap cards;
    KSImages::loadImages (cards, table.getNames(), table.getCount(), &kstest::ResourceTableDouble::getNamedResource);
    ASSERT_EQ (cards.size(), 8u);

    // A null key means that no card may be found.
    struct Case { const char* asked; const char* key; };
    // Both the asked name and the stored key are normalised before they are compared:
    // "Guitar-and-Hybrid-1600" and "GuitarandHybrid1600" both become "guitarandhybrid1600". Whole
    // names must match, so "Hook Riffs", which gives "hookriffs", does not find "hookriffs1600".
    for (auto c : { Case { "HookRiffs1600", "HookRiffs1600" }, Case { "Hook-Riffs-1600", "HookRiffs1600" },
                    Case { "Neon_Drive-1600", "Neon_Drive1600" }, Case { "Guitar-and-Hybrid-1600", "GuitarandHybrid1600" },
                    Case { "RUBYCON LOOP 1600", "Rubycon_Loop1600" }, Case { "Bass & Hooks 1600", "BassHooks1600" },
                    Case { "Hook Riffs", nullptr }, Case { "", nullptr } })
        EXPECT_EQ (KSImages::findStyleCard (cards, c.asked), c.key == nullptr ? nullptr : cards.at (c.key).get()) << c.asked;

    // Letters become lower case, and spaces, "&", "_" and "-" drop out, while digits stay.
    EXPECT_EQ (KSImages::normaliseStyleName ("Drum & Bass_1-2 X"), "drumbass12x");
}

TEST (KSImages, colouredImageIsFittedIntoTheAreaInOneColour)
{
    kstest::ResourceTableDouble table;
    table.add ("icon_svg", kstest::ResourceTableDouble::svgSquareAndCircle (24));
    KSImages::DrawableMap map;
    KSImages::loadImages (map, table.getNames(), table.getCount(), &kstest::ResourceTableDouble::getNamedResource);

    const juce::Colour colour (0xff94cdfa);
    const auto image = kstest::paintToImage (48, 24, [&] (juce::Graphics& g)
                                             { KSImages::drawColouredImageWithin (g, map.at ("icon").get(), { 0, 0, 48, 24 }, colour, juce::RectanglePlacement::centred); });

    // The scale is the smaller of 48 / 24 and 24 / 24, so the icon stays 24 wide, and centring
    // leaves (48 - 24) / 2 = 12 free pixels on its left.
    EXPECT_EQ (kstest::paintedBounds (image), juce::Rectangle<int> (12, 0, 24, 24));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Faint edge pixels are passed over, since a colour stored premultiplied with a low
            // alpha loses too much precision to compare.
            if (p.getAlpha() > 32)
            {
                // Alpha is set to full so that half-covered edge pixels are judged by colour
                // alone. ASSERT stops at the first wrong pixel instead of reporting up to 48 x 24
                // of them.
                ASSERT_TRUE (kstest::near (p.withAlpha ((juce::uint8) 255), colour, 6)) << x << "," << y;
            }
        }
    EXPECT_TRUE (kstest::near (image.getPixelAt (14, 2), colour)); // the square's corner, filled

    // The sheet is for looking at; the test checks no more than that its file was written.
    kstest::ContactSheet sheet ("KSImages");
    sheet.add ("24 x 24 icon, own colours", 24, 24, [&] (juce::Graphics& g, int w, int h)
               { map.at ("icon")->drawWithin (g, { 0, 0, (float) w, (float) h }, juce::RectanglePlacement::centred, 1.0f); });
    sheet.add ("recoloured into 48 x 24, centred", 48, 24, [&] (juce::Graphics& g, int w, int h)
               { KSImages::drawColouredImageWithin (g, map.at ("icon").get(), { 0, 0, (float) w, (float) h }, colour, juce::RectanglePlacement::centred); });
    EXPECT_TRUE (sheet.write().existsAsFile());
}

TEST (KSImages, theStoreHoldsEveryEmbeddedImageAndStyleCard)
{
    FreeStoreAfterwards cleanUp;
    KSImages::retain();
    const auto& images = KSImages::images();
    // An exact count, so adding or removing an embedded image means changing this number too.
    EXPECT_EQ (images.size(), 203u);
    for (const auto* key : { "ArrowLightDownActive", "stepperdec", "stepperdecdown", "closedown" })
        EXPECT_TRUE (images.contains (key)) << key;
    for (const auto& [key, drawable] : images)
        EXPECT_NE (drawable, nullptr) << key;

    struct Case { const char* asked; bool found; };
    for (auto c : { Case { "Hook-Riffs-1600", true }, Case { "Neon_Drive-1600", true }, Case { "Guitar-and-Hybrid-1600", true },
                    Case { "Pulse1600", true }, Case { "Hook Riffs", false } })
        EXPECT_EQ (KSImages::getStyleCard (c.asked) != nullptr, c.found) << c.asked;

    // The card belongs to the store, so it is used before the release at the end and not after it.
    auto* card = dynamic_cast<const juce::DrawableImage*> (KSImages::getStyleCard ("HookRiffs1600"));
    ASSERT_NE (card, nullptr);
    EXPECT_TRUE (card->getImage().isValid());
    KSImages::release();
}
