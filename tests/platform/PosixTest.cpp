// The seam where POSIX has its own answers: the ZEV folder in the home, signals.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

TEST(ZevFolder, InTheHomeFolder) {
    const std::string home = platform::environment("HOME");
    platform::setEnvironment("HOME", "/home/joão");
    EXPECT_EQ(platform::defaultZevFolder(), "/home/joão/ZEV/");
    platform::setEnvironment("HOME", "");
    EXPECT_EQ(platform::defaultZevFolder(), "./ZEV/");
    platform::setEnvironment("HOME", home);
    EXPECT_FALSE(platform::isSeparator('\\'));
}

struct SignalCase {
    const char* name;
    int signal;
};

class Interrupt : public ::testing::TestWithParam<SignalCase> {};

// The signal that would end the process reaches the watch's callback instead, and the process
// goes on; with the watch gone the mask is as before.
TEST_P(Interrupt, TheSignalCallsTheWatchInsteadOfEndingTheProcess) {
    sigset_t before{};
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    std::atomic<int> calls{0};
    {
        platform::InterruptWatch watch([&] { ++calls; });
        ASSERT_EQ(::kill(::getpid(), GetParam().signal), 0);
        // Delivery is asynchronous; the bound only keeps a broken watch from hanging the run.
        for (int i = 0; i < 2000 && calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(calls, 1);
    }
    sigset_t after{};
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, GetParam().signal), sigismember(&before, GetParam().signal));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         ::testing::Values(SignalCase{"CtrlC", SIGINT}, SignalCase{"Kill", SIGTERM},
                                           SignalCase{"TerminalClosed", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The arguments as the system hands them over.
TEST(Arguments, AfterTheProgramsName) {
    char program[] = "tarvolo", command[] = "import", file[] = "ação ☃.txt";
    char* argv[] = {program, command, file, nullptr};
    EXPECT_EQ(platform::arguments(3, argv), (std::vector<std::string>{"import", "ação ☃.txt"}));
    EXPECT_TRUE(platform::arguments(0, argv).empty());
}

}  // namespace
