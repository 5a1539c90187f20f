// The report outbox: Base64 and PNG headers as the queue reads them, the identity check, the
// checks of a report in their order, publishing without replacing, and the listing.
#include <gtest/gtest.h>

#include <thread>

#include "desktop/feedback/outbox.hpp"
#include "desktop/platform/local_data.hpp"
#include "desktop/tests/command_harness.hpp"
#include "desktop/tests/feedback_support.hpp"

namespace {

namespace json = hdl_engine::json;
namespace feedback = hdl_vorlen_desktop::feedback;
namespace encoding = hdl_vorlen_desktop::encoding;
using namespace hdl_vorlen_desktop::testing;

// These tests cover the path of a report into the outbox and back: its Base64 screenshot is
// decoded, the PNG header and identity are checked, and the report is stamped and stored as one
// file named by its id. Most queue tests go through queued(), which turns the result into "ok id"
// or "error sentence". The folder is found through environment variables, so a test that stores
// files creates a DataHome first and looks for them under its outbox(). Files are also compared on
// disk, because a correct answer does not show that nothing was rewritten or left behind.
TEST(Base64, EncodesBothAlphabetsAndDecodesOnlyTheCanonicalForm) {
  // The length is given because the third byte is zero and would otherwise end the string. The
  // first three bytes split into 62, 63, 60 and 0, which read "+/8A", or "-_8A" in the URL
  // alphabet.
  const std::string bytes("\xfb\xff\x00\x10", 4);
  EXPECT_EQ(encoding::base64_encode(bytes), "+/8AEA==");
  EXPECT_EQ(encoding::base64_encode(bytes, encoding::Alphabet::url_safe), "-_8AEA");
  EXPECT_EQ(encoding::base64_encode(""), "");
  EXPECT_EQ(encoding::base64_encode("ab"), "YWI=");
  // The lengths run 0, 1, 2, 3, 4, 1, 2, so each remainder modulo three, and with it each form of
  // padding, is covered.
  for (std::size_t n = 0; n < 7; ++n) {
    const std::string some = bytes.substr(0, n % 5) + std::string(n / 5, 'x');
    EXPECT_EQ(encoding::base64_decode(encoding::base64_encode(some)), some) << n;
  }
  // "YWJ=" and "YR==" have correct padding but set bits that belong to no byte: J is 001001, and
  // its last two bits are left over after the second byte. Accepting them would give one content
  // several spellings. The others have missing or misplaced padding, whitespace, or letters of the
  // URL alphabet.
  for (const char* broken : {"YWI", "YWJj\nZGVm", "YWI=\n", "YW=I", "YWJ=", "YR==", "-_8A", "====", "YQ=", " YWI="})
    EXPECT_FALSE(encoding::base64_decode(broken).has_value()) << broken;
}

TEST(PngHeader, ReadsSizeFromSignatureAndIhdrOnly) {
  auto size = encoding::png_size(png_header(8000, 7999));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 8000u);
  EXPECT_EQ(size->height, 7999u);
  std::string wrong_type = png_header(1, 1);
  // The signature takes 8 bytes and the chunk length 4, so index 12 is the first letter of the
  // chunk type.
  wrong_type[12] = 'X';
  EXPECT_FALSE(encoding::png_size(wrong_type));
  // Signature, length, type and the 13 bytes of IHDR data make 29, so 28 bytes are one short.
  EXPECT_FALSE(encoding::png_size(png_header(1, 1).substr(0, 28)));
  EXPECT_FALSE(encoding::png_size("GIF89a" + png_header(1, 1)));
}

TEST(ReportIdentity, OnlyCanonicalLowerCaseVersionFour) {
  EXPECT_TRUE(feedback::parse_report_id(kReportId).ok());
  // Several of these are accepted spellings of a UUID elsewhere: upper case, braces, the urn
  // prefix, no hyphens. Here the id also names the file, so one report must have one spelling. The
  // 1e8a case is well formed but is version 1.
  for (std::string_view other : {"3F2A9C1E-7B4D-4E8A-9F10-2C6D8E4B1A57", "{3f2a9c1e-7b4d-4e8a-9f10-2c6d8e4b1a57}",
                                 "urn:uuid:3f2a9c1e-7b4d-4e8a-9f10-2c6d8e4b1a57", "3f2a9c1e7b4d4e8a9f102c6d8e4b1a57",
                                 "3f2a9c1e-7b4d-1e8a-9f10-2c6d8e4b1a57", "3f2a9c1e-7b4d-4e8a-9f10-2c6d8e4b1a5",
                                 "3f2a9c1e-7b4d-4e8a-9f10-2c6d8e4b1a57 ", ""}) {
    auto id = feedback::parse_report_id(other);
    ASSERT_FALSE(id.ok()) << other;
    EXPECT_EQ(id.error(), "Invalid report identity.");
  }
  // The variant bits are not checked.
  EXPECT_TRUE(feedback::parse_report_id("3f2a9c1e-7b4d-4e8a-1f10-2c6d8e4b1a57").ok());
  // The ids made by the desktop itself have to pass its own check.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(feedback::parse_report_id(hdl_vorlen_desktop::platform::random_uuid()).ok());
}

