// The PlayStation 2 precache render context: level choice, the texture reads and the
// "r_picmip" command.
#include "MRenderPS2XDF.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "Raster/MImage.h"
#include "Raster/MTexture.h"

// Chooses which mipmap levels a precached texture reads and fetches them through the texture
// context, drawing nothing. Texture_Precache passes an unmarked ID to BuildTexture, which sorts
// textures by group, memory layout and format: console-layout ones take a run of levels from
// PS2XDF_ConsoleLevels, many others a single level from PS2XDF_GeneralLevel. Both depend on the
// group's picmip, which Create loads and SetPicmip replaces. Create has to come first, because it
// also sets the slot count that bounds Texture_PrecacheFlush.
MRTC_IMPLEMENT_DYNAMIC(CRenderContextPS2XDF, CReferenceCount);

namespace
{
enum
{
	FILTER_NEAREST = 1,   // ms_TxtPropFilterTranslate
	MIPFILTER_DEFAULT = 0, // ms_TxtPropMIPTranslate
};
} // namespace

int PS2XDF_GeneralLevel(int _Width, int _Height, int _nLevels, int _Picmip, int _BytesPerPixel, int _MinSide,
	int _Budget)
{
	int Level = 0;
	int64 w = _Width;
	int64 h = _Height;
	for (;;)
	{
		const bool bReduce = Level + 1 < _nLevels && Level < _Picmip && w > _MinSide && h > _MinSide;
		// The budget test ignores _nLevels, so the result can pass the last level: 512 x 512 at 4
		// bytes is 1048576, over 0x40000, and gives level 1 even when only one level exists. At
		// 256 x 256 the 262144 bytes equal the budget and the loop can stop.
		const bool bOverBudget = int64(_BytesPerPixel) * w * h > int64(_Budget);
		if (!bReduce && !bOverBudget)
			break;
		Level++;
		w >>= 1;
		h >>= 1;
	}
	return Level;
}

CPS2XDF_Levels PS2XDF_ConsoleLevels(int _Width, int _Height, int _Picmip, bool _bBothNearest, bool _bOneLevel)
{
	CPS2XDF_Levels L;
	const int lw = Log2(_Width);
	const int lh = Log2(_Height);
	int c = ((lw < lh) ? lw : lh) + 1;
	if (!_bBothNearest)
		c -= 3;
	if (c < 1)
		c = 1;
	int s = (_Picmip < c - 1) ? _Picmip : c - 1;
	if (s < 0)
		s = 0;
	int64 w = _Width;
	int64 h = _Height;
	// The area loop starts from the full size and adds to the picmip start. For 512 x 512 with
	// picmip 1 and filters not both nearest, c is 10 - 3 = 7, s goes from 1 to 2, and 5 levels are
	// loaded.
	while (w * h > 65536)
	{
		w >>= 1;
		h >>= 1;
		s++;
	}
	// With the same filters, 1024 x 1024 at picmip 7 has c = 8 and ends with s = 9, so the start
	// is beyond the count, and n is raised from -1 to 1.
	L.m_bBeyond = s >= c;
	int n = c - s;
	if (n > 7)
		n = 7;
	if (_bOneLevel || n < 1)
		n = 1;
	L.m_Start = s;
	L.m_Count = n;
	return L;
}

CRenderContextPS2XDF::CRenderContextPS2XDF() : m_nTextureSlots(0)
{
	m_Caps_Flags = PS2XDF_CAPS_FLAGS;
	for (int i = 0; i < XDF_PICMIP_GROUPS; i++)
		m_lPicmip[i] = 0;
}

void CRenderContextPS2XDF::Register(CParser& _Parser)
{
	CRC_Core::Register(_Parser);
	_Parser.RegCommand("r_picmip<i_expr>, <i_expr>", &CRenderContextPS2XDF::Con_Picmip, eCallType_Args, SCRIPT_TYPE_VOID);
}

