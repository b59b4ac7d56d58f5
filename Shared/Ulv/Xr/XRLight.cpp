/*
 * Gathers a scene's lights into two lists of fixed capacity and turns them into vertex colours on
 * the CPU or into lights for the render context. Create sizes the lists, the Add methods fill
 * them, and InitLinks chains the used slots; the culling copies fill a second state and chain it
 * themselves. Optimize then moves the lights into the space of the vertices. The lighting and
 * conversion code sees just the chain that starts at GetFirst, so links must be rebuilt after the
 * last light is added and before anything is lit.
 */
#include "XRLight.h"
#include "XRModel.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Light.h"
#include "Raster/MXR_VBManager.h"
#include "MSIMD.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------
// CXR_Light
// ---------------------------------------------------------------------------------
namespace
{
// ((|x| - |x - 1|) + 1) / 2: x limited to 0..1 without a branch.
fp32 Saturate(fp32 _x)
{
	// For 1.5 this is (1.5 - 0.5 + 1) / 2 = 1, and for -2 it is (2 - 3 + 1) / 2 = 0.
	return ((M_Fabs(_x) - M_Fabs(_x - 1.0f)) + 1.0f) * 0.5f;
}

uint32 PackChannel(fp32 _x)
{
	// Written as a negated test so that NaN becomes 0 too and never reaches the integer cast.
	if (!(_x > 0.0f))
		return 0;
	const fp32 v = _x * 255.0f;
	// The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127.
	return v >= 255.0f ? 255u : uint32(v);
}

} // namespace

// Red lands in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the alpha byte stays 0.
uint32 CXR_Light::PackColor(const CVec3Dfp32& _Color)
{
	return (PackChannel(_Color.k[0]) << 16) | (PackChannel(_Color.k[1]) << 8) | PackChannel(_Color.k[2]);
}

CXR_Light::CXR_Light()
	: m_Flags(CXR_LIGHT_FLAG_CONSTRUCTED), m_Type(CXR_LIGHTTYPE_POINT), m_iLight(0), m_Pos(0, 0, 0),
	  m_TransformedPos(0, 0, 0), m_Color(1, 1, 1), m_ColorPacked(0x00FFFFFF), m_Range(512.0f),
	  m_RangeInv(1.0f / 512.0f), m_Direction(0, 0, 0), m_Reserved{0, 0}, m_Spare(0), m_SortValue(0.0f),
	  m_pNext(nullptr)
{
}

// The transformed position starts as the plain position, so the light is usable before Optimize. A
// range of zero or less gets inverse 0 instead of a division by zero.
CXR_Light::CXR_Light(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags, int _Type)
	: m_Flags(uint16(_Flags | CXR_LIGHT_FLAG_CONSTRUCTED)), m_Type(int16(_Type)), m_iLight(0), m_Pos(_Pos),
	  m_TransformedPos(_Pos), m_Range(_Range), m_RangeInv(_Range > 0.0f ? 1.0f / _Range : 0.0f),
	  m_Direction(0, 0, 0), m_Reserved{0, 0}, m_Spare(0), m_SortValue(0.0f), m_pNext(nullptr)
{
	// Limited before packing so that the float and packed colours describe the same light;
	// brightness above 1 is lost here.
	m_Color = CVec3Dfp32(Saturate(_Color.k[0]), Saturate(_Color.k[1]), Saturate(_Color.k[2]));
	m_ColorPacked = PackColor(m_Color);
}

// ---------------------------------------------------------------------------------
// CXR_WorldLightState: lists
// ---------------------------------------------------------------------------------
CXR_WorldLightState::CXR_WorldLightState() : m_nDynamic(0), m_nStatic(0)
{
}

// List lengths are capacities and the two counters say how many slots are in use. A list created
// with length 0 makes its Add methods throw.
void CXR_WorldLightState::Create(int _nLightIDs, int _nDynamic, int _nStatic)
{
	m_lLightIDs.SetLen(std::max(_nLightIDs, 0));
	m_lDynamic.SetLen(std::max(_nDynamic, 0));
	m_lStatic.SetLen(std::max(_nStatic, 0));
	m_nDynamic = 0;
	m_nStatic = 0;
}

// Drops the lights but keeps the storage and the light ID colours, so a state can be refilled
// without another Create.
void CXR_WorldLightState::Clear()
{
	m_nDynamic = 0;
	m_nStatic = 0;
}

// Must pick the same head as InitLinks: dynamic lights come before static ones.
CXR_Light* CXR_WorldLightState::GetFirst()
{
	if (m_nDynamic > 0)
		return &m_lDynamic[0];
	if (m_nStatic > 0)
		return &m_lStatic[0];
	return nullptr;
}

