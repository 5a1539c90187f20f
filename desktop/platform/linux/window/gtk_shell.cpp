// The shell's windows, the scheme that serves the embedded pages, and the bridge's calls.
#include "desktop/platform/linux/window/gtk_shell.hpp"

#include <cstring>
#include <utility>

#include "desktop/platform/linux/window/gtk_shell_impl.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::platform::gtk {
namespace {

namespace json = hdl_engine::json;

// The handler is registered under this name and the signal's detail must match it, or calls from
// the page would not reach received_call.
constexpr const char* kChannel = "hdlVorlen";
// Larger files are decompressed at their first request and kept: the engine is fetched twice
// at every start (the page's instance and the worker's).
std::string page_address(std::string_view page) { return std::string(kOrigin) + "/" + std::string(page); }

// ---- The embedded pages' scheme.

void finish_not_found(WebKitURISchemeRequest* request) {
  // The request and the response keep their own references to what they are given, so both objects
  // made here are released at the end.
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

}  // namespace

// Hands the caller a reference of its own in each case, to be dropped with g_bytes_unref, or null
// when decompression fails. Assets of at most kKeepAbove bytes are decompressed anew for each
// request; larger ones stay in kept until the shell is destroyed.
GBytes* GtkShell::Impl::plain_bytes(const assets::Asset& asset) {
  if (asset.plain_size > kKeepAbove) {
    auto kept_bytes = kept.find(asset.key);
    if (kept_bytes != kept.end()) return g_bytes_ref(kept_bytes->second);
  }
  // g_malloc returns null for zero bytes, so an empty asset still gets one byte and
  // decompress_into a real pointer.
  auto* plain = static_cast<unsigned char*>(g_malloc(asset.plain_size ? asset.plain_size : 1));
  if (!assets::decompress_into(asset, plain)) {
    g_free(plain);
    return nullptr;
  }
  // The GBytes takes over the buffer and will free it, so plain must not be freed from here on.
  GBytes* bytes = g_bytes_new_take(plain, asset.plain_size);
  // The map needs a second reference, since the caller will release the first.
  if (asset.plain_size > kKeepAbove) kept.emplace(std::string(asset.key), g_bytes_ref(bytes));
  return bytes;
}

namespace {

// Runs for each request to the scheme, with the Impl that build registered. A foreign address, an
// unknown path and a failed decompression all end in the same 404. The path is looked up with its
// leading slash, the form that create_window also uses for its check.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<GtkShell::Impl*>(data);
  const char* address = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const assets::Asset* asset = is_embedded_page(address) && path ? assets::find_asset(shell.context.assets, path) : nullptr;
  GBytes* bytes = asset ? shell.plain_bytes(*asset) : nullptr;
  if (!bytes) return finish_not_found(request);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // Copied into a string because both calls below need text that ends in a null character.
  const std::string media(assets::media_type(asset->key));
  webkit_uri_scheme_response_set_content_type(response, media.c_str());
  // Also as a header, which is what scripts and WebAssembly's streaming compile read.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", media.c_str());
  // The response takes ownership of the headers, so unlike the objects below they aren't released
  // here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- Navigation: the embedded pages only.

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  // Returning FALSE leaves the decision to WebKit, as for responses; TRUE says that it has been
  // made here. Requests for a new window are ignored whatever their address.
  auto& view = *static_cast<GtkWebView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
  const char* address = webkit_uri_request_get_uri(request);
  // allow_foreign_load is good for one navigation: exchange clears it as it is read. The short
  // circuit matters, as going to an embedded page leaves the permission in place for the next
  // foreign address.
  if (is_embedded_page(address) || std::exchange(view.shell.allow_foreign_load, false)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Null tells WebKit that no view was made, so a page's request for another window comes to
// nothing.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- The bridge.

// Holds the reply until it is given; one left ungiven is refused by WebKit when it goes.
struct PendingReply {
  // Takes references of its own to both objects, as the dispatcher may answer long after the
  // signal handler has returned. The answer callback shares this struct, so it goes with the last
  // copy of that callback.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // An answer may be hundreds of megabytes (a file with its Designer archive): the text is
  // sized once, and each copy is let go as soon as the next one stands.
  void give(Answer answer) {
    // Builds the envelope around the answer: a value is already JSON and goes in untouched. Its
    // wrapping takes 20 characters, 19 before the value and the closing brace, so the 24 spare
    // bytes avoid a second allocation.
    std::string text;
    if (answer.ok()) {
      text.reserve(answer.value().size() + 24);
      text += "{\"ok\":true,\"value\":";
      text += answer.value();
    } else {
      text = "{\"ok\":false,\"error\":";
      const std::string& error = answer.error();
      // An error that begins with the mark carries ready-made JSON after it and is appended from
      // its second character. Any other is quoted as a string: "No file" becomes
      // {"ok":false,"error":"No file"}.
      if (!error.empty() && error[0] == platform::kJsonRejectionMark) {
        text.append(error, 1);
      } else {
        json::append_quoted(text, error);
      }
    }
    text += "}";
    // The answer's own text is let go before the JavaScript string makes another copy of it.
    answer = Answer(std::string());
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    // Swapping with a fresh string frees the memory, whereas clear() would normally keep the
    // capacity.
    std::string().swap(text);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// A member of the wrong type is treated like a missing one, so callers need a single null check.
const json::Value* string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v && v->is_string() ? v : nullptr;
}

// The page sends a JSON text with either "cmd", which goes to the dispatcher and may be answered
// later, or "event", which is sent out to the windows and answered at once. TRUE tells WebKit that
// the reply is taken care of, also where it is only held.
gboolean received_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& view = *static_cast<GtkWebView*>(data);
  const char* address = webkit_web_view_get_uri(view.view);
  // Both the window's label and its current address must pass, since a permitted window could have
  // been led to a foreign page.
  if (!bridge_permitted(view.label()) || !is_embedded_page(address)) {
    ++view.shell.refused_calls;
    // Keeping a reference leaves the page's promise pending; letting it go would have WebKit
    // reject it, which is an answer too. release_unanswered drops it later.
    view.unanswered.push_back(webkit_script_message_reply_ref(reply));
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  json::Value call;
  std::string call_text;
  // The message must be a JavaScript string. The text is copied so that GLib's buffer can be
  // freed, and it is also passed on whole to the dispatcher beside the parsed parts.
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    call_text = text;
    g_free(text);
    auto parsed = json::parse(call_text);
    if (parsed.ok() && parsed.value().is_object()) call = std::move(parsed.value());
  }
  // A message that has both members counts as a command. Missing args become an empty object, so
  // the dispatcher needn't handle their absence.
  if (const json::Value* name = string_member(call, "cmd")) {
    const json::Value* args = call.find("args");
    view.shell.dispatcher(CommandCall{name->as_string(), args ? *args : json::Value::object(), view.label(),
                                      [pending](Answer answer) { pending->give(std::move(answer)); },
                                      std::move(call_text)});
  } else if (const json::Value* event = string_member(call, "event")) {
    const json::Value* payload = call.find("payload");
    // emit wants the payload as JSON text, so the parsed value is written out again, and a missing
    // one becomes null. With no failure the caller gets null as its value.
    auto failure = view.shell.owner->emit(event->as_string(), payload ? json::to_string(*payload) : "null");
    pending->give(failure ? Answer(hdl_engine::Error{*failure}) : Answer(std::string("null")));
  } else {
    pending->give(hdl_engine::Error{"The desktop bridge received a call it cannot read."});
  }
  return TRUE;
}

// The list is emptied after the unrefs because this runs at each committed load and once more in
// the view's destructor; a reply left in it would be released twice.
void release_unanswered(GtkWebView& view) {
  for (auto* reply : view.unanswered) webkit_script_message_reply_unref(reply);
  view.unanswered.clear();
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& view = *static_cast<GtkWebView*>(data);
  // The page that made the held calls is gone, and their promises with it.
  if (event == WEBKIT_LOAD_COMMITTED) release_unanswered(view);
}

// window_destroyed deletes the view, so it must be the last use of the pointer.
void destroyed(GtkWidget*, gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  view->shell.window_destroyed(view);
}

// ---- The menu bar.

// "CmdOrCtrl+O" and the like in GTK's accelerator form; zero key when it cannot be read.
void parse_shortcut(std::string_view text, guint& key, GdkModifierType& modifiers) {
  // "CmdOrCtrl+Shift+O" is cut at positions 9 and 15: the first two parts give "<Primary>" and
  // "<Shift>", and the last, having no plus after it, is the key. GTK then parses
  // "<Primary><Shift>o".
  key = 0;
  modifiers = GdkModifierType(0);
  if (text.empty()) return;
  std::string accelerator;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const std::string_view part = text.substr(start, plus == std::string_view::npos ? plus : plus - start);
    if (plus == std::string_view::npos) {
      std::string name(part);
      // Only single characters are lowered; longer names such as "F5" or "Delete" must keep their
      // case, as GDK looks them up by exact name.
      if (name.size() == 1) name[0] = static_cast<char>(g_ascii_tolower(name[0]));
      accelerator += name;
      break;
    }
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control") {
      accelerator += "<Primary>";
    } else if (part == "Shift") {
      accelerator += "<Shift>";
    } else if (part == "Alt") {
      accelerator += "<Alt>";
    } else {
      // An unknown modifier drops the whole shortcut rather than binding the key with fewer
      // modifiers. "Ctrl++" ends here too, since the part between its two plus signs is empty.
      return;
    }
    start = plus + 1;
  }
  gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
}

// One is made for each menu entry and belongs to its signal connection, whose notify function
// deletes it when the connection goes.
struct MenuActivation {
  GtkShell::Impl* shell;
  std::string id;
};

void menu_item_activated(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<MenuActivation*>(data);
  if (activation->shell->on_menu_event) activation->shell->on_menu_event(*activation->shell->owner, activation->id);
}

// Returns the bar as a floating widget, which the box it is packed into takes over. Entries and
// submenus are also put into menu_items, entries by their id and submenus by their text, so the
// two share one set of keys and a later duplicate replaces an earlier one.
GtkWidget* build_menu_bar(GtkShell::Impl& shell, GtkWindow* window) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accelerators);
  for (const Submenu& submenu : shell.menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.text.c_str());
    gtk_widget_set_sensitive(top, submenu.enabled);
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    for (const MenuItem& item : submenu.items) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(entry, item.enabled);
      guint key = 0;
      GdkModifierType modifiers{};
      parse_shortcut(item.shortcut, key, modifiers);
      // A shortcut that is empty or couldn't be read leaves the key at zero; the entry then works
      // by click alone.
      if (key != 0) gtk_widget_add_accelerator(entry, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
      g_signal_connect_data(entry, "activate", G_CALLBACK(menu_item_activated), new MenuActivation{&shell, item.id},
                            [](gpointer data, GClosure*) { delete static_cast<MenuActivation*>(data); },
                            GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(items), entry);
      shell.menu_items[item.id] = entry;
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    shell.menu_items[submenu.text] = top;
  }
  // The window holds its own reference to the group, so the one from its creation can go.
  g_object_unref(accelerators);
  return bar;
}

}  // namespace

