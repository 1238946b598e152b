#pragma once

// The resource handle types live with the command vocabulary.
#include "engine/renderer/Renderer.h"