TEST(LocalData, FollowsXdgDataHomeThenHome) {
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // The values are copied because the setenv calls below may invalidate the pointers from getenv.
  const std::string keep_data = old_data ? old_data : "", keep_home = old_home ? old_home : "";
  ::setenv("XDG_DATA_HOME", "/srv/data/", 1);
  // The trailing slash of the variable is not doubled in the path.
  EXPECT_EQ(hdl_vorlen_desktop::platform::local_data_dir("org.x.y").value(), "/srv/data/org.x.y");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/ada", 1);
  // A relative XDG_DATA_HOME is ignored, and the folder under HOME is used instead.
  EXPECT_EQ(hdl_vorlen_desktop::platform::local_data_dir("org.x.y").value(), "/home/ada/.local/share/org.x.y");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(feedback::outbox_dir().error(), "The local data folder could not be found.");
  // The folder is passed as a result that may hold an error, and both queueing and listing hand
  // that error on. The report itself is valid here, so nothing else can be the cause.
  EXPECT_EQ(feedback::queue_report(feedback::outbox_dir(), page_report(), "0.1.8").error(),
            "The local data folder could not be found.");
  EXPECT_EQ(feedback::list_outbox(feedback::outbox_dir()).error(), "The local data folder could not be found.");
  // The environment belongs to the whole process, so later tests would see what is left here. A
  // variable that was not set before has already been unset above.
  if (old_data) ::setenv("XDG_DATA_HOME", keep_data.c_str(), 1);
  if (old_home) ::setenv("HOME", keep_home.c_str(), 1);
}

std::string queued(const json::Value& report, std::string_view version = "0.1.8") {
  // The folder is looked up on each call, so the result follows the DataHome in force at that
  // moment.
  auto id = feedback::queue_report(feedback::outbox_dir(), report, version);
  return id.ok() ? "ok " + id.value() : "error " + id.error();
}

TEST(FeedbackQueue, StoresTheStampedReportOnceInItsCompactSortedForm) {
  DataHome home("store");
  json::Value report = page_report();
  EXPECT_EQ(queued(report), std::string("ok ") + kReportId);
  const fs::path file = home.outbox() / (std::string(kReportId) + ".json");
  const std::string stored = read_file(file);
  // The page's app record is replaced by the desktop's.
  json::Value expected = report;
  // Comparing with the complete serialised report shows that only the app record changes on the
  // way to the disk.
  expected.set("app", json::parse(R"({"platform":"linux","version":"0.1.8"})").value());
  EXPECT_EQ(stored, json::to_string(expected));
  EXPECT_EQ(stored.find('\n'), std::string::npos);
  EXPECT_EQ(stored.rfind(R"({"annotations":)", 0), 0u);

  // Again: the same id, one file, unchanged; even its time stamp stays.
  const auto written = fs::last_write_time(file);
  EXPECT_EQ(queued(report), std::string("ok ") + kReportId);
  EXPECT_EQ(read_file(file), stored);
  // Equal bytes alone would not reveal a rewrite with the same content; the time stamp would.
  EXPECT_EQ(fs::last_write_time(file), written);

  json::Value changed = page_report(kReportId, "Wires cross twice");
  EXPECT_EQ(queued(changed), "error The queued report cannot be changed. Create a new report instead.");
  // The version is part of the stored bytes, so the same page report queued by another version
  // counts as a change.
  EXPECT_EQ(queued(report, "0.1.9"), "error The queued report cannot be changed. Create a new report instead.");
  EXPECT_EQ(read_file(file), stored);
  // The count takes in every directory entry, so a leftover temporary file would fail it too.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.outbox()), fs::directory_iterator()), 1);
}

