// The attach client data and the client handlers every class of the attach family
// registers: the copy follows its timeline at the client's own render time, draws its
// models there, answers position queries through its class's position function, takes
// the client data from updates, and keeps it in saved client states.
#include "WObj_Attach.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "XRAnimState.h"
#include "XREngine.h"
#include "XRSurfaceContext.h"

#include <cstring>

// The defaults go in through Edit(), which sets no dirty bit, so a new object starts with an empty
// mask. A cached time of -1 means that no position is cached yet; update and load put the same
// value back.
CWObject_Attach::CAttachClientData::CAttachClientData() : m_CachedTime(-1.0f)
{
	m_CachedMatrix.Unit();
	CMat4Dfp32 Unit;
	Unit.Unit();
	m_Pos.Edit() = Unit;
	m_Origin.Edit() = Unit;
	m_HookVector.Edit() = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_TimeRate.Edit() = 0.0f;
}

// ---------------------------------------------------------------------------------
// Client refresh and render
// ---------------------------------------------------------------------------------
void CWObject_Attach::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	// A deactivated object skips the base refresh as well, so its linked matrix stays where it
	// was.
	if (_pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED)
		return;
	CWObject_Model::OnClientRefresh(_pObj, _pWClient);
	const fp32 t = GetTime(_pObj, 0.0f);
	const CMat4Dfp32 Mat = Attach_QueryMatrix(_pObj, _pWClient, t);
	// A matrix within 0.01 of the linked one is not set again, which spares a resting object the
	// relinking. A world that is not a CWorld_ClientCore leaves the link alone.
	if (!Mat.AlmostEqual(_pObj->m_LinkedPos, 0.01f))
		if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
			pCore->ClientObject_SetWorldMatrix(_pObj->m_iObject, Mat);
}

void CWObject_Attach::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	const uint32 Flags = _pObj->m_ClientFlags;
	if (Flags & CWO_CLIENTFLAGS_ATTACH_HIDDEN)
		return;
	// With this flag a model shows only while the active flag is set too.
	if ((Flags & CWO_CLIENTFLAGS_ATTACH_INVISWHENSTOPPED) && !(Flags & CWO_CLIENTFLAGS_ATTACH_ACTIVE))
		return;
	CMapData* pMapData = _pWClient->GetMapData();
	if (!pMapData)
		return;
	const CAttachClientData* pCD = GetAttachClientData(_pObj);

	// Time and matrix are worked out once, at the first model that exists, and shared by the rest.
	// The models therefore stay in step with each other, and an object without models costs no
	// position query.
	bool bTimed = false;
	fp32 t = 0.0f;
	CMat4Dfp32 Mat;
	for (int i = 0; i < NUMMODELS; i++)
	{
		CXR_Model* pModel = (_pObj->m_iModel[i] > 0) ? pMapData->GetResource_Model(_pObj->m_iModel[i]) : nullptr;
		if (!pModel)
			continue;
		if (!bTimed)
		{
			// The factor 20 is the inverse of the 0.05 that turns m_JumpTick into timeline time.
			// The refresh passes 0 here instead, so drawing can run ahead of the linked position.
			t = GetTime(_pObj, _pWClient->GetRenderTime() * 20.0f);
			Mat = Attach_QueryMatrix(_pObj, _pWClient, t);
			bTimed = true;
		}
		CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, i);
		State.m_AnimTime0 = t;
		State.m_AnimTime1 = t;
		// Mode 0 lets the attribute follow the timeline, modes 1 and 2 pin it to 0 and 1, and
		// another value keeps what GetDefaultAnimState gave.
		switch (pCD->m_LightingMode)
		{
		case 0: State.m_AnimAttr0 = t; break;
		case 1: State.m_AnimAttr0 = 0.0f; break;
		case 2: State.m_AnimAttr0 = 1.0f; break;
		default: break;
		}
		// The hint glow is drawn over the model while the timeline stands at its start.
		if ((Flags & CWO_CLIENTFLAGS_ATTACH_HINTGLOW) && t == 0.0f)
			if (CXR_SurfaceContext* pSC = _pEngine->GetSC())
				if (const int iSurface = pSC->GetSurfaceID("hintglow"))
					State.m_lpSurfaces[1] = pSC->GetSurfaceVersionForEngine(iSurface, _pEngine);
		// The word goes over inverted: 0 in the object becomes all ones in the state.
		State.m_Data[3] = ~_pObj->m_Data[3];
		_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
	}
}

// ---------------------------------------------------------------------------------
// Client messages
// ---------------------------------------------------------------------------------
void CWObject_Attach::GetClientMatrix(CWObject_Client* _pObj, CWorld_Client*, fp32, CMat4Dfp32& _Mat)
{
	// The plain position function ignores the time and answers the linked matrix. A class that
	// moves differently hands its own function to ClientMessage_Attach.
	_Mat = _pObj->m_LinkedPos;
}

