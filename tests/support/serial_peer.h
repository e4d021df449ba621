// The printer's end of a serial line whose other end is the library's COM1.
//
// Linux: a socat pty pair of the test's own in its scratch directory;
// TAVLEN_COM1 names the library's end. Windows (under wine): the test
// session's pair, COM1 for the library and COM2 for the peer, present only
// when the session sets TAVLEN_TEST_COM_PAIR=1 (COM ports are never probed
// otherwise: they may be real ones).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavlen::test {

class SerialPeer {
public:
    SerialPeer() = default;
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    // Makes the line in `dir` and opens the peer's end. false, with the
    // reason in `why`, when no line is available here (the test skips).
    bool Start(const std::filesystem::path& dir, std::string& why);

    // Sends bytes to the library's end.
    bool Send(const std::string& bytes);
    // Bytes from the library's end: waits until `count` bytes have come or
    // `timeoutMs` has passed, and returns what came.
    std::string Receive(std::size_t count, int timeoutMs);
    // Throws away what the library's end sends until the line has been
    // quiet for `quietMs` (bytes a former test left on the way included).
    void Discard(int quietMs = 200);

#if !defined(_WIN32)
    // The library's end of the pair.
    const std::filesystem::path& libraryEnd() const { return libraryEnd_; }
#endif

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
    int socat_ = -1;  // process id
    std::filesystem::path libraryEnd_;
#endif
};

}  // namespace tavlen::test
