// Surface preparation: the flags and requirement bits a surface's layers imply, the
// binding of layer operations to vertex-buffer operators and of texture names to
// texture IDs, texture parameters pushed to every texture a surface uses, the
// transparency test and the reference size of texture mappings; and the two
// generated versions: the one-pass two-texture version and the optimized copy.
#include "XRSurf.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MImage.h"
#include "Raster/MTexture.h"
#include "Raster/MTextureContext.h"
#include "XRSurfaceContext.h"

#include <cmath>
#include <cstring>

namespace
{
// A texture ID the texture context knows: not 0 and below the placeholders.
bool IsRealTextureID(int _TextureID)
{
	return _TextureID > 0 && _TextureID < XW_SURFTEX_SPECIALBASE;
}

// Gives null when nothing is registered under that name. Init and PushTextureParam each test for
// this and raise an error of their own, whereas FindTextureContext below raises by itself and its
// callers can use the result at once.
CXR_SurfaceContext* FindSurfaceContext()
{
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	return spSC.Get();
}

CTextureContext* FindTextureContext(const char* _pFunction)
{
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC)
		ThrowError_static(_pFunction, "No texture-context available.");
	return spTC.Get();
}

// Raises after the longest possible chain: a chain that long can only be a loop.
void CheckChainLength(int _nVersions, const CXW_Surface* _pSurf, const char* _pFunction)
{
	// Callers count a version before they pass it in, so a chain of exactly XW_SURFACE_MAXCHAIN
	// versions still goes through and the next one raises. Without this check a chain linked back
	// to itself would keep those loops running for good.
	if (_nVersions > XW_SURFACE_MAXCHAIN)
		ThrowError_static(_pFunction,
			CStr("Surface chain of more than %d versions. (Surface: %s)", int(XW_SURFACE_MAXCHAIN), _pSurf->m_Name.Str()).Str());
}

// The key frame form of SetTextureFlags for either kind of value: _Set(ID) pushes it.
template <class TSet>
void PushTextureParam(CXW_SurfaceKeyFrame& _Key, TSet _Set)
{
	// The surface context is looked up at the first layer operation met, so a key frame without
	// operations can be handled even when no surface context is registered. The texture context is
	// already captured inside _Set.
	CXR_SurfaceContext* pSC = nullptr;
	const int nLayers = _Key.m_lTextures.Len();
	for (int iLayer = 0; iLayer < nLayers; iLayer++)
	{
		CXW_SurfaceLayer& Layer = _Key.m_lTextures[iLayer];
		bool bHadOperator = false;
		for (int iOper = 0; iOper < Layer.m_nOper; iOper++)
		{
			const CXW_LayerOperation& Oper = Layer.m_lOper[iOper];
			if (!pSC)
			{
				pSC = FindSurfaceContext();
				if (!pSC)
					ThrowError_static("SetTextureFlags", "No surface-context available.");
			}
			// The operator is found by the ID that Init stored; ParseKey leaves it at 0. Init
			// therefore has to run on the surface before texture parameters are pushed.
			CXR_VBOperator* pOp = pSC->VBOperator_GetOperator(Oper.m_iOperatorID);
			if (!pOp)
				continue;
			// One known operator is enough to make the operators speak for the whole layer. The
			// layer's own texture is then pushed only if an operator answers with it; the test
			// after this loop covers layers with no operation, or with unknown ones alone.
			bHadOperator = true;
			const int nTextures = pOp->GetNumTextures(nullptr, Layer, Oper);
			for (int i = 0; i < nTextures; i++)
			{
				// An operator may answer a placeholder (the layer's own "$" texture) or
				// 0 for a frame that does not exist: the texture context has neither.
				const int TextureID = pOp->GetTexture(nullptr, Layer, Oper, i);
				if (IsRealTextureID(TextureID))
					_Set(TextureID);
			}
		}
		if (!bHadOperator && IsRealTextureID(Layer.m_TextureID))
			_Set(Layer.m_TextureID);
	}
	// The fog mask belongs to the key frame and not to a layer, so the loop above cannot reach it.
	// An ID of 0 or less means there is no mask to set. Textures used twice simply get the same
	// parameter twice.
	if (_Key.m_FogMaskTextureID > 0)
		_Set(int(_Key.m_FogMaskTextureID));
}
} // namespace

