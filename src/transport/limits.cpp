/*
 * Holds the process's one set of limits, built on first use.
 */
#include "transport/limits.h"

namespace tavlen {

NetworkLimits& Limits() {
    static NetworkLimits limits;
    return limits;
}

}  // namespace tavlen
