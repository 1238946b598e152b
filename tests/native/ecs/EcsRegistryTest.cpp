/*
 * Drives ComponentRegistry with stub functions in place of real pools, so that the sequence of
 * calls can be read back as a string. Each stub appends its digit to the shared calls string and
 * returns a fixed code; a test fills the slots, runs Init, Clear or Shutdown, and compares the
 * string. The last test registers real component types instead and looks at the table entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/EcsFixture.h"

namespace orvo::test {
namespace {

std::string calls;

// Each instantiation is a plain function with its own address, so it fits a table slot; it has no
// object to record into, hence the file-level string.
template <int N, i32 Result>
i32 Recording() {
  calls += std::to_string(N);
  return Result;
}

// Registry with hand-made operation tables, to see order and early stops.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ComponentRegistry::Shutdown());
    calls.clear();
  }
  void TearDown() override {
    // Dropping the count first keeps leftover stubs from being run by a later Shutdown. The flags
    // are freed by hand because a test may end without a successful Shutdown.
    ComponentRegistry::numComponentTypes = 0;
    delete[] entityFlags;
    entityFlags = nullptr;
  }
  static void Set(u32 slot, ComponentRegistry::ResultFunc f) {
    ComponentRegistry::initFuncs[slot] = f;
    ComponentRegistry::clearFuncs[slot] = f;
    ComponentRegistry::shutdownFuncs[slot] = f;
  }
};

TEST_F(RegistryTest, OperationsRunInRegistrationOrderAndStopAtTheFirstFailure) {
  ComponentRegistry::numComponentTypes = 3;
  Set(0, &Recording<0, 0>);
  Set(1, &Recording<1, 0>);
  Set(2, &Recording<2, 0>);
  EXPECT_EQ(0, ComponentRegistry::Init());
  EXPECT_EQ("012", calls);
  ASSERT_NE(nullptr, entityFlags);

  Set(1, &Recording<1, -7>);
  calls.clear();
  EXPECT_EQ(-7, ComponentRegistry::Clear());
  EXPECT_EQ("01", calls);

  // A failing shutdown keeps the flags and the registered types.
  calls.clear();
  EXPECT_EQ(-7, ComponentRegistry::Shutdown());
  EXPECT_EQ("01", calls);
  EXPECT_NE(nullptr, entityFlags);
  EXPECT_EQ(3u, ComponentRegistry::numComponentTypes);

  // The retry starts again at slot 0, so a shutdown function ahead of the failing one runs twice.
  Set(1, &Recording<1, 0>);
  calls.clear();
  EXPECT_EQ(0, ComponentRegistry::Shutdown());
  EXPECT_EQ("012", calls);
  EXPECT_EQ(nullptr, entityFlags);
  EXPECT_EQ(0u, ComponentRegistry::numComponentTypes);
}

TEST_F(RegistryTest, RegisterFillsTheNextSlotOfAllFiveTables) {
  ComponentRegistry::Register<CameraComponent>();
  ComponentRegistry::Register<TransformComponent>();
  EXPECT_EQ(2u, ComponentRegistry::numComponentTypes);
  EXPECT_EQ(&Component<TransformComponent>::Init, ComponentRegistry::initFuncs[1]);
  EXPECT_EQ(&Component<TransformComponent>::Shutdown, ComponentRegistry::shutdownFuncs[1]);
  EXPECT_EQ(&Component<TransformComponent>::Clear, ComponentRegistry::clearFuncs[1]);
  EXPECT_EQ(&Component<TransformComponent>::CollectDestroyed,
            ComponentRegistry::collectDestroyedFuncs[1]);
  EXPECT_EQ(&Component<TransformComponent>::Destroy, ComponentRegistry::destroyFuncs[1]);
  EXPECT_EQ(&Component<CameraComponent>::Init, ComponentRegistry::initFuncs[0]);
  ComponentRegistry::numComponentTypes = 0;
}

}  // namespace
}  // namespace orvo::test
