// The light-map texture container of BSP models: one texture per light-map cluster,
// drawn from the model's light maps when a renderer builds it.
#include "WBSPLMC.h"

#include "WBSPModel.h"
#include "MRTC_Exception.h"
#include "Raster/MImage.h"
#include "Raster/MTextureContext.h"

// Publishes each light-map cluster as one texture and draws its pixels on request. Attaching
// stores references to the clusters, infos and light maps and gives each cluster present a texture
// ID whose local index is the cluster's position in the list. Later queries come back with that
// index, and those that read a cluster pass through CheckIndex first. BuildInto lets DrawCluster
// fill a scratch image and then converts it into the caller's target. The IDs live in the clusters
// themselves, so they must be released before the list is replaced or destroyed.
MRTC_IMPLEMENT_UNREGISTERED(CTextureContainer_LMC, CTextureContainer);

CTextureContainer_LMC::CTextureContainer_LMC() : m_pModel(nullptr)
{
}

CTextureContainer_LMC::~CTextureContainer_LMC()
{
	FreeIDs();
}

void CTextureContainer_LMC::FreeIDs()
{
	for (int i = 0; i < m_lspClusters.Len(); i++)
	{
		CXW_LMCluster_Ext* pCluster = m_lspClusters[i];
		if (!pCluster || !pCluster->m_TextureID)
			continue;
		const int ID = pCluster->m_TextureID;
		// Cleared before the ID is freed, so the cluster holds no stale ID even when FreeID raises
		// or there is no context to free it in.
		pCluster->m_TextureID = 0;
		if (!m_spTC)
			continue;
		try
		{
			m_spTC->FreeID(ID);
		}
		catch (CCException&)
		{
			// An ID the context no longer knows: nothing left to free.
		}
	}
}

// Raises for an index outside the list and also for a null entry, so callers may dereference the
// cluster without a test of their own.
void CTextureContainer_LMC::CheckIndex(int _iLocal, const char* _pFunction)
{
	if (_iLocal < 0 || _iLocal >= m_lspClusters.Len())
		ThrowError(_pFunction, CStr("Invalid index %d/%d", _iLocal, m_lspClusters.Len()).Str());
	if (!m_lspClusters[_iLocal])
		ThrowError(_pFunction, CStr("Cluster %d is missing.", _iLocal).Str());
}

void CTextureContainer_LMC::Attach(const TThinArray<spCXW_LMCluster_Ext>& _lspClusters,
	const TList_Vector<CBSP_LightMapInfo>& _lLightMapInfo, const spCBSP_LightMapContainer& _spLightMaps)
{
	// Must come before the list is replaced: FreeIDs finds the old IDs only through the clusters
	// still held here.
	FreeIDs();
	m_lspClusters = _lspClusters;
	m_lLightMapInfo = _lLightMapInfo;
	m_spLightMaps = _spLightMaps;
	for (int i = 0; i < m_lspClusters.Len(); i++)
		if (m_lspClusters[i])
			m_lspClusters[i]->m_TextureID = m_spTC->AllocID(m_iTextureClass, i, (const char*)nullptr);
}

void CTextureContainer_LMC::AttachModel(CXR_Model_BSP* _pModel)
{
	m_pModel = _pModel;
	if (!_pModel)
	{
		// A null model attaches empty lists, which frees the old IDs and leaves a container of 0
		// textures.
		Attach(TThinArray<spCXW_LMCluster_Ext>(), TList_Vector<CBSP_LightMapInfo>(), nullptr);
		return;
	}
	Attach(_pModel->m_lspLMClusters, _pModel->m_lLightMapInfo, _pModel->m_spLightMapContainer);
}

int CTextureContainer_LMC::GetNumLocal()
{
	return m_lspClusters.Len();
}

int CTextureContainer_LMC::GetTextureID(int _iLocal)
{
	CheckIndex(_iLocal, "GetTextureID");
	return m_lspClusters[_iLocal]->m_TextureID;
}

int CTextureContainer_LMC::GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps)
{
	CheckIndex(_iLocal, "GetTextureDesc");
	_nMipmaps = 1;
	if (_pDesc)
	{
		const CXW_LMCluster_Ext* pCluster = m_lspClusters[_iLocal];
		_pDesc->CreateVirtual(pCluster->m_Width, pCluster->m_Height, CTC_LMC_IMAGEFORMAT, IMAGE_MEM_TEXTURE);
	}
	return 0;
}

