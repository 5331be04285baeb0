// The gtest fixture around the node harness.
#pragma once
#include <gtest/gtest.h>

#include "node_harness.h"

class NodeTest : public ::testing::Test {
 protected:
  NodeHarness h;
  void SetUp() override { h.start(1); }
  void TearDown() override { h.stop(); }
};
