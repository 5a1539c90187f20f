// The native file choosers (GtkFileChooserNative) and the behaviour models' consent question (a
// GTK message dialog), each on the main thread, modal to the window that asked, while the
// asking job waits for the user's answer.
#include <future>
#include <memory>

#include "desktop/platform/linux/window/gtk_shell_impl.hpp"

namespace hdl_vorlen_desktop::platform::gtk {
namespace {

// Used both when a picked file has no local path and when a save chooser hands back anything but
// exactly one path.
constexpr const char* kNotLocal = "The chosen file is not a local file.";

using Paths = std::optional<std::vector<std::string>>;
using Choice = hdl_engine::Result<Paths>;

// One chooser from showing to its answer; deleted once answered.
struct Asked {
  // Neither pointer is cleared on its own: chooser carries the reference that
  // gtk_file_chooser_native_new returned, and responded gives it back just before it deletes this
  // struct.
  GtkShell::Impl* shell;
  GtkFileChooserNative* chooser;
  std::shared_ptr<std::promise<Choice>> answer;
  bool answered = false;

  // The shell's record is cleared before the promise is set, because set_value wakes the job's
  // thread, which may go on at once and must not find the old chooser still listed. The flag keeps
  // a second call from setting the promise again, which would throw.
  void finish(Choice choice) {
    if (answered) return;
    answered = true;
    shell->shown_chooser.reset();
    answer->set_value(std::move(choice));
  }
};

// One file without a local path fails the whole choice rather than being dropped, so the caller
// doesn't get a shortened list. An empty selection comes back as an empty vector, not as a cancel.
Choice chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  bool local = true;
  for (GSList* at = files; at; at = at->next) {
    auto* file = G_FILE(at->data);
    char* path = g_file_get_path(file);
    // g_file_get_path gives a newly allocated string, or null for a file with no local path;
    // g_free accepts both.
    if (path) paths.emplace_back(path); else local = false;
    g_free(path);
  }
  g_slist_free_full(files, g_object_unref);
  if (!local) return hdl_engine::Error{kNotLocal};
  return Paths(std::move(paths));
}

// Everything but ACCEPT counts as cancelled: an ok result that holds no paths, distinct from an
// error. The paths are read before the unref, since that may free the chooser, and asked is gone
// when this returns.
void responded(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* asked = static_cast<Asked*>(data);
  if (response == GTK_RESPONSE_ACCEPT) asked->finish(chosen_paths(GTK_FILE_CHOOSER(dialog)));
  else asked->finish(Paths());
  g_object_unref(asked->chooser);
  delete asked;
}

// Shows the chooser on the main thread and waits here, on the job's thread, for its answer.
Choice ask(GtkShell::Impl& shell, const std::string& window, ShownChooser shown) {
  // Shared because invoke_on_main takes a std::function, which must be copyable, while a promise
  // can only be moved. Waiting on the main thread would hang: the chooser is built by the main
  // loop, which the wait would block.
  auto answer = std::make_shared<std::promise<Choice>>();
  std::future<Choice> result = answer->get_future();
  shell.owner->invoke_on_main([&shell, window, shown = std::move(shown), answer]() mutable {
    GtkWebView* parent = shell.find(window);
    // With no such window the chooser still opens, only without a parent; show_consent refuses in
    // the same case.
    GtkWindow* parent_window = parent && parent->window ? GTK_WINDOW(parent->window) : nullptr;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        shown.title.c_str(), parent_window, shown.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        shown.save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_local_only(file_chooser, TRUE);
    gtk_file_chooser_set_select_multiple(file_chooser, shown.multiple);
    if (shown.save) {
      gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
      // GTK accepts a suggested name only in save mode, so it is set inside this branch.
      gtk_file_chooser_set_current_name(file_chooser, shown.suggested_name.c_str());
    }
    // Without a filter name the patterns are ignored and the chooser lists all files. The new
    // filter is a floating object that the chooser takes over, so it isn't released here.
    if (!shown.filter_name.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, shown.filter_name.c_str());
      for (const std::string& pattern : shown.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(file_chooser, filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* asked = new Asked{&shell, chooser, answer};
    g_signal_connect(chooser, "response", G_CALLBACK(responded), asked);
    shown.parent_label = parent ? parent->label() : "";
    // Hiding a native dialog emits no response, so the handler is called by hand to answer the job
    // and free asked. The lambda must not touch its capture after that call: finish resets the
    // record that holds the lambda, and asked itself is deleted.
    shown.cancel = [asked] {
      gtk_native_dialog_hide(GTK_NATIVE_DIALOG(asked->chooser));
      responded(GTK_NATIVE_DIALOG(asked->chooser), GTK_RESPONSE_CANCEL, asked);
    };
    shell.shown_chooser = std::move(shown);
    ++shell.choosers_shown;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  return result.get();
}

// Patterns for each extension in lower and upper case: the filter compares case-sensitively.
std::vector<std::string> patterns(const std::vector<std::string>& extensions) {
  // "zip" gives "*.zip" and "*.ZIP"; "ZIP" gives "*.ZIP" alone, as the upper form adds nothing. A
  // mixed "Zip" gives "*.Zip" and "*.ZIP" but not "*.zip". Bytes outside ASCII stay as they are.
  std::vector<std::string> out;
  for (const std::string& extension : extensions) {
    out.push_back("*." + extension);
    std::string upper = extension;
    for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
    if (upper != extension) out.push_back("*." + upper);
  }
  return out;
}

// One consent question from showing to its answer; anything but "Run" refuses, and so does
// the dialog going away unanswered with its parent.
struct Consent {
  GtkShell::Impl* shell;
  std::shared_ptr<std::promise<bool>> answer;
  bool answered = false;

  // An ordinary answer arrives here twice: first from the response, then with false from the
  // destroy that follows it. The flag makes the first one count.
  void finish(bool run) {
    if (answered) return;
    answered = true;
    shell->shown_consent.reset();
    answer->set_value(run);
  }
};

// Closing the dialog's window also ends up here, with a response other than ACCEPT, and so
// refuses. The destroy call runs consent_destroyed, which deletes the Consent, so data must not be
// used after it.
void consent_responded(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<Consent*>(data)->finish(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The one place where a Consent is deleted, as every way of ending the dialog passes through
// destroy.
void consent_destroyed(GtkWidget*, gpointer data) {
  auto* consent = static_cast<Consent*>(data);
  consent->finish(false);
  delete consent;
}

void show_consent(GtkShell::Impl& shell, const std::string& window, const ConsentDialog& asked,
                  std::shared_ptr<std::promise<bool>> answer) {
  GtkWebView* parent = shell.find(window);
  // A consent question without a window to belong to is refused unseen; the promise must still be
  // set, or confirm_run would wait forever.
  if (!parent || !parent->window) return answer->set_value(false);
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(parent->window),
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kConsentText);
  // Passed as an argument to "%s", so a percent sign in the details is shown as text and not read
  // as a format.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", consent_details(asked).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kConsentTitle);
  // A long path has no spaces to wrap at; it breaks anywhere rather than widening the dialog.
  GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* at = labels; at; at = at->next)
    if (GTK_IS_LABEL(at->data)) gtk_label_set_line_wrap_mode(GTK_LABEL(at->data), PANGO_WRAP_WORD_CHAR);
  // Frees the list alone; the labels still belong to the dialog.
  g_list_free(labels);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kConsentCancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kConsentRun, GTK_RESPONSE_ACCEPT);
  // Enter alone never starts a program.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* consent = new Consent{&shell, std::move(answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(consent_responded), consent);
  g_signal_connect(dialog, "destroy", G_CALLBACK(consent_destroyed), consent);
  shell.shown_consent = ShownConsent{dialog, parent->label()};
  ++shell.consents_shown;
  gtk_widget_show_all(dialog);
}

#ifdef HDL_VORLEN_TEST_HOOKS
// Test builds: the next scripted answer, waited for on the main thread like a real one.
template <class T>
std::optional<T> scripted(GtkShell::Impl& shell, std::deque<T> GtkShell::Impl::*queue, T cancelled) {
  // A local promise captured by reference is enough here, since this function doesn't return
  // before the main thread has set it. No value means that scripting is off and the user is to be
  // asked; an empty queue answers with cancelled.
  std::promise<std::optional<T>> answer;
  auto result = answer.get_future();
  shell.owner->invoke_on_main([&shell, queue, &answer, &cancelled] {
    auto& pending = shell.*queue;
    if (!shell.scripted_dialogs) return answer.set_value(std::nullopt);
    if (pending.empty()) return answer.set_value(cancelled);
    T next = std::move(pending.front());
    pending.pop_front();
    answer.set_value(std::move(next));
  });
  return result.get();
}
#else
// The program itself always asks the user.
template <class T>
std::optional<T> scripted(GtkShell::Impl&, std::deque<T> GtkShell::Impl::*, T) {
  return std::nullopt;
}
#endif

}  // namespace

OpenChoice GtkDialogs::choose_open(const std::string& window, const OpenDialog& dialog) {
  // The fallback is an ok result without paths, the same value that a cancelled chooser gives.
  if (auto answer = scripted(shell_, &GtkShell::Impl::scripted_open, OpenChoice(Paths()))) return std::move(*answer);
  ShownChooser shown;
  shown.title = dialog.title;
  shown.filter_name = dialog.filter_name;
  shown.patterns = patterns(dialog.extensions);
  shown.multiple = dialog.multiple;
  return ask(shell_, window, std::move(shown));
}

bool GtkDialogs::confirm_run(const std::string& window, const ConsentDialog& dialog) {
  // The condition tests whether an answer was scripted, not what it says: a scripted false is
  // returned from here as a refusal.
  if (auto answer = scripted(shell_, &GtkShell::Impl::scripted_consent, false)) return *answer;
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  // The lambda is mutable so that it can move its promise on to show_consent. As in ask, the wait
  // below needs a running main loop on another thread.
  shell_.owner->invoke_on_main([this, window, dialog, answer]() mutable {
    show_consent(shell_, window, dialog, std::move(answer));
  });
  return result.get();
}

SaveChoice GtkDialogs::choose_save(const std::string& window, const SaveDialog& dialog) {
  if (auto answer = scripted(shell_, &GtkShell::Impl::scripted_save, SaveChoice(std::optional<std::string>()))) return std::move(*answer);
  ShownChooser shown;
  shown.title = dialog.title;
  shown.save = true;
  shown.suggested_name = dialog.suggested_name;
  shown.filter_name = dialog.filter_name;
  shown.patterns = patterns(dialog.extensions);
  Choice choice = ask(shell_, window, std::move(shown));
  // Three outcomes are told apart: an error is passed on, no paths means the user cancelled, and
  // otherwise exactly one path is required.
  if (!choice.ok()) return hdl_engine::Error{choice.error()};
  if (!choice.value()) return std::optional<std::string>();
  if (choice.value()->size() != 1) return hdl_engine::Error{kNotLocal};
  return std::optional<std::string>(choice.value()->front());
}

}  // namespace hdl_vorlen_desktop::platform::gtk
