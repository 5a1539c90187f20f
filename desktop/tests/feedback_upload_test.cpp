// The report upload against servers of the test's own on 127.0.0.1: answers the service may
// give, a service that never answers or is not there, TLS with a throw-away certificate, and
// the outbox as it stays after every failure.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <thread>

#include "desktop/feedback/outbox.hpp"
#include "desktop/feedback/upload.hpp"
#include "desktop/tests/command_harness.hpp"
#include "desktop/tests/fake_http.hpp"
#include "desktop/tests/loopback_service.hpp"
#include "desktop/tests/feedback_support.hpp"

namespace {

namespace feedback = hdl_vorlen_desktop::feedback;
namespace platform = hdl_vorlen_desktop::platform;
using namespace hdl_vorlen_desktop::testing;

// Builds a receipt the upload accepts: the id of the report sent and receivedAt as a string. The
// cases below drop or alter one of the two to show that both are needed.
std::string receipt(const std::string& id) { return R"({"id":")" + id + R"(","receivedAt":"2026-12-19T14:00:00Z"})"; }

// A queued report and its bytes, to check after each attempt.
struct Queued {
  // Declared first, so it is constructed before the constructor body runs: XDG_DATA_HOME already
  // points at the test's folder when outbox_dir() is asked. Its destructor unsets the variable, so
  // two Queued objects must not live at once.
  DataHome home;
  std::string path, bytes;
  // Queues page_report() under kReportId, then notes where the outbox put it. A failed queueing
  // shows up as a failed expectation here and not only in the later checks.
  explicit Queued(const std::string& name) : home(name) {
    EXPECT_TRUE(feedback::queue_report(feedback::outbox_dir(), page_report(), "0.1.8").ok());
    path = feedback::report_path(feedback::outbox_dir().value(), kReportId);
    // Read back from disk, so later comparisons are with what queueing really wrote and not with
    // the value page_report() returned.
    bytes = read_file(path);
  }
  // Turns send_report's optional failure into one string, so a test compares either "sent" or the
  // exact sentence for the user. The id can differ from the queued one, to ask for a report that
  // is not there.
  std::string send(platform::Http& http, const std::string& origin, std::chrono::milliseconds limit = std::chrono::seconds(30),
                   const std::string& id = kReportId) {
    auto failure = feedback::send_report(http, feedback::outbox_dir(), id, {origin, limit});
    return failure ? *failure : "sent";
  }
  // The existence check is needed because read_file returns an empty string for a missing file;
  // the byte comparison then catches a report rewritten in place.
  bool kept() const { return fs::exists(path) && read_file(path) == bytes; }
};

TEST(ReportUpload, ConfirmedReportIsPostedAsStoredAndItsFileDeleted) {
  Service service(replying(200, receipt(kReportId)));
  Queued q("confirmed");
  platform::CurlHttp http;
  EXPECT_EQ(q.send(http, service.origin()), "sent");
  EXPECT_EQ(service.requests, 1);
  EXPECT_EQ(service.last_path, "/api/feedback");
  EXPECT_EQ(service.last_type, "application/json");
  EXPECT_EQ(service.last_body, q.bytes);
  EXPECT_FALSE(fs::exists(q.path));
  // The deletion must show in the outbox listing as well as on disk.
  EXPECT_EQ(feedback::outbox_json(feedback::list_outbox(feedback::outbox_dir()).value()), "[]");
  // Sent twice: the second finds no file.
  EXPECT_EQ(q.send(http, service.origin()), "No such file or directory (os error 2)");
  // Still one: the second attempt failed on the missing file before it made a request.
  EXPECT_EQ(service.requests, 1);
}

TEST(ReportUpload, EveryUnconfirmedAnswerKeepsTheReportByteForByte) {
  // One byte over kMaxReceipt. JSON allows trailing spaces, so the receipt would parse and match;
  // only its length gets it rejected.
  const std::string padded = receipt(kReportId) + std::string(feedback::kMaxReceipt + 1 - receipt(kReportId).size(), ' ');
  struct Case {
    int status;
    std::string body;
    const char* expected;
  };
  // The cases separate the stages of judging an answer. Status comes first: the 500 carries a
  // perfect receipt and is still refused. Then the body must be JSON within the limit. Last, its
  // content must match: "[]" parses, so it counts as unconfirmed and not as invalid, and the 201
  // gets as far as having its numeric receivedAt refused.
  const Case cases[] = {
      {302, "", "The report center returned 302. Your report remains saved."},
      {500, receipt(kReportId), "The report center returned 500. Your report remains saved."},
      {200, "<html>thanks</html>", "The center returned an invalid receipt. Your report remains saved."},
      {200, padded, "The center returned an invalid receipt. Your report remains saved."},
      {200, receipt("00000000-1111-4000-8000-000000000000"),
       "The center did not confirm this report. Your report remains saved."},
      {200, R"({"id":")" + std::string(kReportId) + R"("})", "The center did not confirm this report. Your report remains saved."},
      {201, R"({"id":")" + std::string(kReportId) + R"(","receivedAt":1766152800})",
       "The center did not confirm this report. Your report remains saved."},
      {200, "[]", "The center did not confirm this report. Your report remains saved."},
  };
  // One queued report serves all the cases, since each of them must leave it in place; the
  // accepted receipt at the end finally removes it.
  Queued q("unconfirmed");
  platform::CurlHttp http;
  for (const auto& c : cases) {
    // A new service for each case starts the request count afresh. The handler holds c by
    // reference, which is sound because the service ends with the loop body, before c moves on.
    Service service([&c](const httplib::Request&, httplib::Response& response) {
      response.status = c.status;
      // Gives the client somewhere to go, so that a request count of one really shows that it
      // stayed put.
      if (c.status == 302) response.set_header("Location", "/api/feedback/elsewhere");
      response.set_content(c.body, "application/json");
    });
    EXPECT_EQ(q.send(http, service.origin()), c.expected) << c.status << " " << c.body.substr(0, 80);
    EXPECT_EQ(service.requests, 1) << "redirects are not followed";
    EXPECT_TRUE(q.kept());
  }
  // The longest receipt read whole still counts.
  Service exact(replying(200, padded.substr(0, padded.size() - 1)));
  // Dropping one space leaves exactly kMaxReceipt bytes, so the limit is inclusive: this length is
  // accepted and one more byte is not.
  EXPECT_EQ(q.send(http, exact.origin()), "sent");
}

TEST(ReportUpload, NoServiceAHangingOneOrOneSpeakingNoHttpIsUnreachable) {
  Queued q("unreachable");
  platform::CurlHttp http;
  // Connected, and never answered.
  auto [silent, hanging] = listening();
  // The kernel completes connections to a listening socket before anyone calls accept, so the
  // client connects and then waits for an answer. The short limit ends that wait after 300 ms
  // instead of the default 30 seconds.
  EXPECT_EQ(q.send(http, hanging, std::chrono::milliseconds(300)),
            "Could not reach the report center. Your report is saved for retry.");
  ::close(silent);
  // The same port, closed now: refused.
  EXPECT_EQ(q.send(http, hanging), "Could not reach the report center. Your report is saved for retry.");
  // Answered with bytes that are no HTTP.
  auto [noisy, garbled] = listening();
  // The peer needs its own thread because send blocks this one. The descriptor is copied by an
  // init-capture, as structured bindings cannot be captured by name before C++20.
  std::thread peer([fd = noisy] {
    const int connection = ::accept(fd, nullptr, nullptr);
    char request[4096];
    (void)::recv(connection, request, sizeof request, 0);
    // sizeof counts the closing zero byte, hence the minus one when sending. MSG_NOSIGNAL makes a
    // write to a closed connection return an error where SIGPIPE would end the test process.
    const char reply[] = "\x16\x03\x01 this is not HTTP\r\n\r\n";
    (void)::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
    ::close(connection);
  });
  EXPECT_EQ(q.send(http, garbled), "Could not reach the report center. Your report is saved for retry.");
  // Joined before the listening socket is closed, because the thread uses that descriptor, and
  // because destroying a thread that is still joinable terminates the process.
  peer.join();
  ::close(noisy);
  EXPECT_TRUE(q.kept());
}

TEST(ReportUpload, NothingIsSentForAnIdNotQueuedOrWithSendingSwitchedOff) {
  Service service(replying(200, receipt(kReportId)));
  Queued q("before-request");
  platform::CurlHttp http;
  // Well formed but not queued, so the answer is the system's missing-file sentence; the next id
  // fails on its shape and gets a different one.
  EXPECT_EQ(q.send(http, service.origin(), std::chrono::seconds(30), "00000000-1111-4000-8000-000000000000"),
            "No such file or directory (os error 2)");
  EXPECT_EQ(q.send(http, service.origin(), std::chrono::seconds(30), "not-an-id"), "Invalid report identity.");
  EXPECT_EQ(q.send(http, ""), "Sending reports is switched off in this build. Your report remains saved.");
  EXPECT_EQ(service.requests, 0);
  EXPECT_TRUE(q.kept());

  // Through the dispatcher, as a task, with this build's origin.
  Harness h;
  // Depends on how this build was configured. With an origin set, the call would go out to that
  // address, so this half runs only where sending is off.
  if (feedback::report_center_origin().empty()) {
    EXPECT_EQ(h.call("feedback_send", std::string(R"({"id":")") + kReportId + "\"}"),
              "error Sending reports is switched off in this build. Your report remains saved.");
    EXPECT_EQ(h.tasks.spawned, 1);
  }
  // Outside the branch because a malformed id is refused whatever origin the build has.
  EXPECT_EQ(h.call("feedback_send", R"({"id":"{x}"})"), "error Invalid report identity.");
  EXPECT_TRUE(q.kept());
}

TEST(ReportUpload, OneRequestMadeForTheReportAndTheClientsOwnTextWhenItCannotStart) {
  Queued q("request");
  FakeHttp http;
  platform::HttpResult unusable;
  unusable.error = "The HTTP client could not be started.";
  // FakeHttp hands out the queued results in place of real answers, so no connection is made to
  // the address below.
  http.results.push_back(unusable);
  EXPECT_EQ(q.send(http, "https://reports.invalid"), "The HTTP client could not be started.");
  // An assertion and not an expectation, since the next lines index the first request.
  ASSERT_EQ(http.requests.size(), 1u);
  const platform::HttpRequest& made = http.requests[0];
  EXPECT_EQ(made.method, "POST");
  EXPECT_EQ(made.url, "https://reports.invalid/api/feedback");
  ASSERT_EQ(made.headers.size(), 1u);
  EXPECT_EQ(made.headers[0].first + ": " + made.headers[0].second, "Content-Type: application/json");
  EXPECT_EQ(made.body, q.bytes);
  // The default limit of Queued::send, showing that the caller's limit reaches the request
  // unchanged.
  EXPECT_EQ(made.time_limit, std::chrono::seconds(30));
  EXPECT_EQ(made.body_limit, 64u * 1024u);
  EXPECT_FALSE(made.on_chunk);
  // A body the client could not read whole is no receipt, whatever it holds.
  platform::HttpResult cut;
  // Everything else about this answer is right, status and receipt included, so body_failure alone
  // must cause the refusal.
  cut.outcome = platform::HttpResult::Outcome::answered;
  cut.status = 200;
  cut.body = receipt(kReportId);
  cut.body_failure = "Operation timed out after 30000 milliseconds";
  http.results.push_back(cut);
  EXPECT_EQ(q.send(http, "https://reports.invalid"), "The center returned an invalid receipt. Your report remains saved.");
  EXPECT_TRUE(q.kept());
}

// A self-signed certificate for 127.0.0.1 and its key, made for this run only.
struct ThrowAwayCertificate {
  // Paths of the two PEM files, not their contents; the server and the trusting client both load
  // them from disk.
  std::string cert, key;
  explicit ThrowAwayCertificate(const fs::path& dir) : cert((dir / "cert.pem").string()), key((dir / "key.pem").string()) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    // X.509 versions count from zero, so 2 means v3, the version that allows extensions.
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    // Valid from an hour ago until a day from now, so small clock differences do not matter.
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 24 * 3600);
    X509_set_pubkey(x509, pkey);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs. The name belongs
    // to x509 and is not freed separately.
    X509_set_issuer_name(x509, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      // X509_add_ext stores a copy, so the extension made here still has to be freed.
      X509_add_ext(x509, extension, -1);
      X509_EXTENSION_free(extension);
    }
    // Signed last: the signature covers every field and extension, and a change after it would
    // invalidate the certificate.
    X509_sign(x509, pkey, EVP_sha256());
    FILE* out = std::fopen(cert.c_str(), "w");
    PEM_write_X509(out, x509);
    std::fclose(out);
    out = std::fopen(key.c_str(), "w");
    // No cipher is given, so the key is written unencrypted and the server can load it without a
    // passphrase.
    PEM_write_PrivateKey(out, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(x509);
    EVP_PKEY_free(pkey);
  }
};