// Builds one chain through both lists. Two dynamic lights and one static give D0, D1, S0, null.
// The Add methods store null links, so a light added later is unreachable until this runs again.
void CXR_WorldLightState::InitLinks()
{
	CXR_Light* pPrev = nullptr;
	auto Link = [&pPrev](CXR_Light& _Light) {
		if (pPrev)
			pPrev->m_pNext = &_Light;
		_Light.m_pNext = nullptr;
		pPrev = &_Light;
	};
	for (int i = 0; i < m_nDynamic; i++)
		Link(m_lDynamic[i]);
	for (int i = 0; i < m_nStatic; i++)
		Link(m_lStatic[i]);
}

void CXR_WorldLightState::SetLightIDColor(int _iLightID, const CVec3Dfp32& _Color)
{
	// ID 0 cannot be recoloured here, although AddStatic accepts it as an index.
	if (_iLightID < 1 || _iLightID >= m_lLightIDs.Len())
		return;
	m_lLightIDs[_iLightID].m_Color = CXR_Light::PackColor(_Color);
}

void CXR_WorldLightState::AddDynamic(const CXR_Light& _Light)
{
	if (m_lDynamic.Len() == 0)
		ThrowError("AddDynamic", "Object has not been initialized.");
	// A full dynamic list drops the light silently, while the static list writes a warning.
	if (m_nDynamic >= m_lDynamic.Len())
		return;
	CXR_Light& Slot = m_lDynamic[m_nDynamic++];
	Slot = _Light;
	// The copied link may point into another state's list, so it is cut until InitLinks runs.
	Slot.m_pNext = nullptr;
}

void CXR_WorldLightState::AddDynamic(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags,
	int _Type)
{
	AddDynamic(CXR_Light(_Pos, _Color, _Range, _Flags, _Type));
}

void CXR_WorldLightState::AddStatic(const CXR_Light& _Light)
{
	if (m_lStatic.Len() == 0)
		ThrowError("AddStatic", "Object has not been initialized.");
	if (m_nStatic >= m_lStatic.Len())
	{
		ConsoleWrite(CStr("\xA7" "cf80WARNING: Too many static lights. ( > %d)", m_nStatic));
		return;
	}
	CXR_Light& Slot = m_lStatic[m_nStatic++];
	Slot = _Light;
	Slot.m_pNext = nullptr;
}

void CXR_WorldLightState::AddStatic(int _iLightID, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range,
	int _Flags, int _Type)
{
	// A light with an ID outside the table is dropped without a message.
	if (_iLightID < 0 || _iLightID >= m_lLightIDs.Len())
		return;
	const uint32 ID = m_lLightIDs[_iLightID].m_Color;
	// The ID's colour modulates the light, so a whole group can be dimmed through SetLightIDColor
	// before its lights are added. A channel of 0.5 with an ID byte of 128 becomes about 0.25.
	const CVec3Dfp32 Color(_Color.k[0] * fp32((ID >> 16) & 255) / 255.0f,
		_Color.k[1] * fp32((ID >> 8) & 255) / 255.0f, _Color.k[2] * fp32(ID & 255) / 255.0f);
	AddStatic(CXR_Light(_Pos, Color, _Range, _Flags, _Type));
}

// Adds one light per volume in the chain, evaluated at _Pos with the current light ID colours.
// Later changes to those colours do not reach lights already added.
void CXR_WorldLightState::AddLightVolume(CXR_LightVolume* _pLightVolume, const CVec3Dfp32& _Pos)
{
	if (m_lStatic.Len() == 0)
		ThrowError("AddLightVolume", "Object has not been initialized.");
	for (CXR_LightVolume* pLV = _pLightVolume; pLV; pLV = pLV->GetNext())
	{
		if (m_nStatic >= m_lStatic.Len())
		{
			ConsoleWrite(CStr("\xA7" "cf80WARNING: Too many static lights. ( > %d)", m_nStatic));
			// The rest of the chain is dropped after a single warning.
			return;
		}
		CXR_Light& L = m_lStatic[m_nStatic++];
		// For this type m_Range holds an ambient share that shading adds to N . D, not a distance.
		// Code that reads the range must check the type first.
		L.m_Range = pLV->Light_EvalVertex(m_lLightIDs.GetBasePtr(), _Pos, L.m_Direction, L.m_Color);
		L.m_ColorPacked = CXR_Light::PackColor(L.m_Color);
		L.m_Type = CXR_LIGHTTYPE_LIGHTVOLUME;
		L.m_Flags = 0;
		L.m_Reserved[0] = 0;
		L.m_Reserved[1] = 0;
		L.m_pNext = nullptr;
	}
}

