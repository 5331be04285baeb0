// A fresh GDI per test: a memory DC holding a colour bitmap of the given size, white.
#pragma once
#include <gtest/gtest.h>
#include "gdi/gdi.h"
#include "gdi/surface.h"

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi::reset_all();
    gdi::set_display(gdi::Display{});
  }
  void TearDown() override {
    if (dc_) {
      SelectObject(dc_, old_);
      DeleteDC(dc_);
      DeleteObject(bitmap_);
    }
    gdi::reset_all();
    gdi::set_display(gdi::Display{});
  }
  // A memory DC on a colour (or monochrome) bitmap of w x h, filled white.
  HDC canvas(int w, int h, bool mono = false) {
    dc_ = CreateCompatibleDC(0);
    bitmap_ = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(screen(), w, h);
    old_ = SelectObject(dc_, bitmap_);
    PatBlt(dc_, 0, 0, w, h, WHITENESS);
    return dc_;
  }
  // A DC on the display, for what needs a colour reference DC.
  HDC screen() {
    if (!screen_) screen_ = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    return screen_;
  }
  uint32_t px(int x, int y) { return gdi::dc_surface(dc_)->at(x, y); }

  HDC dc_ = 0;
  HDC screen_ = 0;
  HBITMAP bitmap_ = 0;
  HGDIOBJ old_ = 0;
};
