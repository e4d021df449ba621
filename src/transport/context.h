// Connection contexts: everything one connection keeps (its port or socket,
// command buffer, stored code and reason, USB selection and read-back
// channel), one lock per context, and which context a thread's calls use.
//
// A thread works on its current context: the one it chose with
// LBL_UseContext, or the process's default context, which is the one
// connection record programs without contexts have always used. Every
// exported call takes the lock of that context for its whole length
// (ContextLock), so calls on one context never interleave, and calls on
// different contexts share nothing mutable.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"
#include "transport/failure.h"
#include "transport/record.h"
#include "transport/ring.h"

namespace tavlen {

struct Context {
    std::mutex lock;
    ConnectionState state;
    FailureReason reason;
    SuccessNote note;
    ReadBackRing ring;
    platform::ThreadHandle readerThread = platform::kInvalidHandle;

    // The value the caller holds for this context (never reused, never an
    // address), kept under the registry's lock; and how many threads have it
    // as their current context: raised under that lock, lowered under it or,
    // by a thread that ends, without it.
    std::uintptr_t token = 0;
    std::atomic<std::uint32_t> users{0};
};

// The process's default context.
Context& DefaultContext();

// The context the calling thread works on: inside an exported call the one
// that call locked, otherwise the thread's current context.
Context& CurrentContext();

// The parts of the calling thread's context. The default context's record
// starts closed; nothing initialises it at load time beyond its static
// initial values.
ConnectionState& State();
FailureReason& CurrentFailureReason();
SuccessNote& CurrentSuccessNote();
ReadBackRing& Ring();
platform::ThreadHandle& ReaderThreadHandle();

// The calling thread's own choice of context (null: the default one), and
// the context its running call locked (null outside a call). For the
// context calls, which change the choice.
Context*& ChosenContext();
Context* LockedContext();

// Held by every exported call for its whole length, as its first statement:
// the outermost one on a thread locks the thread's current context and pins
// it, so the calls a call makes inside itself (and a progress callback's
// calls) work on the same context without locking it again.
class ContextLock {
public:
    ContextLock();
    // Locks and pins `context` whatever the thread's current one is (the
    // context being freed, while it is closed).
    explicit ContextLock(Context& context);
    ~ContextLock();
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

private:
    Context* locked_ = nullptr;
    Context* previous_ = nullptr;
};

}  // namespace tavlen
