/*
 * Builds the whole archer in code: a skinned mesh with its bow and quiver, the skeleton, and the
 * idle and walk clips. BuildArcher passes one PartBuilder through BuildBody and BuildGear, which
 * place simple shapes in model space around the bind pose and bind each vertex to a single bone.
 * The joint table is the common source: it gives the bones their rest and offset transforms, and
 * BuildClip adds the pose functions' translations to the same rest values. Changing a joint
 * therefore moves the skeleton and the clips but not the shapes, whose coordinates are written out
 * separately. The figure faces -z, with its left side at +x.
 */
#include "tools/content/ArcherModel.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "tools/content/ArcherAtlas.h"

namespace orvo::content {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;

// ---------------------------------------------------------------------------------------------
// Skeleton: joint positions in the bind pose (model space, centimetres).

struct Joint {
  // Index into kJoints, or kNoParentBone for the root.
  uint16_t parent;
  glm::vec3 position;
};

// Indexed directly by bone number, so the rows must stay in the order of the bone constants.
// Positions are absolute, not relative to the parent.
constexpr Joint kJoints[kArcherBoneCount] = {
    {kNoParentBone, {0.0f, 0.0f, 0.0f}},    // root
    {kArcherRoot, {0.0f, 97.0f, 0.0f}},     // hips
    {kArcherHips, {0.0f, 106.0f, 0.0f}},    // spine
    {kArcherSpine, {0.0f, 124.0f, 0.0f}},   // chest
    {kArcherChest, {0.0f, 148.0f, 0.0f}},   // neck
    {kArcherNeck, {0.0f, 156.0f, 0.0f}},    // head
    {kArcherChest, {7.0f, 145.0f, 0.0f}},   // shoulder L
    {kArcherShoulderL, {20.0f, 144.0f, 0.0f}},
    {kArcherUpperArmL, {21.5f, 117.0f, 0.0f}},
    {kArcherForearmL, {22.5f, 91.0f, 0.0f}},
    {kArcherChest, {-7.0f, 145.0f, 0.0f}},  // shoulder R
    {kArcherShoulderR, {-20.0f, 144.0f, 0.0f}},
    {kArcherUpperArmR, {-21.5f, 117.0f, 0.0f}},
    {kArcherForearmR, {-22.5f, 91.0f, 0.0f}},
    {kArcherHips, {9.5f, 94.0f, 0.0f}},     // thigh L
    {kArcherThighL, {9.5f, 51.0f, 0.0f}},
    {kArcherShinL, {9.5f, 8.0f, 0.0f}},
    {kArcherHips, {-9.5f, 94.0f, 0.0f}},    // thigh R
    {kArcherThighR, {-9.5f, 51.0f, 0.0f}},
    {kArcherShinR, {-9.5f, 8.0f, 0.0f}},
};

// The bind pose has no rotations, so a plain difference of positions is the offset in the parent's
// space. For the left forearm: (21.5, 117, 0) - (20, 144, 0) = (1.5, -27, 0).
glm::vec3 RestTranslation(uint16_t bone) {
  const Joint& j = kJoints[bone];
  return j.parent == kNoParentBone ? j.position : j.position - kJoints[j.parent].position;
}

// ---------------------------------------------------------------------------------------------
// Geometry: smooth parts, each rigidly bound to one bone.

struct PartBuilder {
  // All parts append to these two lists. Indices have 16 bits, so the whole model must fit in
  // 65536 vertices.
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;

  // Appends one vertex with full weight on `bone` and returns its index. `n` may have any length
  // but zero; `uv` is relative to the cell and is mapped into the atlas here.
  uint16_t Add(glm::vec3 p, glm::vec3 n, glm::vec3 tangent, glm::vec3 dPdv, glm::vec2 uv,
               uint16_t bone, ArcherCell cell) {
    Vertex v;
    v.position = p;
    v.normal = glm::normalize(n);
    // Tangent along increasing u, made orthogonal to the normal; w says whether
    // cross(normal, tangent) runs along increasing v, as the shaders rebuild the bitangent.
    glm::vec3 t = tangent - v.normal * glm::dot(tangent, v.normal);
    // A tangent that is zero or parallel to the normal leaves nothing after the projection. The
    // cross product with z replaces it, and the one with x takes over when the normal itself lies
    // along z. Normal (0, 1, 0) gives the tangent (1, 0, 0).
    if (glm::dot(t, t) < 1e-12f) t = glm::cross(v.normal, glm::vec3(0.0f, 0.0f, 1.0f));
    if (glm::dot(t, t) < 1e-12f) t = glm::cross(v.normal, glm::vec3(1.0f, 0.0f, 0.0f));
    t = glm::normalize(t);
    const float w = glm::dot(glm::cross(v.normal, t), dPdv) < 0.0f ? -1.0f : 1.0f;
    v.tangent = glm::vec4(t, w);
    v.boneIndices = glm::uvec4(bone, 0u, 0u, 0u);
    v.boneWeights = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    v.uv = ArcherCellUv(cell, uv);
    vertices.push_back(v);
    return static_cast<uint16_t>(vertices.size() - 1);
  }

