#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "support/EcsFixture.h"

namespace orvo::test {
namespace {

using Lights = Component<LightComponent>;
using Anims = Component<AnimationComponent>;
using Transforms = Component<TransformComponent>;

static_assert(std::is_nothrow_move_constructible_v<AnimationLayer>);
static_assert(std::is_nothrow_move_assignable_v<AnimationLayer>);
static_assert(!std::is_copy_constructible_v<AnimationLayer>);
static_assert(std::is_nothrow_move_constructible_v<AnimationComponent>);
static_assert(std::is_nothrow_move_assignable_v<AnimationComponent>);
static_assert(!std::is_copy_constructible_v<AnimationComponent>);
static_assert(std::is_nothrow_move_constructible_v<TransformComponent>);
static_assert(!std::is_copy_constructible_v<TransformComponent>);
static_assert(sizeof(Component<LightComponent>) == 2 * sizeof(void*), "a handle is two words");

using PoolTest = EcsTest;

void MakeEntitiesUpToForModel(u32 id) {
  while (entityAllocator.numInUse <= id) Entity::Create();
}

// Every invariant that ties the two maps and the ranges together.
template <typename T>
void ExpectPoolConsistent() {
  using P = Component<T>;
  ASSERT_LE(P::numActive + P::numInactive, P::count);
  ASSERT_LE(P::count, kMaxEntities);
  for (u32 p = 0; p < P::count; ++p) {
    const u32 e = P::indexToEntity[p];
    ASSERT_LT(e, kMaxEntities) << "position " << p;
    EXPECT_EQ(p, P::entityToIndex[e]) << "position " << p;
    EXPECT_EQ(e, P::components[p].entity.id) << "position " << p;
  }
  for (u32 p = P::count; p < kMaxEntities; ++p) ASSERT_EQ(kMaxEntities, P::indexToEntity[p]);
}

TEST_F(PoolTest, EntityIdsCountUpAndTheAliveTestBoundsTheId) {
  EXPECT_EQ(0u, Entity::Create().id);
  EXPECT_EQ(1u, Entity::Create().id);
  const Entity e2 = Entity::Create();
  EXPECT_EQ(2u, e2.id);
  EXPECT_TRUE(e2);
  EXPECT_EQ(1, entityFlags[2]);
  EXPECT_EQ(0, entityFlags[3]);
  EXPECT_FALSE(Entity(3));  // not handed out yet
  EXPECT_FALSE(Entity(kMaxEntities));
  EXPECT_FALSE(Entity(kMaxEntities + 100));
  EXPECT_FALSE(Entity());
  EXPECT_FALSE(Entity(kMaxEntities).GetComponent<LightComponent>());
}

TEST_F(PoolTest, FullEntityTableGivesNoEntity) {
  for (u32 i = 0; i < kMaxEntities; ++i) ASSERT_EQ(i, Entity::Create().id);
  EXPECT_EQ(kMaxEntities, Entity::Create().id);
  EXPECT_EQ(kMaxEntities, Entity::Create().id);
  EXPECT_EQ(kMaxEntities, entityAllocator.numInUse);
}

TEST_F(PoolTest, ClearZeroesFlagsButKeepsIds) {
  MakeEntitiesUpTo(4);
  ASSERT_EQ(0, ComponentRegistry::Clear());
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(0, entityFlags[i]);
  EXPECT_TRUE(Entity(4));
  EXPECT_EQ(5u, Entity::Create().id);
}

TEST_F(PoolTest, PositionsAfterCreateClearAndCollect) {
  MakeEntitiesUpTo(12);
  Lights::Create(7);
  Lights::Create(3);
  Lights::Create(9);
  EXPECT_EQ(0u, PositionOf<LightComponent>(7));
  EXPECT_EQ(1u, PositionOf<LightComponent>(3));
  EXPECT_EQ(2u, PositionOf<LightComponent>(9));
  EXPECT_EQ(3u, Lights::count);
  EXPECT_EQ(3u, Lights::numActive);

  Lights::Clear();
  EXPECT_EQ(3u, Lights::count);
  EXPECT_EQ(0u, Lights::numActive);
  Lights::CollectDestroyed();
  EXPECT_EQ(0u, Lights::count);
  EXPECT_EQ(kNoIndex, PositionOf<LightComponent>(7));

  Lights::Create(12);
  EXPECT_EQ(0u, PositionOf<LightComponent>(12));
  EXPECT_EQ(1u, Lights::count);
  EXPECT_EQ(1u, Lights::numActive);
  ExpectPoolConsistent<LightComponent>();
}

TEST_F(PoolTest, HandlesReadClearedRecordsUntilCollection) {
  MakeEntitiesUpTo(3);
  std::vector<Lights> handles;
  for (u32 e = 0; e < 4; ++e) {
    handles.push_back(Lights::Create(e));
    handles.back()->range = 10.0f + e;
  }
  ComponentRegistry::Clear();
  for (u32 e = 0; e < 4; ++e) {
    ASSERT_TRUE(handles[e]);
    EXPECT_EQ(10.0f + e, handles[e]->range);
    EXPECT_EQ(e, handles[e]->entity.id);
  }
  ComponentRegistry::CollectDestroyed();
  EXPECT_EQ(0u, Lights::count);
  for (const Lights& h : handles) EXPECT_FALSE(h);
}

TEST_F(PoolTest, HandlesFollowRecordsThroughSwaps) {
  MakeEntitiesUpTo(5);
  std::vector<Lights> handles;
  for (u32 e = 0; e < 6; ++e) {
    handles.push_back(Lights::Create(e));
    handles.back()->intensity = static_cast<f32>(e);
  }
  // Destroying active records swaps others around; a Create after that swaps again.
  Lights::Destroy(1);
  Lights::Destroy(4);
  EXPECT_EQ(4u, Lights::numActive);
  EXPECT_EQ(6u, Lights::count);
  const Entity late = Entity::Create();
  const Lights lateHandle = Lights::Create(late);
  lateHandle->intensity = 99.0f;
  ExpectPoolConsistent<LightComponent>();
  for (u32 e = 0; e < 6; ++e) {
    ASSERT_TRUE(handles[e]);
    EXPECT_EQ(static_cast<f32>(e), handles[e]->intensity);
  }
  // The new record ends the active range; the destroyed ones follow it.
  EXPECT_EQ(4u, PositionOf<LightComponent>(late));
  EXPECT_GE(PositionOf<LightComponent>(1), Lights::numActive);
  EXPECT_GE(PositionOf<LightComponent>(4), Lights::numActive);

  Lights::CollectDestroyed();
  EXPECT_FALSE(handles[1]);
  EXPECT_FALSE(handles[4]);
  EXPECT_EQ(5u, Lights::count);
  for (u32 e : {0u, 2u, 3u, 5u}) EXPECT_EQ(static_cast<f32>(e), handles[e]->intensity);
  EXPECT_EQ(99.0f, lateHandle->intensity);
  ExpectPoolConsistent<LightComponent>();
}

TEST_F(PoolTest, DestroyMovesAnActiveRecordToTheFirstDestroyedPosition) {
  MakeEntitiesUpTo(3);
  for (u32 e = 0; e < 3; ++e) Lights::Create(e);
  Lights::Destroy(0);
  EXPECT_EQ(2u, Lights::numActive);
  EXPECT_EQ(2u, PositionOf<LightComponent>(0));
  EXPECT_EQ(0u, PositionOf<LightComponent>(2));  // the last active record filled the hole
  EXPECT_EQ(1u, PositionOf<LightComponent>(1));

  // Destroying it again, or destroying entities without a record or not alive, changes nothing.
  Lights::Destroy(0);
  Lights::Destroy(3);
  Lights::Destroy(kMaxEntities);
  EXPECT_EQ(2u, Lights::numActive);
  EXPECT_EQ(3u, Lights::count);
  ExpectPoolConsistent<LightComponent>();
}

TEST_F(PoolTest, CreateWhileRecordsWaitForCollection) {
  MakeEntitiesUpTo(4);
  for (u32 e = 0; e < 4; ++e) Lights::Create(e);
  Lights::Clear();  // all four destroyed, at 0..3
  Lights::Create(4);
  EXPECT_EQ(0u, PositionOf<LightComponent>(4));  // end of the (empty) active range
  EXPECT_EQ(4u, PositionOf<LightComponent>(0));  // the first destroyed moved to the end
  EXPECT_EQ(1u, Lights::numActive);
  EXPECT_EQ(5u, Lights::count);
  ExpectPoolConsistent<LightComponent>();

  Lights::CollectDestroyed();
  EXPECT_EQ(1u, Lights::count);
  EXPECT_EQ(0u, PositionOf<LightComponent>(4));
  ExpectPoolConsistent<LightComponent>();
}

TEST_F(PoolTest, CreateKeepsTheInactiveRange) {
  MakeEntitiesUpTo(4);
  for (u32 e = 0; e < 4; ++e) Lights::Create(e);
  // Nothing in the engine deactivates records yet; put entity 2 in the inactive range and 3 in
  // the destroyed one by hand.
  Lights::numActive = 2;
  Lights::numInactive = 1;
  Lights::Create(4);
  EXPECT_EQ(3u, Lights::numActive);
  EXPECT_EQ(1u, Lights::numInactive);
  EXPECT_EQ(2u, PositionOf<LightComponent>(4));
  EXPECT_EQ(3u, PositionOf<LightComponent>(2));  // still inactive
  EXPECT_EQ(4u, PositionOf<LightComponent>(3));  // still destroyed
  ExpectPoolConsistent<LightComponent>();

  Lights::Destroy(2);  // inactive -> destroyed
  EXPECT_EQ(0u, Lights::numInactive);
  EXPECT_EQ(3u, Lights::numActive);
  EXPECT_GE(PositionOf<LightComponent>(2), 3u);
  ExpectPoolConsistent<LightComponent>();
}

TEST_F(PoolTest, CreateOnADestroyedRecordReturnsItUnchanged) {
  MakeEntitiesUpTo(1);
  const Lights h = Lights::Create(1);
  h->range = 7.0f;
  Lights::Clear();
  const Lights again = Lights::Create(1);
  ASSERT_TRUE(again);
  EXPECT_EQ(7.0f, again->range);
  EXPECT_EQ(0u, Lights::numActive);  // not revived
  EXPECT_EQ(1u, Lights::count);
  Lights::CollectDestroyed();
  EXPECT_FALSE(again);
  EXPECT_EQ(0u, Lights::count);
}

TEST_F(PoolTest, AddComponentCreatesOnceAndEarlierHandlesBecomeValid) {
  const Entity e = Entity::Create();
  const Lights early = e.GetComponent<LightComponent>();
  EXPECT_FALSE(early);
  const Lights added = e.AddComponent<LightComponent>();
  ASSERT_TRUE(added);
  EXPECT_TRUE(early);
  added->spotAngle = 30.0f;
  const Lights second = e.AddComponent<LightComponent>();
  EXPECT_EQ(added.indexPtr, second.indexPtr);
  EXPECT_EQ(30.0f, early->spotAngle);
  EXPECT_EQ(1u, Lights::count);
}

TEST_F(PoolTest, RecordsOfEntitiesNotAliveAreUnreachable) {
  // A record made for an id that was never handed out exists, but no handle reaches it.
  const Lights h = Lights::Create(50);
  EXPECT_EQ(nullptr, h.indexPtr);
  EXPECT_FALSE(h);
  EXPECT_EQ(1u, Lights::count);
  EXPECT_FALSE(Entity(50).GetComponent<LightComponent>());
}

TEST_F(PoolTest, FullPoolAndNullHandles) {
  for (u32 i = 0; i < kMaxEntities; ++i) ASSERT_TRUE(Lights::Create(Entity::Create()));
  EXPECT_EQ(kMaxEntities, Lights::count);
  // Every entity now has its record: Create hands each back rather than failing.
  EXPECT_EQ(&Lights::entityToIndex[17], Lights::Create(17).indexPtr);
  EXPECT_EQ(kMaxEntities, Lights::count);
  ExpectPoolConsistent<LightComponent>();

  const Lights null = Lights::Null();
  EXPECT_EQ(nullptr, null.indexPtr);
  EXPECT_EQ(kMaxEntities, null.entity);
  EXPECT_FALSE(null);
  const Lights defaulted;
  EXPECT_EQ(0u, defaulted.entity);
  EXPECT_FALSE(defaulted);
}

TEST_F(PoolTest, DefaultRecordsFillEveryPosition) {
  const Entity e = Entity::Create();
  // Leftover records past count carry no entity and the type's defaults.
  EXPECT_EQ(kMaxEntities, Component<CameraComponent>::components[10].entity.id);
  EXPECT_EQ(kMaxEntities, Component<PhysicsComponent>::components[4095].entity.id);
  ASSERT_EQ(1u, Anims::components[0].layers.size());
  EXPECT_EQ(kMaxEntities, Transforms::components[3].parent.entity);

  const auto a = e.AddComponent<AnimationComponent>();
  EXPECT_EQ(e, a->entity);
  EXPECT_EQ(nullptr, a->model);
  EXPECT_EQ(0x1FFFFu, a->boneMatricesBuffer.Value());
  EXPECT_EQ(0u, a->boneMatricesSize);
  ASSERT_EQ(1u, a->layers.size());
  EXPECT_EQ("Base", a->layers[0].name);
  EXPECT_EQ(1.0f, a->layers[0].weight);
  EXPECT_EQ(kBlendOverride, a->layers[0].blendMode);
  EXPECT_TRUE(a->layers[0].boneMask.empty());
  EXPECT_TRUE(a->ikTargets.empty());

  const auto p = e.AddComponent<PhysicsComponent>();
  EXPECT_EQ(e, p->entity);
  EXPECT_EQ(nullptr, p->rigidBody);
  EXPECT_EQ(nullptr, p->collisionShape);
  EXPECT_EQ(nullptr, p->triangleMesh);
  EXPECT_EQ(kColliderBox, p->colliderType);
  EXPECT_EQ(glm::vec3(0.0f), p->center);
  EXPECT_EQ(glm::vec3(0.5f), p->size);
  EXPECT_FALSE(p->isStatic);
  EXPECT_FALSE(p->isKinematic);
  EXPECT_EQ(1.0f, p->mass);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(p->freezePosition[i]);
    EXPECT_FALSE(p->freezeRotation[i]);
  }
  EXPECT_EQ(glm::vec3(0.0f, -9.8f, 0.0f), p->gravity);
  EXPECT_EQ(glm::vec3(0.0f), p->lastPosition);
  const f32* q = &p->lastRotation.x;
  EXPECT_EQ(0.0f, q[0]);
  EXPECT_EQ(1.0f, q[3]);  // stored x, y, z, w
  EXPECT_FALSE(p->isColliding);
  EXPECT_TRUE(p->isDirty);

