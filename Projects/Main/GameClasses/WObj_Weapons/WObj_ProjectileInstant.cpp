// The instant projectile's shot and its beam render.
#include "WObj_ProjectileInstant.h"
#include "WObj_AttachModel.h"
#include "WObj_WeaponsUtil.h"

#include "Client/WClient.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WRPGCore.h"

#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XREngine.h"
#include "XRModel.h"

#include <cmath>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Projectile_Instant, CWObject_Projectile);

namespace
{
// A frame with axis x along _x at _Pos, completed by cross products.
void FrameAlong(const CVec3Dfp32& _x, const CVec3Dfp32& _Pos, CMat4Dfp32& _Mat)
{
	_Mat.Unit();
	CVec3Dfp32 x = _x;
	// A zero vector has no direction to normalise, so world x stands in for it.
	if (x.Length() <= 0.0f)
		x = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	x.Normalize();
	_Mat.SetRow(0, x);
	_Mat.SetRow(2, (std::fabs(x.k[2]) < 0.99f) ? CVec3Dfp32(0.0f, 0.0f, 1.0f) : CVec3Dfp32(1.0f, 0.0f, 0.0f));
	_Mat.RecreateMatrix(0, 2);
	_Mat.SetRow(3, _Pos);
}
} // namespace

void CWObject_Projectile_Instant::OnCreate()
{
	CWObject_Projectile::OnCreate();
	m_iLineSound = 0;
	m_MoveOut = m_StartOffset = m_VelocityOffsetFactor = 0.0f;
	for (int i = 0; i <= 4; i++)
		m_Data[i] = 0;
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
}

void CWObject_Projectile_Instant::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	// A name's place in this list is its bit in the mask, matching the 1 << i tests in
	// OnClientRender: MODEL0 and MODEL2 together give 5.
	static const char* s_lpSlots[] = {"MODEL0", "MODEL1", "MODEL2", "MODEL3", nullptr};
	if (Name == "ALIGNED_EXPLOSION")
		m_Data[3] = Value.TranslateFlags(s_lpSlots);
	else if (Name == "REFLECT_EXPLOSION")
		m_Data[4] = Value.TranslateFlags(s_lpSlots);
	else if (Name == "MOVEOUT")
		m_MoveOut = fp32(Value.Val_fp8());
	else if (Name == "STARTOFFSET")
		m_StartOffset = fp32(Value.Val_fp8());
	else if (Name == "VELOCITYOFFSETFACTOR")
		m_VelocityOffsetFactor = fp32(Value.Val_fp8());
	else if (Name == "SOUND_LRP")
		m_iLineSound = GetMapData() ? GetMapData()->GetResourceIndex_Sound(Value.Str()) : 0;
	else
	{
		CWObject_Projectile::OnEvalKey(_pKey);
		return;
	}
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
}

fp32 CWObject_Projectile_Instant::GetRange(const CSpawnParams*) { return fp32(INSTANT_DEFAULT_RANGE); }

fp32 CWObject_Projectile_Instant::OwnerForwardMotion(const CVec3Dfp32& _Axis, const CVec3Dfp32& _Vel)
{
	// With _Axis (1,0,0) and _Vel (10,0.5,0), t0 is 10, the sideways 0.5 over 1.0 gives s = 0.5,
	// and the result is 5. Standing still or moving backwards returns early, which also avoids
	// dividing by zero.
	const fp32 t0 = std::max(0.0f, _Axis.Dot(_Vel));
	if (t0 <= 0.0f)
		return 0.0f;
	const fp32 s = std::min(1.0f, (_Vel - _Axis * t0).Length() / (0.1f * t0));
	return (1.0f - s) * t0;
}

int16 CWObject_Projectile_Instant::BeamTenths(fp32 _Length)
{
	// The clamp comes before the narrowing so that a long beam cannot wrap negative: 500 units
	// store 5000, while 4000 units would be 40000 and store 32767. A non-finite length stores 0.
	const fp64 v = fp64(_Length) * 10.0;
	if (!std::isfinite(v))
		return 0;
	return int16(WObj_TruncToInt(std::max(-32768.0, std::min(fp64(INSTANT_MAXBEAMTENTHS), v))));
}

CVec3Dfp32 CWObject_Projectile_Instant::GetBeamDir(const CWObject_CoreData* _pObj)
{
	// The integer data words hold raw float bits, so they are copied and not converted.
	// OnInitInstance_Args writes them the same way, and the two must change together.
	CVec3Dfp32 d;
	for (int i = 0; i < 3; i++)
		memcpy(&d.k[i], &_pObj->m_Data[i], 4);
	return d;
}

