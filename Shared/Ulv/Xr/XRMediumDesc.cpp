/*
 * Describes a medium that fills space, with its flags, body values, motion and fog, and handles
 * its presets, ordering, text keys and file record. The constructors start from Clear, after which
 * a preset, ParseKey or Read changes part or all of the state. Compare orders two media by flags
 * and then by priority, while Equal looks at the whole description. Write produces only the newest
 * record layout, and Read also accepts two older ones, so a change to the fields has to be made in
 * both.
 */
#include "XRMediumDesc.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <bit>

// Order matters: ParseKey hands TranslateFlags nothing but this array, so a name's position is all
// that ties it to a flag. Inserting or removing a name in the middle shifts those after it. The
// null pointer marks the end.
const char* g_lpXW_MediumFlagNames[] = {"solid", "physsolid", "playersolid", "glass", "camerasolid", "liquid", "$$$",
	"rain", "air", "vis", "dualsided", "fog", "litfog", "invisible", "clipfog", "navigation", "addfog", "fognotess", "sky",
	"navgridflags", "nomerge", "nostructuremerge", "depthfog", nullptr};

CXR_MediumDesc::CXR_MediumDesc()
{
	Clear();
}

CXR_MediumDesc::CXR_MediumDesc(int32 _Flags, fp32 _Density, fp32 _Thickness, const CVec3Dfp32& _Velocity)
{
	// Gives the fields without an argument, such as fog, priority and colour, their defaults.
	Clear();
	m_MediumFlags = _Flags;
	m_Density = _Density;
	m_Thickness = _Thickness;
	m_Velocity = _Velocity;
}

namespace
{
// What every setter shares: flags, density, thickness, white, no motion, no user values.
void SetBody(CXR_MediumDesc& _M, int32 _Flags, fp32 _Density, fp32 _Thickness)
{
	// CSG priority and fog are not touched here, so SetSolid and SetLiquid keep whatever the
	// medium had: after SetAir, a SetLiquid still has the fog plane with normal (1, 0, 0).
	_M.m_MediumFlags = _Flags;
	_M.m_Density = _Density;
	_M.m_Thickness = _Thickness;
	_M.m_Color = CPixel32(0xffffffff);
	_M.m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_M.m_RotationPivot = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_M.m_RotationAxis = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_M.m_Rotation = 0.0f;
	_M.m_User1 = 0;
	_M.m_User2 = 0;
}

void SetFog(CXR_MediumDesc& _M, const CVec3Dfp32& _Normal)
{
	_M.m_FogPlane = CPlane3Dfp32(_Normal, 0.0f);
	_M.m_FogDensity = 1.0f;
	_M.m_FogAttenuation = 0.0f;
	_M.m_FogColor = CPixel32(0xffffffff);
}

// Index of the lowest rank bit, -1 when none is set.
int Rank(int32 _Flags)
{
	// The zero test is needed because countr_zero of 0 is 32, which would rank a medium without
	// rank bits behind the others instead of at -1.
	const uint32 Bits = uint32(_Flags) & XW_MEDIUM_RANKMASK;
	return Bits ? std::countr_zero(Bits) : -1;
}

fp32 LoadFloat(const uint8* _p)
{
	return std::bit_cast<fp32>(MRTC_LoadLE32(_p));
}

void StoreFloat(uint8* _p, fp32 _f)
{
	MRTC_StoreLE32(_p, std::bit_cast<uint32>(_f));
}

void LoadVec(const uint8* _p, CVec3Dfp32& _v)
{
	for (int i = 0; i < 3; i++)
		_v.k[i] = LoadFloat(_p + 4 * i);
}

void StoreVec(uint8* _p, const CVec3Dfp32& _v)
{
	for (int i = 0; i < 3; i++)
		StoreFloat(_p + 4 * i, _v.k[i]);
}
} // namespace

