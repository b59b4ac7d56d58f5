// CXR_MediumDesc: the matter that fills a region of space (solid for whom, liquid, air,
// sky, fog ...), its density and motion, and how fog inside it looks. A plain value
// with no owned memory, copied whole by assignment: brush solids carry one, each key
// frame of a surface carries one, a compiled world keeps a table of them, and every
// medium query of the physics answers with one.
//
// Stored record: little-endian, a 32-bit version first. Write always writes version
// 0x0103 (104 bytes); Read accepts 0x0100 (96 bytes), 0x0102 (100 bytes) and 0x0103.
// Read is safe on untrusted input: a short record raises the file's read error and an
// unknown version raises "Unsupported medium version (%.4x)"; either way the medium is
// left exactly as it was.
#ifndef XRMEDIUMDESC_H
#define XRMEDIUMDESC_H

#include "MMath.h"

class CCFile;
class CStr;

// Medium flag bits. Bits 0 to 8 (solid up to air) are the rank bits of CompareFlags;
// bits 23 to 31 have no name and are carried unchanged.
enum
{
	XW_MEDIUM_SOLID = 0x1,
	XW_MEDIUM_PHYSSOLID = 0x2,
	XW_MEDIUM_PLAYERSOLID = 0x4,
	XW_MEDIUM_GLASS = 0x8,
	XW_MEDIUM_CAMERASOLID = 0x10,
	XW_MEDIUM_LIQUID = 0x20,
	XW_MEDIUM_BIT6 = 0x40,
	XW_MEDIUM_RAIN = 0x80,
	XW_MEDIUM_AIR = 0x100,
	XW_MEDIUM_VIS = 0x200,
	XW_MEDIUM_DUALSIDED = 0x400,
	XW_MEDIUM_FOG = 0x800,
	XW_MEDIUM_LITFOG = 0x1000,
	XW_MEDIUM_INVISIBLE = 0x2000,
	XW_MEDIUM_CLIPFOG = 0x4000,
	XW_MEDIUM_NAVIGATION = 0x8000,
	XW_MEDIUM_ADDFOG = 0x10000,
	XW_MEDIUM_FOGNOTESS = 0x20000,
	XW_MEDIUM_SKY = 0x40000,
	XW_MEDIUM_NAVGRIDFLAGS = 0x80000,
	XW_MEDIUM_NOMERGE = 0x100000,
	XW_MEDIUM_NOSTRUCTUREMERGE = 0x200000,
	XW_MEDIUM_DEPTHFOG = 0x400000,

	XW_MEDIUM_RANKMASK = 0x1ff, // solid up to air

	XW_MEDIUM_VERSION = 0x0103,       // the only version written
	XW_MEDIUM_RECORDSIZE = 104,       // bytes of a version 0x0103 record
	XW_MEDIUM_RECORDSIZE_0102 = 100,  // without the CSG priority
	XW_MEDIUM_RECORDSIZE_0100 = 96,   // also without the fog resolution
};

// The 23 names "MEDIUM_FLAGS" accepts, in bit order, ending with a null entry.
extern const char* g_lpXW_MediumFlagNames[];

class CXR_MediumDesc
{
public:
	int32 m_MediumFlags;         // XW_MEDIUM_*
	fp32 m_CSGPriority;          // tie-break between mediums of equal rank
	fp32 m_Density;
	fp32 m_Thickness;
	CPixel32 m_Color;            // 0xAARRGGBB
	CVec3Dfp32 m_Velocity;
	CVec3Dfp32 m_RotationPivot;
	CVec3Dfp32 m_RotationAxis;
	fp32 m_Rotation;             // as given, no unit conversion
	CPlane3Dfp32 m_FogPlane;     // n . p + d = 0 on the plane; n is not normalised
	fp32 m_FogDensity;
	fp32 m_FogAttenuation;       // the reciprocal of the key's value (0 for 0)
	CPixel32 m_FogColor;
	int32 m_FogResolution;
	int32 m_User1;               // free values for the game
	int32 m_User2;

	// Clear.
	CXR_MediumDesc();
	// Clear, then the four values (the colour stays white).
	CXR_MediumDesc(int32 _Flags, fp32 _Density, fp32 _Thickness, const CVec3Dfp32& _Velocity);

	// The defaults: Clear sets every field (solid, CSG priority 0, fog resolution 128);
	// SetSolid, SetLiquid and SetAir set the flags, density, thickness, colour, motion
	// and user values, SetAir also the fog plane (1, 0, 0), d 0, fog density 1, fog
	// attenuation 0 and fog colour white. Fields a setter does not name keep their
	// values.
	void Clear();
	void SetSolid();
	void SetLiquid();
	void SetAir();

	// +1 when a's rank (the lowest set bit of a & 0x1ff, -1 when none) is smaller than
	// b's, -1 when larger, 0 when equal: a ranked medium outranks the ones below it,
	// and a flag word without rank bits outranks all of them.
	static int CompareFlags(int32 _a, int32 _b);
	// CompareFlags of the two flag words; on equal rank the larger CSG priority wins
	// (0 when equal or either is not a number). Callers keep the medium that compares
	// higher.
	int Compare(const CXR_MediumDesc& _Other) const;
	// Every field equal (floats exactly), except the fog plane: normals less than
	// 0.001 apart and distances less than 0.001 apart.
	bool Equal(const CXR_MediumDesc& _Other) const;

	// One of the sixteen "MEDIUM_" keys (case ignored): sets its field and returns
	// true. Any other key returns false and changes nothing. Malformed values never
	// fail: what does not parse becomes 0.
	bool ParseKey(const CStr& _Key, const CStr& _Value);

	// The stored record (see the head of this file).
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

#endif
