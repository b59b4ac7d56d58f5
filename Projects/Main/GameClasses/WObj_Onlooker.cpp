// The spectator classes: the server tick that keeps a watching player's clock and
// controls running, and the intermission camera.
#include "WObj_Onlooker.h"
#include "WObj_CharClientData.h"

#include "Client/WClient.h"
#include "MRTC_CallGraph.h"
#include "Server/WServer.h"

void CWObject_Spectator::OnFinishEvalKeys() {}

void CWObject_Spectator::OnRefresh()
{
	MRTC_ProfileScope Scope("CWObject_Spectator::OnRefresh");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return;
	// Advanced ahead of the pump's early return, so the clock also runs on ticks where no control
	// was processed.
	pCD->m_GameTime += CFixedTime(0.05f);
	if (!OnPumpControl())
		return;
	CRegistry* pReg = m_pWServer ? m_pWServer->Registry_GetServer() : nullptr;
	if (!pReg || pReg->GetValuei("CHAR_MECHANICS", 1) != 0)
		Char_UpdateServerWindow();
	// Bit 0 of the taken mask becomes bit 16 here. A tick that stops at the pump does not take the
	// mask.
	m_DirtyMask |= uint32(pCD->AutoVar_TakeDirtyMask()) << 16;
}

void CWObject_Spectator::OnClientRefresh(CWObject_Client*, CWorld_Client*) {}

void CWObject_SpectatorIntermission::OnFinishEvalKeys()
{
	m_ClientFlags |= CLIENTFLAGS_INPUTFROZEN | CLIENTFLAGS_NOBODYTURN;
}

mint CWObject_SpectatorIntermission::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJSYSMSG_GETCAMERA)
		return CWObject_Spectator::OnClientMessage(_pObj, _pWClient, _Msg);
	if (!_pObj || !_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CMat4Dfp32)))
		return 0;
	// Written first, so the caller has a view even when there is no parent to ask.
	CMat4Dfp32* pMat = static_cast<CMat4Dfp32*>(_Msg.m_pData);
	*pMat = _pObj->m_LinkedPos;
	int iParent = _pObj->m_iObjectParent;
	if (iParent > 0 && _pWClient)
	{
		CWObject_Client* pParent = _pWClient->Object_Get(iParent);
		if (pParent && pParent->m_iObjectParent >= 1)
			iParent = pParent->m_iObjectParent;
		// The message goes on unchanged, so its data pointer still leads to the caller's matrix
		// and a parent that answers writes over the position stored above.
		_pWClient->ClientMessage_SendToObject(_Msg, iParent);
	}
	// Both turns act on whatever the matrix holds by now. Rotations do not commute, so x has to
	// stay before y.
	pMat->RotX_x_M(-0.25f);
	pMat->RotY_x_M(0.25f);
	return 1;
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Spectator, CWObject_Character);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_SpectatorIntermission, CWObject_Spectator);