  const auto t = e.AddComponent<TransformComponent>();
  EXPECT_EQ(e, t->entity);
  EXPECT_FALSE(t->parent);
  EXPECT_EQ(kMaxEntities, t->parent.entity);
  EXPECT_TRUE(t->children.empty());
  EXPECT_TRUE(t->dirty);
  EXPECT_EQ(glm::vec3(1.0f), t->worldTransform.scale);
}

// With one record per entity and as many positions as entity ids, only a pool whose count was
// forced up can be full for an entity without a record; Create must then change nothing.
TEST_F(PoolTest, CreateOnAFullPoolReturnsTheNullHandle) {
  MakeEntitiesUpTo(5);
  Lights::count = kMaxEntities;
  const Lights h = Lights::Create(5);
  EXPECT_EQ(kMaxEntities, h.entity);
  EXPECT_EQ(nullptr, h.indexPtr);
  EXPECT_EQ(kMaxEntities, Lights::count);
  EXPECT_EQ(0u, Lights::numActive);
  EXPECT_EQ(kNoIndex, Lights::entityToIndex[5]);
  Lights::count = 0;
}

// A reused position gets a fresh default record, never the leftover one's values.
TEST_F(PoolTest, CreateAtACollectedPositionStartsFromDefaults) {
  MakeEntitiesUpTo(1);
  const auto p = Component<PhysicsComponent>::Create(0);
  p->isDirty = false;
  p->mass = 5.0f;
  p->colliderType = kColliderMesh;
  ComponentRegistry::Clear();
  ComponentRegistry::CollectDestroyed();
  const auto q = Component<PhysicsComponent>::Create(1);
  ASSERT_EQ(0u, PositionOf<PhysicsComponent>(1));
  EXPECT_TRUE(q->isDirty);
  EXPECT_EQ(1.0f, q->mass);
  EXPECT_EQ(kColliderBox, q->colliderType);
  EXPECT_EQ(glm::vec3(0.5f), q->size);
}

// Records that own heap storage: the storage must be released exactly once whatever the path
// (collection, reuse of the position, shutdown). Run under AddressSanitizer this shows double
// frees and leaks.
TEST_F(PoolTest, OwnedStorageIsReleasedExactlyOnce) {
  auto fill = [](Entity e) {
    auto a = e.AddComponent<AnimationComponent>();
    a->layers.emplace_back("Upper", 0.5f, kBlendAdditive);
    a->layers.back().boneMask = {3, 1};
    a->ikTargets.push_back(IKTarget{});
    auto t = e.AddComponent<TransformComponent>();
    for (u32 i = 0; i < 20; ++i) t->children.push_back(Transforms::Null());
  };
  const Entity e0 = Entity::Create();
  const Entity e1 = Entity::Create();
  fill(e0);
  fill(e1);
  ASSERT_EQ(0, ComponentRegistry::Clear());
  ComponentRegistry::CollectDestroyed();
  // Collected positions hold plain default records again.
  ASSERT_EQ(1u, Anims::components[0].layers.size());
  EXPECT_EQ("Base", Anims::components[0].layers[0].name);
  EXPECT_TRUE(Transforms::components[0].children.empty());
  EXPECT_EQ(kMaxEntities, Anims::components[0].entity.id);

  // Reuse both positions, then shut down with them live; then unload and quit from a cleared
  // state.
  const Entity e2 = Entity::Create();
  const Entity e3 = Entity::Create();
  fill(e2);
  fill(e3);
  EXPECT_EQ(0u, PositionOf<AnimationComponent>(e2));
  ASSERT_EQ(2u, e3.GetComponent<AnimationComponent>()->layers.size());
  EXPECT_EQ(1u, e3.GetComponent<AnimationComponent>()->layers[1].boneMask[1]);
  ASSERT_EQ(0, ComponentRegistry::Clear());
  ASSERT_EQ(0, ComponentRegistry::Shutdown());

  // And once more after a full restart of the registry: Init, fill, Clear, Shutdown.
  SetUp();
  const Entity e4 = Entity::Create();
  fill(e4);
  ASSERT_EQ(0, ComponentRegistry::Clear());
}

// Swaps move records with their storage; the layers of every entity stay with it.
TEST_F(PoolTest, OwnedStorageMovesWithItsRecord) {
  std::vector<Entity> es;
  for (u32 i = 0; i < 8; ++i) {
    es.push_back(Entity::Create());
    auto a = es.back().AddComponent<AnimationComponent>();
    for (u32 l = 0; l < i; ++l) a->layers.emplace_back("L", 0.0f, kBlendOverride);
  }
  Anims::Destroy(es[0]);
  Anims::Destroy(es[5]);
  Anims::Create(Entity::Create());
  Anims::CollectDestroyed();
  for (u32 i : {1u, 2u, 3u, 4u, 6u, 7u}) {
    EXPECT_EQ(i + 1, es[i].GetComponent<AnimationComponent>()->layers.size()) << i;
  }
  ExpectPoolConsistent<AnimationComponent>();
}

// Random sequences of every pool operation against a model of which range each entity's record
// is in. After every step: each position lies in the range its entity belongs to, handles are
// valid exactly while a record exists and read that entity's own record (with its owned storage),
// and Create appends to the active range without reordering the other active records.
enum class Range { kNone, kActive, kInactive, kDestroyed };

template <typename T>
class PoolModel {
 public:
  using P = Component<T>;
  explicit PoolModel(u32 numEntities) : range(numEntities, Range::kNone) {
    for (u32 i = 0; i < numEntities; ++i) handles.push_back(Entity(i).GetComponent<T>());
  }

