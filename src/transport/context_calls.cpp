// The context calls: LBL_CreateContext, LBL_UseContext and LBL_FreeContext,
// and the registry of the contexts that are alive.
#include <new>
#include <unordered_map>

#include "base/codes.h"
#include "tavlen.h"
#include "transport/argument_note.h"
#include "transport/connection.h"
#include "transport/context.h"

namespace tavlen {

namespace {

// The contexts that are alive, by the value their callers hold. Never
// destroyed: threads may still end, and drop their use, while the process
// exits.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, Context*> live;
    std::uintptr_t issued = 0;
};

Registry& Contexts() {
    static Registry* const registry = new Registry;
    return *registry;
}

// A thread that ends with a context of its own as the current one gives it
// up, so that the context can be freed afterwards. The platform keeps the
// pointer for the thread's end outside the thread-local pointers of
// context.cpp, which may be gone by then (in the cross build the runtime
// releases a thread's thread-local storage before it runs their
// destructors). It takes no lock: it runs wherever the system ends threads,
// and lowering the count is its last touch of the context, which may be
// freed at once.
void GiveUpAtThreadEnd(void* context) { static_cast<Context*>(context)->users.fetch_sub(1); }

// Drops the calling thread's use of its current context. Under the
// registry's lock; the caller clears the thread-end value after releasing it.
void DropUse() {
    Context*& current = ChosenContext();
    if (current != nullptr) --current->users;
    current = nullptr;
}

// Stores a failing context call's code in the calling thread's context.
std::int32_t Refuse(const char* call, std::int32_t code, const char* why) {
    const ContextLock lock;
    const CallName name(call);
    return StoreNoted(code, ArgumentNote("context").Text(why));
}

using codes::Of;
using codes::Role;
constexpr const char* kUse = "LBL_UseContext";
constexpr const char* kFree = "LBL_FreeContext";
constexpr std::int32_t kUseUnknown = Of(kUse, Role::kUnknownContext);
constexpr std::int32_t kFreeUnknown = Of(kFree, Role::kUnknownContext);
constexpr std::int32_t kFreeDefault = Of(kFree, Role::kRefused);
constexpr std::int32_t kFreeInUse = Of(kFree, Role::kContextInUse);

// Tokens are odd, so no token is ever the address of an object.
constexpr std::uintptr_t kTokenStep = 2;

}  // namespace

}  // namespace tavlen

using tavlen::Context;
using tavlen::Contexts;

extern "C" TAVLEN_API LBL_Context* LBL_CreateContext(void) {
    void* memory = tavlen::platform::Allocate(sizeof(Context));
    if (memory == nullptr) return nullptr;
    auto* c = new (memory) Context;
    try {
        tavlen::Registry& r = Contexts();
        const std::lock_guard<std::mutex> guard(r.lock);
        c->token = r.issued * tavlen::kTokenStep + 1;
        r.live.emplace(c->token, c);
        ++r.issued;
    } catch (...) {
        c->~Context();
        tavlen::platform::Release(memory);
        return nullptr;
    }
    return reinterpret_cast<LBL_Context*>(c->token);
}

extern "C" TAVLEN_API int32_t LBL_UseContext(LBL_Context* context) {
    const auto token = reinterpret_cast<std::uintptr_t>(context);
    tavlen::Registry& r = Contexts();
    bool known = token == 0;
    bool changed = false;
    {
        const std::lock_guard<std::mutex> guard(r.lock);
        if (token == 0) {
            changed = tavlen::ChosenContext() != nullptr;
            tavlen::DropUse();
        } else if (const auto it = r.live.find(token); it != r.live.end()) {
            known = true;
            Context* const c = it->second;
            if (tavlen::ChosenContext() != c) {
                ++c->users;
                tavlen::DropUse();
                tavlen::ChosenContext() = c;
                changed = true;
            }
        }
    }
    if (!known) return tavlen::Refuse(tavlen::kUse, tavlen::kUseUnknown, "not a live context of this library");
    // Outside the registry's lock: where threads end, the system may hold a
    // lock of its own that setting the value takes too.
    if (changed) tavlen::platform::KeepUntilThreadEnd(&tavlen::GiveUpAtThreadEnd, tavlen::ChosenContext());
    return 0;
}

extern "C" TAVLEN_API int32_t LBL_FreeContext(LBL_Context* context) {
    const auto token = reinterpret_cast<std::uintptr_t>(context);
    if (token == 0) return tavlen::Refuse(tavlen::kFree, tavlen::kFreeDefault, "null (the default context)");
    tavlen::Registry& r = Contexts();
    Context* c = nullptr;
    std::int32_t refused = 0;
    bool dropped = false;
    {
        const std::lock_guard<std::mutex> guard(r.lock);
        const auto it = r.live.find(token);
        if (it == r.live.end()) {
            refused = tavlen::kFreeUnknown;
        } else if (const bool own = tavlen::ChosenContext() == it->second;
                   it->second->users > (own ? 1u : 0u) || tavlen::LockedContext() == it->second) {
            // Another thread's current context, or the one the calling
            // thread's running call works on (a progress callback's call).
            refused = tavlen::kFreeInUse;
        } else {
            c = it->second;
            r.live.erase(it);
            if (own) tavlen::DropUse();
            dropped = own;
        }
    }
    if (refused != 0) {
        return tavlen::Refuse(tavlen::kFree, refused,
                              refused == tavlen::kFreeUnknown ? "not a live context of this library"
                                                              : "still the current context of a thread, or in use by "
                                                                "this thread's running call");
    }
    if (dropped) tavlen::platform::KeepUntilThreadEnd(&tavlen::GiveUpAtThreadEnd, nullptr);
    {
        // No thread has it as its current context any more; a call that
        // still runs on it (from a progress callback that switched away)
        // ends before it is closed.
        const tavlen::ContextLock pinned(*c);
        ::ClosePort();
        ::LBL_CloseConnect();
        tavlen::ReleaseCommandBuffer();
    }
    c->~Context();
    tavlen::platform::Release(c);
    return 0;
}
