/*
 * Bounds memory on two levels by counting; nothing here allocates the memory it counts. A
 * MemoryBudget holds the process's total in atomics, and a MemoryAccount tracks one connection's
 * use and reserves from the budget in 1 MiB steps, so a take that the reservation covers leaves
 * the shared counter alone.
 */
#include "vprint/memory.h"

#include <algorithm>
#include <cstdio>

namespace tavlen::vprint {

bool MemoryBudget::Take(std::uint64_t bytes) {
    std::uint64_t now = used_.load(std::memory_order_relaxed);
    do {
        if (bytes > limit_ || now > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    std::uint64_t peak = peak_.load(std::memory_order_relaxed);
    // Here now is still the value before this take. A failed exchange reloads peak, and the loop
    // ends once another thread has recorded as much or more.
    while (now + bytes > peak && !peak_.compare_exchange_weak(peak, now + bytes, std::memory_order_relaxed)) {
    }
    return true;
}

void MemoryBudget::Give(std::uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

namespace {
constexpr std::uint64_t kStep = 1u << 20;
}

MemoryAccount::~MemoryAccount() {
    // The reservation goes back, not the use, since that is what the budget was charged.
    if (process_ != nullptr && reserved_ != 0) process_->Give(reserved_);
}

void MemoryAccount::Refuse(bool process) {
    // Later refusals leave the first reason in place.
    if (!over_) {
        over_ = true;
        reason_ = process ? "the memory bound of " + SizeText(process_->limit()) + " for the whole process"
                          : "the memory bound of " + SizeText(limit_) + " for one connection";
    }
}

bool MemoryAccount::Take(std::uint64_t bytes) {
    if (bytes > limit_ || used_ > limit_ - bytes) {
        Refuse(false);
        return false;
    }
    const std::uint64_t want = used_ + bytes;
    if (process_ != nullptr && want > reserved_) {
        // A whole step when the process has it, else just what is missing.
        const std::uint64_t missing = want - reserved_;
        // Rounds up to whole steps: 1,500,000 missing bytes ask for 2 MiB.
        const std::uint64_t step = (missing + kStep - 1) / kStep * kStep;
        if (process_->Take(step)) {
            reserved_ += step;
        } else if (process_->Take(missing)) {
            reserved_ += missing;
        } else {
            Refuse(true);
            return false;
        }
    }
    used_ = want;
    peak_ = std::max(peak_, used_);
    return true;
}

void MemoryAccount::Give(std::uint64_t bytes) {
    used_ -= std::min(bytes, used_);
    // More than two steps unused go back to the process.
    if (process_ != nullptr && reserved_ > used_ + 2 * kStep) {
        // With 2.5 MiB used and 5 reserved, 3 + 1 = 4 MiB stay and 1 goes back; the spare step
        // keeps small swings from reaching the budget each time.
        const std::uint64_t keep = (used_ + kStep - 1) / kStep * kStep + kStep;
        process_->Give(reserved_ - keep);
        reserved_ = keep;
    }
}

std::string SizeText(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double v = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (v >= 1024 && unit < 3) {
        v /= 1024;
        ++unit;
    }
    char text[32];
    // Whole values lose the decimal: 2048 gives "2 KiB", 1536 gives "1.5 KiB".
    if (v == static_cast<double>(static_cast<std::uint64_t>(v))) {
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(v), kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", v, kUnits[unit]);
    }
    return text;
}

}  // namespace tavlen::vprint
