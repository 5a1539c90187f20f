// Test builds only: steps a window test asks of the running program once its page has loaded
// (scripts in the page, other addresses, window sizes, a picture of the window), each result
// written to a report, and then the program ends.
#include <cairo.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/linux/window/gtk_shell_impl.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::platform::gtk {
namespace {

namespace json = hdl_engine::json;

// The state of one test run, handed as the data pointer to the callbacks below. run_next starts a
// step, and whatever completes it (a signal, a timer, an asynchronous reply or run_next itself)
// calls finish_step, which stores the result and queues the next run_next. Everything happens on
// the main loop, so the fields need no lock, and the object must outlive each callback still
// pending.
struct Steps {
  GtkShell::Impl& shell;
  GtkWebView& view;
  json::Array steps;
  // run_next moves this on before it starts a step, so while a step is under way its own entry is
  // steps[next - 1]; the callbacks rely on that.
  std::size_t next = 0;
  std::string report_path;
  // The first entry describes the main window after its first load, so the result of steps[0] is
  // results[1]. pointer_drag reads the last entry as its input.
  json::Array results;
  // True only while a load is awaited; a navigation the page starts by itself must not end some
  // other step.
  bool loading = false;
  // No real size is -1, so the very first look cannot count as a match. settled counts matches in
  // a row, not looks.
  int last_width = -1, last_height = -1, settled = 0;
  std::string watched = "main";  // the window a size or load is awaited in
  // Ticks of the 50 ms watchers in the current step; run_next sets it back to 0, so each step gets
  // its full waiting time.
  int polls = 0;
  int shown_polls = 0;  // since the awaited dialog came
};

// Declared early because finish_step and run_next lead to each other.
void run_next(Steps* s);

// Must be called once per step: a second call would queue a second run_next, and two steps would
// then run at the same time over the same fields.
void finish_step(Steps* s, json::Value result) {
  s->results.push_back(std::move(result));
  // The next step starts from an idle callback and not from here, so the signal handler or timer
  // that ended this one returns first, and a long list of steps does not deepen the stack.
  g_idle_add(
      [](gpointer data) -> gboolean {
        run_next(static_cast<Steps*>(data));
        // Removing the source makes the callback run once for each finished step.
        return G_SOURCE_REMOVE;
      },
      s);
}

// Receives what the script returned, or what its promise resolved to, and ends the step with
// either "value" or "error".
void script_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  json::Value out = json::Value::object();
  if (!value) {
    // An exception in the script arrives here as a GError; its message goes into the report and
    // the run carries on.
    out = json::Value(json::Object{{"error", json::Value(std::string(error ? error->message : "failed"))}});
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_json(value, 0);
    // A value without a JSON form gives no text and is read as null, so the step still gets a
    // "value".
    auto parsed = json::parse(text ? text : "null");
    g_free(text);
    g_object_unref(value);
    // Text the reader cannot parse is reported as a default JSON value, not as an error.
    out = json::Value(json::Object{{"value", parsed.ok() ? std::move(parsed.value()) : json::Value()}});
  }
  finish_step(s, std::move(out));
}

void snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Only the Steps pointer travels through the asynchronous call, so the path for the picture is
  // looked up again in the step under way.
  const json::Value& step = s->steps[s->next - 1];
  // Stays false both when there is no snapshot and when the PNG could not be written; the report
  // does not tell the two apart.
  bool written = false;
  if (surface) {
    written = cairo_surface_write_to_png(surface, step.find("png")->as_string().c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
  }
  if (error) g_error_free(error);
  finish_step(s, json::Value(json::Object{{"written", json::Value(written)}}));
}

// The window a step names with "in", the main window without one; none once it is gone.
GtkWebView* target(Steps* s, const json::Value& step) {
  // An "in" that is not a string is treated like a missing one.
  const json::Value* in = step.find("in");
  return s->shell.find(in && in->is_string() ? in->as_string() : std::string("main"));
}

// The common result for loads, resizes and window waits. "refused" is the shell's running total
// over all windows, so a test compares it between two steps.
json::Value window_state(Steps* s, GtkWebView* view) {
  if (!view || !view->window) return json::Value(json::Object{{"absent", json::Value(true)}});
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(view->window), &width, &height);
  return json::Value(json::Object{
      {"address", json::Value(view->address())},
      {"height", json::Value(height)},
      {"refused", json::Value(s->shell.refused_calls)},
      {"title", json::Value(std::string(gtk_window_get_title(GTK_WINDOW(view->window))))},
      {"width", json::Value(width)},
  });
}

