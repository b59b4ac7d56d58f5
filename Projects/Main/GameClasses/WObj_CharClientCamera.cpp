// The character's camera on the client: the eye offset, the first-person view from
// the head bone, the third-person view of the client data's camera, and the camera
// shake that follows the shake values the server sets.
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "MMisc.h"
#include "WMapData.h"
#include "MRTC_CallGraph.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XRMediumDesc.h"
#include "XRModel.h"
#include "XRSkeleton.h"
#include "WPhysState.h"

#include <algorithm>
#include <cmath>

namespace
{
// Builds the view matrix for a character. GetCamera takes the view from the head bone in first
// person; otherwise it asks the client data's camera and then applies the shake, and in noclip it
// only adds the eye offset. The shake combines smooth noise with an envelope over its duration,
// and is shortened when solid world is close. If the first-person pose can't be built, the
// incoming camera with the eye offset remains.
fp32 Clamp01(fp32 _v) { return std::min(1.0f, std::max(0.0f, _v)); }

// Smooth noise in 0..1: the engine's random table read at whole steps and blended
// between them with a smooth step, so it has no jumps.
fp32 SmoothNoise(fp32 _x)
{
	// The middle value becomes zero once the shake subtracts 0.5, so bad input causes no movement.
	if (!std::isfinite(_x))
		return 0.5f;
	// Limiting the range keeps the conversion to int valid for long running times.
	const fp64 x = std::fmod(fp64(_x), 512.0);
	// Floor rather than truncation keeps t in 0..1 for negative input: -1.25 gives step -2 and t
	// 0.75.
	const fp64 f = std::floor(x);
	const int i = int(f);
	const fp32 t = fp32(x - f);
	const fp32 w = t * t * (3.0f - 2.0f * t);
	const fp32 a = MFloat_GetRand(i), b = MFloat_GetRand(i + 1);
	return a + (b - a) * w;
}
} // namespace