  static void Tag(T& r, u32 e);
  static bool HasTag(const T& r, u32 e);

  void Create(u32 e) {
    const std::vector<u32> activeBefore = Active();
    const Component<T> h = P::Create(e);
    ASSERT_TRUE(h);
    ASSERT_EQ(&P::entityToIndex[e], h.indexPtr);
    if (range[e] != Range::kNone) {
      ASSERT_EQ(activeBefore, Active()) << "Create of an existing record changed the pool";
      return;
    }
    range[e] = Range::kActive;
    Tag(*h, e);
    std::vector<u32> expect = activeBefore;
    expect.push_back(e);
    ASSERT_EQ(expect, Active());
  }
  void Destroy(u32 e) {
    P::Destroy(e);
    if (range[e] == Range::kActive || range[e] == Range::kInactive) range[e] = Range::kDestroyed;
  }
  // Nothing in the engine deactivates; move the last active record into the inactive range.
  void DeactivateLast() {
    if (P::numActive == 0) return;
    range[P::indexToEntity[P::numActive - 1]] = Range::kInactive;
    --P::numActive;
    ++P::numInactive;
  }
  void Clear() {
    ASSERT_EQ(0, P::Clear());
    for (Range& r : range) {
      if (r == Range::kActive || r == Range::kInactive) r = Range::kDestroyed;
    }
  }
  void Collect() {
    P::CollectDestroyed();
    for (Range& r : range) {
      if (r == Range::kDestroyed) r = Range::kNone;
    }
  }

