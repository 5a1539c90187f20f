// Window capture through GDK: the calling window's geometry, the process's top-level windows,
// and a window's pixels read back from the display once its next frame is drawn.
#include <gdk/gdkx.h>

#include <future>
#include <memory>

#include "desktop/platform/linux/window/gtk_shell_impl.hpp"

namespace hdl_vorlen_desktop::platform::gtk {
namespace {

constexpr const char* kNotCaptured = "The app window could not be captured on this display.";

// Runs `work` on the main thread and waits for its value. Pool threads only.
template <class T, class F>
T on_main(GtkShell::Impl& shell, F work) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  shell.owner->invoke_on_main([promise, work = std::move(work)]() mutable { promise->set_value(work()); });
  return result.get();
}

GtkWidget* live_toplevel(std::uint64_t handle) {
  GList* list = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = list; item; item = item->next)
    if (reinterpret_cast<std::uint64_t>(item->data) == handle) found = GTK_WIDGET(item->data);
  g_list_free(list);
  return found;
}

// The pixels of the window's client area as the display shows them, in physical pixels.
hdl_engine::Result<RgbaImage> read_back(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !gtk_widget_get_mapped(widget)) return hdl_engine::Error{kNotCaptured};
  const int scale = gdk_window_get_scale_factor(window);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (!pixbuf) return hdl_engine::Error{kNotCaptured};
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  image.x = std::int64_t{x} * scale;
  image.y = std::int64_t{y} * scale;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels.resize(std::size_t{image.width} * image.height * 4);
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const guchar* in = data + std::size_t{row} * static_cast<std::size_t>(stride);
    for (std::uint32_t col = 0; col < image.width; ++col, in += channels, out += 4) {
      out[0] = in[0], out[1] = in[1], out[2] = in[2];
      out[3] = channels == 4 ? in[3] : 255;
    }
  }
  g_object_unref(pixbuf);
  return image;
}

// Pixels of a cairo image surface (premultiplied ARGB in native order) as straight RGBA.
void unpremultiply(cairo_surface_t* surface, RgbaImage& image) {
  cairo_surface_flush(surface);
  image.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface));
  image.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface));
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image.pixels.resize(std::size_t{image.width} * image.height * 4);
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(data + std::size_t{row} * static_cast<std::size_t>(stride));
    for (std::uint32_t col = 0; col < image.width; ++col, out += 4) {
      const std::uint32_t p = in[col];
      const std::uint32_t a = p >> 24;
      auto straight = [a](std::uint32_t c) { return static_cast<std::uint8_t>(a ? (c * 255 + a / 2) / a : 0); };
      out[0] = straight((p >> 16) & 0xff), out[1] = straight((p >> 8) & 0xff), out[2] = straight(p & 0xff);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
}

// The window drawn from its parts where the display cannot be read back (Wayland): the web
// view's own snapshot of its page, and the menu bar above it drawn by GTK.
hdl_engine::Result<RgbaImage> composed(GtkWidget* window, GtkWidget* web, cairo_surface_t* page) {
  const int scale = gtk_widget_get_scale_factor(window);
  const int width = gtk_widget_get_allocated_width(window), height = gtk_widget_get_allocated_height(window);
  if (width <= 0 || height <= 0) return hdl_engine::Error{kNotCaptured};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return hdl_engine::Error{kNotCaptured};
  }
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  // The window as GTK draws it (its background and menu bar), the page's fresh picture over
  // the web view's place.
  gtk_widget_draw(window, cr);
  int wx = 0, wy = 0;
  gtk_widget_translate_coordinates(web, window, 0, 0, &wx, &wy);
  cairo_set_source_surface(cr, page, wx, wy);
  cairo_paint(cr);
  cairo_destroy(cr);
  RgbaImage image;
  unpremultiply(surface, image);
  cairo_surface_destroy(surface);
  int x = 0, y = 0;
  if (GdkWindow* native = gtk_widget_get_window(window)) gdk_window_get_origin(native, &x, &y);
  image.x = std::int64_t{x} * scale;
  image.y = std::int64_t{y} * scale;
  return image;
}

