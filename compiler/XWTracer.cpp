// The ray tracer of the lighting compiler: lights read from entity keys, the shadow
// tests of the three light types, the bound stack and the line and medium queries.
#include "XWTracer.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "WEntityKeys.h"
#include "XRCollisionInfo.h"
#include "XRMediumDesc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
const fp32 g_MaxFloat = 3.4028235e38f;

// The matrix is the unit matrix, bit for bit.
uint8 IsUnit(const CMat4Dfp64& _M)
{
	CMat4Dfp64 Unit;
	Unit.Unit();
	return std::memcmp(&_M, &Unit, sizeof(CMat4Dfp64)) == 0;
}

void ToDouble(const CMat4Dfp32& _In, CMat4Dfp64& _Out)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			_Out.k[r][c] = fp64(_In.k[r][c]);
}

void ToFloat(const CMat4Dfp64& _In, CMat4Dfp32& _Out)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			_Out.k[r][c] = fp32(_In.k[r][c]);
}

// The world box grown by a margin that covers the rounding of the box and of a
// segment's transform into the object's space: a segment that misses it misses the
// object's local box.
CBox3Dfp32 SkipBox(const CBox3Dfp32& _Box)
{
	CBox3Dfp32 Grown;
	for (int i = 0; i < 3; i++)
	{
		const fp32 Margin = 0.01f + 1e-5f * (std::fabs(_Box.m_Min.k[i]) + std::fabs(_Box.m_Max.k[i]));
		Grown.m_Min.k[i] = _Box.m_Min.k[i] - Margin;
		Grown.m_Max.k[i] = _Box.m_Max.k[i] + Margin;
	}
	return Grown;
}

const CRegistry* Key(const CRegistry* _pKeys, const char* _pName)
{
	return _pKeys ? _pKeys->FindChild(_pName) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------------
CZdk_Tracer_Light::CZdk_Tracer_Light()
	: m_Type(TYPE_POINT), m_Range(512.0f), m_TraceLen(1024.0f), m_ID(0), m_Color(256.0f, 256.0f, 256.0f)
{
	m_Placement.Unit();
	SetCurrentPlacement(m_Placement);
}

void CZdk_Tracer_Light::SetCurrentPlacement(const CMat4Dfp32& _Placement)
{
	m_CurrentPlacement = _Placement;
	ToDouble(_Placement, m_CurrentPlacementD);
}

CVec3Dfp32 CZdk_Tracer_Light::GetPosition() const
{
	return CVec3Dfp32(fp32(m_CurrentPlacementD.k[3][0]), fp32(m_CurrentPlacementD.k[3][1]), fp32(m_CurrentPlacementD.k[3][2]));
}

CVec3Dfp32 CZdk_Tracer_Light::GetDirection() const
{
	return CVec3Dfp32(fp32(m_CurrentPlacementD.k[0][0]), fp32(m_CurrentPlacementD.k[0][1]), fp32(m_CurrentPlacementD.k[0][2]));
}

// The keys, in the order they are applied:
//   the entity's position (ANGLE / ANGLES / ROTATION and ORIGIN),
//   LIGHT_ID (a number, truncated), LIGHT_RANGE (a number),
//   LIGHT (a colour: the intensity; colour x value / 256, so the default colour 256
//   becomes the value), LIGHT_COLOR (a colour, "0x" form scaled by 1/255: the tint),
//   LIGHT_DIRECTION (three numbers: rows 0-2 become d, (-w) x d and -w with
//   w = normalise(u x d), u = x when d.x is 0, else y), LIGHT_TYPE, LIGHT_TRACELEN.
void CZdk_Tracer_Light::ReadKeys(const CRegistry* _pKeys)
{
	if (!_pKeys)
		ThrowError_static("CZdk_Tracer_Light::ReadKeys", "No entity keys were given.");
	m_Placement = Entity_GetPosition(_pKeys);

	if (const CRegistry* p = Key(_pKeys, "LIGHT_ID"))
	{
		const fp32 Id = p->GetThisValuef();
		// A float from the map is checked before it becomes an integer.
		if (!(Id > -2147483648.0f && Id < 2147483648.0f))
			ThrowError_static("CZdk_Tracer_Light::ReadKeys",
				CStr("LIGHT_ID \"%s\" is not a number in the integer range.", p->GetThisValue().Str()).Str());
		m_ID = int32(Id);
	}
	if (const CRegistry* p = Key(_pKeys, "LIGHT_RANGE"))
		m_Range = p->GetThisValuef();
	if (const CRegistry* p = Key(_pKeys, "LIGHT"))
	{
		CVec3Dfp32 Value(0.0f, 0.0f, 0.0f);
		Value.ParseColor(p->GetThisValue(), false);
		for (int i = 0; i < 3; i++)
			m_Color.k[i] = m_Color.k[i] * Value.k[i] * 0.00390625f;
	}
	if (const CRegistry* p = Key(_pKeys, "LIGHT_COLOR"))
	{
		CVec3Dfp32 Value(0.0f, 0.0f, 0.0f);
		Value.ParseColor(p->GetThisValue(), true);
		for (int i = 0; i < 3; i++)
			m_Color.k[i] = m_Color.k[i] * Value.k[i];
	}
	if (const CRegistry* p = Key(_pKeys, "LIGHT_DIRECTION"))
	{
		CVec3Dfp32 d;
		d.ParseString(p->GetThisValue());
		d.Normalize();
		if (d.LengthSqr() == 0.0f || !std::isfinite(d.LengthSqr()))
			LogToSystemLog(CStr("WARNING: LIGHT_DIRECTION \"%s\" has no direction; the light keeps its entity's axes.",
				p->GetThisValue().Str()));
		else
		{
			const CVec3Dfp32 u = (d.x == 0.0f) ? CVec3Dfp32(1.0f, 0.0f, 0.0f) : CVec3Dfp32(0.0f, 1.0f, 0.0f);
			CVec3Dfp32 w;
			u.CrossProduct(d, w);
			w.Normalize();
			const CVec3Dfp32 nw(-w.x, -w.y, -w.z);
			CVec3Dfp32 Row1;
			nw.CrossProduct(d, Row1);
			m_Placement.SetRow(0, d);
			m_Placement.SetRow(1, Row1);
			m_Placement.SetRow(2, nw);
		}
	}
	if (const CRegistry* p = Key(_pKeys, "LIGHT_TYPE"))
		m_Type = p->GetThisValuei();
	if (const CRegistry* p = Key(_pKeys, "LIGHT_TRACELEN"))
		m_TraceLen = fp32(p->GetThisValuei());
	SetCurrentPlacement(m_Placement);
}

fp32 Zdk_BoxBoxDistance(const CBox3Dfp32& _Receiver, const CBox3Dfp32& _Occluder)
{
	fp32 Sum = 0.0f;
	for (int i = 0; i < 3; i++)
	{
		fp32 Gap = (_Receiver.m_Min.k[i] > _Occluder.m_Max.k[i]) ? _Receiver.m_Min.k[i] - _Occluder.m_Max.k[i]
																   : _Occluder.m_Min.k[i] - _Receiver.m_Max.k[i];
		if (Gap < 0.0f)
			Gap = 0.0f;
		Sum += Gap * Gap;
	}
	return std::sqrt(Sum);
}

int Zdk_GetBoxSilhouettePlanes(const CBox3Dfp32& _Box, const CVec3Dfp32& _Dir, CPlane3Dfp32* _pPlanes)
{
	static const int s_lEdges[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7}, {4, 6}, {5, 7}, {0, 4}, {1, 5},
		{2, 6}, {3, 7}};
	CVec3Dfp32 lCorners[8];
	_Box.GetVertices(lCorners);
	int nPlanes = 0;
	for (int e = 0; e < 12; e++)
	{
		const CVec3Dfp32& a = lCorners[s_lEdges[e][0]];
		const CVec3Dfp32& b = lCorners[s_lEdges[e][1]];
		CVec3Dfp32 Cross;
		(b - a).CrossProduct(_Dir, Cross);
		if (Cross.Length() < 0.001f)
			continue;
		CPlane3Dfp32 Plane;
		Plane.Create(a, b, a + _Dir);
		const int Mask = Plane.GetArrayPlaneSideMask(lCorners, 8, 0.01f);
		if ((Mask & 3) == 3)
			continue;
		if (Mask & 1)
		{
			Plane.n = CVec3Dfp32(-Plane.n.x, -Plane.n.y, -Plane.n.z);
			Plane.d = -Plane.d;
		}
		_pPlanes[nPlanes++] = Plane;
	}
	return nPlanes;
}

