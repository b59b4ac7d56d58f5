// The GameCube precache render context: level selection, the texture and vertex-buffer
// reads, and the "r_picmip" command.
#include "MRenderGCXDF.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "Raster/MImage.h"
#include "Raster/MTexture.h"
#include "Raster/MXR_VBContext.h"

// Turns precache requests into reads of the shared texture and vertex-buffer contexts, without
// drawing. Texture_Precache, also reached through Internal_SetAttrib, skips IDs that carry the
// built mark and passes others to BuildTexture and BuildTexture2D, which collect size, format and
// flags. GCXDF_SelectLevels combines these with the group's current picmip into a start level and
// a count, and ReadLevel fetches and releases the levels. Create has to run before precaching,
// since it loads the picmips and BuildTexture returns at once without a texture context; SetPicmip
// changes them later and makes the group dirty.
MRTC_IMPLEMENT_DYNAMIC(CRenderContextGCXDF, CReferenceCount);

namespace
{
// The eight formats the GameCube build takes uncompressed.
bool IsGCRawFormat(int _Format)
{
	// RGB24 and RGB32 count as raw here, yet BuildTexture2D still refuses them with the swizzling
	// error, so acceptance here does not mean that a level gets read.
	switch (_Format)
	{
	case IMAGE_FORMAT_CLUT8:
	case IMAGE_FORMAT_RGB565:
	case IMAGE_FORMAT_RGB24:
	case IMAGE_FORMAT_RGB32:
	case IMAGE_FORMAT_RGBA4444:
	case IMAGE_FORMAT_RGBA32:
	case IMAGE_FORMAT_GRAY8:
	case IMAGE_FORMAT_ALPHA8: return true;
	default: return false;
	}
}

bool IsOneBytePixel(int _Format)
{
	return _Format == IMAGE_FORMAT_CLUT8 || _Format == IMAGE_FORMAT_GRAY8 || _Format == IMAGE_FORMAT_ALPHA8;
}

const char* const s_lGUITextures[] = {"GUI_InGameMenu01", "GUI_BRIEFINGL_01_GRAYS1", "GUI_BRIEFINGL_01_GRAYS2",
	"GUI_BRIEFINGL_01_GRAYS3", "GUI_Button_B_32"};
} // namespace

int GCXDF_GetImageLevels(int _Width, int _Height)
{
	MSCOPE(CDolphinTex::getMipMapLevels, DOLPHIN_TEXTURES);
	if (!IsPow2(_Width))
		ThrowError_static("CDolphinTex::getMipMapLevels", "Not 2^x width.");
	if (!IsPow2(_Height))
		ThrowError_static("CDolphinTex::getMipMapLevels", "Not 2^x height.");
	const int lw = Log2(_Width);
	const int lh = Log2(_Height);
	// The chain ends when the smaller side reaches 1, so 256 x 64 gives 6 + 1 = 7 levels, the last
	// being 4 x 1.
	return ((lw < lh) ? lw : lh) + 1;
}

CGCXDF_Levels GCXDF_SelectLevels(const CGCXDF_TextureFacts& _Facts, int _Picmip)
{
	CGCXDF_Levels L;
	const int nLevels = GCXDF_GetImageLevels(_Facts.m_Width, _Facts.m_Height);
	// Dropping the tail keeps the smaller side of the last level at 8 for compressed or one-byte
	// formats and at 4 for others, if the image is that large. A 256 x 256 S3TC texture has 9
	// levels, 6 of them usable; at picmip 2 it starts at level 2 (64 x 64) and loads 4 levels,
	// down to 8 x 8.
	int Usable = nLevels - ((_Facts.m_bCompressed || _Facts.m_bOneBytePixel) ? 3 : 2);
	if (Usable < 1)
		Usable = 1;
	int s = (_Picmip < Usable - 1) ? _Picmip : Usable - 1;
	if (s < 0)
		s = 0;
	if (_Facts.m_bNoPicmip)
		s = 0;
	// Small compressed textures get one reduction step back: 64 x 64 is 4096 texels, so picmip 3
	// is eased to start level 2, and the count below grows from 1 to 2. Starts 0 and 1 are left
	// alone.
	if (_Facts.m_bCompressed && s > 1 && _Facts.m_Width * _Facts.m_Height < 10000)
		s--;
	const int Smaller = (_Facts.m_Width < _Facts.m_Height) ? _Facts.m_Width : _Facts.m_Height;
	// Since s stays at or below Usable - 1, this holds only when the smaller side of the full
	// image is already 1 or 2. The result is still returned, and BuildTexture2D throws on the same
	// condition.
	if ((Smaller >> s) < 4)
	{
		L.m_bSmallMip = true;
		MRTC_AssertReport("Error, mipmap size too small \n");
	}
	int n = _Facts.m_bNoMipmap ? 1 : Usable - s;
	if (n < 1)
		n = 1;
	L.m_Start = s;
	L.m_Count = n;
	return L;
}

CRenderContextGCXDF::CRenderContextGCXDF()
{
	for (int i = 0; i < XDF_PICMIP_GROUPS; i++)
		m_lBasePicmip[i] = m_lCurrentPicmip[i] = 0;
}