  // Front faces are clockwise seen from outside: cross(b - a, c - a) points outward.
  void Triangle(uint16_t a, uint16_t b, uint16_t c, glm::vec3 outward) {
    const glm::vec3 pa = vertices[a].position, pb = vertices[b].position, pc = vertices[c].position;
    const glm::vec3 n = glm::cross(pb - pa, pc - pa);
    // Where a grid row shrinks to a pole, two corners of a triangle coincide and its area is zero;
    // the quad's other triangle still covers the surface.
    if (glm::dot(n, n) < 1e-10f) return;  // pole triangles collapse
    // Callers need not care about corner order: only the side that `outward` points to decides the
    // winding.
    if (glm::dot(n, outward) < 0.0f) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  }

  // A grid of (slices + 1) x (stacks + 1) vertices from surface(u, v) -> position, normal,
  // tangent (along u) and dP/dv, closed into quads.
  using Surface =
      std::function<void(float u, float v, glm::vec3& p, glm::vec3& n, glm::vec3& t, glm::vec3& dv)>;
  // The columns at u = 0 and u = 1 may share positions but stay separate vertices, so the texture
  // runs the full width of the cell instead of jumping back across the last slice.
  void Grid(uint32_t slices, uint32_t stacks, uint16_t bone, ArcherCell cell, const Surface& surface,
            bool inside = false) {
    const uint16_t base = static_cast<uint16_t>(vertices.size());
    for (uint32_t j = 0; j <= stacks; ++j) {
      for (uint32_t i = 0; i <= slices; ++i) {
        const float u = static_cast<float>(i) / slices, v = static_cast<float>(j) / stacks;
        glm::vec3 p, n, t, dv;
        surface(u, v, p, n, t, dv);
        // Turning the normal is enough to turn the surface: the winding below follows the vertex
        // normals, and Add works out the tangent's sign from the new normal.
        if (inside) n = -n;
        Add(p, n, t, dv, {u, v}, bone, cell);
      }
    }
    const uint32_t row = slices + 1;
    for (uint32_t j = 0; j < stacks; ++j) {
      for (uint32_t i = 0; i < slices; ++i) {
        // Corners of one quad: b is next to a along u, and c and d lie one row further along v.
        // With 16 slices a row has 17 vertices, so for base 0, j = 1, i = 2 they are 19, 20, 36
        // and 37.
        const uint16_t a = static_cast<uint16_t>(base + j * row + i), b = a + 1;
        const uint16_t c = static_cast<uint16_t>(a + row), d = c + 1;
        const glm::vec3 out = vertices[a].normal + vertices[b].normal + vertices[c].normal +
                              vertices[d].normal;
        Triangle(a, b, d, out);
        Triangle(a, d, c, out);
      }
    }
  }

  // Axis-aligned ellipsoid.
  void Ellipsoid(glm::vec3 centre, glm::vec3 radii, uint16_t bone, ArcherCell cell,
                 uint32_t slices = 16, uint32_t stacks = 10) {
    // v runs from the top pole (theta 0) to the bottom one, and u once around the vertical axis.
    Grid(slices, stacks, bone, cell,
         [&](float u, float v, glm::vec3& p, glm::vec3& n, glm::vec3& t, glm::vec3& dv) {
           const float phi = 2.0f * kPi * u, theta = kPi * v;
           const glm::vec3 s(std::sin(theta) * std::cos(phi), std::cos(theta),
                             std::sin(theta) * std::sin(phi));
           p = centre + radii * s;
           // Dividing by the radii gives the direction of the ellipsoid's gradient; the direction
           // from the centre would be wrong for unequal radii. With radii (2, 1, 1) and s = (0.71,
           // 0.71, 0) the normal leans towards y: (0.35, 0.71, 0).
           n = s / radii;
           // The true derivative also has the factor sin(theta), which is left out: it only
           // changes the length, and it would make the tangent vanish at the poles.
           t = radii * glm::vec3(-std::sin(phi), 0.0f, std::cos(phi));
           dv = radii * glm::vec3(std::cos(theta) * std::cos(phi), -std::sin(theta),
                                  std::cos(theta) * std::sin(phi));
         });
  }

