// The module velmuro-x11.so: the root-window setter of bare X11 (see
// x11_linux.cpp for when it applies), and the layout of a display for the
// backends that keep a picture per monitor (x11_display.h; at the end of
// this file). The picture is drawn once, scaled to
// cover each monitor, into a pixmap that outlives this process and that the
// root-pixmap atoms name, so that pseudo-transparent terminals follow.
//
// One function per step, each with its helpers under it: Connect (the
// display, its screen and the pixel format), FindMonitors, then, monitor by
// monitor, Decode (once, and only where the picture cannot be read from the
// file as it is stored), Scale and the upload into a new pixmap
// (DrawPicture), and HandOver (the root-pixmap exchange). Remembering the path for the next
// login is the backend's, once this has succeeded.
//
// Everything xcb, gdk-pixbuf and GLib hand over to be freed is held by an
// owning pointer from the moment it arrives.

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/prefault.h"
#include "platform/unix_socket.h"
#include "platform/wallpaper/bitmap_header.h"
#include "platform/wallpaper/pixel_packing.h"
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

// ---- Owning pointers --------------------------------------------------------

struct FreeMalloced {
  void operator()(void* memory) const { std::free(memory); }
};
// An xcb reply or error, which the caller frees with free().
template <typename T>
using Reply = std::unique_ptr<T, FreeMalloced>;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
// xcb_connect's answer, an object to disconnect even when it holds an error.
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

struct Unref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

struct FreeError {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, FreeError>;

// ---- Step 1: connect and pick the pixel format ------------------------------

struct Display {
  Connection c;
  const xcb_screen_t* screen = nullptr;
  PixelFormat format;
};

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
  format.red = ChannelOfMask(visual->red_mask);
  format.green = ChannelOfMask(visual->green_mask);
  format.blue = ChannelOfMask(visual->blue_mask);
  return true;
}