// ---------------------------------------------------------------------------------
// Init
// ---------------------------------------------------------------------------------
void CXW_Surface::Init()
{
	// Works on the whole chain from this version on. Flags and requirement bits are only added
	// here, never cleared, so bits copied from a source surface survive, and a second Init, as
	// ParseTree causes, finds the earlier bits in place.
	int nVersions = 0;
	for (CXW_Surface* pSurf = this; pSurf; pSurf = pSurf->m_spNextSurf)
	{
		CheckChainLength(++nVersions, this, "Init");

		// Records of older versions kept these two fields as user keys.
		if (pSurf->m_spKeys)
		{
			// The names are compared without regard to case, and the loop does not stop at a
			// match, so the last of several equal keys wins. The keys themselves stay in the
			// container, and the fields are set from them again at each Init.
			CKeyContainer& Keys = *pSurf->m_spKeys;
			for (int i = 0; i < Keys.GetnKeys(); i++)
			{
				const CStr Name = Keys.GetKeyName(i);
				if (CStrBase::CompareNoCase(Name, "OCCLUSIONMASK") == 0)
					pSurf->m_OcclusionMask = Keys.GetKeyValue(i).Val_int();
				else if (CStrBase::CompareNoCase(Name, "DRAWORDER") == 0)
					pSurf->m_DrawOrder = fp32(Keys.GetKeyValue(i).Val_fp8());
			}
		}

		CXR_SurfaceContext* pSC = FindSurfaceContext();
		if (!pSC)
			ThrowError_static("Init", "No surface-context available.");

		const int nSeq = pSurf->m_lspSequences.Len();
		for (int iSeq = 0; iSeq < nSeq; iSeq++)
		{
			CXW_SurfaceSequence* pSeq = pSurf->m_lspSequences[iSeq];
			pSeq->UpdateTimes();
			const int nKeys = pSeq->m_lspKeys.Len();
			for (int iKey = 0; iKey < nKeys; iKey++)
			{
				CXW_SurfaceKeyFrame* pKey = pSeq->m_lspKeys[iKey];
				// Scale 1 and units 0 are the neutral pair. A single key frame that differs in
				// either value marks the surface as a whole, because the flag exists once per
				// surface and not per frame.
				if (pKey->m_PolygonOffsetScale != 1.0f || pKey->m_PolygonOffsetUnits != 0.0f)
					pSurf->m_Flags |= XW_SURFFLAGS_POLYGONOFFSET;

				const int nLayers = pKey->m_lTextures.Len();
				for (int iLayer = 0; iLayer < nLayers; iLayer++)
				{
					CXW_SurfaceLayer& Layer = pKey->m_lTextures[iLayer];
					// One lit layer asks for either specular or diffuse, depending on its own
					// flag. A surface with one layer of each kind collects both bits.
					if (Layer.m_Flags & XW_LAYERFLAGS_LIGHTING)
						pSurf->m_Flags |= XW_SURFFLAGS_LIGHTING |
							((Layer.m_Flags & XW_LAYERFLAGS_SPECULAR) ? XW_SURFFLAGS_NEEDSPECULAR : XW_SURFFLAGS_NEEDDIFFUSE);
					if (Layer.m_Flags & XW_LAYERFLAGS_BUMP)
					{
						// A bump layer is drawn by the lighting, never as a layer of its own.
						Layer.m_Flags |= XW_LAYERFLAGS_INVISIBLE;
						pSurf->m_Flags |= XW_SURFFLAGS_HASBUMP;
					}
					// Names beginning with "$REFLECTIONMAP" and "$REFRACTIONMAP".
					const int SpecialID = CXW_SurfaceLayer::GetSpecialTextureID(Layer.m_TextureName);
					if (SpecialID == XW_SURFTEX_REFLECTIONMAP)
						pSurf->m_Flags |= XW_SURFFLAGS_NEEDREFLECTIONMAP;
					if (SpecialID == XW_SURFTEX_REFRACTIONMAP)
						pSurf->m_Flags |= XW_SURFFLAGS_NEEDREFRACTIONMAP;

					for (int iOper = 0; iOper < Layer.m_nOper; iOper++)
					{
						// The operator name is resolved to an ID once, here, and later code such
						// as PushTextureParam works with the ID alone. A known operator also gets
						// the surface and the operation, so it can react to its parameters. An
						// unknown one is no error at this point and just adds a requirement.
						CXW_LayerOperation& Oper = Layer.m_lOper[iOper];
						Oper.m_iOperatorID = uint8(pSC->VBOperator_GetOperatorID(Oper.m_OperatorName));
						if (CXR_VBOperator* pOp = pSC->VBOperator_GetOperator(Oper.m_iOperatorID))
							pOp->OnInitSurface(pSurf, Oper);
						else
							// Only callers that offer this bit choose a version whose
							// operator nobody knows.
							pSurf->m_Requirements |= XW_SURFREQ_UNKNOWNOPERATOR;
					}
				}

				// Group lengths: the number of consecutive "group" layers from each
				// layer to the end of its run.
				int Count = 0;
				// Walking backwards lets each layer build on the count of the one after it. With
				// the group flag on layers 0 and 1 but not on 2, the lengths become 2, 1 and 0.
				// The layer that ends a group carries no flag itself, so a count of 1 already
				// means two textures.
				for (int iLayer = nLayers - 1; iLayer >= 0; iLayer--)
				{
					CXW_SurfaceLayer& Layer = pKey->m_lTextures[iLayer];
					Count = (Layer.m_Flags & XW_LAYERFLAGS_GROUP) ? Count + 1 : 0;
					// The length field has eight bits; a longer run is held at 255 instead of
					// starting again from 0.
					Layer.m_GroupLength = uint8(Count > 255 ? 255 : Count);
					// The bits add up along a run: a count of 3 at its first layer has set the
					// dual, triple and quad bits by then. A surface thus also carries the bits of
					// every smaller group size within its longest run.
					if (Count > 0)
						pSurf->m_Requirements |= XW_SURFREQ_DUALTEX;
					if (Count > 1)
						pSurf->m_Requirements |= XW_SURFREQ_TRIPPLETEX;
					if (Count > 2)
						pSurf->m_Requirements |= XW_SURFREQ_QUADTEX;
					if (Count > 3)
						pSurf->m_Requirements |= XW_SURFREQ_MULTITEX_BIT3;
				}
			}
		}
	}
}

