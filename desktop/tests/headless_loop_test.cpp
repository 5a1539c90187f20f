// The headless loop in process, around answers that fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>

#include "desktop/headless.hpp"

namespace {

using hdl_vorlen_desktop::run_headless;

// The loop's output for `input`, each line answered by `answer`.
std::string loop_output(const std::string& input, const hdl_vorlen_desktop::HeadlessAnswer& answer) {
  int in[2];
  int out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  EXPECT_EQ(run_headless(answer, in[0], out[1]), std::nullopt);
  ::close(in[0]);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  return text;
}

// A request whose handling throws, memory running out included, gets the engine's failure reply;
// the lines after it are answered by the same core, which kept what earlier lines gave it.
TEST(HeadlessLoop, AThrowingAnswerGetsTheFailureReplyAndTheLoopGoesOn) {
  const std::string failure = R"({"error":"The engine failed while handling the request.","ok":false})";
  int seen = 0;
  const std::string out = loop_output("one\nbad_alloc\nlogic\nthrow 7\nlast\n", [&](std::string_view line) {
    ++seen;
    if (line == "bad_alloc") throw std::bad_alloc();
    if (line == "logic") throw std::logic_error("a bug");
    if (line == "throw 7") throw 7;
    return std::string(line) + " #" + std::to_string(seen);
  });
  EXPECT_EQ(out, "one #1\n" + failure + "\n" + failure + "\n" + failure + "\nlast #5\n");
}

}  // namespace