// ---------------------------------------------------------------------------------
// Culling copies
// ---------------------------------------------------------------------------------
void CXR_WorldLightState::CopyAndCull(const CXR_WorldLightState* _pSrc, CXR_ViewClipInterface* _pViewClip)
{
	// The counters are cleared before the source is read, so _pSrc must be another state: passing
	// this one would leave it empty. The capacity is that of this state's own lists.
	m_nDynamic = 0;
	m_nStatic = 0;
	int nDropped = 0;
	auto CopyKind = [&](const TList_Vector<CXR_Light>& _lSrc, int _nSrc, TList_Vector<CXR_Light>& _lDst, int& _nDst) {
		for (int i = 0; i < _nSrc; i++)
		{
			const CXR_Light& L = _lSrc[i];
			// Without a clip interface all lights pass.
			if (_pViewClip && !_pViewClip->View_GetClip_Sphere(L.m_Pos, L.m_Range, -1, -1, nullptr, nullptr))
				continue;
			if (_nDst >= _lDst.Len())
			{
				// Counting goes on after the list is full, so the warning gives the total that did
				// not fit.
				nDropped++;
				continue;
			}
			_lDst[_nDst++] = L;
		}
	};
	CopyKind(_pSrc->m_lDynamic, _pSrc->m_nDynamic, m_lDynamic, m_nDynamic);
	CopyKind(_pSrc->m_lStatic, _pSrc->m_nStatic, m_lStatic, m_nStatic);
	if (nDropped)
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_WorldLightState::CopyAndCull) %d lights did not fit.", nDropped));
	// The copies still carry links into the source's lists; this makes them point at each other.
	InitLinks();
	m_lLightIDs = _pSrc->m_lLightIDs;
}

void CXR_WorldLightState::CopyAndCull(const CXR_WorldLightState* _pSrc, fp32 _Radius, const CVec3Dfp32& _Centre,
	int _MaxStatic, int _MaxDynamic)
{
	m_nDynamic = 0;
	m_nStatic = 0;
	auto CullKind = [&](const TList_Vector<CXR_Light>& _lSrc, int _nSrc, TList_Vector<CXR_Light>& _lDst, int& _nDst,
						int _Max) {
		// The caller's limit can lower the capacity but not raise it, and a negative limit keeps
		// no light of that kind.
		const int Limit = std::min(_lDst.Len(), _Max);
		for (int i = 0; i < _nSrc; i++)
		{
			const CXR_Light& L = _lSrc[i];
			const fp32 d2 = L.m_Pos.DistanceSqr(_Centre);
			const fp32 Reach = _Radius + L.m_Range;
			// Keeps lights whose range overlaps the sphere: radius 10 and range 20 need a distance
			// below 30. The negated test also drops a NaN distance.
			if (!(d2 < Reach * Reach))
				continue;
			// Estimated brightness at the centre, with green counted twice and a linear falloff. A
			// white light at a quarter of its range scores 4 x 0.75 = 3; from the full range
			// outwards it scores 0.
			const fp32 v = (2.0f * L.m_Color.k[1] + L.m_Color.k[0] + L.m_Color.k[2]) *
				(1.0f - std::min(M_Sqrt(d2), L.m_Range) * L.m_RangeInv);
			if (_nDst < Limit)
			{
				CXR_Light& Slot = _lDst[_nDst++];
				Slot = L;
				Slot.m_SortValue = v;
				continue;
			}
			// With no free slot, the new light overwrites the first one that scores lower, and is
			// dropped when none does. Against 3, 1, 2 a score of 2.5 replaces the 1.
			for (int k = 0; k < _nDst; k++)
				if (_lDst[k].m_SortValue < v)
				{
					_lDst[k] = L;
					_lDst[k].m_SortValue = v;
					break;
				}
		}
	};
	// Each kind has its own limit, so static lights cannot push out dynamic ones.
	CullKind(_pSrc->m_lDynamic, _pSrc->m_nDynamic, m_lDynamic, m_nDynamic, _MaxDynamic);
	CullKind(_pSrc->m_lStatic, _pSrc->m_nStatic, m_lStatic, m_nStatic, _MaxStatic);
	InitLinks();
	m_lLightIDs = _pSrc->m_lLightIDs;
}

// Only the transform is read. Positions go from m_Pos to m_TransformedPos and can be redone, but
// directions are turned in place, so a second call turns them again.
void CXR_WorldLightState::Optimize(const CVec3Dfp32&, fp32, fp32, const CMat4Dfp32* _pTransform)
{
	auto Move = [_pTransform](CXR_Light& _L) {
		// Reset to straight up on each call, so a hemisphere light does not accumulate rotations.
		if (_L.m_Type == CXR_LIGHTTYPE_HEMISPHERE)
			_L.m_Direction = CVec3Dfp32(0.0f, 0.0f, 1.0f);
		if (_pTransform)
		{
			_L.m_Pos.MultiplyMatrix(*_pTransform, _L.m_TransformedPos);
			CVec3Dfp32 Dir;
			// Just the 3x3 part is applied, since a translation would change a direction's
			// meaning.
			_L.m_Direction.MultiplyMatrix3x3(*_pTransform, Dir);
			_L.m_Direction = Dir;
		}
		else
			_L.m_TransformedPos = _L.m_Pos;
	};
	for (int i = 0; i < m_nDynamic; i++)
		Move(m_lDynamic[i]);
	for (int i = 0; i < m_nStatic; i++)
		Move(m_lStatic[i]);
}

