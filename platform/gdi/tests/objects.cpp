// The object table: stock objects, selection, deletion rules and leaks.
#include "gdi_fixture.h"

using Objects = GdiTest;

TEST_F(Objects, StockObjectsAreSharedAndNeverDeleted) {
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  ASSERT_NE(white, 0);
  EXPECT_GE(white, 0x100);
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
  EXPECT_FALSE(DeleteObject(white));
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
  EXPECT_EQ(GetStockObject(99), 0);
  EXPECT_EQ(gdi::live_object_count(), 0);
}
