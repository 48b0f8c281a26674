#include "cli/python_module.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

namespace Kwe::Fluvix::Cli {

#ifdef FLUVIX_PYTHON_DIR
namespace {

// The signal that asked this command to stop, and the process group of the module it runs: the
// interpreter and whatever it starts (a Dask cluster's workers) stop together.
volatile sig_atomic_t g_stopSignal = 0;
volatile pid_t g_group = 0;
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void ForwardStop(int sig) {
  g_stopSignal = sig;
  if (g_group > 0) ::kill(-g_group, sig);
}

// Whether a process other than a zombie is left in the group (a zombie writes nothing).
bool GroupAlive(pid_t group) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return ::kill(-group, 0) == 0;
  bool alive = false;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z') {
      alive = true;
      break;
    }
  }
  ::closedir(proc);
  return alive;
}

// Stops what is left of the group: asked first, then killed.
void StopGroup(pid_t group) {
  for (const int sig : {SIGTERM, SIGKILL}) {
    if (!GroupAlive(group)) return;
    ::kill(-group, sig);
    for (int k = 0; k < 100 && GroupAlive(group); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A runner killed outright cannot remove the file it was writing: beside `output`, the package
// writes into ".NAME.PID.XXXXXXXX.partial", so the runner's own are known by its process id.
void RemoveRunnerPartials(const std::string& output, pid_t runner) {
  namespace fs = std::filesystem;
  const fs::path out = fs::absolute(output);
  const std::string prefix = "." + out.filename().string() + "." + std::to_string(runner) + ".";
  const std::string suffix = ".partial";
  std::error_code ec;
  for (fs::directory_iterator it(out.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      std::error_code gone;
      if (fs::is_regular_file(it->symlink_status(gone))) fs::remove(it->path(), gone);
    }
  }
}

std::string SignalName(int sig) {
  const char* name = ::strsignal(sig);
  return std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
}

}  // namespace
#endif

int RunPythonModule(const std::string& module, const std::vector<std::string>& args, const std::string& what,
                    const std::string& output) {
#ifndef FLUVIX_PYTHON_DIR
  std::cerr << "fluvix: error: " << what << " is done by the Python package fluvix, which this build leaves out "
               "(it needs pybind11; see FLUVIX_BUILD_PYTHON)\n";
  (void)module;
  (void)args;
  (void)output;
  return 1;
#else
  std::vector<std::string> all = {FLUVIX_PYTHON, "-m", module};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Held off until the handlers know the child, so that no stop request is lost.
  sigset_t stops, saved;
  ::sigemptyset(&stops);
  for (const int s : kStopSignals) ::sigaddset(&stops, s);
  ::sigprocmask(SIG_BLOCK, &stops, &saved);
  std::cout.flush();
  std::cerr.flush();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    std::cerr << "fluvix: error: cannot start python3: " << std::strerror(e) << "\n";
    return 1;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // Killed outright, the command cannot pass a stop on: the runner is stopped with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(128 + SIGTERM);
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    std::string path = FLUVIX_PYTHON_DIR;
    if (const char* old = std::getenv("PYTHONPATH"); old && *old) path += std::string(":") + old;
    ::setenv("PYTHONPATH", path.c_str(), 1);
    ::execvp(argv[0], argv.data());
    std::cerr << "fluvix: error: cannot run python3 for " << what << ": " << std::strerror(errno) << "\n";
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here: the child may not have run yet
  g_group = pid;
  struct sigaction forward {}, old[sizeof kStopSignals / sizeof kStopSignals[0]];
  forward.sa_handler = ForwardStop;
  ::sigemptyset(&forward.sa_mask);
  for (std::size_t k = 0; k < std::size(kStopSignals); ++k) {
    // A signal the command was started to ignore (nohup, a background job) stays ignored.
    ::sigaction(kStopSignals[k], nullptr, &old[k]);
    if (old[k].sa_handler != SIG_IGN) ::sigaction(kStopSignals[k], &forward, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int stop = g_stopSignal;
  // Workers the module started must not outlive it and write later.
  if (stop != 0 || WIFSIGNALED(status)) StopGroup(pid);
  if (WIFSIGNALED(status) && !output.empty()) RemoveRunnerPartials(output, pid);
  for (std::size_t k = 0; k < std::size(kStopSignals); ++k) ::sigaction(kStopSignals[k], &old[k], nullptr);
  g_group = 0;
  g_stopSignal = 0;

  const std::string unwritten = output.empty() ? std::string() : "; " + output + " is not written";
  if (stop != 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    std::cerr << "fluvix: error: stopped by signal " << SignalName(stop) << "; " << what
              << " runner was stopped with it" << unwritten << "\n";
    return 128 + stop;
  }
  if (WIFSIGNALED(status)) {
    std::cerr << "fluvix: error: " << what << " runner (python3 -m " << module << ") was stopped by signal "
              << SignalName(WTERMSIG(status)) << unwritten << "\n";
    return 128 + WTERMSIG(status);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#endif
}

}  // namespace Kwe::Fluvix::Cli