// ---------------------------------------------------------------------------------
// Texture IDs
// ---------------------------------------------------------------------------------
int CXW_SurfaceKeyFrame::InitTextures(CTextureContext* _pTC, bool _bThrow)
{
	// Names starting with "$" are turned into placeholder IDs without asking the texture context;
	// all others are looked up there. In both cases 0 means the name is unknown. The result counts
	// the names that had to be replaced, the fog mask included.
	int nReplaced = 0;
	const int nLayers = m_lTextures.Len();
	for (int iLayer = 0; iLayer < nLayers; iLayer++)
	{
		CXW_SurfaceLayer& Layer = m_lTextures[iLayer];
		int TextureID = (Layer.m_TextureName[0] == '$') ? CXW_SurfaceLayer::GetSpecialTextureID(Layer.m_TextureName)
														: _pTC->GetTextureID(Layer.m_TextureName);
		if (TextureID == 0)
		{
			// With _bThrow the error leaves at once, and the layers before this one already have
			// their new IDs. Without it the loop goes on, so one missing texture does not keep the
			// rest from being bound.
			if (_bThrow)
				ThrowError_static("InitTextures", CStr("Undefined texture: %s", Layer.m_TextureName).Str());
			// The default texture is looked up by name for each replacement. If the context does
			// not know that name either, the layer keeps ID 0, which IsRealTextureID turns down
			// later on.
			TextureID = _pTC->GetTextureID("SPECIAL_DEFAULT");
			nReplaced++;
		}
		Layer.m_TextureID = TextureID;
	}
	// An empty fog mask name leaves the stored ID as it was. Unlike layer textures, the mask is
	// looked up in the texture context whatever its first character is, so "$" has no special
	// meaning here.
	if (m_FogMask.Len())
	{
		int TextureID = _pTC->GetTextureID(m_FogMask.Str());
		if (TextureID == 0)
		{
			if (_bThrow)
				ThrowError_static("InitTextures", (CStr("Undefined fog-texture: ") + m_FogMask).Str());
			TextureID = _pTC->GetTextureID("SPECIAL_DEFAULT");
			nReplaced++;
		}
		m_FogMaskTextureID = int16(TextureID);
	}
	return nReplaced;
}