void CRenderContextPS2XDF::Create(CObj* _pOwner, const char* _pParams)
{
	MSCOPE(CRenderContextPS2XDF::InitTextures, PS2_TEXTUREMANAGER);
	CRC_Core::Create(_pOwner, _pParams);
	m_nTextureSlots = m_pTC ? m_pTC->GetIDCapacity() - 1 : 0;
	if (m_nTextureSlots < 0)
		m_nTextureSlots = 0;
	ISystemServices* pSystem = MSystem_GetServices();
	CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	for (int i = 0; i < XDF_PICMIP_GROUPS; i++)
		m_lPicmip[i] = uint8(pEnv ? pEnv->GetValuei(CStr("r_PicMip%d", i).Str(), 0) : 0);
}

bool CRenderContextPS2XDF::IsBuilt(int _TextureID) const
{
	if (!m_spTCIDInfo || _TextureID < 0 || _TextureID >= m_spTCIDInfo->Len())
		return false;
	return (m_spTCIDInfo->m_lEntries[_TextureID] & CRC_TCIDINFO_HELD) != 0;
}

void CRenderContextPS2XDF::SetBuilt(int _TextureID, bool _bBuilt)
{
	if (!m_spTCIDInfo || _TextureID < 0 || _TextureID >= m_spTCIDInfo->Len())
		return;
	if (_bBuilt)
		m_spTCIDInfo->m_lEntries[_TextureID] |= CRC_TCIDINFO_HELD;
	else
		m_spTCIDInfo->m_lEntries[_TextureID] &= ~uint32(CRC_TCIDINFO_HELD);
}

void CRenderContextPS2XDF::Texture_Precache(int _TextureID)
{
	if (_TextureID == 0 || IsBuilt(_TextureID))
		return;
	BuildTexture(_TextureID);
	SetBuilt(_TextureID, true);
}

void CRenderContextPS2XDF::Texture_PrecacheFlush()
{
	for (int ID = 0; ID < m_nTextureSlots; ID++)
		SetBuilt(ID, false);
}

CImage* CRenderContextPS2XDF::ReadLevel(int _TextureID, int _iLevel)
{
	CImage* pImage = m_pTC->GetTexture(_TextureID, _iLevel);
	m_pTC->ReleaseTexture(_TextureID, _iLevel);
	return pImage;
}

void CRenderContextPS2XDF::Warn(int _TextureID)
{
	// The literal is split because a hex escape takes in all the hex digits that follow it;
	// joined, c, f, 8 and 0 would become part of the escape.
	const CStr Line("\xA7" "cf80WARNING: Tried to loader higher mipmap level than existed for %d.", _TextureID);
	LogToSystemLog(Line);
	ConsoleWriteL(Line);
}