// Looks the window up by label at the time of reporting, since it may have been closed while the
// step waited.
json::Value window_state(Steps* s) { return window_state(s, s->shell.find(s->watched)); }

// The window manager's answer to a resize comes when it comes: the size counts once three
// looks in a row agree.
gboolean watch_size(gpointer data) {
  auto* s = static_cast<Steps*>(data);
  GtkWebView* view = s->shell.find(s->watched);
  // A window that closes during the wait ends the step with "absent"; otherwise the timer would go
  // on for ever.
  if (!view || !view->window) {
    finish_step(s, window_state(s));
    return G_SOURCE_REMOVE;
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(view->window), &width, &height);
  if (width == s->last_width && height == s->last_height) {
    // Three matches are needed. If 800 by 600 is first noted on look one, looks two to four raise
    // settled to 1, 2 and 3, and the step ends after about 200 ms. Any change in between starts
    // the count again from 0.
    if (++s->settled >= 3) {
      finish_step(s, window_state(s));
      return G_SOURCE_REMOVE;
    }
  } else {
    s->settled = 0;
  }
  // Noted after the comparison, so each look is measured against the one before it.
  s->last_width = width, s->last_height = height;
  return G_SOURCE_CONTINUE;
}

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  // WebKit reports a finished load after a failed one too, so a load that goes wrong still ends
  // its step.
  if (event != WEBKIT_LOAD_FINISHED || !s->loading) return;
  // Cleared first, so that a later load of the page cannot finish the same step twice.
  s->loading = false;
  finish_step(s, window_state(s));
}

void write_report(Steps* s) {
  // Moves the results out of the state, so it belongs at the very end of a run. The report is one
  // JSON array followed by a line break.
  std::ofstream out(s->report_path, std::ios::binary);
  out << json::to_string(json::Value(std::move(s->results))) << "\n";
}

