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

#include "transport/connection.h"
#include "transport/failure.h"
#include "transport/read_back.h"
#include "transport/trace.h"

namespace tavlen {

struct Context {
    std::mutex lock;
    ConnectionState state;
    FailureReason reason;
    ReadBackRing ring;
    platform::ThreadHandle readerThread = platform::kInvalidHandle;
    trace::Labels traceLabels;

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

}  // namespace tavlen
