/*
 * Starts the built runner as a child process with its settings folder pointed at a temporary
 * directory, sends it a batch of request lines through a file and compares all of its standard
 * output with the expected answers. A settings file holding a saved vault path is written first,
 * so the setup hook finds it when the runner starts and the first request can read it back.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// Runs the runner over `input` with the given config base and gives its
// standard output.
std::string run_runner(const std::filesystem::path& config_home, const std::string& input) {
  std::filesystem::path in_file = config_home / "input.txt";
  std::filesystem::path out_file = config_home / "output.txt";
  { std::ofstream(in_file, std::ios::binary) << input; }
  // The variable is set only for the child, and both streams go through files. The single quotes
  // keep paths that contain spaces as one word.
  std::string command = "XDG_CONFIG_HOME='" + config_home.string() +
                        "' '" QUILLOCK_BIN_DIR "/quillock-command-runner' < '" + in_file.string() + "' > '" +
                        out_file.string() + "'";
  int status = std::system(command.c_str());
  // A nonzero exit, or a death by signal, fails the test. The output is still read and returned,
  // so a wrong answer shows up alongside the bad exit.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream out(out_file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
}

TEST(CommandRunnerTest, AnswersOneLinePerRequest) {
  quillock::test_support::TempDir dir;
  const std::filesystem::path& home = dir.path();
  // The runner reads its settings from this subfolder of the config base.
  std::filesystem::create_directories(home / "com.nelka.quillock");
  {
    std::ofstream(home / "com.nelka.quillock/config.json")
        << R"({"general":{"last_vault_path":"/v/a.qldb"}})";
  }

  // Each line exercises one path through answer(). In order: extra argument keys, which are
  // ignored; an empty line; a name with the wrong case; a null where text is needed; a raw body
  // where a keyed object is needed; a command that needs an open vault; and text that is not JSON.
  std::string output = run_runner(home,
                                  "{\"cmd\":\"get_last_vault_path\"}\n"
                                  "{\"cmd\":\"is_unlocked\",\"args\":{\"x\":1}}\n"
                                  "\n"
                                  "{\"cmd\":\"Get_Records\",\"args\":{}}\n"
                                  "{\"cmd\":\"delete_record\",\"args\":{\"id\":null}}\n"
                                  "{\"cmd\":\"open_vault\",\"args\":\"raw\",\"bytes\":true}\n"
                                  "{\"cmd\":\"get_records\"}\n"
                                  "not json\n");
  // There are eight input lines but seven answers, because the empty line gets none. Command names
  // match case-sensitively, so Get_Records is unknown.
  EXPECT_EQ(
      output,
      "{\"ok\":true,\"value\":\"/v/a.qldb\"}\n"
      "{\"ok\":true,\"value\":false}\n"
      "{\"ok\":false,\"error\":\"Command Get_Records not found\"}\n"
      "{\"ok\":false,\"error\":\"invalid args `id` for command `delete_record`: invalid type: null, expected "
      "a "
      "string\"}\n"
      "{\"ok\":false,\"error\":\"invalid args `path` for command `open_vault`: command open_vault expected a "
      "value for key path but the IPC call used a bytes payload\"}\n"
      "{\"ok\":false,\"error\":\"保险库已锁定\"}\n"
      "{\"ok\":false,\"error\":\"bad request: expected ident at line 1 column 2\"}\n");
}

}  // namespace