// A key pressed and released in the window, through GTK's own event path.
void press_key(GtkWebView& view, const json::Value& step) {
  // The window must be realized by now, as the native window and the display are taken from it.
  GdkWindow* native = gtk_widget_get_window(view.window);
  GdkDisplay* display = gdk_window_get_display(native);
  // The step gives the key by its GDK name, such as Return or F5.
  const guint keyval = gdk_keyval_from_name(step.find("key")->as_string().c_str());
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 keycode = 0;
  // Takes the first physical key that yields this symbol in the current keymap; with none the code
  // stays 0 and only the symbol identifies the key.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0)
    keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  const json::Value* ctrl = step.find("ctrl");
  // GTK delivers key events to the toplevel window, which passes them to its focused widget, so
  // the page must hold the focus to receive them.
  gtk_widget_grab_focus(GTK_WIDGET(view.view));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free releases the event's window, so the event needs a reference of its own;
    // without it the real window would lose one with each event.
    event->key.window = GDK_WINDOW(g_object_ref(native));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = ctrl && ctrl->is_bool() && ctrl->as_bool() ? GDK_CONTROL_MASK : 0;
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    // GTK 3 expects input events to name their device, which gdk_event_new leaves unset.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// A real pointer drag through the X server (xdotool, no shell): pressed at a point of the page,
// moved from there in steps by [dx, dy] and released; the step ends when xdotool has. The point
// is the "at" [x, y] of the previous step's script value.
void pointer_drag(Steps* s, GtkWebView& view, const json::Value& by) {
  // Filled as start x, start y, end x, end y.
  std::vector<double> p;
  const json::Value* value = s->results.empty() ? nullptr : s->results.back().find("value");
  const json::Value* at = value ? value->find("at") : nullptr;
  if (at && at->is_array())
    for (const json::Value& n : at->elements()) p.push_back(n.as_f64());
  // Each end coordinate is built from the entry two places back. With "at" [100, 50] and a drag by
  // [30, -10], 100 + 30 gives 130 and then 50 - 10 gives 40. Without a start point zeros are
  // pushed, and the length check below rejects the two entries.
  if (by.is_array())
    for (const json::Value& n : by.elements()) p.push_back(p.size() >= 2 ? p[p.size() - 2] + n.as_f64() : 0.0);
  if (p.size() != 4) {
    finish_step(s, json::Value(json::Object{{"error", json::Value("pointer_drag wants [dx, dy] after a script returning at: [x, y]")}}));
    return;
  }
  GtkWidget* widget = GTK_WIDGET(view.view);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
  // A widget without a window of its own draws in its parent's, so the origin found above is that
  // of the parent. The allocation adds the widget's place inside it, for example the height of a
  // menu bar above the page.
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation at;
    gtk_widget_get_allocation(widget, &at);
    ox += at.x, oy += at.y;
  }
  // Page coordinates become screen pixels, rounded to the nearest: 100.6 in a view starting at 10
  // gives 111, 100.4 gives 110.
  const auto screen = [&](double v, int origin) { return std::to_string(static_cast<long>(v + origin + 0.5)); };
  // xdotool runs a chain of commands in one process, so the whole drag is a single argument list.
  // --sync waits until the pointer has arrived before the button goes down.
  std::vector<std::string> args{"xdotool", "mousemove", "--sync", screen(p[0], ox), screen(p[1], oy), "sleep", "0.2",
                                "mousedown", "1"};
  // The page sees a path and not one jump: a drag of 30 pixels moves 2.5 at a time, 0.03 seconds
  // apart, and the twelfth move lands exactly on the end point.
  constexpr int kSteps = 12;
  for (int k = 1; k <= kSteps; ++k) {
    const double t = static_cast<double>(k) / kSteps;
    args.insert(args.end(), {"sleep", "0.03", "mousemove", screen(p[0] + t * (p[2] - p[0]), ox),
                             screen(p[1] + t * (p[3] - p[1]), oy)});
  }
  args.insert(args.end(), {"sleep", "0.2", "mouseup", "1"});
  // These pointers refer to the strings in args, so the list must be complete before they are
  // taken; adding to it later could move the strings.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  // The child must not be reaped by GLib itself, or the child watch below could not collect its
  // exit status.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, &error)) {
    finish_step(s, json::Value(json::Object{{"error", json::Value(std::string(error ? error->message : "xdotool did not start"))}}));
    if (error) g_error_free(error);
    return;
  }
  // Watching instead of waiting keeps the main loop running, which the window needs to handle the
  // pointer events during the drag.
  g_child_watch_add(
      pid,
      [](GPid child, gint status, gpointer data) {
        g_spawn_close_pid(child);
        // "dragged" is true only when xdotool ended normally with status 0.
        finish_step(static_cast<Steps*>(data), json::Value(json::Object{{"dragged", json::Value(g_spawn_check_wait_status(status, nullptr) == TRUE)}}));
      },
      s);
}

// The submenu of the menu bar that holds the item, opened as a click on its title would.
GtkWidget* open_submenu_of(Steps* s, const std::string& item_id) {
  // The id may also be a submenu's title, which lets a step list a submenu without naming one of
  // its items.
  for (const Submenu& submenu : s->shell.menu.submenus)
    for (const MenuItem& item : submenu.items)
      if (item.id == item_id || submenu.text == item_id) {
        // The map holds both kinds of entry: titles in the menu bar under their text, items under
        // their id.
        GtkWidget* top = s->shell.menu_items[submenu.text];
        gtk_menu_shell_select_item(GTK_MENU_SHELL(s->shell.menu_bar), top);
        return gtk_menu_item_get_submenu(GTK_MENU_ITEM(top));
      }
  return nullptr;
}

// "shown" is the number of choosers so far, so a test can tell a new chooser from an earlier one.
json::Value chooser_state(const ShownChooser& shown, int count) {
  json::Array patterns;
  for (const std::string& p : shown.patterns) patterns.push_back(json::Value(p));
  json::Value state = json::Value::object();
  state.set("filter", json::Value(shown.filter_name));
  state.set("multiple", json::Value(shown.multiple));
  state.set("name", json::Value(shown.suggested_name));
  state.set("parent", json::Value(shown.parent_label));
  state.set("patterns", json::Value(std::move(patterns)));
  state.set("save", json::Value(shown.save));
  state.set("shown", json::Value(count));
  state.set("title", json::Value(shown.title));
  return state;
}

