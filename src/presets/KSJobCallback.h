#pragma once

#include <functional>
#include <mutex>

/**
    A callback without arguments that a background job calls while the message thread may
    set or empty it (a page that goes away while the job runs).

    A call holds the callback's lock for as long as the function runs, and setting takes the
    same lock: once an assignment returns, the function it replaced is not running and is
    never called again, so it may refer to something that is destroyed next. The function
    must therefore neither set this callback nor wait for the thread that sets it; posting
    work to the message thread is what it is for. Calling an empty callback does nothing.
*/
class KSJobCallback
{
public:
    KSJobCallback() = default;

    KSJobCallback& operator= (std::function<void()> function)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            callback.swap (function);
        }

        // The replaced function (now in the parameter) is destroyed outside the lock.
        return *this;
    }

    KSJobCallback& operator= (std::nullptr_t)  { return *this = std::function<void()>(); }

    void operator()() const
    {
        const std::lock_guard<std::mutex> hold (lock);

        if (callback)
            callback();
    }

    explicit operator bool() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return static_cast<bool> (callback);
    }

private:
    mutable std::mutex lock;
    std::function<void()> callback;

    KSJobCallback (const KSJobCallback&) = delete;
    KSJobCallback& operator= (const KSJobCallback&) = delete;
};
