// The module velmuro-x11.so: the root-window setter of bare X11 (see
// x11_linux.cpp for when it applies). The picture is drawn once, scaled to
// fill each monitor, into a pixmap that outlives this process and that the
// root-pixmap atoms name, so that pseudo-transparent terminals follow.
//
// One function per step: Connect (the display, its screen and the pixel
// format), DrawPicture (decoded and drawn per monitor into a new pixmap) and
// HandOver (the root-pixmap exchange). Remembering the path for the next
// login is the backend's, once this has succeeded.

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/prefault.h"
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

// How the bytes of one picture row are laid out.
enum class Layout { kRgb, kRgba, kBgr };  // gdk-pixbuf's two; a 24-bit bitmap's

// Turns picture rows into the server's pixels. Each channel's 256 values are
// converted once, already in the image's byte order, so a pixel is three
// lookups, an or and a copy of its bytes.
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
      case 1: Choose<1>(); break;
      case 2: Choose<2>(); break;
      case 3: Choose<3>(); break;
      default: Choose<4>(); break;
    }
  }
  void operator()(const std::uint8_t* in, Layout layout, int width, std::uint8_t* out) const {
    (this->*packs_[static_cast<int>(layout)])(in, width, out);
  }

 private:
  using Pack = void (RowPacker::*)(const std::uint8_t*, int, std::uint8_t*) const;

  template <int kBytes>
  void Choose() {
    packs_ = {&RowPacker::PackRow<kBytes, Layout::kRgb>, &RowPacker::PackRow<kBytes, Layout::kRgba>,
              &RowPacker::PackRow<kBytes, Layout::kBgr>};
  }

  template <int kBytes, Layout kIn>
  void PackRow(const std::uint8_t* in, int width, std::uint8_t* out) const {
    constexpr int kStep = kIn == Layout::kRgba ? 4 : 3;
    constexpr int kRed = kIn == Layout::kBgr ? 2 : 0, kBlue = kIn == Layout::kBgr ? 0 : 2;
    for (int x = 0; x < width; ++x, in += kStep, out += kBytes) {
      unsigned r = in[kRed], g = in[1], b = in[kBlue];
      if constexpr (kIn == Layout::kRgba) {
        // Transparent parts show black, the colour of the uncovered root.
        const unsigned a = in[3];
        r = r * a / 255, g = g * a / 255, b = b * a / 255;
      }
      const std::uint32_t pixel = red_[r] | green_[g] | blue_[b];
      std::memcpy(out, &pixel, kBytes);
    }
  }

  std::array<std::uint32_t, 256> red_, green_, blue_;
  std::array<Pack, 3> packs_;
};

// ---- Step 1: connect and pick the pixel format ------------------------------

struct Display {
  xcb_connection_t* c = nullptr;
  const xcb_screen_t* screen = nullptr;
  PixelFormat format;
  ~Display() {
    if (c != nullptr) xcb_disconnect(c);
  }
};

Result Connect(const std::string& name, Display& display) {
  int screenNumber = 0;
  display.c = xcb_connect(name.c_str(), &screenNumber);
  xcb_connection_t* const c = display.c;
  if (xcb_connection_has_error(c)) {
    return {Outcome::kUnavailable, "the X display \"" + name + "\" cannot be opened"};
  }
  // Asked now, answered while the rest is set up.
  xcb_prefetch_extension_data(c, &xcb_randr_id);
  xcb_prefetch_extension_data(c, &xcb_shm_id);
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return {Outcome::kUnavailable, "the X display \"" + name + "\" has no such screen"};
  display.screen = screens.data;
  std::string reason;
  if (!FindPixelFormat(setup, display.screen, display.format, reason)) return {Outcome::kFailed, reason};
  return {Outcome::kApplied, {}};
}

// ---- Step 2: decode and draw per monitor ------------------------------------

