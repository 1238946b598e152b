// The hierarchy update against its straightforward form (each record looks its parent up through
// its handle, then recurses into its children; scalar compositions), bit for bit, over random
// forests and over every kind of change between updates that replay a recorded walk.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/EcsFixture.h"
#include "support/HierarchyReference.h"

namespace orvo::test {
namespace {

glm::quat RandomRotation(std::mt19937& rng) {
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
  // Not normalised on purpose: the hierarchy takes any rotation.
  return QuatXYZW(u(rng), u(rng), u(rng), 1.0f + 0.5f * u(rng));
}

class HierarchyReference : public EcsTest {};

TEST_F(HierarchyReference, RandomForestsMatchBitForBit) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<f32> u(-2.0f, 2.0f);
  for (int round = 0; round < 20; ++round) {
    ComponentRegistry::Clear();
    ComponentRegistry::CollectDestroyed();
    const u32 n = 2 + static_cast<u32>(rng() % 300);
    std::vector<TransformHandle> nodes;
    for (u32 i = 0; i < n; ++i) {
      TransformHandle h = Entity::Create().AddComponent<TransformComponent>();
      h->localTransform.translation = glm::vec3(u(rng), u(rng), u(rng));
      h->localTransform.rotation = RandomRotation(rng);
      h->localTransform.scale = glm::vec3(1.0f + 0.25f * u(rng), 1.0f, 0.5f + 0.2f * u(rng));
      nodes.push_back(h);
    }
    // Links toward earlier records (a forest), some made twice, some moved to another parent,
    // some cut; chains, wide fans and mixtures depending on the round.
    for (u32 i = 1; i < n; ++i) {
      const u32 pick = rng() % 4;
      if (pick == 0) continue;
      const u32 parent = round % 3 == 0 ? i - 1 : static_cast<u32>(rng() % i);
      nodes[i]->SetParent(nodes[parent]);
      if (rng() % 8 == 0) nodes[i]->SetParent(nodes[parent]);  // a second entry
      if (rng() % 8 == 0) nodes[i]->SetParent(nodes[rng() % i]);
      if (rng() % 16 == 0) nodes[i]->SetParent(TransformHandle::Null());
    }
    // Pool moves: the links must follow them.
    for (int k = 0; k < 10; ++k) TransformHandle::Swap(rng() % n, rng() % n);

    std::vector<Transform> expected(kMaxEntities);
    std::vector<int> expectedVisits(kMaxEntities, 0), noVisits(kMaxEntities, 0);
    for (const TransformHandle& h : nodes)
      if (!h->parent) reference::UpdateTransform(*h, expected, expectedVisits);
    for (const TransformHandle& h : nodes) {
      if (!h->parent) h->UpdateTransform();
    }
    for (const TransformHandle& h : nodes) {
      ASSERT_EQ(0, std::memcmp(&expected[h->entity.id], &h->worldTransform, sizeof(Transform)))
          << "round " << round << " entity " << h->entity.id;
    }
    // An update started inside a tree gives the same values again.
    const TransformHandle& inner = nodes[n / 2];
    reference::UpdateTransform(*inner, expected, noVisits);
    inner->UpdateTransform();
    for (const TransformHandle& h : nodes)
      ASSERT_EQ(0, std::memcmp(&expected[h->entity.id], &h->worldTransform, sizeof(Transform)));
  }
}

// A record listed twice by its parent is recomputed twice; the values are those of one pass.
TEST_F(HierarchyReference, ADoubleEntryAndDeepChainsMatch) {
  std::vector<TransformHandle> chain;
  for (int i = 0; i < 200; ++i) {
    TransformHandle h = Entity::Create().AddComponent<TransformComponent>();
    h->localTransform.translation = glm::vec3(0.0f, 1.0f, 0.0f);
    h->localTransform.rotation = glm::angleAxis(0.02f * i, glm::normalize(glm::vec3(1, 2, 3)));
    if (!chain.empty()) h->SetParent(chain.back());
    chain.push_back(h);
  }
  chain[50]->SetParent(chain[49]);  // second entry in bone 49's list
  std::vector<Transform> expected(kMaxEntities);
  std::vector<int> visits(kMaxEntities, 0);
  reference::UpdateTransform(*chain[0], expected, visits);
  EXPECT_EQ(2, visits[chain[199]->entity.id]);
  chain[0]->UpdateTransform();
  for (const TransformHandle& h : chain)
    ASSERT_EQ(0, std::memcmp(&expected[h->entity.id], &h->worldTransform, sizeof(Transform)));
}

// Entries left in a list whose owner is no longer the record's parent: the record is composed with
// the parent its link names, whether the entry is the list's last (where a chain walk continues
// below it) or not; the updates run in both orders, with local changes in between.
TEST_F(HierarchyReference, StaleEntriesFollowTheParentLink) {
  auto make = [](f32 a) {
    TransformHandle h = Entity::Create().AddComponent<TransformComponent>();
    h->localTransform.translation = glm::vec3(a, 1.0f - a, 0.5f * a);
    h->localTransform.rotation = glm::angleAxis(a, glm::normalize(glm::vec3(1, 2, 3)));
    h->localTransform.scale = glm::vec3(1.0f + 0.1f * a, 1.0f, 0.9f);
    return h;
  };
  TransformHandle p = make(0.1f), q = make(0.2f), a = make(0.3f), x = make(0.4f),
                  b = make(0.5f), z = make(0.6f);
  a->SetParent(p);
  x->SetParent(p);
  x->SetParent(p);
  b->SetParent(p);
  z->SetParent(p);
  z->SetParent(p);
  x->SetParent(q);  // drops the first of x's entries: p lists a, x, b, z, z
  z->SetParent(q);  // p lists a, x, b, z: x inside, z last, both linked to q
  // Chains below the stale records and below a regular one.
  TransformHandle below = x, belowZ = z, belowB = b;
  for (int i = 0; i < 5; ++i) {
    TransformHandle n = make(0.7f + 0.1f * i);
    n->SetParent(below);
    below = n;
    TransformHandle m = make(0.2f * i);
    m->SetParent(belowZ);
    belowZ = m;
    TransformHandle k = make(0.3f * i);
    k->SetParent(belowB);
    belowB = k;
  }
  ASSERT_EQ(4u, p->children.size());
  ASSERT_EQ(x.entity, p->children[1].entity);
  ASSERT_EQ(z.entity, p->children[3].entity);

  std::vector<TransformHandle> all;
  for (u32 i = 0; i < TransformHandle::count; ++i)
    all.push_back(TransformHandle::HandleFor(Entity{TransformHandle::indexToEntity[i]}));
  for (int round = 0; round < 4; ++round) {
    const TransformHandle first = round % 2 == 0 ? p : q, second = round % 2 == 0 ? q : p;
    std::vector<Transform> expected(kMaxEntities);
    std::vector<int> visits(kMaxEntities, 0);
    for (const TransformHandle& h : all) expected[h.entity] = h->worldTransform;
    reference::UpdateTransform(*first, expected, visits);
    reference::UpdateTransform(*second, expected, visits);
    first->UpdateTransform();
    second->UpdateTransform();
    for (const TransformHandle& h : all) {
      ASSERT_EQ(0, std::memcmp(&expected[h.entity], &h->worldTransform, sizeof(Transform)))
          << "round " << round << " entity " << h.entity;
    }
    // Changes between updates: q moves (no update of p's tree follows), a record is moved.
    q->localTransform.translation += glm::vec3(0.25f, 0.0f, -0.5f);
    TransformHandle::Swap(*x.indexPtr, *p.indexPtr);
  }
}

// A parent collected on its own leaves the record a root; its subtree follows from there.
TEST_F(HierarchyReference, ACollectedParentLeavesARoot) {
  TransformHandle parent = Entity::Create().AddComponent<TransformComponent>();
  parent->localTransform.translation = glm::vec3(5.0f, 0.0f, 0.0f);
  std::vector<TransformHandle> chain;
  for (int i = 0; i < 4; ++i) {
    TransformHandle h = Entity::Create().AddComponent<TransformComponent>();
    h->localTransform.translation = glm::vec3(0.0f, 1.0f + i, 0.0f);
    h->localTransform.rotation = glm::angleAxis(0.3f * i, glm::vec3(0, 0, 1));
    h->SetParent(chain.empty() ? parent : chain.back());
    chain.push_back(h);
  }
  TransformHandle::Destroy(Entity{parent.entity});
  TransformHandle::CollectDestroyed();
  ASSERT_FALSE(chain[0]->parent);
  chain[0]->UpdateTransform();
  std::vector<Transform> expected(kMaxEntities);
  std::vector<int> visits(kMaxEntities, 0);
  reference::UpdateTransform(*chain[0], expected, visits);
  EXPECT_EQ(0, std::memcmp(&chain[0]->localTransform, &chain[0]->worldTransform, sizeof(Transform)));
  for (const TransformHandle& h : chain)
    ASSERT_EQ(0, std::memcmp(&expected[h.entity], &h->worldTransform, sizeof(Transform)));
}

// Updates repeated over a forest that changes in every way between them (local values, links,
// second entries and the stale entries they leave, pool moves, new records), so that recorded
// walks are replayed, and must be dropped, at every turn.
TEST_F(HierarchyReference, RecordedWalksFollowEveryChange) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<f32> u(-2.0f, 2.0f);
  std::vector<TransformHandle> nodes;
  auto make = [&] {
    TransformHandle h = Entity::Create().AddComponent<TransformComponent>();
    h->localTransform.translation = glm::vec3(u(rng), u(rng), u(rng));
    h->localTransform.rotation = RandomRotation(rng);
    h->localTransform.scale = glm::vec3(1.0f + 0.25f * u(rng), 1.0f, 0.5f + 0.2f * u(rng));
    nodes.push_back(h);
    // Toward an earlier record, so that the links stay a forest.
    if (nodes.size() > 1 && rng() % 5 != 0) h->SetParent(nodes[rng() % (nodes.size() - 1)]);
  };
  for (int i = 0; i < 150; ++i) make();
  for (int step = 0; step < 600; ++step) {
    const u32 i = 1 + static_cast<u32>(rng() % (nodes.size() - 1));
    switch (rng() % 6) {
      case 0: nodes[i]->localTransform.translation += glm::vec3(u(rng), 0.0f, u(rng)); break;
      case 1: nodes[i]->localTransform.rotation = RandomRotation(rng); break;
      case 2:
        nodes[i]->SetParent(rng() % 6 == 0 ? TransformHandle::Null() : nodes[rng() % i]);
        break;
      case 3: if (nodes[i]->parent) nodes[i]->SetParent(nodes[i]->parent); break;  // a second entry
      case 4: TransformHandle::Swap(rng() % nodes.size(), rng() % nodes.size()); break;
      case 5: if (nodes.size() < 400) make(); break;
    }
    std::vector<Transform> expected(kMaxEntities);
    std::vector<int> visits(kMaxEntities, 0);
    for (const TransformHandle& h : nodes) expected[h.entity] = h->worldTransform;
    // Roots and inner records, some twice in a row.
    std::vector<TransformHandle> updated;
    for (int k = 0; k < 4; ++k) {
      const TransformHandle& h = nodes[rng() % nodes.size()];
      updated.push_back(h);
      if (rng() % 2 == 0) updated.push_back(h);
    }
    for (const TransformHandle& h : updated) reference::UpdateTransform(*h, expected, visits);
    for (const TransformHandle& h : updated) h->UpdateTransform();
    for (const TransformHandle& h : nodes) {
      ASSERT_EQ(0, std::memcmp(&expected[h.entity], &h->worldTransform, sizeof(Transform)))
          << "step " << step << " entity " << h.entity;
    }
  }
}