// xcb waits for the server's greeting without a limit. A local display's
// socket is asked first, within the deadline, with the greeting of a client
// that offers no authorization, which every server answers, accepting it or
// not. Other displays (over TCP, or xcb's own naming) are left to xcb.
Result Probe(const std::string& name) {
  char* host = nullptr;
  int number = 0, screen = 0;
  if (xcb_parse_display(name.c_str(), &host, &number, &screen) == 0) {
    return {Outcome::kUnavailable, "\"" + name + "\" is not the name of an X display"};
  }
  const std::string hostName = host != nullptr ? host : "";
  std::free(host);
  if (!hostName.empty() && hostName != "unix") return {Outcome::kApplied, {}};
  const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(number);
  struct stat info {};
  // Without the file, xcb tries the abstract socket of that name, and says
  // at once when there is none.
  if (stat(socketPath.c_str(), &info) != 0) return {Outcome::kApplied, {}};
  const int fd = posix::ConnectUnixSocket(socketPath);
  if (fd < 0) {
    return {Outcome::kUnavailable,
            "the X display \"" + name + "\" does not take connections (" + std::strerror(errno) + ")"};
  }
  // Byte order 'l', protocol 11.0, no authorization.
  const unsigned char greeting[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool answered = send(fd, greeting, sizeof greeting, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof greeting);
  if (answered) {
    pollfd wait{fd, POLLIN, 0};
    char first = 0;
    answered = poll(&wait, 1, kX11DeadlineSeconds * 1000) == 1 && recv(fd, &first, 1, MSG_DONTWAIT) == 1;
  }
  close(fd);
  if (!answered) {
    return {Outcome::kUnavailable, "the X display \"" + name + "\" does not answer within " +
                                       std::to_string(kX11DeadlineSeconds) + " seconds"};
  }
  return {Outcome::kApplied, {}};
}

// The display and its screen.
Result Open(const std::string& name, Display& display) {
  Result probed = Probe(name);
  if (probed.outcome != Outcome::kApplied) return probed;
  int screenNumber = 0;
  display.c.reset(xcb_connect(name.c_str(), &screenNumber));
  xcb_connection_t* const c = display.c.get();
  if (xcb_connection_has_error(c)) {
    return {Outcome::kUnavailable, "the X display \"" + name + "\" cannot be opened"};
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return {Outcome::kUnavailable, "the X display \"" + name + "\" has no such screen"};
  display.screen = screens.data;
  return {Outcome::kApplied, {}};
}

Result Connect(const std::string& name, Display& display) {
  Result opened = Open(name, display);
  if (opened.outcome != Outcome::kApplied) return opened;
  xcb_connection_t* const c = display.c.get();
  // Asked now, answered while the rest is set up.
  xcb_prefetch_extension_data(c, &xcb_randr_id);
  xcb_prefetch_extension_data(c, &xcb_shm_id);
  std::string reason;
  if (!FindPixelFormat(xcb_get_setup(c), display.screen, display.format, reason)) {
    return {Outcome::kFailed, reason};
  }
  return {Outcome::kApplied, {}};
}

// ---- Step 2: find the monitors ----------------------------------------------

// The RandR 1.5 monitors of `root`, in the server's order; null where RandR
// is missing or older.
Reply<xcb_randr_get_monitors_reply_t> RandrMonitors(xcb_connection_t* c, xcb_window_t root) {
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (randr == nullptr || !randr->present) return Reply<xcb_randr_get_monitors_reply_t>(nullptr);
  const Reply<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  const bool hasMonitors = version != nullptr && (version->major_version > 1 || version->minor_version >= 5);
  return Reply<xcb_randr_get_monitors_reply_t>(
      hasMonitors ? xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr) : nullptr);
}

// The active monitors RandR reports, clipped to the screen; the whole screen
// where RandR is missing, older than 1.5, or reports none.
std::vector<Rect> FindMonitors(const Display& display) {
  xcb_connection_t* const c = display.c.get();
  const xcb_screen_t* screen = display.screen;
  const Rect whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  std::vector<Rect> monitors;
  if (const Reply<xcb_randr_get_monitors_reply_t> reply = RandrMonitors(c, screen->root); reply != nullptr) {
    for (auto m = xcb_randr_get_monitors_monitors_iterator(reply.get()); m.rem; xcb_randr_monitor_info_next(&m)) {
      const int left = std::max<int>(m.data->x, 0), top = std::max<int>(m.data->y, 0);
      const int right = std::min<int>(m.data->x + m.data->width, whole.width);
      const int bottom = std::min<int>(m.data->y + m.data->height, whole.height);
      const Rect rect{left, top, right - left, bottom - top};
      // Mirrored outputs share one area: draw it once.
      if (rect.width > 0 && rect.height > 0 && std::find(monitors.begin(), monitors.end(), rect) == monitors.end()) {
        monitors.push_back(rect);
      }
    }
  }
  if (monitors.empty()) monitors.push_back(whole);
  return monitors;
}

// ---- Step 3: decode ---------------------------------------------------------

// An open file descriptor, closed with its owner; below 0 where open() failed.
class File {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int get() const { return fd_; }

 private:
  const int fd_;
};

// The picture file, opened once, with its bitmap header where it has one.
struct StoredPicture {
  explicit StoredPicture(const std::string& path)
      : file(path), header(file.get() >= 0 ? ReadBitmapHeader(file.get()) : std::nullopt) {}
  const File file;
  const std::optional<BitmapHeader> header;
};

// A picture made for the monitor, a 24-bit uncompressed bitmap of exactly its
// size, needs no decoding: its rows are read from the file as they are sent
// (UploadStored). Any other picture is decoded, and scaled, by gdk-pixbuf.
bool NeedsNoDecoding(const StoredPicture& stored, const Rect& area) {
  const std::optional<BitmapHeader>& h = stored.header;
  return h && h->version == BitmapVersion::kWindows && h->bitCount == 24 && h->compression == kBitmapRgb &&
         h->width == area.width && h->height == area.height && h->pixelOffset >= h->headersEnd;
}

// The whole picture decoded, once, for the monitors that need it.
Result Decode(const std::string& path, Pixbuf& picture) {
  GError* raw = nullptr;
  picture.reset(gdk_pixbuf_new_from_file(path.c_str(), &raw));
  const Error error(raw);
  if (picture != nullptr) return {Outcome::kApplied, {}};
  return {Outcome::kFailed,
          "the picture cannot be read (" + std::string(error != nullptr ? error->message : "unknown") + ")"};
}

// ---- Step 4: scale ----------------------------------------------------------

// The picture scaled to cover `area`, keeping its proportions and cutting
// what overflows evenly from both sides; none when an opaque picture has the
// monitor's own size and is sent as it is: scaling by one would copy it
// unchanged at the cost of a second picture in memory. (With transparency
// the scaler's rounding moves some colours by one step, so those still go
// through it.)
Result Scale(const GdkPixbuf* picture, const Rect& area, Pixbuf& scaled) {
  const int pictureWidth = gdk_pixbuf_get_width(picture);
  const int pictureHeight = gdk_pixbuf_get_height(picture);
  const bool alpha = gdk_pixbuf_get_has_alpha(picture);
  scaled.reset();
  if (!alpha && pictureWidth == area.width && pictureHeight == area.height) return {Outcome::kApplied, {}};
  const double scale = std::max(static_cast<double>(area.width) / pictureWidth,
                                static_cast<double>(area.height) / pictureHeight);
  const double offsetX = (area.width - pictureWidth * scale) / 2;
  const double offsetY = (area.height - pictureHeight * scale) / 2;
  scaled.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, area.width, area.height));
  if (scaled == nullptr) return {Outcome::kFailed, "there is no memory for the scaled picture"};
  gdk_pixbuf_scale(picture, scaled.get(), 0, 0, area.width, area.height, offsetX, offsetY, scale, scale,
                   GDK_INTERP_BILINEAR);
  return {Outcome::kApplied, {}};
}

