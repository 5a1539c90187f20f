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

// One capture waiting for the window's next frame: the page may have changed just before the
// call (its overlay hidden), and the display shows that only once the frame is drawn.
struct PendingCapture {
  GtkWidget* widget;
  GdkFrameClock* clock = nullptr;
  gulong painted = 0;
  guint fallback = 0;
  std::promise<hdl_engine::Result<RgbaImage>> promise;
  // Called once, by whichever of the two ways came first, after it has undone the other.
  void finish() {
    // The frame is drawn but may still be on its way to the display.
    gdk_display_sync(gtk_widget_get_display(widget));
    promise.set_value(read_back(widget));
    g_object_unref(widget);
    delete this;
  }
};

void after_paint(GdkFrameClock*, gpointer data) {
  auto* pending = static_cast<PendingCapture*>(data);
  g_signal_handler_disconnect(pending->clock, pending->painted);
  g_source_remove(pending->fallback);
  // Leave the paint first: the read-back goes to the display.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE, [](gpointer p) -> gboolean {
        static_cast<PendingCapture*>(p)->finish();
        return G_SOURCE_REMOVE;
      },
      pending, nullptr);
}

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
    auto promise = std::make_shared<std::promise<std::future<hdl_engine::Result<RgbaImage>>>>();
    auto waiting = promise->get_future();
    shell_.owner->invoke_on_main([promise, handle] {
      auto* pending = new PendingCapture{};
      std::future<hdl_engine::Result<RgbaImage>> result = pending->promise.get_future();
      GtkWidget* widget = live_toplevel(handle);
      if (!widget || !gtk_widget_get_mapped(widget) || !gtk_widget_get_frame_clock(widget)) {
        pending->promise.set_value(hdl_engine::Error{kNotCaptured});
        delete pending;
        promise->set_value(std::move(result));
        return;
      }
      if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) {
        pending->promise.set_value(hdl_engine::Error{kNotCaptured});
        delete pending;
        promise->set_value(std::move(result));
        return;
      }
      pending->widget = GTK_WIDGET(g_object_ref(widget));
      pending->clock = gtk_widget_get_frame_clock(widget);
      pending->painted = g_signal_connect(pending->clock, "after-paint", G_CALLBACK(after_paint), pending);
      // A window with nothing to draw may see no frame: then the display shows it already.
      pending->fallback = g_timeout_add(
          500, [](gpointer p) -> gboolean {
            auto* waiting_capture = static_cast<PendingCapture*>(p);
            g_signal_handler_disconnect(waiting_capture->clock, waiting_capture->painted);
            waiting_capture->finish();
            return G_SOURCE_REMOVE;
          },
          pending);
      gtk_widget_queue_draw(widget);
      promise->set_value(std::move(result));
    });
    return waiting.get().get();
  }

 private:
  GtkShell::Impl& shell_;
};

std::unique_ptr<WindowCapture> make_capture(GtkShell::Impl& shell) { return std::make_unique<GtkCapture>(shell); }

}  // namespace hdl_vorlen_desktop::platform::gtk
