// `tavlen serve` and `tavlen inspect` as the processes a user starts: the
// tool built beside the library, its standard output read line by line.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavlen::test {

class ServeProcess {
public:
    // Starts `tavlen serve --listen 127.0.0.1:0 --out <out>` with `extra`
    // arguments and waits for its listening line.
    ServeProcess(const std::filesystem::path& out, const std::vector<std::string>& extra);
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits until a line containing `text` was printed; the line, or "".
    std::string WaitFor(const std::string& text, int ms = 10000);
    std::vector<std::string> Lines();
    void Signal(int signal);
    // The most memory the process has held so far (VmHWM), in KiB.
    long PeakRssKb() const;
    // Waits for the process to end; its exit status (-1 when it did not
    // end within `ms`).
    int Wait(int ms = 10000);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::uint16_t port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    int status_ = -1;
};

// Runs `tavlen <args>`; its exit status, and its standard output in `out`
// (and the most memory it held, in KiB, when asked).
int RunTool(const std::vector<std::string>& args, std::string& out, long* peakRssKb = nullptr);

// A loopback client: connects to 127.0.0.1:port, sends, reads answers.
class Client {
public:
    // A receive buffer of `receiveBuffer` bytes when not 0 (a client whose
    // answers pile up soon).
    explicit Client(std::uint16_t port, int receiveBuffer = 0);
    ~Client();
    bool Send(const std::string& bytes);
    // Sends until all is sent, the server stops taking bytes or `stop` is
    // set (a send that waits gives up every 200 ms to look).
    bool SendUnless(std::string_view bytes, const std::atomic<bool>& stop);
    // Waits until the server closes the connection, or `stop`.
    void AwaitClose(const std::atomic<bool>& stop);
    // Closes with a reset instead of an orderly end.
    void Reset();
    bool connected() const { return socket_ >= 0; }
    // Reads until `count` bytes came or `ms` passed.
    std::string Receive(std::size_t count, int ms = 5000);
    void Close();

private:
    int socket_ = -1;
};

}  // namespace tavlen::test