  void Check() const {
    u32 counts[4] = {};
    for (Range r : range) ++counts[static_cast<int>(r)];
    ASSERT_EQ(counts[1], P::numActive);
    ASSERT_EQ(counts[2], P::numInactive);
    ASSERT_EQ(counts[1] + counts[2] + counts[3], P::count);
    for (u32 p = 0; p < P::count; ++p) {
      const u32 e = P::indexToEntity[p];
      ASSERT_LT(e, range.size()) << "position " << p;
      ASSERT_EQ(p, P::entityToIndex[e]);
      const Range want = p < P::numActive                    ? Range::kActive
                         : p < P::numActive + P::numInactive ? Range::kInactive
                                                             : Range::kDestroyed;
      ASSERT_EQ(want, range[e]) << "entity " << e << " at position " << p;
    }
    // Positions past the model's entities are never used.
    for (u32 p = P::count; p < 2 * range.size(); ++p) ASSERT_EQ(kMaxEntities, P::indexToEntity[p]);
    for (u32 e = 0; e < range.size(); ++e) {
      ASSERT_EQ(range[e] != Range::kNone, static_cast<bool>(handles[e])) << "entity " << e;
      if (range[e] != Range::kNone) {
        ASSERT_TRUE(HasTag(*handles[e], e)) << "entity " << e;
      }
    }
  }

