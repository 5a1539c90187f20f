// A small program the installer test replaces while it runs: "install FILE ARGS…" puts FILE
// in place of this program and starts it again; any other call announces the copy running
// (the last line of its own file) and its arguments.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "desktop/net/http_client.hpp"
#include "desktop/platform/linux/updater.hpp"

namespace platform = hdl_vorlen_desktop::platform;

int main(int argc, char** argv) {
  const auto program = platform::running_program();
  if (argc >= 3 && std::string(argv[1]) == "install") {
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    platform::CurlHttp http;
    platform::LinuxUpdater updater(http, "", "0.1.8", program);
    if (auto failure = updater.install({}, bytes.str())) {
      std::cout << "failed: " << *failure << std::endl;
      return 1;
    }
    argv[1] = const_cast<char*>("announce");
    platform::restart_program(program, argv);
    std::cout << "could not start again" << std::endl;
    return 1;
  }
  std::ifstream self(program, std::ios::binary);
  std::ostringstream text;
  text << self.rdbuf();
  std::string file = text.str();
  if (!file.empty() && file.back() == '\n') file.pop_back();
  std::cout << file.substr(file.rfind('\n') + 1);
  for (int i = 1; i < argc; ++i) std::cout << ' ' << argv[i];
  std::cout << std::endl;
  return 0;
}
