// The RPG trigger: a rechargeable switch. A touch sends the off impulse to its target
// and darkens its light; after the recharge time the on impulse follows and the light
// comes back. Without a recharge time it works once.
#include "WObj_Trigger.h"

#include "Server/WServer.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRModel.h"

#include <algorithm>

// Runs a switch whose whole state is m_RechargeCountdown: 0 is ready, a positive value is
// recharging and a negative one is spent for good. OnMessage takes a fire message only at 0, loads
// the countdown and sends the off impulse; OnRefresh counts down and sends the on impulse when it
// reaches 0. The light flags follow the same two steps.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_RPG, CWObject_Model);

// The default of -1 recharge ticks is what makes the switch work once: copied into the countdown,
// it is neither 0 for OnMessage nor positive for OnRefresh.
CWObject_Trigger_RPG::CWObject_Trigger_RPG() : m_RechargeCountdown(0), m_RechargeTicks(-1), m_ImpulseOn(0), m_ImpulseOff(1)
{
	m_IntersectNotifyFlags = OBJECT_FLAGS_CHARACTER;
}

void CWObject_Trigger_RPG::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "RPGOBJECT")
		m_spRPGObject = CRPG_Object::CreateObject_2(_pKey, m_pWServer, nullptr);
	else if (Name == "RECHARGETIME")
		m_RechargeTicks = Trigger_ClampInt16(WObj_TruncToInt(Value.Val_fp8() * 20.0));
	else if (Name == "IMPULSE_ON")
		m_ImpulseOn = Trigger_ClampInt16(Value.Val_int());
	else if (Name == "IMPULSE_OFF")
		m_ImpulseOff = Trigger_ClampInt16(Value.Val_int());
	else if (Name == "LIGHTID")
	{
		m_Data[0] = Value.Val_int();
		m_ClientFlags |= CWObject_Trigger_Ext::CLIENTFLAGS_LIGHT | CWObject_Trigger_Ext::CLIENTFLAGS_LIGHTON;
		m_DirtyMask |= 0x1 | 0x40;
	}
	else if (Name == "BSPMODELINDEX")
	{
		CMapData* pMapData = GetMapData();
		// Index 0 stands for no model found, so it throws here before the value can reach the
		// physics primitive below.
		const int iModel = CWObject_Trigger_Ext::FindWorldModel(pMapData, Value.Val_int());
		if (!iModel)
			ThrowError("OnEvalKey", "Failed to acquire world-model.");
		// A model already in slot 0 is kept for display; the trigger volume below uses the world
		// model either way.
		if (!m_iModel[0])
		{
			m_iModel[0] = int16(iModel);
			m_DirtyMask |= CWO_DIRTYMASK_MODEL;
		}
		CWO_PhysicsState State;
		CWO_PhysicsPrim Prim;
		Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, iModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
		State.AddPhysicsPrim(Prim);
		State.m_nPrim = 1;
		State.m_PhysFlags = 0;
		State.m_ObjectFlags = OBJECT_FLAGS_TRIGGER;
		if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, State))
			ConsoleWriteL("\xA7"
						  "cf80WARNING: Unable to set trigger physics state.");
		if (CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(iModel) : nullptr)
		{
			CBox3Dfp32 Box;
			pModel->GetBound_Box(Box);
			if (m_pWServer)
				m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
		}
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_Trigger_RPG::OnFinishEvalKeys()
{
	// The RPG object is mandatory: without one the trigger removes itself and the base class never
	// finishes its keys.
	if (!m_spRPGObject)
	{
		ConsoleWrite("CWObject_Trigger_RPG::OnFinishEvalKeys, No RPGObject specified");
		Destroy();
		return;
	}
	CWObject_Model::OnFinishEvalKeys();
}

void CWObject_Trigger_RPG::SendImpulse(int _Impulse)
{
	if (m_pWServer && m_TargetName.Len())
		m_pWServer->Message_SendToTarget(CWObject_Message(OBJMSG_IMPULSE, _Impulse, 0, int16(m_iObject)), m_TargetName.Str());
}

mint CWObject_Trigger_RPG::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_TRIGGER_FIRE)
		return CWObject_Model::OnMessage(_Msg);
	if (m_RechargeCountdown != 0)
		return 0;
	// The impulse may lead to this object's destruction, and the light code after it still uses
	// members, so a reference is held.
	TPtr<CWObject> spKeep = this;
	// Loaded before the impulse goes out, so that with a nonzero recharge time a fire message
	// caused by that impulse is ignored.
	m_RechargeCountdown = m_RechargeTicks;
	SendImpulse(m_ImpulseOff);
	if (m_ClientFlags & CWObject_Trigger_Ext::CLIENTFLAGS_LIGHT)
	{
		m_ClientFlags &= ~uint32(CWObject_Trigger_Ext::CLIENTFLAGS_LIGHTON);
		m_DirtyMask |= 0x1;
	}
	return 0;
}

void CWObject_Trigger_RPG::OnRefresh()
{
	if (m_RechargeCountdown <= 0)
		return;
	// With RECHARGETIME 2.5 the countdown starts at 50, and the on impulse leaves on the 50th
	// refresh.
	if (--m_RechargeCountdown != 0)
		return;
	TPtr<CWObject> spKeep = this;
	SendImpulse(m_ImpulseOn);
	if (m_ClientFlags & CWObject_Trigger_Ext::CLIENTFLAGS_LIGHT)
	{
		m_ClientFlags |= CWObject_Trigger_Ext::CLIENTFLAGS_LIGHTON;
		m_DirtyMask |= 0x1;
	}
}

void CWObject_Trigger_RPG::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CWObject_Trigger_Ext::OnClientRender(_pObj, _pWClient, _pEngine);
}
