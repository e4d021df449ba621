/*
 * Starts a child process, feeds its standard input, collects its two output streams apart and
 * reports its exit code, with one body for Windows and one for POSIX systems. Arguments,
 * environment, pipes and the input source are prepared first, then the child is started and the
 * parent drops its copies of the child's pipe ends, because a stream ends only when its last
 * writer is gone. Input is written by a thread of its own while output is read, on Windows by two
 * more threads and elsewhere by a poll loop on the calling thread. The exit code stays -1 unless
 * the child ended by itself in time.
 */
#include "support/process.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <poll.h>
#  include <pthread.h>
#  include <signal.h>
#  include <stdlib.h>
#  include <sys/wait.h>
#  include <termios.h>
#  include <unistd.h>
extern char** environ;
#endif

namespace tavlen::test {

#if defined(_WIN32)

namespace {

// Converts UTF-8 in two calls: the first, without a buffer, returns the length needed, the second
// fills the string. An empty string returns early because MultiByteToWideChar rejects a length of
// zero.
std::wstring Wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
    // An empty argument must still get its quotes, or it would vanish from the command line.
    // Backslashes alone need no quoting, since they are special only in front of a quote.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        // Backslashes are held back until the next character shows how to write them. In front of
        // a quote they are doubled and one more escapes the quote: a\"b becomes "a\\\"b". In front
        // of other characters they stay as they are.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Reads until ReadFile fails, which is how a pipe reports that its last write handle is closed.
// The parent must therefore have closed its own write handle, or this never returns.
void Drain(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    ProcessResult result;
    std::wstring commandLine = Quote(program.wstring());
    for (const std::string& a : args) commandLine += L" " + Quote(Wide(a));

    // The environment block: the test's own with the overrides.
    std::map<std::wstring, std::wstring> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p != 0; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            // The search starts at the second character because Windows keeps entries whose name
            // itself begins with an equals sign: =C:=C:\work is split into the name =C: and the
            // value C:\work.
            const std::size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : options.environment) {
        if (value.empty())
            vars.erase(Wide(name));
        else
            vars[Wide(name)] = Wide(value);
    }
    // Each entry ends with a null character and one more null ends the block: A=1 and B=2 give
    // A=1, null, B=2, null, null.
    std::wstring environment;
    for (const auto& [name, value] : vars) environment += name + L"=" + value + L'\0';
    environment += L'\0';

    // With this both ends of a new pipe are inheritable. The parent's ends lose the flag again
    // below; a child that held the write end of its own standard input would never see that input
    // end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = nullptr, inWrite = nullptr;
    if (options.input) {
        CreatePipe(&nul, &inWrite, &inherit, 0);
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    } else {
        nul =
            CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    const std::wstring dir = options.workingDirectory.wstring();
    // Under wine a process start now and then fails at once while many tests
    // start processes side by side; the program has not run then, so it is
    // started again. The last failure's number is kept for the test's message.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        // The command line goes in as a writable buffer because CreateProcessW may modify it. A
        // null directory makes the child start in the test's own.
        started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                 environment.data(), dir.empty() ? nullptr : dir.c_str(), &si, &pi);
        if (!started) startError = GetLastError();
    }
    // The child has its own copies by now. Keeping these open would leave the readers waiting
    // after the child has ended.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(nul);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        if (inWrite != nullptr) CloseHandle(inWrite);
        result.err = "the program could not be started: CreateProcessW failed with error " + std::to_string(startError);
        return result;
    }
    std::thread inWriter([&] {
        if (inWrite == nullptr) return;
        const std::string& data = *options.input;
        for (std::size_t at = 0; at < data.size();) {
            DWORD n = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - at, 1 << 16));
            if (!WriteFile(inWrite, data.data() + at, chunk, &n, nullptr) || n == 0) break;
            at += n;
        }
        // Closing the write end is what tells the child that its input is complete, also after a
        // write that failed because the child stopped reading.
        CloseHandle(inWrite);
    });
    std::thread outReader([&] { Drain(outRead, result.out); });
    std::thread errReader([&] { Drain(errRead, result.err); });
    // A child that runs out of time is ended and leaves the exit code at -1. The second wait makes
    // sure that it is gone before the threads are joined.
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(options.timeoutMs)) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 255);
        WaitForSingleObject(pi.hProcess, INFINITE);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result.exitCode = static_cast<int>(code);
    }
    // The threads use the pipe handles and write into the result, so they are joined before the
    // handles are closed and the result is returned.
    inWriter.join();
    outReader.join();
    errReader.join();
    CloseHandle(outRead);
    CloseHandle(errRead);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return result;
}