// ---- Step 5: upload into a new pixmap ---------------------------------------

struct Detach {
  void operator()(std::uint8_t* memory) const { shmdt(memory); }
};
// Our mapping of a shared-memory segment (ImageSender).
using SharedMemory = std::unique_ptr<std::uint8_t, Detach>;

// The image each monitor's rows are packed into, and its way to the server,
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
    if (shared_ != nullptr) xcb_shm_detach(c_, segment_);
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
    void* const memory = shmat(id, nullptr, 0);
    SharedMemory mapped(memory != reinterpret_cast<void*>(-1) ? static_cast<std::uint8_t*>(memory) : nullptr);
    const xcb_shm_seg_t segment = xcb_generate_id(c_);
    const Reply<xcb_generic_error_t> error(
        mapped != nullptr
            ? xcb_request_check(c_, xcb_shm_attach_checked(c_, segment, static_cast<std::uint32_t>(id), 1))
            : nullptr);
    // Marked for removal at once: it goes with the last of us and the
    // server to let go of it, however this process ends.
    shmctl(id, IPC_RMID, nullptr);
    if (mapped == nullptr || error != nullptr) return false;
    shared_ = std::move(mapped);
    segment_ = segment;
    image_ = shared_.get();
    PrefaultForWriting(image_, bytes);
    return true;
  }

  void Send() {
    const auto width = static_cast<std::uint16_t>(area_.width);
    const auto rows = static_cast<std::uint16_t>(filled_);
    const auto x = static_cast<std::int16_t>(area_.x), y = static_cast<std::int16_t>(area_.y + top_);
    if (shared_ != nullptr) {
      xcb_shm_put_image(c_, pixmap_, gc_, width, rows, 0, 0, width, rows, x, y, depth_, XCB_IMAGE_FORMAT_Z_PIXMAP,
                        0, segment_, static_cast<std::uint32_t>(image_ - shared_.get()));
      // The answer to this comes once the server has copied the band.
      done_[band_] = xcb_get_input_focus(c_);
      pending_[band_] = true;
      band_ ^= 1;
      image_ = shared_.get() + bandBytes_ * band_;
      if (pending_[band_]) {
        const Reply<xcb_get_input_focus_reply_t> copied(xcb_get_input_focus_reply(c_, done_[band_], nullptr));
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
  SharedMemory shared_;
  xcb_shm_seg_t segment_ = 0;
  int band_ = 0;
  std::array<xcb_get_input_focus_cookie_t, 2> done_{};
  std::array<bool, 2> pending_{};
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint8_t* image_ = nullptr;
  Rect area_{};
  int rowsPerBand_ = 0, top_ = 0, filled_ = 0;
};

// Made fast on purpose: the rows of a picture that needs no decoding go from
// the file into the image that is sent (BENCHMARKS.md, "Whole run on a bare
// X11 root"). Read in blocks that stay in the processor's cache, with no
// decoded copy of the picture in between. False when the file stops short
// while being read (changed under us): the rows sent so far are then drawn
// over, and gdk-pixbuf says what is wrong with it.
bool UploadStored(const StoredPicture& stored, const Rect& area, const RowPacker& pack, ImageSender& image) {
  const BitmapHeader& header = *stored.header;
  const int fd = stored.file.get();
  const bool bottomUp = !header.topDown;
  const std::size_t stride = header.rowBytes;
  const int rowsPerRead = std::max(1, static_cast<int>((256u << 10) / stride));
  const std::unique_ptr<std::uint8_t[]> block(
      new std::uint8_t[stride * static_cast<std::size_t>(std::min(rowsPerRead, area.height))]);
  image.Begin(area);
  for (int top = 0; top < area.height; top += rowsPerRead) {
    const int rows = std::min(rowsPerRead, area.height - top);
    // The file rows of screen rows top .. top + rows - 1, in file order.
    const int first = bottomUp ? area.height - top - rows : top;
    const std::size_t bytes = stride * static_cast<std::size_t>(rows);
    const auto at = static_cast<off_t>(header.pixelOffset + stride * static_cast<std::size_t>(first));
    if (pread(fd, block.get(), bytes, at) != static_cast<ssize_t>(bytes)) {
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

// The rows of a decoded picture of the area's size.
void UploadDecoded(const GdkPixbuf* picture, const Rect& area, const RowPacker& pack, ImageSender& image) {
  const guint8* pixels = gdk_pixbuf_read_pixels(picture);
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(picture));
  const Layout layout = gdk_pixbuf_get_has_alpha(picture) ? Layout::kRgba : Layout::kRgb;
  image.Begin(area);
  for (int row = 0; row < area.height; ++row) {
    pack(pixels + stride * static_cast<std::size_t>(row), layout, area.width, image.NextRow());
  }
  image.End();
}

// A new pixmap of the screen's size with the picture on each monitor and
// black elsewhere; none, with the reason, when anything fails.
Result DrawPicture(const Display& display, const std::vector<Rect>& monitors, const std::string& path,
                   xcb_pixmap_t& pixmap) {
  xcb_connection_t* const c = display.c.get();
  const xcb_screen_t* screen = display.screen;
  pixmap = xcb_generate_id(c);
  const Reply<xcb_generic_error_t> failure(xcb_request_check(
      c, xcb_create_pixmap_checked(c, screen->root_depth, pixmap, screen->root, screen->width_in_pixels,
                                   screen->height_in_pixels)));
  if (failure != nullptr) {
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
    const StoredPicture stored(path);
    Pixbuf picture;
    for (const Rect& monitor : monitors) {
      if (NeedsNoDecoding(stored, monitor) && UploadStored(stored, monitor, pack, image)) continue;
      if (picture == nullptr) result = Decode(path, picture);
      if (result.outcome != Outcome::kApplied) break;
      Pixbuf scaled;
      result = Scale(picture.get(), monitor, scaled);
      if (result.outcome != Outcome::kApplied) break;
      UploadDecoded(scaled != nullptr ? scaled.get() : picture.get(), monitor, pack, image);
    }
  }
  xcb_free_gc(c, gc);
  if (result.outcome != Outcome::kApplied) {
    xcb_free_pixmap(c, pixmap);
    pixmap = XCB_NONE;
  }
  return result;
}

// ---- Step 6: hand over the root pixmap --------------------------------------

// The pixmap a root-pixmap atom names, or none.
xcb_pixmap_t NamedPixmap(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
  const Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
  if (reply != nullptr && reply->type == XCB_ATOM_PIXMAP && reply->format == 32 &&
      xcb_get_property_value_length(reply.get()) == 4) {
    return *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(reply.get()));
  }
  return XCB_NONE;
}

// The root-pixmap convention: a setter whose pixmap both atoms name kept it
// alive past its exit, and the next setter frees it. The server is held so
// that no other setter runs in between. `pixmap` then belongs to the server
// for good; on failure it is freed.
Result HandOver(const Display& display, const std::string& name, xcb_pixmap_t pixmap) {
  xcb_connection_t* const c = display.c.get();
  const xcb_window_t root = display.screen->root;
  std::array<xcb_intern_atom_cookie_t, 2> cookies{};
  const std::array<std::string_view, 2> names = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
  }
  std::array<xcb_atom_t, 2> atoms{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
    atoms[i] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  const auto [rootAtom, setrootAtom] = atoms;
  if (rootAtom == XCB_ATOM_NONE || setrootAtom == XCB_ATOM_NONE) {
    xcb_free_pixmap(c, pixmap);
    return {Outcome::kFailed, "the X server refused the root-pixmap atoms"};
  }
  xcb_grab_server(c);
  const xcb_pixmap_t previous = NamedPixmap(c, root, rootAtom);
  const bool previousKept =
      previous != XCB_NONE && previous != pixmap && NamedPixmap(c, root, setrootAtom) == previous;
  xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(c, 0, root, 0, 0, 0, 0);
  if (previousKept) xcb_kill_client(c, previous);
  for (const xcb_atom_t atom : atoms) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  }
  xcb_ungrab_server(c);
  xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
  // A round trip: every request above has reached the server when it answers.
  const Reply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (xcb_connection_has_error(c)) {
    return {Outcome::kFailed, "the connection to the X display \"" + name + "\" broke"};
  }
  return {Outcome::kApplied, {}};
}

Result SetRoot(const std::string& path, const std::string& name) {
  Display display;
  Result result = Connect(name, display);
  if (result.outcome != Outcome::kApplied) return result;
  const std::vector<Rect> monitors = FindMonitors(display);
  xcb_pixmap_t pixmap = XCB_NONE;
  result = DrawPicture(display, monitors, path, pixmap);
  if (result.outcome != Outcome::kApplied) return result;
  return HandOver(display, name, pixmap);
}

// ---- The layout of a display ------------------------------------------------

// Ends the connection `fd` at the deadline, unless it goes first: a server
// that took the connection and then stops answering (held by another
// client's grab, stopped) ends the calls waiting on it.
class Watchdog {
 public:
  explicit Watchdog(int fd)
      : thread_([this, fd] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::seconds(kX11DeadlineSeconds), [this] { return done_; })) {
            shutdown(fd, SHUT_RDWR);
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// The output names of the monitors: the RandR 1.5 monitors in the server's
// order, each named after its first output ("" for one made without an
// output); the whole screen, unnamed, where RandR is older or missing.
std::vector<std::string> MonitorOutputs(xcb_connection_t* c, xcb_window_t root) {
  std::vector<std::string> names;
  if (const Reply<xcb_randr_get_monitors_reply_t> reply = RandrMonitors(c, root); reply != nullptr) {
    for (auto m = xcb_randr_get_monitors_monitors_iterator(reply.get()); m.rem; xcb_randr_monitor_info_next(&m)) {
      std::string name;
      if (xcb_randr_monitor_info_outputs_length(m.data) > 0) {
        const xcb_randr_output_t output = xcb_randr_monitor_info_outputs(m.data)[0];
        const Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
        if (info != nullptr) {
          name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                      static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        }
      }
      names.push_back(name);
    }
  }
  if (names.empty()) names.emplace_back();
  return names;
}

// _NET_NUMBER_OF_DESKTOPS on the root window; 0 where it is not set.
int Workspaces(xcb_connection_t* c, xcb_window_t root) {
  constexpr std::string_view kName = "_NET_NUMBER_OF_DESKTOPS";
  const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(kName.size()), kName.data()), nullptr));
  if (atom == nullptr || atom->atom == XCB_ATOM_NONE) return 0;
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
  if (reply == nullptr || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) return 0;
  const std::uint32_t count = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // A count no window manager announces is no count.
  return count <= 1024 ? static_cast<int>(count) : 0;
}

