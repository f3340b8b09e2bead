// korvel-run --slurm against a real single-node Slurm that the test starts
// on the loopback address and stops again, also when a check fails.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "results/records.h"
#include "support/run_korvel.h"
#include "tools/support/tool_run.h"

namespace fs = std::filesystem;
using korvel::testing::exampleJob;
using korvel::testing::readFile;
using korvel::testing::runTool;
using korvel::testing::TempDir;
using korvel::testing::writeText;

namespace {

bool onPath(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    if (fs::exists(fs::path(dir) / program)) return true;
  }
  return false;
}

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(s);
  return port;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

pid_t readPid(const std::string& path) {
  const std::string t = readFile(path);
  return t.empty() ? 0 : static_cast<pid_t>(std::atol(t.c_str()));
}

// munged, slurmctld and slurmd with everything under one temporary
// directory. Each daemon's pid is read from its pid file as soon as it
// runs, because the daemons delete those files when they exit.
class Cluster {
 public:
  Cluster() {
    try {
      startAll();
    } catch (...) {
      shutdown();
      throw;
    }
  }

  ~Cluster() { shutdown(); }

  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;
  const TempDir& dir() const { return dir_; }

 private:
  void startAll() {
    const std::string conf = dir_ / "slurm.conf";
    ::setenv("SLURM_CONF", conf.c_str(), 1);
    for (const char* d : {"state", "spool", "log"}) fs::create_directories(dir_ / d);

    const auto key = runTool("mungekey", {"--create", "--keyfile=" + (dir_ / "munge.key")});
    if (key.status != 0) throw std::runtime_error("mungekey: " + key.err);
    start("munged", {"--force", "--key-file=" + (dir_ / "munge.key"),
                     "--socket=" + (dir_ / "munge.socket"), "--pid-file=" + (dir_ / "munged.pid"),
                     "--log-file=" + (dir_ / "log/munged.log"), "--seed-file=" + (dir_ / "munge.seed")},
          dir_ / "munged.pid");

    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    const auto node = runTool("slurmd", {"-C"});
    if (node.status != 0) throw std::runtime_error("slurmd -C: " + node.err);
    const std::string d = dir_.path();
    writeText(conf, "ClusterName=korveltest\n"
                    "SlurmctldHost=" + std::string(host) + "(127.0.0.1)\n"
                    "SlurmctldPort=" + std::to_string(freePort()) + "\n"
                    "SlurmdPort=" + std::to_string(freePort()) + "\n"
                    "SlurmUser=root\nSlurmdUser=root\n"
                    "AuthType=auth/munge\nCredType=cred/munge\n"
                    "AuthInfo=socket=" + d + "/munge.socket\n"
                    "StateSaveLocation=" + d + "/state\nSlurmdSpoolDir=" + d + "/spool\n"
                    "SlurmctldPidFile=" + d + "/slurmctld.pid\nSlurmdPidFile=" + d + "/slurmd.pid\n"
                    "SlurmctldLogFile=" + d + "/log/slurmctld.log\nSlurmdLogFile=" + d + "/log/slurmd.log\n"
                    "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
                    "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
                    "SchedulerParameters=batch_sched_delay=0\n"
                    "MpiDefault=none\nReturnToService=2\n"
                    "JobCompType=jobcomp/none\nAccountingStorageType=accounting_storage/none\n" +
                    firstLine(node.out) + " NodeAddr=127.0.0.1 State=UNKNOWN\n"
                    "PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n");
    start("slurmctld", {}, dir_ / "slurmctld.pid");
    start("slurmd", {}, dir_ / "slurmd.pid");
    for (int i = 0; i < 300; ++i) {
      if (runTool("sinfo", {"-h", "-o", "%T"}).out.find("idle") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("the Slurm node did not come up: " + readFile(dir_ / "log/slurmctld.log"));
  }

  void shutdown() {
    // Jobs first, while slurmd can still end their tasks; then the
    // daemons in the reverse order of their start.
    if (pids_.size() == 3) {
      const auto jobs = runTool("squeue", {"-h", "-o", "%i"});
      std::vector<std::string> ids;
      std::string id;
      for (char c : jobs.out + "\n") {
        if (c == '\n') {
          if (!id.empty()) ids.push_back(id);
          id.clear();
        } else {
          id += c;
        }
      }
      if (!ids.empty()) runTool("scancel", ids);
    }
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) stop(*it);
    pids_.clear();
    ::unsetenv("SLURM_CONF");
  }

  void start(const std::string& daemon, const std::vector<std::string>& args, const std::string& pidFile) {
    const auto r = runTool(daemon, args);
    for (int i = 0; i < 100 && readPid(pidFile) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const pid_t pid = readPid(pidFile);
    if (r.status != 0 || pid == 0) throw std::runtime_error(daemon + " did not start: " + r.err);
    pids_.push_back(pid);
  }

  static void stop(pid_t pid) {
    if (::kill(pid, SIGTERM) != 0) return;
    for (int i = 0; i < 100; ++i) {
      if (::kill(pid, 0) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
  }

  TempDir dir_;
  std::vector<pid_t> pids_;
};

// The summary without the seconds column, which differs from run to run.
std::string withoutSeconds(const std::string& csv) {
  std::string out;
  for (const auto& r : korvel::tools::readResults(fs::path(csv).parent_path())) {
    out += r.deck + "|" + std::to_string(r.job) + "|" + r.title + "|" + r.dir + "|" + r.status + "|" +
           std::to_string(r.initialEnergy.value_or(0)) + "|" + std::to_string(r.finalEnergy.value_or(0)) +
           "|" + r.message + "\n";
  }
  return out;
}

}  // namespace

TEST(KorvelRunSlurm, JobArrayGivesTheResultsOfALocalRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "the single-node Slurm of this test runs as root";
  for (const char* p : {"munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "scancel", "sinfo"}) {
    ASSERT_TRUE(onPath(p)) << p << " is not installed (Debian packages slurm-wlm and munge)";
  }
  TempDir work;
  std::string bad = exampleJob("cyclopropane.kl");
  bad.replace(bad.find('\n') + 1, 5, "   x1");  // an unreadable option card
  writeText(work / "deck.kl", exampleJob("butane.kl") + exampleJob("propene.kl") +
                                  exampleJob("isobutane.kl") + bad + "\n");
  const auto local = runTool(KORVEL_RUN_BINARY, {"deck.kl", "-o", "local"}, work.path());
  ASSERT_EQ(local.status, 1) << local.err;

  Cluster cluster;
  const auto script = runTool(KORVEL_RUN_BINARY,
                              {"deck.kl", "-o", "scripted", "--slurm-script", "run.sbatch", "--chunk", "3"},
                              work.path());
  ASSERT_EQ(script.status, 0) << script.err;
  const std::string text = readFile(work / "run.sbatch");
  EXPECT_NE(text.find("#SBATCH --array=0-1\n"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(work / "scripted/summary.csv"));

  const auto slurm = runTool(KORVEL_RUN_BINARY, {"deck.kl", "-o", "cluster", "--slurm", "--chunk", "2"},
                             work.path());
  EXPECT_EQ(slurm.status, 1) << slurm.out << slurm.err;
  EXPECT_NE(slurm.err.find("submitted Slurm job"), std::string::npos) << slurm.err;
  EXPECT_EQ(withoutSeconds(work / "cluster/summary.csv"), withoutSeconds(work / "local/summary.csv"));
  EXPECT_EQ(korvel::tools::readResults(work / "cluster").size(), 4u);

  // The written script runs the same way when submitted by hand, and its
  // last task writes the summary.
  const auto submitted = runTool("sbatch", {"--wait", "run.sbatch"}, work.path());
  EXPECT_EQ(submitted.status, 0) << submitted.err;
  EXPECT_EQ(withoutSeconds(work / "scripted/summary.csv"), withoutSeconds(work / "local/summary.csv"));
}