// For a watcher polling for a dialog: nothing once it is shown; until then to poll again, and
// after ten seconds to stop, the step ended with `missing`.
std::optional<gboolean> keep_waiting(Steps* s, bool shown, const char* missing) {
  if (shown) return std::nullopt;
  // At one look every 50 ms, the 200th look without a dialog comes after ten seconds and ends the
  // step.
  if (++s->polls < 200) return G_SOURCE_CONTINUE;
  finish_step(s, json::Value(json::Object{{"error", json::Value(missing)}}));
  return G_SOURCE_REMOVE;
}

// Waits for a chooser on screen (ten seconds at most), reports it and cancels it.
gboolean watch_chooser(gpointer data) {
  auto* s = static_cast<Steps*>(data);
  if (auto wait = keep_waiting(s, s->shell.shown_chooser.has_value(), "no chooser was shown")) return *wait;
  // Read before cancelling, because the description may be gone once the chooser has closed.
  json::Value state = chooser_state(*s->shell.shown_chooser, s->shell.choosers_shown);
  // Called through a copy, so the function stays alive even if cancelling clears shown_chooser,
  // which holds the original.
  auto cancel = s->shell.shown_chooser->cancel;
  cancel();
  finish_step(s, std::move(state));
  return G_SOURCE_REMOVE;
}

// The consent dialog as the user sees it, read back from its widgets.
json::Value consent_state(const ShownConsent& shown, int count) {
  gchar* text = nullptr;
  gchar* details = nullptr;
  // g_object_get hands out copies of both strings, which are freed at the end.
  g_object_get(shown.dialog, "text", &text, "secondary-text", &details, nullptr);
  json::Array buttons;
  // Every button of the row the dialog's own cancel button sits in, in their order.
  GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(shown.dialog), GTK_RESPONSE_CANCEL);
  // Without a cancel button there is no row to look through, and "buttons" is reported empty.
  GtkWidget* area = cancel ? gtk_widget_get_parent(cancel) : nullptr;
  GList* children = area ? gtk_container_get_children(GTK_CONTAINER(area)) : nullptr;
  for (GList* at = children; at; at = at->next)
    if (GTK_IS_BUTTON(at->data)) buttons.emplace_back(std::string(gtk_button_get_label(GTK_BUTTON(at->data))));
  // Frees the list alone; the buttons still belong to the dialog.
  g_list_free(children);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(shown.dialog));
  json::Value state = json::Value::object();
  state.set("buttons", json::Value(std::move(buttons)));
  state.set("details", json::Value(std::string(details ? details : "")));
  state.set("modal", json::Value(gtk_window_get_modal(GTK_WINDOW(shown.dialog)) == TRUE));
  // The label counts only if GTK really has a parent set for the dialog; otherwise the report
  // gives an empty name.
  state.set("parent", json::Value(parent ? shown.parent_label : std::string()));
  state.set("shown", json::Value(count));
  state.set("text", json::Value(std::string(text ? text : "")));
  state.set("title", json::Value(std::string(gtk_window_get_title(GTK_WINDOW(shown.dialog)))));
  g_free(text);
  g_free(details);
  return state;
}

// Waits for the consent dialog (ten seconds at most), reports it and answers it as the step
// says: "run" or "cancel" as a click would, "close" as the window manager would, "show"
// leaves it open.
gboolean watch_consent(gpointer data) {
  auto* s = static_cast<Steps*>(data);
  if (auto wait = keep_waiting(s, s->shell.shown_consent.has_value(), "no consent dialog was shown")) return *wait;
  // A dialog only just shown is given half a second to be drawn and for its buttons' fade-in to
  // end before a picture is taken of it.
  if (++s->shown_polls < 10) return G_SOURCE_CONTINUE;
  GtkWidget* dialog = s->shell.shown_consent->dialog;
  // The widgets are read before the answer is given, since answering may destroy the dialog.
  json::Value state = consent_state(*s->shell.shown_consent, s->shell.consents_shown);
  const std::string answer = s->steps[s->next - 1].find("consent")->as_string();
  if (answer == "run") gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  else if (answer == "cancel") gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  else if (answer == "close") gtk_window_close(GTK_WINDOW(dialog));
  finish_step(s, std::move(state));
  return G_SOURCE_REMOVE;
}

