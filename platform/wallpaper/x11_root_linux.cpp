// The module velmuro-x11.so: the root-window setter of bare X11 (see
// x11_linux.cpp for when it applies). The picture is drawn once, scaled to
// fill each monitor, into a pixmap that outlives this process and that the
// root-pixmap atoms name, so that pseudo-transparent terminals follow.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/wallpaper/x11_module.h"

namespace platform::wallpaper {
namespace {

enum class Outcome { kApplied = kX11Applied, kUnavailable = kX11Unavailable, kFailed = kX11Failed };

struct Result {
  Outcome outcome;
  std::string reason;
};

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};

// How one pixel is laid out in the server's images of the root depth.
struct PixelFormat {
  int bitsPerPixel = 0;
  int scanlinePad = 0;
  bool msbFirst = false;
  struct Channel {
    int shift = 0, bits = 0;
    std::uint32_t Put(std::uint8_t value) const {
      const std::uint32_t top = (1u << bits) - 1;
      return ((value * top + 127) / 255) << shift;
    }
  } red, green, blue;

  int RowBytes(int width) const {
    const long bits = static_cast<long>(width) * bitsPerPixel;
    return static_cast<int>((bits + scanlinePad - 1) / scanlinePad * scanlinePad / 8);
  }
  // The pixel's bytes in the image's order, read as one native integer: the
  // first bitsPerPixel / 8 bytes of it in memory are what the image holds.
  std::uint32_t InMemoryOrder(std::uint32_t pixel) const {
    const int bytes = bitsPerPixel / 8;
    std::uint8_t laid[4] = {};
    for (int i = 0; i < bytes; ++i) {
      const int shift = msbFirst ? 8 * (bytes - 1 - i) : 8 * i;
      laid[i] = static_cast<std::uint8_t>(pixel >> shift);
    }
    std::uint32_t value;
    std::memcpy(&value, laid, sizeof value);
    return value;
  }
};

PixelFormat::Channel ChannelOf(std::uint32_t mask) {
  return {std::countr_zero(mask), std::popcount(mask)};
}

// Only direct-mapped visuals are drawn: their pixels are the colours.
bool FindPixelFormat(const xcb_setup_t* setup, const xcb_screen_t* screen, PixelFormat& format,
                     std::string& reason) {
  const xcb_visualtype_t* visual = nullptr;
  for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem && visual == nullptr;
       xcb_depth_next(&depth)) {
    for (auto v = xcb_depth_visuals_iterator(depth.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) {
        visual = v.data;
        break;
      }
    }
  }
  if (visual == nullptr || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                            visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
    reason = "the X screen's colours are not direct (only TrueColor screens are drawn)";
    return false;
  }
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == screen->root_depth) {
      format.bitsPerPixel = f.data->bits_per_pixel;
      format.scanlinePad = f.data->scanline_pad;
    }
  }
  if (format.bitsPerPixel % 8 != 0 || format.bitsPerPixel == 0 || format.bitsPerPixel > 32 ||
      format.scanlinePad == 0) {
    reason = "the X screen's pixel size (" + std::to_string(format.bitsPerPixel) + " bits) is not drawn";
    return false;
  }
  format.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  format.red = ChannelOf(visual->red_mask);
  format.green = ChannelOf(visual->green_mask);
  format.blue = ChannelOf(visual->blue_mask);
  return true;
}

// The active monitors RandR reports, clipped to the screen; the whole screen
// where RandR is missing, older than 1.5, or reports none.
std::vector<Rect> Monitors(xcb_connection_t* connection, const xcb_screen_t* screen) {
  const Rect whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  std::vector<Rect> monitors;
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
  if (randr != nullptr && randr->present) {
    xcb_randr_query_version_reply_t* version = xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr);
    const bool hasMonitors =
        version != nullptr && (version->major_version > 1 || version->minor_version >= 5);
    std::free(version);
    xcb_randr_get_monitors_reply_t* reply =
        hasMonitors ? xcb_randr_get_monitors_reply(
                          connection, xcb_randr_get_monitors(connection, screen->root, 1), nullptr)
                    : nullptr;
    if (reply != nullptr) {
      for (auto m = xcb_randr_get_monitors_monitors_iterator(reply); m.rem;
           xcb_randr_monitor_info_next(&m)) {
        const int left = std::max<int>(m.data->x, 0), top = std::max<int>(m.data->y, 0);
        const int right = std::min<int>(m.data->x + m.data->width, whole.width);
        const int bottom = std::min<int>(m.data->y + m.data->height, whole.height);
        const Rect rect{left, top, right - left, bottom - top};
        // Mirrored outputs share one area: draw it once.
        if (rect.width > 0 && rect.height > 0 &&
            std::find(monitors.begin(), monitors.end(), rect) == monitors.end()) {
          monitors.push_back(rect);
        }
      }
      std::free(reply);
    }
  }
  if (monitors.empty()) monitors.push_back(whole);
  return monitors;
}