#else

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    ProcessResult result;
    // Everything the child needs is made before the fork.
    std::vector<std::string> argStore{program.string()};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside argStore, so that vector must not change from here
    // until the fork. The same holds for envStore and envp below.
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (value.empty())
            vars.erase(name);
        else
            vars[name] = value;
    }
    std::vector<std::string> envStore;
    for (const auto& [name, value] : vars) envStore.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = options.workingDirectory.string();

    int outPipe[2], errPipe[2] = {-1, -1};
    // Close-on-exec keeps the original descriptors out of the new program. The copies that dup2
    // makes as 0, 1 and 2 do not carry the flag and stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    int errChild = -1;
    if (options.stderrOnTerminal) {
        // The master side takes the place of the pipe's read end, so the loop below reads both
        // kinds alike. Raw mode keeps the terminal from turning each LF the child writes into CR
        // LF.
        errPipe[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(errPipe[0]);
        ::unlockpt(errPipe[0]);
        errChild = ::open(::ptsname(errPipe[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        ::tcgetattr(errChild, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(errChild, TCSANOW, &raw);
    } else {
        ::pipe2(errPipe, O_CLOEXEC);
        errChild = errPipe[1];
    }
    int inPipe[2] = {-1, -1};
    if (options.input) ::pipe2(inPipe, O_CLOEXEC);
    const int devNull = options.input ? inPipe[0] : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errChild, 2);
        // The fork has already succeeded here, so a directory that cannot be entered or a program
        // that cannot be executed shows as exit code 127, not as -1.
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errChild);
    ::close(devNull);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (inPipe[1] >= 0) ::close(inPipe[1]);
        return result;
    }
    // Runs on the calling thread before the deadline is set, so time spent in the callback does
    // not count towards the timeout.
    if (options.started) options.started(pid);
    // Standard input is written by a thread of its own, so that a child
    // that writes much before it reads everything cannot block the test.
    std::thread inWriter([&] {
        if (inPipe[1] < 0) return;
        // A child that stops reading makes the write fail, not the test end.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // The signal for a broken pipe goes to the thread that wrote, so blocking it here is
        // enough: write then returns -1 and the loop ends. The thread starts after the fork, so
        // the child does not inherit this mask.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const std::string& data = *options.input;
        for (std::size_t at = 0; at < data.size();) {
            const ssize_t n = ::write(inPipe[1], data.data() + at, data.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(inPipe[1]);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool timedOut = false;
    // Runs until both streams have ended or the one deadline they share has passed. A poll that
    // times out leaves both revents at zero, and the next round finds no time left.
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left)) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // End of the pipe, or EIO once the terminal's last slave closed.
                ::close(fds[i].fd);
                // A negative descriptor makes poll skip the entry, so the other stream can be read
                // on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
    }
    // The kill has to come before waitpid, which would otherwise wait for a child that is still
    // running.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Joined after the child is gone: its read end is closed then, so a write that was still
    // blocked on a full pipe fails and the thread can finish.
    inWriter.join();
    // A child ended by a signal has no exit status and keeps -1, like one that timed out.
    if (!timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

#endif

}  // namespace tavlen::test