TEST(FeedbackQueue, RefusesInTheOrderOfItsChecksAndStoresNothing) {
  DataHome home("refuse");
  auto with = [](const char* key, json::Value value) {
    json::Value report = page_report();
    report.set(key, std::move(value));
    return report;
  };
  auto shot = [&](std::string base64) {
    json::Value screenshot = json::Value::object();
    screenshot.set("base64", json::Value(std::move(base64)));
    return with("screenshot", std::move(screenshot));
  };
  const std::string good = encoding::base64_encode(png_header(1, 1));
  // A line break inside the Base64 text, which lenient decoders skip.
  const std::string broken_lines = good.substr(0, 8) + "\n" + good.substr(8);
  std::string unpadded = encoding::base64_encode(png_header(1, 1) + "x");
  while (unpadded.back() == '=') unpadded.pop_back();
  std::string loose_bits = encoding::base64_encode(png_header(1, 1) + "x");  // "...eA==": x is 0x78
  // The byte 0x78 becomes "e" and "A", where the last four bits of "A" are spare. "B" sets one of
  // them, so the text still has valid letters and padding but is no longer canonical.
  loose_bits[loose_bits.size() - 3] = 'B';
  struct Case {
    json::Value report;
    const char* expected;
  };
  // Some cases break more than one rule and so fix the order. The run of 8 MiB + 1 letters is no
  // PNG, yet its size is reported first; as Base64 it takes 11,184,812 bytes, which stays below
  // the 12 MiB that the long description reaches. 8,001 x 8,000 has both sides within 16,384 but
  // is 64,008,000 pixels, above the 64,000,000 of the largest square that passes.
  const Case cases[] = {
      {json::Value(), "Missing report identity."},
      {json::Value(json::Array{}), "The report must be a JSON object."},
      {with("id", json::Value(7)), "Missing report identity."},
      {with("id", json::Value("3F2A9C1E-7B4D-4E8A-9F10-2C6D8E4B1A57")), "Invalid report identity."},
      {with("schemaVersion", json::parse("1.0").value()), "The report is too large or has an unsupported format."},
      {with("schemaVersion", json::Value("1")), "The report is too large or has an unsupported format."},
      {with("schemaVersion", json::Value(2)), "The report is too large or has an unsupported format."},
      {with("description", json::Value(std::string(12 * 1024 * 1024, 'd'))),
       "The report is too large or has an unsupported format."},
      {with("screenshot", json::Value("iVBOR")), "Missing screenshot."},
      {with("screenshot", json::Value::object()), "Missing screenshot."},
      {shot(broken_lines), "Invalid screenshot."},
      {shot(unpadded), "Invalid screenshot."},
      {shot(loose_bits), "Invalid screenshot."},
      {shot(encoding::base64_encode(std::string(8 * 1024 * 1024 + 1, 'p'))), "The screenshot is too large."},
      {shot(encoding::base64_encode("not a picture at all, but long enough")), "Invalid PNG screenshot."},
      {shot(encoding::base64_encode(png_header(16385, 1))), "Unsupported screenshot dimensions."},
      {shot(encoding::base64_encode(png_header(8001, 8000))), "Unsupported screenshot dimensions."},
      {shot(encoding::base64_encode(png_header(0, 10))), "Unsupported screenshot dimensions."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(queued(c.report), std::string("error ") + c.expected) << json::to_string(c.report).substr(0, 300);
  // The folder itself is missing, so the checks all come before anything is created on disk.
  EXPECT_FALSE(fs::exists(home.outbox()));
  // The largest pictures that pass: 8,000 × 8,000 and 16,384 on a side.
  EXPECT_EQ(queued(shot(encoding::base64_encode(png_header(8000, 8000)))), std::string("ok ") + kReportId);
  json::Value tall = shot(encoding::base64_encode(png_header(1, 16384)));
  // The previous report is already stored under the default id, and other content under that id
  // would be refused as a change.
  tall.set("id", json::Value("00000000-0000-4000-8000-000000000000"));
  EXPECT_EQ(queued(tall), "ok 00000000-0000-4000-8000-000000000000");
}

TEST(FeedbackQueue, TwoPublishersOfOneReportBothAnswerItsIdAndLeaveOneFile) {
  DataHome home("race");
  // Each round uses a new id, so both threads start without a stored file. Which of them publishes
  // first is left open; the loser must find identical content and answer the same id.
  for (int round = 0; round < 20; ++round) {
    const std::string id = hdl_vorlen_desktop::platform::random_uuid();
    const json::Value report = page_report(id);
    std::string first, second;
    std::thread a([&] { first = queued(report); });
    std::thread b([&] { second = queued(report); });
    // Each thread writes only its own string, and both are read only after the joins.
    a.join();
    b.join();
    EXPECT_EQ(first, "ok " + id);
    EXPECT_EQ(second, "ok " + id);
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(home.outbox())) {
    ++files;
    // A temporary file left by the losing thread would show up here.
    EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
  }
  EXPECT_EQ(files, 20u);
}

TEST(FeedbackOutbox, ListsStoredReportsByIdAndSkipsWhatIsNoReportFile) {
  DataHome home("list");
  EXPECT_EQ(feedback::outbox_json(feedback::list_outbox(feedback::outbox_dir()).value()), "[]");
  // Listing a missing folder gives an empty list and creates neither the outbox nor its parent.
  EXPECT_FALSE(fs::exists(home.outbox().parent_path()));

  // The later id is queued first, so the order of writing cannot pass for the order by id.
  const std::string late = "ffffffff-0000-4000-8000-000000000000", early = "00000000-1111-4000-8000-000000000000";
  EXPECT_EQ(queued(page_report(late, "Late")), "ok " + late);
  EXPECT_EQ(queued(page_report(early, "Early")), "ok " + early);
  // The first three files are skipped: the extension is compared with its case, .tmp is not .json,
  // and a name that is only ".json" has no extension for std::filesystem. Each stream is a
  // temporary that closes at the end of its statement, so the content is on disk before the
  // listing.
  std::ofstream(home.outbox() / "copy.JSON") << R"({"id":"0","summary":"capitals"})";
  std::ofstream(home.outbox() / ".0a1b2c3d-0000-4000-8000-000000000000.tmp") << R"({"id":"0"})";
  std::ofstream(home.outbox() / ".json") << R"({"id":"0"})";
  std::ofstream(home.outbox() / "list.json") << R"([1,2,3])";
  std::ofstream(home.outbox() / "hand.json") << R"({"id":42,"summary":{"kept":"as it stands"}})";
  auto entries = feedback::list_outbox(feedback::outbox_dir()).value();
  // Two queued reports, list.json and hand.json. Valid JSON is enough to be listed: the array has
  // no id or summary and shows null for both, and the number 42 is kept as it stands.
  ASSERT_EQ(entries.size(), 4u);
  // No string id sorts as the empty text, first, and those keep the directory's order.
  std::vector<std::string> unnamed = {feedback::outbox_json({entries[0]}), feedback::outbox_json({entries[1]})};
  // Directory order is unspecified, so the two texts are sorted before they are compared; "4"
  // sorts before "n".
  std::sort(unnamed.begin(), unnamed.end());
  EXPECT_EQ(unnamed[0], R"([{"id":42,"summary":{"kept":"as it stands"}}])");
  EXPECT_EQ(unnamed[1], R"([{"id":null,"summary":null}])");
  EXPECT_EQ(feedback::outbox_json({entries[2], entries[3]}),
            R"([{"id":")" + early + R"(","summary":"Early"},{"id":")" + late + R"(","summary":"Late"}])");
}

TEST(FeedbackOutbox, OneMalformedReportFileFailsTheWholeListing) {
  DataHome home("malformed");
  EXPECT_EQ(queued(page_report()), std::string("ok ") + kReportId);
  EXPECT_EQ(queued(page_report("00000000-1111-4000-8000-000000000000")), "ok 00000000-1111-4000-8000-000000000000");
  std::ofstream(home.outbox() / "damaged.json") << R"({"id":"x",)";
  auto listing = feedback::list_outbox(feedback::outbox_dir());
  ASSERT_FALSE(listing.ok());
  // The expected text comes from parsing the same fragment, so the listing must pass on the
  // parser's message unchanged.
  EXPECT_EQ(listing.error(), json::parse(R"({"id":"x",)").error());
  // Nothing is deleted.
  EXPECT_TRUE(fs::exists(home.outbox() / "damaged.json"));
}

TEST(FeedbackCommands, QueueAndListThroughTheDispatcher) {
  DataHome home("commands");
  Harness h;
  const std::string report = json::to_string(page_report());
  EXPECT_EQ(h.call("feedback_queue", R"({"report":)" + report + "}", /*settle=*/false),
            std::string("ok ") + quoted(kReportId));
  // Here null is accepted as an argument and refused by the queue's own check, while the missing
  // key below is refused by the dispatcher.
  EXPECT_EQ(h.call("feedback_queue", R"({"report":null})", false), "error Missing report identity.");
  EXPECT_EQ(h.call("feedback_queue", R"({"report":"text"})", false), "error The report must be a JSON object.");
  EXPECT_EQ(h.call("feedback_queue", "{}", false),
            "error invalid args `report` for command `feedback_queue`: command feedback_queue missing required key "
            "report");
  // The listing arrives as a JSON array, not as a string holding JSON like the engine's replies.
  EXPECT_EQ(h.call("feedback_outbox", "{}", false),
            std::string(R"(ok [{"id":")") + kReportId + R"(","summary":"Wires cross"}])");
  // None of these commands handed work to the task pool; each answered within the call itself.
  EXPECT_EQ(h.tasks.spawned, 0);
}

}  // namespace