// The image each monitor's rows are decoded into, and its way to the server,
// in bands of rows under a mebibyte that are sent as soon as they are full.
// Where the server shares memory with us (MIT-SHM: a local server that
// allows it) the bands are two halves of one segment that the server reads
// itself, each written again only once the server is done with it, so that
// packing one band overlaps the server's copying of the other. Otherwise a
// band goes over the connection as a request under the server's size limit.
// Small bands matter on virtual machines: every page of fresh memory costs
// a fault the first time it is touched, on our side and on the server's, and
// a segment of the whole picture cost more in faults than the socket's
// copies (BENCHMARKS.md). Rows are written top down.
class ImageSender {
 public:
  ImageSender(xcb_connection_t* c, xcb_pixmap_t pixmap, xcb_gcontext_t gc, std::uint8_t depth,
              const PixelFormat& format, const std::vector<Rect>& areas)
      : c_(c), pixmap_(pixmap), gc_(gc), depth_(depth), format_(format) {
    std::size_t widest = 0;
    for (const Rect& area : areas) widest = std::max<std::size_t>(widest, format.RowBytes(area.width));
    // The request header is 24 bytes.
    const std::size_t limit = std::min<std::size_t>(
        static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 24, kBandBytes);
    bandBytes_ = std::max(widest, limit);
    if (AttachShared(2 * bandBytes_)) return;
    buffer_.reset(new std::uint8_t[bandBytes_]);  // left unset: every byte sent is written first
    image_ = buffer_.get();
  }
  ~ImageSender() {
    if (shared_ != nullptr) {
      xcb_shm_detach(c_, segment_);
      shmdt(shared_);
    }
  }
  ImageSender(const ImageSender&) = delete;
  ImageSender& operator=(const ImageSender&) = delete;

  void Begin(const Rect& area) {
    area_ = area;
    rowBytes_ = static_cast<std::size_t>(format_.RowBytes(area.width));
    rowsPerBand_ = std::max<int>(1, static_cast<int>(bandBytes_ / rowBytes_));
    top_ = 0, filled_ = 0;
  }

  std::uint8_t* NextRow() {
    if (filled_ == rowsPerBand_) Send();
    return image_ + rowBytes_ * static_cast<std::size_t>(filled_++);
  }

  void End() {
    if (filled_ > 0) Send();
  }

 private:
  static constexpr std::size_t kBandBytes = 512u << 10;

