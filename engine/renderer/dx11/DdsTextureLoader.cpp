/*
 * Turns a DDS image held in memory into a Direct3D 11 texture and, when asked, a shader-resource
 * view of it. The parser checks the bytes first; the info it fills then drives the table of
 * initial data, one record per mip of each slice, and both descriptions. The out pointers are
 * cleared on entry, and the texture is handed over once everything else has succeeded.
 */
#include "engine/renderer/dx11/DdsTextureLoader.h"

#include <vector>

#include "engine/renderer/DdsFormat.h"

namespace orvo::dx11 {

HRESULT CreateDdsTextureFromMemory(ID3D11Device* device, const u8* data, u64 size,
                                   D3D11_USAGE usage, u32 bindFlags, u32 cpuAccessFlags,
                                   ID3D11Resource** texture, ID3D11ShaderResourceView** view) {
  if (texture) *texture = nullptr;
  if (view) *view = nullptr;
  if (!device || !texture) return E_INVALIDARG;

  DdsImageInfo info;
  if (ParseDdsImage(data, size, &info) != 0) return E_FAIL;
  // Volume images are not taken on this path: the engine's file textures are 2-D.
  if (info.dimension != kDdsTexture2D) return E_NOTIMPL;

  // The product cannot overflow: the parser's limits allow at most 2048 slices of 15 levels, 30720
  // records.
  const u32 count = info.arraySize * info.mipLevels;
  std::vector<D3D11_SUBRESOURCE_DATA> initial(count);
  for (u32 slice = 0; slice < info.arraySize; ++slice) {
    for (u32 mip = 0; mip < info.mipLevels; ++mip) {
      DdsSurfaceLayout layout;
      const u64 offset = DdsSurfaceOffset(info, slice, mip, &layout);
      // Direct3D numbers subresources slice by slice, so with 10 mip levels mip 3 of slice 2 is
      // record 23.
      D3D11_SUBRESOURCE_DATA& d = initial[slice * info.mipLevels + mip];
      d.pSysMem = data + offset;
      d.SysMemPitch = static_cast<UINT>(layout.rowPitch);
      d.SysMemSlicePitch = static_cast<UINT>(layout.slicePitch);
    }
  }

  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = info.width;
  desc.Height = info.height;
  desc.MipLevels = info.mipLevels;
  desc.ArraySize = info.arraySize;
  desc.Format = static_cast<DXGI_FORMAT>(info.dxgiFormat);
  desc.SampleDesc.Count = 1;
  desc.Usage = usage;
  desc.BindFlags = bindFlags;
  desc.CPUAccessFlags = cpuAccessFlags;
  desc.MiscFlags = info.cubeMap ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
  ID3D11Texture2D* tex = nullptr;
  HRESULT hr = device->CreateTexture2D(&desc, initial.data(), &tex);
  if (FAILED(hr)) return hr;

  if (view) {
    D3D11_SHADER_RESOURCE_VIEW_DESC sd = {};
    sd.Format = desc.Format;
    // arraySize counts faces: 12 slices are two cubes and need the array view, while 6 make one
    // plain cube.
    if (info.cubeMap && info.arraySize > 6) {
      sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
      sd.TextureCubeArray.MipLevels = info.mipLevels;
      sd.TextureCubeArray.NumCubes = info.arraySize / 6;
    } else if (info.cubeMap) {
      sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
      sd.TextureCube.MipLevels = info.mipLevels;
    } else if (info.arraySize > 1) {
      sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      sd.Texture2DArray.MipLevels = info.mipLevels;
      sd.Texture2DArray.ArraySize = info.arraySize;
    } else {
      sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      sd.Texture2D.MipLevels = info.mipLevels;
    }
    hr = device->CreateShaderResourceView(tex, &sd, view);
    if (FAILED(hr)) {
      // The caller has not been given the texture yet, so this reference is the one to drop.
      tex->Release();
      *view = nullptr;
      return hr;
    }
  }
  *texture = tex;
  return S_OK;
}

}  // namespace orvo::dx11
