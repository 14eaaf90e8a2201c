// The bitmaps that come with Velmuro, as the build tree holds them (the
// install copies them unchanged): each one a bitmap that every desktop's
// picture loader reads whole, at a size that fills a 16:9 screen, the set
// small enough to ship, and drawn the same at every build.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSet>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/wallpaper/bitmap_header.h"
#include "tests/support/home.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMostBytes = 10'000'000;

std::vector<fs::path> Bitmaps(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".bmp") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(ShippedBitmaps, AFewWithinTheSizeTheyMayTake) {
  const std::vector<fs::path> bitmaps = Bitmaps(VELMURO_BUILT_BITMAPS);
  EXPECT_GE(bitmaps.size(), 3u);
  EXPECT_LE(bitmaps.size(), 5u);
  std::uintmax_t total = 0;
  for (const fs::path& path : bitmaps) total += fs::file_size(path);
  EXPECT_LE(total, kMostBytes) << "the bitmaps take " << total << " bytes";
  // Nothing but bitmaps, which the folder scan would offer as wallpapers.
  for (const fs::directory_entry& entry : fs::directory_iterator(VELMURO_BUILT_BITMAPS)) {
    EXPECT_EQ(entry.path().extension(), ".bmp") << entry.path();
  }
}

TEST(ShippedBitmaps, EveryLoaderReadsThemWhole) {
  for (const fs::path& path : Bitmaps(VELMURO_BUILT_BITMAPS)) {
    SCOPED_TRACE(path.string());
    // Velmuro's own check before any desktop is given a path.
    EXPECT_TRUE(platform::wallpaper::IsBitmapFile(path.string()));

    // Qt's loader (KDE Plasma, LXQt).
    const QImage image(QString::fromStdString(path.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1920);
    EXPECT_EQ(image.height(), 1080);
    // A picture, not one colour: soft gradients use most of the palette.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
      for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    }
    EXPECT_GE(colours.size(), 100);

    // gdk-pixbuf (GNOME, Cinnamon, MATE, XFCE, LXDE, swaybg and Velmuro's
    // own bare-X11 setter), which must see the same pixels.
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << (error != nullptr ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), image.width());
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), image.height());
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    for (const auto& [x, y] : {std::pair{0, 0}, {1919, 0}, {960, 540}, {0, 1079}, {1919, 1079}, {333, 777}}) {
      const guchar* pixel = pixels + y * stride + x * channels;
      EXPECT_EQ(QColor(pixel[0], pixel[1], pixel[2]).rgb(), image.pixel(x, y) | 0xff000000u)
          << "at " << x << "," << y;
    }
    g_object_unref(pixbuf);
  }
}

// Built again, the script gives the same bytes: a rebuild or a package build
// elsewhere ships the same pictures.
TEST(ShippedBitmaps, DrawnTheSameEveryTime) {
  const testsupport::TempDir again("velmuro-bitmaps");
  ASSERT_TRUE(again.ok());
  const testsupport::Ran drawn = testsupport::Run({VELMURO_PYTHON, VELMURO_DRAW_BITMAPS, again.path()});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  const std::vector<fs::path> built = Bitmaps(VELMURO_BUILT_BITMAPS);
  ASSERT_EQ(Bitmaps(again.path()).size(), built.size());
  for (const fs::path& path : built) {
    EXPECT_TRUE(testsupport::ReadWhole(path.string()) ==
                testsupport::ReadWhole((fs::path(again.path()) / path.filename()).string()))
        << path.filename() << " differs when drawn again";
  }
}

}  // namespace