  bool AttachShared(std::size_t bytes) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c_, &xcb_shm_id);
    if (extension == nullptr || !extension->present) return false;
    // Readable by this user alone: a server that is not on this machine, or
    // not allowed to read it, refuses the attach and the connection is used.
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    const xcb_shm_seg_t segment = xcb_generate_id(c_);
    xcb_generic_error_t* error =
        memory != reinterpret_cast<void*>(-1)
            ? xcb_request_check(c_, xcb_shm_attach_checked(c_, segment, static_cast<std::uint32_t>(id), 1))
            : nullptr;
    // Marked for removal at once: it goes with the last of us and the
    // server to let go of it, however this process ends.
    shmctl(id, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) return false;
    if (error != nullptr) {
      std::free(error);
      shmdt(memory);
      return false;
    }
    shared_ = static_cast<std::uint8_t*>(memory);
    segment_ = segment;
    image_ = shared_;
    PrefaultForWriting(shared_, bytes);
    return true;
  }

  void Send() {
    const auto width = static_cast<std::uint16_t>(area_.width);
    const auto rows = static_cast<std::uint16_t>(filled_);
    const auto x = static_cast<std::int16_t>(area_.x), y = static_cast<std::int16_t>(area_.y + top_);
    if (shared_ != nullptr) {
      xcb_shm_put_image(c_, pixmap_, gc_, width, rows, 0, 0, width, rows, x, y, depth_,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, static_cast<std::uint32_t>(image_ - shared_));
      // The answer to this comes once the server has copied the band.
      done_[band_] = xcb_get_input_focus(c_);
      pending_[band_] = true;
      band_ ^= 1;
      image_ = shared_ + bandBytes_ * band_;
      if (pending_[band_]) {
        std::free(xcb_get_input_focus_reply(c_, done_[band_], nullptr));
        pending_[band_] = false;
      }
    } else {
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, width, rows, x, y, 0, depth_,
                    static_cast<std::uint32_t>(rowBytes_ * filled_), image_);
    }
    top_ += filled_;
    filled_ = 0;
  }

  xcb_connection_t* c_;
  xcb_pixmap_t pixmap_;
  xcb_gcontext_t gc_;
  std::uint8_t depth_;
  const PixelFormat& format_;
  std::size_t bandBytes_ = 0, rowBytes_ = 0;
  std::uint8_t* shared_ = nullptr;
  xcb_shm_seg_t segment_ = 0;
  int band_ = 0;
  std::array<xcb_get_input_focus_cookie_t, 2> done_{};
  std::array<bool, 2> pending_{};
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint8_t* image_ = nullptr;
  Rect area_{};
  int rowsPerBand_ = 0, top_ = 0, filled_ = 0;
};

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A picture made for the monitor: a 24-bit uncompressed bitmap of exactly its
// size. Its rows go from the file into the image as they are read, with no
// decoded copy of the picture in between; any other picture is decoded and
// scaled by gdk-pixbuf. False, with nothing sent, when the file is not such
// a bitmap; false also when it stops short while being read (changed under
// us), and gdk-pixbuf then says what is wrong with it.
bool DrawBitmapAsStored(const std::string& path, const Rect& area, const RowPacker& pack,
                        ImageSender& image) {
  struct File {
    int fd;
    ~File() {
      if (fd >= 0) close(fd);
    }
  } const file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  const int fd = file.fd;
  if (fd < 0) return false;
  std::uint8_t header[54];
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || pread(fd, header, sizeof header, 0) != sizeof header) {
    return false;
  }
  const std::uint32_t offset = Le32(header + 10), infoSize = Le32(header + 14);
  const auto width = static_cast<std::int32_t>(Le32(header + 18));
  const auto height = static_cast<std::int32_t>(Le32(header + 22));
  const bool knownInfo = infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
  if (header[0] != 'B' || header[1] != 'M' || !knownInfo || Le16(header + 26) != 1 ||
      Le16(header + 28) != 24 || Le32(header + 30) != 0 /* BI_RGB */ || width != area.width ||
      (height != area.height && height != -area.height) || offset < 14 + infoSize) {
    return false;
  }
  const bool bottomUp = height > 0;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  if (static_cast<std::uint64_t>(info.st_size) < offset + stride * static_cast<std::uint64_t>(area.height)) {
    return false;
  }
  // Read in blocks that stay in the processor's cache.
  const int rowsPerRead = std::max(1, static_cast<int>((256u << 10) / stride));
  const std::unique_ptr<std::uint8_t[]> block(
      new std::uint8_t[stride * static_cast<std::size_t>(std::min(rowsPerRead, area.height))]);
  image.Begin(area);
  for (int top = 0; top < area.height; top += rowsPerRead) {
    const int rows = std::min(rowsPerRead, area.height - top);
    // The file rows of screen rows top .. top + rows - 1, in file order.
    const int first = bottomUp ? area.height - top - rows : top;
    const std::size_t bytes = stride * static_cast<std::size_t>(rows);
    if (pread(fd, block.get(), bytes, static_cast<off_t>(offset + stride * static_cast<std::size_t>(first))) !=
        static_cast<ssize_t>(bytes)) {
      image.End();
      return false;
    }
    for (int row = 0; row < rows; ++row) {
      const int inBlock = bottomUp ? rows - 1 - row : row;
      pack(block.get() + stride * static_cast<std::size_t>(inBlock), Layout::kBgr, area.width, image.NextRow());
    }
  }
  image.End();
  return true;
}

// Scales the picture to cover `area`, keeping its proportions and cutting
// what overflows evenly from both sides. An opaque picture of the monitor's
// own size is sent as it is: scaling by one would copy it unchanged at the
// cost of a second picture in memory. (With transparency the scaler's
// rounding moves some colours by one step, so those still go through it.)
bool DrawCovering(const GdkPixbuf* picture, const Rect& area, const RowPacker& pack, ImageSender& image) {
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
    if (scaled == nullptr) return false;
    gdk_pixbuf_scale(picture, scaled, 0, 0, area.width, area.height, offsetX, offsetY, scale, scale,
                     GDK_INTERP_BILINEAR);
  }
  const GdkPixbuf* source = scaled != nullptr ? scaled : picture;
  const guint8* pixels = gdk_pixbuf_read_pixels(source);
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(source));
  image.Begin(area);
  for (int row = 0; row < area.height; ++row) {
    pack(pixels + stride * static_cast<std::size_t>(row), alpha ? Layout::kRgba : Layout::kRgb, area.width,
         image.NextRow());
  }
  image.End();
  if (scaled != nullptr) g_object_unref(scaled);
  return true;
}