// One capture on its way. The page may have changed just before the call (its overlay
// hidden): the page draws a frame of its own first, that frame then crosses to the window
// (WebKit draws pages in another process), and the window draws it; only then is the display
// read back. A page or window that draws nothing more is captured as it stands after a while.
struct PendingCapture {
  GtkShell::Impl* shell = nullptr;
  GtkWidget* widget = nullptr;  // held, and with it its frame clock
  bool read_display = true;     // false: compose from the web view's snapshot
  GdkFrameClock* clock = nullptr;
  gulong painted = 0;
  guint fallback = 0;
  int frames_left = 2;
  bool done = false;
  std::promise<hdl_engine::Result<RgbaImage>> promise;
};
using Pending = std::shared_ptr<PendingCapture>;

// Callbacks hold the capture through a pointer of their own, let go when they have run.
Pending* hold(const Pending& pending) { return new Pending(pending); }

void deliver(const Pending& pending, hdl_engine::Result<RgbaImage> image) {
  pending->promise.set_value(std::move(image));
  g_object_unref(pending->clock);
  g_object_unref(pending->widget);
}

bool still_open(const Pending& pending) { return live_toplevel(reinterpret_cast<std::uint64_t>(pending->widget)); }

// The web view shown in a window that is still open; none for another window.
WebKitWebView* web_view_of(const Pending& pending) {
  for (auto& view : pending->shell->windows)
    if (view->window == pending->widget && view->view) return view->view;
  return nullptr;
}

void snapshot_taken(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> held(static_cast<Pending*>(data));
  const Pending& pending = *held;
  GError* error = nullptr;
  cairo_surface_t* page = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  WebKitWebView* web = page && still_open(pending) ? web_view_of(pending) : nullptr;
  if (!web) {
    if (page) cairo_surface_destroy(page);
    return deliver(pending, hdl_engine::Error{kNotCaptured});
  }
  auto image = composed(pending->widget, GTK_WIDGET(web), page);
  cairo_surface_destroy(page);
  deliver(pending, std::move(image));
}

// The last step, outside any paint: read the display, or ask the web view for its snapshot.
void finish(const Pending& pending) {
  if (pending->done) return;
  pending->done = true;
  if (pending->painted) g_signal_handler_disconnect(pending->clock, pending->painted);
  if (pending->fallback) g_source_remove(pending->fallback);
  pending->painted = 0, pending->fallback = 0;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        const Pending& p = *static_cast<Pending*>(data);
        WebKitWebView* web = still_open(p) ? web_view_of(p) : nullptr;
        if (!still_open(p)) {
          deliver(p, hdl_engine::Error{kNotCaptured});
        } else if (p->read_display) {
          // The frame is drawn but may still be on its way to the display.
          gdk_display_sync(gtk_widget_get_display(p->widget));
          deliver(p, read_back(p->widget));
        } else if (web) {
          webkit_web_view_get_snapshot(web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                       snapshot_taken, hold(p));
        } else {
          deliver(p, hdl_engine::Error{kNotCaptured});
        }
        return G_SOURCE_REMOVE;
      },
      hold(pending), [](gpointer data) { delete static_cast<Pending*>(data); });
}

void after_paint(GdkFrameClock*, gpointer data) {
  const Pending pending = *static_cast<Pending*>(data);
  if (--pending->frames_left > 0) {
    gtk_widget_queue_draw(pending->widget);
    return;
  }
  finish(pending);
}