bool CZdk_Tracer_Light::CanShadow(const CBox3Dfp32& _Receiver, const CBox3Dfp32& _Occluder) const
{
	switch (m_Type)
	{
	case TYPE_SKY:
		// The sky lights from above: an occluder wholly below the receiver cannot shade it.
		if (_Occluder.m_Max.z < _Receiver.m_Min.z)
			return false;
		return Zdk_BoxBoxDistance(_Receiver, _Occluder) < m_TraceLen;

	case TYPE_DIRECTIONAL:
	{
		const CVec3Dfp32 d = GetDirection();
		// Outside the prism the receiver sweeps towards the light: no shadow.
		CPlane3Dfp32 lPlanes[12];
		const int nPlanes = Zdk_GetBoxSilhouettePlanes(_Receiver, d, lPlanes);
		for (int p = 0; p < nPlanes; p++)
			if (lPlanes[p].GetBoxMinDistance(_Occluder) > 0.0f)
				return false;
		// Distances towards the light (along -d).
		CVec3Dfp32 Centre;
		_Receiver.GetCenter(Centre);
		CPlane3Dfp32 LightPlane;
		LightPlane.n = CVec3Dfp32(-d.x, -d.y, -d.z);
		LightPlane.d = -LightPlane.n.Dot(Centre);
		const fp32 RMin = LightPlane.GetBoxMinDistance(_Receiver);
		const fp32 RMax = LightPlane.GetBoxMaxDistance(_Receiver);
		const fp32 OMin = LightPlane.GetBoxMinDistance(_Occluder);
		const fp32 OMax = LightPlane.GetBoxMaxDistance(_Occluder);
		if (OMax < RMin)
			return false;
		return RMax >= OMin - m_TraceLen;
	}

	default:
		return std::sqrt(_Receiver.GetMinSqrDistance(GetPosition())) <= m_Range;
	}
}

void Zdk_TransformBox(const CMat4Dfp32& _M, const CBox3Dfp32& _In, CBox3Dfp32& _Out)
{
	CBox3Dfp32 Out;
	_In.Transform(_M, Out);
	if (Out.m_Min.x > Out.m_Max.x || Out.m_Min.y > Out.m_Max.y || Out.m_Min.z > Out.m_Max.z)
	{
		LogToSystemLog("Screwed up the box.");
		LogToSystemLog(CStr("    ") + _In.GetString());
		LogToSystemLog(CStr("    ") + Out.GetString());
		LogToSystemLog(CStr("    ") + _M.GetString());
	}
	_Out = Out;
}

