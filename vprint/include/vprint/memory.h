// Bounds on the memory the virtual printer holds: one for the whole process
// (every connection and the printer memory together) and one for each
// stream. The reader, the model and printer memory take from them before
// they allocate, so what they hold never passes either bound; a stream
// that would pass one is cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tavlen::vprint {

// The whole process's bound. Thread-safe.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
    // Takes `bytes`; false, taking nothing, when that would pass the limit.
    bool Take(std::uint64_t bytes);
    void Give(std::uint64_t bytes);
    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }
    std::uint64_t peak() const { return peak_.load(std::memory_order_relaxed); }

private:
    const std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0}, peak_{0};
};

// One stream's bound, inside the process's when there is one. Used by one
// thread at a time. It takes from the process in steps of 1 MiB, so that
// the process's count is touched rarely; what it took counts there as used.
class MemoryAccount {
public:
    explicit MemoryAccount(std::uint64_t limit, MemoryBudget* process = nullptr) : limit_(limit), process_(process) {}
    ~MemoryAccount();
    MemoryAccount(const MemoryAccount&) = delete;
    MemoryAccount& operator=(const MemoryAccount&) = delete;

    // Takes `bytes`; false, taking nothing, when that would pass this
    // account's limit or the process's. The first refusal marks the account
    // over its bound, with the reason.
    bool Take(std::uint64_t bytes);
    void Give(std::uint64_t bytes);

    bool over() const { return over_; }
    // Why: "the memory bound of 256 MiB for one connection" or "... for the
    // whole process".
    const std::string& reason() const { return reason_; }
    std::uint64_t used() const { return used_; }
    std::uint64_t peak() const { return peak_; }
    std::uint64_t limit() const { return limit_; }

private:
    void Refuse(bool process);

    const std::uint64_t limit_;
    MemoryBudget* const process_;
    std::uint64_t used_ = 0, peak_ = 0;
    std::uint64_t reserved_ = 0;  // taken from the process
    bool over_ = false;
    std::string reason_;
};

// Takes from an account when there is one (a null account takes anything).
inline bool Charge(MemoryAccount* account, std::uint64_t bytes) { return account == nullptr || account->Take(bytes); }
inline void Refund(MemoryAccount* account, std::uint64_t bytes) {
    if (account != nullptr) account->Give(bytes);
}

// "256 MiB", "1.5 GiB", "900 KiB", "12 bytes".
std::string SizeText(std::uint64_t bytes);

}  // namespace tavlen::vprint
