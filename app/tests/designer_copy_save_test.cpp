// Saving a copy beside its archive: the checks, the files written, and a name that appears
// meanwhile never replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/core.hpp"
#include "app/designer/copy/save.hpp"
#include "engine/json/writer.hpp"
#include "app/tests/designer_project_support.hpp"

namespace hdl_app::designer::copy {
namespace {

using project::testing::TempTree;

// Runs save_copy in real temporary directories and judges it by its answer, the names left in the
// directory and the bytes in the files. The tests pin an order: refusals come before any writing,
// both flushes come before either file is published, and the archive is published before the copy.
// A late failure can therefore leave an archive without its copy, but not the reverse. SaveHooks
// lets a test step in after the existence check, at the move and at the flush. The last test sends
// the same operation through ApplicationCore as JSON.
constexpr const char* kExists =
    "Choose a new file name. Import saves a copy and never replaces existing HDL or retained Designer data.";
constexpr const char* kText = "module m;\nendmodule\n";

// The project bytes spell [x], which is not valid JSON, so saving must treat document contents as
// plain bytes. The scale 0.02 has no exact binary form, so an equal archive after reading back
// also needs enough digits in the text.
Archive archive() {
  Archive a;
  a.source_path = "hdl/m.sv";
  a.machine_uid = "shape:7";
  a.world_scale = 0.02;
  a.project_document = {"p.hdp", {'[', 'x', ']'}};
  a.native_document = {"lib/m.sb", {0, 1, 2, 255}};
  a.retained = {"kept"};
  return a;
}

// A file that cannot be opened reads as an empty string and not as an error, so callers compare
// the result with text that is not empty.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lists one level only, hidden names included, so a temporary file left in the directory shows up
// in the comparisons.
std::set<std::string> names(const TempTree& tree) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(tree.root()))
    out.insert(entry.path().filename().string());
  return out;
}

TEST(CopySave, ArchivePathAppendsToTheWholeFileName) {
  // The suffix follows the full name, extension included, so copies named x.sv and x.vhd get
  // separate archives.
  EXPECT_EQ(archive_path("/d/x.imported.sv"), "/d/x.imported.sv.zuzuzoviz-import.json");
  EXPECT_EQ(archive_path("x.VHD"), "x.VHD.zuzuzoviz-import.json");
}

TEST(CopySave, WritesTheArchiveAndTheCopyAsNewFiles) {
  TempTree tree;
  const std::string path = tree.path("m.imported.sv");
  // The umask belongs to the whole process, so it is put back right after the save, before an
  // assertion can leave the test early. A mask of 027 turns 0666 into 0640, the mode expected of
  // both files below.
  const mode_t previous = ::umask(027);
  auto saved = save_copy(path, kText, archive());
  ::umask(previous);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), path + ".zuzuzoviz-import.json");
  // Exactly two names also means that no temporary file remains.
  EXPECT_EQ(names(tree), (std::set<std::string>{"m.imported.sv", "m.imported.sv.zuzuzoviz-import.json"}));
  EXPECT_EQ(read(path), kText);
  const std::string stored = read(saved.value());
  EXPECT_EQ(stored, archive().to_text());
  auto decoded = Archive::from_text(stored);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value(), archive());
  for (const std::string& file : {path, saved.value()}) {
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << file;
  }
}

TEST(CopySave, RefusesWithoutWritingAnything) {
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    // Null leaves the archive unchanged, which suits the cases that fail for their name, text or
    // directory.
    void (*change)(Archive&);
    std::string error;
  };
  const std::string kName = "Choose an HDL file name ending in .v, .sv, .vhd or .vhdl.";
  // The name needs a stem as well as a known extension, so .sv alone is refused, and so is a path
  // ending in a slash. The last case passes all these checks and gets the system's own error, and
  // the missing directory is not created.
  const Case cases[] = {
      {"txt", "x.txt", kText, nullptr, kName},
      {"no extension", "x", kText, nullptr, kName},
      {"hidden name", ".sv", kText, nullptr, kName},
      {"empty extension", "x.", kText, nullptr, kName},
      {"directory name", "x.sv/", kText, nullptr, kName},
      {"invalid archive", "x.sv", kText, [](Archive& a) { a.world_scale = 0.0; },
       "The imported coordinate scale is invalid."},
      {"text too long", "x.sv", std::string(kCopyTextLimit + 1, ' '), nullptr,
       "The HDL copy exceeds the source size limit."},
      {"no directory", "missing/x.sv", kText, nullptr, "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    Archive a = archive();
    if (c.change) c.change(a);
    auto saved = save_copy(tree.path(c.file), c.text, a);
    ASSERT_FALSE(saved.ok()) << c.name;
    EXPECT_EQ(saved.error(), c.error) << c.name;
    EXPECT_TRUE(names(tree).empty()) << c.name;
  }
  // The extension is compared without letter case.
  for (const char* file : {"a.SV", "b.v", "c.Vhd", "d.VHDL", "e.x.sv"}) {
    // A new tree for each name keeps the saves independent. In e.x.sv only the last extension
    // counts.
    TempTree tree;
    EXPECT_TRUE(save_copy(tree.path(file), kText, archive()).ok()) << file;
  }
}

