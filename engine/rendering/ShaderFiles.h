/*
 * Ties each shader file to its stage and to the table slot its handle belongs in, all as
 * compile-time data. A macro builds the path and the name from one token, so the two cannot drift
 * apart. Kind and slot together pick the destination, while array order and startsGroup describe
 * the loading sequence. The entry count is derived from the array and pinned by an assertion at
 * the end.
 */
#pragma once

// The shader files the rendering system loads at start-up, in load order. Start-up, the recording
// fake's asset folder and the shader tests all read this one list.

#include "engine/core/Types.h"
#include "engine/rendering/Material.h"

namespace orvo {

// Selects which handle table the slot indexes, so one slot number can serve several kinds:
// skybox_vs and skybox_ps share kMaterialSkybox without colliding.
enum ShaderFileKind : u8 { kShaderFileVertex, kShaderFilePixel, kShaderFileCompute };

// Both strings are literals, so an entry owns nothing and stays valid for the whole run.
struct ShaderFile {
  const char* path;  // "assets/<name>.shader", relative to the working folder
  const char* name;  // the HLSL source's name without extension
  ShaderFileKind kind;
  // vertexShaders / pixelShaders by material type; volumetricFogShaders for the compute shaders.
  u32 slot;
  // Before this file the vertex and pixel slots of `slot` must both still be empty.
  bool startsGroup;
};

// The name must be a bare token, since # turns it into text and adjacent literals are joined:
// font_vs gives the path "assets/font_vs.shader" and the name "font_vs".
#define ORVO_SHADER_FILE(name, kind, slot, startsGroup) \
  ShaderFile { "assets/" #name ".shader", #name, kind, slot, startsGroup }

// No pair of kind and slot occurs twice, so no entry replaces another's handle. Each entry that
// starts a group is a vertex shader followed directly by the pixel shader of the same slot; keep
// such pairs together when reordering. Some material types appear for one stage only, such as
// kMaterialShadow with just a vertex shader. The compute slots 0 to 2 are the indices
// RecordFogPasses uses for injection, filtering and scattering.
inline constexpr ShaderFile kShaderFiles[] = {
    ORVO_SHADER_FILE(skybox_vs, kShaderFileVertex, kMaterialSkybox, true),
    ORVO_SHADER_FILE(skybox_ps, kShaderFilePixel, kMaterialSkybox, false),
    ORVO_SHADER_FILE(shadow_instanced_vs, kShaderFileVertex, kMaterialShadowInstanced, false),
    ORVO_SHADER_FILE(shadow_vs, kShaderFileVertex, kMaterialShadow, false),
    ORVO_SHADER_FILE(shadow_skinned_vs, kShaderFileVertex, kMaterialShadowSkinned, false),
    ORVO_SHADER_FILE(deferred_geometry_instanced_vs, kShaderFileVertex,
                     kMaterialDeferredGeometryOpaqueInstanced, true),
    ORVO_SHADER_FILE(deferred_geometry_ps, kShaderFilePixel,
                     kMaterialDeferredGeometryOpaqueInstanced, false),
    ORVO_SHADER_FILE(deferred_geometry_vs, kShaderFileVertex, kMaterialDeferredGeometryOpaque,
                     false),
    ORVO_SHADER_FILE(deferred_geometry_skinned_vs, kShaderFileVertex,
                     kMaterialDeferredGeometryOpaqueSkinned, false),
    ORVO_SHADER_FILE(deferred_lighting_vs, kShaderFileVertex, kMaterialDeferredLightingPointLight,
                     true),
    ORVO_SHADER_FILE(deferred_lighting_pointlight_ps, kShaderFilePixel,
                     kMaterialDeferredLightingPointLight, false),
    ORVO_SHADER_FILE(deferred_lighting_spotlight_ps, kShaderFilePixel,
                     kMaterialDeferredLightingSpotLight, false),
    ORVO_SHADER_FILE(bypass_vs, kShaderFileVertex, kMaterialDeferredLightingAmbient, true),
    ORVO_SHADER_FILE(deferred_lighting_ambient_ps, kShaderFilePixel,
                     kMaterialDeferredLightingAmbient, false),
    ORVO_SHADER_FILE(deferred_transparent_ps, kShaderFilePixel, kMaterialDeferredTransparent,
                     false),
    ORVO_SHADER_FILE(post_process_tone_mapping_ps, kShaderFilePixel,
                     kMaterialPostProcessToneMapping, false),
    ORVO_SHADER_FILE(post_process_extract_bright_ps, kShaderFilePixel,
                     kMaterialPostProcessExtractBright, false),
    ORVO_SHADER_FILE(post_process_blur_ps, kShaderFilePixel, kMaterialPostProcessBlur, false),
    ORVO_SHADER_FILE(post_process_fxaa_ps, kShaderFilePixel, kMaterialPostProcessAntiAliasing,
                     false),
    ORVO_SHADER_FILE(volumetric_fog_apply_ps, kShaderFilePixel,
                     kMaterialPostProcessVolumetricFog, false),
    ORVO_SHADER_FILE(overlay_vs, kShaderFileVertex, kMaterialOverlay, true),
    ORVO_SHADER_FILE(overlay_ps, kShaderFilePixel, kMaterialOverlay, false),
    ORVO_SHADER_FILE(font_vs, kShaderFileVertex, kMaterialFontRendering, true),
    ORVO_SHADER_FILE(font_ps, kShaderFilePixel, kMaterialFontRendering, false),
    ORVO_SHADER_FILE(volumetric_fog_inject_lights_cs, kShaderFileCompute, 0, false),
    ORVO_SHADER_FILE(volumetric_fog_filtering_cs, kShaderFileCompute, 1, false),
    ORVO_SHADER_FILE(volumetric_fog_scatter_cs, kShaderFileCompute, 2, false),
};

#undef ORVO_SHADER_FILE

constexpr u32 kShaderFileCount = sizeof(kShaderFiles) / sizeof(kShaderFiles[0]);
// 11 vertex, 13 pixel and 3 compute shaders. Adding or removing an entry stops the build until
// this number is changed too; a changed order or slot goes unnoticed here.
static_assert(kShaderFileCount == 27, "27 shader files");

}  // namespace orvo