// Message handling shared by the family: a class forwards its messages here with its position
// function, which is used for OBJMSG_ATTACH_GETMATRIX alone. A query with a missing argument
// answers 0 and writes nothing.
mint CWObject_Attach::ClientMessage_Attach(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg, PFN_CLIENTMATRIX _pfnMatrix)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_ATTACH_GETMATRIX:
		if (!_Msg.m_pParam0 || !_Msg.m_pParam1)
			return 0;
		// Param0 is read as the time, Param1 is the caller's matrix that receives the result.
		_pfnMatrix(_pObj, _pWClient, *(const fp32*)_Msg.m_pParam0, *(CMat4Dfp32*)_Msg.m_pParam1);
		return 1;

	case OBJMSG_ATTACH_GETCLIENTPOS:
		if (!_Msg.m_pParam0)
			return 0;
		*(CMat4Dfp32*)_Msg.m_pParam0 = GetAttachClientData(_pObj)->m_Pos.Get();
		return 1;

	case OBJSYSMSG_GETCAMERA:
	{
		// The size must match exactly, because a whole matrix is copied into the caller's buffer
		// below.
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CMat4Dfp32)))
			return 0;
		const fp32 t = GetTime(_pObj, _pWClient->GetRenderTime() * 20.0f);
		const CAttachClientData* pCD = GetAttachClientData(_pObj);
		// Past the jump tick the camera belongs to another object. A tick of 40 gives 2.0: at t =
		// 2.0 this object still answers, just after it the target does. A tick of 0 or less turns
		// the jump off.
		if (pCD->m_JumpTick > 0 && t > fp32(pCD->m_JumpTick) * 0.05f)
		{
			// Jump targets that lead back here would hand the query round for ever.
			static int32 s_JumpDepth = 0;
			// The counter is shared by all attach objects. Eight hand-overs may be nested; a ninth
			// answers 0.
			if (s_JumpDepth >= 8)
				return 0;
			s_JumpDepth++;
			// The destructor lowers the counter after the nested query has returned, and also when
			// it throws, so the depth cannot stay raised.
			struct CLeave
			{
				~CLeave() { s_JumpDepth--; }
			} Leave;
			return _pWClient->ClientMessage_SendToObject(_Msg, pCD->m_iJumpTarget);
		}
		const CMat4Dfp32 Mat = Attach_QueryMatrix(_pObj, _pWClient, t);
		memcpy(_Msg.m_pData, &Mat, sizeof(CMat4Dfp32));
		return 1;
	}

	default: return CWObject_Model::OnClientMessage(_pObj, _pWClient, _Msg);
	}
}

mint CWObject_Attach::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	return ClientMessage_Attach(_pObj, _pWClient, _Msg, &CWObject_Attach::GetClientMatrix);
}

// ---------------------------------------------------------------------------------
// Client update, load and save
// ---------------------------------------------------------------------------------
int CWObject_Attach::OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes)
{
	// The base answers how many bytes it used, and the client data starts right behind them. With
	// no class, no bytes used or no client-data bit there is nothing to unpack.
	const int nBase = CWObject_Model::OnClientUpdate(_pObj, _pWClient, _pData, _nBytes);
	if (!_pObj->m_iClass || nBase <= 0 || !(_pObj->m_DirtyMask & CWO_DIRTYMASK_CLIENTDATA))
		return nBase;
	CAttachClientData* pCD = GetAttachClientData(_pObj);
	// The cursor never writes: the unpack only reads the server's bytes up to their end.
	CAutoVarCursor Cursor(const_cast<uint8*>(_pData) + nBase, _pData + _nBytes);
	// An update carries changed groups only, so members of the other groups keep their values.
	pCD->AutoVar_Unpack(Cursor, _pWClient->GetMapData());
	// Cleared once the bytes have been taken; if the unpack throws, the bit stays set.
	_pObj->m_DirtyMask &= ~uint32(CWO_DIRTYMASK_CLIENTDATA);
	// New parameters: the position is computed anew.
	pCD->m_CachedTime = -1.0f;
	// The count runs from the start of _pData: 12 bytes for the base and 5 of client data answer
	// 17.
	return int(Cursor.m_pPos - _pData);
}

void CWObject_Attach::OnClientLoad(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile,
	CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnClientLoad(_pObj, _pWClient, _pFile, _pMapData, _Flags);
	CAttachClientData* pCD = GetAttachClientData(_pObj);
	// The record lies directly behind the base's data, in the order OnClientSave writes it. The
	// client world's map data goes before the one passed in, which serves when there is no world.
	pCD->AutoVar_Read(_pFile, _pWClient ? _pWClient->GetMapData() : _pMapData);
	pCD->m_CachedTime = -1.0f;
}

void CWObject_Attach::OnClientSave(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile,
	CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnClientSave(_pObj, _pWClient, _pFile, _pMapData, _Flags);
	// Every variable is written, whatever the dirty mask says, since a saved state has no earlier
	// state to build on.
	GetAttachClientData(_pObj)->AutoVar_Write(_pFile, _pWClient ? _pWClient->GetMapData() : _pMapData);
}

// ---------------------------------------------------------------------------------
// Physics events
// ---------------------------------------------------------------------------------
int CWObject_Attach::OnPhysicsEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pObjOther,
	CWorld_PhysState* _pPhysState, int _Event, fp32 _Time, fp32 _dTime, void* _pData, CCollisionInfo* _pCollisionInfo)
{
	enum { EVENT_PUSH = 6 };
	// A push hurts the other object if this one is an attach object with positive damage. The cast
	// is needed because the handler receives bare core data.
	if (_Event == EVENT_PUSH && _pObjOther)
		if (CWObject_Attach* pAttach = dynamic_cast<CWObject_Attach*>(_pObj); pAttach && pAttach->m_Damage > 0.0f)
			if (TPtr<CWO_AttachGameServices> spGame = CWO_AttachGameServices::Get())
				spGame->Damage_Send(WObj_TruncToInt(pAttach->m_Damage), _pObjOther->m_iObject, pAttach->m_iObject,
					pAttach->m_pWServer);
	// The base sees every event, including a push that has just dealt damage.
	return CWObject_Model::OnPhysicsEvent(_pObj, _pObjOther, _pPhysState, _Event, _Time, _dTime, _pData,
		_pCollisionInfo);
}
