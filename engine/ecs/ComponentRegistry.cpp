#include "engine/ecs/ComponentRegistry.h"

namespace orvo {

u32 ComponentRegistry::numComponentTypes = 0;

i32 ComponentRegistry::Init() { return 0; }
i32 ComponentRegistry::Clear() { return 0; }
void ComponentRegistry::CollectDestroyed() {}
i32 ComponentRegistry::Shutdown() { return 0; }
void RegisterEngineComponentTypes() {}

}  // namespace orvo