// Waits for the watched window to stand with its page loaded, or to be gone (ten seconds).
gboolean watch_window(gpointer data) {
  auto* s = static_cast<Steps*>(data);
  const json::Value& step = s->steps[s->next - 1];
  GtkWebView* view = s->shell.find(s->watched);
  // Only the presence of "gone" matters, not its value.
  const bool want_gone = step.find("gone") != nullptr;
  const bool ready = want_gone ? view == nullptr
                               : view && view->view && !webkit_web_view_is_loading(view->view) &&
                                     !view->address().empty();
  // Running out of time is no error here: the step reports the window as it stands, so a window
  // that should have gone shows its size instead of "absent".
  if (!ready && ++s->polls < 200) return G_SOURCE_CONTINUE;
  finish_step(s, window_state(s));
  return G_SOURCE_REMOVE;
}

// Takes the whole screen from the root window, so dialogs and open menus are in the picture, which
// a snapshot of the web view leaves out.
void screen_picture(Steps* s, const std::string& png) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  bool written = pixels && gdk_pixbuf_save(pixels, png.c_str(), "png", nullptr, nullptr);
  if (pixels) g_object_unref(pixels);
  finish_step(s, json::Value(json::Object{{"written", json::Value(written)}}));
}

void set_scripted_dialogs(Steps* s, const json::Value& answers) {
  // Stays on for the rest of the run. A later step of this kind adds its answers behind those
  // still queued.
  s->shell.scripted_dialogs = true;
  if (const json::Value* open = answers.find("open"))
    for (const json::Value& choice : open->elements()) {
      // null becomes an answer without a value, which is different from an empty list of paths.
      if (choice.is_null()) {
        s->shell.scripted_open.push_back(OpenChoice(std::optional<std::vector<std::string>>()));
        continue;
      }
      std::vector<std::string> paths;
      for (const json::Value& path : choice.elements()) paths.push_back(path.as_string());
      s->shell.scripted_open.push_back(OpenChoice(std::optional<std::vector<std::string>>(std::move(paths))));
    }
  // A save answer is a single path or null, where an open answer is a list of paths.
  if (const json::Value* save = answers.find("save"))
    for (const json::Value& choice : save->elements())
      s->shell.scripted_save.push_back(
          SaveChoice(choice.is_null() ? std::optional<std::string>() : std::optional<std::string>(choice.as_string())));
  if (const json::Value* consent = answers.find("consent"))
    for (const json::Value& choice : consent->elements()) s->shell.scripted_consent.push_back(choice.as_bool());
}

// The peak resident memory (VmHWM, kB) of a process, -1 when it cannot be read.
long peak_kb(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  // For a line such as "VmHWM: 20480 kB" the number is read from behind the six characters of the
  // name; strtol skips the blanks and stops at the unit, giving 20480. A process that has ended
  // has no file, so the loop does not run.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The program's peak memory and that of each process it started (the web view's).
json::Value memory_state() {
  json::Value state = json::Value::object();
  state.set("program_kb", json::Value(static_cast<std::int64_t>(peak_kb("self"))));
  json::Array children;
  const std::string self = std::to_string(::getpid());
  // Linux lists children under the thread that started them, so every thread's list has to be
  // read.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (std::string child; list >> child;) {
      // A child that ends in the meantime stays in the report with an empty name and a peak of -1.
      std::ifstream comm("/proc/" + child + "/comm");
      std::string name;
      std::getline(comm, name);
      json::Value entry = json::Value::object();
      entry.set("name", json::Value(name));
      entry.set("peak_kb", json::Value(static_cast<std::int64_t>(peak_kb(child))));
      children.push_back(std::move(entry));
    }
  }
  state.set("children", json::Value(std::move(children)));
  return state;
}