// ---------------------------------------------------------------------------------
// Bounds and objects
// ---------------------------------------------------------------------------------
CZdk_Tracer_Bound::CZdk_Tracer_Bound(int _nObjects, int _nLights) : m_SkipSerial(0), m_nObjects(0), m_nLights(0)
{
	m_liObjects.SetLen(_nObjects);
	m_lbSkipOutside.SetLen(_nObjects);
	m_lLights.SetLen(_nLights);
	m_Box.m_Min = CVec3Dfp32(-g_MaxFloat, -g_MaxFloat, -g_MaxFloat);
	m_Box.m_Max = CVec3Dfp32(g_MaxFloat, g_MaxFloat, g_MaxFloat);
}

CZdk_TracerObject::CZdk_TracerObject() : m_BoundRadius(0.0f), m_ResultFlags(0), m_bFreeOutsideBox(false)
{
	m_LocalBox.m_Min = m_LocalBox.m_Max = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_WorldBox = m_LocalBox;
}

void CZdk_TracerObject::OnBoundBegin(CZdk_Tracer*, const CBox3Dfp32&)
{
}

bool CZdk_TracerObject::QueryIndex(int)
{
	return false;
}

int CZdk_TracerObject::GetMediumInBox(const CVec3Dfp64*, CXR_MediumDesc*)
{
	return 0;
}

int CZdk_TracerObject::TraceLine_BoundedInBox(
	const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo, const CBox3Dfp64&)
{
	return TraceLine_Bounded(_p0, _p1, _MediumMask, _pInfo);
}

bool CZdk_TracerObject::TraceLines_BoundedInBox(
	int, const CVec3Dfp64*, const CVec3Dfp64*, const uint8*, int, CCollisionInfo*, const CBox3Dfp64&, uint8*)
{
	return false;
}

int CZdk_TracerObject::GetMediumInNestedBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium, int)
{
	return GetMediumInBox(_pCorners, _pMedium);
}

void CZdk_TracerObject::CopyBaseTo(CZdk_TracerObject& _View) const
{
	_View.m_BoundRadius = m_BoundRadius;
	_View.m_ResultFlags = 0;
	_View.m_LocalBox = m_LocalBox;
	_View.m_WorldBox = m_WorldBox;
	_View.m_bFreeOutsideBox = m_bFreeOutsideBox;
}

// ---------------------------------------------------------------------------------
// The tracer
// ---------------------------------------------------------------------------------
CZdk_Tracer::CZdk_Tracer() : m_pRoot(this), m_iCurrentBound(-1), m_bNoTrace(false), m_LastTraceFlags(0), m_SkipSerial(1), m_nResultFlagsSet(0)
{
}

CZdk_Tracer::~CZdk_Tracer()
{
}

void CZdk_Tracer::CheckNotView(const char* _pFunction)
{
	if (IsView())
		ThrowError(_pFunction, "A tracer view only traces: add objects and lights and set the transform on its tracer.");
}

void CZdk_Tracer::AddLight(const CZdk_Tracer_Light& _Light)
{
	CheckNotView("CZdk_Tracer::AddLight");
	m_lLights.Add(_Light);
}

void CZdk_Tracer::AddObject(TPtr<CZdk_TracerObject> _spObject, const CMat4Dfp64& _Placement)
{
	CheckNotView("CZdk_Tracer::AddObject");
	if (!_spObject)
		ThrowError("CZdk_Tracer::AddObject", "No object was given.");
	m_lspObjects.Add(_spObject);
	m_lPlacements.Add(_Placement);
	m_lCurrentTransforms.Add(_Placement);
	m_lbIdentity.Add(IsUnit(_Placement));
	// Until SetTransform the world box is not set: nothing is skipped.
	const fp32 Max = g_MaxFloat;
	m_lSkipBoxes.Add(CBox3Dfp32(CVec3Dfp32(-Max, -Max, -Max), CVec3Dfp32(Max, Max, Max)));
	m_SkipSerial++;
}

void CZdk_Tracer::SetTransform(CMat4Dfp64 _T)
{
	CheckNotView("CZdk_Tracer::SetTransform");
	for (int i = 0; i < m_lspObjects.Len(); i++)
	{
		CMat4Dfp64 InvPlacement;
		m_lPlacements[i].InverseOrthogonal(InvPlacement);
		// Tracer space -> world (T) -> the object's space (inverse placement).
		CMat4Dfp64 Current;
		_T.Multiply(InvPlacement, Current);
		m_lCurrentTransforms[i] = Current;
		m_lbIdentity[i] = IsUnit(Current);
		CMat4Dfp64 ToTracer;
		Current.InverseOrthogonal(ToTracer);
		CMat4Dfp32 ToTracerF;
		ToFloat(ToTracer, ToTracerF);
		CZdk_TracerObject& Obj = *m_lspObjects[i];
		Zdk_TransformBox(ToTracerF, Obj.m_LocalBox, Obj.m_WorldBox);
		m_lSkipBoxes[i] = SkipBox(Obj.m_WorldBox);
	}
	m_SkipSerial++;
	CMat4Dfp64 InvT;
	_T.InverseOrthogonal(InvT);
	for (int l = 0; l < m_lLights.Len(); l++)
	{
		CZdk_Tracer_Light& Light = m_lLights[l];
		Light.SetCurrentPlacement(Light.m_Placement);
		Light.m_CurrentPlacementD.Multiply(InvT, Light.m_CurrentPlacementD);
	}
}

