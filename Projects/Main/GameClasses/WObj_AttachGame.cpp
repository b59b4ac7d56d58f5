// The game's side of the engine's scripted movers and breakables: the damage a blocked
// or pushing mover deals, the RPG items its message 0x1106 hands to a pickup, and the
// force of the damage record that breaks a destructible. The engine's
// libraries do not link the game's classes; they create this class by name
// ("CWO_AttachGameServices_Impl") and call it through CWO_AttachGameServices.
#include "WDamageMsg.h"
#include "WObjects/WObj_Attach.h"
#include "Wrpg/WRPGCore.h"

#include "Server/WServer.h"

class CWO_AttachGameServices_Impl : public CWO_AttachGameServices
{
	MRTC_DECLARE;

public:
	void Damage_Send(int _Damage, int _iTarget, int _iSender, CWorld_Server* _pWServer) override
	{
		if (_pWServer)
			CWO_DamageMsg(_Damage, 0).Send(_iTarget, _iSender, _pWServer);
	}

	void Damage_SendToSelection(int _Damage, int _iSel, int _iSender, CWorld_Server* _pWServer) override
	{
		if (_pWServer)
			CWO_DamageMsg(_Damage, 0).SendToSelection(_iSel, _iSender, _pWServer);
	}

	void Item_GiveToPickup(const char* _pItem, int _iPickup, int _iSender, CWorld_Server* _pWServer) override
	{
		if (!_pWServer || !_pItem)
			return;
		spCRPG_Object spItem = CRPG_Object::CreateObject(_pItem, _pWServer);
		if (!spItem)
			return;
		CWObject_Message Msg(OBJMSG_ITEM_SETRPGOBJECT, 0, 1, int16(_iSender));
		Msg.m_pData = spItem.Get();
		_pWServer->Message_SendToObject(Msg, _iPickup);
	}

	void Item_Precache(const char* _pItem, CWorld_Server* _pWServer) override
	{
		if (!_pWServer || !_pItem)
			return;
		// The forced include of the game server, on for the creation and restored after
		// it, also when the creation throws.
		CRPG_TemplateCache* pCache = dynamic_cast<CRPG_TemplateCache*>(_pWServer);
		struct CForced
		{
			CRPG_TemplateCache* m_pCache;
			bool m_bOld;
			~CForced()
			{
				if (m_pCache)
					m_pCache->m_bRPGForcedInclude = m_bOld;
			}
		} Forced{pCache, pCache ? pCache->m_bRPGForcedInclude : false};
		if (pCache)
			pCache->m_bRPGForcedInclude = true;
		spCRPG_Object spItem = CRPG_Object::CreateObject(_pItem, _pWServer);
		spItem = nullptr;
	}

	bool Damage_GetForce(const CWObject_Message& _Msg, CVec3Dfp32& _Force) override
	{
		const CWO_DamageMsg* pDamage = CWO_DamageMsg::GetSafe(_Msg);
		if (!pDamage || !(pDamage->m_Flags & CWO_DamageMsg::FLAGS_FORCE))
			return false;
		_Force = pDamage->m_Force;
		return true;
	}
};

MRTC_IMPLEMENT_DYNAMIC(CWO_AttachGameServices_Impl, CReferenceCount);
