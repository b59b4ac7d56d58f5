// Dynamic lighting on sets of lights. CXR_WorldLightState holds the lights that matter
// for one render: dynamic lights (added every frame), static lights (world lights and
// the lights a world's light volume yields at a point) and the light-ID colours with
// which a map switches or recolours its lights. The engine keeps one per view; a model
// copies the few lights that reach it into a small state of its own (CopyAndCull),
// moves them into its space (Optimize), and lights vertex arrays on the processor
// (LightDiffuse, LightSpecular) or turns the lights into render-context lights
// (ConvertWLSToCRCLight).
//
// Lists are sized once by Create and never grow. The light walks (LightDiffuse,
// LightSpecular, ConvertWLSToCRCLight) follow m_pNext from a first light, so a state is
// linked by InitLinks or filled by CopyAndCull before it is walked.
#ifndef XRLIGHT_H
#define XRLIGHT_H

#include "MMath.h"
#include "MDA_Vector.h"

class CRC_Light;
class CXR_LightVolume;
class CXR_VBManager;
class CXR_ViewClipInterface;

enum
{
	CXR_LIGHTTYPE_POINT = 0,
	CXR_LIGHTTYPE_HEMISPHERE = 1, // sky light: lights from its direction and, weaker, from behind
	CXR_LIGHTTYPE_DIRECTIONAL = 2,
	CXR_LIGHTTYPE_AMBIENT = 3,
	CXR_LIGHTTYPE_LIGHTVOLUME = 4, // from a world's light volume; the range holds the ambient share

	CXR_LIGHT_FLAG_CONSTRUCTED = 0x0008, // added by both constructors

	CXR_LIGHT_MAXCHUNK = 256, // vertices lit per pass on the stack
};

// One light, a plain record copied whole.
class CXR_Light
{
public:
	uint16 m_Flags;
	int16 m_Type;            // CXR_LIGHTTYPE_*; anything outside 1-4 lights as a point light
	int32 m_iLight;          // 0 after construction; the per-pixel shader's light number
	CVec3Dfp32 m_Pos;        // world position
	CVec3Dfp32 m_TransformedPos; // where vertices are lit from (Optimize)
	CVec3Dfp32 m_Color;      // 0..1 per channel
	uint32 m_ColorPacked;    // 0x00RRGGBB of m_Color
	fp32 m_Range;            // point lights: radius of influence; light-volume lights: the ambient share
	fp32 m_RangeInv;         // 1 / range, 0 for a range of 0 or below
	CVec3Dfp32 m_Direction;  // directional, hemisphere and light-volume lights
	uint32 m_Reserved[2];
	uint32 m_Spare;
	fp32 m_SortValue;        // ranking of CopyAndCull
	CXR_Light* m_pNext;      // the list link; null at the end

	// A white point light at the origin of range 512.
	CXR_Light();
	// Flags | CXR_LIGHT_FLAG_CONSTRUCTED, the position twice, the colour limited to
	// 0..1 per channel and packed, the range and its inverse.
	CXR_Light(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags, int _Type);

	// 0x00RRGGBB with each channel min(channel x 255 truncated, 255), below 0 as 0.
	static uint32 PackColor(const CVec3Dfp32& _Color);
};

// The colour of one light ID, 0x00RRGGBB.
class CXR_LightID
{
public:
	uint32 m_Color;
	CXR_LightID() : m_Color(0x00FFFFFF) {}
};

class CXR_WorldLightState : public CReferenceCount
{
public:
	TList_Vector<CXR_LightID> m_lLightIDs;
	TList_Vector<CXR_Light> m_lDynamic; // fixed length: the capacity
	TList_Vector<CXR_Light> m_lStatic;
	int m_nDynamic;
	int m_nStatic;

	CXR_WorldLightState();

	// Sizes the three lists and empties the state.
	void Create(int _nLightIDs, int _nDynamic, int _nStatic);
	// Empties the light lists; capacities and light-ID colours stay.
	void Clear();
	int GetNumDynamic() const { return m_nDynamic; }
	int GetNumStatic() const { return m_nStatic; }