void CWObject_Projectile_Instant::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	CWObject_Projectile::OnInitInstance_Args(_pArgs, _nArgs);
	if (!m_pWServer)
		return;
	const CSpawnParams* pParams = Weapons_SpawnParams(_pArgs, _nArgs);
	const CVec3Dfp32 Pos = m_LinkedPos.GetRow(3);
	const CVec3Dfp32 Axis = m_LinkedPos.GetRow(0);
	const CVec3Dfp32 End = Pos + Axis * GetRange(pParams);
	CCollisionInfo Info;
	// The trace starts at the projectile's own position and decides what is hit. The muzzle point
	// found below only moves the start of the beam and its sound, so the visible line may differ
	// slightly from the traced one.
	const bool bHit = TraceLine(Pos, End, &Info, 0, true, false);

	const fp32 t = OwnerForwardMotion(Axis, m_pWServer->Object_GetVelocity(m_iOwner));
	CVec3Dfp32 Start = Pos;
	if (pParams && pParams->m_pRPGCreatorItem)
	{
		CVec3Dfp32 Muzzle;
		if (GetMuzzlePoint(pParams->m_pRPGCreatorItem, 0.0f, Muzzle))
			Start = Muzzle;
	}
	const CVec3Dfp32 Target = bHit ? Info.m_Pos : End;
	const CVec3Dfp32 D = Target - Start;
	CVec3Dfp32 Dir = D;
	Dir.Normalize();
	// A distance of 100 with a start offset of 10, t = 5 and a factor of 2 leaves 80 units, stored
	// as 800.
	m_iAnim1 = BeamTenths(D.Length() - m_StartOffset - t * m_VelocityOffsetFactor);
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;

	if (!bHit)
	{
		m_pWServer->Object_SetPosition(m_iObject, End);
		// Aligned and reflected models need a surface, so a miss removes them and leaves the
		// models that run along the beam.
		for (int i = 0; i < NUMMODELS; i++)
			if ((m_Data[3] | m_Data[4]) & (1 << i))
				SetModel(i, 0);
	}
	else
	{
		const CVec3Dfp32 N = Info.m_Plane.n;
		CMat4Dfp32 Mat;
		// Row 0 becomes the surface normal, which OnClientRender later reads back to reflect the
		// beam.
		FrameAlong(N, Info.m_Pos + N * m_MoveOut, Mat);
		CWObject* pHit = m_pWServer->Object_Get(Info.m_iObject);
		const int HitFlags = pHit ? pHit->m_PhysState.m_ObjectFlags : 0;
		const bool bChar = (HitFlags & OBJECT_FLAGS_CHARACTER) != 0;
		const CStr& Class = bChar ? (m_AttachClassChar.Len() ? m_AttachClassChar : m_AttachClassWorld)
								  : (m_AttachClassWorld.Len() ? m_AttachClassWorld : m_AttachClassChar);
		if (Class.Len() && (HitFlags & m_AttachOnObjects))
			CWObject_AttachModel::SpawnAttachedAligned(m_pWServer, Class.Str(), m_iOwner, &Mat, &Info, m_bAttachAligned != 0, 0);
		m_bDestroyPending = (m_DestroyDelay > 0) ? 1 : 0;
		// Explode takes the flight direction from row 0 of m_LinkedPos for its force and
		// reflection, so the object may be turned to the surface frame only after this call.
		Explode(Info.m_iObject, Info.m_Pos, &Info, m_DestroyDelay <= 0);
		m_pWServer->Object_SetPosition_2(m_iObject, Mat, false);
		PlayHitSound(&Info, false);
	}
	if (m_iLineSound > 0)
		m_pWServer->Sound_At(Start, m_iLineSound, 2, 0, 1.0f, -1, D);
	for (int i = 0; i < 3; i++)
		memcpy(&m_Data[i], &Dir.k[i], 4);
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
	if (!bHit)
		m_bDestroyPending = (m_DestroyDelay > 0) ? 1 : 0;
}

void CWObject_Projectile_Instant::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	if (!_pObj || !_pEngine)
		return;
	const fp32 Time = GetRenderTime(_pObj, _pWClient);
	const CMat4Dfp32& Own = _pObj->m_Pos;
	const CVec3Dfp32 Beam = GetBeamDir(_pObj);
	const CVec3Dfp32 n = Own.GetRow(0);
	const CVec3Dfp32 Reflected = Beam - n * (2.0f * Beam.Dot(n));
	for (int i = 0; i < NUMMODELS; i++)
	{
		CXR_Model* pModel = ClientModel(_pWClient, _pObj->m_iModel[i]);
		CXR_AnimStateRec State;
		if (!pModel || !GetAnimState(_pObj, _pWClient, State, i, Time))
			continue;
		CMat4Dfp32 Mat;
		// A model set in both masks is drawn aligned, because that mask is tested first.
		if (_pObj->m_Data[3] & (1 << i))
			Mat = Own;
		else if (_pObj->m_Data[4] & (1 << i))
			FrameAlong(Reflected, Own.GetRow(3), Mat);
		else
			FrameAlong(Beam, Own.GetRow(3), Mat);
		_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
	}
}