void CZdk_Tracer::InitBounds()
{
	const int nObjects = GetNumObjects(), nLights = GetNumLights();
	m_lspBounds.Clear();
	TPtr<CZdk_Tracer_Bound> spRoot = new CZdk_Tracer_Bound(nObjects, nLights);
	for (int i = 0; i < nObjects; i++)
	{
		spRoot->m_liObjects[i] = i;
		spRoot->m_lbSkipOutside[i] = m_lspObjects[i]->m_bFreeOutsideBox;
	}
	spRoot->m_nObjects = nObjects;
	m_lbResultFlagsSet.SetLen(nObjects);
	for (int i = 0; i < nObjects; i++)
		m_lbResultFlagsSet[i] = m_lspObjects[i]->m_ResultFlags != 0;
	m_nResultFlagsSet = 0;
	for (int i = 0; i < nObjects; i++)
		m_nResultFlagsSet += m_lbResultFlagsSet[i];
	FillSkipBoxes(*spRoot);
	for (int l = 0; l < nLights; l++)
		spRoot->m_lLights[l] = m_pRoot->m_lLights[l];
	spRoot->m_nLights = nLights;
	spRoot->FillLights4();
	m_lspBounds.Add(spRoot);
	m_iCurrentBound = 0;
}

void CZdk_Tracer_Bound::FillLights4()
{
	m_lLights4.resize(size_t((m_nLights + 3) / 4));
	for (int l = 0; l < m_nLights; l++)
	{
		const CZdk_Tracer_Light& Light = m_lLights[l];
		CLights4& Entry = m_lLights4[size_t(l / 4)];
		const CVec3Dfp32 Pos = Light.GetPosition();
		for (int i = 0; i < 3; i++)
			Entry.m_Pos[i][l % 4] = Pos.k[i];
		Entry.m_Range[l % 4] = Light.m_Range;
		Entry.m_AllBounds[l % 4] = (Light.m_Type == CZdk_Tracer_Light::TYPE_SKY || Light.m_Type == CZdk_Tracer_Light::TYPE_DIRECTIONAL) ? -1 : 0;
	}
	for (int l = m_nLights; l % 4; l++)
	{
		CLights4& Entry = m_lLights4[size_t(l / 4)];
		for (int i = 0; i < 3; i++)
			Entry.m_Pos[i][l % 4] = 0.0f;
		Entry.m_Range[l % 4] = 0.0f;
		Entry.m_AllBounds[l % 4] = 0;
	}
}

#if defined(__GNUC__)
#define ZDK_TRACE_INLINE __attribute__((always_inline))
#else
#define ZDK_TRACE_INLINE
#endif

namespace
{
// The index of the lowest set bit of a nonzero mask.
inline int CountTrailingZeros(unsigned _Mask)
{
#if defined(__GNUC__)
	return __builtin_ctz(_Mask);
#else
	int i = 0;
	while (!(_Mask & 1u))
	{
		_Mask >>= 1;
		i++;
	}
	return i;
#endif
}

// Bit j set when light j of the four reaches the box: it reaches every bound, or the
// square root of the box's GetMinSqrDistance from it is below its range. Each lane makes
// the scalar operations: per axis (v - max)^2 where v > max, else (v - min)^2 where
// v < min, added to 0 in axis order (adding 0 where neither holds changes no sum).
int LightsReaching(const CZdk_Tracer_Bound::CLights4& _Lights, const CBox3Dfp32& _Box)
{
	__m128 Sum = _mm_setzero_ps();
	for (int i = 0; i < 3; i++)
	{
		const __m128 v = _mm_load_ps(_Lights.m_Pos[i]);
		const __m128 Max = _mm_set1_ps(_Box.m_Max.k[i]), Min = _mm_set1_ps(_Box.m_Min.k[i]);
		const __m128 Above = _mm_cmpgt_ps(v, Max), Below = _mm_andnot_ps(Above, _mm_cmplt_ps(v, Min));
		const __m128 dMax = _mm_sub_ps(v, Max), dMin = _mm_sub_ps(v, Min);
		const __m128 Term = _mm_or_ps(_mm_and_ps(Above, _mm_mul_ps(dMax, dMax)), _mm_and_ps(Below, _mm_mul_ps(dMin, dMin)));
		Sum = _mm_add_ps(Sum, Term);
	}
	const __m128 Reach = _mm_cmplt_ps(_mm_sqrt_ps(Sum), _mm_load_ps(_Lights.m_Range));
	return _mm_movemask_ps(_mm_or_ps(Reach, _mm_load_ps(reinterpret_cast<const fp32*>(_Lights.m_AllBounds))));
}
} // namespace