int CXW_SurfaceSequence::InitTextures(CTextureContext* _pTC, bool _bThrow)
{
	int nReplaced = 0;
	for (int i = 0; i < m_lspKeys.Len(); i++)
		nReplaced += m_lspKeys[i]->InitTextures(_pTC, _bThrow);
	return nReplaced;
}

int CXW_Surface::InitTextures(CTextureContext* _pTC, bool _bThrow)
{
	// Handles this version alone. The overload without a context argument is the one that follows
	// m_spNextSurf and calls this for each version.
	int nReplaced = 0;
	for (int i = 0; i < m_lspSequences.Len(); i++)
		nReplaced += m_lspSequences[i]->InitTextures(_pTC, _bThrow);
	return nReplaced;
}

int CXW_Surface::InitTextures(bool _bThrow)
{
	CTextureContext* pTC = FindTextureContext("InitTextures");
	int nReplaced = 0;
	int nVersions = 0;
	// The counts of all versions are added up, so a result of 0 tells the caller that every
	// texture name in the chain was found. A missing texture context raises before any ID is
	// changed.
	for (CXW_Surface* pSurf = this; pSurf; pSurf = pSurf->m_spNextSurf)
	{
		CheckChainLength(++nVersions, this, "InitTextures");
		nReplaced += pSurf->InitTextures(pTC, _bThrow);
	}
	return nReplaced;
}

// ---------------------------------------------------------------------------------
// Texture parameters
// ---------------------------------------------------------------------------------
void CXW_SurfaceKeyFrame::SetTextureFlags(CTextureContext* _pTC, int _Param, int _Value)
{
	PushTextureParam(*this, [&](int _TextureID) { _pTC->SetTextureParam(_TextureID, _Param, _Value); });
}

void CXW_SurfaceKeyFrame::SetTextureFlags(CTextureContext* _pTC, int _Param, const fp32* _pValues)
{
	// The same pointer is handed on for each texture, so the array must stay valid during the
	// whole call and hold as many values as _Param needs.
	PushTextureParam(*this, [&](int _TextureID) { _pTC->SetTextureParamfv(_TextureID, _Param, _pValues); });
}

void CXW_SurfaceSequence::SetTextureFlags(CTextureContext* _pTC, int _Param, int _Value)
{
	for (int i = 0; i < m_lspKeys.Len(); i++)
		m_lspKeys[i]->SetTextureFlags(_pTC, _Param, _Value);
}

void CXW_SurfaceSequence::SetTextureFlags(CTextureContext* _pTC, int _Param, const fp32* _pValues)
{
	for (int i = 0; i < m_lspKeys.Len(); i++)
		m_lspKeys[i]->SetTextureFlags(_pTC, _Param, _pValues);
}

namespace
{
// The surface forms of SetTextureFlags: every sequence of every version of the chain.
template <class TValue>
void PushTextureParamToChain(CXW_Surface* _pFirst, int _Param, TValue _Value)
{
	// The context is fetched once and passed down through sequence and key frame. Since this comes
	// before the loop, a missing context raises before any texture has been touched.
	CTextureContext* pTC = FindTextureContext("InitTextures");
	int nVersions = 0;
	for (CXW_Surface* pSurf = _pFirst; pSurf; pSurf = pSurf->m_spNextSurf)
	{
		CheckChainLength(++nVersions, _pFirst, "SetTextureFlags");
		for (int i = 0; i < pSurf->m_lspSequences.Len(); i++)
			pSurf->m_lspSequences[i]->SetTextureFlags(pTC, _Param, _Value);
	}
}
} // namespace

void CXW_Surface::SetTextureFlags(int _Param, int _Value)
{
	PushTextureParamToChain(this, _Param, _Value);
}

void CXW_Surface::SetTextureFlags(int _Param, const fp32* _pValues)
{
	PushTextureParamToChain(this, _Param, _pValues);
}

