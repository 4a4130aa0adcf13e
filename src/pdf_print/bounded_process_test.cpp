#include "src/pdf_print/bounded_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/common/scratch_dir.h"

namespace corvalinde::pdf_print {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits up to 5 s for a pid written to `file`.
pid_t AwaitPid(const fs::path& file) {
  for (int i = 0; i < 500; ++i) {
    const std::string text = ReadWholeFile(file);
    if (!text.empty() && text.back() == '\n') return std::stoi(text);
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// True once `pid` has ended (gone, or a zombie nobody reaped yet), waiting up to `within`.
bool Ends(pid_t pid, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  do {
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  kill(pid, SIGKILL);
  return false;
}

std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(RunBounded, AProgramThatCouldNotBeWaitedForIsNeverASuccess) {
  // With SIGCHLD ignored the system reaps children itself: their status is lost.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &before);
  auto run = RunBounded({"/bin/false"}, {});
  sigaction(SIGCHLD, &before, nullptr);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_FALSE(run->exited);
  EXPECT_FALSE(run->exited && run->exit_status == 0);

  auto waited = RunBounded({"/bin/false"}, {});
  ASSERT_TRUE(waited.ok());
  EXPECT_TRUE(waited->exited);
  EXPECT_EQ(waited->exit_status, 1);
}

TEST(RunBounded, AStopEndsTheProgramAndWhatItStartedAtOnce) {
  ScratchDir dir;
  const fs::path helper_pid = dir.path() / "helper.pid";
  std::stop_source stop;
  std::thread stopper([&] {
    AwaitPid(helper_pid);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto run = RunBounded(Shell("sleep 300 & echo $! > '" + helper_pid.string() + "'; sleep 300"),
                        {std::chrono::seconds(120), stop.get_token()});
  const auto took = std::chrono::steady_clock::now() - started;
  stopper.join();
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run->stopped);
  EXPECT_FALSE(run->exited);
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(Ends(AwaitPid(helper_pid), 1s)) << "the program's helper still runs";

  // Once stopped, nothing more is started.
  const fs::path marker = dir.path() / "started";
  auto late = RunBounded(Shell("touch '" + marker.string() + "'"), {std::chrono::seconds(10), stop.get_token()});
  EXPECT_FALSE(late.ok());
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(marker));
}

TEST(RunBounded, TheProgramDiesWithTheHostEvenWhenTheHostIsKilled) {
  ScratchDir dir;
  const fs::path program_pid = dir.path() / "program.pid";
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    auto run = RunBounded(Shell("echo $$ > '" + program_pid.string() + "'; exec sleep 300"), {});
    _exit(run.ok() ? 0 : 1);
  }
  const pid_t program = AwaitPid(program_pid);
  ASSERT_GT(program, 0);
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  EXPECT_TRUE(Ends(program, 2s)) << "the program outlived its killed host";
}

TEST(RunBounded, TheProgramGetsTheHostEnvironmentWithTheOverrides) {
  ScratchDir dir;
  const fs::path out = dir.path() / "env.txt";
  setenv("CORVALINDE_KEPT", "kept", 1);
  setenv("CORVALINDE_REPLACED", "host value", 1);
  auto run = RunBounded(Shell("echo \"$CORVALINDE_REPLACED|$CORVALINDE_KEPT|$CORVALINDE_ADDED\" > '" + out.string() + "'"),
                        {std::chrono::seconds(10), {}, {"CORVALINDE_REPLACED=override", "CORVALINDE_ADDED=added"}});
  unsetenv("CORVALINDE_KEPT");
  unsetenv("CORVALINDE_REPLACED");
  ASSERT_TRUE(run.ok() && run->exited && run->exit_status == 0);
  EXPECT_EQ(ReadWholeFile(out), "override|kept|added\n");
}

}  // namespace
}  // namespace corvalinde::pdf_print