 private:
  std::vector<u32> Active() const {
    return std::vector<u32>(P::indexToEntity, P::indexToEntity + P::numActive);
  }
  std::vector<Range> range;
  std::vector<Component<T>> handles;  // made before any record exists
};

template <>
void PoolModel<TransformComponent>::Tag(TransformComponent& r, u32 e) {
  r.localTransform.translation.x = static_cast<f32>(e);
  r.children.assign(e % 4, TransformHandle(e, nullptr));
}
template <>
bool PoolModel<TransformComponent>::HasTag(const TransformComponent& r, u32 e) {
  return r.entity.id == e && r.localTransform.translation.x == static_cast<f32>(e) &&
         r.children.size() == e % 4 && (r.children.empty() || r.children[0].entity == e);
}
template <>
void PoolModel<AnimationComponent>::Tag(AnimationComponent& r, u32 e) {
  r.boneMatricesSize = e;
  for (u32 i = 0; i < e % 3; ++i) r.layers.emplace_back("L" + std::to_string(e), 0.5f, kBlendAdditive);
}
template <>
bool PoolModel<AnimationComponent>::HasTag(const AnimationComponent& r, u32 e) {
  if (r.entity.id != e || r.boneMatricesSize != e || r.layers.size() != 1 + e % 3) return false;
  for (size_t i = 1; i < r.layers.size(); ++i) {
    if (r.layers[i].name != "L" + std::to_string(e)) return false;
  }
  return r.layers[0].name == "Base";
}

template <typename T>
void RunRandomPoolOperations(u32 seed) {
  constexpr u32 kEntities = 40;
  MakeEntitiesUpToForModel(kEntities - 1);
  Component<T>::Clear();  // start from an empty pool
  Component<T>::CollectDestroyed();
  PoolModel<T> model(kEntities);
  std::mt19937 rng(seed);
  for (int step = 0; step < 3000; ++step) {
    const u32 e = rng() % kEntities;
    const u32 op = rng() % 100;
    if (op < 45) {
      model.Create(e);
    } else if (op < 75) {
      model.Destroy(e);
    } else if (op < 87) {
      model.DeactivateLast();
    } else if (op < 97) {
      model.Collect();
    } else {
      model.Clear();
    }
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "seed " << seed << " step " << step << " op " << op << " entity " << e;
      return;
    }
    model.Check();
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "seed " << seed << " step " << step << " op " << op << " entity " << e;
      return;
    }
  }
  // The last records are released by Shutdown (TearDown); AddressSanitizer checks it.
}