// ---------------------------------------------------------------------------------
// Texture queries
// ---------------------------------------------------------------------------------
bool CXW_SurfaceKeyFrame::IsTransparentAt(CTextureContext* _pTC, fp32 _u, fp32 _v)
{
	// Judges by the first layer alone, and every case without a readable image answers false,
	// meaning not transparent. The texture is looked up by name and not by m_TextureID, so this
	// works before InitTextures has run.
	if (m_lTextures.Len() == 0)
		return false;
	const CXW_SurfaceLayer& Layer = m_lTextures[0];
	if (CXW_SurfaceLayer::GetSpecialTextureID(Layer.m_TextureName))
		return false;
	const int TextureID = _pTC->GetTextureID(Layer.m_TextureName);
	if (!IsRealTextureID(TextureID))
		return false;
	// A non-null image has to be given back with ReleaseTexture. For that reason the code below
	// gathers its answer in bTransparent and has a single exit, instead of returning from inside
	// the size test.
	CImage* pImage = _pTC->GetTexture(TextureID, 0);
	if (!pImage)
		return false;
	const int w = pImage->GetWidth(), h = pImage->GetHeight();
	bool bTransparent = false;
	if (w > 0 && h > 0)
	{
		// Texture coordinates become whole pixels by rounding. With a width of 64, u = 0.5 gives
		// 32, and u = 1.0 gives 64, which the mask 63 below wraps to 0; -1 wraps to 63. The mask
		// acts as a wrap only for sizes that are powers of two.
		const fp32 x = std::nearbyint(fp32(w) * _u), y = std::nearbyint(fp32(h) * _v);
		// Coordinates far outside any texture (or not numbers) wrap from 0.
		const int ix = (x > -1e9f && x < 1e9f) ? int(x) : 0;
		// Converting a float that does not fit an int is undefined in C++, so the range is tested
		// first. A value that is not a number fails both comparisons and ends up at 0 too.
		const int iy = (y > -1e9f && y < 1e9f) ? int(y) : 0;
		const CPixel32 Pixel = pImage->GetPixel(pImage->GetClipRect(), CPnt(ix & (w - 1), iy & (h - 1)));
		// Only an alpha of exactly 0 counts as transparent; a pixel with alpha 1 is already solid
		// for this test.
		bTransparent = Pixel.GetA() == 0;
	}
	_pTC->ReleaseTexture(TextureID, 0);
	return bTransparent;
}

CVec3Dfp32 CXW_Surface::GetTextureMappingReferenceDimensions()
{
	// Sizes are read through the layers' texture IDs, so InitTextures has to come first. A layer
	// marked as mapping reference is tried before all others; if none is marked, or the marked one
	// has no usable texture, the second loop picks a layer.
	CTextureContext* pTC = FindTextureContext("GetTextureMappingReferenceDimensions");
	CXW_SurfaceKeyFrame* pKey = GetBaseFrame();
	const int nLayers = pKey->m_lTextures.Len();
	for (int i = 0; i < nLayers; i++)
	{
		const CXW_SurfaceLayer& Layer = pKey->m_lTextures[i];
		if (!(Layer.m_Flags & XW_LAYERFLAGS_MAPPINGREFERENCE))
			continue;
		// A placeholder stands for a texture that is not in the context, so it has no size to
		// report. Both warnings leave through the break below and fall back to the second loop;
		// further marked layers are not looked at.
		if (Layer.m_TextureID >= XW_SURFTEX_SPECIALBASE)
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CXW_Surface::GetTextureMappingReferenceDimensions) Layer with SPECIALBASE "
							   "texture with MAPPINGREFERENCE property. (Surface: %s)",
				m_Name.Str()));
		else if (Layer.m_TextureID <= 0)
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CXW_Surface::GetTextureMappingReferenceDimensions) Layer with invalid "
							   "texture with MAPPINGREFERENCE property. (Surface: %s)",
				m_Name.Str()));
		else
		{
			CImage Desc;
			int nMipmaps = 0;
			pTC->GetTextureDesc(Layer.m_TextureID, &Desc, nMipmaps);
			return CVec3Dfp32(fp32(Desc.GetWidth()), fp32(Desc.GetHeight()), 256.0f);
		}
		break;
	}

	// The fallback takes the first layer with a real texture that is not a cube map. With a "$"
	// layer, a cube map and a plain 256 by 128 texture in that order, the result is 256, 128, 256.
	for (int i = 0; i < nLayers; i++)
	{
		const CXW_SurfaceLayer& Layer = pKey->m_lTextures[i];
		if (!IsRealTextureID(Layer.m_TextureID))
			continue;
		CTC_TextureProperties Properties;
		pTC->GetTextureProperties(Layer.m_TextureID, Properties);
		if (Properties.m_Flags & (CTC_TEXTUREFLAGS_CUBEMAP | CTC_TEXTUREFLAGS_CUBEMAPCHAIN))
			continue;
		CImage Desc;
		int nMipmaps = 0;
		pTC->GetTextureDesc(Layer.m_TextureID, &Desc, nMipmaps);
		return CVec3Dfp32(fp32(Desc.GetWidth()), fp32(Desc.GetHeight()), 256.0f);
	}
	// All zeros means that no layer could give a size. Callers that divide by the result must test
	// for this first.
	return CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