// The slash is part of the comparison, so an address in which the origin's text simply runs on
// into other characters doesn't match. A null address, as from a view that has loaded nothing, is
// not embedded.
bool is_embedded_page(const char* address) {
  static const std::string prefix = std::string(kOrigin) + "/";
  return address && std::strncmp(address, prefix.c_str(), prefix.size()) == 0;
}

GtkWebView::~GtkWebView() { release_unanswered(*this); }

bool GtkWebView::minimised() const {
  // A window that isn't realised yet has no GdkWindow and counts as not minimised.
  GdkWindow* native = window ? gtk_widget_get_window(window) : nullptr;
  return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
}

namespace {
const char* kWindowGone = "The window is no longer open.";
}

// Like the three calls after it, this returns a text when the window is gone and nothing on
// success.
Failure GtkWebView::restore() {
  if (!window) return std::string(kWindowGone);
  gtk_window_deiconify(GTK_WINDOW(window));
  return std::nullopt;
}

Failure GtkWebView::show() {
  if (!window) return std::string(kWindowGone);
  gtk_widget_show(window);
  return std::nullopt;
}

Failure GtkWebView::focus() {
  if (!window) return std::string(kWindowGone);
  gtk_window_present(GTK_WINDOW(window));
  return std::nullopt;
}

