#include "KSMessageThread.h"

#include <gtest/gtest.h>

#include <thread>

// The test process's main thread is the message thread (the test main initialises JUCE).

TEST (KSMessageThread, answersAsJuceDoesOutsideAScopeAndKeepsTheScopesAnswerInsideIt)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    EXPECT_TRUE (KSMessageThread::isCurrentThread());

    {
        const KSMessageThread::ScopedAnswer scope;
        EXPECT_TRUE (KSMessageThread::isCurrentThread());
    }

    bool outside = true, inside = true, nested = true, afterNested = true, afterAll = false;

    std::thread worker ([&]
    {
        outside = KSMessageThread::isCurrentThread();

        {
            const KSMessageThread::ScopedAnswer scope;
            inside = KSMessageThread::isCurrentThread();

            // The role changes while the scope lives (a host that moves the message loop to
            // its own thread): the scope keeps the answer it took, an inner scope too, and
            // the first question after the outermost one ends sees the change.
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

            {
                const KSMessageThread::ScopedAnswer inner;
                nested = KSMessageThread::isCurrentThread();
            }

            afterNested = KSMessageThread::isCurrentThread();
        }

        afterAll = KSMessageThread::isCurrentThread();
    });

    worker.join();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    EXPECT_FALSE (outside);
    EXPECT_FALSE (inside);
    EXPECT_FALSE (nested);
    EXPECT_FALSE (afterNested);
    EXPECT_TRUE (afterAll);
    EXPECT_TRUE (KSMessageThread::isCurrentThread());
}

TEST (KSMessageThread, aScopeOnOneThreadDoesNotAnswerForAnother)
{
    bool workerInside = true;
    bool mainWhileWorkerScoped = false;
    std::atomic<int> phase { 0 };

    std::thread worker ([&]
    {
        const KSMessageThread::ScopedAnswer scope;
        workerInside = KSMessageThread::isCurrentThread();
        phase = 1;

        while (phase.load() != 2)
            std::this_thread::yield();
    });

    while (phase.load() != 1)
        std::this_thread::yield();

    mainWhileWorkerScoped = KSMessageThread::isCurrentThread();
    phase = 2;
    worker.join();

    EXPECT_FALSE (workerInside);
    EXPECT_TRUE (mainWhileWorkerScoped);
}
