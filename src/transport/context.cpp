#include "transport/context.h"

namespace tavlen {

namespace {

Context g_default;

// The calling thread's current context (null: the default one) and the
// context its running call locked (null outside a call). Plain pointers, so
// a call reads them without any initialisation check. In the shared object
// they sit in the static thread-local block (two pointers fit the room the
// loader keeps for libraries loaded later), so reading one is a single load
// rather than a call into the loader.
#if defined(__ELF__)
#  define TAVLEN_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#  define TAVLEN_FAST_TLS
#endif
TAVLEN_FAST_TLS thread_local Context* t_current = nullptr;
TAVLEN_FAST_TLS thread_local Context* t_locked = nullptr;

}  // namespace

Context& DefaultContext() { return g_default; }

Context& CurrentContext() {
    if (t_locked != nullptr) return *t_locked;
    return t_current != nullptr ? *t_current : g_default;
}

ConnectionState& State() { return CurrentContext().state; }
FailureReason& CurrentFailureReason() { return CurrentContext().reason; }
SuccessNote& CurrentSuccessNote() { return CurrentContext().note; }
ReadBackRing& Ring() { return CurrentContext().ring; }
platform::ThreadHandle& ReaderThreadHandle() { return CurrentContext().readerThread; }

Context*& ChosenContext() { return t_current; }
Context* LockedContext() { return t_locked; }

ContextLock::ContextLock() {
    if (t_locked != nullptr) return;
    Context* const c = t_current != nullptr ? t_current : &g_default;
    c->lock.lock();
    t_locked = c;
    locked_ = c;
}

ContextLock::ContextLock(Context& context) : previous_(t_locked) {
    context.lock.lock();
    t_locked = &context;
    locked_ = &context;
}

ContextLock::~ContextLock() {
    if (locked_ == nullptr) return;
    t_locked = previous_;
    locked_->lock.unlock();
}

}  // namespace tavlen
