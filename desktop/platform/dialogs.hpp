// The native file dialogs as the commands see them: asked from a job, answered by the user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::platform {

struct OpenDialog {
  std::string title;
  std::string filter_name;              // empty: no filter
  std::vector<std::string> extensions;  // without their dots
  bool multiple = false;
};

struct SaveDialog {
  std::string title;
  std::string suggested_name;
};

// The chosen local paths in the dialog's order, none when the user cancelled.
using OpenChoice = hdl_engine::Result<std::optional<std::vector<std::string>>>;
using SaveChoice = hdl_engine::Result<std::optional<std::string>>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the dialog modal to the window under `window` and waits for the user's answer. Called
  // from a blocking job, never from the main thread; a choice that is not a local file is
  // refused with the shell's sentence.
  virtual OpenChoice choose_open(const std::string& window, const OpenDialog& dialog) = 0;
  virtual SaveChoice choose_save(const std::string& window, const SaveDialog& dialog) = 0;
};

}  // namespace hdl_vorlen_desktop::platform