// The window's own frames, once the page has drawn.
void await_window_frames(const Pending& pending) {
  if (pending->done) return;
  if (!still_open(pending)) return finish(pending);
  pending->painted = g_signal_connect_data(pending->clock, "after-paint", G_CALLBACK(after_paint), hold(pending),
                                           [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
                                           GConnectFlags(0));
  gtk_widget_queue_draw(pending->widget);
}

void page_drawn(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> held(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  await_window_frames(*held);
}

// Four animation frames of the page: the first draws what the page shows now. The page's
// frames are paced by its compositor, not by the window, and under load the window can draw
// twice before the second frame's picture has crossed to it (a hidden overlay was captured
// about one time in ten at load 15-30); by the fourth frame that picture is in the window.
constexpr const char* kPageFrames =
    "for (let i = 0; i < 4; ++i) await new Promise((r) => requestAnimationFrame(r)); return true;";

}  // namespace

class GtkCapture final : public WindowCapture {
 public:
  explicit GtkCapture(GtkShell::Impl& shell) : shell_(shell) {}

  hdl_engine::Result<WindowGeometry> geometry(std::string_view label) override {
    const std::string wanted(label);
    return on_main<hdl_engine::Result<WindowGeometry>>(shell_, [this, wanted]() -> hdl_engine::Result<WindowGeometry> {
      GtkWebView* view = shell_.find(wanted);
      if (!view || !view->window || !gtk_widget_get_window(view->window))
        return hdl_engine::Error{"The window is no longer open."};
      WindowGeometry geometry;
      const int scale = gtk_widget_get_scale_factor(view->window);
      geometry.scale = scale;
      int x = 0, y = 0;
      gdk_window_get_origin(gtk_widget_get_window(view->window), &x, &y);
      geometry.client_x = std::int64_t{x} * scale;
      geometry.client_y = std::int64_t{y} * scale;
      int wx = 0, wy = 0;
      gtk_widget_translate_coordinates(GTK_WIDGET(view->view), view->window, 0, 0, &wx, &wy);
      geometry.webview_x = std::int64_t{wx} * scale;
      geometry.webview_y = std::int64_t{wy} * scale;
      const char* title = gtk_window_get_title(GTK_WINDOW(view->window));
      geometry.title = title ? title : "";
      return geometry;
    });
  }

  hdl_engine::Result<std::vector<TopLevelWindow>> top_level_windows() override {
    return on_main<hdl_engine::Result<std::vector<TopLevelWindow>>>(shell_, [] {
      std::vector<TopLevelWindow> windows;
      GList* list = gtk_window_list_toplevels();
      for (GList* item = list; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        TopLevelWindow entry;
        entry.handle = reinterpret_cast<std::uint64_t>(window);
        entry.own_process = true;
        if (const char* title = gtk_window_get_title(window)) entry.title = title;
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
        entry.minimised = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
        windows.push_back(std::move(entry));
      }
      g_list_free(list);
      return hdl_engine::Result<std::vector<TopLevelWindow>>(std::move(windows));
    });
  }

  hdl_engine::Result<RgbaImage> capture(std::uint64_t handle) override {
    auto started = std::make_shared<std::promise<std::future<hdl_engine::Result<RgbaImage>>>>();
    auto waiting = started->get_future();
    shell_.owner->invoke_on_main([this, started, handle] {
      auto pending = std::make_shared<PendingCapture>();
      started->set_value(pending->promise.get_future());
      GtkWidget* widget = live_toplevel(handle);
      if (!widget || !gtk_widget_get_mapped(widget) || !gtk_widget_get_frame_clock(widget))
        return pending->promise.set_value(hdl_engine::Error{kNotCaptured});
      pending->shell = &shell_;
      pending->widget = GTK_WIDGET(g_object_ref(widget));
      pending->clock = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(widget)));
      WebKitWebView* web = web_view_of(pending);
      pending->read_display = GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget)) && !shell_.capture_from_snapshot;
      if (!pending->read_display && !web) return deliver(pending, hdl_engine::Error{kNotCaptured});
      pending->fallback = g_timeout_add_full(
          G_PRIORITY_DEFAULT, 1000,
          [](gpointer data) -> gboolean {
            const Pending p = *static_cast<Pending*>(data);
            p->fallback = 0;
            finish(p);
            return G_SOURCE_REMOVE;
          },
          hold(pending), [](gpointer data) { delete static_cast<Pending*>(data); });
      if (web) {
        webkit_web_view_call_async_javascript_function(web, kPageFrames, -1, nullptr, nullptr, nullptr,
                                                       nullptr, page_drawn, hold(pending));
      } else {
        await_window_frames(pending);
      }
    });
    return waiting.get().get();
  }

 private:
  GtkShell::Impl& shell_;
};

std::unique_ptr<WindowCapture> make_capture(GtkShell::Impl& shell) { return std::make_unique<GtkCapture>(shell); }

}  // namespace hdl_vorlen_desktop::platform::gtk
