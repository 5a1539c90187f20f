// The assist command against fake agents on loopback ports chosen at run time.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/assist/assist.hpp"
#include "desktop/assist/url.hpp"
#include "desktop/tests/command_harness.hpp"
#include "desktop/tests/loopback_service.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/value.hpp"
#include "gtest/gtest.h"

namespace {

namespace ai = hdl_vorlen_desktop::ai;
namespace platform = hdl_vorlen_desktop::platform;
namespace json = hdl_engine::json;

// An HTTP server on its own thread that records what it receives. The handler runs on the server's
// threads, so the body and headers are guarded by the mutex, while the counter is atomic and can
// be read without it. The handler holds this object's address, so an Agent must stay where it was
// built.
struct Agent {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<int> requests{0};
  std::mutex mutex;
  std::string last_body;
  httplib::Headers last_headers;

  explicit Agent(std::function<void(const httplib::Request&, httplib::Response&)> answer, const char* host = "127.0.0.1") {
    // The pattern matches each path, so a test can post to "/assist", "/x" or "/" and still be
    // counted. The answer function is copied into the handler and outlives the constructor's
    // argument.
    server.Post(".*", [this, answer](const httplib::Request& request, httplib::Response& response) {
      {
        // The lock covers only the recording and is released before the answer is produced.
        std::lock_guard<std::mutex> guard(mutex);
        last_body = request.body;
        last_headers = request.headers;
      }
      // Counted before the answer is made, so a client that has its reply also finds its request
      // in the count.
      ++requests;
      answer(request, response);
    });
    port = server.bind_to_any_port(host);
    // A failed bind leaves the port at zero or below and starts no thread. The IPv6 agent further
    // down relies on this to tell whether the machine has that loopback address.
    if (port <= 0) return;
    // The constructor then waits until the server runs, so a request sent straight after
    // construction finds it listening.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Agent() {
    // Stopping makes the listen call return, which lets the join finish. Destroying a thread that
    // is still joinable would end the whole program; after a failed bind there is nothing to join.
    server.stop();
    if (thread.joinable()) thread.join();
  }
  // The host is fixed, so an agent bound to another address is reached by writing its URL out with
  // its port.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/assist"; }
};

using hdl_vorlen_desktop::testing::replying;

// Sets or removes an environment variable for the length of a scope and puts the earlier state
// back at its end. Because it is undone in the destructor, a failed assertion that leaves the test
// early does not pass the change on to the next test.
struct EnvVar {
  std::string name;
  std::optional<std::string> saved;
  EnvVar(std::string n, const char* value) : name(std::move(n)) {
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned. An empty optional means the variable did not exist, which differs from existing
    // with no text.
    if (const char* old = std::getenv(name.c_str())) saved = old;
    // A null value removes the variable, while "" leaves it set but empty; the endpoint tests need
    // both cases.
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  ~EnvVar() {
    if (saved) ::setenv(name.c_str(), saved->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// A request that keeps within the limits, so that a test alters just the part it is about.
// Diagnostics and selection stay at their defaults.
ai::Request asking(std::string endpoint, std::string prompt = "Why does the counter never wrap?") {
  ai::Request request;
  request.endpoint = std::move(endpoint);
  request.prompt = std::move(prompt);
  request.language = "sv";
  request.source = "module counter(input logic clk);\nendmodule\n";
  return request;
}

// Puts an answer in the same form as the command harness does, so direct calls and dispatched ones
// are compared alike.
std::string outcome(const platform::Answer& answer) { return answer.ok() ? "ok " + answer.value() : "error " + answer.error(); }

const std::string kOk = R"({"message":"ok"})";

TEST(Assist, LimitsAreCheckedInOrderBeforeAnyConnection) {
  Agent agent(replying(200, kOk));
  platform::CurlHttp http;
  const std::string ok = "ok " + kOk;
  struct Case {
    const char* what;
    std::function<void(ai::Request&)> change;
    std::string expected;
  };
  const std::string kPrompt = "Enter a prompt shorter than 64 KiB.";
  // Each limit is tried at its edge and one step past it. 64 KiB is 65,536 bytes: that many pass
  // and 65,537 do not. Source and selection pass at 2,097,152 bytes and fail at 2,097,153.
  // Diagnostics have two limits, 256 entries and 4,096 bytes for each, so the largest accepted set
  // is 1 MiB of text. A prompt made only of blanks counts as missing.
  const Case cases[] = {
      {"blank prompt", [](ai::Request& r) { r.prompt = " \n\t\r\n  "; }, "error " + kPrompt},
      {"prompt of 64 KiB", [](ai::Request& r) { r.prompt = std::string(65'536, 'q'); }, ok},
      {"prompt one byte over", [](ai::Request& r) { r.prompt = std::string(65'537, 'q'); }, "error " + kPrompt},
      {"source of 2 MiB", [](ai::Request& r) { r.source = std::string(2'097'152, 's'); }, ok},
      {"source over", [](ai::Request& r) { r.source = std::string(2'097'153, 's'); },
       "error The selected HDL context is larger than 2 MiB."},
      {"256 full diagnostics", [](ai::Request& r) { r.diagnostics.assign(256, std::string(4'096, 'd')); }, ok},
      {"257 diagnostics", [](ai::Request& r) { r.diagnostics.assign(257, "unused signal"); },
       "error The diagnostic context is too large."},
      {"one diagnostic over", [](ai::Request& r) { r.diagnostics = {"x", std::string(4'097, 'd')}; },
       "error The diagnostic context is too large."},
      {"selection of 2 MiB", [](ai::Request& r) { r.selection = std::string(2'097'152, 's'); }, ok},
      {"selection over", [](ai::Request& r) { r.selection = std::string(2'097'153, 's'); },
       "error The selected HDL range is too large."},
      // Each step fails before the next is looked at.
      {"first failure wins",
       [](ai::Request& r) {
         // Three faults at once: an empty prompt, an oversized source and an endpoint elsewhere.
         // The answer is the prompt's sentence, which shows that check comes first.
         r.prompt = "";
         r.source = std::string(2'097'153, 's');
         r.endpoint = "https://example.com/";
       },
       "error " + kPrompt},
  };
  int sent = 0;
  for (const auto& c : cases) {
    ai::Request request = asking(agent.url());
    c.change(request);
    EXPECT_EQ(outcome(ai::assist(http, request)), c.expected) << c.what;
    if (c.expected == ok) ++sent;
  }
  // Only the four cases expected to succeed may have reached the agent. A limit checked after
  // sending would raise the count even though its sentence was right.
  EXPECT_EQ(agent.requests, sent);
}

TEST(Assist, TheEndpointFallsBackToTheEnvironmentReadOnEveryCall) {
  Agent agent(replying(200, kOk));
  platform::CurlHttp http;
  {
    EnvVar variable("HDL_VORLEN_AI_URL", agent.url().c_str());
    // An endpoint of blanks is treated like an absent one, and both fall back to the variable.
    EXPECT_EQ(outcome(ai::assist(http, asking("   "))), "ok " + kOk);
    ai::Request none = asking("");
    none.endpoint.reset();
    EXPECT_EQ(outcome(ai::assist(http, none)), "ok " + kOk);
  }
  {
    EnvVar variable("HDL_VORLEN_AI_URL", nullptr);
    EXPECT_EQ(outcome(ai::assist(http, asking(" \t"))),
              "error No local AI agent is configured. Set it in Settings → AI and retry.");
  }
  {
    // A variable that is set but empty still counts as configured. It goes on to the URL parser
    // and fails there, hence a different sentence from the unset case.
    EnvVar variable("HDL_VORLEN_AI_URL", "");
    EXPECT_EQ(outcome(ai::assist(http, asking(""))), "error The local AI endpoint URL is invalid.");
  }
  {
    // The byte 0xff can't occur in UTF-8, and a value that is not valid text is handled as if the
    // variable were not set.
    EnvVar variable("HDL_VORLEN_AI_URL", "http://127.0.0.1:1/\xff");
    EXPECT_EQ(outcome(ai::assist(http, asking(""))),
              "error No local AI agent is configured. Set it in Settings → AI and retry.");
  }
  EXPECT_EQ(agent.requests, 2);
}

// What node's WHATWG URL makes of each address: its href, or "invalid". One node for all of
// them: starting node is most of this test's time.
std::optional<std::vector<std::string>> node_hrefs(const std::vector<std::string>& addresses) {
  // Without node on the path there is no second opinion; the caller then checks the parser against
  // its table alone.
  if (std::system("node --version > /dev/null 2>&1") != 0) return std::nullopt;
  // The script joins the answers with NUL characters, which no command-line argument can contain,
  // and the loop at the end splits them there.
  std::string command =
      "node -e 'process.stdout.write(process.argv.slice(1).map((a) => { try { return new URL(a).href } "
      "catch (e) { return \"invalid\" } }).join(\"\\0\"))'";
  for (const std::string& address : addresses) {
    command += " '";
    // Each address goes in single quotes, where the shell leaves spaces, backslashes and control
    // characters alone. A quote inside is written as '\'' : close, an escaped quote, open again.
    for (char c : address) {
      if (c == '\'') command += "'\\''";
      else command += c;
    }
    command += "'";
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  std::vector<std::string> hrefs;
  // Splits at the NULs. For "a", NUL, "b" the first round takes "a" and continues one past the
  // NUL; the second finds no NUL, takes the rest and stops. Empty output still gives one empty
  // entry, so the caller compares the counts.
  for (std::size_t from = 0;;) {
    const std::size_t end = out.find('\0', from);
    hrefs.push_back(out.substr(from, end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return hrefs;
}

TEST(Assist, EndpointsAreParsedAsBrowsersParseThem) {
  Agent agent(replying(200, kOk));
  // Where the machine has no IPv6 loopback this agent's port is not positive. Its case is then
  // only parsed, and the final count expects one request fewer.
  Agent agent6(replying(200, kOk), "::1");
  platform::CurlHttp http;
  const std::string port = std::to_string(agent.port);
  const std::string port6 = std::to_string(agent6.port);
  const std::string kReached = "ok " + kOk;
  const std::string kElsewhere = "error The AI endpoint must be an HTTP service on this computer.";
  const std::string kInvalid = "error The local AI endpoint URL is invalid.";
  // The address as typed, the normal form it must parse to, and the outcome of asking there. An
  // empty outcome means the address is parsed but not asked.
  struct Case {
    std::string address, href, expected;
  };
  const Case cases[] = {
      {"http://127.1:" + port + "/", "http://127.0.0.1:" + port + "/", kReached},
      {"http://0x7f.0.0.1:" + port + "/", "http://127.0.0.1:" + port + "/", kReached},
      {"http://2130706433:" + port + "/a/../b?q=1 2", "http://127.0.0.1:" + port + "/b?q=1%202", kReached},
      {"http://LOCALHOST:" + port + "/", "http://localhost:" + port + "/", kReached},
      {"http:localhost:" + port + "/x", "http://localhost:" + port + "/x", kReached},
      {"  \x01http://127.0.0.1:" + port + "/\t \x1f", "http://127.0.0.1:" + port + "/", kReached},
      {"http://\xef\xbd\x8c\xef\xbd\x8f\xef\xbd\x83\xef\xbd\x81\xef\xbd\x8c\xef\xbd\x88\xef\xbd\x8f\xef\xbd\x93\xef\xbd\x94:" + port + "/",
       "http://localhost:" + port + "/", kReached},
      {"http://b\xc3\xbc" "cher.example/", "http://xn--bcher-kva.example/", kElsewhere},
      {"HTTP:\\\\127.0.0.1:" + port + "\\x", "http://127.0.0.1:" + port + "/x", kReached},
      {"http://[0:0::1]:" + port6 + "/", "http://[::1]:" + port6 + "/", agent6.port > 0 ? kReached : ""},
      {"https://127.0.0.1:" + port + "/", "https://127.0.0.1:" + port + "/", kElsewhere},
      {"http://example.com/", "http://example.com/", kElsewhere},
      {"http://127.0.0.2:" + port + "/", "http://127.0.0.2:" + port + "/", kElsewhere},
      {"http://localhost.:" + port + "/", "http://localhost.:" + port + "/", kElsewhere},
      {"foo:bar", "foo:bar", kElsewhere},
      {"http://", "invalid", kInvalid},
      {"http://127.0.0.1:65536/", "invalid", kInvalid},
      {"http://256.0.0.1/", "invalid", kInvalid},
      {"http://[::1/", "invalid", kInvalid},
      {"127.0.0.1:8080", "invalid", kInvalid},
      {"http://a b/", "invalid", kInvalid},
  };
  std::vector<std::string> addresses;
  for (const auto& c : cases) addresses.push_back(c.address);
  const auto hrefs = node_hrefs(addresses);
  if (hrefs) {
    // Stops here on a mismatch, because the loop below indexes node's answers by case number.
    ASSERT_EQ(hrefs->size(), addresses.size()) << "node's answers";
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto parsed = ai::parse_url(c.address);
    // The parser and node are each held against the same table, so a wrong entry in the table
    // shows up as a disagreement with node.
    EXPECT_EQ(parsed ? parsed->href : "invalid", c.href) << c.address;
    if (hrefs) {
      EXPECT_EQ((*hrefs)[i], c.href) << "node on " << c.address;
    }
    if (c.expected.empty()) continue;
    EXPECT_EQ(outcome(ai::assist(http, asking(c.address))), c.expected) << c.address;
  }
  // Eight addresses in the table lead to the IPv4 agent and one to the IPv6 agent. The refused
  // ones must not have been sent anywhere.
  EXPECT_EQ(agent.requests + agent6.requests, 8 + (agent6.port > 0 ? 1 : 0));
}

TEST(Assist, TheAgentSeesTheSortedBodyAndOnlyTheHeadersHttpNeeds) {
  Agent agent(replying(200, kOk));
  platform::CurlHttp http;
  // The prompt has blanks at both ends. They are ignored when deciding whether it is empty, but
  // the agent must receive them unchanged.
  ai::Request request = asking(agent.url() + "#part", "  keep my blanks \n");
  request.diagnostics = {"Signal 'q' is never read."};
  EXPECT_EQ(outcome(ai::assist(http, request)), "ok " + kOk);
  // The handler wrote these fields on a server thread, so they are read under its lock.
  std::lock_guard<std::mutex> guard(agent.mutex);
  // Keys are in ascending order at each level, and the selection that was not given is written as
  // null instead of being left out.
  EXPECT_EQ(agent.last_body,
            R"({"context":{"diagnostics":["Signal 'q' is never read."],"language":"sv","selection":null,)"
            R"("source":"module counter(input logic clk);\nendmodule\n"},"kind":"hdl-assistance",)"
            R"("prompt":"  keep my blanks \n","protocol":1})");
  // The four names with REMOTE and LOCAL are added by the server library to what it received; the
  // client does not send them. Any further header, such as User-Agent, fails the test.
  for (const auto& [name, value] : agent.last_headers) {
    const bool expected = name == "Content-Type" || name == "Content-Length" || name == "Host" ||
                          name == "Accept" || name == "REMOTE_ADDR" || name == "REMOTE_PORT" ||
                          name == "LOCAL_ADDR" || name == "LOCAL_PORT";
    EXPECT_TRUE(expected) << name << ": " << value;
  }
  EXPECT_EQ(agent.last_headers.find("Content-Type")->second, "application/json");
}

TEST(Assist, AnswersAreCheckedFieldByField) {
  // Exactly the 2 MiB limit. As a message it passes; with one more letter, as a message or as a
  // proposal's source, it is refused.
  const std::string big(2'097'152, 'm');
  struct Case {
    int status;
    std::string body, expected;
  };
  const std::string kInvalid = "error The local AI agent returned an invalid response.";
  const std::string kEmpty = "error The local AI agent returned an empty or oversized answer.";
  // Status 201 is as good as 200. An unknown field and a null proposal vanish from the reply, and
  // a proposal with an empty source is kept, but one with no source is invalid. A repeated key
  // makes the whole answer invalid. Status 599 has no standard phrase, which the sentence shows in
  // angle brackets.
  const Case cases[] = {
      {200, R"({"message":"ok","proposal":null,"extra":1})", "ok " + kOk},
      {200, R"({"message":"Use a generate loop.","proposal":{"source":""}})",
       R"(ok {"message":"Use a generate loop.","proposal":{"source":""}})"},
      {201, "{\"message\":\"" + big + "\"}", "ok {\"message\":\"" + big + "\"}"},
      {200, R"({"message":"   "})", kEmpty},
      {200, "{\"message\":\"" + big + "m\"}", kEmpty},
      {200, R"({"message":"ok","proposal":{"source":")" + big + "s\"}}",
       "error The local AI agent returned an oversized HDL proposal."},
      {200, "not json", kInvalid},
      {200, R"({"message":"ok"} trailing)", kInvalid},
      {200, R"({"message":"ok","message":"again"})", kInvalid},
      {200, R"({"proposal":{"source":"x"}})", kInvalid},
      {200, R"({"message":7})", kInvalid},
      {200, R"({"message":"ok","proposal":"module m; endmodule"})", kInvalid},
      {200, R"({"message":"ok","proposal":{}})", kInvalid},
      {200, R"(["ok"])", kInvalid},
      {404, "{}", "error The local AI agent returned HTTP 404 Not Found."},
      {599, kOk, "error The local AI agent returned HTTP 599 <unknown status code>."},
  };
  platform::CurlHttp http;
  for (const auto& c : cases) {
    // An agent's answer is fixed when it is built, so each case gets its own.
    Agent agent(replying(c.status, c.body));
    // Only the first 200 characters are compared, which keeps megabytes out of a failure message.
    EXPECT_EQ(outcome(ai::assist(http, asking(agent.url()))).substr(0, 200), c.expected.substr(0, 200))
        << c.body.substr(0, 80);
  }
}

TEST(Assist, RedirectsAreNotFollowed) {
  Agent target(replying(200, kOk));
  // The redirect leads to a second working agent. Following it would give "ok" and raise that
  // agent's count, so both checks would notice.
  Agent agent([&target](const httplib::Request&, httplib::Response& response) { response.set_redirect(target.url(), 302); });
  platform::CurlHttp http;
  EXPECT_EQ(outcome(ai::assist(http, asking(agent.url()))), "error The local AI agent returned HTTP 302 Found.");
  EXPECT_EQ(target.requests, 0);
}

TEST(Assist, AnAnswerBodyBeyond32MiBIsRefused) {
  Agent agent([](const httplib::Request&, httplib::Response& response) {
    // One byte more than the limit: 32 * 1024 * 1024 + 1 = 33,554,433 blanks.
    response.set_content(std::string(32u * 1024 * 1024 + 1, ' '), "application/json");
  });
  platform::CurlHttp http;
  EXPECT_EQ(outcome(ai::assist(http, asking(agent.url()))), "error The local AI agent returned an invalid response.");
}

TEST(Assist, ClosedPortsAndSilentAgentsAreUnreachable) {
  platform::CurlHttp http;
  const std::string prefix = "error The local AI agent could not be reached: ";
  auto [fd, silent] = hdl_vorlen_desktop::testing::listening();
  // Nothing in this test answers on that socket, so the 300 ms limit passed here is what ends the
  // call. Only the start of the sentence is compared, because the rest gives the particular cause.
  EXPECT_EQ(outcome(ai::assist(http, asking(silent), ai::Exchange{std::chrono::milliseconds(300)})).substr(0, prefix.size()),
            prefix);
  ::close(fd);
  // The same port, now closed.
  EXPECT_EQ(outcome(ai::assist(http, asking(silent))).substr(0, prefix.size()), prefix);
}

TEST(Assist, AProxyInTheEnvironmentSeesNothing) {
  Agent agent(replying(200, kOk));
  Agent proxy(replying(200, R"({"message":"from the proxy"})"));
  // libcurl reads http_proxy in lower case only, and ALL_PROXY for any scheme. Both are set before
  // the client is built, so reading them at construction would be noticed too.
  EnvVar http_proxy("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port)).c_str());
  EnvVar all_proxy("ALL_PROXY", ("http://127.0.0.1:" + std::to_string(proxy.port)).c_str());
  platform::CurlHttp http;
  EXPECT_EQ(outcome(ai::assist(http, asking(agent.url()))), "ok " + kOk);
  // Asked again by name, since a bypass that covered only the numeric address would still send
  // this one to the proxy.
  EXPECT_EQ(outcome(ai::assist(http, asking("http://localhost:" + std::to_string(agent.port) + "/"))), "ok " + kOk);
  EXPECT_EQ(proxy.requests, 0);
}

TEST(Assist, TheCommandDecodesItsRequestAndRunsAsATask) {
  Agent agent(replying(200, R"({"message":"ok","proposal":{"source":"module m; endmodule\n"}})"));
  hdl_vorlen_desktop::testing::Harness h;
  struct Case {
    std::string args, expected;
  };
  // Unknown fields are ignored both inside the request and beside it. A wrong type is reported
  // with the value found, also for one element of a list. Null for an optional field means it was
  // not given, so the last case gets as far as looking for an endpoint.
  const Case cases[] = {
      {R"({"request":{"prompt":"Explain","endpoint":")" + agent.url() + R"(","unknown":[1]}})",
       R"(ok {"message":"ok","proposal":{"source":"module m; endmodule\n"}})"},
      {R"({"request":{},"extra":1})", "error invalid args `request` for command `assist`: missing field `prompt`"},
      {R"({"request":{"prompt":1}})",
       "error invalid args `request` for command `assist`: invalid type: integer `1`, expected a string"},
      {R"({"request":{"prompt":"x","diagnostics":["a",2]}})",
       "error invalid args `request` for command `assist`: invalid type: integer `2`, expected a string"},
      {R"({"request":{"prompt":"x","selection":null,"endpoint":null,"language":"vhdl","source":""}})",
       "error No local AI agent is configured. Set it in Settings → AI and retry."},
  };
  // Removes any value from the tester's own environment; otherwise the last case could find an
  // agent configured.
  EnvVar variable("HDL_VORLEN_AI_URL", nullptr);
  for (const auto& c : cases) EXPECT_EQ(h.call("assist", c.args), c.expected) << c.args;
}

}  // namespace