// Turns rows of 8-bit RGB or RGBA into the server's pixels. Each channel's
// 256 values are converted once, already in the image's byte order, so a
// pixel is three lookups, an or and a copy of its bytes.
class RowPacker {
 public:
  explicit RowPacker(const PixelFormat& format) {
    for (int v = 0; v < 256; ++v) {
      const auto value = static_cast<std::uint8_t>(v);
      red_[v] = format.InMemoryOrder(format.red.Put(value));
      green_[v] = format.InMemoryOrder(format.green.Put(value));
      blue_[v] = format.InMemoryOrder(format.blue.Put(value));
    }
    switch (format.bitsPerPixel / 8) {
      case 1: rgb_ = &RowPacker::Pack<1, false>, rgba_ = &RowPacker::Pack<1, true>; break;
      case 2: rgb_ = &RowPacker::Pack<2, false>, rgba_ = &RowPacker::Pack<2, true>; break;
      case 3: rgb_ = &RowPacker::Pack<3, false>, rgba_ = &RowPacker::Pack<3, true>; break;
      default: rgb_ = &RowPacker::Pack<4, false>, rgba_ = &RowPacker::Pack<4, true>; break;
    }
  }
  void operator()(const guint8* in, bool alpha, int width, std::uint8_t* out) const {
    (this->*(alpha ? rgba_ : rgb_))(in, width, out);
  }

 private:
  template <int kBytes, bool kAlpha>
  void Pack(const guint8* in, int width, std::uint8_t* out) const {
    for (int x = 0; x < width; ++x, in += kAlpha ? 4 : 3, out += kBytes) {
      unsigned r = in[0], g = in[1], b = in[2];
      if constexpr (kAlpha) {
        // Transparent parts show black, the colour of the uncovered root.
        const unsigned a = in[3];
        r = r * a / 255, g = g * a / 255, b = b * a / 255;
      }
      const std::uint32_t pixel = red_[r] | green_[g] | blue_[b];
      std::memcpy(out, &pixel, kBytes);
    }
  }

  std::array<std::uint32_t, 256> red_, green_, blue_;
  void (RowPacker::*rgb_)(const guint8*, int, std::uint8_t*) const;
  void (RowPacker::*rgba_)(const guint8*, int, std::uint8_t*) const;
};

// Scales the picture to cover `area`, keeping its proportions and cutting
// what overflows evenly from both sides, and sends it in requests that stay
// under the server's limit. An opaque picture of the monitor's own size is
// sent as it is: scaling by one would copy it unchanged at the cost of a
// second picture in memory. (With transparency the scaler's rounding moves
// some colours by one step, so those still go through it.)
void DrawCovering(xcb_connection_t* connection, xcb_pixmap_t pixmap, xcb_gcontext_t gc,
                  std::uint8_t depth, const PixelFormat& format, const RowPacker& pack,
                  const GdkPixbuf* picture, const Rect& area) {
  const int pictureWidth = gdk_pixbuf_get_width(picture);
  const int pictureHeight = gdk_pixbuf_get_height(picture);
  const bool alpha = gdk_pixbuf_get_has_alpha(picture);
  GdkPixbuf* scaled = nullptr;
  if (alpha || pictureWidth != area.width || pictureHeight != area.height) {
    const double scale = std::max(static_cast<double>(area.width) / pictureWidth,
                                  static_cast<double>(area.height) / pictureHeight);
    const double offsetX = (area.width - pictureWidth * scale) / 2;
    const double offsetY = (area.height - pictureHeight * scale) / 2;
    scaled = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, area.width, area.height);
    if (scaled == nullptr) return;
    gdk_pixbuf_scale(picture, scaled, 0, 0, area.width, area.height, offsetX, offsetY, scale, scale,
                     GDK_INTERP_BILINEAR);
  }
  const GdkPixbuf* source = scaled != nullptr ? scaled : picture;
  const guint8* pixels = gdk_pixbuf_read_pixels(source);
  const int sourceStride = gdk_pixbuf_get_rowstride(source);
  const int rowBytes = format.RowBytes(area.width);
  // The request header is 24 bytes; a megabyte per request keeps the buffer
  // small without costing round trips.
  const std::size_t limit = std::min<std::size_t>(
      static_cast<std::size_t>(xcb_get_maximum_request_length(connection)) * 4 - 24, 1u << 20);
  const int rowsPerRequest = std::max(1, static_cast<int>(limit / static_cast<std::size_t>(rowBytes)));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rowBytes) *
                                   std::min(rowsPerRequest, area.height));
  for (int top = 0; top < area.height; top += rowsPerRequest) {
    const int rows = std::min(rowsPerRequest, area.height - top);
    for (int row = 0; row < rows; ++row) {
      pack(pixels + static_cast<std::size_t>(top + row) * sourceStride, alpha, area.width,
           buffer.data() + static_cast<std::size_t>(row) * rowBytes);
    }
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(area.width),
                  static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(area.x),
                  static_cast<std::int16_t>(area.y + top), 0, depth,
                  static_cast<std::uint32_t>(rowBytes) * static_cast<std::uint32_t>(rows), buffer.data());
  }
  if (scaled != nullptr) g_object_unref(scaled);
}

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// The pixmap a root-pixmap atom names, or none.
xcb_pixmap_t NamedPixmap(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_PIXMAP, 0, 1), nullptr);
  xcb_pixmap_t pixmap = XCB_NONE;
  if (reply != nullptr && reply->type == XCB_ATOM_PIXMAP && reply->format == 32 &&
      xcb_get_property_value_length(reply) == 4) {
    pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return pixmap;
}