void CRenderContextGCXDF::Register(CParser& _Parser)
{
	CRC_Core::Register(_Parser);
	_Parser.RegCommand("r_picmip<i_expr>,<i_expr>", &CRenderContextGCXDF::Con_Picmip, eCallType_Args, SCRIPT_TYPE_VOID);
}

void CRenderContextGCXDF::Create(CObj* _pOwner, const char* _pParams)
{
	// CRC_Core::Create joins the texture context and keeps the slot it gives.
	CRC_Core::Create(_pOwner, _pParams);
	ISystemServices* pSystem = MSystem_GetServices();
	CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	for (int i = 0; i < XDF_PICMIP_GROUPS; i++)
	{
		const int Picmip = pEnv ? pEnv->GetValuei(CStr("R_PICMIP%d", i).Str(), 0) : 0;
		m_lBasePicmip[i] = m_lCurrentPicmip[i] = uint8(Picmip);
	}
}

bool CRenderContextGCXDF::IsBuilt(int _TextureID) const
{
	if (!m_spTCIDInfo || _TextureID < 0 || _TextureID >= m_spTCIDInfo->Len())
		return false;
	return (m_spTCIDInfo->m_lEntries[_TextureID] & CRC_TCIDINFO_HELD) != 0;
}

void CRenderContextGCXDF::SetBuilt(int _TextureID, bool _bBuilt)
{
	// An ID outside the table is ignored here and reads as not built in IsBuilt, so it would be
	// built again on each request.
	if (!m_spTCIDInfo || _TextureID < 0 || _TextureID >= m_spTCIDInfo->Len())
		return;
	if (_bBuilt)
		m_spTCIDInfo->m_lEntries[_TextureID] |= CRC_TCIDINFO_HELD;
	else
		m_spTCIDInfo->m_lEntries[_TextureID] &= ~uint32(CRC_TCIDINFO_HELD);
}

void CRenderContextGCXDF::Texture_Precache(int _TextureID)
{
	if (_TextureID == 0 || IsBuilt(_TextureID))
		return;
	// The mark is set after the build, so a texture whose build throws stays unmarked and is tried
	// again at the next request.
	BuildTexture(_TextureID);
	SetBuilt(_TextureID, true);
}

void CRenderContextGCXDF::Texture_PrecacheFlush()
{
	if (!m_pTC)
		return;
	const int nIDs = m_pTC->GetIDCapacity();
	for (int ID = 0; ID < nIDs - 1; ID++)
		SetBuilt(ID, false);
	for (const char* pName : s_lGUITextures)
	{
		const int ID = m_pTC->GetTextureID(pName);
		if (ID > 0)
			m_pTC->SetTextureParam(ID, CTC_TEXTUREPARAM_FLAGS, 1);
	}
}

void CRenderContextGCXDF::ReadLevel(int _TextureID, int _iLevel)
{
	m_pTC->GetTexture(_TextureID, _iLevel);
	m_pTC->ReleaseTexture(_TextureID, _iLevel);
}

void CRenderContextGCXDF::BuildTexture(int _TextureID)
{
	MSCOPE(CDolphinTextures::buildTexture, DOLPHIN_TEXTURES);
	if (!m_pTC)
		return;
	CTC_TextureProperties Prop;
	m_pTC->GetTextureProperties(_TextureID, Prop);
	int ID = _TextureID;
	if (Prop.m_Flags & (CTC_TEXTUREFLAGS_CUBEMAP | CTC_TEXTUREFLAGS_CUBEMAPCHAIN))
	{
		BuildTexture2D(ID);
		if (Prop.m_Flags & CTC_TEXTUREFLAGS_CUBEMAPCHAIN)
			ID++;
	}
	BuildTexture2D(ID);
}