// More walks than the recordings hold: an update on every record of a long chain, bottom up and
// top down, twice. The walks left unrecorded run as they are and give the same values.
TEST_F(HierarchyReference, WalksBeyondTheRecordingsRoomStayRight) {
  std::vector<TransformHandle> chain;
  for (int i = 0; i < 600; ++i) {
    TransformHandle h = Entity::Create().AddComponent<TransformComponent>();
    h->localTransform.translation = glm::vec3(0.01f * i, 1.0f, 0.0f);
    h->localTransform.rotation = glm::angleAxis(0.01f * i, glm::normalize(glm::vec3(3, 2, 1)));
    if (!chain.empty()) h->SetParent(chain.back());
    chain.push_back(h);
  }
  std::vector<Transform> expected(kMaxEntities);
  std::vector<int> visits(kMaxEntities, 0);
  for (int pass = 0; pass < 4; ++pass) {
    for (int k = 0; k < 600; ++k) {
      const TransformHandle& h = chain[pass % 2 == 0 ? 599 - k : k];
      h->localTransform.scale = glm::vec3(1.0f + 0.001f * (pass + k % 7));
      reference::UpdateTransform(*h, expected, visits);
      h->UpdateTransform();
    }
    for (const TransformHandle& h : chain)
      ASSERT_EQ(0, std::memcmp(&expected[h.entity], &h->worldTransform, sizeof(Transform)))
          << "pass " << pass << " entity " << h.entity;
  }
}

}  // namespace
}  // namespace orvo::test
