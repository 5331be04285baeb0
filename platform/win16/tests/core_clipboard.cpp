// The clipboard: one opener at a time, the data owned by the clipboard and freed when emptied,
// CF_TEXT and CF_OEMTEXT each given from the other, a bitmap kept and (with --snapshot)
// written as a PNG.
#include <cstring>
#include <filesystem>
#include "core_paint_fixture.h"
#include "win16/memory.h"

namespace {

// The block has room for the text and its closing zero, so "no" takes 3 bytes, and it comes back
// unlocked. Once SetClipboardData accepts it the clipboard owns it; a test then keeps the handle
// only to compare it or to ask its size.
HGLOBAL text_block(const char* text) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (DWORD)std::strlen(text) + 1);
  std::strcpy((char*)GlobalLock(h), text);
  GlobalUnlock(h);
  return h;
}

class ClipboardTest : public PaintTest {
 protected:
  void configure(DesktopConfig& c) override { c.snapshot_dir = dir; }
};

TEST_F(ClipboardTest, OneOpenerAtATimeAndTextGivenInBothFormats) {
  HWND a = CreateWindow("STATIC", "a", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  HWND b = CreateWindow("STATIC", "b", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, text_block("no")), 0) << "not open";
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_FALSE(OpenClipboard(b));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), a);
  // Nothing is emptied between the two CF_TEXT calls, so the second block replaces the first. A
  // size of 0 shows that the old handle no longer stands for a block.
  HGLOBAL first = text_block("first");
  SetClipboardData(CF_TEXT, first);
  // The last byte is an accented letter whose code differs between the ANSI and OEM sets.
  // Conversion goes byte for byte, so the OEM text must still be 4 characters long.
  HGLOBAL text = text_block("Caf\xE9");
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
  EXPECT_EQ(GlobalSize(first), 0u) << "the replaced block is freed";
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_OEMTEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_EQ(GetClipboardData(CF_TEXT), 0) << "not open";
  // Opening the clipboard to read leaves the data and its owner alone, so b gets the very handle
  // that was set while a had it open.
  ASSERT_TRUE(OpenClipboard(b));
  EXPECT_EQ(GetClipboardData(CF_TEXT), text);
  HGLOBAL oem = GetClipboardData(CF_OEMTEXT);
  ASSERT_NE(oem, 0);
  EXPECT_EQ(std::strlen((const char*)GlobalLock(oem)), 4u);
  GlobalUnlock(oem);
  CloseClipboard();
  std::string seen;
  ASSERT_TRUE(desktop_clipboard_text(&seen));
  EXPECT_EQ(seen, "Caf\xE9");
  // Emptied by another window, the data goes and the owner changes.
  ASSERT_TRUE(OpenClipboard(b));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(GlobalSize(text), 0u);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(desktop_clipboard_text(&seen));
  EXPECT_EQ(GetClipboardOwner(), b);
}

int clip_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  HDC screen = GetDC(0);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 8);
  HGDIOBJ old = SelectObject(mem, bmp);
  // The left rectangle ends before x 8, so columns 0 to 7 turn black and 8 to 15 stay white; the
  // test samples x 2 and x 12.
  RECT all{0, 0, 16, 8}, left{0, 0, 8, 8};
  FillRect(mem, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
  FillRect(mem, &left, (HBRUSH)GetStockObject(BLACK_BRUSH));
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(0, screen);
  OpenClipboard(0);
  EmptyClipboard();
  // The program does not delete the bitmap, because it belongs to the clipboard from here on.
  SetClipboardData(CF_BITMAP, bmp);
  CloseClipboard();
  return 0;
}
DESKTOP_PROGRAM("CLIPBMP", clip_main);

TEST_F(ClipboardTest, ABitmapIsKeptAndTheDesktopWritesItWithItsSnapshots) {
  ASSERT_GE(WinExec("CLIPBMP", SW_SHOW), 32u);
  desktop_run_to_end();
  gdi::Surface s;
  ASSERT_TRUE(desktop_clipboard_bitmap(&s));
  ASSERT_EQ(s.width, 16);
  EXPECT_EQ(s.at(2, 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(s.at(12, 2) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_TRUE(std::filesystem::exists(dir + "/clipboard-0001.png"));
}

}  // namespace
