// The projectile hook: it rides what it hangs on until its release time, then flies
// along its direction, falling by its gravity, or, with impact positions, on a curve
// that leaves along its direction and reaches the impact chosen at the release.
#include "WObj_Hook.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XREngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Hook_Projectile, CWObject_Hook);

namespace
{
enum
{
	PROJECTILE_WORD_DIRECTION = 4,
	PROJECTILE_WORD_GRAVITY = 5, // or the packed impact offset once the flag 0x40000 is set
	PROJECTILE_WORD_RELEASE = 7,
};
const fp32 PROJECTILE_DIRECTIONLENGTH = 1.01f;
const fp32 PROJECTILE_IMPACTLENGTH = 4096.0f;
// Horizontal lengths below this have no direction to fly or turn towards.
const fp32 PROJECTILE_MINLENGTH = 0.0001f;

CVec3Dfp32 Unit(CVec3Dfp32 _v)
{
	_v.Normalize();
	return _v;
}

// A speed for ANIM0: truncated and held to its 16 bits (not a number: 0).
int16 SpeedWord(fp64 _Speed)
{
	if (!(_Speed == _Speed))
		return 0;
	if (_Speed >= 32767.0)
		return 32767;
	if (_Speed <= -32768.0)
		return -32768;
	return int16(_Speed);
}
} // namespace

CWObject_Hook_Projectile::CWObject_Hook_Projectile() : m_iImpact(-1) {}

void CWObject_Hook_Projectile::OnCreate()
{
	CWObject_Hook::OnCreate();
	m_iAnim0 = 500;
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	Hook_SetWord(PROJECTILE_WORD_GRAVITY, 0);
	Hook_SetWord(PROJECTILE_WORD_RELEASE, Hook_FloatWord(0.0f));
	Hook_SetWord(PROJECTILE_WORD_DIRECTION, int32(CVec3Dfp32(1.0f, 0.0f, 0.0f).Pack32(PROJECTILE_DIRECTIONLENGTH)));
	m_iImpact = -1;
}

void CWObject_Hook_Projectile::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	const char* pName = Name.Str() ? Name.Str() : "";
	if (Name == "RELEASETIME")
		Hook_SetWord(PROJECTILE_WORD_RELEASE, Hook_FloatWord(fp32(Value.Val_fp8())));
	else if (Name == "SPEED")
	{
		m_iAnim0 = SpeedWord(Value.Val_fp8());
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "DIRECTION")
	{
		CVec3Dfp32 v;
		v.ParseString(Value);
		Hook_SetWord(PROJECTILE_WORD_DIRECTION, int32(Unit(v).Pack32(PROJECTILE_DIRECTIONLENGTH)));
	}
	else if (Name == "GRAVITY")
		Hook_SetWord(PROJECTILE_WORD_GRAVITY, Hook_FloatWord(fp32(Value.Val_fp8())));
	else if (strncmp(pName, "IMPACTPOS", 9) == 0)
	{
		const fp64 n = CStr(pName + 9).Val_fp8();
		if (!(n >= 0.0 && n < fp64(MAXIMPACTS)))
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: (CWObject_Hook_Projectile) %s: impact index outside 0 to %d.",
				pName, int(MAXIMPACTS - 1)));
			return;
		}
		const int i = int(n);
		CVec3Dfp32 Pos;
		Pos.ParseString(Value);
		while (m_lImpactPositions.Len() <= i)
			m_lImpactPositions.Add(CVec3Dfp32(0.0f, 0.0f, 0.0f));
		m_lImpactPositions[i] = Pos;
		m_DirtyMask |= 0x1;
		m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_HOOKVALID;
	}
	else if (Name == "TARGETMODEL")
	{
		CMapData* pMapData = GetMapData();
		m_iModel[1] = int16(pMapData ? pMapData->GetResourceIndex_Model(Value.Str()) : 0);
		m_DirtyMask |= CWO_DIRTYMASK_MODEL;
	}
	else
		CWObject_Hook::OnEvalKey(_pKey);
}

void CWObject_Hook_Projectile::OnTransform(const CMat4Dfp32& _Mat)
{
	CWObject_Hook::OnTransform(_Mat);
	for (int i = 0; i < m_lImpactPositions.Len(); i++)
		m_lImpactPositions[i].MultiplyMatrix(_Mat);
}

void CWObject_Hook_Projectile::OnRefresh()
{
	CWObject_Hook::OnRefresh();
	if (m_iImpact == -1)
		Projectile_ChooseImpact();
}

