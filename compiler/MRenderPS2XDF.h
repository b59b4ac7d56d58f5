// CRenderContextPS2XDF: the render context a PlayStation 2 level load is recorded
// through. It draws nothing; when the engine precaches a texture it reads, through the
// global texture context, the mipmap levels the PlayStation 2 texture manager would
// load, so that the reads recorded for the read-order archive follow the console's
// pattern. Each of the 16 texture groups has a reduction level ("picmip") from the
// environment's "r_PicMip<n>" at creation, set by "r_picmip <group>, <picmip>".
//
// The level choices are pure functions (PS2XDF_*) so that they can be checked alone.
#ifndef MRENDERPS2XDF_H
#define MRENDERPS2XDF_H

#include "MRenderGCXDF.h"

enum
{
	PS2XDF_CAPS_FLAGS = 0x3C40,
	PS2XDF_PICMIP_LIMIT = 15,
	PS2XDF_GROUP_LOWBUDGET = 9, // the group of small palette textures
};

// The one level the general rule loads: from level 0 at _Width x _Height it goes down
// while a next level exists (level + 1 < _nLevels), the level is below _Picmip and both
// sides are above _MinSide, and also while the level's bytes (_BytesPerPixel x width x
// height) exceed _Budget. The result may reach _nLevels or beyond; the caller warns.
int PS2XDF_GeneralLevel(int _Width, int _Height, int _nLevels, int _Picmip, int _BytesPerPixel, int _MinSide,
	int _Budget);

// The levels of a texture in console layout: start and count.
struct CPS2XDF_Levels
{
	int m_Start = 0;
	int m_Count = 1;
	bool m_bBeyond = false; // the start is not below the level count (warned)
};
// _bBothNearest: magnification and minification filter both "nearest"; _bOneLevel:
// "nomipmap" or a mip filter of "default".
CPS2XDF_Levels PS2XDF_ConsoleLevels(int _Width, int _Height, int _Picmip, bool _bBothNearest, bool _bOneLevel);

class CRenderContextPS2XDF : public CRC_Core
{
	MRTC_DECLARE;

protected:
	int m_nTextureSlots;                   // texture IDs 0 .. capacity - 2
	uint8 m_lPicmip[XDF_PICMIP_GROUPS];

	bool IsBuilt(int _TextureID) const;
	void SetBuilt(int _TextureID, bool _bBuilt);
	// Reads level _iLevel and releases it; the image read (null when none).
	CImage* ReadLevel(int _TextureID, int _iLevel);
	void Warn(int _TextureID);
	void BuildTexture(int _TextureID);

public:
	CRenderContextPS2XDF();

	// CRC_Core's commands, then "r_picmip<i_expr>, <i_expr>".
	void Register(CParser& _Parser) override;
	// CRC_Core's Create, the texture slots, then "r_PicMip0" .. "r_PicMip15" (default 0).
	void Create(CObj* _pOwner, const char* _pParams) override;
	TFStr<252> GetName() override { return TFStr<252>(""); }

	void Texture_Precache(int _TextureID) override;
	// Clears the built mark of every texture slot.
	void Texture_PrecacheFlush() override;
	void Texture_Flush() override {}
	void Texture_Idle() override {}

	void Internal_RenderPolygon(int, const CVec3Dfp32*, const CVec3Dfp32*, const CVec4Dfp32*, const CVec4Dfp32*,
		const fp32*, const fp32*, const fp32*, const fp32*, const fp32*, CPixel32) override
	{
	}
	void Internal_Reserved(const CRC_Attributes*, int) override {}
	void Internal_SetAttrib(const CRC_Attributes*) override {}
	void Internal_SetAttribAll(const CRC_Attributes*) override {}
	void Internal_SetMatrix(int, const CMat4Dfp32*) override {}

	// "r_picmip": a group above 15 is taken as 15, a negative one is refused with a
	// console line; the picmip is stored, written to "r_picmip<group>", the group made
	// dirty and system message 5 broadcast.
	void Con_Picmip(const CScriptArgs& _Args, NumStrValue& _Result);
	void SetPicmip(int _iGroup, int _Picmip);
	int GetPicmip(int _iGroup) const { return m_lPicmip[_iGroup]; }
};

#endif
