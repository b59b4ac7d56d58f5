// Precaching of the BSP model: before a level is shown the engine calls OnPrecache so
// that every texture and vertex buffer the model will draw is marked and uploaded
// before the first frame. The class-wide light textures of the dynamic-light passes
// are looked up here too.
#include "WBSPModel.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MTextureContext.h"
#include "XREngine.h"

int32 CXR_Model_BSP::ms_TextureID_Normalize = 0;
int32 CXR_Model_BSP::ms_TextureID_CubeNoise = 0;
int32 CXR_Model_BSP::ms_lTextureID_Specular[BSP_NUMSPECULARTEXTURES] = {0, 0, 0, 0, 0, 0, 0, 0};
int32 CXR_Model_BSP::ms_TextureID_Phong = 0;

namespace
{
// Texture parameter 1 ORs into a texture's flags; flag 1 marks it for precaching.
constexpr int BSP_TEXTUREPARAM_FLAGS = 1;
constexpr int BSP_TEXTUREFLAG_PRECACHE = 1;
// Flag bit 0 of a vertex-buffer id: precache the buffer.
constexpr int BSP_VBFLAG_PRECACHE = 1;

// The class-wide light textures, in the order they are looked up and marked.
struct CPrecacheTexture
{
	int32* m_pID;
	const char* m_pName;
};
const CPrecacheTexture s_lPrecacheTextures[] = {
	{&CXR_Model_BSP::ms_TextureID_Attenuation, "Special_Attn3RGBA"},
	{&CXR_Model_BSP::ms_TextureID_Normalize, "SPECIAL_NORMALIZE0"},
	{&CXR_Model_BSP::ms_TextureID_CubeNoise, "CUBENOISE_01"},
	{&CXR_Model_BSP::ms_lTextureID_Specular[0], "SPECIAL_SPECULAR001_0"},
	{&CXR_Model_BSP::ms_lTextureID_Specular[1], "SPECIAL_SPECULAR002_0"},
	{&CXR_Model_BSP::ms_lTextureID_Specular[2], "SPECIAL_SPECULAR004_0"},
	{&CXR_Model_BSP::ms_lTextureID_Specular[3], "SPECIAL_SPECULAR008_0"},
	{&CXR_Model_BSP::ms_lTextureID_Specular[4], "SPECIAL_SPECULAR016_0"},
	{&CXR_Model_BSP::ms_lTextureID_Specular[5], "SPECIAL_SPECULAR032_0"},
	{&CXR_Model_BSP::ms_lTextureID_Specular[6], "SPECIAL_SPECULAR064_0"},
	{&CXR_Model_BSP::ms_lTextureID_Specular[7], "SPECIAL_SPECULAR128_0"},
	{&CXR_Model_BSP::ms_TextureID_Phong, "LIGHT_PHONG1"},
};
static_assert(sizeof(s_lPrecacheTextures) / sizeof(s_lPrecacheTextures[0]) == 12,
	"the attenuation, normalisation, noise, eight specular and phong textures");
} // namespace

void CXR_Model_BSP::OnPrecache(CXR_Engine* _pEngine)
{
	MSCOPE(CXR_Model_BSP::OnPrecache, XR_BSPMODEL);
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC)
		Fail("Read", "No texture-context available.");

	// The class-wide light textures: all looked up first, then all marked, in one order.
	for (const CPrecacheTexture& T : s_lPrecacheTextures)
		*T.m_pID = spTC->GetTextureID(T.m_pName);
	for (const CPrecacheTexture& T : s_lPrecacheTextures)
		spTC->SetTextureParam(*T.m_pID, BSP_TEXTUREPARAM_FLAGS, BSP_TEXTUREFLAG_PRECACHE);

	// Surfaces, in the variant the engine's options select (what OnRender draws).
	const int SurfOptions = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFOPTIONS) : 0;
	const int SurfCaps = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFCAPS) : 0;
	for (int s = 0; s < m_lspSurfaces.Len(); s++)
	{
		CXW_Surface* pSurf = m_lspSurfaces[s] ? m_lspSurfaces[s]->GetSurface(SurfOptions, SurfCaps) : nullptr;
		if (!pSurf)
			continue;
		pSurf->InitTextures(false);
		if (!(pSurf->m_Flags & XW_SURFFLAGS_INVISIBLE))
			pSurf->SetTextureFlags(BSP_TEXTUREPARAM_FLAGS, BSP_TEXTUREFLAG_PRECACHE);
	}

	// Light-map textures (a cluster without a texture has id 0).
	for (int c = 0; c < m_lspLMClusters.Len(); c++)
	{
		const CXW_LMCluster_Ext* pCluster = m_lspLMClusters[c];
		if (pCluster && pCluster->m_TextureID != 0)
			spTC->SetTextureParam(pCluster->m_TextureID, BSP_TEXTUREPARAM_FLAGS, BSP_TEXTUREFLAG_PRECACHE);
	}

	// Vertex buffers that have an id.
	if (m_pVBContext)
		for (int i = 0; i < m_lspVBInfo.Len(); i++)
		{
			const int VBID = m_lspVBInfo[i] ? m_lspVBInfo[i]->m_VBID : 0;
			if (VBID > 0)
				m_pVBContext->VB_SetFlags(VBID, m_pVBContext->VB_GetFlags(VBID) | BSP_VBFLAG_PRECACHE);
		}
}