TEST(ReportUpload, TlsPeersAreVerified) {
  Queued q("tls");
  // Written into the test's data home, so the key and certificate are removed together with it.
  ThrowAwayCertificate certificate(q.home.root);
  Service service(replying(200, receipt(kReportId)),
                  std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str()));
  // Uses the machine's own trust store, which does not know this certificate. The failed handshake
  // is reported with the same sentence as an absent service.
  platform::CurlHttp system_trust;
  EXPECT_EQ(q.send(system_trust, service.origin("https")),
            "Could not reach the report center. Your report is saved for retry.");
  EXPECT_TRUE(q.kept());
  platform::CurlHttp trusting(certificate.cert);
  EXPECT_EQ(q.send(trusting, service.origin("https")), "sent");
  // One request over both attempts: the untrusted one ended in the handshake, before the report
  // was sent.
  EXPECT_EQ(service.requests, 1);
  EXPECT_FALSE(fs::exists(q.path));
}

TEST(HttpClient, PlainHttpOnlyOnThisComputerAndPiecesWithTheAnnouncedLength) {
  platform::CurlHttp http;
  platform::HttpRequest request;
  request.url = "http://example.org/api/feedback";
  auto refused = http.send(request);
  EXPECT_EQ(refused.outcome, platform::HttpResult::Outcome::unusable);
  EXPECT_EQ(refused.error, "Only https addresses can be reached, and plain http only on this computer.");
  for (const char* elsewhere : {"ftp://127.0.0.1/x", "http://127.0.0.1.example.org/x", "http://0x7f.example/x"}) {
    request.url = elsewhere;
    EXPECT_EQ(http.send(request).outcome, platform::HttpResult::Outcome::unusable) << elsewhere;
  }

  Service service(replying(404, std::string(100000, 'n')));
  request.url = service.origin() + "/missing";
  // 1 << 20 is 1048576 bytes, well above the 100000 sent, so the limit plays no part until it is
  // lowered below.
  request.body_limit = 1 << 20;
  std::uint64_t taken = 0;
  std::optional<std::uint64_t> announced;
  request.on_chunk = [&](std::string_view piece, std::optional<std::uint64_t> total) {
    taken += piece.size();
    announced = total;
    return true;
  };
  auto answer = http.send(request);
  // An HTTP error status is still an answer; the outcome only tells whether the exchange took
  // place.
  EXPECT_EQ(answer.outcome, platform::HttpResult::Outcome::answered);
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(taken, 100000u);
  EXPECT_EQ(announced, 100000u);
  // With a chunk callback the bytes go to it alone and are not collected in the body as well.
  EXPECT_TRUE(answer.body.empty());
  EXPECT_FALSE(answer.body_failure);
  // Past the limit the body is not read whole, but the answer stands.
  request.on_chunk = nullptr;
  // Below the 100000 bytes of the same page. The status still arrives, and body_failure tells the
  // caller that the body is incomplete.
  request.body_limit = 1000;
  answer = http.send(request);
  EXPECT_EQ(answer.status, 404);
  EXPECT_TRUE(answer.body_failure);

  EXPECT_EQ(platform::reason_phrase(302), "Found");
  EXPECT_EQ(platform::reason_phrase(413), "Content Too Large");
  EXPECT_EQ(platform::reason_phrase(418), "<unknown status code>");
  EXPECT_EQ(platform::reason_phrase(299), "<unknown status code>");
}

}  // namespace