bool CZdk_Tracer::PushBound(const CBox3Dfp32& _Box)
{
	CZdk_Tracer_Bound& Parent = CurrentBound();
	const int iChild = m_iCurrentBound + 1;
	if (iChild >= m_lspBounds.Len())
		m_lspBounds.Add(TPtr<CZdk_Tracer_Bound>(new CZdk_Tracer_Bound(GetNumObjects(), GetNumLights())));
	CZdk_Tracer_Bound& Child = *m_lspBounds[iChild];
	m_iCurrentBound = iChild;

	Child.m_nLights = 0;
	// A point light kept here can shadow the box with any object (CanShadow asks the
	// same distance to be at most the range): then every object is kept.
	bool bPointLight = false;
	for (int l0 = 0; l0 < Parent.m_nLights; l0 += 4)
	{
		const CZdk_Tracer_Bound::CLights4& Lights = Parent.m_lLights4[size_t(l0 / 4)];
		int Reach = LightsReaching(Lights, _Box) & ((Parent.m_nLights - l0 >= 4) ? 15 : (1 << (Parent.m_nLights - l0)) - 1);
		for (; Reach; Reach &= Reach - 1)
		{
			const int j = CountTrailingZeros(unsigned(Reach));
			Child.m_lLights[Child.m_nLights++] = Parent.m_lLights[l0 + j];
			bPointLight |= !Lights.m_AllBounds[j];
		}
	}
	Child.FillLights4();
	Child.m_Box = _Box;

	if (bPointLight)
	{
		// Every object of the parent, in its order.
		Child.m_nObjects = Parent.m_nObjects;
		for (int k = 0; k < Parent.m_nObjects; k++)
		{
			Child.m_liObjects[k] = Parent.m_liObjects[k];
			Child.m_lbSkipOutside[k] = Parent.m_lbSkipOutside[k];
		}
		if (Parent.m_SkipSerial == m_pRoot->m_SkipSerial)
		{
			Child.m_lSkipBoxes4 = Parent.m_lSkipBoxes4;
			Child.m_SkipSerial = Parent.m_SkipSerial;
		}
		else
			FillSkipBoxes(Child);
		return Child.m_nObjects != 0;
	}
	Child.m_nObjects = 0;
	for (int k = 0; k < Parent.m_nObjects; k++)
	{
		const int iObj = Parent.m_liObjects[k];
		const CBox3Dfp32& World = m_pRoot->m_lspObjects[iObj]->m_WorldBox;
		bool bKeep = _Box.IsOverlapping(World);
		for (int l = 0; !bKeep && l < Child.m_nLights; l++)
			bKeep = Child.m_lLights[l].CanShadow(_Box, World);
		if (bKeep)
		{
			Child.m_lbSkipOutside[Child.m_nObjects] = Parent.m_lbSkipOutside[k];
			Child.m_liObjects[Child.m_nObjects++] = iObj;
		}
	}
	FillSkipBoxes(Child);
	return Child.m_nObjects != 0;
}

void CZdk_Tracer::FillSkipBoxes(CZdk_Tracer_Bound& _Bound)
{
	const CBox3Dfp32* pBoxes = m_pRoot->m_lSkipBoxes.GetBasePtr();
	_Bound.m_lSkipBoxes4.resize(size_t((_Bound.m_nObjects + 3) / 4));
	const fp32 Huge = HUGE_VALF;
	const CBox3Dfp32 Everywhere(CVec3Dfp32(-Huge, -Huge, -Huge), CVec3Dfp32(Huge, Huge, Huge));
	for (int k = 0; k < _Bound.m_nObjects; k++)
	{
		// An object that is never skipped: a box no segment box is apart from.
		const CBox3Dfp32& Box = _Bound.m_lbSkipOutside[k] ? pBoxes[_Bound.m_liObjects[k]] : Everywhere;
		CZdk_Tracer_Bound::CSkipBoxes4& Entry = _Bound.m_lSkipBoxes4[size_t(k / 4)];
		for (int i = 0; i < 3; i++)
		{
			Entry.m_Min[i][k % 4] = Box.m_Min.k[i];
			Entry.m_Max[i][k % 4] = Box.m_Max.k[i];
		}
	}
	for (int k = _Bound.m_nObjects; k % 4; k++)
		for (int i = 0; i < 3; i++)
		{
			_Bound.m_lSkipBoxes4[size_t(k / 4)].m_Min[i][k % 4] = -Huge;
			_Bound.m_lSkipBoxes4[size_t(k / 4)].m_Max[i][k % 4] = Huge;
		}
	_Bound.m_SkipSerial = m_pRoot->m_SkipSerial;
}

void CZdk_Tracer::PopBound()
{
	m_iCurrentBound--;
}

bool CZdk_Tracer::BoxCastsShadow(const CBox3Dfp32& _Box)
{
	CZdk_Tracer_Bound& Bound = CurrentBound();
	for (int l = 0; l < Bound.m_nLights; l++)
		if (Bound.m_lLights[l].CanShadow(Bound.m_Box, _Box))
			return true;
	return false;
}

bool CZdk_Tracer::QueryIndex(int)
{
	return false;
}

void CZdk_Tracer::BeginBoundObjects()
{
	CZdk_Tracer_Bound& Bound = CurrentBound();
	for (int k = 0; k < Bound.m_nObjects; k++)
		m_lspObjects[Bound.m_liObjects[k]]->OnBoundBegin(this, Bound.m_Box);
}

void CZdk_Tracer::EndBoundObjects()
{
	CZdk_Tracer_Bound& Bound = CurrentBound();
	for (int k = 0; k < Bound.m_nObjects; k++)
		m_lspObjects[Bound.m_liObjects[k]]->OnBoundEnd();
}

namespace
{
// The segment's ends and box as floats, for the skip test: a segment whose box is apart
// from an object's skip box misses it outright; otherwise the slab test decides.
struct CSegmentBox
{
	CVec3Dfp32 m_p0, m_p1;
	__m128 m_lMax[3], m_lMin[3]; // the box's max and min along each axis, in the four lanes

