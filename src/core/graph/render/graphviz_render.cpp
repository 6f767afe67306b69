// SVG rendering of the whole graph: the DOT text is checked with libcgraph, written to a private
// temporary file and handed to Graphviz's `dot` program.

#include "core/graph/render/graphviz_render.hpp"

#include <fcntl.h>
#include <graphviz/cgraph.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/temporary_files.hpp"
#include "common/text/utf8.hpp"
#include "core/graph/render/dot.hpp"

extern char** environ;

namespace corbel::core::graph::render {

namespace {

constexpr const char* kExecFailed = "failed to exec graphviz. do you need to install it?";

[[noreturn]] void fail_over(const std::string& outer, const std::string& cause) {
  try {
    throw Error(cause);
  } catch (...) {
    std::throw_with_nested(Error(outer));
  }
}

// libcgraph reports errors through one process-wide callback; parsing is serialised so the
// messages of one parse are collected together.
std::mutex parse_mutex;
std::string* parse_messages = nullptr;

int collect_message(char* message) {
  if (parse_messages != nullptr && message != nullptr) *parse_messages += message;
  return 0;
}

struct GraphCloser {
  void operator()(Agraph_t* g) const {
    if (g != nullptr) agclose(g);
  }
};
using GraphPtr = std::unique_ptr<Agraph_t, GraphCloser>;

GraphPtr parse_dot(const std::string& dot) {
  std::lock_guard lock(parse_mutex);
  std::string messages;
  parse_messages = &messages;
  agusererrf previous = agseterrf(collect_message);
  GraphPtr g(agmemread(dot.c_str()));
  agseterrf(previous);
  parse_messages = nullptr;
  if (!g) {
    while (!messages.empty() && (messages.back() == '\n' || messages.back() == ' ')) {
      messages.pop_back();
    }
    fail_over("failed to parse", messages.empty() ? "the DOT text is not a graph" : messages);
  }
  return g;
}

// A temporary file of the DOT text, tracked before it exists and removed when this goes out of
// scope, so that no signal leaves it behind.
class TempDotFile {
 public:
  explicit TempDotFile(Agraph_t* g) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              temporary_files::temporary_name("corbel-graph.dot"))
                                 .string();
    slot_ = temporary_files::track(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int err = errno;
      temporary_files::untrack(slot_);
      throw Error(fs::os_error_text(err));
    }
    path_ = path;
    // A constructor that throws runs no destructor: the file is given up here.
    const auto give_up = [&](const std::string& message) {
      ::unlink(path_.c_str());
      temporary_files::untrack(slot_);
      throw Error(message);
    };
    FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
      int err = errno;
      ::close(fd);
      give_up(fs::os_error_text(err));
    }
    int written = agwrite(g, file);
    if (std::fclose(file) != 0 || written != 0) give_up("unable to write the DOT file");
  }
  ~TempDotFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
    temporary_files::untrack(slot_);
  }
  TempDotFile(const TempDotFile&) = delete;
  TempDotFile& operator=(const TempDotFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::size_t slot_ = temporary_files::kUntracked;
};

struct DotRun {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs `dot` with `args` and collects both output streams. Throws the start failure.
DotRun run_dot(std::vector<std::string> args) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw Error(fs::os_error_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw Error(fs::os_error_text(err));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("dot"));
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "dot", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw Error(fs::os_error_text(rc));
  }
  DotRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  char buf[8192];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

}  // namespace

std::string visualize(const AccessGraph& graph) {
  std::string dot = to_dot(graph.graph());
  GraphPtr parsed = parse_dot(dot);
  TempDotFile file(parsed.get());
  DotRun run;
  try {
    run = run_dot({"-Tsvg", file.path()});
  } catch (...) {
    std::throw_with_nested(Error(kExecFailed));
  }
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    fail_over(kExecFailed, text::decode_utf8(run.err, text::BadBytes::ReplaceEachByte));
  }
  return std::move(run.out);
}

}  // namespace corbel::core::graph::render
