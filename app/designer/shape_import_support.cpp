// What the symbol import shares: its identities, name and token comparisons, and the private
// workspace its texts are analysed in.
#include <utility>

#include "app/designer/shape_import.hpp"
#include "engine/lexer/names.hpp"
#include "engine/workspace/request.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_app::designer::shape_import {

using hdl_engine::Error;
using hdl_engine::Result;
using hdl_engine::lexer::Language;

std::string shape_id(std::string_view uid) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "hds-shape-";
  for (const char c : uid) {
    const auto byte = static_cast<unsigned char>(c);
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

std::string escape_comment_close(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') {
      out += "*\\u002f";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool same_port_name(std::string_view a, std::string_view b, Language language) {
  return hdl_engine::lexer::same_identifier(a, b, language);
}

bool same_tokens(const hdl_engine::lexer::Token& a, const hdl_engine::lexer::Token& b, Language language) {
  if (a.kind != b.kind) return false;
  if (a.kind == hdl_engine::lexer::Kind::word) return same_port_name(a.text(), b.text(), language);
  return a.text() == b.text();
}

Result<hdl_engine::Document> analyze(std::string text, Language language, const std::string& name,
                                     const ProjectSources& sources) {
  hdl_engine::Workspace workspace;
  const auto open = [&](const std::string& document, std::string content, Language lang) {
    hdl_engine::Request request;
    request.op = "open";
    request.document = document;
    request.text = std::move(content);
    request.language = lang;
    return workspace.request(std::move(request));
  };
  for (const auto& [path, source] : sources) {
    if (path == name) continue;
    if (auto opened = open(path, source.text, source.language); !opened) return Error{opened.error()};
  }
  if (auto opened = open(name, std::move(text), language); !opened) return Error{opened.error()};

  // What the "analyze" request does, less the snapshot it answers with: nothing here reads that,
  // and writing it as a value tree cost more than the derivation itself.
  if (auto refreshed = workspace.refresh_library(); !refreshed) return Error{refreshed.error()};
  auto document = workspace.take_document(name);
  if (!document) return Error{"The source document disappeared during import."};
  if (auto finished = document->finish(); !finished) return Error{finished.error()};
  return std::move(*document);
}

}  // namespace hdl_app::designer::shape_import
