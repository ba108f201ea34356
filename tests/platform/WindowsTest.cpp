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

struct EventCase {
    const char* name;
    DWORD event;
};

class Interrupt : public ::testing::TestWithParam<EventCase> {};

// The console's event reaches the watch's callback instead of ending the process.
TEST_P(Interrupt, TheConsoleEventCallsTheWatchInsteadOfEndingTheProcess) {
    std::atomic<int> calls{0};
    {
        platform::InterruptWatch watch([&] { ++calls; });
        ASSERT_TRUE(::GenerateConsoleCtrlEvent(GetParam().event, 0)) << ::GetLastError();
        // Delivery is asynchronous; the bound only keeps a broken watch from hanging the run.
        for (int i = 0; i < 2000 && calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(calls, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Events, Interrupt,
                         ::testing::Values(EventCase{"CtrlC", CTRL_C_EVENT}, EventCase{"CtrlBreak", CTRL_BREAK_EVENT}),
                         [](const auto& info) { return std::string(info.param.name); });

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