CVec3Dfp32 CWObject_Character::GetEyeOffset(CWObject_CoreData* _pChar, CWorld_PhysState*)
{
	if (_pChar && (_pChar->m_ClientFlags & CLIENTFLAGS_NOCLIP2))
		return CVec3Dfp32(0.0f, 0.0f, 8.0f);
	return GetClientData(_pChar) ? CVec3Dfp32(0.0f, 0.0f, 64.0f) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

fp32 CWObject_Character::Camera_ShakeEnvelope(fp32 _Elapsed, fp32 _Length)
{
	// The shake rises over the first fifth and fades over the last 70 percent. For a length of 1,
	// elapsed 0.1 gives 0.5, 0.2 to 0.3 gives full strength, and 0.65 gives 0.5 again. The guards
	// avoid dividing by a zero length.
	const fp32 In = (0.2f * _Length > 0.0f) ? Clamp01(_Elapsed / (0.2f * _Length)) : 1.0f;
	const fp32 Out = (_Length > 0.0f) ? Clamp01((_Length - _Elapsed) / (0.7f * _Length)) : 1.0f;
	return std::min(In, Out);
}

void CWObject_Character::Camera_ShakeItBaby(CWorld_PhysState* _pWorld, CMat4Dfp32& _Camera,
	CWO_Character_ClientData* _pCD, fp32 _IPFrac)
{
	if (!_pCD)
		return;
	const int Duration = _pCD->m_ShakeDuration;
	const int Ticks = _pCD->m_GameTick - _pCD->m_ShakeStart;
	if (Duration <= 0 || Ticks > Duration)
		return;
	// A tick is 0.05 seconds, and the frame fraction moves the shake smoothly between ticks.
	const fp32 Now = (_IPFrac + fp32(_pCD->m_GameTick)) * 0.05f;
	const fp32 L = fp32(Duration) * 0.05f;
	const fp32 e = (_IPFrac + fp32(Ticks)) * 0.05f;
	const fp32 Envelope = Camera_ShakeEnvelope(e, L);

	// The character's own seed keeps two characters from shaking alike.
	const int Seed = _pCD->m_pObj ? _pCD->m_pObj->m_iObject * 7 : 0;
	CVec3Dfp32 s;
	for (int Axis = 0; Axis < 3; Axis++)
	{
		// Each character uses six neighbouring table entries, three for phase and three for
		// frequency. With the factor 7, object 1 reads 7 to 12 and object 2 reads 14 to 19, so
		// they don't share any.
		const fp32 Phase = MFloat_GetRand(Seed + Axis) * L;
		const fp32 Freq = 4.0f * MFloat_GetRand(Seed + 3 + Axis) + 0.8f;
		const fp32 n = SmoothNoise((Phase + Now) * _pCD->m_ShakeSpeed * 0.1f * Freq) - 0.5f;
		s.k[Axis] = n * Envelope * _pCD->m_ShakeMagnitude * 0.01f;
	}
	_Camera.SetRow(0, _Camera.GetRow(0) + s * 0.4f);
	_Camera.SetRow(1, _Camera.GetRow(1) + s * 0.2f);
	_Camera.SetRow(2, _Camera.GetRow(2) + s * 0.6f);

	CVec3Dfp32 Offset = s * 80.0f;
	const CVec3Dfp32 Pos = _Camera.GetRow(3);
	const fp32 Len = Offset.Length();
	if (_pWorld && Len > 0.0f)
	{
		// The test line runs 32 units past the offset, but its hit fraction scales the offset
		// alone, which keeps a gap to the wall. For an offset of 32 the line is 64 long, and a hit
		// at 0.5 leaves an offset of 16.
		const CVec3Dfp32 End = Pos + Offset * ((Len + 32.0f) / Len);
		CCollisionInfo Info;
		if (_pWorld->Phys_IntersectLine(-1, Pos, End, 0, OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL, XW_MEDIUM_SOLID,
				&Info) &&
			Info.m_bIsValid)
			Offset *= Clamp01(Info.m_Time);
	}
	_Camera.SetRow(3, Pos + Offset);
}

void CWObject_Character::GetCamera(CWorld_PhysState* _pWorld, CMat4Dfp32& _Camera, CWObject_CoreData* _pChar,
	fp32 _IPFrac)
{
	CWO_Character_ClientData* pCD = GetClientData(_pChar);
	if (!pCD)
		return;
	_Camera.SetRow(3, _Camera.GetRow(3) + GetEyeOffset(_pChar, _pWorld));
	const bool bNoclip = (_pChar->m_ClientFlags & CLIENTFLAGS_NOCLIP) != 0;
	const CWAGI_Context Context(_pChar, _pWorld, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
	if (pCD->IsInFirstPersonMode(&Context) && !bNoclip)
	{
		CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
		CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_pChar->m_iModel[0]) : nullptr;
		CXR_Skeleton* pSkel = pModel ? pModel->GetSkeleton() : nullptr;
		if (!pSkel)
			return;
		// The pose is sampled at the interpolated frame time, so this must precede OnGetAnimState.
		// The client data keeps the new time afterwards.
		pCD->m_GameTime = CFixedTime((_IPFrac + fp32(pCD->m_GameTick)) * 0.05f);
		CXR_AnimStateRec State;
		if (!OnGetAnimState(_pChar, _pWorld, _pChar->m_LinkedPos, _IPFrac, &State, nullptr, 10))
			return;
		CXR_SkeletonInstance* pInst = State.m_pSkeletonInst;
		const CXR_SkeletonAttachPoint* pEye = pSkel->GetAttachPoint(5);
		// Bone 2 is read below, so the skeleton instance needs at least three transforms.
		if (!pInst || pInst->m_nBoneTransform <= 2 || !pEye)
			return;
		const CMat4Dfp32& Bone = pInst->m_pBoneTransform[2];
		CVec3Dfp32 Eye;
		pEye->m_LocalPos.MultiplyMatrix(Bone, Eye);
		CMat4Dfp32 Cam = Bone;
		// Negating a single row mirrors the matrix, which is why it is rebuilt before use.
		Cam.SetRow(0, -Bone.GetRow(0));
		Cam.RecreateMatrix(0, 2);
		Cam.SetRow(3, Eye);
		_Camera = Cam;
		return;
	}
	if (bNoclip)
		return;
	// This discards the eye offset added above.
	_Camera.Unit();
	try
	{
		pCD->m_Camera.GetViewMatrix(_pWorld, _Camera, _pChar, _IPFrac, _pWorld ? _pWorld->GetGameTick() : 0, false);
	}
	catch (CCException&)
	{
		// A camera that cannot answer leaves the identity.
	}
	// The shake also applies after a failed camera query, but first person and noclip have
	// returned before this point.
	Camera_ShakeItBaby(_pWorld, _Camera, pCD, _IPFrac);
}
