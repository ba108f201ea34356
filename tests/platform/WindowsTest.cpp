// The seam where Windows has its own answers: C:\ZEV\, the console's Ctrl+C, the wide command
// line.
#include "platform/Platform.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <windows.h>

namespace {

namespace fs = std::filesystem;

TEST(ZevFolder, OnTheCDrive) {
    EXPECT_EQ(platform::defaultZevFolder(), "C:\\ZEV\\");
    EXPECT_TRUE(platform::isSeparator('\\'));
    EXPECT_TRUE(platform::isSeparator('/'));
    // The folder is one the system makes and writes like any other.
    const fs::path folder = platform::pathFromUtf8(platform::defaultZevFolder());
    const bool made = fs::create_directory(folder);
    testsupport::writeFile(folder / "tarvolo-test.ini", "[conexao]\r\n");
    EXPECT_EQ(testsupport::readFile(folder / "tarvolo-test.ini"), "[conexao]\r\n");
    fs::remove(folder / "tarvolo-test.ini");
    if (made) fs::remove(folder);
}

// Ctrl+C reaches the watch's callback instead of ending the process. The event goes to the
// processes of a console, so the case runs in a console of its own: the test program started
// again for this case alone, which reports by its exit code.
TEST(Interrupt, CtrlCCallsTheWatchInsteadOfEndingTheProcess) {
    if (platform::environment("TARVOLO_TEST_IN_CONSOLE") != "1") {
        platform::setEnvironment("TARVOLO_TEST_IN_CONSOLE", "1");
        wchar_t self[MAX_PATH] = {};
        ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=Interrupt.*";
        STARTUPINFOW start{};
        start.cb = sizeof start;
        PROCESS_INFORMATION child{};
        const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                              CREATE_NEW_CONSOLE, nullptr, nullptr, &start, &child);
        platform::setEnvironment("TARVOLO_TEST_IN_CONSOLE", "");
        ASSERT_TRUE(started) << ::GetLastError();
        ::WaitForSingleObject(child.hProcess, INFINITE);
        DWORD code = 1;
        ::GetExitCodeProcess(child.hProcess, &code);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
        EXPECT_EQ(code, 0u) << "the case failed in its console";
        return;
    }
    std::atomic<int> calls{0};
    {
        platform::InterruptWatch watch([&] { ++calls; });
        ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
        // Delivery is asynchronous; the bound only keeps a broken watch from hanging the run.
        for (int i = 0; i < 2000 && calls == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(calls, 1);
    }
}

// The arguments come from the wide command line: argv holds the ANSI code page's copy, which
// loses every character the code page has not. Every case of this program runs with the
// argument of TARVOLO_TEST_ARGUMENT last (tests/platform/CMakeLists.txt).
TEST(Arguments, FromTheWideCommandLine) {
    const std::string expected = platform::environment("TARVOLO_TEST_ARGUMENT");
    ASSERT_EQ(expected, "tabela ☃ ação 😀.txt");
    const std::vector<std::string> args = platform::arguments(0, nullptr);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), expected);
}

}  // namespace
