/*
 * Ties an object to a parent and keeps it in place there, with work split between server and
 * client. Spawning or a collision leads to AttachTo, which stores the node in data word 7, makes
 * the object a child and saves its matrix relative to that node. OnRefresh then hurts the parent
 * on a countdown. On the client, OnClientMessage reads the same data word and m_Pos to rebuild the
 * world matrix from the parent's current pose, or lends the parent's skeleton to the model when
 * the node is 0.
 */
#include "WObj_AttachModel.h"
#include "WObj_WeaponsUtil.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WRPGCore.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XRModel.h"
#include "XRSkeleton.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_AttachModel, CWObject_Damage);

namespace
{
// The position in this list is the value stored in m_AttachType and sent to characters, so the
// order must stay. The spellings are what key values are matched against, and the null ends the
// list.
const char* g_lpAttachTypeNames[] = {"harmless", "painfull", "leathal", nullptr};

// The parent's animation state asked with message 0x21; true when it answered.
bool AskAnimState(CWorld_PhysState* _pWorld, int _iParent, fp32 _Fraction, CXR_AnimStateRec& _State)
{
	// Reset first, so a parent that does not answer leaves a default record and not stale skeleton
	// pointers. The receiver writes straight into _State through m_pData.
	_State = CXR_AnimStateRec();
	CWObject_Message Msg(OBJSYSMSG_GETANIMSTATE);
	Msg.m_VecParam0 = CVec3Dfp32(_Fraction, 0.0f, 0.0f);
	Msg.m_pData = &_State;
	Msg.m_DataSize = int32(sizeof(CXR_AnimStateRec));
	return _pWorld->Phys_Message_SendToObject(Msg, _iParent) != 0;
}

bool HasNode(const CXR_SkeletonInstance* _pInst, int _iNode)
{
	// The instance is tested before its fields are read. Node numbers come from network data or
	// collisions, so both ends of the range are checked before a caller indexes the array.
	return _pInst && _iNode >= 0 && _iNode < _pInst->m_nBoneTransform && _pInst->m_pBoneTransform;
}
} // namespace

void CWObject_AttachModel::OnCreate()
{
	m_AttachType = 0;
	m_bAllowAttachedOnly = 0;
	m_DamageCountdown = 0;
	CWObject_Damage::OnCreate();
}

void CWObject_AttachModel::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "ATTACHTYPE")
		m_AttachType = _pKey->GetThisValue().TranslateInt(g_lpAttachTypeNames);
	else if (Name == "ALLOWATTACHEDONLY")
		m_bAllowAttachedOnly = _pKey->GetThisValue().Val_int() ? 1 : 0;
	else
		CWObject_Damage::OnEvalKey(_pKey);
}

void CWObject_AttachModel::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	CWObject_Damage::OnInitInstance_Args(_pArgs, _nArgs);
	// The base step has already merged the creator's damage. Without a spawn record the object
	// stays unattached, even when only attached use is allowed.
	const CSpawnParams* pParams = Weapons_SpawnParams(_pArgs, _nArgs);
	if (!pParams)
		return;
	if (pParams->m_pCollisionInfo && pParams->m_pCollisionInfo->m_bIsValid)
		AttachToCollision(pParams->m_pCollisionInfo, false, 0);
	else if (m_bAllowAttachedOnly)
	{
		m_DestroyDelay = 0;
		m_bDestroyPending = 1;
	}
}

void CWObject_AttachModel::OnRefresh()
{
	// The countdown runs only while there is a parent, a positive damage and a server; otherwise
	// it keeps its value. With a duration of 3 the parent is hurt on tick 0, the counter falls 3,
	// 2, 1, 0 over ticks 1 to 3, and the next hit comes on tick 4. A duration of 0 or less starts
	// no hit.
	if (m_iObjectParent > 0 && m_Damage.m_Damage > 0 && m_pWServer)
	{
		const int Period = m_Damage.m_Duration;
		if (Period > 0 && m_DamageCountdown == 0)
		{
			const CVec3Dfp32 Pos = m_LinkedPos.GetRow(3);
			m_Damage.SendSimple(m_iObjectParent, m_iOwner, m_pWServer, &Pos,
				m_DamageEffect.Len() ? m_DamageEffect.Str() : nullptr);
			m_DamageCountdown = Period;
		}
		else if (m_DamageCountdown > 0)
			m_DamageCountdown--;
	}
	CWObject_Ext_Model::OnRefresh();
}