struct Connection {
  xcb_connection_t* c;
  ~Connection() { xcb_disconnect(c); }
};

Result SetRoot(const std::string& path, const std::string& display) {
  int screenNumber = 0;
  Connection connection{xcb_connect(display.c_str(), &screenNumber)};
  xcb_connection_t* const c = connection.c;
  if (xcb_connection_has_error(c)) {
    return {Outcome::kUnavailable, "the X display \"" + display + "\" cannot be opened"};
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return {Outcome::kUnavailable, "the X display \"" + display + "\" has no such screen"};
  const xcb_screen_t* screen = screens.data;

  PixelFormat format;
  std::string reason;
  if (!FindPixelFormat(setup, screen, format, reason)) return {Outcome::kFailed, reason};

  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (picture == nullptr) {
    reason = "the picture cannot be read (" + std::string(error != nullptr ? error->message : "unknown") + ")";
    g_clear_error(&error);
    return {Outcome::kFailed, reason};
  }

  const xcb_window_t root = screen->root;
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_generic_error_t* failure = xcb_request_check(
      c, xcb_create_pixmap_checked(c, screen->root_depth, pixmap, root, screen->width_in_pixels,
                                   screen->height_in_pixels));
  if (failure != nullptr) {
    std::free(failure);
    g_object_unref(picture);
    return {Outcome::kFailed, "the X server has no room for a picture of the screen's size"};
  }
  // The root is black where no monitor shows it.
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const std::uint32_t black[] = {0, 0};
  xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, black);
  const xcb_rectangle_t everything{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  xcb_poly_fill_rectangle(c, pixmap, gc, 1, &everything);
  const RowPacker pack(format);
  for (const Rect& monitor : Monitors(c, screen)) {
    DrawCovering(c, pixmap, gc, screen->root_depth, format, pack, picture, monitor);
  }
  g_object_unref(picture);
  xcb_free_gc(c, gc);

  // The root-pixmap convention: a setter whose pixmap both atoms name kept it
  // alive past its exit, and the next setter frees it. The server is held so
  // that no other setter runs in between.
  const xcb_atom_t rootAtom = Atom(c, "_XROOTPMAP_ID");
  const xcb_atom_t setrootAtom = Atom(c, "ESETROOT_PMAP_ID");
  if (rootAtom == XCB_ATOM_NONE || setrootAtom == XCB_ATOM_NONE) {
    xcb_free_pixmap(c, pixmap);
    return {Outcome::kFailed, "the X server refused the root-pixmap atoms"};
  }
  xcb_grab_server(c);
  const xcb_pixmap_t previous = NamedPixmap(c, root, rootAtom);
  const bool previousKept = previous != XCB_NONE && previous != pixmap &&
                            NamedPixmap(c, root, setrootAtom) == previous;
  xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(c, 0, root, 0, 0, 0, 0);
  if (previousKept) xcb_kill_client(c, previous);
  for (const xcb_atom_t atom : {rootAtom, setrootAtom}) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  }
  xcb_ungrab_server(c);
  xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
  // A round trip: every request above has reached the server when it answers.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (xcb_connection_has_error(c)) {
    return {Outcome::kFailed, "the connection to the X display \"" + display + "\" broke"};
  }

  return {Outcome::kApplied, {}};
}

}  // namespace
}  // namespace platform::wallpaper

extern "C" __attribute__((visibility("default"))) int velmuro_x11_set_root(const char* path,
                                                                          const char* display,
                                                                          char** reason) {
  using namespace platform::wallpaper;
  static_assert(std::is_same_v<decltype(&velmuro_x11_set_root), X11SetRoot>);
  const Result result = SetRoot(path, display);
  *reason = result.reason.empty() ? nullptr : strdup(result.reason.c_str());
  return static_cast<int>(result.outcome);
}
