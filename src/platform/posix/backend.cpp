#include "platform/posix/backend.h"

#include <fcntl.h>
#include <unistd.h>

namespace tavlen::platform::posix {

int Adopt(int fd) {
    if (fd < 0) return -1;
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved < 0 ? -1 : moved;
}

bool PollWaitLeft(std::uint64_t deadline, int& wait) {
    const std::uint64_t now = SteadyMilliseconds();
    if (now >= deadline) return false;
    wait = static_cast<int>(deadline - now > 60000 ? 60000 : deadline - now);
    return true;
}

}  // namespace tavlen::platform::posix