void CXR_MediumDesc::Clear()
{
	// Fog resolution and CSG priority are reset only here; the presets leave both alone.
	SetBody(*this, XW_MEDIUM_SOLID, 1.0f, 1.0f);
	m_CSGPriority = 0.0f;
	SetFog(*this, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_FogResolution = 128;
}

void CXR_MediumDesc::SetSolid()
{
	SetBody(*this, XW_MEDIUM_SOLID, 1.0f, 1.0f);
}

void CXR_MediumDesc::SetLiquid()
{
	SetBody(*this, XW_MEDIUM_LIQUID | XW_MEDIUM_VIS | XW_MEDIUM_NAVIGATION, 1.0f, 0.1f);
}

void CXR_MediumDesc::SetAir()
{
	SetBody(*this, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_NAVIGATION, 0.001f, 0.02f);
	SetFog(*this, CVec3Dfp32(1.0f, 0.0f, 0.0f));
}

int CXR_MediumDesc::CompareFlags(int32 _a, int32 _b)
{
	// The lower rank bit compares greater: ranks 1 and 3 give 1, ranks 3 and 1 give -1. Flags
	// without a rank bit have rank -1 and so compare greater than flags with one. Only the lowest
	// rank bit counts, so different flag sets can still give 0.
	const int a = Rank(_a), b = Rank(_b);
	return (a < b) ? 1 : (a > b) ? -1 : 0;
}

int CXR_MediumDesc::Compare(const CXR_MediumDesc& _Other) const
{
	const int c = CompareFlags(m_MediumFlags, _Other.m_MediumFlags);
	if (c)
		return c;
	if (m_CSGPriority > _Other.m_CSGPriority)
		return 1;
	if (m_CSGPriority < _Other.m_CSGPriority)
		return -1;
	return 0;
}

bool CXR_MediumDesc::Equal(const CXR_MediumDesc& _Other) const
{
	// Only the fog plane has a tolerance; the other fields must match exactly. Compare returning 0
	// therefore does not mean that two media are equal.
	return m_MediumFlags == _Other.m_MediumFlags && m_CSGPriority == _Other.m_CSGPriority &&
		   m_Density == _Other.m_Density && m_Thickness == _Other.m_Thickness && m_Color == _Other.m_Color &&
		   m_Velocity == _Other.m_Velocity && m_RotationPivot == _Other.m_RotationPivot &&
		   m_RotationAxis == _Other.m_RotationAxis && m_Rotation == _Other.m_Rotation &&
		   m_FogAttenuation == _Other.m_FogAttenuation && m_FogDensity == _Other.m_FogDensity &&
		   m_FogColor == _Other.m_FogColor && m_FogResolution == _Other.m_FogResolution &&
		   m_FogPlane.n.Distance(_Other.m_FogPlane.n) < 0.001f && M_Fabs(m_FogPlane.d - _Other.m_FogPlane.d) < 0.001f &&
		   m_User1 == _Other.m_User1 && m_User2 == _Other.m_User2;
}

bool CXR_MediumDesc::ParseKey(const CStr& _Key, const CStr& _Value)
{
	// The value as 8-bit text: the flag translation reads nothing else.
	const CStr Value = _Value.IsUnicode() ? _Value.Ansi() : _Value;
	const fp32 Number = fp32(Value.Val_fp8());
	const char* pText = Value.Str() ? Value.Str() : "";

	if (_Key.CompareNoCase("MEDIUM_FLAGS") == 0)
	{
		// A leading digit selects a plain number, anything else goes to the name lookup, including
		// a value that starts with a minus sign or a space. Either way the whole flag set is
		// replaced, not added to.
		if (pText[0] >= '0' && pText[0] <= '9')
			m_MediumFlags = Value.Val_int();
		else
			m_MediumFlags = Value.TranslateFlags(g_lpXW_MediumFlagNames);
	}
	else if (_Key.CompareNoCase("MEDIUM_CSGPRIORITY") == 0)
		m_CSGPriority = Number;
	else if (_Key.CompareNoCase("MEDIUM_DENSITY") == 0)
		m_Density = Number;
	else if (_Key.CompareNoCase("MEDIUM_THICKNESS") == 0)
		m_Thickness = Number;
	else if (_Key.CompareNoCase("MEDIUM_COLOR") == 0)
		m_Color = CPixel32::ParseColor(Value);
	else if (_Key.CompareNoCase("MEDIUM_VELOCITY") == 0)
		m_Velocity.ParseString(Value);
	else if (_Key.CompareNoCase("MEDIUM_ROTPIVOT") == 0)
		m_RotationPivot.ParseString(Value);
	else if (_Key.CompareNoCase("MEDIUM_ROTAXIS") == 0)
		m_RotationAxis.ParseString(Value);
	else if (_Key.CompareNoCase("MEDIUM_ROTATION") == 0)
		m_Rotation = Number;
	else if (_Key.CompareNoCase("MEDIUM_FOGPLANE") == 0)
	{
		// Six comma-separated numbers, the normal first and then a point on the plane. They are
		// taken from a copy, one after another, so the two loops cannot change places.
		CStr Rest = Value;
		CVec3Dfp32 Normal, Point;
		for (int i = 0; i < 3; i++)
			Normal.k[i] = fp32(Rest.GetFloatSep(","));
		for (int i = 0; i < 3; i++)
			Point.k[i] = fp32(Rest.GetFloatSep(","));
		m_FogPlane.Create(Normal, Point);
	}
	else if (_Key.CompareNoCase("MEDIUM_FOGDENSITY") == 0)
		m_FogDensity = Number;
	else if (_Key.CompareNoCase("MEDIUM_FOGATTENUATION") == 0)
		m_FogAttenuation = (Number == 0.0f) ? 0.0f : 1.0f / Number;
	else if (_Key.CompareNoCase("MEDIUM_FOGCOLOR") == 0)
		m_FogColor = CPixel32::ParseColor(Value);
	else if (_Key.CompareNoCase("MEDIUM_FOGRESOLUTION") == 0)
	{
		// Truncation toward zero; values outside the 32-bit range (and not-a-number)
		// saturate instead of reaching an undefined conversion.
		if (!(Number == Number))
			m_FogResolution = 0;
		else if (Number >= 2147483648.0f)
			m_FogResolution = 0x7fffffff;
		else if (Number <= -2147483648.0f)
			m_FogResolution = int32(-0x7fffffff - 1);
		else
			m_FogResolution = int32(Number);
	}
	else if (_Key.CompareNoCase("MEDIUM_USER1") == 0)
		m_User1 = Value.Val_int();
	else if (_Key.CompareNoCase("MEDIUM_USER2") == 0)
		m_User2 = Value.Val_int();
	else
		return false;
	// True means that the key is known, not that its value was well formed.
	return true;
}

void CXR_MediumDesc::Read(CCFile* _pFile)
{
	uint32 Version = 0;
	_pFile->ReadLE(Version);
	int Size = 0;
	// Size counts the 4 version bytes already read. Version 0x0103 holds all fields in 104 bytes,
	// 0x0102 lacks the CSG priority (100), and 0x0100 also lacks the fog resolution (96).
	switch (Version)
	{
	case 0x0103: Size = XW_MEDIUM_RECORDSIZE; break;
	case 0x0102: Size = XW_MEDIUM_RECORDSIZE_0102; break;
	case 0x0100: Size = XW_MEDIUM_RECORDSIZE_0100; break;
	default: ThrowError_static("CXR_MediumDesc::Read", CStr("Unsupported medium version (%.4x)", Version).Str());
	}

	// The rest of the record in one read, so a short file raises before anything of
	// the medium is replaced.
	uint8 Record[XW_MEDIUM_RECORDSIZE];
	_pFile->Read(Record + 4, mint(Size - 4));

	// Starting from the current medium lets fields that an older record lacks keep their present
	// values; call Clear first if they should be defaults.
	CXR_MediumDesc M = *this;
	// The pointer steps past each optional field, so the fixed offsets below serve all three
	// layouts.
	const uint8* p = Record + 4;
	if (Version == 0x0103)
	{
		M.m_CSGPriority = LoadFloat(p);
		p += 4;
	}
	M.m_MediumFlags = int32(MRTC_LoadLE32(p));
	M.m_Density = LoadFloat(p + 4);
	M.m_Thickness = LoadFloat(p + 8);
	M.m_Color = CPixel32(MRTC_LoadLE32(p + 12));
	LoadVec(p + 16, M.m_Velocity);
	LoadVec(p + 28, M.m_RotationPivot);
	LoadVec(p + 40, M.m_RotationAxis);
	M.m_Rotation = LoadFloat(p + 52);
	LoadVec(p + 56, M.m_FogPlane.n);
	M.m_FogPlane.d = LoadFloat(p + 68);
	M.m_FogDensity = LoadFloat(p + 72);
	M.m_FogAttenuation = LoadFloat(p + 76);
	M.m_FogColor = CPixel32(MRTC_LoadLE32(p + 80));
	p += 84;
	if (Version != 0x0100)
	{
		M.m_FogResolution = int32(MRTC_LoadLE32(p));
		p += 4;
	}
	M.m_User1 = int32(MRTC_LoadLE32(p));
	M.m_User2 = int32(MRTC_LoadLE32(p + 4));
	*this = M;
}

void CXR_MediumDesc::Write(CCFile* _pFile) const
{
	// These offsets are the 0x0103 layout that Read expects, with the version in front. A moved or
	// added field needs the same change there, and a new version number if existing files are to
	// stay readable.
	uint8 Record[XW_MEDIUM_RECORDSIZE];
	MRTC_StoreLE32(Record, XW_MEDIUM_VERSION);
	StoreFloat(Record + 4, m_CSGPriority);
	MRTC_StoreLE32(Record + 8, uint32(m_MediumFlags));
	StoreFloat(Record + 12, m_Density);
	StoreFloat(Record + 16, m_Thickness);
	MRTC_StoreLE32(Record + 20, m_Color.m_Pixel);
	StoreVec(Record + 24, m_Velocity);
	StoreVec(Record + 36, m_RotationPivot);
	StoreVec(Record + 48, m_RotationAxis);
	StoreFloat(Record + 60, m_Rotation);
	StoreVec(Record + 64, m_FogPlane.n);
	StoreFloat(Record + 76, m_FogPlane.d);
	StoreFloat(Record + 80, m_FogDensity);
	StoreFloat(Record + 84, m_FogAttenuation);
	MRTC_StoreLE32(Record + 88, m_FogColor.m_Pixel);
	MRTC_StoreLE32(Record + 92, uint32(m_FogResolution));
	MRTC_StoreLE32(Record + 96, uint32(m_User1));
	MRTC_StoreLE32(Record + 100, uint32(m_User2));
	_pFile->Write(Record, mint(sizeof(Record)));
}