	CSegmentBox(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
	{
		m_p0.Assign(_p0);
		m_p1.Assign(_p1);
		const __m128 a = _mm_set_ps(0.0f, m_p0.z, m_p0.y, m_p0.x), b = _mm_set_ps(0.0f, m_p1.z, m_p1.y, m_p1.x);
		// Per axis min = p0 < p1 ? p0 : p1 and max = p0 < p1 ? p1 : p0, as minps and maxps
		// choose.
		const __m128 Max = _mm_max_ps(b, a), Min = _mm_min_ps(a, b);
		m_lMax[0] = _mm_shuffle_ps(Max, Max, 0x00);
		m_lMax[1] = _mm_shuffle_ps(Max, Max, 0x55);
		m_lMax[2] = _mm_shuffle_ps(Max, Max, 0xaa);
		m_lMin[0] = _mm_shuffle_ps(Min, Min, 0x00);
		m_lMin[1] = _mm_shuffle_ps(Min, Min, 0x55);
		m_lMin[2] = _mm_shuffle_ps(Min, Min, 0xaa);
	}

	// Bit j set when the segment's box is apart from box j of the four.
	int ApartMask(const CZdk_Tracer_Bound::CSkipBoxes4& _Boxes) const
	{
		__m128 Apart = _mm_or_ps(_mm_cmplt_ps(m_lMax[0], _mm_load_ps(_Boxes.m_Min[0])), _mm_cmpgt_ps(m_lMin[0], _mm_load_ps(_Boxes.m_Max[0])));
		for (int i = 1; i < 3; i++)
			Apart = _mm_or_ps(Apart, _mm_or_ps(_mm_cmplt_ps(m_lMax[i], _mm_load_ps(_Boxes.m_Min[i])), _mm_cmpgt_ps(m_lMin[i], _mm_load_ps(_Boxes.m_Max[i]))));
		return _mm_movemask_ps(Apart);
	}
};

// Whether both ends are finite: x - x is 0 for every finite x and NaN otherwise.
ZDK_TRACE_INLINE inline bool SegmentIsFinite(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
{
	return ((_p0.x - _p0.x) + (_p0.y - _p0.y) + (_p0.z - _p0.z) + (_p1.x - _p1.x) + (_p1.y - _p1.y) + (_p1.z - _p1.z)) == 0.0;
}

// A segment as an object's test gets it: carried through the object's transform, or,
// for finite ends under the unit matrix, p + 0 (what x 1 + y 0 + z 0 + 0 gives: x, or
// +0 for a zero x) without the multiplications.
ZDK_TRACE_INLINE inline void SegmentToObject(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, bool _bFiniteUnit,
	const CMat4Dfp64& _Transform, CVec3Dfp64& _q0, CVec3Dfp64& _q1)
{
	if (_bFiniteUnit)
	{
		_q0 = CVec3Dfp64(_p0.x + 0.0, _p0.y + 0.0, _p0.z + 0.0);
		_q1 = CVec3Dfp64(_p1.x + 0.0, _p1.y + 0.0, _p1.z + 0.0);
	}
	else
	{
		_p0.MultiplyMatrix(_Transform, _q0);
		_p1.MultiplyMatrix(_Transform, _q1);
	}
}
} // namespace

// Both line tests: the objects of the bound in order, until one blocks; each but those
// whose skip box the segment misses gets the segment carried into its space. _Test asks
// the object.
template <class TTest>
int CZdk_Tracer::TraceObjects(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, TTest _Test)
{
	if (m_pRoot->m_bNoTrace)
		return 1;
	m_LastTraceFlags = 0;
	CZdk_Tracer_Bound& Bound = CurrentBound();
	const CMat4Dfp64* pCurrent = m_pRoot->m_lCurrentTransforms.GetBasePtr();
	const uint8* pbIdentity = m_pRoot->m_lbIdentity.GetBasePtr();
	const bool bFinite = SegmentIsFinite(_p0, _p1);
	const CBox3Dfp32* pSkipBoxes = m_pRoot->m_lSkipBoxes.GetBasePtr();
	const int* piObjects = Bound.m_liObjects.GetBasePtr();
	const uint8* pbSkipOutside = Bound.m_lbSkipOutside.GetBasePtr();
	TPtr<CZdk_TracerObject>* pspObjects = m_lspObjects.GetBasePtr();
	uint8* pbFlagsSet = m_lbResultFlagsSet.GetBasePtr();
	const int nObjects = Bound.m_nObjects;
	if (Bound.m_SkipSerial != m_pRoot->m_SkipSerial)
		FillSkipBoxes(Bound);
	const CSegmentBox Segment(_p0, _p1);
	// The line test of object k of the bound; false when it blocks. The objects whose
	// test leaves result flags set are kept, to clear their flags when they are skipped.
	auto Test = [&](int _k) ZDK_TRACE_INLINE -> bool {
		const int iObj = piObjects[_k];
		CZdk_TracerObject& Obj = *pspObjects[iObj];
		Obj.m_ResultFlags = 0;
		if (pbFlagsSet[iObj])
		{
			pbFlagsSet[iObj] = 0;
			m_nResultFlagsSet--;
		}
		if (pbSkipOutside[_k] && !Zdk_SegmentTouchesBox(pSkipBoxes[iObj], Segment.m_p0, Segment.m_p1))
			return true;
		CVec3Dfp64 p0, p1;
		SegmentToObject(_p0, _p1, bFinite && pbIdentity[iObj], pCurrent[iObj], p0, p1);
		const bool bFree = _Test(Obj, p0, p1) != 0;
		if (Obj.m_ResultFlags)
		{
			pbFlagsSet[iObj] = 1;
			m_nResultFlagsSet++;
		}
		m_LastTraceFlags |= bFree ? Obj.m_ResultFlags : 0;
		return bFree;
	};
	const CZdk_Tracer_Bound::CSkipBoxes4* pBoxes4 = Bound.m_lSkipBoxes4.data();
	for (int k0 = 0; k0 < nObjects; k0 += 4)
	{
		// Four objects: those that skip the segment (its box apart from their skip box)
		// are left; their result flags are 0 but where a test left them set.
		const int Apart = Segment.ApartMask(pBoxes4[k0 / 4]);
		if (m_nResultFlagsSet == 0)
		{
			int Left = ~Apart & ((nObjects - k0 >= 4) ? 15 : (1 << (nObjects - k0)) - 1);
			for (; Left; Left &= Left - 1)
				if (!Test(k0 + CountTrailingZeros(unsigned(Left))))
					return 0;
			continue;
		}
		for (int k = k0; k < nObjects && k < k0 + 4; k++)
		{
			if ((Apart >> (k - k0)) & 1)
			{
				const int iObj = piObjects[k];
				pspObjects[iObj]->m_ResultFlags = 0;
				if (pbFlagsSet[iObj])
				{
					pbFlagsSet[iObj] = 0;
					m_nResultFlagsSet--;
				}
				continue;
			}
			if (!Test(k))
				return 0;
		}
	}
	return 1;
}

int CZdk_Tracer::TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo)
{
	return TraceObjects(_p0, _p1, [_MediumMask, _pInfo](CZdk_TracerObject& _Obj, const CVec3Dfp64& _q0, const CVec3Dfp64& _q1) {
		return _Obj.TraceLine_Bounded(_q0, _q1, _MediumMask, _pInfo);
	});
}

int CZdk_Tracer::TraceLine_BoundedInBox(
	const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo, const CBox3Dfp64& _Box)
{
	return TraceObjects(_p0, _p1, [_MediumMask, _pInfo, &_Box](CZdk_TracerObject& _Obj, const CVec3Dfp64& _q0, const CVec3Dfp64& _q1) {
		return _Obj.TraceLine_BoundedInBox(_q0, _q1, _MediumMask, _pInfo, _Box);
	});
}

// A bound of one object with the unit transform, which answers many segments at once:
// per segment what TraceObjects does around the object's test. The object's tests leave
// its result flags 0, so after the segments they are 0 (cleared by the first segment
// tested, or by a skipped one while some object's flags are counted as set) and so are
// the last trace flags. Segments whose box is apart from the object's skip box, or that
// miss it, are free without a test; the others reach the object as p + 0 (finite ends)
// or carried through its transform, as TraceObjects hands them over.
void CZdk_Tracer::TraceLines_BoundedInBox(
	int _n, const CVec3Dfp64* _pp0, const CVec3Dfp64* _pp1, int _MediumMask, CCollisionInfo* _pInfos, const CBox3Dfp64& _Box, uint8* _pResults)
{
	if (_n <= 0)
		return;
	if (m_pRoot->m_bNoTrace)
	{
		for (int i = 0; i < _n; i++)
			_pResults[i] = 1;
		return;
	}
	CZdk_Tracer_Bound& Bound = CurrentBound();
	const int iObj = (Bound.m_nObjects == 1) ? Bound.m_liObjects[0] : -1;
	if (iObj < 0 || !m_pRoot->m_lbIdentity[iObj])
	{
		for (int i = 0; i < _n; i++)
			_pResults[i] = uint8(TraceLine_BoundedInBox(_pp0[i], _pp1[i], _MediumMask, &_pInfos[i], _Box) != 0);
		return;
	}
	if (Bound.m_SkipSerial != m_pRoot->m_SkipSerial)
		FillSkipBoxes(Bound);
	CZdk_TracerObject& Obj = *m_lspObjects[iObj];
	const CMat4Dfp64& Current = m_pRoot->m_lCurrentTransforms[iObj];
	const CBox3Dfp32& SkipBox = m_pRoot->m_lSkipBoxes[iObj];
	const bool bSkipOutside = Bound.m_lbSkipOutside[0] != 0;
	// A segment inside the box and the object's skip boxes (their bounds as doubles) is
	// asked without the per-segment tests: its ends rounded to floats stay inside those
	// boxes (rounding keeps the order), so its box is not apart from them and it touches
	// them; and inside a finite box its ends are finite.
	const CZdk_Tracer_Bound::CSkipBoxes4& Skip4 = Bound.m_lSkipBoxes4[0];
	CBox3Dfp64 Fast;
	bool bFast = true;
	for (int i = 0; i < 3 && bFast; i++)
	{
		fp64 Min = _Box.m_Min.k[i], Max = _Box.m_Max.k[i];
		bFast = std::isfinite(Min) && std::isfinite(Max) && Skip4.m_Min[i][0] <= Skip4.m_Max[i][0] &&
				(!bSkipOutside || SkipBox.m_Min.k[i] <= SkipBox.m_Max.k[i]);
		Min = std::max(Min, fp64(Skip4.m_Min[i][0]));
		Max = std::min(Max, fp64(Skip4.m_Max[i][0]));
		if (bSkipOutside)
		{
			Min = std::max(Min, fp64(SkipBox.m_Min.k[i]));
			Max = std::min(Max, fp64(SkipBox.m_Max.k[i]));
		}
		Fast.m_Min.k[i] = Min;
		Fast.m_Max.k[i] = Max;
	}
	enum
	{
		CHUNK = 64
	};
	CVec3Dfp64 lp0[CHUNK], lp1[CHUNK];
	uint8 lbAsk[CHUNK];
	for (int i0 = 0; i0 < _n; i0 += CHUNK)
	{
		const int n = std::min(int(CHUNK), _n - i0);
		bool bClear = m_nResultFlagsSet != 0;
		for (int k = 0; k < n; k++)
		{
			const CVec3Dfp64& p0 = _pp0[i0 + k];
			const CVec3Dfp64& p1 = _pp1[i0 + k];
			_pResults[i0 + k] = 1;
			bool bInside = bFast;
			for (int j = 0; j < 3 && bInside; j++)
				bInside = p0.k[j] >= Fast.m_Min.k[j] && p0.k[j] <= Fast.m_Max.k[j] && p1.k[j] >= Fast.m_Min.k[j] && p1.k[j] <= Fast.m_Max.k[j];
			if (bInside)
			{
				bClear = true;
				lbAsk[k] = 1;
				SegmentToObject(p0, p1, true, Current, lp0[k], lp1[k]);
				continue;
			}
			lbAsk[k] = 0;
			const CSegmentBox Segment(p0, p1);
			if (Segment.ApartMask(Bound.m_lSkipBoxes4[0]) & 1)
				continue;
			bClear = true;
			if (bSkipOutside && !Zdk_SegmentTouchesBox(SkipBox, Segment.m_p0, Segment.m_p1))
				continue;
			lbAsk[k] = 1;
			SegmentToObject(p0, p1, SegmentIsFinite(p0, p1), Current, lp0[k], lp1[k]);
		}
		if (bClear)
		{
			Obj.m_ResultFlags = 0;
			if (m_lbResultFlagsSet[iObj])
			{
				m_lbResultFlagsSet[iObj] = 0;
				m_nResultFlagsSet--;
			}
		}
		m_LastTraceFlags = 0;
		if (!Obj.TraceLines_BoundedInBox(n, lp0, lp1, lbAsk, _MediumMask, _pInfos + i0, _Box, _pResults + i0))
		{
			// The object asks to be asked segment by segment.
			for (int i = i0; i < _n; i++)
				_pResults[i] = uint8(TraceLine_BoundedInBox(_pp0[i], _pp1[i], _MediumMask, &_pInfos[i], _Box) != 0);
			return;
		}
	}
}

int CZdk_Tracer::TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32* _pFilter)
{
	return TraceObjects(_p0, _p1, [_pFilter](CZdk_TracerObject& _Obj, const CVec3Dfp64& _q0, const CVec3Dfp64& _q1) {
		return _Obj.TraceLine(_q0, _q1, _pFilter);
	});
}