void CWObject_Hook_Projectile::Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	CMat4Dfp32& _Mat)
{
	const fp32 Release = Hook_WordFloat(_pObj->m_Data[PROJECTILE_WORD_RELEASE]);
	if (!(_Time >= Release))
	{
		_Mat = Hook_GetPlainMatrix(_pObj, _pWorld, _Time);
		return;
	}
	const fp32 d = _Time - Release;
	const fp32 s = d * fp32(_pObj->m_iAnim0);
	CVec3Dfp32 Dir;
	Dir.Unpack32(uint32(_pObj->m_Data[PROJECTILE_WORD_DIRECTION]), PROJECTILE_DIRECTIONLENGTH);

	if (!(_pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_HOOKVALID))
	{
		_Mat = Hook_GetPlainMatrix(_pObj, _pWorld, Release);
		CVec3Dfp32 Pos = _Mat.GetRow(3) + Dir * s;
		Pos.z -= Hook_WordFloat(_pObj->m_Data[PROJECTILE_WORD_GRAVITY]) * d * d;
		_Mat.SetRow(3, Pos);
		return;
	}

	CVec3Dfp32 v;
	v.Unpack32(uint32(_pObj->m_Data[PROJECTILE_WORD_GRAVITY]), PROJECTILE_IMPACTLENGTH);
	const fp32 Horizontal = M_Sqrt(v.x * v.x + v.y * v.y);
	if (!(Horizontal >= PROJECTILE_MINLENGTH))
	{
		_Mat = Hook_GetPlainMatrix(_pObj, _pWorld, _Time);
		return;
	}
	// Leaves along its direction and is at the impact when f reaches 1.
	const fp32 f = s / Horizontal;
	_Mat = Hook_GetPlainMatrix(_pObj, _pWorld, Release, true);
	_Mat.SetRow(3, _Mat.GetRow(3) + Dir * ((1.0f - f) * s) + v * (f * f));
}

void CWObject_Hook_Projectile::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	Hook_Evaluate(&CWObject_Hook_Projectile::Hook_Matrix, this, m_pWServer, _Time, _Mat);
}

void CWObject_Hook_Projectile::Projectile_ChooseImpact()
{
	if (!m_lImpactPositions.Len())
		return;
	const fp32 Release = Hook_WordFloat(m_Data[PROJECTILE_WORD_RELEASE]);
	const CVec3Dfp32 a = Hook_GetPlainMatrix(this, m_pWServer, Release - 0.001f, true).GetRow(3);
	const CVec3Dfp32 b = Hook_GetPlainMatrix(this, m_pWServer, Release, true).GetRow(3);
	const CVec3Dfp32 D = Unit(b - a);

	// The impact most in line with the motion; never one straight against it, and the
	// first of equals.
	int iBest = -1;
	fp32 BestDot = -1.0f;
	for (int i = 0; i < m_lImpactPositions.Len(); i++)
	{
		const fp32 Dot = Unit(m_lImpactPositions[i] - b).Dot(D);
		if (Dot > BestDot)
		{
			BestDot = Dot;
			iBest = i;
		}
	}
	if (iBest < 0 || iBest == m_iImpact)
		return;
	m_iImpact = iBest;

	// Keeps the vertical part of the motion and turns its horizontal part towards the
	// impact; an impact straight above or below leaves the direction as it is.
	const CVec3Dfp32 v = m_lImpactPositions[iBest] - b;
	const CVec3Dfp32 u = Unit(v);
	const fp32 HorizontalSqr = u.x * u.x + u.y * u.y;
	CVec3Dfp32 Dir = D;
	if (M_Sqrt(v.x * v.x + v.y * v.y) >= PROJECTILE_MINLENGTH && HorizontalSqr > 0.0f)
	{
		const fp32 k = M_Sqrt(std::max(0.0f, 1.0f - D.z * D.z) / HorizontalSqr);
		Dir = Unit(CVec3Dfp32(u.x * k, u.y * k, D.z));
	}
	Hook_SetWord(PROJECTILE_WORD_DIRECTION, int32(Dir.Pack32(PROJECTILE_DIRECTIONLENGTH)));
	Hook_SetWord(PROJECTILE_WORD_GRAVITY, int32(v.Pack32(PROJECTILE_IMPACTLENGTH)));
	// The hook's speed at the release: the distance over 0.001 s, as the distance
	// times the single-precision reciprocal of 0.001.
	m_iAnim0 = SpeedWord(fp64((b - a).Length() * 999.99994f));
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
}

mint CWObject_Hook_Projectile::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	return Hook_ClientMessage(_pObj, _pWClient, _Msg, &CWObject_Hook_Projectile::Hook_Matrix);
}

void CWObject_Hook_Projectile::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	const uint32 Flags = _pObj->m_ClientFlags;
	if (Flags & CWO_CLIENTFLAGS_ATTACH_HIDDEN)
		return;
	if ((Flags & CWO_CLIENTFLAGS_ATTACH_INVISWHENSTOPPED) && !(Flags & CWO_CLIENTFLAGS_ATTACH_ACTIVE))
		return;
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pModel = (pMapData && _pObj->m_iModel[0] > 0) ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	if (!pModel)
		return;
	const fp32 t = GetTime(_pObj, _pWClient->GetRenderTime() * 20.0f);
	const CMat4Dfp32 Mat = Attach_QueryMatrix(_pObj, _pWClient, t);
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
}