// Starts one step. The first key found in the order below decides its kind, so a step holding two
// of these keys runs only as the earlier one. Each branch either finishes the step itself or
// starts something that will.
void run_next(Steps* s) {
  // The report is written before quitting. With an empty list of steps it holds just the first
  // load.
  if (s->next == s->steps.size()) {
    write_report(s);
    s->shell.owner->quit();
    return;
  }
  // The list does not change during a run, so this reference, and the later look-ups by next - 1,
  // stay valid.
  const json::Value& step = s->steps[s->next++];
  const json::Value* in = step.find("in");
  s->watched = in && in->is_string() ? in->as_string() : std::string("main");
  s->polls = s->shown_polls = 0;
  GtkWebView* view = target(s, step);
  // These kinds do not touch a window, or wait for one that may not exist yet. The others end at
  // once with "absent" when theirs is missing, so the branches below can use view.
  if (!view && !step.find("wait_window") && !step.find("windows") && !step.find("write_file") &&
      !step.find("read_file") && !step.find("memory")) {
    finish_step(s, window_state(s, nullptr));
    return;
  }
  if (const json::Value* script = step.find("script")) {
    // The text runs as the body of an async function in the page's own script world: it can use
    // return and await and sees the page's globals. The -1 says the text ends at its null
    // character.
    webkit_web_view_call_async_javascript_function(view->view, script->as_string().c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, script_done, s);
  } else if (const json::Value* address = step.find("load")) {
    // Set before the load begins, so its end cannot be missed.
    s->loading = true;
    if (step.find("foreign")) s->shell.allow_foreign_load = true;
    webkit_web_view_load_uri(view->view, address->as_string().c_str());
  } else if (const json::Value* size = step.find("resize")) {
    std::vector<int> wanted;
    for (const json::Value& n : size->elements()) wanted.push_back(static_cast<int>(n.as_u64()));
    gtk_window_resize(GTK_WINDOW(view->window), wanted.at(0), wanted.at(1));
    // Matches counted in an earlier step must not shorten this wait.
    s->settled = 0;
    g_timeout_add(50, watch_size, s);
  } else if (const json::Value* snapshot = step.find("capture_from_snapshot")) {
    s->shell.capture_from_snapshot = snapshot->as_bool();
    finish_step(s, json::Value(json::Object{{"capture_from_snapshot", json::Value(snapshot->as_bool())}}));
  } else if (step.find("theme")) {
    // Reads GTK's setting back, so the result shows what took effect and not what was asked for.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    finish_step(s, json::Value(json::Object{{"dark", json::Value(dark == TRUE)}}));
  } else if (const json::Value* png = step.find("png")) {
    webkit_web_view_get_snapshot(view->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_done, s);
    (void)png;
  } else if (const json::Value* screen = step.find("screen")) {
    screen_picture(s, screen->as_string());
  } else if (const json::Value* drag = step.find("pointer_drag")) {
    pointer_drag(s, *view, *drag);
  } else if (step.find("key")) {
    press_key(*view, step);
    // Says only that the events were delivered. The page handles them in its own process, so a
    // test looks for the effect in a later step.
    finish_step(s, json::Value(json::Object{{"pressed", json::Value(true)}}));
  } else if (const json::Value* item = step.find("menu")) {
    // Opens the item's submenu and chooses the item, as clicks would; "show" leaves the
    // submenu open instead.
    GtkWidget* submenu = open_submenu_of(s, item->as_string());
    const bool only_show = step.find("show") != nullptr;
    auto found = s->shell.menu_items.find(item->as_string());
    if (submenu && !only_show && found != s->shell.menu_items.end())
      gtk_menu_shell_activate_item(GTK_MENU_SHELL(submenu), found->second, TRUE);
    // Filled after the item was chosen too, so the labels are reported either way; an unknown id
    // gives an empty list.
    json::Array texts;
    if (submenu) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(submenu));
      for (GList* at = children; at; at = at->next) {
        std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(at->data));
        // The shortcut as the item's accelerator group holds it.
        guint key = 0;
        GdkModifierType modifiers{};
        GList* closures = gtk_widget_list_accel_closures(GTK_WIDGET(at->data));
        // Stops at the first shortcut found, so an item with several shows one.
        for (GList* c = closures; c && !key; c = c->next) {
          auto* closure = static_cast<GClosure*>(c->data);
          GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
          // The closure does not know its key, so the group is searched for the entry that belongs
          // to this very closure.
          GtkAccelKey* found = group ? gtk_accel_group_find(
                                           group,
                                           [](GtkAccelKey*, GClosure* candidate, gpointer wanted) -> gboolean {
                                             return candidate == wanted;
                                           },
                                           closure)
                                     : nullptr;
          if (found) key = found->accel_key, modifiers = found->accel_mods;
        }
        g_list_free(closures);
        if (key) {
          char* accelerator = gtk_accelerator_name(key, modifiers);
          text += std::string(" [") + accelerator + "]";
          g_free(accelerator);
        }
        texts.emplace_back(std::move(text));
      }
      g_list_free(children);
    }
    finish_step(s, json::Value(json::Object{{"items", json::Value(std::move(texts))}}));
  } else if (step.find("menu_close")) {
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(s->shell.menu_bar));
    finish_step(s, json::Value(json::Object{{"closed", json::Value(true)}}));
  } else if (const json::Value* file = step.find("write_file")) {
    // Another program changing a file while the window runs.
    std::ofstream out(file->as_string(), std::ios::binary | std::ios::trunc);
    out << step.find("text")->as_string();
    // Closed before the stream is tested, so that a failure while flushing the last bytes also
    // shows in "written".
    out.close();
    finish_step(s, json::Value(json::Object{{"written", json::Value(static_cast<bool>(out))}}));
  } else if (const json::Value* file = step.find("read_file")) {
    std::ifstream in(file->as_string(), std::ios::binary);
    // A file that cannot be opened reads as empty text, the same as an empty file.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    finish_step(s, json::Value(json::Object{{"value", json::Value(std::move(text))}}));
  } else if (step.find("memory")) {
    finish_step(s, memory_state());
  } else if (step.find("windows")) {
    json::Array labels;
    for (const auto& window : s->shell.windows) labels.emplace_back(window->label());
    finish_step(s, json::Value(json::Object{{"windows", json::Value(std::move(labels))}}));
  } else if (step.find("chooser")) {
    // Polling from a timer lets the main loop go on, without which the chooser could not appear.
    g_timeout_add(50, watch_chooser, s);
  } else if (step.find("consent")) {
    g_timeout_add(50, watch_consent, s);
  } else if (const json::Value* answers = step.find("dialogs")) {
    set_scripted_dialogs(s, *answers);
    finish_step(s, json::Value(json::Object{{"scripted", json::Value(true)}}));
  } else if (const json::Value* label = step.find("wait_window")) {
    // Replaces the label taken from "in" above, so the watcher looks for the window named here.
    s->watched = label->as_string();
    g_timeout_add(50, watch_window, s);
  } else if (const json::Value* wait = step.find("wait")) {
    // The time is in milliseconds. The callback captures nothing, as GLib takes a plain function,
    // and gets the state through its data pointer.
    g_timeout_add(static_cast<guint>(wait->as_u64()), [](gpointer data) -> gboolean {
      finish_step(static_cast<Steps*>(data), json::Value(json::Object{{"waited", json::Value(true)}}));
      return G_SOURCE_REMOVE;
    }, s);
  } else {
    // A step with none of the keys above, even an empty object, waits for the size to settle and
    // reports the window.
    s->settled = 0;
    g_timeout_add(50, watch_size, s);
  }
}

