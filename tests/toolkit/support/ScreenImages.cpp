/*
 * Captures a rectangle of a display context's pixels into a Picture, and compares pictures with
 * stored golden PNG files. The pixels come either from the composed screen or from one of the
 * context's two layers. WritePng forces every pixel opaque on the way out, and ReadPng clears the
 * top byte on the way in, so alpha from the file never enters a comparison. When
 * SYNTH_TOOLKIT_REGOLDEN is "1", MatchesGolden rewrites the golden instead of comparing. On a
 * mismatch it leaves the actual image in the test temp folder, plus a diff image when the sizes
 * agree.
 */
#include "tests/toolkit/support/ScreenImages.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/BuildPaths.h"
#include "toolkit/uxDC.h"

namespace toolkit_test {

// A layer pixel outside the screen reads as 0, and so does every layer pixel before the context is
// initialised; with x0 = -2, columns 0 and 1 of the picture are 0. The Screen source passes each
// coordinate to ScreenPixel as it is.
Picture Snapshot(const uxDC& dc, Source source, int x0, int y0, int w, int h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.resize(std::size_t(w) * h);
  const int sw = dc.ScreenRect().width;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int X = x0 + x, Y = y0 + y;
      uint32_t v = 0;
      if (source == Source::Screen) {
        v = dc.ScreenPixel(X, Y);
      } else if (dc.IsInitialised() && X >= 0 && Y >= 0 && X < sw && Y < dc.ScreenRect().height) {
        const uint32_t* layer = source == Source::NormalLayer ? dc.NormalLayer() : dc.ExclusiveLayer();
        // A layer holds rows of the screen's width, so pixel (3, 2) on a 480-wide screen sits at
        // index 2*480+3 = 963.
        v = layer[std::size_t(Y) * sw + X];
      }
      p.pixels[std::size_t(y) * w + x] = v;
    }
  }
  return p;
}

bool WritePng(const std::string& path, const Picture& picture) {
  std::vector<uint32_t> bgra(picture.pixels.size());
  for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = picture.pixels[i] | 0xFF000000u;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(picture.width);
  png.height = static_cast<png_uint_32>(picture.height);
  png.format = PNG_FORMAT_BGRA;
  // A row stride of 0 lets libpng work out rows from the width.
  const bool ok = png_image_write_to_file(&png, path.c_str(), 0, bgra.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

bool ReadPng(const std::string& path, Picture* picture) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // The format is set after the header is read, so finish_read converts whatever the file holds
  // into 32-bit pixels.
  png.format = PNG_FORMAT_BGRA;
  picture->width = static_cast<int>(png.width);
  picture->height = static_cast<int>(png.height);
  picture->pixels.assign(std::size_t(png.width) * png.height, 0);
  const bool ok = png_image_finish_read(&png, nullptr, picture->pixels.data(), 0, nullptr) != 0;
  png_image_free(&png);
  for (uint32_t& v : picture->pixels) v &= 0xFFFFFFu;
  return ok;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const Picture& picture) {
  return MatchesGolden(std::string(build_paths::ToolkitSourceDir()) + "/golden", name, picture);
}

::testing::AssertionResult MatchesGolden(const std::string& folder, const std::string& name, const Picture& picture) {
  const std::string golden = folder + "/" + name + ".png";
  const char* regolden = std::getenv("SYNTH_TOOLKIT_REGOLDEN");
  // Only the exact value "1" rewrites; the picture then passes without being compared.
  if (regolden && std::strcmp(regolden, "1") == 0) {
    return WritePng(golden, picture) ? ::testing::AssertionSuccess() << "rewrote " << golden
                                     : ::testing::AssertionFailure() << "cannot write " << golden;
  }
  Picture expected;
  if (!ReadPng(golden, &expected)) return ::testing::AssertionFailure() << "cannot read " << golden;
  if (expected.width == picture.width && expected.height == picture.height && expected.pixels == picture.pixels) {
    return ::testing::AssertionSuccess();
  }
  // The actual image is written even when the size differs, so the mismatch can be looked at.
  const std::string out = ::testing::TempDir() + name;
  WritePng(out + ".actual.png", picture);
  if (expected.width == picture.width && expected.height == picture.height) {
    Picture diff = picture;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < diff.pixels.size(); ++i) {
      const bool d = picture.pixels[i] != expected.pixels[i];
      differing += d;
      // The diff image is white where a pixel differs and black elsewhere.
      diff.pixels[i] = d ? 0xFFFFFF : 0;
    }
    WritePng(out + ".diff.png", diff);
    return ::testing::AssertionFailure() << differing << " pixels differ from " << golden << "; see " << out
                                         << ".actual.png and .diff.png";
  }
  return ::testing::AssertionFailure() << "size " << picture.width << "x" << picture.height << " differs from "
                                       << golden << "; see " << out << ".actual.png";
}

}  // namespace toolkit_test
