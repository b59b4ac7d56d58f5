// What the world objects' render handlers ask of the client world: the interpolated
// drawing matrix of a copy between two ticks, and temporary wall marks on the world.
#include "WClientClass.h"

#include "XRModel.h"

#include <algorithm>
#include <cstring>

void CWorld_ClientCore::Interpolate2(const CMat4Dfp32& _Mat0, const CMat4Dfp32& _Mat1, CMat4Dfp32& _Dest, fp32 _Frac)
{
	const CVec3Dfp32 p0 = _Mat0.GetRow(3);
	const CVec3Dfp32 p1 = _Mat1.GetRow(3);
	// A jump (teleport, respawn) or no movement at all draws the previous matrix.
	if (p0.DistanceSqr(p1) > 65536.0f || memcmp(&_Mat0, &_Mat1, sizeof(CMat4Dfp32)) == 0)
	{
		_Dest = _Mat0;
		return;
	}
	const fp32 tMove = std::clamp(_Frac, 0.0f, 2.5f);
	const fp32 tRot = std::clamp(_Frac, 0.0f, 1.5f);
	CVec3Dfp32 Pos, x, y, z;
	p0.Lerp(p1, tMove, Pos);
	_Mat0.GetRow(0).Lerp(_Mat1.GetRow(0), tRot, x);
	_Mat0.GetRow(1).Lerp(_Mat1.GetRow(1), tRot, y);
	x.Normalize();
	x.CrossProduct(y, z);
	z.Normalize();
	z.CrossProduct(x, y);
	_Dest.Unit();
	_Dest.SetRow(0, x);
	_Dest.SetRow(1, y);
	_Dest.SetRow(2, z);
	_Dest.SetRow(3, Pos);
}

void CWorld_ClientCore::Wallmark_Create(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Size,
	int _Flags)
{
	CXR_WallmarkInterface* pMarks = m_pWorldModel ? m_pWorldModel->Wallmark_GetInterface() : nullptr;
	if (pMarks)
		pMarks->Wallmark_CreateTemp(_Desc, _Placement, _Size, _Flags);
}
