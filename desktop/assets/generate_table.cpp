// Build step: compresses every file of the page build's distribution folder with Brotli and
// writes the table that puts them into the program, keyed "/" and their path.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  fs::path source;
  std::string plain, compressed;
};

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Fills `compressed` from `plain`. It touches nothing but its own entry, which lets main run it on
// many entries at once.
bool compress(Entry& entry) {
  std::size_t size = BrotliEncoderMaxCompressedSize(entry.plain.size());
  // The library's bound is 0 when it cannot be expressed in a size_t; the buffer then gets the
  // plain size plus some slack.
  if (size == 0) size = entry.plain.size() + 1024;
  entry.compressed.resize(size);
  const bool ok = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, entry.plain.size(),
      reinterpret_cast<const uint8_t*>(entry.plain.data()), &size, reinterpret_cast<uint8_t*>(entry.compressed.data()));
  // The encoder has replaced the capacity in `size` with the length it produced; the blob and the
  // table row both take their length from this string.
  entry.compressed.resize(size);
  return ok;
}

// Only the source text changes with the files it names, so a compiler cache must see their
// contents in it.
std::uint64_t digest(const std::vector<Entry>& entries) {
  // Each byte is xored in and the product wraps modulo 2^64, so the result depends on byte order
  // and therefore on the entries being sorted.
  std::uint64_t h = 1469598103934665603ull;
  for (const auto& e : entries)
    for (const std::string* s : {&e.key, &e.compressed})
      for (unsigned char c : *s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string cxx_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quotes and backslashes are escaped; a newline would break the literal, and main refuses
    // such keys beforehand.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: generate_table DIST_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path dist = argv[1], out = argv[2];
  std::vector<Entry> entries;
  // Two codes keep two cases apart: an absent folder sets only `missing` and still yields an empty
  // table, while a failure during the walk sets `error` and stops the build.
  std::error_code error, missing;
  if (fs::is_directory(dist, missing)) {
    for (auto it = fs::recursive_directory_iterator(dist, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      if (!it->is_regular_file()) continue;
      Entry entry;
      // For DIST_DIR/js/app.js the key is "/js/app.js", with forward slashes, the form find_asset
      // compares against.
      entry.key = "/" + fs::relative(it->path(), dist).generic_string();
      entry.source = it->path();
      entries.push_back(std::move(entry));
    }
  } else {
    std::fprintf(stderr, "generate_table: %s holds no page build; the table stays empty\n", dist.c_str());
  }
  if (error) {
    std::fprintf(stderr, "generate_table: %s: %s\n", dist.c_str(), error.message().c_str());
    return 1;
  }
  // Directory order is unspecified. Sorting gives the same set of files the same indices, and the
  // index ties together blob name, symbol and table row below.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (auto& entry : entries) {
    if (entry.key.find_first_of("\"\\\n") != std::string::npos) {
      std::fprintf(stderr, "generate_table: unusable file name %s\n", entry.key.c_str());
      return 1;
    }
    if (!read_file(entry.source, entry.plain)) {
      std::fprintf(stderr, "generate_table: cannot read %s\n", entry.source.c_str());
      return 1;
    }
  }
  std::vector<std::thread> workers;
  // Chars rather than bools: vector<bool> packs neighbours into shared bytes, and threads writing
  // different flags would race.
  std::vector<char> ok(entries.size(), 0);
  // One thread per file. The index is captured by value because the loop moves on while the thread
  // runs, and `entries` must not grow until the joins are done.
  for (std::size_t i = 0; i < entries.size(); ++i) workers.emplace_back([&, i] { ok[i] = compress(entries[i]); });
  for (auto& w : workers) w.join();
  fs::create_directories(out);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!ok[i]) {
      std::fprintf(stderr, "generate_table: cannot compress %s\n", entries[i].key.c_str());
      return 1;
    }
    std::ofstream blob(out / ("asset_" + std::to_string(i) + ".br"), std::ios::binary);
    blob.write(entries[i].compressed.data(), static_cast<std::streamsize>(entries[i].compressed.size()));
    if (!blob) return 1;
  }
  std::string text = "// Generated from the page build by generate_table; contents " + std::to_string(digest(entries)) +
                     ".\n#include \"desktop/assets/assets.hpp\"\n\n";
  if (!entries.empty()) {
    // The blobs enter through a file-scope assembler block in the read-only data section; the
    // closing .previous returns to the section the compiler was using.
    text += "__asm__(\".section .rodata\\n\"\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string name = "hdl_vorlen_asset_" + std::to_string(i);
      // An absolute path, so that .incbin finds the blob whatever directory the compiler runs in.
      const std::string blob = fs::absolute(out / ("asset_" + std::to_string(i) + ".br")).generic_string();
      // Hidden visibility keeps the symbol out of the dynamic symbol table while other objects in
      // the same link can still see it.
      text += "        \".global " + name + "\\n.hidden " + name + "\\n.balign 16\\n" + name + ":\\n\"\n";
      text += "        \".incbin \\\"" + blob + "\\\"\\n\"\n";
    }
    text += "        \".previous\\n\");\n\n";
    // C linkage keeps the declared names equal to the assembler labels.
    for (std::size_t i = 0; i < entries.size(); ++i)
      text += "extern \"C\" const unsigned char hdl_vorlen_asset_" + std::to_string(i) + "[];\n";
  }
  text += "\nnamespace hdl_vorlen_desktop::assets {\nnamespace {\n\n";
  // C++ has no zero-length arrays, so an empty build gets a null pointer and a count of 0, and
  // find_asset then finds nothing.
  if (entries.empty()) {
    text += "constexpr const Asset* kAssets = nullptr;\nconstexpr std::size_t kCount = 0;\n";
  } else {
    text += "constexpr Asset kAssets[] = {\n";
    // The values follow the field order of Asset: key, data, compressed size, plain size. Swapping
    // the last two would compile and make decompression fail.
    for (std::size_t i = 0; i < entries.size(); ++i)
      text += "    {" + cxx_string(entries[i].key) + ", hdl_vorlen_asset_" + std::to_string(i) + ", " +
              std::to_string(entries[i].compressed.size()) + ", " + std::to_string(entries[i].plain.size()) + "},\n";
    text += "};\nconstexpr std::size_t kCount = " + std::to_string(entries.size()) + ";\n";
  }
  text += "\n}  // namespace\n\nAssetTable embedded_assets() { return AssetTable(kAssets, kCount); }\n\n}  // namespace "
          "hdl_vorlen_desktop::assets\n";
  std::ofstream source(out / "asset_table.cpp", std::ios::binary);
  source << text;
  return source ? 0 : 1;
}
