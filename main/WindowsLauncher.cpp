// tarvolo.com, beside tarvolo.exe on Windows. tarvolo.exe is a windows program, so no console
// opens beside its windows when Explorer or a shortcut starts it; but a console would neither
// wait for it nor show what it writes. For `tarvolo` cmd and PowerShell take tarvolo.com before
// tarvolo.exe (PATHEXT), and this runs tarvolo.exe on the same console and handles, waits for it
// and returns its exit code. tarvolo.exe joins the console itself (platform::prepareProcess), so
// Ctrl+C and the console's closing reach it and it says what it kept.
#include "text/messages.h"

#include <string>

#include <windows.h>

namespace {

HANDLE program = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    // The program takes the event and ends as a cancel ends; when the console closes, the
    // system ends this process as soon as the handler returns, so it returns when the program
    // has ended.
    if (program &&
        (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT))
        ::WaitForSingleObject(program, INFINITE);
    return TRUE;
}

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr,
                                        0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

int cannotStart(const std::wstring& exe, DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring reason = n && text ? std::wstring(text, n) : L"erro " + std::to_wstring(error);
    if (text) ::LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' ||
                               reason.back() == L' ' || reason.back() == L'.'))
        reason.pop_back();
    const std::string line = msg::fill(msg::kLauncherCannotStart, {utf8(exe), utf8(reason)}) + "\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
                &written, nullptr);
    return 1;
}

}  // namespace

int main() {
    ::SetConsoleOutputCP(CP_UTF8);
    std::wstring exe(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0 || n >= exe.size()) return cannotStart(L"tarvolo.exe", ::GetLastError());
    exe.resize(n);
    const std::size_t dot = exe.find_last_of(L".\\/");
    if (dot != std::wstring::npos && exe[dot] == L'.') exe.resize(dot);
    exe += L".exe";

    // The program writes where this one would: the console, or a file or pipe it was given.
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError})
        if (h && h != INVALID_HANDLE_VALUE)
            ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    // The whole command line as it came: the program reads its arguments after its own name.
    std::wstring line = ::GetCommandLineW();
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &start, &started))
        return cannotStart(exe, ::GetLastError());
    ::CloseHandle(started.hThread);
    program = started.hProcess;
    ::WaitForSingleObject(program, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(program, &code);
    return static_cast<int>(code);
}