// ---------------------------------------------------------------------------------
// Vertex lighting
// ---------------------------------------------------------------------------------
namespace
{
// Per-pass scratch on the stack: the vertices, normals and accumulated colours of up to
// CXR_LIGHT_MAXCHUNK vertices as separate component arrays, so that each light's pass
// is one straight loop, and two float arrays for the square roots. All 16-byte
// aligned, with room for the SIMD helpers' padding.
struct CLightChunk
{
	alignas(16) fp32 m_lVx[CXR_LIGHT_MAXCHUNK], m_lVy[CXR_LIGHT_MAXCHUNK], m_lVz[CXR_LIGHT_MAXCHUNK];
	alignas(16) fp32 m_lNx[CXR_LIGHT_MAXCHUNK], m_lNy[CXR_LIGHT_MAXCHUNK], m_lNz[CXR_LIGHT_MAXCHUNK];
	alignas(16) fp32 m_lR[CXR_LIGHT_MAXCHUNK], m_lG[CXR_LIGHT_MAXCHUNK], m_lB[CXR_LIGHT_MAXCHUNK];
	alignas(16) fp32 m_lD2[CXR_LIGHT_MAXCHUNK];
	alignas(16) fp32 m_lRoot[CXR_LIGHT_MAXCHUNK];
	alignas(16) CVec4Dfp32 m_lAcc[CXR_LIGHT_MAXCHUNK];
	int m_n = 0;

