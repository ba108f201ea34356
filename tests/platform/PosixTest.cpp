// The seam where POSIX has its own answers: the ZEV folder in the home, signals, folders of the
// user's own.
#include "platform/Platform.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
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
        for (int i = 0; i < 2000 && calls == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

namespace {

// Nobody else may enter it, a mode another user set included; a link planted in its place, or a
// folder of another user, is no folder of this user's own.
TEST(PrivateFolder, OnlyTheUserMayEnterIt) {
    testsupport::TempDir dir;
    const std::filesystem::path folder = dir.path() / "privada";
    ASSERT_TRUE(platform::makePrivateFolder(folder));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    ASSERT_TRUE(platform::makePrivateFolder(folder));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    std::filesystem::create_directory_symlink(folder, dir.path() / "link");
    errno = 0;
    EXPECT_FALSE(platform::makePrivateFolder(dir.path() / "link"));
    EXPECT_EQ(errno, ENOTDIR);
    if (::geteuid() == 0) {
        std::filesystem::create_directory(dir.path() / "alheia");
        ASSERT_EQ(::chown((dir.path() / "alheia").c_str(), 65534, 65534), 0);
        errno = 0;
        EXPECT_FALSE(platform::makePrivateFolder(dir.path() / "alheia"));
        EXPECT_EQ(errno, EPERM);
    }
}

// XDG_RUNTIME_DIR when it is a folder of the user's own that nobody else may enter; else one
// made in /tmp, keyed by the user's id. (Another account's taking that one first is tried with
// real accounts: tests/cli/ProgramTest.cpp.)
TEST(RuntimeFolder, TheUsersOwnOrOneMadeForIt) {
    const std::string saved = platform::environment("XDG_RUNTIME_DIR");
    testsupport::TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    platform::setEnvironment("XDG_RUNTIME_DIR", dir.path().string());
    EXPECT_EQ(platform::privateRuntimeFolder(), dir.path().string() + "/");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string fallback = platform::privateRuntimeFolder();
    EXPECT_EQ(fallback, "/tmp/tarvolo-" + std::to_string(::geteuid()) + "/");
    EXPECT_EQ(std::filesystem::status(fallback).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    platform::setEnvironment("XDG_RUNTIME_DIR", saved);
}

}  // namespace
