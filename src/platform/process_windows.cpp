// Windows form of the child-process runner: CreateProcessW with a command
// line built so that the child's C runtime gives back the argument vector
// exactly, a UTF-16 environment block, and captured streams read by one
// thread each, so that neither pipe can fill up and block the child.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/command_line.hpp"
#include "platform/environment.hpp"
#include "platform/run_child.hpp"
#include "platform/wide_windows.hpp"

namespace quorvel::platform {

namespace {

// The running child, for the stop handler (which Windows runs on a thread of
// its own), and the stop signal it was ended for.
std::mutex g_child_mutex;
HANDLE g_running_child = nullptr;
void (*g_child_started_hook)() = nullptr;
int g_child_stopped_by = 0;

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            close();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    ~Handle() { close(); }
    [[nodiscard]] HANDLE get() const { return h_; }
    void close() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

Error last_error(const std::string& preparing, const char* step) {
    return Error(preparing, std::string(step) + ": " + windows::error_text(GetLastError()));
}

// The null device, inheritable, for reading or writing.
Handle open_null(DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

// An inheritable copy of one of the program's own standard handles; the null
// device when the program has none (started without a console).
Handle inherited(DWORD which, DWORD null_access) {
    const HANDLE own = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (own && own != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return Handle(copy);
    }
    return open_null(null_access);
}

// A pipe whose child end is inheritable and whose parent end is not.
bool make_pipe(bool child_reads, Handle& parent, Handle& child) {
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return false;
    parent = Handle(child_reads ? write_end : read_end);
    child = Handle(child_reads ? read_end : write_end);
    return SetHandleInformation(parent.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The program's environment with the additions on top (a later addition of
// the same name wins; names compare without case, as Windows does), as a
// sorted UTF-16 block.
std::wstring environment_block(const EnvAdditions& additions) {
    std::vector<std::pair<std::wstring, std::wstring>> wide_additions;
    for (const auto& [name, value] : additions) {
        const std::wstring wide_name = windows::widen(name);
        std::erase_if(wide_additions, [&](const auto& entry) { return same_name(entry.first, wide_name); });
        wide_additions.emplace_back(wide_name, windows::widen(value));
    }
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
            const std::wstring_view entry(e);
            // Entries like "=C:=C:\dir" (a drive's current folder) start with '='.
            const auto eq = entry.find(L'=', 1);
            const std::wstring_view name = entry.substr(0, eq);
            const bool replaced = std::any_of(wide_additions.begin(), wide_additions.end(),
                                              [&](const auto& addition) { return same_name(addition.first, name); });
            if (!replaced) entries.emplace_back(entry);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : wide_additions) entries.push_back(name + L"=" + value);
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_LESS_THAN;
    });
    std::wstring out;
    for (const auto& entry : entries) {
        out += entry;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

// Reads the pipe to its end; with `echo`, writes what arrives to that
// handle too (the program's own stream, for Tee).
void drain(HANDLE pipe, std::string& sink, HANDLE echo, const LineKept& kept) {
    char buf[65536];
    DWORD got = 0;
    LineSieve sieve(kept);
    while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
        sieve.take(sink, std::string_view(buf, got));
        if (echo) {
            DWORD put = 0;
            for (DWORD done = 0; done < got; done += put) {
                if (!WriteFile(echo, buf + done, got - done, &put, nullptr) || put == 0) break;
            }
        }
    }
    sieve.end(sink);
}

}  // namespace

Result<Completed> run_child(const Command& command, const Streams& streams) {
    const auto shares = [](Output mode) { return mode == Output::Inherit || mode == Output::Tee; };
    if (shares(streams.out) || shares(streams.err) || streams.in == Input::Inherit) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    const std::string preparing = "could not prepare to start " + command.program;

    // Looked up on PATH only: CreateProcessW's own search would try the
    // program's folder and the current folder first.
    const auto program = find_on_path(command.program);
    if (!program) return fail(windows::error_text(ERROR_FILE_NOT_FOUND));

    Handle in_parent, out_parent, err_parent;
    Handle in_child, out_child, err_child;
    switch (streams.in) {
        case Input::Inherit:
            in_child = inherited(STD_INPUT_HANDLE, GENERIC_READ);
            break;
        case Input::Empty:
            in_child = open_null(GENERIC_READ);
            break;
        case Input::Bytes:
            if (!make_pipe(true, in_parent, in_child)) return fail(last_error(preparing, "CreatePipe"));
            break;
    }
    auto setup_out = [&](Output mode, DWORD which, Handle& parent, Handle& child) -> bool {
        switch (mode) {
            case Output::Inherit:
                child = inherited(which, GENERIC_WRITE);
                return true;
            case Output::Discard:
                child = open_null(GENERIC_WRITE);
                return true;
            case Output::Capture:
            case Output::Tee:
                return make_pipe(false, parent, child);
        }
        return false;
    };
    if (!setup_out(streams.out, STD_OUTPUT_HANDLE, out_parent, out_child) ||
        !setup_out(streams.err, STD_ERROR_HANDLE, err_parent, err_child)) {
        return fail(last_error(preparing, "CreatePipe"));
    }
    if (!in_child.get() || !out_child.get() || !err_child.get()) return fail(last_error(preparing, "open NUL"));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_child.get();
    startup.hStdOutput = out_child.get();
    startup.hStdError = err_child.get();

    std::wstring line = windows::widen(windows_command_line(command.program, command.args));
    std::wstring environment = environment_block(command.env);
    const std::wstring application = windows::widen(*program);
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (command.no_window) flags |= CREATE_NO_WINDOW;

    PROCESS_INFORMATION info{};
    {
        // The stop handler must not miss a child that starts now.
        std::lock_guard lock(g_child_mutex);
        if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                            nullptr, &startup, &info)) {
            return fail(windows::error_text(GetLastError()));
        }
        if (!command.background) {
            if (g_child_started_hook) g_child_started_hook();
            g_running_child = info.hProcess;
            g_child_stopped_by = 0;
        }
    }
    Handle process(info.hProcess);
    CloseHandle(info.hThread);
    in_child.close();
    out_child.close();
    err_child.close();

