// Writes the content the engine needs into an asset folder:
//   orvo_content <assets dir>
// the four built-in models, the BRDF lookup texture, the level (scene, resource database, its
// models and textures) and the game's archer and sky. The output depends only on this program,
// so the build runs it again only when the program changes.

#include <cstdio>
#include <string>

#include "tools/content/BrdfLut.h"
#include "tools/content/BuiltinMeshes.h"
#include "tools/content/ContentFiles.h"
#include "tools/content/GameContent.h"
#include "tools/content/LevelContent.h"
#include "tools/content/ModelWriter.h"

namespace {

constexpr uint32_t kLutSize = 256;
constexpr uint32_t kLutSamples = 512;

}  // namespace

int main(int argc, char** argv) {
  using namespace orvo::content;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <assets dir>\n", argv[0]);
    return 2;
  }
  const std::string assets = argv[1];
  if (!MakeDirs(assets + "/textures/test")) {
    std::fprintf(stderr, "cannot create %s/textures/test\n", assets.c_str());
    return 1;
  }
  const struct {
    const char* name;
    ModelDesc desc;
  } models[] = {
      {"quad.model", BuildQuad()},
      {"cube.model", BuildCube()},
      {"sphere.model", BuildSphere()},
      {"cone.model", BuildCone()},
  };
  for (const auto& model : models) {
    const std::string path = assets + "/" + model.name;
    if (WriteModelFile(model.desc, path) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::string lutPath = assets + "/textures/test/BrdfLUT-Copy.texture";
  if (!WriteFileBytes(lutPath, EncodeBrdfLutDds(ComputeBrdfLut(kLutSize, kLutSamples), kLutSize))) {
    std::fprintf(stderr, "cannot write %s\n", lutPath.c_str());
    return 1;
  }
  if (WriteLevelContent(BuildLevelContent(), assets) != 0) {
    std::fprintf(stderr, "cannot write the level into %s\n", assets.c_str());
    return 1;
  }
  if (WriteGameContent(assets) != 0) return 1;
  return 0;
}