  // Tube from p0 to p1, radius r0 to r1, with flat caps where asked.
  void Tube(glm::vec3 p0, glm::vec3 p1, float r0, float r1, uint16_t bone, ArcherCell cell,
            uint32_t sides = 8, bool caps = true) {
    // p0 and p1 must differ, as the axis is divided by its length.
    const glm::vec3 axis = p1 - p0;
    const float length = glm::length(axis);
    const glm::vec3 a = axis / length;
    // The helper must not be nearly parallel to the axis, or the cross product below would shrink
    // towards zero; steep tubes therefore use x instead of y.
    const glm::vec3 helper = std::fabs(a.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 e1 = glm::normalize(glm::cross(a, helper));
    const glm::vec3 e2 = glm::cross(a, e1);
    Grid(sides, 1, bone, cell,
         [&](float u, float v, glm::vec3& p, glm::vec3& n, glm::vec3& t, glm::vec3& dv) {
           const float phi = 2.0f * kPi * u;
           const glm::vec3 radial = e1 * std::cos(phi) + e2 * std::sin(phi);
           p = p0 + axis * v + radial * (r0 + (r1 - r0) * v);
           // Leans the normal towards the narrower end so that it is perpendicular to dv: the dot
           // product is length * (r1 - r0) + length * (r0 - r1) = 0. With r0 = 6, r1 = 5 and
           // length 10 it is 10 parts radial to 1 part axis.
           n = radial * length + a * (r0 - r1);
           t = -e1 * std::sin(phi) + e2 * std::cos(phi);
           dv = axis + radial * (r1 - r0);
         });
    if (!caps) return;
    for (int end = 0; end < 2; ++end) {
      const glm::vec3 c = end ? p1 : p0;
      const float r = end ? r1 : r0;
      const glm::vec3 n = end ? a : -a;
      // Caps get vertices of their own because their normals run along the axis; sharing the
      // wall's vertices would smooth the rim. Their texture is a disc that fills the middle of the
      // cell.
      const uint16_t centre = Add(c, n, e1, e2, {0.5f, 0.5f}, bone, cell);
      uint16_t previous = 0;
      for (uint32_t i = 0; i <= sides; ++i) {
        const float phi = 2.0f * kPi * i / sides;
        const glm::vec3 radial = e1 * std::cos(phi) + e2 * std::sin(phi);
        const uint16_t k = Add(c + radial * r, n, e1, e2,
                               {0.5f + 0.5f * std::cos(phi), 0.5f + 0.5f * std::sin(phi)}, bone, cell);
        // The first pass only records a rim vertex. The last one, at i = sides, repeats the first
        // position and closes the disc.
        if (i > 0) Triangle(centre, previous, k, n);
        previous = k;
      }
    }
  }

  // Vertical band (an open elliptic frustum) from yTop to yBottom, seen from both sides.
  void Band(float yTop, float yBottom, glm::vec2 radiiTop, glm::vec2 radiiBottom, float zOffset,
            uint16_t bone, ArcherCell cell, uint32_t slices = 20) {
    // Two shells in the same place with opposite normals and windings, so the band has a front
    // face and proper lighting on either side.
    for (bool inside : {false, true}) {
      Grid(slices, 2, bone, cell,
           [&](float u, float v, glm::vec3& p, glm::vec3& n, glm::vec3& t, glm::vec3& dv) {
             const float phi = 2.0f * kPi * u;
             const glm::vec2 r = radiiTop + (radiiBottom - radiiTop) * v;
             const float y = yTop + (yBottom - yTop) * v;
             p = glm::vec3(r.x * std::cos(phi), y, r.y * std::sin(phi) + zOffset);
             const glm::vec2 dr = radiiBottom - radiiTop;
             const glm::vec3 dPdv(dr.x * std::cos(phi), yBottom - yTop, dr.y * std::sin(phi));
             t = glm::vec3(-r.x * std::sin(phi), 0.0f, r.y * std::cos(phi));
             n = glm::cross(dPdv, t);
             // The cross product's sign depends on whether the band runs up or down, so it is
             // compared with the radial direction and turned outward. Grid then reverses it for
             // the inner shell.
             if (glm::dot(n, glm::vec3(std::cos(phi), 0.0f, std::sin(phi))) < 0.0f) n = -n;
             dv = dPdv;
           },
           inside);
    }
  }
};

// The parts are closed shapes that overlap instead of sharing vertices, which keeps joints covered
// when rigid parts rotate. At the knee (y = 51) the thigh reaches down to 50 and the shin up to
// 52.5. When moving a part, keep such an overlap around its joint.
void BuildBody(PartBuilder& b) {
  // Torso and head.
  b.Ellipsoid({0.0f, 98.5f, 0.0f}, {15.0f, 11.5f, 10.5f}, kArcherHips, kCellTrousers);
  b.Ellipsoid({0.0f, 112.0f, 0.0f}, {14.5f, 13.0f, 10.0f}, kArcherSpine, kCellTunic);
  b.Ellipsoid({0.0f, 133.0f, 0.2f}, {17.5f, 17.5f, 11.0f}, kArcherChest, kCellTunic, 20, 12);
  // The belt's radii are slightly larger than those of the hips, so it stands out from them
  // instead of being buried.
  b.Ellipsoid({0.0f, 103.5f, 0.0f}, {15.6f, 2.6f, 11.0f}, kArcherHips, kCellLeather, 20, 6);
  b.Band(104.0f, 80.0f, {15.4f, 11.0f}, {18.5f, 14.5f}, 0.0f, kArcherHips, kCellTunic);
  b.Ellipsoid({0.0f, 152.0f, 0.5f}, {5.2f, 6.5f, 5.2f}, kArcherNeck, kCellSkin, 12, 6);
  b.Ellipsoid({0.0f, 148.0f, 1.0f}, {11.0f, 4.0f, 9.0f}, kArcherChest, kCellHood, 16, 6);  // cowl
  b.Ellipsoid({0.0f, 164.5f, -0.5f}, {8.8f, 10.8f, 9.8f}, kArcherHead, kCellSkin, 18, 12);
  // The hood is larger than the head but sits further back: its front ends at z = -7.8 while the
  // head reaches -10.3, so the face stays visible. At the top it covers the head, 177.7 against
  // 175.3.
  b.Ellipsoid({0.0f, 166.5f, 2.6f}, {10.0f, 11.2f, 10.4f}, kArcherHead, kCellHood, 18, 12);
  b.Ellipsoid({0.0f, 162.5f, -10.2f}, {1.3f, 2.0f, 1.6f}, kArcherHead, kCellSkin, 8, 5);  // nose
  for (float side : {1.0f, -1.0f}) {
    b.Ellipsoid({3.3f * side, 165.5f, -9.0f}, {1.1f, 0.8f, 0.7f}, kArcherHead, kCellMetal, 8, 5);
  }

  // Arms: deltoid, upper arm, forearm with a bracer, hand.
  for (int s = 0; s < 2; ++s) {
    // Mirrors the arm: s = 0 is the left side at +x, s = 1 the right at -x.
    const float x = s == 0 ? 1.0f : -1.0f;
    const uint16_t upper = s == 0 ? kArcherUpperArmL : kArcherUpperArmR;
    const uint16_t fore = s == 0 ? kArcherForearmL : kArcherForearmR;
    const uint16_t hand = s == 0 ? kArcherHandL : kArcherHandR;
    b.Ellipsoid({18.5f * x, 142.5f, 0.0f}, {6.6f, 6.2f, 6.6f}, upper, kCellTunic, 12, 8);
    b.Ellipsoid({20.8f * x, 131.0f, 0.0f}, {5.2f, 15.0f, 5.2f}, upper, kCellTunic, 12, 8);
    b.Ellipsoid({22.0f * x, 104.5f, 0.0f}, {4.3f, 13.5f, 4.3f}, fore, kCellSkin, 12, 8);
    b.Ellipsoid({22.2f * x, 99.0f, 0.0f}, {4.9f, 7.5f, 4.9f}, fore, kCellLeather, 12, 6);
    b.Ellipsoid({22.8f * x, 85.0f, -0.5f}, {3.2f, 6.0f, 2.7f}, hand, kCellSkin, 10, 6);
  }

  // Legs: thigh, shin with a boot shaft, foot.
  for (int s = 0; s < 2; ++s) {
    const float x = s == 0 ? 9.5f : -9.5f;
    const uint16_t thigh = s == 0 ? kArcherThighL : kArcherThighR;
    const uint16_t shin = s == 0 ? kArcherShinL : kArcherShinR;
    const uint16_t foot = s == 0 ? kArcherFootL : kArcherFootR;
    b.Ellipsoid({x, 73.0f, 0.0f}, {7.6f, 23.0f, 7.8f}, thigh, kCellTrousers, 12, 8);
    b.Ellipsoid({x, 31.0f, 0.5f}, {5.7f, 21.5f, 6.0f}, shin, kCellTrousers, 12, 8);
    // The shaft belongs to the shin, so it does not turn with the ankle. It starts at y = 7,
    // inside the foot, which spans 0 to 8 and so has its sole at ground height.
    b.Tube({x, 7.0f, 0.3f}, {x, 33.0f, 0.5f}, 6.0f, 6.5f, shin, kCellBoots, 12);
    b.Ellipsoid({x, 4.0f, -4.5f}, {5.2f, 4.0f, 12.5f}, foot, kCellBoots, 12, 8);
  }
}

// The gear is modelled where the bind pose holds it: bow and string follow the left hand, quiver
// and arrows the chest.
void BuildGear(PartBuilder& b) {
  // The bow in the left hand: a tapered stave curving back to the tips, and its string.
  const glm::vec3 grip(22.8f, 85.0f, 0.0f);
  constexpr int kSegments = 12;
  constexpr float kHalfLength = 66.0f, kDepth = 13.0f;
  glm::vec3 previous;
  for (int i = 0; i <= kSegments; ++i) {
    // s runs from -1 at the lower tip to 1 at the upper one. The offset grows with its square, so
    // the stave bends back towards +z: 0 at the grip, 3.25 at s = 0.5 and 13 at the tips.
    const float s = -1.0f + 2.0f * i / kSegments;
    const glm::vec3 p = grip + glm::vec3(0.0f, kHalfLength * s, kDepth * s * s);
    if (i > 0) {
      const float sPrev = -1.0f + 2.0f * (i - 1) / kSegments;
      // The radius falls from 1.7 at the grip to 0.8 at the tips. Using it at both ends of a
      // segment makes neighbours meet without a step, so only the two outermost segments need
      // caps.
      const float r0 = 1.7f - 0.9f * std::fabs(sPrev), r1 = 1.7f - 0.9f * std::fabs(s);
      b.Tube(previous, p, r0, r1, kArcherHandL, kCellWood, 6, i == 1 || i == kSegments);
    }
    previous = p;
  }
  // The ends repeat the stave's position at s = -1 and s = 1, so the string meets the tips only
  // while both use the same length and depth.
  b.Tube(grip + glm::vec3(0.0f, -kHalfLength, kDepth), grip + glm::vec3(0.0f, kHalfLength, kDepth),
         0.3f, 0.3f, kArcherHandL, kCellString, 4, false);

  // The quiver on the back, with arrows.
  const glm::vec3 bottom(-7.0f, 104.0f, 14.5f), top(7.0f, 148.0f, 14.5f);
  b.Tube(bottom, top, 5.0f, 6.0f, kArcherChest, kCellLeather, 12);
  const glm::vec3 axis = glm::normalize(top - bottom);
  const glm::vec3 offsets[4] = {{2.0f, 0.0f, 1.5f}, {-2.0f, 0.5f, -1.5f}, {-0.5f, 0.0f, 2.5f},
                                {1.0f, 0.5f, -2.5f}};
  for (const glm::vec3& o : offsets) {
    // Each shaft starts 4 cm below its offset point at the quiver's mouth and ends 16 cm beyond
    // it, so its lower end is hidden inside.
    const glm::vec3 start = top + o - axis * 4.0f, end = top + o + axis * 16.0f;
    b.Tube(start, end, 0.45f, 0.45f, kArcherChest, kCellWood, 5);
    b.Ellipsoid(end - axis * 3.5f, {1.6f, 3.5f, 1.6f}, kArcherChest, kCellFeather, 8, 5);
  }
}

// ---------------------------------------------------------------------------------------------
// Clips: every bone keyed on the same frames; the last key repeats the first, so the loops close.

struct BonePose {
  glm::vec3 angles{0.0f};       // radians about x, y, z: applied z first, then x, then y
  glm::vec3 translation{0.0f};  // added to the bone's rest translation
};
using PoseFunction = std::function<void(float phase, BonePose* pose)>;

glm::quat Rotation(const glm::vec3& angles) {
  glm::quat q = glm::angleAxis(angles.y, glm::vec3(0, 1, 0)) *
                glm::angleAxis(angles.x, glm::vec3(1, 0, 0)) *
                glm::angleAxis(angles.z, glm::vec3(0, 0, 1));
  if (q.w < 0.0f) q = -q;  // keys keep x, y, z; the loader rebuilds w as non-negative
  return q;
}

// Samples `poseAt` at frames 0, step, 2 * step and so on, and writes a translation and a rotation
// key for every bone. `step` must be above zero and divide `ticks`, or the closing key is never
// reached: 10 ticks with step 5 give frames 0, 5 and 10, at phases 0, pi and 0.
AnimationDesc BuildClip(const char* name, float ticks, uint16_t step, const PoseFunction& poseAt) {
  AnimationDesc clip;
  clip.name = name;
  clip.duration = ticks;
  clip.ticksPerSecond = kArcherTicksPerSecond;
  for (uint16_t frame = 0; frame <= static_cast<uint16_t>(ticks); frame += step) {
    // Created anew for each frame, so bones that a pose function does not touch stay at rest
    // instead of keeping the previous frame's values.
    BonePose pose[kArcherBoneCount];
    // The last key is computed at phase 0 exactly, so the loop closes without a seam.
    const float phase = frame == static_cast<uint16_t>(ticks) ? 0.0f : 2.0f * kPi * frame / ticks;
    poseAt(phase, pose);
    for (uint16_t bone = 0; bone < kArcherBoneCount; ++bone) {
      KeyDesc t;
      t.frame = frame;
      t.bone = bone;
      t.channel = KeyChannel::kTranslation;
      t.value = RestTranslation(bone) + pose[bone].translation;
      const glm::quat q = Rotation(pose[bone].angles);
      KeyDesc r = t;
      r.channel = KeyChannel::kRotation;
      r.value = glm::vec3(q.x, q.y, q.z);
      clip.keys.push_back(t);
      clip.keys.push_back(r);
    }
  }
  SortKeysByFrame(clip);
  return clip;
}

// Uses the phase only through sines and cosines of period 2 pi, as a closed loop needs. The hips
// sink from 0 at phase 0 to -0.8 cm at phase pi.
void IdlePose(float p, BonePose* pose) {
  const float breath = std::sin(p);
  pose[kArcherHips].translation.y = -0.4f * (1.0f - std::cos(p));
  pose[kArcherSpine].angles.x = -1.5f * kDegrees;
  pose[kArcherChest].angles.x = (-1.0f + 1.2f * breath) * kDegrees;
  pose[kArcherHead].angles = glm::vec3(2.0f, 3.0f * std::sin(p), 0.0f) * kDegrees;
  for (int s = 0; s < 2; ++s) {
    const float x = s == 0 ? 1.0f : -1.0f;
    const uint16_t upper = s == 0 ? kArcherUpperArmL : kArcherUpperArmR;
    const uint16_t fore = s == 0 ? kArcherForearmL : kArcherForearmR;
    const uint16_t thigh = s == 0 ? kArcherThighL : kArcherThighR;
    const uint16_t shin = s == 0 ? kArcherShinL : kArcherShinR;
    const uint16_t foot = s == 0 ? kArcherFootL : kArcherFootR;
    // The factor x mirrors the z angle so that both arms lean away from the body, by 6 to 8
    // degrees as the breath goes from -1 to 1.
    pose[upper].angles = glm::vec3(2.0f, 0.0f, x * (7.0f + 1.0f * breath)) * kDegrees;
    pose[fore].angles.x = 10.0f * kDegrees;
    pose[thigh].angles.z = x * 2.5f * kDegrees;
    pose[shin].angles.x = -2.0f * kDegrees;
    // Undoes the thigh's tilt about z and the shin's -2 degrees about x, which keeps the sole
    // level. Change these angles together with the two above.
    pose[foot].angles = glm::vec3(2.0f, 0.0f, -x * 2.5f) * kDegrees;
  }
}

// An in-place walk of one stride per cycle: the left leg leads at phase pi/2, the right at
// 3 pi/2, the arms swing against the legs and the hips dip while both feet are down.
void WalkPose(float p, BonePose* pose) {
  const float sway = std::sin(p);
  // Lowest, at -8, when the legs are furthest apart. A leg of 86 cm from hip to ankle, swung 25
  // degrees, reaches only about 78 cm down, so the drop keeps the feet near the ground; change it
  // together with the thigh angle.
  pose[kArcherHips].translation.y = -8.0f * sway * sway;
  pose[kArcherHips].angles.y = 5.0f * sway * kDegrees;
  pose[kArcherSpine].angles.x = (-4.0f + 1.5f * std::cos(2.0f * p)) * kDegrees;
  // Turns against the hips: 5 - 7 leaves about -2 degrees at full sway, and the head's 2 degrees
  // cancel that, so the face keeps looking ahead.
  pose[kArcherChest].angles.y = -7.0f * sway * kDegrees;
  pose[kArcherHead].angles = glm::vec3(3.0f, 2.0f * sway, 0.0f) * kDegrees;
  for (int s = 0; s < 2; ++s) {
    const float x = s == 0 ? 1.0f : -1.0f;
    const float q = s == 0 ? p : p + kPi;  // this side's phase
    const uint16_t upper = s == 0 ? kArcherUpperArmL : kArcherUpperArmR;
    const uint16_t fore = s == 0 ? kArcherForearmL : kArcherForearmR;
    const uint16_t thigh = s == 0 ? kArcherThighL : kArcherThighR;
    const uint16_t shin = s == 0 ? kArcherShinL : kArcherShinR;
    const uint16_t foot = s == 0 ? kArcherFootL : kArcherFootR;
    const float thighAngle = 25.0f * std::sin(q);
    // The knee bends most early in the swing, while the thigh comes forward from behind.
    const float lift = std::max(0.0f, std::cos(q + 0.25f * kPi));
    const float kneeAngle = -(4.0f + 50.0f * lift * lift);
    pose[thigh].angles = glm::vec3(thighAngle, 0.0f, x * 1.5f) * kDegrees;
    pose[shin].angles.x = kneeAngle * kDegrees;
    // Takes back 80 percent of the pitch from thigh and knee, so the foot stays nearly level but
    // still rolls a little. At q = pi / 2 the leg adds up to 25 - 4 = 21 degrees, the foot turns
    // -16.8 and 4.2 remain.
    pose[foot].angles = glm::vec3(-0.8f * (thighAngle + kneeAngle), 0.0f, -x * 1.5f) * kDegrees;
    const float armSwing = -20.0f * std::sin(q);
    pose[upper].angles = glm::vec3(armSwing, 0.0f, x * 7.0f) * kDegrees;
    // A positive angle about x swings a limb forward, so the elbow bends further, from 12 to 26
    // degrees, only while its arm is in front.
    pose[fore].angles.x = (12.0f + 14.0f * std::max(0.0f, -std::sin(q))) * kDegrees;
  }
}

}  // namespace

// Bones are added in index order because vertices and keys refer to them by that number.
ModelDesc BuildArcher() {
  PartBuilder parts;
  BuildBody(parts);
  BuildGear(parts);

  ModelDesc desc;
  AddMesh(desc, parts.vertices, parts.indices);
  for (uint16_t bone = 0; bone < kArcherBoneCount; ++bone) {
    BoneDesc b;
    b.parent = kJoints[bone].parent;
    b.restTranslation = RestTranslation(bone);
    b.bindLocal = glm::translate(glm::mat4(1.0f), b.restTranslation);
    // Takes a model-space vertex into the bone's space. Without bind rotations this is just the
    // negated joint position: for the left forearm at (21.5, 117, 0), the point (22, 104.5, 0)
    // becomes (0.5, -12.5, 0).
    b.offset = glm::translate(glm::mat4(1.0f), -kJoints[bone].position);
    desc.bones.push_back(b);
  }
  desc.animations.push_back(BuildClip("idle", kArcherIdleTicks, 5, IdlePose));
  desc.animations.push_back(BuildClip("walk", kArcherWalkTicks, 2, WalkPose));
  return desc;
}

}  // namespace orvo::content