Failure GtkWebView::close() {
  if (!window) return std::string(kWindowGone);
  // This only asks for the window to close, as its close button would. Success therefore doesn't
  // mean that it is gone; the view stays listed until the destroy signal arrives.
  gtk_window_close(GTK_WINDOW(window));
  return std::nullopt;
}

std::string GtkWebView::address() const {
  const char* address = view ? webkit_web_view_get_uri(view) : nullptr;
  return address ? address : "";
}

// The pointer belongs to the list and is valid only until window_destroyed removes that view, so
// it is best looked up again in each main-thread callback and not kept.
GtkWebView* GtkShell::Impl::find(std::string_view label) {
  for (auto& view : windows)
    if (view->label() == label) return view.get();
  return nullptr;
}

// Builds the window from the inside out: the script channel, the web view that uses it, then the
// window around it. The view's address goes to the signal handlers as their data; it stays the
// same when the list grows, because the list holds pointers and not the views themselves.
GtkWebView* GtkShell::Impl::open_window(const WindowSettings& settings, bool with_menu) {
  auto owned = std::make_unique<GtkWebView>(*this, std::string(settings.label));
  GtkWebView* view = owned.get();
  windows.push_back(std::move(owned));

  view->content = webkit_user_content_manager_new();
  // The script goes in at document start, before the page's own scripts run, and only into the top
  // frame. The manager keeps its own reference to it.
  if (bridge_permitted(settings.label)) {
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(settings.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(view->content, script);
    webkit_user_script_unref(script);
  }
  // Registered for every window, so that a page that may not use it gets no answer rather
  // than a missing channel.
  webkit_user_content_manager_register_script_message_handler_with_reply(view->content, kChannel, nullptr);
  // The part after the colons selects the channel, here
  // "script-message-with-reply-received::hdlVorlen".
  g_signal_connect(view->content, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(received_call), view);

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  // WebKit takes the context and the content manager only at construction, hence g_object_new with
  // properties instead of setters afterwards.
  view->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            view->content, "settings", web_settings, nullptr));
  g_object_unref(web_settings);
  g_signal_connect(view->view, "decide-policy", G_CALLBACK(decide_policy), view);
  g_signal_connect(view->view, "create", G_CALLBACK(refuse_new_view), view);
  g_signal_connect(view->view, "load-changed", G_CALLBACK(load_changed), view);

  view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(view->window);
  gtk_window_set_title(window, std::string(settings.title).c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  gtk_window_set_resizable(window, settings.resizable);
  GdkGeometry geometry{};
  geometry.min_width = settings.min_width;
  geometry.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  // The menu bar keeps its natural height and the web view takes all the remaining space. Without
  // a menu no box is needed, as the window holds a single child.
  if (with_menu) {
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    menu_bar = build_menu_bar(*this, window);
    gtk_box_pack_start(GTK_BOX(column), menu_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->view));
  }
  g_signal_connect(view->window, "destroy", G_CALLBACK(destroyed), view);
  // Loading comes after the handlers are connected, so that decide_policy sees the first
  // navigation as well.
  webkit_web_view_load_uri(view->view, page_address(settings.page).c_str());
  gtk_widget_show_all(view->window);
  return view;
}

