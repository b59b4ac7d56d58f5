/*
 * Lets an ammunition item launch its projectile from the place it holds on the shooter's animated
 * skeleton. Activate fills a spawn record, works out the launch matrix, asks AutoAim for a target
 * and creates the projectile with that record as its argument. It also arms a counter that
 * OnProcess runs down before writing the saved model index back. The PROJECTILE key must have been
 * evaluated before the first shot, since it supplies the class name.
 */
#include "WRPGArrow.h"

#include "WRPGUtil.h"

#include "../WDamageMsg.h"

#include "Server/WServer.h"
#include "WMapData.h"
#include "WClass.h"
#include "XRAnimState.h"
#include "XRModel.h"

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Arrow, CRPG_Object_Item);

namespace
{
enum
{
	CHAR_CLIENTFLAGS_DEAD = 0x40000,
	RELATION_HOSTILE = 2, // relations from here up are aimed at
};

const fp32 LAUNCH_BACK = 8.0f;
const fp32 WARN_WITHIN = 0.9f;
const fp32 AIM_WITHIN = 0.99f;
const fp32 AIM_BEST_START = 0.999f;

CVec3Dfp32 Normalized(CVec3Dfp32 _v)
{
	_v.Normalize();
	return _v;
}
} // namespace

CRPG_Object_Arrow::CRPG_Object_Arrow() { CRPG_Object_Arrow::OnCreate(); }

void CRPG_Object_Arrow::OnCreate()
{
	CRPG_Object_Item::OnCreate();
	m_iSavedModel = 0;
	m_ModelRestoreCount = 0;
	m_Projectile = CStr();
}

void CRPG_Object_Arrow::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CRPG_Object_Item::OnIncludeTemplate(_pTemplate, _pMapData, _pWServer);
	IncludeClassFromKey("PROJECTILE", _pTemplate, _pMapData);
}

bool CRPG_Object_Arrow::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey && _pKey->GetThisName() == "PROJECTILE")
	{
		m_Projectile = _pKey->GetThisValue();
		if (CMapData* pMapData = GetMapData(); pMapData && m_Projectile.Len())
			pMapData->GetResourceIndex_Class(m_Projectile.Str());
		return true;
	}
	return CRPG_Object_Item::OnEvalKey(_pKey);
}

int CRPG_Object_Arrow::AutoAim(int _iShooter, const CVec3Dfp32& _Launch, const CVec3Dfp32& _Aim)
{
	if (!m_pWServer)
		return -1;
	// Height is removed so that sideways accuracy can be judged apart from the pitch of the aim.
	const CVec3Dfp32 H = Normalized(CVec3Dfp32(_Aim[0], _Aim[1], 0.0f));
	int iTarget = -1;
	fp32 Best = AIM_BEST_START;

	CWS_SelectionScope Sel(m_pWServer);
	m_pWServer->Selection_AddClass(Sel.m_iSel, "character");
	const uint16* piObj = nullptr;
	const int nObj = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
	for (int i = 0; i < nObj; i++)
	{
		const int iObj = piObj[i];
		if (iObj == _iShooter)
			continue;
		if (SendMessage(_iShooter, OBJMSG_CHAR_GETRELATION, iObj) < RELATION_HOSTILE)
			continue;
		const CVec3Dfp32 D = Normalized(m_pWServer->Object_GetPosition(iObj) - _Launch);
		// Only what lies at or below the aim line counts as ahead.
		const fp32 d3 = (D[2] < _Aim[2]) ? D.Dot(_Aim) : 0.0f;
		const fp32 F = Normalized(CVec3Dfp32(D[0], D[1], 0.0f)).Dot(H);
		// When d3 was set to 0 above, this test and the next both fail, so that character is
		// neither warned nor chosen. A heading of 0.95 is sent as about 950.
		if (d3 > WARN_WITHIN && F > WARN_WITHIN)
			SendMessage(iObj, OBJMSG_CHAR_AIMWARNING, _iShooter, RPG_FloatToInt(F * 1000.0f), _iShooter);
		if (d3 > AIM_WITHIN && F > Best)
		{
			CWObject* pCandidate = m_pWServer->Object_Get(iObj);
			if (!pCandidate)
				continue;
			pCandidate->m_DirtyMask |= 0x1;
			// A dead candidate leaves Best alone, so it cannot keep a living one with a poorer
			// heading from being chosen.
			if (!(pCandidate->m_ClientFlags & CHAR_CLIENTFLAGS_DEAD))
			{
				iTarget = iObj;
				Best = F;
			}
		}
	}
	return iTarget;
}

bool CRPG_Object_Arrow::Activate(CRPG_Object* _pChar, const CMat4Dfp32*, int _iObject)
{
	CMapData* pMapData = GetMapData();
	if (!m_pWServer || !pMapData)
		return false;

	const CWO_DamageDesc NoDamage;
	CSpawnParams Params;
	InitLaunchParams(Params, _iObject, _pChar);
	Params.m_pDamage = &NoDamage;
	Params.m_iTarget = -1;

	// The arrow's place on the shooter's animated skeleton.
	CXR_AnimStateRec AnimState;
	// The checks that can refuse the shot come before the counter is armed and the projectile is
	// made, so a refusal leaves the item unchanged.
	if (!RPG_GetAnimState(m_pWServer, _iObject, AnimState) || !AnimState.m_pSkeletonInst)
		return false;
	const CWObject_CoreData* pShooter = m_pWServer->Object_GetCD(_iObject);
	CXR_Model* pShooterModel = pShooter ? pMapData->GetResource_Model(pShooter->m_iModel[0]) : nullptr;
	CXR_Skeleton* pSkel = pShooterModel ? pShooterModel->GetSkeleton() : nullptr;
	if (!pSkel || !pMapData->GetResource_Model(m_AttachModel.m_iModel[0]))
		return false;
	CMat4Dfp32 Launch;
	if (!GetAttachMatrix(AnimState.m_pSkeletonInst, pSkel, Launch, pMapData))
		return false;
	Launch.SetRow(3, Launch.GetRow(3) - Launch.GetRow(0) * LAUNCH_BACK);

	// The aim follows the shooter's own forward row, not the launch matrix, which moves with the
	// animation.
	const CVec3Dfp32 A = m_pWServer->Object_GetPositionMatrix(_iObject).GetRow(0);
	Params.m_iTarget = AutoAim(_iObject, Launch.GetRow(3), A);

	m_iSavedModel = m_AttachModel.m_iModel[0];
	m_ModelRestoreCount = MODEL_RESTORE_STEPS;

	// The record and the damage description it points to are locals, so both pointers are valid
	// only during the creation call.
	const mint lArgs[1] = {mint(&Params)};
	m_pWServer->Object_Create_Args(m_Projectile.Str(), Launch, _iObject, lArgs, 1);
	return true;
}

bool CRPG_Object_Arrow::OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject)
{
	// The count goes 3, 2, 1, 0, so the third step after a shot writes the index back. At 0 the
	// model is left alone.
	if (m_ModelRestoreCount != 0)
	{
		m_ModelRestoreCount--;
		if (m_ModelRestoreCount == 0)
			m_AttachModel.m_iModel[0] = int16(m_iSavedModel);
	}
	return CRPG_Object_Item::OnProcess(_pChar, _pMat, _iObject);
}
