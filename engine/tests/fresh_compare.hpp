// Comparing a document carried through edits with a fresh document of the same text: their
// snapshots with token ids replaced by the token's place in the list (a fresh document numbers
// its tokens anew, one carried through edits keeps the ids it could keep) and without the
// counts of reused work and the revision, which differ by design. Works on the snapshot's text
// in two passes, so that fuzzing and long edit chains stay fast.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/document/document.hpp"
#include "engine/document/snapshot.hpp"

namespace hdl_test {

class SnapshotNormalizer {
 public:
  explicit SnapshotNormalizer(std::string_view text) : text_(text) {}

  // The places of the ids of the snapshot's token list, when the caller knows them.
  void place_tokens(const hdl_engine::lexer::TokenList& tokens) {
    places_.reserve(tokens.size());
    for (const hdl_engine::lexer::Token& token : tokens) places_.emplace(token.id, places_.size());
    placed_ = true;
  }

  std::string run() {
    if (!placed_) walk(false);
    walk(true);
    return std::move(out_);
  }

 private:
  // First pass: the ids of the "tokens" list in order; second pass: the text rewritten.
  void walk(bool rewrite) {
    out_.clear();
    if (rewrite) out_.reserve(text_.size() + text_.size() / 8);
    int depth = 0;
    std::string_view key;  // the last key read
    std::string_view top;  // the last key read at the top level
    for (std::size_t i = 0; i < text_.size();) {
      const char c = text_[i];
      if (c == '"') {
        const std::size_t end = string_end(i);
        const std::string_view content = text_.substr(i + 1, end - i - 1);
        if (end + 1 < text_.size() && text_[end + 1] == ':') {
          key = content;
          if (depth == 1) top = key;
          if (rewrite) out_.append(text_.substr(i, end + 2 - i));
          i = end + 2;
          if (rewrite && blanked(depth, top, key)) {
            out_.append("null");
            i = value_end(i);
          }
          continue;
        }
        if (rewrite) write_string(content);
        i = end + 1;
        continue;
      }
      if (c >= '0' && c <= '9') {
        std::size_t end = i;
        std::uint64_t n = 0;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9')
          n = n * 10 + static_cast<std::uint64_t>(text_[end++] - '0');
        // The binding index names declarations, modules and regions by token ids too.
        const bool id = key == "id" || key == "region_id" || key == "module_id" ||
                        key == "declaration_module" || key == "regions";
        if (!rewrite && id && depth == 3 && top == "tokens") places_.emplace(n, places_.size());
        if (rewrite) {
          if (id)
            write_place(n);
          else
            out_.append(text_.substr(i, end - i));
        }
        i = end;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      if (rewrite) out_ += c;
      ++i;
    }
  }

  void write_place(std::uint64_t id) {
    out_ += '#';
    out_ += std::to_string(place(id));
  }

  static bool blanked(int depth, std::string_view top, std::string_view key) {
    if (depth == 1)
      return key == "lexical" || key == "revision" || key == "reused_semantics";
    return depth == 2 && top == "syntax" && (key == "reused_regions" || key == "parsed_regions");
  }

  // The index of the closing quote of the string that opens at `open`.
  std::size_t string_end(std::size_t open) const {
    std::size_t i = open + 1;
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    return i;
  }

  // The end of the value that starts at `i` (a number, a word or a nested value).
  std::size_t value_end(std::size_t i) const {
    int depth = 0;
    for (; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') {
        i = string_end(i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (depth == 0) return i;
        if (--depth == 0) return i + 1;
      }
      if (c == ',' && depth == 0) return i;
    }
    return i;
  }

  std::uint64_t place(std::uint64_t id) const {
    const auto found = places_.find(id);
    return found == places_.end() ? ~std::uint64_t{0} : found->second;
  }

  // View identities ("region:12", "read:12:x", ...) carry token ids too.
  void write_string(std::string_view content) {
    static const char* const kPrefixes[] = {"module:", "region:", "signal:", "expression:",
                                            "read:", "write:", "instance:", "fsm:",
                                            "transition:", "interrupt-edge:"};
    for (const char* prefix : kPrefixes) {
      const std::string_view p = prefix;
      if (content.substr(0, p.size()) != p) continue;
      std::size_t end = p.size();
      std::uint64_t n = 0;
      while (end < content.size() && content[end] >= '0' && content[end] <= '9')
        n = n * 10 + static_cast<std::uint64_t>(content[end++] - '0');
      if (end == p.size()) break;
      out_ += '"';
      out_.append(p);
      write_place(n);
      out_.append(content.substr(end));
      out_ += '"';
      return;
    }
    out_ += '"';
    out_.append(content);
    out_ += '"';
  }

  std::string_view text_;
  std::string out_;
  std::unordered_map<std::uint64_t, std::uint64_t> places_;
  bool placed_ = false;
};

// The document's snapshot as text, normalised as above; with `kept`, written as "derive"
// writes it, taking the parts an earlier snapshot of the same state kept, else afresh.
inline std::string normalized_snapshot(const hdl_engine::Document& document, bool kept = true) {
  std::string text;
  hdl_engine::Snapshot snapshot = document.snapshot();
  if (!kept) snapshot.parts = nullptr;
  snapshot.write_json(text);
  SnapshotNormalizer normalizer(text);
  // From stage 1 the snapshot shows the document's tokens.
  if (document.stage() >= 1) normalizer.place_tokens(document.tokens());
  return normalizer.run();
}

// Where two texts first differ, with some text around it, for failure messages.
inline std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at > 200 ? at - 200 : 0;
  return "first difference at byte " + std::to_string(at) + ":\n  " + a.substr(from, 400) +
         "\n  " + b.substr(from, 400);
}

}  // namespace hdl_test