// Takes the closed window's view off the list, which deletes it and releases the replies it held.
// The loop must stop right after the erase, since the iterator is no longer valid.
void GtkShell::Impl::window_destroyed(GtkWebView* view) {
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->get() != view) continue;
    (*it)->view = nullptr;
    (*it)->window = nullptr;
    windows.erase(it);
    break;
  }
  // Closing the last window is what ends run() in ordinary use.
  if (windows.empty()) gtk_main_quit();
}

// The Impl reaches invoke_on_main and emit through owner, so it must be set before any window,
// dialog or menu is used.
GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

// The byte blocks in kept are plain pointers, so the references that plain_bytes stored are
// dropped by hand.
GtkShell::~GtkShell() {
  impl_->windows.clear();
  for (auto& [key, bytes] : impl_->kept) g_bytes_unref(bytes);
  if (impl_->web_context) g_object_unref(impl_->web_context);
}

WebView* GtkShell::window(std::string_view label) { return impl_->find(label); }

// Both checks come before anything is built, so a refusal leaves no half-made window behind.
// Assets are keyed by path, so a page "a.html" is looked up as "/a.html".
hdl_engine::Result<WebView*> GtkShell::create_window(const WindowSettings& settings) {
  if (impl_->find(settings.label)) return hdl_engine::Error{"A window labelled " + std::string(settings.label) + " is already open."};
  if (!assets::find_asset(impl_->context.assets, "/" + std::string(settings.page)))
    return hdl_engine::Error{"The page " + std::string(settings.page) + " is not part of this build."};
  return static_cast<WebView*>(impl_->open_window(settings));
}