	// Takes the pass's vertices and normals (may be null) and zeroes the colours.
	void Begin(int _n, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN)
	{
		// Without normals the normal arrays keep old contents, so the caller must then stay on the
		// paths that do not read them.
		m_n = _n;
		for (int i = 0; i < _n; i++)
		{
			m_lVx[i] = _pV[i].k[0];
			m_lVy[i] = _pV[i].k[1];
			m_lVz[i] = _pV[i].k[2];
			m_lR[i] = m_lG[i] = m_lB[i] = 0.0f;
		}
		if (_pN)
			for (int i = 0; i < _n; i++)
			{
				m_lNx[i] = _pN[i].k[0];
				m_lNy[i] = _pN[i].k[1];
				m_lNz[i] = _pN[i].k[2];
			}
	}
	// Colour _C times _pF[i] (or times _f for every vertex) added to each vertex.
	void Add(const CVec3Dfp32& _C, const fp32* _pF)
	{
		const fp32 r = _C.k[0], g = _C.k[1], b = _C.k[2];
		for (int i = 0; i < m_n; i++)
		{
			m_lR[i] += r * _pF[i];
			m_lG[i] += g * _pF[i];
			m_lB[i] += b * _pF[i];
		}
	}
	void AddAll(const CVec3Dfp32& _C, fp32 _f)
	{
		const fp32 r = _C.k[0] * _f, g = _C.k[1] * _f, b = _C.k[2] * _f;
		for (int i = 0; i < m_n; i++)
		{
			m_lR[i] += r;
			m_lG[i] += g;
			m_lB[i] += b;
		}
	}
	// N . _D per vertex into _pOut.
	void DotNormals(const CVec3Dfp32& _D, fp32* _pOut) const
	{
		for (int i = 0; i < m_n; i++)
			_pOut[i] = m_lNx[i] * _D.k[0] + m_lNy[i] * _D.k[1] + m_lNz[i] * _D.k[2];
	}
	// Squared distances from _T to the vertices into m_lD2; a vertex at _T gets the
	// smallest normal float instead of 0, so its reciprocal root stays finite.
	void Distances(const CVec3Dfp32& _T)
	{
		for (int i = 0; i < m_n; i++)
		{
			const fp32 dx = _T.k[0] - m_lVx[i], dy = _T.k[1] - m_lVy[i], dz = _T.k[2] - m_lVz[i];
			m_lD2[i] = std::max(dx * dx + dy * dy + dz * dz, 1.1754944e-38f);
		}
	}
	// The colours as the converter takes them.
	const CVec4Dfp32* Colors()
	{
		// The fourth component is 0 because the converter receives alpha as a separate argument.
		for (int i = 0; i < m_n; i++)
			m_lAcc[i] = CVec4Dfp32(m_lR[i], m_lG[i], m_lB[i], 0.0f);
		return m_lAcc;
	}
};

// A scratch row of factors, one per vertex.
struct CFactors
{
	alignas(16) fp32 m_l[CXR_LIGHT_MAXCHUNK];
};

// Values that are not negative pass as they are, others (and NaN) give 0. Adding the
// colour times -0 would change nothing either, so the sign of a zero does not matter.
inline fp32 Positive(fp32 _x)
{
	return (_x > 0.0f) ? _x : 0.0f;
}

// Each light fills a row of factors that Add multiplies by its colour. The 256 puts the sums on a
// byte-like scale: a white ambient light at scale 1 adds 256 to each channel.
void DiffuseChunk(CLightChunk& _S, const CXR_Light* _pFirst, bool _bNormals, fp32 _s)
{
	const int n = _S.m_n;
	CFactors F;
	for (const CXR_Light* pL = _pFirst; pL; pL = pL->m_pNext)
	{
		const CXR_Light& L = *pL;
		const CVec3Dfp32& C = L.m_Color;
		const fp32 R = L.m_Range, iR = L.m_RangeInv;
		switch (L.m_Type)
		{
		case CXR_LIGHTTYPE_HEMISPHERE:
			if (!_bNormals)
			{
				_S.AddAll(C, _s * 256.0f);
				break;
			}
			_S.DotNormals(L.m_Direction, F.m_l);
			for (int i = 0; i < n; i++)
			{
				const fp32 h = F.m_l[i];
				// The two branches meet at h = 0, where both give about 52.15. Facing straight up
				// gives about 167.9 and facing straight down 0, so there is no visible edge at the
				// horizon.
				F.m_l[i] = ((h > 0.0f) ? (0.45203f * h + 0.203727f) * 256.0f : (h + 1.0f) * 52.154114f) * _s;
			}
			_S.Add(C, F.m_l);
			break;
		case CXR_LIGHTTYPE_DIRECTIONAL:
			if (!_bNormals)
			{
				_S.AddAll(C, _s * 256.0f);
				break;
			}
			_S.DotNormals(L.m_Direction, F.m_l);
			// Normals turned away from the light give a negative product and receive nothing.
			for (int i = 0; i < n; i++)
				F.m_l[i] = Positive(F.m_l[i] * 256.0f) * _s;
			_S.Add(C, F.m_l);
			break;
		case CXR_LIGHTTYPE_AMBIENT: _S.AddAll(C, _s * 256.0f); break;
		case CXR_LIGHTTYPE_LIGHTVOLUME:
			if (!_bNormals)
			{
				// The direction's length is the largest N . D a unit normal could give, so a
				// vertex without a normal is lit as if it faced the light. A share of 0.25 and a
				// length of 0.25 give 256.
				_S.AddAll(C, (R + L.m_Direction.Length()) * _s * 512.0f);
				break;
			}
			_S.DotNormals(L.m_Direction, F.m_l);
			for (int i = 0; i < n; i++)
				F.m_l[i] = Positive((F.m_l[i] + R) * 512.0f) * _s;
			_S.Add(C, F.m_l);
			break;
		// Types without a case of their own are lit as point lights.
		default:
		{
			// A point light of no range lights nothing (its inverse would be infinite).
			if (!(R > 0.0f))
				break;
			const CVec3Dfp32& T = L.m_TransformedPos;
			_S.Distances(T);
			const fp32 k = _s * iR * 256.0f;
			if (!_bNormals)
			{
				// (R - d) / R inside the range.
				SIMD_Sqrt8(_S.m_lD2, _S.m_lRoot, n);
				// With range 100 and distance 25 at scale 1 this gives 75 x 2.56 = 192.
				for (int i = 0; i < n; i++)
					F.m_l[i] = Positive(R - _S.m_lRoot[i]) * k;
			}
			else
			{
				// (R / d - 1) (N . L'), both parts only where they are positive: within
				// the range and facing the light. A vertex at the light has L' = 0.
				SIMD_RecpSqrt8(_S.m_lD2, _S.m_lRoot, n);
				for (int i = 0; i < n; i++)
				{
					// Not normalised: e is d times the cosine. Multiplied by (R / d - 1) / R it
					// becomes the cosine times (R - d) / R, so one reciprocal root serves both
					// angle and falloff. Range 100, distance 25 and a facing normal give 3 x 25 x
					// 2.56 = 192, as without normals.
					const fp32 e = _S.m_lNx[i] * (T.k[0] - _S.m_lVx[i]) + _S.m_lNy[i] * (T.k[1] - _S.m_lVy[i]) +
						_S.m_lNz[i] * (T.k[2] - _S.m_lVz[i]);
					F.m_l[i] = Positive(R * _S.m_lRoot[i] - 1.0f) * Positive(e) * k;
				}
			}
			_S.Add(C, F.m_l);
			break;
		}
		}
	}
}

// K raised as the power flags say: bit 0 squares, bit 1 to the 4th, bit 2 the 8th,
// bit 3 the 16th, applied in that order.
inline fp32 SpecularPower(fp32 _K, int _Power)
{
	// The flags multiply their exponents: 3 squares and then takes the 4th power, giving K to the
	// 8th, and 15 gives K to the 1024th. With no flag K stays as it is.
	if (_Power & 1)
		_K *= _K;
	if (_Power & 2)
	{
		_K *= _K;
		_K *= _K;
	}
	if (_Power & 4)
	{
		_K *= _K;
		_K *= _K;
		_K *= _K;
	}
	if (_Power & 8)
	{
		_K *= _K;
		_K *= _K;
		_K *= _K;
		_K *= _K;
	}
	return _K;
}

// Reflection vectors of the eye rays scaled to unit length, and their inverse
// lengths (a zero-length one gets 0 and reflects nothing).
struct CReflections
{
	alignas(16) fp32 m_lX[CXR_LIGHT_MAXCHUNK], m_lY[CXR_LIGHT_MAXCHUNK], m_lZ[CXR_LIGHT_MAXCHUNK];
	alignas(16) fp32 m_lInv[CXR_LIGHT_MAXCHUNK];