void CWObject_AttachModel::AttachTo(int _iParent, int _iNode, const CMat4Dfp32* _pLocalMat, bool _bUseNode)
{
	// Set before the parent is checked, so an object that hit the world or nothing also carries
	// the attached flag.
	m_ClientFlags |= ATTACHMODEL_CLIENTFLAGS_ATTACHED;
	m_DirtyMask |= 0x1;
	if (_iParent <= 0 || !m_pWServer || !m_pWServer->Object_Get(_iParent))
		return;
	m_Data[7] = _iNode;
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
	// Node 0 ends here: the character is not asked and the object's position is not recalculated.
	if (_iNode == 0)
	{
		m_pWServer->Object_AddChild(_iParent, m_iObject);
		return;
	}
	CWObject* pParent = m_pWServer->Object_Get(_iParent);
	// A character may refuse by answering 0. That only marks the object for destruction; the code
	// below still links and places it.
	if (pParent->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_CHARACTER)
		if (m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_ATTACHMODEL, _iNode, m_AttachType), _iParent) == 0)
		{
			m_DestroyDelay = 0;
			m_bDestroyPending = 1;
		}

	CMat4Dfp32 NewMat;
	bool bHave = false;
	if (_pLocalMat)
	{
		m_LinkedPos.Multiply(*_pLocalMat, NewMat);
		bHave = true;
	}
	else if (_bUseNode)
	{
		CXR_AnimStateRec State;
		if (AskAnimState(m_pWServer, _iParent, 1.0f, State) && HasNode(State.m_pSkeletonInst, _iNode))
		{
			// Multiplying by the inverse node matrix expresses the world matrix relative to the
			// bone. The client later multiplies by the bone's current matrix, so the object keeps
			// its offset as the bone moves.
			CMat4Dfp32 Inv;
			State.m_pSkeletonInst->m_pBoneTransform[_iNode].InverseOrthogonal(Inv);
			m_LinkedPos.Multiply(Inv, NewMat);
			bHave = true;
		}
	}
	m_pWServer->Object_AddChild(_iParent, m_iObject);
	// With no usable matrix the offset becomes identity, which the client's render matrix code
	// treats as a request to sit at the node's centre.
	if (!bHave)
		NewMat.Unit();
	m_pWServer->Object_SetPosition_2(m_iObject, NewMat, true);
}

// The helper axis must not be nearly parallel to the normal, or the two rows would not span a
// plane; hence the 0.99 limit. For axis 0, a normal of (0, 0, 1) fails the test and takes world x,
// while (1, 0, 0) takes world z. An axis other than 0 or 2 leaves the matrix unchanged.
void CWObject_AttachModel::AlignToNormal(CMat4Dfp32& _Mat, const CVec3Dfp32& _Normal, int _Axis)
{
	if (_Axis == 0)
	{
		_Mat.SetRow(0, _Normal);
		// Up as the second axis; the world x when the normal is upright.
		const CVec3Dfp32 Up = (std::fabs(_Normal.k[2]) < 0.99f) ? CVec3Dfp32(0.0f, 0.0f, 1.0f) : CVec3Dfp32(1.0f, 0.0f, 0.0f);
		_Mat.SetRow(2, Up);
		_Mat.RecreateMatrix(0, 2);
	}
	else if (_Axis == 2)
	{
		_Mat.SetRow(2, _Normal);
		const CVec3Dfp32 X = (std::fabs(_Normal.k[0]) < 0.99f) ? CVec3Dfp32(1.0f, 0.0f, 0.0f) : CVec3Dfp32(0.0f, 1.0f, 0.0f);
		_Mat.SetRow(0, X);
		_Mat.RecreateMatrix(2, 0);
	}
}