Dialogs& GtkShell::dialogs() { return *impl_->dialogs; }

WindowCapture& GtkShell::window_capture() { return *impl_->capture; }

// May be called from any thread. The work is always queued, even from the main thread, so it never
// runs inside this call; a caller that wants the result has to wait for it. It runs once, as
// G_SOURCE_REMOVE drops the source, and the notify function then deletes it.
void GtkShell::invoke_on_main(std::function<void()> work) {
  auto* owned = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The quoted name serves as a JavaScript literal. Event "saved" with payload null dispatches
// "hdl-vorlen:" + "saved" with the detail { event: "saved", payload: null }. The payload is pasted
// in unquoted, so callers must pass valid JSON. This touches the web views directly and so belongs
// on the main thread.
std::optional<std::string> GtkShell::emit(std::string_view event, std::string_view payload_json) {
  std::string name;
  json::append_quoted(name, event);
  const std::string script = "window.dispatchEvent(new CustomEvent(\"hdl-vorlen:\" + " + name +
                             ", { detail: { event: " + name + ", payload: " + std::string(payload_json) + " } }));";
  for (auto& view : impl_->windows) {
    // The same two conditions as for incoming calls, so a window that may not call the bridge
    // doesn't hear its events either.
    if (!view->view || !bridge_permitted(view->label()) || !is_embedded_page(webkit_web_view_get_uri(view->view)))
      continue;
    // No callback is given, so a script that fails in the page goes unnoticed and the function
    // still reports success.
    webkit_web_view_evaluate_javascript(view->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  return std::nullopt;
}

// Applies to the whole process through GTK's default settings, not to one window.
void GtkShell::set_theme(Theme theme) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme == Theme::dark, nullptr);
}

void GtkShell::quit() { gtk_main_quit(); }

void GtkShell::restart() {
  // Set before the loop is told to stop, since run() returns this flag as soon as gtk_main ends.
  impl_->restart = true;
  gtk_main_quit();
}

bool GtkShell::run() {
  gtk_main();
  return impl_->restart;
}

// Prepares everything up to the first window but doesn't start the loop; that is left to run(). A
// failed step returns an error before any window exists.
hdl_engine::Result<std::unique_ptr<GtkShell>> ShellBuilder::build(const AppContext& context, int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv))
    return hdl_engine::Error{"No display could be opened."};
  auto impl = std::make_unique<GtkShell::Impl>();
  impl->context = context;
  impl->dispatcher = dispatcher;
  impl->on_menu_event = on_menu_event;
  if (build_menu) {
    auto menu = build_menu();
    if (!menu.ok()) return hdl_engine::Error{menu.error()};
    impl->menu = std::move(menu.value());
  }
  // Dialogs, capture and the scheme handler below all keep the Impl's address. Moving the
  // unique_ptr into the shell later doesn't change it, but the Impl must not be replaced.
  impl->dialogs = std::make_unique<GtkDialogs>(*impl);
  impl->capture = make_capture(*impl);

  // The pixbuf refers to these pixels without copying them, and the null function means that it
  // won't free them. They must stay in place while the icon is in use: 32 rows of 32 * 4 = 128
  // bytes, 4096 in all.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(impl->context.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                             nullptr, nullptr);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);

  // The pages' storage lives under the user's data folder, in the application's own.
  const std::string identifier(context.identifier);
  gchar* data = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  impl->web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!impl->web_context) return hdl_engine::Error{"The web view could not be created."};
  // Registered before the first window opens, as that window loads its page through this scheme
  // straight away.
  webkit_web_context_register_uri_scheme(impl->web_context, kScheme, serve, impl.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  // impl is empty after this line, so what follows goes through shell->impl_.
  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(impl)));
  GtkWebView* main = shell->impl_->open_window(shell->impl_->context.main_window, /*with_menu=*/true);
#ifdef HDL_VORLEN_TEST_HOOKS
  start_test_steps(*shell->impl_, *main);
#else
  (void)main;
#endif
  return shell;
}

}  // namespace hdl_vorlen_desktop::platform::gtk
