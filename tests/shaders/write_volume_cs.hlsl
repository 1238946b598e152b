// Writes (x, y, z, 1) / 4 into every texel of a 4 x 4 x 4 volume.
RWTexture3D<float4> volume : register(u0);
[numthreads(4, 4, 4)]
void main(uint3 id : SV_DispatchThreadID) {
  volume[id] = float4(id.x / 4.0, id.y / 4.0, id.z / 4.0, 1.0);
}