void CRenderContextPS2XDF::BuildTexture(int _TextureID)
{
	MSCOPE(CPS2TextureManager::BuildTexture, PS2_TEXTUREMANAGER);
	if (!m_pTC)
		return;
	CTC_TextureProperties Prop;
	m_pTC->GetTextureProperties(_TextureID, Prop);
	if (Prop.m_Flags & (CTC_TEXTUREFLAGS_CUBEMAP | CTC_TEXTUREFLAGS_CUBEMAPCHAIN))
		return;
	CImage Desc;
	int c = 0;
	m_pTC->GetTextureDesc(_TextureID, &Desc, c);
	const int w = Desc.GetWidth();
	const int h = Desc.GetHeight();
	const int Format = Desc.GetFormat();
	const bool bNoPicmip = (Prop.m_Flags & CTC_TEXTUREFLAGS_NOPICMIP) != 0;
	if (bNoPicmip)
		c = 1;
	const int iGroup = (Prop.m_PicMip > 15) ? 15 : Prop.m_PicMip;
	const int p = bNoPicmip ? 0 : m_lPicmip[iGroup];
	const bool bNoCompress = (Prop.m_Flags & CTC_TEXTUREFLAGS_NOCOMPRESS) != 0;
	const bool bConsoleLayout = !bNoCompress && (Desc.GetMemModel() & IMAGE_MEM_COMPRESSTYPE_VQ);
	const bool bCompressed = !bNoCompress && (Desc.GetMemModel() & IMAGE_MEM_COMPRESSTYPE_S3TC);

	auto General = [&](int _Bpp, int _MinSide, int _Budget) {
		const int Level = PS2XDF_GeneralLevel(w, h, c, p, _Bpp, _MinSide, _Budget);
		if (Level >= c)
			Warn(_TextureID);
		ReadLevel(_TextureID, Level);
	};

	// This group is handled before the layout tests, so its textures never reach the
	// console-layout or S3TC rules.
	if (iGroup == PS2XDF_GROUP_LOWBUDGET)
	{
		if (Format == IMAGE_FORMAT_CLUT4)
			return;
		if (Format == IMAGE_FORMAT_CLUT8 || Format == IMAGE_FORMAT_GRAY8 || Format == IMAGE_FORMAT_ALPHA8)
			General(1, 4, 0x40000);
		else
			ReadLevel(_TextureID, 0);
		return;
	}
	if (bConsoleLayout)
	{
		const bool bBothNearest = Prop.m_MagFilter == FILTER_NEAREST && Prop.m_MinFilter == FILTER_NEAREST;
		const bool bOneLevel = (Prop.m_Flags & CTC_TEXTUREFLAGS_NOMIPMAP) || Prop.m_MIPFilter == MIPFILTER_DEFAULT;
		const CPS2XDF_Levels L = PS2XDF_ConsoleLevels(w, h, p, bBothNearest, bOneLevel);
		if (L.m_bBeyond)
			Warn(_TextureID);
		for (int i = 0; i < L.m_Count; i++)
		{
			CImage* pImage = ReadLevel(_TextureID, L.m_Start + i);
			// The level that fails this test has already been read; it ends the run, so later
			// levels are not touched.
			if (!pImage || (pImage->GetFormat() != IMAGE_FORMAT_CLUT8 && !(pImage->GetMemModel() & IMAGE_MEM_COMPRESSTYPE_VQ)))
				break;
		}
		return;
	}
	if (bCompressed)
	{
		General(1, 16, 0x8000);
		return;
	}
	// Level 0 is read first for its actual format, then the chosen level follows. At picmip 0 an
	// RGB24 image of 512 x 512 takes 786432 bytes, over budget, so level 1 at 196608 bytes is read
	// as well.
	CImage* pLevel0 = ReadLevel(_TextureID, 0);
	if (!pLevel0 || pLevel0->GetFormat() == IMAGE_FORMAT_CLUT4)
		return;
	int Bpp = 1;
	switch (pLevel0->GetFormat())
	{
	case IMAGE_FORMAT_RGB565: Bpp = 2; break;
	case IMAGE_FORMAT_RGB24:
	case IMAGE_FORMAT_RGB32: Bpp = 3; break;
	case IMAGE_FORMAT_RGBA32: Bpp = 4; break;
	default: Bpp = 1; break;
	}
	General(Bpp, 4, 0x40000);
}

void CRenderContextPS2XDF::SetPicmip(int _iGroup, int _Picmip)
{
	if (_iGroup < 0)
	{
		ConsoleWrite(CStr("r_picmip: texture group %d is outside 0 to 15.", _iGroup));
		return;
	}
	// Unlike a negative group, one above the limit is folded in: 20 changes group 15 and writes
	// r_picmip15.
	if (_iGroup > PS2XDF_PICMIP_LIMIT)
		_iGroup = PS2XDF_PICMIP_LIMIT;
	// There is no test for an unchanged value, so repeating the same command makes the group dirty
	// and broadcasts again.
	m_lPicmip[_iGroup] = uint8(_Picmip);
	ISystemServices* pSystem = MSystem_GetServices();
	if (CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr)
		pEnv->SetKeyi(CStr("r_picmip%d", _iGroup).Str(), _Picmip);
	Texture_MakeAllDirty(_iGroup);
	if (pSystem)
		pSystem->System_BroadcastMessage(CSS_Msg(5));
}

void CRenderContextPS2XDF::Con_Picmip(const CScriptArgs& _Args, NumStrValue&)
{
	SetPicmip(_Args.GetInt(0), _Args.GetInt(1));
}
