// Source edits applied to a text, the later first so that earlier offsets still hold.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/presentation/source_edit.hpp"

namespace hdl_test {

inline std::string applied(std::string text, std::vector<hdl_engine::presentation::SourceEdit> edits) {
  using hdl_engine::presentation::SourceEdit;
  std::sort(edits.begin(), edits.end(),
            [](const SourceEdit& a, const SourceEdit& b) { return a.span.start > b.span.start; });
  for (const SourceEdit& edit : edits)
    text.replace(edit.span.start, edit.span.end - edit.span.start, edit.text);
  return text;
}

}  // namespace hdl_test
