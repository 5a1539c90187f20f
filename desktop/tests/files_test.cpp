// Opening and saving HDL files through scripted dialogs, in temporary directories: the
// changed-outside check, bytes kept as they are, replacing writes, document keys and the
// retained Designer data beside a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "app/designer/copy/archive.hpp"
#include "desktop/files/file_commands.hpp"
#include "desktop/files/open_files.hpp"
#include "desktop/files/write_replacing.hpp"
#include "desktop/tests/command_harness.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = hdl_engine::json;
namespace files = hdl_vorlen_desktop::files;
using hdl_vorlen_desktop::testing::Harness;

// Ends with a newline, so tests can append a comment line and get a text that differs but is still
// plain HDL.
constexpr const char* kCounter = R"(module counter #(parameter int W = 8) (
  input  logic         clk,
  input  logic         rst_n,
  output logic [W-1:0] q
);
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) q <= '0;
    else        q <= q + 1'b1;
endmodule
)";

// A scratch directory for one test. The process id in its name keeps test processes running side
// by side apart, and the constructor clears whatever an earlier process with the same id left
// there.
struct Folder {
  fs::path dir;
  explicit Folder(const std::string& name)
      : dir(fs::path(::testing::TempDir()) / ("hdl-files-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  // The stream is a temporary, so the file is flushed and closed before the path is returned. An
  // existing file is truncated, which is how tests play another program changing it. The name may
  // lead into a subfolder that already exists.
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  // The names in the folder, for finding a temporary file left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A file that cannot be opened reads as an empty string, so a test that expects empty text should
// check existence separately.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens the paths through the scripted dialog; the records, or the rejection.
struct Opened {
  // The harness's whole answer, "ok " with JSON or "error " with a sentence. Tests print it when
  // the number of records is wrong.
  std::string answer;
  json::Array records;
};
// Queues the dialog's answer before calling the command, because the command takes it while it
// runs. After a rejection, or an answer that is no JSON array, records stays empty, so callers
// assert its size before indexing.
Opened open(Harness& h, std::vector<std::string> paths) {
  h.shell.fake_dialogs.open_answers.push_back(std::optional<std::vector<std::string>>(std::move(paths)));
  Opened out{h.call("open_hdl_files"), {}};
  if (out.answer.rfind("ok ", 0) == 0) {
    // Skips the three characters of "ok "; the rest is the JSON.
    auto parsed = json::parse(out.answer.substr(3));
    if (parsed.ok() && parsed.value().is_array()) out.records = parsed.value().as_array();
  }
  return out;
}

// Strings come back without quotes and everything else as JSON text. A key that is missing gives
// "<absent>", while one holding null gives "null", so the two cannot be confused.
std::string field(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  if (!v) return "<absent>";
  return v->is_string() ? v->as_string() : json::to_string(*v);
}

// Builds the arguments as JSON values, so that quotes, newlines and non-ASCII text in the source
// are escaped properly.
std::string save(Harness& h, const std::string& id, const std::string& text) {
  json::Value args(json::Object{{"id", json::Value(id)}, {"text", json::Value(text)}});
  return h.call("save_hdl", json::to_string(args));
}

// Without a chosen path no answer is queued, which the scripted dialog treats as a cancel.
std::string save_as(Harness& h, std::optional<std::string> chosen, const std::string& name, const std::string& text) {
  if (chosen) h.shell.fake_dialogs.save_answers.push_back(std::optional<std::string>(*chosen));
  json::Value args(json::Object{{"name", json::Value(name)}, {"text", json::Value(text)}});
  return h.call("save_hdl_as", json::to_string(args));
}

const std::string kChanged = std::string("error ") + files::kChangedOutside;

TEST(Files, SaveRefusesAFileChangedOutsideUntilItIsReopened) {
  Folder folder("changed");
  const std::string path = folder.put("counter.sv", kCounter);
  Harness h;
  auto first = open(h, {path});
  ASSERT_EQ(first.records.size(), 1u) << first.answer;
  const std::string id = field(first.records[0], "id");
  EXPECT_EQ(field(first.records[0], "text"), kCounter);
  EXPECT_EQ(field(first.records[0], "name"), "counter.sv");

  // Two saves in a row: the first one's text is what the second compares against.
  EXPECT_EQ(save(h, id, std::string(kCounter) + "// one\n"), "ok null");
  // Fails if the first save did not replace the remembered text: the disk now holds "// one", not
  // the text that was opened.
  EXPECT_EQ(save(h, id, std::string(kCounter) + "// two\n"), "ok null");
  EXPECT_EQ(read(path), std::string(kCounter) + "// two\n");

  // Written behind the record's back, as another editor would do it.
  folder.put("counter.sv", "module other; endmodule\n");
  EXPECT_EQ(save(h, id, "lost?"), kChanged);
  // A refusal must not take over the text found on disk, or simply trying again would overwrite
  // the other program's work.
  EXPECT_EQ(save(h, id, "lost?"), kChanged) << "the record keeps its old text";
  EXPECT_EQ(read(path), "module other; endmodule\n");

  // Opening again creates a record with the new text, and saving through its id is allowed.
  auto again = open(h, {path});
  ASSERT_EQ(again.records.size(), 1u);
  EXPECT_EQ(save(h, field(again.records[0], "id"), "module mine; endmodule\n"), "ok null");
  EXPECT_EQ(read(path), "module mine; endmodule\n");

  // A well-formed id that was never handed out.
  EXPECT_EQ(save(h, "00000000-0000-4000-8000-000000000000", "x"), "error Reopen this file before saving to disk.");
  // Deleted since it was opened: the system's sentence.
  fs::remove(path);
  EXPECT_EQ(save(h, field(again.records[0], "id"), "x"), "error No such file or directory (os error 2)");
  // Empty: the refused save neither created the deleted file again nor left a temporary one.
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST(Files, OneDocumentKeyPerFileWhateverPathLedThere) {
  Folder folder("keys");
  const std::string path = folder.put("top.sv", kCounter);
  fs::create_directory(folder.dir / "sub");
  fs::create_symlink(path, folder.dir / "sub" / "link.sv");
  Harness h;
  // The same file by its plain path, through a ".." step and through a symbolic link.
  auto twice = open(h, {path, (folder.dir / "sub" / ".." / "top.sv").string(), (folder.dir / "sub" / "link.sv").string()});
  ASSERT_EQ(twice.records.size(), 3u) << twice.answer;
  const std::string key = field(twice.records[0], "documentKey");
  // The part after the prefix uses the URL-safe base64 alphabet without padding, so a key contains
  // no slash, plus or equals sign.
  EXPECT_TRUE(std::regex_match(key, std::regex("linux:[A-Za-z0-9_-]+"))) << key;
  // The key comes from the canonical path, with links and ".." resolved, which is why all three
  // records share it.
  EXPECT_EQ(key, files::document_key(fs::canonical(path).string()));
  // A random UUID in lower case: the third group starts with the version digit 4, the fourth with
  // the variant digits 8 to b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const auto& record : twice.records) {
    EXPECT_EQ(field(record, "documentKey"), key);
    EXPECT_TRUE(std::regex_match(field(record, "id"), uuid)) << field(record, "id");
    EXPECT_EQ(field(record, "designerArchive"), "null");
    EXPECT_EQ(field(record, "designerWarning"), "null");
  }
  // Ids belong to records and keys to files, so opening one file twice gives two ids.
  EXPECT_NE(field(twice.records[0], "id"), field(twice.records[1], "id"));
  EXPECT_EQ(field(twice.records[2], "name"), "link.sv") << "the name as the path gave it";

  // Saved through the link's record: the target changes, the link stays a link.
  EXPECT_EQ(save(h, field(twice.records[2], "id"), "module linked; endmodule\n"), "ok null");
  // Replacing writes rename a new file over the target. Had the link's own path been the target,
  // the link would have become a regular file and top.sv kept its old text.
  EXPECT_TRUE(fs::is_symlink(folder.dir / "sub" / "link.sv"));
  EXPECT_EQ(read(path), "module linked; endmodule\n");
}

TEST(Files, BytesComeBackAsTheyWereAndTheModeStays) {
  Folder folder("bytes");
  const std::string empty = folder.put("empty.v", "");
  // A UTF-8 byte order mark and CRLF line ends, both of which must come through opening and saving
  // untouched.
  const std::string marked = "\xEF\xBB\xBF" "library ieee;\r\nuse ieee.std_logic_1164.all;\r\n";
  const std::string vhdl = folder.put("marked.vhd", marked);
  ::chmod(vhdl.c_str(), 0640);
  Harness h;
  auto opened = open(h, {empty, vhdl});
  ASSERT_EQ(opened.records.size(), 2u) << opened.answer;
  EXPECT_EQ(field(opened.records[0], "text"), "");
  EXPECT_EQ(field(opened.records[1], "text"), marked);
  // Keeps the mark and line ends and adds to them, so the save writes text that differs from the
  // file on disk.
  const std::string edited = marked + "entity e is\r\nend entity;\r\n";
  EXPECT_EQ(save(h, field(opened.records[1], "id"), edited), "ok null");
  EXPECT_EQ(read(vhdl), edited);
  struct stat info {};
  ASSERT_EQ(::stat(vhdl.c_str(), &info), 0);
  // The mask drops the file type bits. Since the write puts a new file in place of the old, the
  // mode has to be carried over; 0640 would not come out by chance from the usual 0600 of a
  // temporary file or 0644 of a new one.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Empty text is a valid document and not a missing argument.
  EXPECT_EQ(save(h, field(opened.records[0], "id"), ""), "ok null");
}

TEST(Files, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  Folder folder("replace");
  // A directory under the target's name makes the final rename fail after the temporary file has
  // been written, which is the moment the cleanup has to cover.
  fs::create_directory(folder.dir / "taken.sv");
  folder.put("taken.sv/inside", "kept");
  EXPECT_EQ(files::write_replacing((folder.dir / "taken.sv").string(), "module m; endmodule\n"),
            "failed to persist temporary file: Is a directory (os error 21)");
  EXPECT_EQ(read(folder.dir / "taken.sv" / "inside"), "kept");
  // names() lists only the top level, where the temporary file would have been left.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"taken.sv"});

  const std::string path = folder.put("a.sv", "old");
  // Stands in for the rename and fails the way the system call does, with errno set and -1
  // returned. This gives a cross-device error without needing a second file system.
  files::ReplaceHooks refuse{[](const char*, const char*) {
    errno = EXDEV;
    return -1;
  }};
  EXPECT_EQ(files::write_replacing(path, "new", &refuse),
            "failed to persist temporary file: Invalid cross-device link (os error 18)");
  EXPECT_EQ(read(path), "old");
  // Only the two entries made by the test remain, so the temporary file was removed after this
  // failure too.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.sv", "taken.sv"}));

  // The root has no parent directory to hold a temporary file, and this is refused with the
  // command's own sentence.
  EXPECT_EQ(files::write_replacing("/", "x"), "Missing file directory.");
  // Here the parent is named but does not exist, so the failure comes before the rename and lacks
  // the "failed to persist" prefix.
  EXPECT_EQ(files::write_replacing((folder.dir / "missing" / "a.sv").string(), "x"),
            "No such file or directory (os error 2)");
}

TEST(Files, CancelledDialogsRegisterNothing) {
  Folder folder("cancel");
  Harness h;
  // No answer was queued, so the dialog counts as cancelled. That is a success with no records,
  // not an error, and cancelling a save likewise gives null.
  EXPECT_EQ(h.call("open_hdl_files"), "ok []");
  EXPECT_EQ(save_as(h, std::nullopt, "counter.sv", kCounter), "ok null");
  EXPECT_TRUE((*h.state.open_files.lock())->empty());
  ASSERT_EQ(h.shell.fake_dialogs.shown_open.size(), 1u);
  const auto& shown = h.shell.fake_dialogs.shown_open[0];
  EXPECT_EQ(shown.title, "Open HDL source");
  EXPECT_EQ(shown.filter_name, "HDL source");
  EXPECT_EQ(shown.extensions, (std::vector<std::string>{"sv", "v", "vhd", "vhdl"}));
  EXPECT_TRUE(shown.multiple);
  ASSERT_EQ(h.shell.fake_dialogs.shown_save.size(), 1u);
  EXPECT_EQ(h.shell.fake_dialogs.shown_save[0].title, "Save HDL source");
  EXPECT_EQ(h.shell.fake_dialogs.shown_save[0].suggested_name, "counter.sv");
  // One entry per dialog: both were opened for the main window.
  EXPECT_EQ(h.shell.fake_dialogs.windows, (std::vector<std::string>{"main", "main"}));
}

// Files before the failing one stay registered; the failing one and those after are not read.
TEST(Files, TheFirstUnreadableFileEndsTheOpen) {
  Folder folder("unreadable");
  const std::string good = folder.put("good.sv", kCounter);
  // 0xE9 is an accented letter in Latin-1, but in UTF-8 it announces a longer sequence, and the
  // newline after it cannot continue one.
  const std::string latin1 = folder.put("latin1.sv", "// caf\xE9\nmodule m; endmodule\n");
  const std::string fifo = (folder.dir / "pipe.sv").string();
  // Asserted, since the checks on pipes mean nothing if the pipe was not made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Harness h;
  EXPECT_EQ(open(h, {good, latin1, good}).answer, "error stream did not contain valid UTF-8");
  // One record although three paths were given and the answer was an error: the first file stays
  // registered, and the third was never reached.
  EXPECT_EQ((*h.state.open_files.lock())->size(), 1u);
  // A pipe never makes the open wait.
  EXPECT_EQ(open(h, {fifo}).answer, "error The path is not a regular file.");
  EXPECT_EQ(open(h, {(folder.dir / "gone.sv").string()}).answer, "error No such file or directory (os error 2)");
  // The dialog itself reports an error here, and the command passes its text on unchanged.
  h.shell.fake_dialogs.open_answers.push_back(hdl_engine::Error{"The chosen file is not a local file."});
  EXPECT_EQ(h.call("open_hdl_files"), "error The chosen file is not a local file.");

  // A pipe put where an open file was is refused at once too.
  auto opened = open(h, {good});
  ASSERT_EQ(opened.records.size(), 1u);
  fs::remove(good);
  ASSERT_EQ(::mkfifo(good.c_str(), 0600), 0);
  // Save has to read the file to compare it with the remembered text, and an ordinary open of a
  // pipe would wait for a writer. The file type is therefore checked again on each save, not only
  // when opening.
  EXPECT_EQ(save(h, field(opened.records[0], "id"), "x"), "error The path is not a regular file.");
}

// A filled-in archive for the cases below. The native document holds 0x00 and 0xff, which JSON
// text cannot carry as raw bytes, and the numbers include fractions and a negative, so a lossy
// conversion would show in the comparison.
hdl_app::designer::copy::Archive archive() {
  hdl_app::designer::copy::Archive a;
  a.source_path = "counter.sv";
  a.machine_uid = "{0B4F1C2E-7A35-4D0B-9E61-3C2A1F8D9E77}";
  a.world_scale = 0.25;
  a.world_origin = {12.5, -40.0};
  a.project_document = {"hds.hdp", {'[', 'l', 'i', 'b', ']'}};
  a.native_document = {"counter/fsm.sm", {0x00, 0x7f, 0xff}};
  a.retained = {"wait state timers"};
  return a;
}

TEST(Files, RetainedDesignerDataBesideTheFile) {
  Folder folder("retained");
  const std::string path = folder.put("a.sv", kCounter);
  // The suffix follows the full file name, extension included: a.sv becomes
  // a.sv.zuzuzoviz-import.json.
  const std::string beside = path + ".zuzuzoviz-import.json";
  const std::string prefix = "HDL is open, but its retained Designer data could not be read: ";
  std::string with_extra = archive().to_text();
  // Position 1 is just after the opening brace; the trailing comma is right because other members
  // follow.
  with_extra.insert(1, "\"comment\":\"kept by hand\",");
  std::string without_format = archive().to_text();
  const std::size_t at = without_format.find("\"format\"");
  // Removes the member from its opening quote through the comma after its value, so the rest is
  // still valid JSON and only the missing field can be at fault.
  without_format.erase(at, without_format.find(',', at) - at + 1);
  auto unsupported = archive();
  unsupported.version = 2;

  struct Case {
    const char* what;
    std::function<void()> make;
    std::string archive;  // the expected designerArchive, JSON
    std::string warning;  // the expected designerWarning, or "null"
  };
  // Both the plain archive and the one with an extra key must give exactly this, so unknown keys
  // are accepted but not passed on to the page.
  const std::string valid = json::to_string(archive().to_value());
  // The order matters. Each step works on what the one before left, and the pipe comes after every
  // case that uses put, because opening a pipe for writing would wait for a reader. The last case
  // removes it.
  const std::vector<Case> cases = {
      {"valid", [&] { folder.put("a.sv.zuzuzoviz-import.json", archive().to_text()); }, valid, "null"},
      {"extra key", [&] { folder.put("a.sv.zuzuzoviz-import.json", with_extra); }, valid, "null"},
      {"no format",
       [&] { folder.put("a.sv.zuzuzoviz-import.json", without_format); },
       "null",
       prefix + "The retained Designer file could not be read: " +
           hdl_app::designer::copy::Archive::from_text(without_format).error()},
      {"unsupported",
       [&] { folder.put("a.sv.zuzuzoviz-import.json", unsupported.to_text()); },
       "null",
       prefix + "This retained Designer data uses an unsupported format."},
      // Sparse: the size comes from the metadata, and nothing is read.
      {"too large",
       [&] {
         fs::remove(beside);
         std::ofstream(beside).close();
         // One byte over the limit, the smallest size that must be refused. The file takes up
         // hardly any disk space, as resizing does not write its content.
         fs::resize_file(beside, files::kRetainedDataLimit + 1);
       },
       "null",
       prefix + "The retained Designer file exceeds the import size limit."},
      {"a pipe",
       [&] {
         fs::remove(beside);
         // Asserting inside a lambda works because it returns nothing, but a failure leaves only
         // the lambda, and the loop below goes on.
         ASSERT_EQ(::mkfifo(beside.c_str(), 0600), 0);
       },
       "null",
       prefix + "The path is not a regular file."},
      {"none", [&] { fs::remove(beside); }, "null", "null"},
  };
  Harness h;
  for (const Case& c : cases) {
    c.make();
    auto opened = open(h, {path});
    // Whatever state the retained data is in, the HDL file itself must open; a problem there
    // becomes a warning on the record and never an error answer.
    ASSERT_EQ(opened.records.size(), 1u) << c.what << ": " << opened.answer;
    const json::Value& record = opened.records[0];
    EXPECT_EQ(field(record, "designerArchive"), c.archive) << c.what;
    EXPECT_EQ(field(record, "designerWarning"), c.warning) << c.what;
    EXPECT_EQ(field(record, "text"), kCounter) << c.what;
    // The length of a UUID in text form: 32 digits and 4 hyphens.
    EXPECT_EQ(field(record, "id").size(), 36u) << c.what;
  }
  // Index 2 is the "no format" case, so inserting a case before it breaks this line. The expected
  // warning was built from the parser's own error, and this check makes sure that the error names
  // the missing field.
  EXPECT_NE(cases[2].warning.find("missing field `format`"), std::string::npos) << cases[2].warning;
}

TEST(Files, SaveAsRegistersANewIdAndOtherIdsNoticeTheWrite) {
  Folder folder("save-as");
  const std::string path = folder.put("shared.sv", kCounter);
  Harness h;
  auto opened = open(h, {path});
  ASSERT_EQ(opened.records.size(), 1u);
  const std::string old_id = field(opened.records[0], "id");
  // The dialog picks the file that is already open, while the suggested name is different: the
  // chosen path decides where the text goes.
  const std::string answer = save_as(h, path, "copy.sv", "module replaced; endmodule\n");
  // The brace tells a record apart from the "ok null" of a cancelled dialog.
  ASSERT_EQ(answer.rfind("ok {", 0), 0u) << answer;
  auto record = json::parse(answer.substr(3));
  ASSERT_TRUE(record.ok());
  EXPECT_NE(field(record.value(), "id"), old_id);
  EXPECT_EQ(field(record.value(), "documentKey"), field(opened.records[0], "documentKey"));
  EXPECT_EQ(field(record.value(), "text"), "module replaced; endmodule\n");
  EXPECT_EQ(read(path), "module replaced; endmodule\n");
  // The old id still remembers the counter text, but the disk now holds the replaced module, so a
  // write made by the application itself counts as an outside change for other records.
  EXPECT_EQ(save(h, old_id, "module stale; endmodule\n"), kChanged);
  EXPECT_EQ(save(h, field(record.value(), "id"), "module newer; endmodule\n"), "ok null");

  // A new file where none was, and a directory that does not exist.
  EXPECT_EQ(save_as(h, (folder.dir / "fresh.sv").string(), "fresh.sv", "").rfind("ok {", 0), 0u);
  EXPECT_EQ(save_as(h, (folder.dir / "no" / "x.sv").string(), "x.sv", ""), "error No such file or directory (os error 2)");
  // No copy.sv, since the suggested name was never used as a path, and no temporary file from any
  // of the saves.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"fresh.sv", "shared.sv"}));
}

TEST(Files, NamesKeysAndIds) {
  const struct {
    const char* path;
    std::optional<std::string> name;
  } names[] = {
      {"/w/rtl/top.sv", "top.sv"}, {"top.sv", "top.sv"},       {"/w/rtl/", "rtl"}, {"/w/rtl/.", "rtl"},
      {"/", std::nullopt},         {"/w/..", std::nullopt},     {"", std::nullopt},
      {"/w/caf\xE9.sv", "caf\xEF\xBF\xBD.sv"}, {"/w/\xE2\x82.v", "\xEF\xBF\xBD.v"},
      {"/w/\xC3\xA9t\xC3\xA9.vhd", "\xC3\xA9t\xC3\xA9.vhd"},
  };
  // A trailing slash or "." is ignored, while the root and ".." have no name. Bytes that are not
  // UTF-8 become U+FFFD, written EF BF BD; the cut-off sequence E2 82 gives one such character,
  // not one for each byte.
  for (const auto& c : names) EXPECT_EQ(files::file_name(c.path), c.name) << c.path;

  const struct {
    const char* path;
    const char* key;
  } keys[] = {{"/", "linux:Lw"}, {"/a", "linux:L2E"}, {"/ab", "linux:L2Fi"}, {"\xFB\xFF\xBF", "linux:-_-_"}};
  // The path's bytes in URL-safe base64. "/" is 0x2F, bits 00101111, padded to 001011 110000, or
  // 11 and 48, giving "Lw" without "==". The last path makes the values 62 and 63 twice, where the
  // usual alphabet would have put "+" and "/".
  for (const auto& c : keys) EXPECT_EQ(files::document_key(c.path), c.key) << c.path;
  EXPECT_NE(files::new_uuid(), files::new_uuid());
}

}  // namespace