const CZdk_Tracer_Light* CZdk_Tracer::GetBoundLights()
{
	CZdk_Tracer_Bound& Bound = CurrentBound();
	return Bound.m_lLights.Len() ? Bound.m_lLights.GetBasePtr() : nullptr;
}

int CZdk_Tracer::GetNumBoundLights()
{
	return CurrentBound().m_nLights;
}

int CZdk_Tracer::GetNumBoundObjects()
{
	return CurrentBound().m_nObjects;
}

const int* CZdk_Tracer::GetBoundObjects()
{
	return CurrentBound().m_liObjects.GetBasePtr();
}

const CBox3Dfp32& CZdk_Tracer::GetBoundBox()
{
	return CurrentBound().m_Box;
}

void CZdk_Tracer::SetNoTrace(bool _bNoTrace)
{
	CheckNotView("CZdk_Tracer::SetNoTrace");
	m_bNoTrace = _bNoTrace;
}

int CZdk_Tracer::GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium)
{
	int Result = 0;
	CZdk_Tracer_Bound& Bound = CurrentBound();
	for (int k = 0; k < Bound.m_nObjects; k++)
	{
		const int iObj = Bound.m_liObjects[k];
		const CMat4Dfp64& Placement = m_pRoot->m_lPlacements[iObj];
		const CVec3Dfp64 t(Placement.k[3][0], Placement.k[3][1], Placement.k[3][2]);
		CVec3Dfp64 lCorners[2] = {_pCorners[0] - t, _pCorners[1] - t};
		Result |= m_lspObjects[iObj]->GetMediumInBox(lCorners, _pMedium);
	}
	return Result;
}

int CZdk_Tracer::GetMediumInNestedBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium, int _Level)
{
	int Result = 0;
	CZdk_Tracer_Bound& Bound = CurrentBound();
	for (int k = 0; k < Bound.m_nObjects; k++)
	{
		const int iObj = Bound.m_liObjects[k];
		const CMat4Dfp64& Placement = m_pRoot->m_lPlacements[iObj];
		const CVec3Dfp64 t(Placement.k[3][0], Placement.k[3][1], Placement.k[3][2]);
		CVec3Dfp64 lCorners[2] = {_pCorners[0] - t, _pCorners[1] - t};
		Result |= m_lspObjects[iObj]->GetMediumInNestedBox(lCorners, _pMedium, _Level);
	}
	return Result;
}

TPtr<CZdk_Tracer> CZdk_Tracer::CreateView()
{
	CheckNotView("CZdk_Tracer::CreateView");
	TPtr<CZdk_Tracer> spView = new CZdk_Tracer;
	spView->m_pRoot = this;
	for (int i = 0; i < m_lspObjects.Len(); i++)
		spView->m_lspObjects.Add(m_lspObjects[i]->CreateView());
	spView->InitBounds();
	return spView;
}