	// The first dynamic light, else the first static one, else null.
	CXR_Light* GetFirst();
	// Links every dynamic light, then every static light, through m_pNext.
	void InitLinks();
	// Sets light ID _iLightID (1 to the number of IDs - 1; others are ignored) to
	// _Color, each channel x 255 truncated and limited to 0..255.
	void SetLightIDColor(int _iLightID, const CVec3Dfp32& _Color);

	// Appends a light. A full dynamic list ignores the light; a full static list writes
	// "Too many static lights." to the console. A state that was never created throws
	// "Object has not been initialized.". The copy's m_pNext is null.
	void AddDynamic(const CXR_Light& _Light);
	void AddDynamic(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags, int _Type);
	void AddStatic(const CXR_Light& _Light);
	// A static light whose colour is scaled by the colour of _iLightID; an ID out of
	// range adds nothing.
	void AddStatic(int _iLightID, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags,
		int _Type);
	// One light-volume light per volume of the chain (may be null) at _Pos, while the
	// static list has room.
	void AddLightVolume(CXR_LightVolume* _pLightVolume, const CVec3Dfp32& _Pos);

	// Copies the lights of _Src that _pViewClip (may be null) sees, each kind into the
	// same kind here, linked in order; shares _Src's light-ID colours. Lights beyond
	// this state's capacity are dropped with a console warning.
	void CopyAndCull(const CXR_WorldLightState* _pSrc, CXR_ViewClipInterface* _pViewClip);
	// Copies the strongest lights of _Src that reach the sphere (_Centre, _Radius): at
	// most _MaxStatic static and _MaxDynamic dynamic lights, ranked by brightness and
	// distance; linked; shares _Src's light-ID colours.
	void CopyAndCull(const CXR_WorldLightState* _pSrc, fp32 _Radius, const CVec3Dfp32& _Centre, int _MaxStatic,
		int _MaxDynamic);
	// Moves every light into the space of _pTransform (null: world space): transformed
	// positions, and directions by its rotation; a hemisphere light first points up
	// (0, 0, 1). The first three arguments are not used.
	void Optimize(const CVec3Dfp32& _Centre, fp32 _Radius, fp32 _Tolerance, const CMat4Dfp32* _pTransform);

	// Per-vertex diffuse colours 0xAARRGGBB of _nV vertices _pV (normals _pN, may be
	// null; _bNoNormals ignores them) lit by the list from _pFirst (null: black with
	// _Alpha), scaled by _Scale. _pColors has room for _nV.
	static void LightDiffuse(const CXR_Light* _pFirst, int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN,
		int _bNoNormals, CPixel32* _pColors, int _Alpha, fp32 _Scale);
	// Per-vertex specular colours seen from _Eye; _Power's bits 0-3 square, raise to
	// the 4th, 8th and 16th power in turn. _pN must not be null.
	static void LightSpecular(const CXR_Light* _pFirst, int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN,
		int _Power, CPixel32* _pColors, const CVec3Dfp32& _Eye, int _Alpha, fp32 _Scale);

	// The number of render-context lights the list from _pFirst turns into (a
	// light-volume light gives two).
	static int CountCRCLights(const CXR_Light* _pFirst);
	// Writes the render-context lights of the list into _pOut (room for
	// CountCRCLights) and returns how many it wrote.
	static int WriteCRCLights(const CXR_Light* _pFirst, CRC_Light* _pOut, fp32 _Scale);
	// The render-context lights of _WLS's list (from GetFirst) in an array of _VBM's
	// frame, stored in _pLights; returns their number. No lights: 0 and nothing is
	// allocated. A full frame heap: 0 and _pLights untouched.
	static int ConvertWLSToCRCLight(CXR_WorldLightState& _WLS, CXR_VBManager& _VBM, CRC_Light*& _pLights,
		fp32 _Scale);
};

#endif