    Completed result{ExitStatus::exited(0), {}, {}};
    std::thread out_reader;
    std::thread err_reader;
    if (out_parent.get()) {
        HANDLE echo = streams.out == Output::Tee ? GetStdHandle(STD_OUTPUT_HANDLE) : nullptr;
        out_reader = std::thread(drain, out_parent.get(), std::ref(result.out), echo, std::cref(streams.out_kept));
    }
    if (err_parent.get()) {
        HANDLE echo = streams.err == Output::Tee ? GetStdHandle(STD_ERROR_HANDLE) : nullptr;
        err_reader = std::thread(drain, err_parent.get(), std::ref(result.err), echo, std::cref(streams.err_kept));
    }
    if (in_parent.get()) {
        // A child that stops reading ends the write (broken pipe).
        std::size_t written = 0;
        while (written < streams.in_bytes.size()) {
            DWORD put = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(streams.in_bytes.size() - written, 65536));
            if (!WriteFile(in_parent.get(), streams.in_bytes.data() + written, chunk, &put, nullptr) || put == 0) break;
            written += put;
        }
        in_parent.close();
    }
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process.get(), &code) != 0;
    int stopped_by = 0;
    {
        std::lock_guard lock(g_child_mutex);
        if (!command.background) {
            g_running_child = nullptr;
            stopped_by = g_child_stopped_by;
        }
    }
    if (stopped_by != 0) {
        result.status = ExitStatus::signalled(stopped_by);
    } else {
        result.status = ExitStatus::exited(known ? static_cast<int>(code) : -1);
    }
    return result;
}

void set_child_started_hook(void (*hook)()) {
    g_child_started_hook = hook;
}

// Windows has no signals to pass on: a child that shares the console gets
// the same Ctrl-C itself, but one without a console window of its own does
// not, so the child is ended here and reported as stopped by the signal.
void forward_signal_to_child(int sig) {
    std::lock_guard lock(g_child_mutex);
    if (!g_running_child) return;
    g_child_stopped_by = sig;
    TerminateProcess(g_running_child, static_cast<UINT>(128 + sig));
}

}  // namespace quorvel::platform