void CWObject_AttachModel::AttachToCollision(const CCollisionInfo* _pInfo, bool _bAlign, int _Axis)
{
	if (_bAlign && _pInfo && _pInfo->m_bIsValid && m_pWServer)
	{
		// Alignment comes before attaching because AttachTo derives the relative matrix from
		// m_LinkedPos.
		CMat4Dfp32 Mat = m_LinkedPos;
		AlignToNormal(Mat, _pInfo->m_Plane.n, _Axis);
		m_pWServer->Object_SetPosition_2(m_iObject, Mat, false);
	}
	CWObject* pHit = (_pInfo && m_pWServer && _pInfo->m_iObject > 0) ? m_pWServer->Object_Get(_pInfo->m_iObject) : nullptr;
	if (pHit && !(pHit->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_WORLD))
		AttachTo(_pInfo->m_iObject, _pInfo->m_iLocalNode, &_pInfo->m_LocalNodeMat, true);
	else
		AttachTo(0, 0, nullptr, false);
}

int CWObject_AttachModel::SpawnAttached(CWorld_Server* _pWServer, const char* _pClass, int _iOwner,
	const CMat4Dfp32* _pMat, int _iParent, int _iNode, const CMat4Dfp32* _pLocalMat, bool _bUseNode)
{
	if (!_pWServer || !_pClass || !_pClass[0])
		return 0;
	CMat4Dfp32 Mat;
	if (_pMat)
		Mat = *_pMat;
	else if (CWObject* pOwner = _pWServer->Object_Get(_iOwner))
		Mat = pOwner->m_LinkedPos;
	else
		Mat.Unit();
	const int iObj = _pWServer->Object_Create_3(_pClass, Mat, _iOwner);
	if (iObj <= 0)
		return 0;
	// A class that is not an attach model is still created and its index returned, but it gets no
	// parent.
	if (CWObject_AttachModel* pAttach = dynamic_cast<CWObject_AttachModel*>(_pWServer->Object_Get(iObj)))
		pAttach->AttachTo(_iParent, _iNode, _pLocalMat, _bUseNode);
	return iObj;
}

int CWObject_AttachModel::SpawnAttachedAligned(CWorld_Server* _pWServer, const char* _pClass, int _iOwner,
	const CMat4Dfp32* _pMat, const CCollisionInfo* _pInfo, bool _bAlign, int _Axis)
{
	if (!_pWServer)
		return 0;
	CMat4Dfp32 Mat;
	if (_pMat)
		Mat = *_pMat;
	else if (CWObject* pOwner = _pWServer->Object_Get(_iOwner))
		Mat = pOwner->m_LinkedPos;
	else
		Mat.Unit();
	// Aligned before creation, so the new object starts with the turned matrix and AttachTo works
	// from it.
	if (_bAlign && _pInfo && _pInfo->m_bIsValid)
		AlignToNormal(Mat, _pInfo->m_Plane.n, _Axis);
	CWObject* pHit = (_pInfo && _pInfo->m_iObject > 0) ? _pWServer->Object_Get(_pInfo->m_iObject) : nullptr;
	if (pHit && !(pHit->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_WORLD))
		return SpawnAttached(_pWServer, _pClass, _iOwner, &Mat, _pInfo->m_iObject, _pInfo->m_iLocalNode,
			&_pInfo->m_LocalNodeMat, true);
	return SpawnAttached(_pWServer, _pClass, _iOwner, &Mat, 0, 0, nullptr, false);
}