// ---------------------------------------------------------------------------------
// Generated versions
// ---------------------------------------------------------------------------------
namespace
{
// The single key frame of a surface with exactly one sequence of one key frame, or null.
CXW_SurfaceKeyFrame* SingleKeyFrame(CXW_Surface& _Surf)
{
	if (_Surf.m_lspSequences.Len() != 1 || _Surf.m_lspSequences[0]->m_lspKeys.Len() != 1)
		return nullptr;
	return _Surf.m_lspSequences[0]->m_lspKeys[0];
}
} // namespace

TPtr<CXW_Surface> CXW_Surface::CreateMultiTextureVersion()
{
	// Of the low eight requirement bits, 0x10 and 0x80 do not stop the generation; the other six
	// do. Null is the normal answer for a surface that cannot be merged, not an error.
	if ((m_Requirements & 0xff) & 0x6f)
		return nullptr;
	CXW_SurfaceKeyFrame* pKey = SingleKeyFrame(*this);
	if (!pKey || pKey->m_lTextures.Len() < 2)
		return nullptr;
	const CXW_SurfaceLayer& L0 = pKey->m_lTextures[0];
	const CXW_SurfaceLayer& L1 = pKey->m_lTextures[1];
	if ((L0.m_Flags | L1.m_Flags) & (XW_LAYERFLAGS_BUMP | XW_LAYERFLAGS_INVISIBLE))
		return nullptr;
	// The first layer has to replace what is on the screen. If it blended with the background, the
	// merged pass would need two blends at once, and it has just the one of its second layer.
	if (L0.m_RasterMode != CRC_RASTERMODE_NONE)
		return nullptr;
	// The merged pass has one alpha test, and below it is taken from the first layer. A real test
	// on the second layer would be lost, so such a surface is refused.
	if ((L1.m_Flags & XW_LAYERFLAGS_ALPHACOMPARE) && L1.m_AlphaFunc != CRC_COMPARE_ALWAYS)
		return nullptr;
	// Where the first layer's alpha test rejects a pixel, its depth is not written, and a second
	// layer with an "equal" depth test normally skips that pixel as well. One shared test then
	// gives the same picture. With another depth function the second layer could still draw there,
	// so merging would change the result.
	if ((L0.m_Flags & XW_LAYERFLAGS_ALPHACOMPARE) && L0.m_AlphaFunc != CRC_COMPARE_ALWAYS && L1.m_ZFunc != CRC_COMPARE_EQUAL)
		return nullptr;
	switch (L1.m_RasterMode)
	{
	case CRC_RASTERMODE_NONE:
	case CRC_RASTERMODE_ALPHABLEND:
		break;
	case CRC_RASTERMODE_MULTIPLY2:
	case CRC_RASTERMODE_MULADD:
		if (L1.m_Flags & XW_LAYERFLAGS_LIGHTING)
			return nullptr;
		break;
	default:
		return nullptr;
	}

	// A copy of this version alone: the list reader links the generated version in
	// front of its source, so a copy of the rest of the chain would only be dropped
	// (and would make reading a long chain quadratic).
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	if (!spSurf)
		ThrowMemError("CreateMultiTextureVersion");
	spSurf->Inherit(*this);
	spSurf->m_Name = m_Name;
	spSurf->m_Flags |= XW_SURFFLAGS_GENERATED;
	spSurf->m_Requirements |= XW_SURFREQ_GENMULTITEX0 | XW_SURFREQ_GENMULTITEX1;

	CXW_SurfaceKeyFrame* pNewKey = spSurf->m_lspSequences[0]->m_lspKeys[0];
	CXW_SurfaceLayer& N0 = pNewKey->m_lTextures[0];
	CXW_SurfaceLayer& N1 = pNewKey->m_lTextures[1];
	// These two values are saved before the lines below overwrite them: the alpha-compare bit is
	// about to be cleared in N0, and the raster mode of N1 will be replaced.
	const uint32 FirstFlags = N0.m_Flags;
	const uint8 FormerRasterMode = N1.m_RasterMode;

	// The group flag ties the first layer to the one behind it, and Init derives the group length
	// from it. The first layer gives up its tests here, because the second layer takes them over
	// for the pass as a whole.
	N0.m_Flags = (N0.m_Flags & ~uint32(XW_LAYERFLAGS_ALPHACOMPARE)) | XW_LAYERFLAGS_GROUP;
	const uint8 FirstAlphaFunc = N0.m_AlphaFunc, FirstAlphaRef = N0.m_AlphaRef, FirstZFunc = N0.m_ZFunc;
	N0.m_AlphaFunc = CRC_COMPARE_ALWAYS;
	N0.m_ZFunc = CRC_COMPARE_ALWAYS;

	// The second layer now carries the state of the whole pass. Say the first layer had alpha
	// reference 128 and a "less or equal" depth test, and the second one blended with "equal": N1
	// then has reference 128, "less or equal" and raster mode none, and its blend moves into the
	// operation below.
	N1.m_Flags |= XW_LAYERFLAGS_MULTITEXSECOND;
	N1.m_Flags |= FirstFlags & (XW_LAYERFLAGS_ALPHACOMPARE | XW_LAYERFLAGS_LIGHTING);
	N1.m_RasterMode = CRC_RASTERMODE_NONE;
	N1.m_AlphaFunc = FirstAlphaFunc;
	N1.m_AlphaRef = FirstAlphaRef;
	N1.m_ZFunc = FirstZFunc;

	// One more operation: the multi-texture blend with the former raster mode.
	CXW_LayerOperation Oper;
	Oper.SetOperatorName("NV10_MultiTxt");
	Oper.m_lParams.SetLen(1);
	Oper.m_lParams[0] = fp32(FormerRasterMode);
	// The list must grow before the new entry is written, and m_nOper has to follow, since the
	// loops over operations go by that count and not by the list length.
	N1.m_lOper.SetLen(N1.m_nOper + 1);
	N1.m_lOper[N1.m_nOper] = Oper;
	N1.m_nOper++;

	// Init must come last: it turns the new operation's name into an ID and works out the group
	// length and the texture requirement from the flags set above.
	spSurf->Init();
	return spSurf;
}