	// Computes E - 2 (E . N) N for the ray from the eye to each vertex, which expects unit
	// normals. A ray (1, 0, -1) on the normal (0, 0, 1) has t = -2 and reflects to (1, 0, 1). It
	// uses m_lD2 as scratch, so light distances must be computed afterwards.
	void Build(CLightChunk& _S, const CVec3Dfp32& _Eye)
	{
		const int n = _S.m_n;
		for (int i = 0; i < n; i++)
		{
			const fp32 ex = _S.m_lVx[i] - _Eye.k[0], ey = _S.m_lVy[i] - _Eye.k[1], ez = _S.m_lVz[i] - _Eye.k[2];
			const fp32 t = 2.0f * (ex * _S.m_lNx[i] + ey * _S.m_lNy[i] + ez * _S.m_lNz[i]);
			m_lX[i] = ex - _S.m_lNx[i] * t;
			m_lY[i] = ey - _S.m_lNy[i] * t;
			m_lZ[i] = ez - _S.m_lNz[i] * t;
			_S.m_lD2[i] = m_lX[i] * m_lX[i] + m_lY[i] * m_lY[i] + m_lZ[i] * m_lZ[i];
		}
		SIMD_RecpSqrt8(_S.m_lD2, m_lInv, n);
		for (int i = 0; i < n; i++)
		{
			// The reciprocal root of 0 is not finite, and multiplied by the zero vector it would
			// give NaN. This happens for a vertex at the eye.
			m_lInv[i] = (_S.m_lD2[i] > 0.0f) ? m_lInv[i] : 0.0f;
			m_lX[i] *= m_lInv[i];
			m_lY[i] *= m_lInv[i];
			m_lZ[i] *= m_lInv[i];
		}
	}
};

void SpecularChunk(CLightChunk& _S, const CXR_Light* _pFirst, int _Power, const CVec3Dfp32& _Eye, fp32 _s)
{
	const int n = _S.m_n;
	CReflections Rv;
	// The reflections do not depend on the light, so they are built once per pass and reused along
	// the chain.
	Rv.Build(_S, _Eye);
	CFactors F;
	const fp32 k = _s * 256.0f;
	for (const CXR_Light* pL = _pFirst; pL; pL = pL->m_pNext)
	{
		const CXR_Light& L = *pL;
		const CVec3Dfp32& D = L.m_Direction;
		switch (L.m_Type)
		{
		case CXR_LIGHTTYPE_HEMISPHERE:
		case CXR_LIGHTTYPE_DIRECTIONAL:
		case CXR_LIGHTTYPE_LIGHTVOLUME:
		{
			// K = (Rv . D) / |Rv|, plus the ambient share for light-volume lights; a
			// hemisphere light gives half.
			const fp32 Share = (L.m_Type == CXR_LIGHTTYPE_HEMISPHERE) ? 0.5f : 1.0f;
			const fp32 A = (L.m_Type == CXR_LIGHTTYPE_LIGHTVOLUME) ? L.m_Range : 0.0f;
			for (int i = 0; i < n; i++)
			{
				// The ambient share is divided by |Rv| as well.
				const fp32 K = Rv.m_lX[i] * D.k[0] + Rv.m_lY[i] * D.k[1] + Rv.m_lZ[i] * D.k[2] + A * Rv.m_lInv[i];
				// Negative values are cut before the power is taken, because squaring would turn
				// -0.5 into 0.25 and put a highlight on the side turned away.
				F.m_l[i] = SpecularPower(Positive(K), _Power) * k * Share;
			}
			_S.Add(L.m_Color, F.m_l);
			break;
		}
		// Ambient light has no direction to reflect.
		case CXR_LIGHTTYPE_AMBIENT: break;
		default:
		{
			const fp32 R = L.m_Range;
			if (!(R > 0.0f))
				break;
			const CVec3Dfp32& T = L.m_TransformedPos;
			CFactors Inv;
			_S.Distances(T);
			SIMD_RecpSqrt8(_S.m_lD2, Inv.m_l, n);
			for (int i = 0; i < n; i++)
			{
				const fp32 dInv = Inv.m_l[i];
				// Both vectors are of unit length once dInv is applied, so K is the cosine between
				// the reflection and the direction to the light.
				const fp32 K = (Rv.m_lX[i] * (T.k[0] - _S.m_lVx[i]) + Rv.m_lY[i] * (T.k[1] - _S.m_lVy[i]) +
								   Rv.m_lZ[i] * (T.k[2] - _S.m_lVz[i])) *
					dInv;
				// Falloff here is R / d - 1, without the division by the range that diffuse light
				// has. At a quarter of the range it is 3 rather than 0.75, so highlights grow
				// strongly near the light.
				F.m_l[i] = SpecularPower(Positive(K), _Power) * Positive(R * dInv - 1.0f) * k;
			}
			_S.Add(L.m_Color, F.m_l);
			break;
		}
		}
	}
}

void FillAlpha(CPixel32* _pColors, int _n, int _Alpha)
{
	const uint32 c = uint32(_Alpha & 255) << 24;
	for (int i = 0; i < _n; i++)
		_pColors[i] = CPixel32(c);
}
} // namespace

