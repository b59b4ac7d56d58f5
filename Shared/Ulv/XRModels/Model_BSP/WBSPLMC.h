// CTextureContainer_LMC: the light maps of a BSP model as textures. One texture per
// light-map cluster of the model, published in the global texture-ID space
// ("SYSTEM.TEXTURECONTEXT"); a cluster's texture is drawn on demand from the model's
// light-map container: every element of the cluster puts its light maps at the
// position of its light-map info, the first copied, the further ones added on top.
//
// The container keeps references to the clusters, the light-map infos and the
// light-map container it was attached to, so it stays valid when the model that
// created it is released before a sub-model that shares it.
#ifndef WBSPLMC_H
#define WBSPLMC_H

#include "WBSPDef.h"
#include "Raster/MTexture.h"

class CXR_Model_BSP;

// Texture properties of every light-map texture: "nomipmap", "nopicmip" and
// "nocompress".
constexpr uint32 CTC_LMC_PROPERTYFLAGS = CTC_TEXTUREFLAGS_NOMIPMAP | CTC_TEXTUREFLAGS_NOPICMIP | CTC_TEXTUREFLAGS_NOCOMPRESS;
constexpr int CTC_LMC_PICMIP = 9;
// The format light-map textures are described and drawn in.
constexpr int32 CTC_LMC_IMAGEFORMAT = IMAGE_FORMAT_RGBA32;

class CTextureContainer_LMC : public CTextureContainer
{
	MRTC_DECLARE;

protected:
	CXR_Model_BSP* m_pModel;                         // the model served; not owned
	TThinArray<spCXW_LMCluster_Ext> m_lspClusters;   // index = local index
	TList_Vector<CBSP_LightMapInfo> m_lLightMapInfo; // shares the model's list
	spCBSP_LightMapContainer m_spLightMaps;          // may be null

	// "Invalid index %d/%d" (index, number of clusters) raised as _pFunction.
	void CheckIndex(int _iLocal, const char* _pFunction);
	// Frees every cluster's texture ID that is not 0 and sets it to 0.
	void FreeIDs();

public:
	// Registers with the texture context ("No texture-context available." without one).
	CTextureContainer_LMC();
	// Frees the texture IDs of the clusters.
	~CTextureContainer_LMC();

	// Serves the model's light maps: Attach with its m_lspLMClusters, m_lLightMapInfo
	// and m_spLightMapContainer. The model is not owned and may go before the container.
	void AttachModel(CXR_Model_BSP* _pModel);
	CXR_Model_BSP* GetModel() const { return m_pModel; }
	// Takes the clusters, infos and light maps (references, no copies of the
	// clusters) and allocates, for every cluster i in order, a texture ID with local
	// index i and no name, stored in the cluster's m_TextureID. IDs of a previous
	// attach are freed first. When the context runs out of IDs the error is passed
	// on; the IDs allocated so far stay with their clusters and are freed by the
	// destructor.
	void Attach(const TThinArray<spCXW_LMCluster_Ext>& _lspClusters, const TList_Vector<CBSP_LightMapInfo>& _lLightMapInfo,
		const spCBSP_LightMapContainer& _spLightMaps);

	// The number of clusters.
	int GetNumLocal() override;
	// The cluster's m_TextureID.
	int GetTextureID(int _iLocal) override;
	// One level; _pDesc (may be null) becomes a virtual RGBA-32 texture-memory image of
	// the cluster's size. Returns 0.
	int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) override;
	// CTC_LMC_PROPERTYFLAGS, linear magnification and minification, nearest mip
	// filter, picmip 9, every other field 0.
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties) override;
	// Draws cluster _iLocal into _ppImages[0]: one level only ("nMipmaps == %d") and
	// from level 0 ("_iStartMip == %d"). The cluster is drawn in RGBA-32 of its own
	// size, then copied (same format) or converted with _ConvertType into the target's
	// top-left corner; a target of any size or format is safe, parts outside it are
	// dropped. A target that cannot be locked raises "Target image cannot be locked.".
	void BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertType, int _iFirstLevel) override;
	using CTextureContainer::BuildInto;

	// Draws cluster _iLocal into _Dest, an RGBA-32 lockable image: the cluster's
	// rectangle is cleared to 0, then every element's light maps k .. k + count - 1 are
	// drawn at (2 m_PosX, 2 m_PosY) of info k, the first copied and the others added
	// (saturating). Light maps of another format are converted to RGBA-32 first. An
	// info or light-map index outside its list raises the list's range error; clusters
	// with elements but no light-map container raise "No light maps.".
	void DrawCluster(int _iLocal, CImage& _Dest);
};

typedef TPtr<CTextureContainer_LMC> spCTextureContainer_LMC;

#endif
