#include "Overlay.hlsli"

OverlayOut main(OverlayVertex v) { return OverlayVertexMain(v); }