namespace
{
// Lights _nV vertices in passes of at most CXR_LIGHT_MAXCHUNK: _Chunk(scratch, first
// vertex, count) accumulates a pass, which is then converted with _Alpha. No light
// gives alpha-only colours.
template <class TChunk>
void LightInChunks(const CXR_Light* _pFirst, int _nV, CPixel32* _pColors, int _Alpha, TChunk&& _Chunk)
{
	// The vertices are not read on this path; the colours become black with the requested alpha.
	if (!_pFirst)
	{
		FillAlpha(_pColors, _nV, _Alpha);
		return;
	}
	// One scratch serves all passes, so _Chunk has to call Begin first or the colours of the
	// previous pass would be added in.
	CLightChunk S;
	for (int Base = 0; Base < _nV; Base += CXR_LIGHT_MAXCHUNK)
	{
		const int n = std::min(int(CXR_LIGHT_MAXCHUNK), _nV - Base);
		_Chunk(S, Base, n);
		SIMD_ConvertRGB(S.Colors(), &_pColors[Base].m_Pixel, n, uint32(_Alpha & 255));
	}
}
} // namespace

// Point lights are measured from m_TransformedPos, so Optimize must have brought them into the
// space of _pV. The vertices count as having no normals when _bNoNormals is set or _pN is null.
void CXR_WorldLightState::LightDiffuse(const CXR_Light* _pFirst, int _nV, const CVec3Dfp32* _pV,
	const CVec3Dfp32* _pN, int _bNoNormals, CPixel32* _pColors, int _Alpha, fp32 _Scale)
{
	const CVec3Dfp32* pN = _bNoNormals ? nullptr : _pN;
	LightInChunks(_pFirst, _nV, _pColors, _Alpha, [&](CLightChunk& _S, int _Base, int _n) {
		_S.Begin(_n, _pV + _Base, pN ? pN + _Base : nullptr);
		DiffuseChunk(_S, _pFirst, pN != nullptr, _Scale);
	});
}

// Normals are required here, as there is no path without them, and _Eye must be in the same space
// as the vertices.
void CXR_WorldLightState::LightSpecular(const CXR_Light* _pFirst, int _nV, const CVec3Dfp32* _pV,
	const CVec3Dfp32* _pN, int _Power, CPixel32* _pColors, const CVec3Dfp32& _Eye, int _Alpha, fp32 _Scale)
{
	LightInChunks(_pFirst, _nV, _pColors, _Alpha, [&](CLightChunk& _S, int _Base, int _n) {
		_S.Begin(_n, _pV + _Base, _pN + _Base);
		SpecularChunk(_S, _pFirst, _Power, _Eye, _Scale);
	});
}

// ---------------------------------------------------------------------------------
// Render-context lights
// ---------------------------------------------------------------------------------
int CXR_WorldLightState::CountCRCLights(const CXR_Light* _pFirst)
{
	int n = 0;
	// A light volume becomes a directional and an ambient light. This rule must agree with
	// WriteCRCLights, because the count sizes the array it fills.
	for (const CXR_Light* pL = _pFirst; pL; pL = pL->m_pNext)
		n += (pL->m_Type == CXR_LIGHTTYPE_LIGHTVOLUME) ? 2 : 1;
	return n;
}