void first_load(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Steps aside after the first finished load; otherwise each later load would add another handler
  // and finish a step again.
  g_signal_handlers_disconnect_by_func(web_view, reinterpret_cast<gpointer>(first_load), data);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(loaded), s);
  s->loading = true;
  // A handler connected during a signal is not called for that same signal, so it is called by
  // hand. loading was set just before to let it pass its own check.
  loaded(web_view, WEBKIT_LOAD_FINISHED, s);
}

void web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* s = static_cast<Steps*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web process crashed" : "the web process ended";
  // The error takes the place of the interrupted step's result, behind those already gathered, so
  // their number shows how far the run came.
  s->results.push_back(json::Value(json::Object{{"error", json::Value(why)}}));
  write_report(s);
  s->shell.owner->quit();
}

}  // namespace

void start_test_steps(GtkShell::Impl& shell, GtkWebView& main) {
  const char* steps_path = std::getenv("HDL_VORLEN_TEST_STEPS");
  const char* report_path = std::getenv("HDL_VORLEN_TEST_REPORT");
  // Both variables are needed; without them the program runs as usual.
  if (!steps_path || !report_path) return;
  std::ifstream in(steps_path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = json::parse(text);
  // Anything but a JSON array leaves the program running without steps and without a report.
  if (!parsed.ok() || !parsed.value().is_array()) return;
  // On the heap because the callbacks use it long after this function has returned. The values
  // follow the order of the fields, so a field added among the first six must be added here as
  // well.
  auto* s = new Steps{shell, main, parsed.value().as_array(), 0, report_path, {}};
  // The first result is the window as the page finished loading.
  g_signal_connect(main.view, "load-changed", G_CALLBACK(first_load), s);
  // A web process that dies ends the test at once, saying so, instead of leaving it waiting.
  g_signal_connect(main.view, "web-process-terminated", G_CALLBACK(web_process_ended), s);
}

}  // namespace hdl_vorlen_desktop::platform::gtk
