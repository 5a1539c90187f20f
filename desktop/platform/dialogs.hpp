// The native dialogs as the commands see them: asked from a job, answered by the user.
#pragma once

#include <cstddef>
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
  std::string filter_name = {};              // empty: no filter
  std::vector<std::string> extensions = {};  // without their dots
};

// The chosen local paths in the dialog's order, none when the user cancelled.
using OpenChoice = hdl_engine::Result<std::optional<std::vector<std::string>>>;
using SaveChoice = hdl_engine::Result<std::optional<std::string>>;

// The question before a behaviour model runs: the resolved program and every argument, each
// on a line of its own so that a space inside one cannot pass for two.
struct ConsentDialog {
  std::string program;
  std::vector<std::string> arguments;
};

inline constexpr const char* kConsentTitle = "Run behavior model?";
inline constexpr const char* kConsentText = "Allow this program to run as a behavior model?";
inline constexpr const char* kConsentRun = "Run";
inline constexpr const char* kConsentCancel = "Cancel";

// The dialog's secondary text: the program and its arguments as they will be started.
inline std::string consent_details(const ConsentDialog& dialog) {
  std::string text = "HDL Vorlen will start this program with exactly these arguments, and will not ask again "
                     "for them.\n\nProgram: " + dialog.program;
  if (dialog.arguments.empty()) return text + "\nNo arguments";
  for (std::size_t i = 0; i < dialog.arguments.size(); ++i)
    text += "\nArgument " + std::to_string(i + 1) + ": " + dialog.arguments[i];
  return text;
}

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the dialog modal to the window under `window` and waits for the user's answer. Called
  // from a blocking job, never from the main thread; a choice that is not a local file is
  // refused with the shell's sentence.
  virtual OpenChoice choose_open(const std::string& window, const OpenDialog& dialog) = 0;
  virtual SaveChoice choose_save(const std::string& window, const SaveDialog& dialog) = 0;
  // True only when the user chose "Run"; "Cancel" or closing the dialog is false. Called from
  // a blocking job, never from the main thread.
  virtual bool confirm_run(const std::string& window, const ConsentDialog& dialog) = 0;
};

}  // namespace hdl_vorlen_desktop::platform
