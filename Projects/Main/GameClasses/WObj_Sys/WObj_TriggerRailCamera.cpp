// The rail-camera trigger: while a character whose camera follows this trigger's rail
// stands in it, the character asks for the trigger's rail position; leaving clears the
// request.
#include "WObj_Trigger.h"

#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "Server/WServer.h"

#include "Misc/MRegistry.h"

// Keeps one value in the character's client data, m_RailCameraRequest, in step with the trigger.
// The rail's name is resolved to an object index in OnSpawnWorld, and Trigger_Activate compares
// that index with the rail the camera is on. A request of -1 stands for none.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_RailCamera_Pos, CWObject_Trigger_Ext);

namespace
{
void SetRailRequest(CWO_Character_ClientData* _pCD, fp32 _Pos)
{
	// Activation may repeat with the same position, so only a changed value is written; otherwise
	// each repeat would mark the group dirty again. Null client data is accepted and ignored.
	if (_pCD && _pCD->m_RailCameraRequest.Get() != _Pos)
		_pCD->m_RailCameraRequest = _Pos; // marks the group 0x80 dirty
}
} // namespace

CWObject_Trigger_RailCamera_Pos::CWObject_Trigger_RailCamera_Pos() : m_iRailObject(-1), m_RailPos(1.0f) {}

void CWObject_Trigger_RailCamera_Pos::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "RAIL_POS")
		m_RailPos = fp32(_pKey->GetThisValue().Val_fp8());
	else if (Name == "RAIL_NAME")
		m_RailName = _pKey->GetThisValue();
	else
		CWObject_Trigger_Ext::OnEvalKey(_pKey);
}

void CWObject_Trigger_RailCamera_Pos::OnSpawnWorld()
{
	CWObject_Trigger_Ext::OnSpawnWorld();
	if (!m_pWServer)
		return;
	// The translated name replaces the key's text, because the lookup on the next line needs the
	// final target name.
	m_RailName = m_pWServer->TranslateTargetName(m_RailName);
	m_iRailObject = m_pWServer->Object_FindTarget(m_RailName.Str());
}

void CWObject_Trigger_RailCamera_Pos::Trigger_Activate(int _iActivator)
{
	CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iActivator) : nullptr;
	CWO_Character_ClientData* pCD = pObj ? CWObject_Character::GetClientData(pObj) : nullptr;
	if (!pCD)
		return;
	if (pCD->m_Camera.m_CurPoint.m_iRailObj == m_iRailObject)
		SetRailRequest(pCD, m_RailPos);
	else
		SetRailRequest(pCD, -1.0f);
}

void CWObject_Trigger_RailCamera_Pos::Trigger_MessageExit(int _iActivator)
{
	CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iActivator) : nullptr;
	SetRailRequest(pObj ? CWObject_Character::GetClientData(pObj) : nullptr, -1.0f);
}