Result DescribeDisplay(const std::string& name, std::vector<std::string>& monitors, int& workspaces) {
  Display display;
  Result result = Open(name, display);
  if (result.outcome != Outcome::kApplied) return result;
  xcb_connection_t* const c = display.c.get();
  const Watchdog watchdog(xcb_get_file_descriptor(c));
  monitors = MonitorOutputs(c, display.screen->root);
  workspaces = Workspaces(c, display.screen->root);
  if (xcb_connection_has_error(c)) {
    return {Outcome::kUnavailable, "the X display \"" + name + "\" stopped answering"};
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
  // Handed to the caller, who frees it (x11_module.h).
  *reason = result.reason.empty() ? nullptr : strdup(result.reason.c_str());
  return static_cast<int>(result.outcome);
}

extern "C" __attribute__((visibility("default"))) int velmuro_x11_describe_display(const char* display,
                                                                                  char** monitors,
                                                                                  int* workspaces,
                                                                                  char** reason) {
  using namespace platform::wallpaper;
  static_assert(std::is_same_v<decltype(&velmuro_x11_describe_display), X11DescribeDisplay>);
  std::vector<std::string> names;
  int count = 0;
  const Result result = DescribeDisplay(display, names, count);
  std::string lines;
  for (const std::string& name : names) lines += name + "\n";
  // Handed to the caller, who frees them (x11_module.h).
  *monitors = result.outcome == Outcome::kApplied ? strdup(lines.c_str()) : nullptr;
  *workspaces = count;
  *reason = result.reason.empty() ? nullptr : strdup(result.reason.c_str());
  return static_cast<int>(result.outcome);
}
