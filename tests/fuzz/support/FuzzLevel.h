#pragma once

// A small level over the built-in models and the BRDF table: a seed for the JSON targets, and the
// resource file the scene target's materials come from while the generated content has none.

namespace orvo::fuzz {

// Every material the scene below names, with all five maps.
constexpr const char* kFuzzResourceFile = R"({
  "materials": [
    {"Name": "plain", "Type": "Opaque", "AlbedoMap": "textures/test/BrdfLUT-Copy",
     "NormalMap": "textures/test/BrdfLUT-Copy", "MetallicGlossMap": "textures/test/BrdfLUT-Copy",
     "OcclusionMap": "textures/test/BrdfLUT-Copy", "EmissionMap": "textures/test/BrdfLUT-Copy",
     "TintColor": {"r": 1, "g": 1, "b": 1, "a": 1}, "EmissionColor": {"r": 0, "g": 0, "b": 0, "a": 1},
     "TextureScaleOffset": {"x": 1, "y": 1, "z": 0, "w": 0}},
    {"Name": "glass", "Type": "Transparent", "AlbedoMap": "textures/test/BrdfLUT-Copy",
     "NormalMap": "textures/test/BrdfLUT-Copy", "MetallicGlossMap": "textures/test/BrdfLUT-Copy",
     "OcclusionMap": "textures/test/BrdfLUT-Copy", "EmissionMap": "textures/test/BrdfLUT-Copy",
     "TintColor": {"r": 1, "g": 1, "b": 1, "a": 0.5}, "EmissionColor": {"r": 0, "g": 0, "b": 0, "a": 1},
     "TextureScaleOffset": {"x": 2, "y": 2, "z": 0.5, "w": 0.5}}
  ],
  "textures": [{"Path": "textures/test/BrdfLUT-Copy"}]
})";

// Every component and collider type, a child, path nodes and the player spawn.
constexpr const char* kFuzzSceneFile = R"({
  "entities": [
    {"name": "floor",
     "transform": {"translate": {"x": 0, "y": 0, "z": 0}, "rotate": {"w": 1, "x": 0, "y": 0, "z": 0},
                   "scale": {"x": 20, "y": 1, "z": 20}},
     "components": [
       {"type": "renderable", "model": "cube.model", "materials": ["plain", "glass"]},
       {"type": "physics", "colliderType": "box", "size": {"x": 1, "y": 1, "z": 1},
        "center": {"x": 0, "y": 0, "z": 0}}],
     "children": [
       {"name": "ball",
        "transform": {"translate": {"x": 5, "y": 1, "z": 0}, "rotate": {"w": 0.9, "x": 0.1, "y": 0, "z": 0},
                      "scale": {"x": 1, "y": 1, "z": 1}},
        "components": [
          {"type": "renderable", "model": "sphere.model", "materials": ["glass"]},
          {"type": "physics", "colliderType": "sphere", "size": {"x": 0.5}, "center": {"x": 0, "y": 0, "z": 0}},
          {"type": "physics", "colliderType": "capsule", "size": {"x": 0.5, "y": 2},
           "center": {"x": 0, "y": 0, "z": 0}}]}]},
    {"name": "ramp",
     "transform": {"translate": {"x": -5, "y": 0, "z": 3}, "rotate": {"w": 1, "x": 0, "y": 0.3, "z": 0},
                   "scale": {"x": 2, "y": 2, "z": 2}},
     "components": [{"type": "physics", "colliderType": "mesh", "model": "cone.model"}]},
    {"name": "sun",
     "transform": {"translate": {"x": 0, "y": 10, "z": 0}, "rotate": {"w": 0.7, "x": 0.7, "y": 0, "z": 0},
                   "scale": {"x": 1, "y": 1, "z": 1}},
     "components": [
       {"type": "light", "lightType": "directional", "color": {"x": 1, "y": 1, "z": 0.9, "w": 1},
        "range": 100, "intensity": 1, "spotAngle": 45, "castShadow": false},
       {"type": "light", "lightType": "spot", "color": {"x": 1, "y": 0.5, "z": 0.5, "w": 1},
        "range": 20, "intensity": 3, "spotAngle": 60, "castShadow": true},
       {"type": "light", "lightType": "point", "color": {"x": 0.5, "y": 0.5, "z": 1, "w": 1},
        "range": 8, "intensity": 2, "spotAngle": 1, "castShadow": false},
       {"type": "camera"}]}
  ],
  "pathNodes": [
    {"name": "a", "position": {"x": 0, "y": 0, "z": 0}, "nearby_1": "b", "nearby_2": "", "nearby_3": "",
     "nearby_4": ""},
    {"name": "b", "position": {"x": 4, "y": 0, "z": 0}, "nearby_1": "a", "nearby_2": "", "nearby_3": "",
     "nearby_4": ""}],
  "spawnerNodes": [],
  "triggerNodes": [],
  "playerSpawn": [{"position": {"x": 0, "y": 8, "z": 0}}]
})";

}  // namespace orvo::fuzz