// A new pixmap of the screen's size with the picture on each monitor and
// black elsewhere; none, with the reason, when anything fails.
Result DrawPicture(const Display& display, const std::string& path, xcb_pixmap_t& pixmap) {
  xcb_connection_t* const c = display.c;
  const xcb_screen_t* screen = display.screen;
  const std::vector<Rect> monitors = Monitors(c, screen);
  pixmap = xcb_generate_id(c);
  xcb_generic_error_t* failure = xcb_request_check(
      c, xcb_create_pixmap_checked(c, screen->root_depth, pixmap, screen->root, screen->width_in_pixels,
                                   screen->height_in_pixels));
  if (failure != nullptr) {
    std::free(failure);
    pixmap = XCB_NONE;
    return {Outcome::kFailed, "the X server has no room for a picture of the screen's size"};
  }
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const std::uint32_t black[] = {0, 0};
  xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, black);
  // The root is black where no monitor shows it.
  const Rect whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  if (monitors != std::vector<Rect>{whole}) {
    const xcb_rectangle_t everything{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &everything);
  }

  const RowPacker pack(display.format);
  Result result{Outcome::kApplied, {}};
  {
    ImageSender image(c, pixmap, gc, screen->root_depth, display.format, monitors);
    GdkPixbuf* picture = nullptr;  // decoded once, for the monitors that need it
    for (const Rect& monitor : monitors) {
      if (DrawBitmapAsStored(path, monitor, pack, image)) continue;
      GError* error = nullptr;
      if (picture == nullptr) picture = gdk_pixbuf_new_from_file(path.c_str(), &error);
      if (picture == nullptr) {
        result = {Outcome::kFailed, "the picture cannot be read (" +
                                        std::string(error != nullptr ? error->message : "unknown") + ")"};
        g_clear_error(&error);
        break;
      }
      if (!DrawCovering(picture, monitor, pack, image)) {
        result = {Outcome::kFailed, "there is no memory for the scaled picture"};
        break;
      }
    }
    if (picture != nullptr) g_object_unref(picture);
  }
  xcb_free_gc(c, gc);
  if (result.outcome != Outcome::kApplied) {
    xcb_free_pixmap(c, pixmap);
    pixmap = XCB_NONE;
  }
  return result;
}

// ---- Step 3: hand over the root pixmap --------------------------------------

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

// The root-pixmap convention: a setter whose pixmap both atoms name kept it
// alive past its exit, and the next setter frees it. The server is held so
// that no other setter runs in between. `pixmap` then belongs to the server
// for good; on failure it is freed.
Result HandOver(const Display& display, const std::string& name, xcb_pixmap_t pixmap) {
  xcb_connection_t* const c = display.c;
  const xcb_window_t root = display.screen->root;
  std::array<xcb_intern_atom_cookie_t, 2> cookies{};
  const std::array<std::string_view, 2> names = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
  }
  std::array<xcb_atom_t, 2> atoms{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
    atoms[i] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
  }
  const auto [rootAtom, setrootAtom] = atoms;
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
  for (const xcb_atom_t atom : atoms) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  }
  xcb_ungrab_server(c);
  xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
  // A round trip: every request above has reached the server when it answers.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (xcb_connection_has_error(c)) {
    return {Outcome::kFailed, "the connection to the X display \"" + name + "\" broke"};
  }
  return {Outcome::kApplied, {}};
}

Result SetRoot(const std::string& path, const std::string& name) {
  Display display;
  Result result = Connect(name, display);
  if (result.outcome != Outcome::kApplied) return result;
  xcb_pixmap_t pixmap = XCB_NONE;
  result = DrawPicture(display, path, pixmap);
  if (result.outcome != Outcome::kApplied) return result;
  return HandOver(display, name, pixmap);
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