// ---------------------------------------------------------------------------------
// Client messages
// ---------------------------------------------------------------------------------
mint CWObject_AttachModel::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	const int iParent = _pObj->m_iObjectParent;
	const int iNode = _pObj->m_Data[7];
	switch (_Msg.m_Msg)
	{
	case OBJMSG_EXTMODEL_GETRENDERMATRIX:
	{
		if (iParent <= 0)
			return CWObject_Ext_Model::OnClientMessage(_pObj, _pWClient, _Msg);
		if (!_Msg.m_pData || _Msg.m_DataSize < int32(sizeof(CMat4Dfp32)))
			return 0;
		const fp32 Fraction = _Msg.m_VecParam0[0];
		CMat4Dfp32 Out;
		if (iNode)
		{
			CXR_AnimStateRec State;
			if (!AskAnimState(_pWClient, iParent, Fraction, State))
				return 1;
			CWObject_Client* pParent = _pWClient->ClientObject_Get(iParent);
			CXR_Model* pParentModel = pParent ? ClientModel(_pWClient, pParent->m_iModel[0]) : nullptr;
			if (!HasNode(State.m_pSkeletonInst, iNode) || !pParentModel)
				return 0;
			CMat4Dfp32 M = State.m_pSkeletonInst->m_pBoneTransform[iNode];
			CMat4Dfp32 Unit;
			Unit.Unit();
			// An identity offset means no placement was stored. The bone matrix's translation is
			// then replaced by the node's local centre carried through that matrix, so the model
			// sits on the joint and not at the matrix's own origin.
			if (_pObj->m_Pos.AlmostEqual(Unit, 1.1920929e-7f))
			{
				CXR_Skeleton* pSkel = pParentModel->GetSkeleton();
				if (pSkel && iNode < pSkel->m_lNodes.Len())
				{
					CVec3Dfp32 Pivot;
					pSkel->m_lNodes[iNode].m_LocalCenter.MultiplyMatrix(M, Pivot);
					M.SetRow(3, Pivot);
				}
			}
			_pObj->m_Pos.Multiply(M, Out);
		}
		else
		{
			CMat4Dfp32 ParentMat;
			CWObject_Message Msg(OBJMSG_OBJECT_GETMATRIX);
			Msg.m_VecParam0 = CVec3Dfp32(Fraction, 0.0f, 0.0f);
			Msg.m_pData = &ParentMat;
			Msg.m_DataSize = int32(sizeof(ParentMat));
			if (!_pWClient->Phys_Message_SendToObject(Msg, iParent))
				return 0;
			// Only the parent's position is kept. Clearing the rotation lets the object follow the
			// parent without turning with it.
			const CVec3Dfp32 Pos = ParentMat.GetRow(3);
			ParentMat.Unit();
			ParentMat.SetRow(3, Pos);
			_pObj->m_Pos.Multiply(ParentMat, Out);
		}
		memcpy(_Msg.m_pData, &Out, sizeof(Out));
		return 1;
	}
	case OBJMSG_EXTMODEL_GETANIMSTATE:
	{
		if (!_Msg.m_pData || _Msg.m_DataSize < int32(sizeof(CExtModelAnimStateQuery)))
			return 0;
		const CExtModelAnimStateQuery* pQuery = static_cast<const CExtModelAnimStateQuery*>(_Msg.m_pData);
		if (!pQuery->m_pAnimState)
			return 0;
		BuildAnimState(_pObj, _pWClient, *pQuery->m_pAnimState, _Msg.m_Param0, pQuery->m_Time);
		// Only an object on the parent itself, node 0, borrows the parent's skeleton, so its model
		// bends with the parent's pose. If the parent does not answer, the object's own state
		// stands and 1 is still returned.
		if (iNode || iParent <= 0)
			return 1;
		CXR_AnimStateRec Parent;
		if (AskAnimState(_pWClient, iParent, GetFrameFraction(_pWClient), Parent))
		{
			if (!Parent.m_pSkeletonInst)
			{
				ConsoleWrite("AttachModel - WARNING! Parent SkeletonInstance is NULL!");
				return 0;
			}
			pQuery->m_pAnimState->m_pSkeletonInst = Parent.m_pSkeletonInst;
			pQuery->m_pAnimState->m_pSkeleton = Parent.m_pSkeleton;
		}
		return 1;
	}
	default: return CWObject_Ext_Model::OnClientMessage(_pObj, _pWClient, _Msg);
	}
}
