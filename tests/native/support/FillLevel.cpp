/*
 * Turns a fill plan into level data that takes an exact number of ids. The plan's free count minus
 * what it should leave gives the number to take, which is split into model files with their mesh
 * counts and a number of materials. The model files go to disk, while the scene and resource texts
 * are only returned. Both texts name materials by the same index, and scene paths are relative to
 * the assets folder, so those names must stay in step.
 */
#include "support/FillLevel.h"

#include <filesystem>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/model/Model.h"
#include "tools/content/ModelWriter.h"

namespace orvo::test {

namespace {

std::string FileName(u32 i) { return "m" + std::to_string(i) + ".model"; }

// Spellings of one path that name the same file.
std::string Spelled(u32 i, const std::string& file) {
  // The index picks the form, so each file still gets a single spelling and the count of distinct
  // files is unchanged.
  switch (i % 3) {
    case 0: return "fill/./" + file;
    case 1: return "fill//" + file;
    default: return "./fill/" + file;
  }
}

std::string EntityJson(const std::string& model, const std::string& materials) {
  return R"({"transform": {"translate": {"x": 0, "y": 0, "z": 0}, )"
         R"("rotate": {"w": 1, "x": 0, "y": 0, "z": 0}, "scale": {"x": 1, "y": 1, "z": 1}}, )"
         R"("components": [{"type": "renderable", "model": ")" +
         model + R"(", "materials": [)" + materials + "]}]}";
}

std::string MaterialJson(u32 i) {
  return R"({"Name": "f)" + std::to_string(i) +
         R"(", "AlbedoMap": "", "NormalMap": "", "MetallicGlossMap": "", "OcclusionMap": "", )"
         R"("EmissionMap": "", "TintColor": {"r": 1, "g": 1, "b": 1, "a": 1}, )"
         R"("EmissionColor": {"r": 0, "g": 0, "b": 0, "a": 0}, )"
         R"("TextureScaleOffset": {"x": 1, "y": 1, "z": 0, "w": 0}, "Type": "Opaque"})";
}

}  // namespace

FillLevel WriteFillLevel(const std::string& assets, const FillPlan& plan) {
  // Widened to signed 64 bits before subtracting, so a negative leave raises the total: 100 free
  // with leave -2 takes 102.
  const i64 take = static_cast<i64>(plan.freeIds) - plan.leave;
  // Three is the least that gives one model (two buffers) and one material (one buffer).
  ORVO_ASSERT(take >= 3);
  // Meshes per model file, and the number of materials.
  std::vector<u32> meshes;
  u32 materials = 1;
  switch (plan.kind) {
    case FillKind::kModels:  // two buffers a model, one a material: the parity picks 1 or 2
      // Taking 7 gives 1 material and 3 models (1 + 6); taking 8 gives 2 materials and 3 models (2
      // + 6).
      materials = take % 2 == 1 ? 1 : 2;
      meshes.assign(static_cast<size_t>((take - materials) / 2), 1);
      break;
    case FillKind::kMaterials:
      meshes.assign(1, 1);
      // The single model has already used two of the buffers.
      materials = static_cast<u32>(take - 2);
      break;
    case FillKind::kMeshes:
      meshes.assign(static_cast<size_t>(take / kMaxMeshesPerModel), kMaxMeshesPerModel);
      // The last file holds the remainder: with eight meshes a model, taking 20 gives files of 8,
      // 8 and 4.
      if (take % kMaxMeshesPerModel != 0) meshes.push_back(take % kMaxMeshesPerModel);
      break;
  }

  // Files left by an earlier, larger plan may remain here, but the scene names only those written
  // in this call.
  std::filesystem::create_directories(assets + "/fill");
  for (u32 i = 0; i < meshes.size(); ++i) {
    content::ModelDesc d;
    for (u32 m = 0; m < meshes[i]; ++m) {
      content::AddMesh(d, std::vector<content::Vertex>(3), {0, 1, 2});
    }
    ORVO_ASSERT(content::WriteModelFile(d, assets + "/fill/" + FileName(i)) == 0);
  }

  std::string allMaterials;
  std::string resources = R"({"materials": [)";
  for (u32 i = 0; i < materials; ++i) {
    allMaterials += (i ? ", \"f" : "\"f") + std::to_string(i) + "\"";
    resources += (i ? ", " : "") + MaterialJson(i);
  }
  resources += R"(], "textures": []})";

  std::string entities;
  auto add = [&](const std::string& model, const std::string& names) {
    entities += (entities.empty() ? "" : ", ") + EntityJson(model, names);
  };
  // Slashes only: any number of them still names the file.
  for (u32 a = 1; a <= plan.aliasesOfFirst; ++a) {
    // Starts at two slashes, so no alias repeats the plain path. Aliases are not counted in the
    // ids to take.
    add("fill" + std::string(a + 1, '/') + FileName(0), "\"f0\"");
  }
  for (u32 i = 0; i < meshes.size(); ++i) {
    const std::string path = plan.spellings ? Spelled(i, FileName(i)) : "fill/" + FileName(i);
    add(path, i == 0 ? allMaterials : "\"f0\"");
  }
  return {R"({"entities": [)" + entities +
              R"(], "pathNodes": [], "spawnerNodes": [], "triggerNodes": []})",
          resources};
}

}  // namespace orvo::test