// The local index is ignored, since every cluster gets the same properties.
void CTextureContainer_LMC::GetTextureProperties(int, CTC_TextureProperties& _Properties)
{
	_Properties = CTC_TextureProperties();
	_Properties.m_Flags = CTC_LMC_PROPERTYFLAGS;
	_Properties.m_MagFilter = CTC_MAGFILTER_LINEAR;
	_Properties.m_MinFilter = CTC_MAGFILTER_LINEAR;
	_Properties.m_MIPFilter = CTC_MIPFILTER_NEAREST;
	_Properties.m_MIPMapLODBias = 0;
	_Properties.m_Anisotropy = 0;
	_Properties.m_PicMip = CTC_LMC_PICMIP;
}

void CTextureContainer_LMC::DrawCluster(int _iLocal, CImage& _Dest)
{
	CheckIndex(_iLocal, "DrawCluster");
	const CXW_LMCluster_Ext& Cluster = *m_lspClusters[_iLocal];
	if (_Dest.GetFormat() != CTC_LMC_IMAGEFORMAT)
		ThrowError("DrawCluster", "The cluster is drawn into RGBA-32 images only.");
	// Bounds both the clear and every blit, so light maps reaching past the cluster's edge are cut
	// off there.
	const CClipRect Clip(0, 0, Cluster.m_Width, Cluster.m_Height);
	_Dest.Fill(Clip, 0);
	// A cluster without elements needs no light maps and simply stays cleared.
	if (Cluster.m_lElements.Len() > 0 && !m_spLightMaps)
		ThrowError("DrawCluster", "No light maps.");

	for (int e = 0; e < Cluster.m_lElements.Len(); e++)
	{
		const CXW_LMCElement& Element = Cluster.m_lElements[e];
		const CBSP_LightMapInfo& Info = m_lLightMapInfo[Element.m_iLightMapInfo];
		// Info positions count in steps of two pixels: an info at (3, 5) puts its light maps at
		// (6, 10).
		const CPnt Pos(2 * Info.m_PosX, 2 * Info.m_PosY);
		for (int j = 0; j < Element.m_nLightMaps; j++)
		{
			CImage LightMap;
			m_spLightMaps->GetLightMap(Element.m_iLightMapInfo + j, LightMap);
			// The first light map replaces what an earlier element left there; the next ones add
			// to it, so channel values 200 and 100 end at 255 instead of wrapping.
			const int Mode = (j == 0) ? IMAGE_OPER_COPY : IMAGE_OPER_ADDSATURATE;
			// Adding blends only equal formats: other light maps are converted first.
			if (LightMap.GetFormat() != CTC_LMC_IMAGEFORMAT)
			{
				spCImage spConverted = LightMap.Convert(CTC_LMC_IMAGEFORMAT, IMAGE_CONVERT_RGBA);
				_Dest.Blt(Clip, *spConverted, Mode, Pos);
			}
			else
				_Dest.Blt(Clip, LightMap, Mode, Pos);
		}
	}
}

void CTextureContainer_LMC::BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertType, int _iFirstLevel)
{
	CheckIndex(_iLocal, "BuildInto");
	if (_nImages != 1)
		ThrowError("BuildInto", CStr("nMipmaps == %d", _nImages).Str());
	if (_iFirstLevel != 0)
		ThrowError("BuildInto", CStr("_iStartMip == %d", _iFirstLevel).Str());
	CImage* pTarget = _ppImages ? _ppImages[0] : nullptr;
	if (!pTarget || !(pTarget->GetMemModel() & IMAGE_MEM_LOCKABLE) || pTarget->IsCompressed())
		ThrowError("BuildInto", "Target image cannot be locked.");

	// The cluster is drawn at its own size in its own format and only then brought
	// into the target, which may be smaller or hold fewer bytes a pixel.
	const CXW_LMCluster_Ext& Cluster = *m_lspClusters[_iLocal];
	CImage Scratch;
	Scratch.Create(Cluster.m_Width, Cluster.m_Height, CTC_LMC_IMAGEFORMAT, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	DrawCluster(_iLocal, Scratch);
	// With equal formats the caller's conversion type is ignored, because only a plain RGBA copy
	// is needed.
	CImage::Convert(&Scratch, pTarget, (pTarget->GetFormat() == CTC_LMC_IMAGEFORMAT) ? IMAGE_CONVERT_RGBA : _ConvertType);
}