namespace
{
// Each of the four bytes times _f, truncated and capped at 255.
CPixel32 ScalePixel(uint32 _c, fp32 _f)
{
	uint32 r = 0;
	for (int Shift = 0; Shift < 32; Shift += 8)
	{
		const fp32 v = fp32((_c >> Shift) & 255) * _f;
		// The cap is tested before the cast, so a large product cannot overflow the byte and spill
		// into its neighbour.
		const uint32 b = !(v > 0.0f) ? 0u : (v >= 255.0f ? 255u : uint32(v));
		r |= b << Shift;
	}
	return CPixel32(r);
}

// A render light of the type and colour with every other field 0.
void ZeroCRCLight(CRC_Light& _L, int _Type, uint32 _Color)
{
	_L = CRC_Light();
	_L.m_Type = _Type;
	_L.m_Color = CPixel32(_Color);
}
} // namespace

// _pOut needs room for CountCRCLights entries; no bound is checked here.
int CXR_WorldLightState::WriteCRCLights(const CXR_Light* _pFirst, CRC_Light* _pOut, fp32 _Scale)
{
	int n = 0;
	for (const CXR_Light* pL = _pFirst; pL; pL = pL->m_pNext)
	{
		const CXR_Light& L = *pL;
		switch (L.m_Type)
		{
		case CXR_LIGHTTYPE_POINT:
		{
			CRC_Light& R = _pOut[n++];
			// A light of no range lights nothing: black, so the device adds nothing.
			ZeroCRCLight(R, CRC_LIGHTTYPE_POINT, (L.m_Range > 0.0f) ? L.m_ColorPacked : 0u);
			R.m_Pos = L.m_TransformedPos;
			R.m_Attenuation = L.m_RangeInv;
			break;
		}
		case CXR_LIGHTTYPE_DIRECTIONAL:
		{
			CRC_Light& R = _pOut[n++];
			ZeroCRCLight(R, CRC_LIGHTTYPE_DIRECTIONAL, L.m_ColorPacked);
			// The scale goes into the direction's length, which keeps the packed colour free of
			// byte rounding and capping.
			R.m_Direction = L.m_Direction * _Scale;
			break;
		}
		case CXR_LIGHTTYPE_LIGHTVOLUME:
		{
			const fp32 A = L.m_Range;
			// g estimates the strongest channel of both lights together, and h lowers the scale
			// when g exceeds 1.5. With scale 1, channel 1 and share 0.5, g is 4 and h is 0.375.
			// The directional light then gets 255 x 0.375 = 95, doubled to 190, and the ambient
			// one 255 x 0.75 = 191.
			const fp32 m = std::max(L.m_Color.k[0], std::max(L.m_Color.k[1], L.m_Color.k[2]));
			const fp32 g = 2.0f * _Scale * m * (2.0f * A + 1.0f);
			const fp32 h = (g > 1.5f) ? _Scale * 1.5f / g : _Scale;
			CRC_Light& D = _pOut[n++];
			ZeroCRCLight(D, CRC_LIGHTTYPE_DIRECTIONAL, ScalePixel(ScalePixel(L.m_ColorPacked, h), 2.0f));
			D.m_Direction = L.m_Direction;
			CRC_Light& Amb = _pOut[n++];
			ZeroCRCLight(Amb, CRC_LIGHTTYPE_AMBIENT, ScalePixel(L.m_ColorPacked, std::clamp(h * A * 4.0f, 0.0f, 1.0f)));
			break;
		}
		// Other types still take one default slot, which keeps the total equal to CountCRCLights.
		default: _pOut[n++] = CRC_Light(); break;
		}
	}
	return n;
}

int CXR_WorldLightState::ConvertWLSToCRCLight(CXR_WorldLightState& _WLS, CXR_VBManager& _VBM, CRC_Light*& _pLights,
	fp32 _Scale)
{
	// Expects a linked state. With no lights, or when the manager cannot allocate, it returns 0
	// and leaves _pLights as it was, so callers must check the count before using the pointer.
	const CXR_Light* pFirst = _WLS.GetFirst();
	const int nCount = CountCRCLights(pFirst);
	if (nCount == 0)
		return 0;
	CRC_Light* pLights = _VBM.Alloc_Lights(nCount);
	if (!pLights)
		return 0;
	const int nWritten = WriteCRCLights(pFirst, pLights, _Scale);
	// Counting and writing each apply the two-per-volume rule on their own; a change to just one
	// of them throws here, before the caller receives the array.
	if (nWritten != nCount)
		ThrowError_static("ConvertWLSToCRCLight", CStr("Internal error. %d != %d", nWritten, nCount).Str());
	_pLights = pLights;
	return nCount;
}
