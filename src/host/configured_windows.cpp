#include "host/configured_windows.hpp"

#include <cmath>

#include "host/window_registry.hpp"

namespace murmurpad::host {
namespace {

int pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

std::optional<LogicalSize> size_of(std::optional<double> width, std::optional<double> height) {
  if (!width && !height) return std::nullopt;
  return LogicalSize{pixels(width.value_or(0)), pixels(height.value_or(0))};
}

// The pages' addresses are relative to the origin; the page shell itself is the root "/", where
// the client router shows the main route.
std::string page_path(std::string_view url) {
  if (url.starts_with("/")) url.remove_prefix(1);
  if (url == "index.html") return "/";
  return "/" + std::string(url);
}

GdkPixbuf* icon_pixbuf(const frontend::WindowIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// The application's own icon goes to the window manager at every size it may ask for, so a task
// switcher or a title bar scales none; an icon of the configuration goes as it is.
void set_default_icon(const frontend::WindowIcon& icon) {
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0) return;
  GList* pixbufs = nullptr;
  if (icon == frontend::default_window_icon()) {
    for (std::uint32_t size : frontend::kWindowIconSizes)
      pixbufs = g_list_append(pixbufs, icon_pixbuf(frontend::window_icon(size)));
  } else {
    pixbufs = g_list_append(pixbufs, icon_pixbuf(icon));
  }
  gtk_window_set_default_icon_list(pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
}

}  // namespace

WindowOptions window_options(const frontend::WindowDefinition& definition) {
  WindowOptions options;
  options.label = definition.label;
  options.page = page_path(definition.url);
  options.title = definition.title;
  options.size = {pixels(definition.width), pixels(definition.height)};
  options.min_size = size_of(definition.min_width, definition.min_height);
  options.max_size = size_of(definition.max_width, definition.max_height);
  if (definition.x && definition.y) {
    options.position = LogicalPosition{pixels(*definition.x), pixels(*definition.y)};
  }
  options.visible = definition.visible;
  options.resizable = definition.resizable;
  options.decorated = definition.decorations;
  options.transparent = definition.transparent;
  options.always_on_top = definition.always_on_top;
  options.all_workspaces = definition.visible_on_all_workspaces;
  options.skip_taskbar = definition.skip_taskbar;
  options.focusable = definition.focusable;
  options.focus_on_map = definition.focus;
  options.file_drop = definition.drag_drop_enabled;
  return options;
}

Result<void> create_configured_windows(const frontend::ShellConfig& config,
                                       const frontend::WindowIcon& icon) {
  set_default_icon(icon);
  for (const frontend::WindowDefinition& definition : config.windows) {
    if (!definition.create) continue;
    Result<AppWindow*> window = create_window(window_options(definition));
    if (!window) return fail(window.error());
  }
  return {};
}

}  // namespace murmurpad::host