void CRenderContextGCXDF::BuildTexture2D(int _TextureID)
{
	MSCOPE(CDolphinTex::buildTexture2D, DOLPHIN_TEXTURES);
	CTC_TextureProperties Prop;
	m_pTC->GetTextureProperties(_TextureID, Prop);
	if (Prop.m_Flags & CTC_TEXTUREFLAGS_NORMALMAP)
		return;
	CImage Desc;
	int nMips = 0;
	m_pTC->GetTextureDesc(_TextureID, &Desc, nMips);
	const int w = Desc.GetWidth();
	const int h = Desc.GetHeight();
	const int Format = Desc.GetFormat();
	const bool bPalette = Format == IMAGE_FORMAT_CLUT8;
	const int iGroup = (Prop.m_PicMip > 15) ? 15 : Prop.m_PicMip;

	CGCXDF_TextureFacts Facts;
	Facts.m_Width = w;
	Facts.m_Height = h;
	Facts.m_bCompressed =
		!(Prop.m_Flags & CTC_TEXTUREFLAGS_NOCOMPRESS) && (Desc.GetMemModel() & IMAGE_MEM_COMPRESSTYPE_S3TC);
	Facts.m_bOneBytePixel = IsOneBytePixel(Format);
	Facts.m_bNoPicmip = (Prop.m_Flags & CTC_TEXTUREFLAGS_NOPICMIP) != 0;
	Facts.m_bNoMipmap = (Prop.m_Flags & CTC_TEXTUREFLAGS_NOMIPMAP) != 0;
	const CGCXDF_Levels L = GCXDF_SelectLevels(Facts, m_lCurrentPicmip[iGroup]);
	const int s = L.m_Start;
	if ((w >> s) < 4 || (h >> s) < 4)
		ThrowError_static("CDolphinTex::prepareRaw", "Too small");

	const CStr Name = m_pTC->GetName(_TextureID);
	if (Facts.m_bCompressed)
	{
		LogToSystemLog(CStr("- S3TC: ID=%d, name='%s', sizeof=(%d x %d), group=%d, startmip=%d, mipmaps=%d", _TextureID,
			Name.Str(), w >> s, h >> s, iGroup, s, L.m_Count));
		int cw = w >> s;
		int ch = h >> s;
		// The side test can end the loop before the count does: a 4 x 4 S3TC texture is given 1
		// level by GCXDF_SelectLevels but reads none, while 16 x 16 at picmip 0 reads levels 0 and
		// 1.
		for (int i = 0; i < L.m_Count && cw >= 8 && ch >= 8; i++)
		{
			ReadLevel(_TextureID, s + i);
			cw >>= 1;
			ch >>= 1;
		}
		return;
	}
	if (!IsGCRawFormat(Format))
		ThrowError_static("CDolphinTex::buildTexture2D", "Unsupported image format");
	if (Prop.m_Flags & CTC_TEXTUREFLAGS_RENDER)
		return;
	LogToSystemLog(CStr("- RAW: ID=%d, name='%s', sizeof=(%d x %d), group=%d, startmip=%d, mipmaps=%d, palette=%d",
		_TextureID, Name.Str(), w >> s, h >> s, iGroup, s, L.m_Count, int(bPalette)));
	if (Format == IMAGE_FORMAT_RGB24 || Format == IMAGE_FORMAT_RGB32)
		ThrowError_static("CDolphinTex::prepareRaw", "Texture needs swizzling. Please recompile content, or something...");
	for (int i = 0; i < L.m_Count; i++)
		ReadLevel(_TextureID, s + i);
	// The console keeps the palette of level 0 loaded.
	if (bPalette)
		m_pTC->GetTexture(_TextureID, 0);
}

void CRenderContextGCXDF::Geometry_Precache(int _VBID)
{
	if (!m_pVBCtx || _VBID < 0 || _VBID >= m_lVBIDInfo.Len())
		return;
	// Setting the up-to-date bit below makes a second request return here, so a buffer is fetched
	// once until something clears that bit.
	if (!(m_pVBCtx->VB_GetFlags(_VBID) & 1) || (m_lVBIDInfo[_VBID].m_Fresh & CRC_VBIDINFO_UPTODATE))
		return;
	CRC_VertexBuffer VB;
	VB.Clear();
	m_pVBCtx->VB_Get(_VBID, &VB, 0, nullptr);
	m_pVBCtx->VB_Release(_VBID);
	m_lVBIDInfo[_VBID].m_Fresh |= CRC_VBIDINFO_UPTODATE;
}

void CRenderContextGCXDF::Internal_SetAttrib(const CRC_Attributes* _pAttrib)
{
	if (!_pAttrib)
		return;
	for (int i = 0; i < 4; i++)
		if (_pAttrib->m_TextureID[i])
			Texture_Precache(_pAttrib->m_TextureID[i]);
}

void CRenderContextGCXDF::Internal_SetAttribAll(const CRC_Attributes* _pAttrib) { Internal_SetAttrib(_pAttrib); }

void CRenderContextGCXDF::SetPicmip(int _iGroup, int _Picmip)
{
	if (_iGroup < 0 || _iGroup >= XDF_PICMIP_GROUPS)
	{
		ConsoleWrite(CStr("r_picmip: texture group %d is outside 0 to 15.", _iGroup));
		return;
	}
	// The base is a floor, not an offset: with base 2, a request for 1 gives 2 and a request for 4
	// gives 4. A later request for 0 brings the group back to 2.
	const int Picmip = (_Picmip > m_lBasePicmip[_iGroup]) ? _Picmip : m_lBasePicmip[_iGroup];
	if (Picmip == m_lCurrentPicmip[_iGroup])
		return;
	m_lCurrentPicmip[_iGroup] = uint8(Picmip);
	ISystemServices* pSystem = MSystem_GetServices();
	if (CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr)
		pEnv->SetKeyi(CStr("R_PICMIP%d", _iGroup).Str(), Picmip);
	Texture_MakeAllDirty(_iGroup);
	if (pSystem)
		pSystem->System_BroadcastMessage(CSS_Msg(5));
}

void CRenderContextGCXDF::Con_Picmip(const CScriptArgs& _Args, NumStrValue&)
{
	SetPicmip(_Args.GetInt(0), _Args.GetInt(1));
}
