// CRenderContextGCXDF: the render context a GameCube level load is recorded through.
// It draws nothing. When the engine precaches a texture it reads, through the global
// texture context, exactly the mipmap levels the GameCube would load (so that the reads
// recorded for the read-order archive follow the console's pattern), and it reads every
// precached vertex buffer once. A reduction level ("picmip") is kept for each of the 16
// texture groups: the environment's "R_PICMIP<n>" at creation is the floor, and the
// console command "r_picmip <group>, <picmip>" raises it.
//
// The level selection is a pure function (GCXDF_SelectLevels) so that it can be checked
// on its own; the build reads the levels it selects.
#ifndef MRENDERGCXDF_H
#define MRENDERGCXDF_H

#include "Raster/MRC_Core.h"

enum
{
	XDF_PICMIP_GROUPS = 16,
};

// What the GameCube level selection needs to know of a texture.
struct CGCXDF_TextureFacts
{
	int m_Width = 0;
	int m_Height = 0;
	bool m_bCompressed = false;   // S3TC and not "nocompress"
	bool m_bOneBytePixel = false; // "8-Bit Palette", "GRAY8" or "ALPHA8"
	bool m_bNoPicmip = false;
	bool m_bNoMipmap = false;
};

// The levels to load: the start level and the count; m_bSmallMip notes that the
// smaller side at the start level is below 4 (reported, not refused).
struct CGCXDF_Levels
{
	int m_Start = 0;
	int m_Count = 1;
	bool m_bSmallMip = false;
};

// The levels an image of _Width x _Height holds: the smaller base-2 logarithm plus 1.
// Throws "Not 2^x width." / "Not 2^x height." (from "CDolphinTex::getMipMapLevels")
// when a side is not a power of two.
int GCXDF_GetImageLevels(int _Width, int _Height);
// The start level and count for a texture at the group's current picmip _Picmip.
CGCXDF_Levels GCXDF_SelectLevels(const CGCXDF_TextureFacts& _Facts, int _Picmip);

class CRenderContextGCXDF : public CRC_Core
{
	MRTC_DECLARE;

protected:
	uint8 m_lBasePicmip[XDF_PICMIP_GROUPS];    // from the environment at creation
	uint8 m_lCurrentPicmip[XDF_PICMIP_GROUPS]; // never below the base

	// The built mark of a texture ID (bit 0 of its third byte in the texture-ID table).
	bool IsBuilt(int _TextureID) const;
	void SetBuilt(int _TextureID, bool _bBuilt);
	// Builds one ID; a cube map builds the ID as a 2-D texture first, and a cube-map
	// chain then goes on to the next ID.
	void BuildTexture(int _TextureID);
	void BuildTexture2D(int _TextureID);
	// Reads level _iLevel of the texture and releases it at once.
	void ReadLevel(int _TextureID, int _iLevel);

public:
	CRenderContextGCXDF();

	// CRC_Core's commands, then "r_picmip<i_expr>,<i_expr>".
	void Register(CParser& _Parser) override;
	// CRC_Core's Create, then the texture context's render-context slot and the picmips
	// of "R_PICMIP0" .. "R_PICMIP15" (default 0) of the system environment.
	void Create(CObj* _pOwner, const char* _pParams) override;
	TFStr<252> GetName() override { return TFStr<252>(""); }

	// ID 0 and a texture already built do nothing; any other is built and marked.
	void Texture_Precache(int _TextureID) override;
	// Clears every built mark and marks the five in-game menu and briefing textures
	// resident (texture parameter 1, value 1) when the texture context knows them.
	void Texture_PrecacheFlush() override;
	void Texture_Flush() override {}
	void Texture_Idle() override {}
	void Geometry_PrecacheBegin() override {}
	void Geometry_PrecacheEnd() override {}
	// A vertex buffer marked for precache (flag 1) in the VB context and not yet built is fetched
	// once and released, then marked built.
	void Geometry_Precache(int _VBID) override;

	// Nothing is drawn; a render-state block precaches the textures of its units.
	void Internal_RenderPolygon(int, const CVec3Dfp32*, const CVec3Dfp32*, const CVec4Dfp32*, const CVec4Dfp32*,
		const fp32*, const fp32*, const fp32*, const fp32*, const fp32*, CPixel32) override
	{
	}
	void Internal_Reserved(const CRC_Attributes*, int) override {}
	void Internal_SetAttrib(const CRC_Attributes* _pAttrib) override;
	void Internal_SetAttribAll(const CRC_Attributes* _pAttrib) override;
	void Internal_SetMatrix(int, const CMat4Dfp32*) override {}

	// "r_picmip": the larger of the given picmip and the group's base becomes current;
	// when it changed it is written to "R_PICMIP<group>", the group is made dirty and
	// system message 5 is broadcast. A group outside 0 .. 15 is refused with a console
	// line.
	void Con_Picmip(const CScriptArgs& _Args, NumStrValue& _Result);
	void SetPicmip(int _iGroup, int _Picmip);

	int GetBasePicmip(int _iGroup) const { return m_lBasePicmip[_iGroup]; }
	int GetCurrentPicmip(int _iGroup) const { return m_lCurrentPicmip[_iGroup]; }
};

#endif
