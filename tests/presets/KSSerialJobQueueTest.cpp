#include "presets/KSSerialJobQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST (KSSerialJobQueue, piecesRunOneAtATimeAndAWaitingPieceIsReplacedByTheNext)
{
    juce::ThreadPool pool (4);
    juce::WaitableEvent firstStarted, release;
    std::atomic<int> running { 0 }, overlaps { 0 };
    std::vector<int> ran;   // written by one piece at a time

    KSSerialJobQueue queue (pool);

    const auto piece = [&] (int i)
    {
        return [&, i]
        {
            if (running.fetch_add (1) != 0)
                ++overlaps;

            if (i == 0)
            {
                firstStarted.signal();
                release.wait (5000);
            }

            ran.push_back (i);
            running.fetch_sub (1);
        };
    };

    queue.post (piece (0));
    ASSERT_TRUE (firstStarted.wait (5000));

    // While the first runs, each new piece replaces the waiting one.
    for (int i = 1; i < 100; ++i)
        queue.post (piece (i));

    release.signal();
    queue.flush();

    EXPECT_EQ (ran, (std::vector<int> { 0, 99 }));
    EXPECT_EQ (overlaps.load(), 0);

    // Nothing waits any more: a new piece runs again.
    queue.post (piece (100));
    queue.flush();
    EXPECT_EQ (ran.back(), 100);
}
