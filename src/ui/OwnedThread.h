#pragma once
// A QThread owned like any other object: when its owner lets it go, it is asked to quit
// and waited for before it is deleted, so a running thread never loses its object. A
// thread running one function (QThread::create) has to be told by that function's own
// means to end; quit() only ends an event loop.

#include <QThread>

#include <memory>

struct TQuitAndWait {
    void operator()(QThread* thread) const noexcept
    {
        thread->quit();
        thread->wait();
        delete thread;
    }
};

using TOwnedThread = std::unique_ptr<QThread, TQuitAndWait>;