TPtr<CXW_Surface> CXW_Surface::Optimize()
{
	// Tests the same bits as CreateMultiTextureVersion and 0x800 besides. As there, null means
	// that the surface does not qualify.
	if (m_Requirements & 0x86f)
		return nullptr;
	if (m_Flags & XW_SURFFLAGS_NOFOG)
		return nullptr;
	CXW_SurfaceKeyFrame* pKey = SingleKeyFrame(*this);
	if (!pKey)
		return nullptr;
	const int nLayers = pKey->m_lTextures.Len();
	if (nLayers < 1 || nLayers > 4)
		return nullptr;

	// The record is filled on the stack while the layers are checked, and the copy is made only
	// after all have passed, so a refusal costs no duplicate. The record has one colour and one
	// lighting value, which is why every visible layer has to agree with layer 0.
	const CXW_SurfaceLayer& First = pKey->m_lTextures[0];
	CXW_SurfaceOptimized Record;
	Record.m_Color = uint32(First.m_Color);
	Record.m_Lighting = (First.m_Flags & XW_LAYERFLAGS_LIGHTING) ? 1 : 0;
	Record.m_Four = 4;
	Record.m_nStages = 0;
	for (int i = 0; i < nLayers; i++)
	{
		const CXW_SurfaceLayer& Layer = pKey->m_lTextures[i];
		if (Layer.m_Flags & XW_LAYERFLAGS_INVISIBLE)
			continue;
		if (Layer.m_Flags & XW_LAYERFLAGS_NOFOG)
			return nullptr;
		if (Layer.m_Flags & XW_LAYERFLAGS_ALPHACOMPARE)
		{
			LogToSystemLog(CStr("WARNING: Surface '%s' was not optimized, because it uses alpha-compare (layer %d)", m_Name.Str(), i));
			return nullptr;
		}
		if (i > 0)
		{
			if (uint32(Layer.m_Color) != Record.m_Color)
			{
				LogToSystemLog(CStr("WARNING: Surface '%s' was not optimized, because layer %d uses different color (0x%08X)",
					m_Name.Str(), i, uint32(Layer.m_Color)));
				return nullptr;
			}
			if ((Layer.m_Flags & XW_LAYERFLAGS_LIGHTING) != (First.m_Flags & XW_LAYERFLAGS_LIGHTING))
				return nullptr;
		}

		// Each supported raster mode has its own code, and depth writing is added as 0x0200, a bit
		// none of the codes contains. A layer with mode none that writes depth gets 0x8410 |
		// 0x0200 = 0x8610.
		uint16 Blend;
		switch (Layer.m_RasterMode)
		{
		case CRC_RASTERMODE_NONE: Blend = 0x8410; break;
		case CRC_RASTERMODE_ALPHABLEND: Blend = 0x8412; break;
		case CRC_RASTERMODE_ADD: Blend = 0x8411; break;
		case CRC_RASTERMODE_ALPHAADD: Blend = 0x8413; break;
		case CRC_RASTERMODE_ONE_ALPHA: Blend = 0x8415; break;
		default:
		{
			// The mode may lie beyond the name table, as when a script's unknown name was stored
			// as 255. The range test gives an empty name for the log then, instead of reading past
			// the table.
			const char* pMode = (Layer.m_RasterMode <= CRC_RASTERMODE_DESTADD) ? g_lpXW_RasterModeNames[Layer.m_RasterMode] : "";
			LogToSystemLog(CStr("WARNING: Surface '%s' was not optimized, because it uses unsupported rastermode '%s' (layer %d)",
				m_Name.Str(), pMode, i));
			return nullptr;
		}
		}
		if (!(Layer.m_Flags & XW_LAYERFLAGS_NOZWRITE))
			Blend |= 0x0200;

		// Operations with a non-zero m_State are passed over, and the first of the others decides.
		// A layer without one keeps 0.
		uint8 TexGen = 0;
		for (int iOper = 0; iOper < Layer.m_nOper; iOper++)
		{
			const CXW_LayerOperation& Oper = Layer.m_lOper[iOper];
			if (Oper.m_State != 0)
				continue;
			if (MRTC_StrCompareNoCase(Oper.m_OperatorName, "genenv") == 0)
				TexGen = 6;
			else if (MRTC_StrCompareNoCase(Oper.m_OperatorName, "genenv2") == 0)
				TexGen = 12;
			else
			{
				LogToSystemLog(CStr("WARNING: Surface '%s' was not optimized, because it uses unsupported layer operation: '%s'",
					m_Name.Str(), Oper.m_OperatorName));
				return nullptr;
			}
			break;
		}

		// Invisible layers take no stage, so stage and layer numbers can differ: with layer 0
		// invisible, layer 1 fills stage 0 and m_iLayer keeps the 1. The limit of four layers
		// above bounds the number of stages.
		CXW_SurfaceOptimizedStage& Stage = Record.m_lStages[Record.m_nStages++];
		Stage.m_TextureID = uint16(Layer.m_TextureID);
		Stage.m_Blend = Blend;
		Stage.m_TexGen = TexGen;
		Stage.m_iLayer = uint8(i);
		Stage.m_TexCoordSet = Layer.m_TexCoordSet;
	}

	TPtr<CXW_Surface> spSurf = Duplicate();
	spSurf->m_Flags |= XW_SURFFLAGS_OPTIMIZED;
	spSurf->m_Requirements |= XW_SURFREQ_PS2;
	// The nothrow form of new returns null on failure, so the test below can raise the engine's
	// own memory error. The copy owns the record from here on.
	spSurf->m_pOptimized.reset(new (std::nothrow) CXW_SurfaceOptimized(Record));
	if (!spSurf->m_pOptimized)
		ThrowMemError_static("Optimize");
	return spSurf;
}