TEST(CopySave, NeverReplacesTheCopyOrAnArchiveLeftBehind) {
  TempTree tree;
  const std::string path = tree.path("m.sv");
  ASSERT_TRUE(save_copy(path, kText, archive()).ok());
  const std::string archived = read(archive_path(path));
  auto again = save_copy(path, "other", archive());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), kExists);
  EXPECT_EQ(read(path), kText);

  // The archive of an earlier copy blocks the name even when that copy is gone.
  std::filesystem::remove(path);
  // With the copy removed, the archive is the only file that can block the name. Overwriting it
  // would lose the retained data of the earlier save, so its bytes are compared as well.
  auto blocked = save_copy(path, "other", archive());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), kExists);
  EXPECT_EQ(names(tree), std::set<std::string>{"m.sv.zuzuzoviz-import.json"});
  EXPECT_EQ(read(archive_path(path)), archived);
}

// A file appears at a target between the existence check and the publishing, with renameat2
// and with the link fallback of file systems that lack it.
TEST(CopySave, AFileMadeAfterTheCheckIsNotReplaced) {
  // Both rounds expect the same answers and files, so the caller cannot tell which way of
  // publishing was used. In the first round the move hook stays empty and the counter must remain
  // 0.
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "link fallback" : "renameat2");
    int fallbacks = 0;
    SaveHooks hooks;
    if (fallback)
      hooks.move = [&fallbacks](const char*, const char*) {
        ++fallbacks;
        // The return value only says that the move failed; errno says why. EINVAL stands for a
        // file system without the needed rename support and sends the save to the link fallback.
        errno = EINVAL;
        return -1;
      };
    {
      // At the archive's name: nothing is published.
      TempTree tree;
      const std::string path = tree.path("m.sv");
      // The hook creates the file after the check has found the name free, so only the publishing
      // step itself can notice it.
      hooks.after_existence_check = [&] { tree.write("m.sv.zuzuzoviz-import.json", "theirs"); };
      auto saved = save_copy(path, kText, archive(), &hooks);
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(),
                "Retained Designer data was not saved: failed to persist temporary file: File exists (os error 17)");
      EXPECT_EQ(names(tree), std::set<std::string>{"m.sv.zuzuzoviz-import.json"});
      EXPECT_EQ(read(archive_path(path)), "theirs");
    }
    {
      // At the copy's name: the archive stays, and the answer says where.
      TempTree tree;
      const std::string path = tree.path("m.sv");
      // The archive's name is still free, so it is published first and the copy then fails. The
      // archive is kept and its path is put in the message.
      hooks.after_existence_check = [&] { tree.write("m.sv", "theirs"); };
      auto saved = save_copy(path, kText, archive(), &hooks);
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), "HDL copy was not saved: failed to persist temporary file: File exists (os error 17). "
                               "Retained Designer data is safe at " + archive_path(path) +
                                   ". Choose another file name to retry.");
      EXPECT_EQ(names(tree), (std::set<std::string>{"m.sv", "m.sv.zuzuzoviz-import.json"}));
      EXPECT_EQ(read(path), "theirs");
      EXPECT_EQ(read(archive_path(path)), archive().to_text());
    }
    {
      TempTree tree;
      // The previous hook holds a reference to a tree that no longer exists, so it must be cleared
      // before the next save.
      hooks.after_existence_check = nullptr;
      ASSERT_TRUE(save_copy(tree.path("m.sv"), kText, archive(), &hooks).ok());
      EXPECT_EQ(read(tree.path("m.sv")), kText);
      EXPECT_EQ(names(tree).size(), 2u);
    }
    // One move is tried when the archive's name is taken, two when the copy's name is taken and
    // two for the full save: 1 + 2 + 2 = 5.
    EXPECT_EQ(fallbacks, fallback ? 5 : 0);
  }
}

TEST(CopySave, AFailedFlushLeavesNoFile) {
  // The number says which flush fails. With 2, the first call returns 0 and the second reports
  // EIO, and still neither an archive nor a temporary file may remain.
  for (const int failing : {1, 2}) {
    TempTree tree;
    int calls = 0;
    SaveHooks hooks;
    hooks.flush = [&](int) {
      if (++calls < failing) return 0;
      errno = EIO;
      return -1;
    };
    auto saved = save_copy(tree.path("m.sv"), kText, archive(), &hooks);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Input/output error (os error 5)");
    EXPECT_TRUE(names(tree).empty()) << failing;
  }
}

// The application operation decodes the archive from the request and answers its path.
TEST(CopySave, ThroughTheApplicationCore) {
  TempTree tree;
  const std::string path = tree.path("m.sv");
  hdl_engine::json::Value request = hdl_engine::json::Value::object();
  request.set("op", "designer-import-save-copy");
  request.set("path", path);
  request.set("text", kText);
  request.set("archive", archive().to_value());
  ApplicationCore core;
  // The request is kept as text because it is sent twice: the first time it saves, the second time
  // it meets the files just written.
  const std::string text = hdl_engine::json::to_string(request);
  hdl_engine::json::Value sidecar = hdl_engine::json::Value::object();
  sidecar.set("sidecar", archive_path(path));
  EXPECT_EQ(core.request(text), R"({"ok":true,"result":)" + hdl_engine::json::to_string(sidecar) + "}");
  EXPECT_EQ(read(archive_path(path)), archive().to_text());
  EXPECT_EQ(core.request(text), std::string(R"({"error":")") + kExists + R"(","ok":false})");

  // A new name keeps the existence check from answering first, so the error comes from decoding
  // the archive without its retained field.
  request.set("path", tree.path("n.sv"));
  request.find("archive")->erase("retained");
  EXPECT_EQ(core.request(hdl_engine::json::to_string(request)),
            R"({"error":"missing field `retained`","ok":false})");
  // The two files of the first save are still the only ones, so neither refused request wrote
  // anything.
  EXPECT_EQ(names(tree).size(), 2u);
}

}  // namespace
}  // namespace hdl_app::designer::copy