TEST_F(PoolTest, RangesStayExactUnderRandomOperations) {
  for (u32 seed = 1; seed <= 4; ++seed) {
    RunRandomPoolOperations<TransformComponent>(seed);
    RunRandomPoolOperations<AnimationComponent>(seed + 100);
  }
}

using PoolDeathTest = EcsTest;

TEST_F(PoolDeathTest, AccessThroughAnInvalidHandleAsserts) {
  const Entity e = Entity::Create();
  const Lights h = e.GetComponent<LightComponent>();
  EXPECT_DEATH(h->range = 1.0f, "Assertion failed: true == \\*this");
  EXPECT_DEATH(Lights::Null()->range = 1.0f, "true == \\*this");
}

TEST_F(PoolDeathTest, NoEntityNeverIndexesAPool) {
  EXPECT_DEATH(Lights::Create(kMaxEntities), "e.id < kMaxEntities");
}

TEST_F(PoolDeathTest, RegisteringANinthTypeAsserts) {
  ComponentRegistry::Register<LightComponent>();
  ComponentRegistry::Register<LightComponent>();
  EXPECT_EQ(8u, ComponentRegistry::numComponentTypes);
  EXPECT_DEATH(ComponentRegistry::Register<LightComponent>(),
               "numComponentTypes < kMaxComponentTypes");
  ComponentRegistry::numComponentTypes = 6;  // the extra slots pointed at the light pool again
}

}  // namespace
}  // namespace orvo::test
