// Reads the volume in t0 and writes twice its value into the volume in u0.
Texture3D<float4> source : register(t0);
RWTexture3D<float4> result : register(u0);
[numthreads(4, 4, 4)]
void main(uint3 id : SV_DispatchThreadID) {
  result[id] = source.Load(int4(id, 0)) * 2.0;
}
